// The camera director on cameras built in code: the least-used chooser, play speeds from
// camera names, forbidden pairs, move durations, tuning clamps, rows and cuts, long frames,
// and shows without positions or without animated cameras. rand() is seeded per test.
#include "Engine/Camera.h"
#include "Engine/CameraDirector.h"
#include "Engine/EasedVector.h"
#include "Engine/LeastUsedChooser.h"
#include "HostilePatterns.h"
#include "LogWatch.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// The identity matrix, used as the parent transform and as the first frame of an animated camera.
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Appends the matrix's 16 floats in memory order, as a pack message holds them.
void AddMatrix(ScenePack::Matrix& message, const D3DXMATRIX& matrix)
{
    for (int i = 0; i < 16; ++i)
        message.add_values(matrix[i]);
}

// A scene of code-built objects: positions with their look-at targets, animated cameras with
// two matrix frames, and the main camera; the objects live as long as the scene.
struct DirectorScene
{
    ::TuningControl::TuningControl tuning;
    // Owns every placed object and every animated camera; the director only holds pointers to
    // them, and since it is declared last it is destroyed before them.
    std::vector<std::unique_ptr<Object>> objects;
    std::unique_ptr<Camera> main{new Camera("Camera01")};
    CameraDirector director;

    // The main camera is registered at once, so every test's director moves or replaces this one
    // camera.
    DirectorScene() { director.SetMainCamera(main.get()); }

    // Registers the parameter at path and then writes value through the returned pointer, so the
    // value holds even when the path was registered before.
    void Set(const std::string& path, float value) { *tuning.RegisterParameter(value, path) = value; }

    // The translation becomes the local matrix, and updating the transform with an identity parent
    // makes the world position (x, y, z).
    Object* Place(const std::string& name, float x, float y, float z)
    {
        objects.emplace_back(new Object(name));
        Object* object = objects.back().get();
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        object->SetLocalMatrix(m);
        object->UpdateTransform(Identity());
        return object;
    }

    // A position at (x, y, z) looking at a point 10 units further along +Y.
    Object* AddPosition(const std::string& name, float x, float y, float z)
    {
        Object* position = Place(name, x, y, z);
        // "Camera_d01_01".substr(8) is "01_01", so the target is named "Camera_dummy01_01".
        director.AddCamera(position, Place("Camera_dummy" + name.substr(8), x, y + 10.0f, z));
        return position;
    }

    Camera* AddAnimatedCamera(const std::string& name, int endMs)
    {
        ScenePack::Camera message;
        ScenePack::ObjectProperties& object = *message.mutable_object();
        object.set_name(name);
        object.set_animtimeend(endMs);
        ScenePack::MatrixFrame& first = *object.add_matrixframe();
        first.set_time(0);
        AddMatrix(*first.mutable_matrix(), Identity());
        D3DXMATRIX moved;
        D3DXMatrixTranslation(&moved, 0.0f, 0.0f, 50.0f);
        ScenePack::MatrixFrame& last = *object.add_matrixframe();
        // An animation end of 0 puts the last frame at 1000 ms instead, so the two frames never
        // share a time.
        last.set_time(endMs > 0 ? endMs : 1000);
        AddMatrix(*last.mutable_matrix(), moved);
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 1.0f, 1000.0f);
        AddMatrix(*message.mutable_projectionmatrix(), projection);
        // The message must pass the camera's own check before a Camera is built from it.
        EXPECT_EQ(Camera::MessageError(message), "");
        Camera* camera = new Camera(message);
        objects.emplace_back(camera);
        director.AddCamera(camera, nullptr);
        return camera;
    }

    // Short rests and rows of the given length.
    void QuickRows(int rowLength)
    {
        Set("Camera.WaitInPositionMin", 0.1f);
        Set("Camera.WaitInPositionMax", 0.2f);
        Set("Camera.InterpolationTime", 1.0f);
        Set("Camera.StaticCamerasInRowMin", static_cast<float>(rowLength));
        Set("Camera.StaticCamerasInRowMax", static_cast<float>(rowLength));
        director.LoadTuning(tuning);
    }

    D3DXVECTOR3 MainPosition() const { return *main->GetLocalPosition(); }
};

TEST(LeastUsedChooser, DrawsTheLeastUsedAndNeverTheSameTwiceWhileThereIsAnother)
{
    // Seeding makes the chooser's random draws repeat on every run.
    std::srand(11);
    LeastUsedChooser<int> none;
    // An empty chooser returns the default-constructed item, 0 for int, and has no current index.
    EXPECT_EQ(none.Choose(), 0) << "an empty set gives the empty item";
    EXPECT_EQ(none.GetCurrent(), -1);

    LeastUsedChooser<int> one;
    one.Add(7);
    for (int draw = 0; draw < 3; ++draw)
        EXPECT_EQ(one.Choose(), 7) << "one item is drawn every time";
    EXPECT_EQ(one.GetUseCount(0), 3);

    // With two items, a draw never repeats the previous one, so they alternate.
    LeastUsedChooser<int> two;
    two.Add(1);
    two.Add(2);
    int previous = two.Choose();
    for (int draw = 0; draw < 9; ++draw) {
        const int drawn = two.Choose();
        EXPECT_NE(drawn, previous) << "two items alternate, draw " << draw;
        previous = drawn;
    }

    LeastUsedChooser<int> three;
    for (int item = 0; item < 3; ++item)
        three.Add(item);
    // After every round of three draws, each use count equals the round number.
    for (int round = 1; round <= 4; ++round) {
        for (int draw = 0; draw < 3; ++draw)
            three.Choose();
        for (int item = 0; item < 3; ++item)
            EXPECT_EQ(three.GetUseCount(item), round) << "each round of three draws uses every item once";
    }
    // The added item starts with no uses, so it is the least used and is drawn next.
    three.Add(3);
    EXPECT_EQ(three.GetCurrent(), -1) << "adding forgets the last draw";
    EXPECT_EQ(three.Choose(), 3) << "the new, least-used item comes first";
}

// The speed is the animation length over the play time in the name: 6000 ms for 12 s gives 0.5,
// and for 4 s gives 1.5.
TEST(CameraDirector, PlaySpeedsComeFromCameraNames)
{
    const struct
    {
        const char* rule;
        const char* name;
        unsigned endMs;
        float speed;
    } cases[] = {
        {"12 s of play for 6 s of animation: half speed", "Camera_t01_12_03", 6000, 0.5f},
        {"4 s of play for 6 s of animation", "Camera_t02_04_01", 6000, 1.5f},
        {"no play time in the name: its own pace", "Camera_t01", 6000, 1.0f},
        {"only a whole-name match counts", "Camera_t01_12_03b", 6000, 1.0f},
        {"a play time of 0: its own pace, not infinite", "Camera_t01_00_01", 6000, 1.0f},
        {"an animation without length: its own pace, not 0", "Camera_t01_12_03", 0, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CameraDirector::PlaySpeedFromName(c.name, c.endMs), c.speed) << c.rule;

    // A pack's camera name is as long as the pack makes it: read on a small stack.
    const std::string longName = "Camera_t01_" + std::string(99980, '0') + "12_" + std::string(10, '3');
    float speed = 0.0f;
    ASSERT_TRUE(HostilePatterns::OnSmallStack([&] { speed = CameraDirector::PlaySpeedFromName(longName, 6000); }));
    EXPECT_FLOAT_EQ(speed, 0.5f);
}

TEST(CameraDirector, AnimatedCamerasArePlayedForTheirPlayTimeAfterEachRow)
{
    const struct
    {
        const char* name;
        int endMs;
        float speed;
        float shown;
    } cases[] = {
        {"Camera_t01_12_03", 6000, 0.5f, 12.0f},
        {"Camera_t01", 6000, 1.0f, 6.0f},
        {"Camera_t01_00_01", 6000, 1.0f, 6.0f},
    };
    for (const auto& c : cases) {
        // Reseeded per case, so each case starts from the same draws.
        std::srand(5);
        DirectorScene scene;
        scene.AddPosition("Camera_d01_01", 0.0f, 0.0f, 0.0f);
        Camera* animated = scene.AddAnimatedCamera(c.name, c.endMs);
        scene.QuickRows(1);
        scene.director.Start();
        ASSERT_EQ(scene.director.GetCurrentCamera(), scene.main.get());

        // One position only: the camera rests there, then the row ends with the cut.
        float shown = 0.0f;
        int cuts = 0;
        Object* previous = scene.main.get();
        // 600 frames of 0.05 s cover 30 seconds.
        for (int frame = 0; frame < 600; ++frame) {
            scene.director.Update(0.05f);
            Object* current = scene.director.GetCurrentCamera();
            // A cut is counted when the current camera becomes the animated one; at that moment
            // the screen must not be black and the animation must already play at the speed from
            // its name.
            if (current == animated) {
                if (previous != animated) {
                    ++cuts;
                    EXPECT_NEAR(scene.director.GetBlackFactor(), 0.0f, 1e-6f) << c.name << ": black at the cut";
                    EXPECT_TRUE(animated->IsAnimationPlaying(false)) << c.name;
                    EXPECT_FLOAT_EQ(animated->GetAnimationSpeed(), c.speed) << c.name;
                }
                // Only the first show is timed, so the sum can be compared with the play time: 12
                // s for a 6 s animation at half speed, within about two frames.
                if (cuts == 1)
                    shown += 0.05f;
            } else {
                ASSERT_EQ(current, scene.main.get()) << c.name;
            }
            previous = current;
        }
        EXPECT_GE(cuts, 2) << c.name << ": a cut after every row";
        EXPECT_NEAR(shown, c.shown, 0.11f) << c.name << ": shown for its play time";
        const D3DXVECTOR3 rest = scene.MainPosition();
        EXPECT_EQ(rest, D3DXVECTOR3(0.0f, 0.0f, 0.0f)) << c.name << ": the main camera never leaves its one position";
    }
}

TEST(CameraDirector, ForbiddenPairsAreComparedByGroupEitherWayRound)
{
    DirectorScene scene;
    // Groups are the two digits after "Camera_d", so this forbids moves between group 1 and group
    // 4.
    scene.director.ForbidTransition(1, 4);
    Object* d01 = scene.Place("Camera_d01_01", 0, 0, 0);
    Object* d01b = scene.Place("Camera_d01_07", 0, 0, 0);
    Object* d04 = scene.Place("Camera_d04_02", 0, 0, 0);
    Object* d02 = scene.Place("Camera_d02_01", 0, 0, 0);
    // "Camera_d1" has fewer digits than a group needs, so it must not match group 4.
    Object* shortName = scene.Place("Camera_d1", 0, 0, 0);
    const struct
    {
        const char* rule;
        Object* a;
        Object* b;
        bool forbidden;
    } cases[] = {
        {"the recorded pair", d01, d04, true},
        {"the recorded pair the other way round", d04, d01, true},
        {"any numbers within the groups", d01b, d04, true},
        {"another group", d01, d02, false},
        {"within one group", d01, d01b, false},
        {"a short name padded, not matched", shortName, d04, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene.director.IsForbiddenTransition(c.a, c.b), c.forbidden) << c.rule;
}

TEST(CameraDirector, AForbiddenOnlyNeighbourKeepsTheCameraWhereItIs)
{
    for (int seed = 1; seed <= 4; ++seed) {
        std::srand(seed);
        DirectorScene scene;
        scene.director.ForbidTransition(1, 4);
        scene.AddPosition("Camera_d01_01", 0.0f, 0.0f, 0.0f);
        scene.AddPosition("Camera_d04_01", 100.0f, 0.0f, 0.0f);
        scene.QuickRows(3);
        scene.director.Start();
        const CameraDirector& director = scene.director;
        // With only two positions and the other one forbidden, the director's next position is the
        // one it starts at.
        EXPECT_EQ(director.GetTo().position, director.GetFrom().position)
            << "the other position is refused, the position itself accepted";
        // Finds which chooser item is the starting position, so the counts below hold whichever
        // one the seed picked.
        const int fromIndex = director.GetPositions().GetItem(0).position == director.GetFrom().position ? 0 : 1;
        // The starting position is drawn twice, at the start and when accepted again after the
        // refusal.
        EXPECT_EQ(director.GetPositions().GetUseCount(fromIndex), 2);
        EXPECT_EQ(director.GetPositions().GetUseCount(1 - fromIndex), 1) << "the refused draw counts as a use";

        const D3DXVECTOR3 start = scene.MainPosition();
        // 400 frames of 0.05 s: for 20 seconds the main camera stays exactly where it started.
        for (int frame = 0; frame < 400; ++frame) {
            scene.director.Update(0.05f);
            ASSERT_EQ(scene.MainPosition(), start) << "seed " << seed << ", frame " << frame;
        }
    }
}

// By speed, the duration is distance over speed with a one-second minimum: 40 / 10 gives 4 and 5 /
// 10 gives 0.5, raised to 1.
TEST(CameraDirector, MovesTakeTheInterpolationTimeOrDistanceOverSpeed)
{
    const struct
    {
        const char* rule;
        bool bySpeed;
        float apart;
        float duration;
    } cases[] = {
        {"5 units at speed 10: the one-second minimum", true, 5.0f, 1.0f},
        {"40 units at speed 10", true, 40.0f, 4.0f},
        {"by time: the interpolation time whatever the distance", false, 40.0f, 7.0f},
    };
    for (const auto& c : cases) {
        std::srand(3);
        DirectorScene scene;
        if (c.bySpeed)
            scene.director.UseInterpolationSpeed();
        scene.Set("Camera.InterpolationSpeed", 10.0f);
        scene.Set("Camera.InterpolationTime", 7.0f);
        scene.Set("Camera.WaitInPositionMin", 1.0f);
        scene.Set("Camera.WaitInPositionMax", 1.0f);
        scene.director.LoadTuning(scene.tuning);
        Object* a = scene.AddPosition("Camera_d01_01", 0.0f, 0.0f, 0.0f);
        scene.AddPosition("Camera_d02_01", c.apart, 0.0f, 0.0f);
        scene.director.Start();
        EXPECT_FLOAT_EQ(scene.director.GetPositionMove().GetDuration(), c.duration) << c.rule;
        EXPECT_FLOAT_EQ(scene.director.GetTargetMove().GetDuration(), c.duration) << c.rule;

        // The rest, then half the move: half the way, by the cosine ease.
        const D3DXVECTOR3 from = scene.MainPosition();
        // Starting at a, the camera moves toward +x; starting at the other position, it moves back
        // toward 0.
        const float direction = scene.director.GetFrom().position == a ? 1.0f : -1.0f;
        // This consumes the rest, which is exactly 1 s because the minimum and maximum wait are
        // both 1.
        scene.director.Update(1.0f);
        // At half the duration the cosine ease is at weight 0.5, so the camera is half way.
        scene.director.Update(c.duration / 2.0f);
        EXPECT_NEAR(scene.MainPosition().x, from.x + direction * c.apart / 2.0f, 1e-3f) << c.rule;
        scene.director.Update(c.duration / 2.0f);
        EXPECT_NEAR(scene.MainPosition().x, from.x + direction * c.apart, 1e-4f) << c.rule << ": arrived";
        EXPECT_GT(scene.director.GetWaitLeft(), 0.0f) << c.rule << ": and resting";
    }
}

TEST(CameraDirector, TuningValuesAreClampedAndDefaulted)
{
    // With no values set, LoadTuning falls back to the defaults checked here and registers the
    // test parameters.
    DirectorScene fresh;
    fresh.director.LoadTuning(fresh.tuning);
    EXPECT_FLOAT_EQ(fresh.director.GetInterpolationTime(), 15.0f);
    EXPECT_FLOAT_EQ(fresh.director.GetWaitMinimum(), 5.0f);
    EXPECT_FLOAT_EQ(fresh.director.GetWaitMaximum(), 10.0f);
    EXPECT_FLOAT_EQ(fresh.director.GetBlackTime(), 1.5f);
    EXPECT_EQ(fresh.director.GetRowMinimum(), 3);
    EXPECT_EQ(fresh.director.GetRowMaximum(), 3);
    EXPECT_FALSE(fresh.director.IsTestEnabled());
    for (const char* path : {"Camera.Test.From_Group", "Camera.Test.To_Camera", "Camera.Test.To_Group",
                             "Camera.Test.From_Camera", "Camera.Test.Enable", "Camera.Test.OutpuCameraNames"})
        EXPECT_TRUE(fresh.tuning.HasParameter(path)) << path << " is created";
    // When moves go by time, the speed parameter is not registered at all.
    EXPECT_FALSE(fresh.tuning.HasParameter("Camera.InterpolationSpeed")) << "read only when moves go by speed";

    // Out-of-range values: a speed of 0 becomes 1, waits of 0 and 0.1 become 0.1 and 0.2, and a
    // row minimum of 4.7 becomes 4.
    DirectorScene low;
    low.director.UseInterpolationSpeed();
    low.Set("Camera.InterpolationSpeed", 0.0f);
    low.Set("Camera.InterpolationTime", 0.5f);
    low.Set("Camera.WaitInPositionMin", 0.0f);
    low.Set("Camera.WaitInPositionMax", 0.1f);
    low.Set("Camera.StaticCamerasInRowMin", 4.7f);
    low.Set("Camera.StaticCamerasInRowMax", 2.0f);
    low.Set("Camera.Test.Enable", 1.0f);
    low.Set("Camera.Test.OutpuCameraNames", 1.0f);
    low.director.LoadTuning(low.tuning);
    EXPECT_FLOAT_EQ(low.director.GetInterpolationSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(low.director.GetInterpolationTime(), 15.0f) << "not read when moves go by speed";
    EXPECT_FLOAT_EQ(low.director.GetWaitMinimum(), 0.1f);
    EXPECT_FLOAT_EQ(low.director.GetWaitMaximum(), 0.2f);
    EXPECT_EQ(low.director.GetRowMinimum(), 4) << "truncated";
    EXPECT_TRUE(low.director.IsTestEnabled());
    EXPECT_TRUE(low.director.GetOutputCameraNames());
    low.director.Start();
    // The row length is only known after Start, and a maximum of 2 below the minimum of 4 gives 4.
    EXPECT_EQ(low.director.GetRowLength(), 4) << "a row maximum below the minimum gives the minimum";
}

TEST(CameraDirector, RowsOfThreePositionsAlternateWithOneAnimatedCamera)
{
    std::srand(21);
    DirectorScene scene;
    // Four positions in groups 1 to 4, 30 units apart along x.
    for (int group = 1; group <= 4; ++group)
        scene.AddPosition("Camera_d0" + std::to_string(group) + "_01", 30.0f * group, 0.0f, 0.0f);
    scene.AddAnimatedCamera("Camera_t01_02_01", 2000);
    scene.AddAnimatedCamera("Camera_t02_02_01", 2000);
    scene.QuickRows(3);
    scene.director.Start();

    // Every rest or show starts the wait afresh: count the rests at the main camera between cuts.
    std::vector<int> restsPerRow;
    // Counting starts at 1 because Start has already begun the first rest.
    int rests = 1;
    float previousWait = scene.director.GetWaitLeft();
    for (int frame = 0; frame < 2000; ++frame) {
        scene.director.Update(0.05f);
        const float wait = scene.director.GetWaitLeft();
        // A rise in the time left marks a new rest or show: at the main camera it is one more
        // rest, at an animated camera it ends the row and its rest count is stored.
        if (wait > previousWait) {
            if (scene.director.GetCurrentCamera() == scene.main.get()) {
                ++rests;
            } else {
                restsPerRow.push_back(rests);
                rests = 0;
            }
        }
        previousWait = wait;
    }
    ASSERT_GE(restsPerRow.size(), 4u);
    for (std::size_t row = 0; row < restsPerRow.size(); ++row)
        EXPECT_EQ(restsPerRow[row], 3) << "row " << row;
    // Across all rows the two animated cameras' use counts differ by at most one.
    const int first = scene.director.GetAnimatedCameras().GetUseCount(0);
    const int second = scene.director.GetAnimatedCameras().GetUseCount(1);
    EXPECT_LE(std::abs(first - second), 1) << "the animated cameras take turns";
}

TEST(CameraDirector, AFrameLongerThanTheRestEndsItAndTheMoveStartsNextFrame)
{
    std::srand(9);
    DirectorScene scene;
    scene.AddPosition("Camera_d01_01", 0.0f, 0.0f, 0.0f);
    scene.AddPosition("Camera_d02_01", 100.0f, 0.0f, 0.0f);
    scene.QuickRows(3);
    scene.director.Start();
    const D3DXVECTOR3 start = scene.MainPosition();
    // One frame 5 seconds longer than the rest left: the surplus is not carried into the move.
    scene.director.Update(scene.director.GetWaitLeft() + 5.0f);
    EXPECT_LE(scene.director.GetWaitLeft(), 0.0f);
    EXPECT_EQ(scene.MainPosition(), start) << "the long frame only ends the rest";
    scene.director.Update(0.1f);
    EXPECT_NE(scene.MainPosition(), start) << "the move starts on the next frame";
    // The move toward the other position is under way on the frame after the rest ended.
    EXPECT_TRUE(scene.director.GetPositionMove().IsMoving());
}

TEST(CameraDirector, WithoutPositionsTheMainCameraIsLeftAlone)
{
    for (bool withAnimated : {true, false}) {
        std::srand(4);
        DirectorScene scene;
        D3DXMATRIX placed;
        D3DXMatrixTranslation(&placed, 1.0f, 2.0f, 3.0f);
        scene.main->SetLocalMatrix(placed);
        // The test runs both with and without an animated camera, with no positions at all.
        Camera* animated = withAnimated ? scene.AddAnimatedCamera("Camera_t01_01_01", 1000) : nullptr;
        scene.QuickRows(2);
        scene.director.Start();
        int shown = 0;
        for (int frame = 0; frame < 500; ++frame) {
            scene.director.Update(0.05f);
            Object* current = scene.director.GetCurrentCamera();
            ASSERT_TRUE(current == scene.main.get() || (animated && current == animated));
            shown += current == animated ? 1 : 0;
        }
        // A byte-wise comparison of the whole matrix: the director never wrote the main camera's
        // placement.
        EXPECT_EQ(0, memcmp(&scene.main->GetLocalMatrix(), &placed, sizeof placed)) << "never moved";
        if (withAnimated) {
            EXPECT_GT(shown, 0) << "the animated camera is still shown between rows";
        }
    }
}

TEST(CameraDirector, WithoutAnimatedCamerasTheRowsGoOn)
{
    std::srand(8);
    DirectorScene scene;
    scene.AddPosition("Camera_d01_01", 0.0f, 0.0f, 0.0f);
    scene.AddPosition("Camera_d02_01", 100.0f, 0.0f, 0.0f);
    scene.QuickRows(2);
    scene.director.Start();
    int moves = 0;
    D3DXVECTOR3 previous = scene.MainPosition();
    for (int frame = 0; frame < 1000; ++frame) {
        scene.director.Update(0.05f);
        ASSERT_EQ(scene.director.GetCurrentCamera(), scene.main.get());
        // A move is counted each time the camera leaves the position at x 0, so 10 moves need at
        // least 10 round trips.
        if (previous.x == 0.0f && scene.MainPosition().x != 0.0f)
            ++moves;
        previous = scene.MainPosition();
    }
    EXPECT_GE(moves, 10) << "the camera keeps moving between its positions";
}

TEST(CameraDirector, PositionsNeedALookAtTarget)
{
    LogWatch log;
    DirectorScene scene;
    // A position given without a target is refused, which the log line below records.
    scene.director.AddCamera(scene.Place("Camera_d01_01", 0, 0, 0), nullptr);
    scene.director.AddCamera(scene.Place("Lamp01", 0, 0, 0), nullptr);
    scene.director.AddCamera(scene.Place("Camera_c01", 0, 0, 0), nullptr);
    EXPECT_EQ(scene.director.GetPositions().GetCount(), 0);
    // Of the three objects, none becomes a position and exactly one is counted as a static camera.
    EXPECT_EQ(scene.director.GetStaticCameras().GetCount(), 1);
    EXPECT_TRUE(log.Contains("CameraDirector::AddCamera: position \"Camera_d01_01\" has no look-at target"));
}

TEST(EasedVector, MovesWithTheCosineEaseAndIgnoresARepeatedStart)
{
    EasedVector move;
    EXPECT_FALSE(move.IsMoving());
    move.SetStart(D3DXVECTOR3(0, 0, 0));
    move.SetTarget(D3DXVECTOR3(10, 0, 0));
    move.SetDuration(2.0f);
    move.StartMove();
    EXPECT_TRUE(move.IsMoving());
    // 0.5 s of a 2 s move is a quarter of the time, so the x value is 10 times the ease weight at
    // 0.25.
    move.Advance(0.5f);
    EXPECT_NEAR(move.GetCurrent().x, 10.0f * EaseWeight(0.25f), 1e-5f);
    // Starting again toward the same target keeps the elapsed time instead of restarting the move.
    move.StartMove();
    EXPECT_FLOAT_EQ(move.GetElapsed(), 0.5f) << "already heading there: the move goes on";
    // Going past the duration lands exactly on the target and ends the move.
    move.Advance(5.0f);
    EXPECT_EQ(move.GetCurrent(), D3DXVECTOR3(10, 0, 0));
    EXPECT_FALSE(move.IsMoving());
    EXPECT_FLOAT_EQ(EaseWeight(0.5f), 0.5f);
    EXPECT_EQ(EaseVec3(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 4, 6), 1.0f), D3DXVECTOR3(2, 4, 6));
}
} // namespace

// The controlled camera on scripted input, in a temporary current directory: its start from
// the camera it replaces or from viewpoint 1, keys, wheel, Caps Lock, mouse look with its
// pitch clamp and cursor capture, the stored viewpoints and their file.
#include "Engine/ControlledCamera.h"
#include "LogWatch.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {
// Input as a test scripts it: the cursor, the window's rectangle, the held keys, Caps Lock
// and the mouse totals, with a record of where the cursor was put.
class ScriptedCameraInput : public IControlledCameraInput
{
public:
    // Returns the scripted cursor; only SetCursorPos changes it.
    POINT GetCursorPos() override { return cursor; }
    void SetCursorPos(int x, int y) override
    {
        cursor = POINT{x, y};
        // Every placement is recorded, so the capture test can count and check them.
        cursorSets.push_back(cursor);
    }
    // The window handle is ignored, and the rectangle is always available.
    bool GetWindowRect(HWND, RECT* rect) override
    {
        *rect = window;
        return true;
    }
    bool IsKeyDown(int virtualKey) override { return held.count(virtualKey) != 0; }
    bool IsCapsLockOn() override { return capsLock; }
    // Counts reads and returns running totals. Poll adds each motion to them rather than replacing
    // them, so the camera sees totals, not per-poll deltas.
    MouseTotals PollMouse() override
    {
        ++polls;
        return totals;
    }

    POINT cursor{100, 100};
    // A 640 by 480 window at the origin. The outside-window test finds that (640, 480), on its
    // edge, counts as inside.
    RECT window{0, 0, 640, 480};
    std::set<int> held;
    bool capsLock = false;
    MouseTotals totals{0, 0, 0};
    std::vector<POINT> cursorSets;
    int polls = 0;
};

// Returns the whole file, or an empty vector if it cannot be opened, reading in 4096-byte chunks.
std::vector<std::uint8_t> ReadFile(const char* name)
{
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(name, "rb")) {
        std::uint8_t buffer[4096];
        std::size_t read;
        while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + read);
        std::fclose(file);
    }
    return bytes;
}

// The ASSERT only leaves this helper if the file cannot be created; the calling test then goes on
// without the file.
void WriteFile(const char* name, const void* data, std::size_t size)
{
    std::FILE* file = std::fopen(name, "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// The struct is zeroed first so every byte not set here, padding included, is zero and memcmp
// against zeroed records works. Setting valid to 1 marks the record as stored.
ControlledCameraState StoredState(const D3DXVECTOR3& position, const D3DXMATRIX& rotation, float farPlane,
                                  float nearPlane, float fov)
{
    ControlledCameraState state;
    std::memset(&state, 0, sizeof state);
    std::memcpy(state.position, &position, sizeof state.position);
    std::memcpy(state.rotation, &rotation, sizeof state.rotation);
    state.farPlane = farPlane;
    state.nearPlane = nearPlane;
    state.fov = fov;
    state.valid = 1;
    return state;
}

void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A temporary current directory, the scripted input, and a scene camera at (10, 20, 30) with
// near plane 1 and far plane 1000 for the controlled camera to replace.
class ControlledCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The previous directory is saved because the states file is found through the current
        // directory, which each test points at its own temporary folder.
        GetCurrentDirectoryA(MAX_PATH, m_PreviousDirectory);
        ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
        // The input must be installed before any Instance call, since the camera reads cursor,
        // keys and mouse through it.
        CControlledCamera::SetInput(&input);
        sceneCamera->SetNearPlane(1.0f);
        sceneCamera->SetFarPlane(1000.0f);
        D3DXMATRIX placed;
        D3DXMatrixTranslation(&placed, 10.0f, 20.0f, 30.0f);
        sceneCamera->SetLocalMatrix(placed);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // An identity parent makes the scene camera's world translation (10, 20, 30).
        sceneCamera->UpdateTransform(identity);
    }

    void TearDown() override
    {
        // The instance is released first, while the temporary folder is still current, since
        // releasing writes the states file. The input is detached only after the camera is gone.
        CControlledCamera::ReleaseInstance();
        CControlledCamera::SetInput(nullptr);
        SetCurrentDirectoryA(m_PreviousDirectory);
    }

    // One poll with these keys held and the mouse moved by (dx, dy) and the wheel by dw.
    void Poll(CControlledCamera* camera, std::set<int> keys, int dx = 0, int dy = 0, int dw = 0)
    {
        input.held = keys;
        // Motion is added to the running totals, so each call contributes exactly dx, dy and dw of
        // new motion.
        input.totals.x += dx;
        input.totals.y += dy;
        input.totals.wheel += dw;
        camera->HandleInput();
        // Keys are let go after the poll, so the next poll holds only the keys it is given.
        input.held.clear();
    }

    TempFolder folder{"ControlledCamera"};
    ScriptedCameraInput input;
    // The fixture owns the scene camera; Instance only receives its pointer.
    std::unique_ptr<Camera> sceneCamera{new Camera("Camera01")};

private:
    char m_PreviousDirectory[MAX_PATH] = {};
};

TEST_F(ControlledCameraTest, StartsWhereTheReplacedCameraStandsWithItsProjection)
{
    // With a far plane of 1000 the speed is 1000 × 0.005 = 5. The near and far planes and the
    // projection matrix are taken from the replaced camera.
    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    EXPECT_EQ(camera->GetName(), "ControlledCamera");
    EXPECT_NEAR(camera->GetSpeed(), 5.0f, 1e-3f) << "far plane x 0.005";
    EXPECT_NEAR(camera->GetNearPlane(), 1.0f, 1e-4f);
    EXPECT_NEAR(camera->GetFarPlane(), 1000.0f, 0.05f);
    EXPECT_EQ(0, memcmp(&camera->GetProjectionMatrix(), &sceneCamera->GetProjectionMatrix(), sizeof(D3DXMATRIX)));
    ExpectVectorNear(*camera->GetPosition(), D3DXVECTOR3(10, 30, 20), 0.0f, "own frame: Y and Z exchanged");
    const D3DXMATRIX& world = camera->GetWorldMatrix();
    ExpectVectorNear(D3DXVECTOR3(world._41, world._42, world._43), D3DXVECTOR3(10, 20, 30), 0.0f,
                     "the scene sees it where the replaced camera stands");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(0, memcmp(&camera->GetRotation(), &identity, sizeof identity)) << "the orientation is not taken over";
    EXPECT_EQ(CControlledCamera::Instance(nullptr), camera) << "one camera for the process";

    // The view looks along the scene's +Y (the own frame's +Z) from the camera's position.
    camera->UpdateViewMatrix();
    D3DXVECTOR3 ahead, eye;
    // A point 100 units along the scene's +Y from the eye must come out at depth 100 on the view
    // axis, and the eye itself at the view origin.
    const D3DXVECTOR3 pointAhead(10.0f, 120.0f, 30.0f), position(10.0f, 20.0f, 30.0f);
    D3DXVec3TransformCoord(&ahead, &pointAhead, &camera->GetViewMatrix());
    D3DXVec3TransformCoord(&eye, &position, &camera->GetViewMatrix());
    ExpectVectorNear(eye, D3DXVECTOR3(0, 0, 0), 1e-4f, "the eye at the view's origin");
    ExpectVectorNear(ahead, D3DXVECTOR3(0, 0, 100), 1e-3f, "the scene's +Y straight ahead");

    // After release, Instance with no camera builds a new one from the start clip planes, near 100
    // and far 260000, with speed 40.
    CControlledCamera::ReleaseInstance();
    CControlledCamera* fresh = CControlledCamera::Instance(nullptr);
    EXPECT_FLOAT_EQ(fresh->GetNearPlane(), 100.0f) << "without a camera to replace";
    EXPECT_FLOAT_EQ(fresh->GetFarPlane(), 260000.0f);
    EXPECT_FLOAT_EQ(fresh->GetSpeed(), 40.0f);
}

TEST_F(ControlledCameraTest, AFarPlaneBeyondTheMoonIsTakenOverFromTheCameraAndFromTheApplication)
{
    // Near 0.5 and far 4e8: _33 of the single-precision projection is exactly 1, so planes
    // recovered from the matrix would put the far plane at infinity.
    sceneCamera->SetNearPlane(0.5f);
    sceneCamera->SetFarPlane(4e8f);
    // The test relies on this exact 1 to reach the case where the far plane cannot be recovered
    // from the matrix.
    ASSERT_EQ(sceneCamera->GetProjectionMatrix()._33, 1.0f);
    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 0.5f);
    EXPECT_FLOAT_EQ(camera->GetFarPlane(), 4e8f);
    // The speed follows the kept far plane: 4e8 × 0.005 = 2e6.
    EXPECT_FLOAT_EQ(camera->GetSpeed(), 4e8f * 0.005f);
    // Rebuilding the projection from the kept planes must give finite _33 and _43.
    camera->UpdateProjection();
    EXPECT_TRUE(std::isfinite(camera->GetProjectionMatrix()._33)) << "a rebuilt projection stays usable";
    EXPECT_TRUE(std::isfinite(camera->GetProjectionMatrix()._43));

    // Without a camera to replace: the planes the application handed over.
    CControlledCamera::ReleaseInstance();
    // The start clip planes are static and outlive the instance. They are reset afterwards to 100
    // and 260000, the values the start-from-nothing case expects.
    CControlledCamera::SetStartClipPlanes(0.5f, 4e8f);
    CControlledCamera* fresh = CControlledCamera::Instance(nullptr);
    EXPECT_FLOAT_EQ(fresh->GetNearPlane(), 0.5f);
    EXPECT_FLOAT_EQ(fresh->GetFarPlane(), 4e8f);
    CControlledCamera::SetStartClipPlanes(100.0f, 260000.0f);
}

TEST_F(ControlledCameraTest, AStoredViewpointOneIsWhereTheNextRunStarts)
{
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.5f);
    ControlledCameraState states[CControlledCamera::kStateCount];
    std::memset(states, 0, sizeof states);
    states[1] = StoredState(D3DXVECTOR3(1, 2, 3), turned, 4000.0f, 7.0f, 0.9f);
    // The file is written before Instance, so the new camera finds viewpoint 1 when it starts. The
    // test expects that viewpoint's position, rotation and fov, with speed 4000 × 0.0025 = 10.
    WriteFile(CControlledCamera::kStatesFileName, states, sizeof states);

    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    EXPECT_FLOAT_EQ(camera->GetSpeed(), 10.0f) << "far plane x 0.0025";
    ExpectVectorNear(*camera->GetPosition(), D3DXVECTOR3(1, 2, 3), 0.0f, "viewpoint 1's position");
    EXPECT_EQ(0, memcmp(&camera->GetRotation(), &turned, sizeof turned));
    EXPECT_FLOAT_EQ(camera->GetFov(), 0.9f);
    // Near and far come out as 2 and 70000, rather than the stored 7 and 4000 or the scene
    // camera's 1 and 1000.
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 2.0f) << "near and far are not restored";
    EXPECT_FLOAT_EQ(camera->GetFarPlane(), 70000.0f);
}

TEST_F(ControlledCameraTest, DigitsStoreClearAndRecallViewpoints)
{
    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    camera->SetFov(0.7f);
    // Only the field of view is set before storing, so viewpoint 3 holds fov 0.7 with the start
    // position and identity rotation.
    Poll(camera, {'3', VK_CONTROL});
    EXPECT_EQ(camera->GetState(3).valid, 1) << "Ctrl+3 stores viewpoint 3";
    const D3DXVECTOR3 stored = *camera->GetPosition();

    // A forward step plus a 40-unit left-button turn changes both position and rotation before the
    // recall. Setting near to 5 then shows that the near plane is not part of the recall.
    Poll(camera, {VK_UP, VK_LBUTTON}, 40, 0);
    camera->SetFov(1.2f);
    camera->SetNearPlane(5.0f);
    ASSERT_NE(*camera->GetPosition(), stored);
    Poll(camera, {'3'});
    EXPECT_EQ(*camera->GetPosition(), stored) << "3 restores the position";
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(0, memcmp(&camera->GetRotation(), &identity, sizeof identity)) << "and the orientation";
    EXPECT_FLOAT_EQ(camera->GetFov(), 0.7f) << "and the field of view";
    EXPECT_FLOAT_EQ(camera->GetNearPlane(), 5.0f) << "but not the near plane";

    // Shift with a digit clears the viewpoint, and the later plain 3 then leaves the camera where
    // it is.
    Poll(camera, {'3', VK_SHIFT});
    EXPECT_EQ(camera->GetState(3).valid, 0) << "Shift+3 clears it";
    Poll(camera, {VK_UP});
    const D3DXVECTOR3 moved = *camera->GetPosition();
    Poll(camera, {'3'});
    EXPECT_EQ(*camera->GetPosition(), moved) << "a cleared viewpoint recalls nothing";
}

TEST_F(ControlledCameraTest, KeysWheelAndPanMoveBySpeedAndCapsLockMakesStepsAFifth)
{
    // Speed 5, looking along the own frame's +Z: the side is +X and pan's up is -Y.
    const struct
    {
        // Each row's expected move at speed 5: a key step is 5, and a wheel notch of 120 is 120 ×
        // 0.05 × 5 = 30. A pan of (10, 20) gives (15, −30), or 1.5 per mouse unit. Caps Lock
        // scales key and pan steps to a fifth, 5 → 1 and 15 → 3.
        const char* rule;
        std::set<int> keys;
        bool capsLock;
        int dx, dy, dw;
        D3DXVECTOR3 moved;
    } cases[] = {
        {"left", {VK_LEFT}, false, 0, 0, 0, {-5, 0, 0}},
        {"right", {VK_RIGHT}, false, 0, 0, 0, {5, 0, 0}},
        {"left wins over right", {VK_LEFT, VK_RIGHT}, false, 0, 0, 0, {-5, 0, 0}},
        {"forward", {VK_UP}, false, 0, 0, 0, {0, 0, 5}},
        {"back", {VK_DOWN}, false, 0, 0, 0, {0, 0, -5}},
        {"up (End)", {VK_END}, false, 0, 0, 0, {0, 5, 0}},
        {"down (Insert)", {VK_INSERT}, false, 0, 0, 0, {0, -5, 0}},
        {"a wheel notch: 120 x 0.05 speed units along the view", {}, false, 0, 0, 120, {0, 0, 30}},
        {"the wheel wins over the keys", {VK_DOWN}, false, 0, 0, 120, {0, 0, 30}},
        {"Caps Lock: a fifth of a key step", {VK_UP}, true, 0, 0, 0, {0, 0, 1}},
        {"pan with the right button", {VK_RBUTTON}, false, 10, 20, 0, {15, -30, 0}},
        {"Caps Lock: a fifth of a pan", {VK_RBUTTON}, true, 10, 0, 0, {3, 0, 0}},
        {"mouse motion alone does not move", {}, false, 10, 20, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A fresh instance per case restarts from the scene camera with speed 5, and the totals
        // are zeroed so only this case's motion counts.
        CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
        const D3DXVECTOR3 before = *camera->GetPosition();
        input.capsLock = c.capsLock;
        input.totals = {0, 0, 0};
        Poll(camera, c.keys, c.dx, c.dy, c.dw);
        ExpectVectorNear(*camera->GetPosition() - before, c.moved, 1e-4f, c.rule);
        CControlledCamera::ReleaseInstance();
    }
}

TEST_F(ControlledCameraTest, MouseLookStopsShortOfStraightDownAndUpButKeepsTurning)
{
    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    // The pitch is the angle between the rotated own +Z and the own +Y: 0 looking straight up, π
    // looking straight down.
    const auto pitch = [&] {
        D3DXVECTOR3 forward;
        const D3DXVECTOR3 z(0, 0, 1);
        D3DXVec3TransformNormal(&forward, &z, &camera->GetRotation());
        D3DXVec3Normalize(&forward, &forward);
        return std::acos(forward.y);
    };
    // The third row of the rotation is the rotated +Z, so this is its heading about the vertical
    // axis.
    const auto heading = [&] {
        const D3DXMATRIX& r = camera->GetRotation();
        return std::atan2(r._31, r._33);
    };
    // The cursor's place when the left button goes down is where it is captured and put back.
    input.cursor = POINT{200, 150};
    // Twenty polls of 100 downward units push well past the lower limit of π − 0.01 ≈ 3.1315928.
    for (int poll = 0; poll < 20; ++poll)
        Poll(camera, {VK_LBUTTON}, 0, 100);
    EXPECT_LE(pitch(), 3.1315928f + 1e-5f);
    EXPECT_GT(pitch(), 3.1315928f - 0.2f) << "the pitch stops within one step of the limit";
    const float before = heading();
    // Horizontal motion at the pitch limit still changes the heading, while the pitch stays
    // clamped.
    Poll(camera, {VK_LBUTTON}, 100, 100);
    EXPECT_NE(heading(), before) << "turning about the vertical goes on at the limit";
    EXPECT_LE(pitch(), 3.1315928f + 1e-5f);

    // Forty upward polls cross the whole range and stop at the upper limit of 0.01.
    for (int poll = 0; poll < 40; ++poll)
        Poll(camera, {VK_LBUTTON}, 0, -100);
    EXPECT_GE(pitch(), 0.01f - 1e-5f);
    EXPECT_LT(pitch(), 0.01f + 0.2f);

    // The cursor is captured where the button went down and put back every poll.
    EXPECT_TRUE(camera->IsCursorCaptured());
    ASSERT_FALSE(input.cursorSets.empty());
    for (const POINT& p : input.cursorSets)
        EXPECT_TRUE(p.x == 200 && p.y == 150);
    const std::size_t sets = input.cursorSets.size();
    // With no button held the capture ends and the cursor is put back exactly once; a second idle
    // poll puts it nowhere.
    Poll(camera, {});
    EXPECT_FALSE(camera->IsCursorCaptured());
    EXPECT_EQ(input.cursorSets.size(), sets + 1) << "released: put back once";
    Poll(camera, {});
    EXPECT_EQ(input.cursorSets.size(), sets + 1);
}

TEST_F(ControlledCameraTest, OrbitingKeepsTheDistanceToTheOrigin)
{
    CControlledCamera* camera = CControlledCamera::Instance(nullptr);
    camera->SetPosition(0.0f, 0.0f, -100.0f);
    // A middle-button drag of (300, 50) orbits the origin: the distance stays 100 while x moves
    // more than 10 away from zero.
    Poll(camera, {VK_MBUTTON}, 300, 50);
    const D3DXVECTOR3 position = *camera->GetPosition();
    EXPECT_NEAR(D3DXVec3Length(&position), 100.0f, 1e-3f);
    EXPECT_GT(std::fabs(position.x), 10.0f) << "the camera went round";
}

TEST_F(ControlledCameraTest, OutsideTheWindowOnlyTheMouseIsReadAndItsMotionIsUsedUp)
{
    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    const D3DXVECTOR3 start = *camera->GetPosition();
    // One pixel past each edge of the 640 by 480 window.
    const POINT outside[] = {{-1, 100}, {641, 100}, {100, -1}, {100, 481}};
    for (const POINT& p : outside) {
        input.cursor = p;
        const int polls = input.polls;
        // Keys, pan, wheel and a Ctrl+3 store are all held while outside; only the mouse poll
        // counter may change.
        Poll(camera, {VK_UP, VK_RBUTTON, '3', VK_CONTROL}, 50, 50, 120);
        EXPECT_EQ(input.polls, polls + 1) << "the mouse is still read";
    }
    EXPECT_EQ(*camera->GetPosition(), start);
    EXPECT_EQ(camera->GetState(3).valid, 0);

    // The corner (640, 480) counts as inside. A right-button pan there moves nothing, because the
    // motion from the outside polls was used up when it was read.
    input.cursor = POINT{640, 480};
    Poll(camera, {VK_RBUTTON});
    EXPECT_EQ(*camera->GetPosition(), start) << "on the edge is inside, and the earlier motion is gone";
    // A forward step confirms that input is acted on again.
    Poll(camera, {VK_UP});
    EXPECT_NE(*camera->GetPosition(), start);
}

TEST(ControlledCamera, ControlKeysAreTheSteeringKeys)
{
    // The expected set is 0xFF, the three mouse buttons, Shift, Control, Caps Lock, End, the four
    // arrows, Insert, and the ten digits added below. Every other code up to 0xFF must be
    // rejected.
    std::set<int> controls = {0xFF,   VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_SHIFT, VK_CONTROL, VK_CAPITAL,
                              VK_END, VK_LEFT,    VK_UP,      VK_RIGHT,   VK_DOWN,  VK_INSERT};
    for (int digit = '0'; digit <= '9'; ++digit)
        controls.insert(digit);
    ScriptedCameraInput input;
    CControlledCamera::SetInput(&input);
    TempFolder folder("ControlKeys");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    // Only EXPECTs follow the setup, so the release and directory restore at the end run even when
    // a key is misclassified.
    CControlledCamera* camera = CControlledCamera::Instance(nullptr);
    for (int key = 0; key <= 0xFF; ++key)
        EXPECT_EQ(camera->IsControlKey(key), controls.count(key) != 0) << "key 0x" << std::hex << key;
    CControlledCamera::ReleaseInstance();
    CControlledCamera::SetInput(nullptr);
    SetCurrentDirectoryA(previous);
}

TEST_F(ControlledCameraTest, TheFileWrittenAtTheEndKeepsTheBytesTheCameraDoesNotWrite)
{
    // 1280 bytes of a recognizable pattern, 128 per record. Byte 108 of each record is zeroed so
    // that no viewpoint counts as stored.
    std::vector<std::uint8_t> pattern(1280);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (int record = 0; record < CControlledCamera::kStateCount; ++record)
        pattern[record * 128 + 108] = 0; // nothing stored
    WriteFile(CControlledCamera::kStatesFileName, pattern.data(), pattern.size());

    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    // Ctrl+4 stores viewpoint 4, and the release writes the file.
    Poll(camera, {'4', VK_CONTROL});
    CControlledCamera::ReleaseInstance();

    const std::vector<std::uint8_t> written = ReadFile(CControlledCamera::kStatesFileName);
    ASSERT_EQ(written.size(), 1280u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::size_t record = i / 128, offset = i % 128;
        // Inside record 4 the camera may write only offsets 0–11, 36–99, byte 108 and 112–123.
        // Every other byte, across all records, must keep the pattern.
        const bool cameraWrites = record == 4 && (offset < 12 || (offset >= 36 && offset < 100) || offset == 108 ||
                                                  (offset >= 112 && offset < 124));
        if (!cameraWrites) {
            ASSERT_EQ(written[i], pattern[i]) << "record " << record << ", offset " << offset;
        }
    }
    ControlledCameraState saved;
    std::memcpy(&saved, written.data() + 4 * 128, sizeof saved);
    EXPECT_EQ(saved.valid, 1);
    // The stored position is the camera's own-frame (10, 30, 20), and the rotation starts at
    // identity.
    EXPECT_FLOAT_EQ(saved.position[0], 10.0f);
    EXPECT_FLOAT_EQ(saved.position[1], 30.0f);
    EXPECT_FLOAT_EQ(saved.position[2], 20.0f);
    EXPECT_FLOAT_EQ(saved.rotation[0], 1.0f);
    EXPECT_NEAR(saved.farPlane, 1000.0f, 0.05f);
    EXPECT_NEAR(saved.nearPlane, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(saved.fov, 1.0471976f);
}

TEST_F(ControlledCameraTest, AShortFileFillsOnlyTheRecordsItHolds)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Only record 0 is complete in the 248-byte file. Record 1 is cut off after 120 bytes, which
    // include its valid byte at 108, so the test shows that a partial record is not taken.
    ControlledCameraState states[2];
    states[0] = StoredState(D3DXVECTOR3(1, 2, 3), identity, 500.0f, 1.0f, 0.8f);
    states[1] = StoredState(D3DXVECTOR3(4, 5, 6), identity, 600.0f, 1.0f, 0.8f);
    // The whole of record 0 and the first 120 bytes of record 1 (its valid byte included).
    WriteFile(CControlledCamera::kStatesFileName, states, 128 + 120);

    CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
    EXPECT_EQ(camera->GetState(0).valid, 1);
    EXPECT_FLOAT_EQ(camera->GetState(0).position[2], 3.0f);
    // Every record from 1 on must be all zero, so neither the valid byte nor any other byte of the
    // partial record was kept.
    const ControlledCameraState zero = {};
    for (int i = 1; i < CControlledCamera::kStateCount; ++i)
        EXPECT_EQ(0, memcmp(&camera->GetState(i), &zero, sizeof zero)) << "record " << i << " stays zero";
    EXPECT_NEAR(camera->GetSpeed(), 5.0f, 1e-3f) << "no viewpoint 1: started from the scene camera";
    CControlledCamera::ReleaseInstance();
    // Release writes all 1280 bytes even though only 248 were read.
    EXPECT_EQ(ReadFile(CControlledCamera::kStatesFileName).size(), 1280u) << "written whole at the end";
}

// The viewpoint file is read as raw records: one whose numbers give no finite view, speed or
// projection is never flown to, is logged, and keeps its bytes in the file.
TEST_F(ControlledCameraTest, DamagedViewpointsAreNotUsedButKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXMATRIX huge = identity;
    huge._11 = 3e38f;
    D3DXMATRIX nearlyFlat = identity;
    nearlyFlat._22 = 1e-30f;
    const struct
    {
        const char* rule;
        ControlledCameraState state;
    } cases[] = {
        {"a position that is not a number", StoredState(D3DXVECTOR3(nan, 2, 3), identity, 4000.0f, 7.0f, 0.9f)},
        {"an infinite rotation entry", StoredState(D3DXVECTOR3(1, 2, 3), huge * 10.0f, 4000.0f, 7.0f, 0.9f)},
        {"a rotation whose view overflows", StoredState(D3DXVECTOR3(1e30f, 1e30f, 1e30f), nearlyFlat, 4000.0f, 7.0f, 0.9f)},
        {"a far plane whose speed is infinite", StoredState(D3DXVECTOR3(1, 2, 3), identity, infinity, 7.0f, 0.9f)},
        {"a field of view too small for a projection", StoredState(D3DXVECTOR3(1, 2, 3), identity, 4000.0f, 7.0f, 1e-45f)},
        // Finite, but flying from it overflows or normalizes nothing.
        {"a rotation with huge entries", StoredState(D3DXVECTOR3(1, 2, 3), huge, 4000.0f, 7.0f, 0.9f)},
        {"a rotation with a row far from unit length", StoredState(D3DXVECTOR3(0, 0, 0), nearlyFlat, 4000.0f, 7.0f, 0.9f)},
        {"a place beyond any scene", StoredState(D3DXVECTOR3(3e38f, 2, 3), identity, 4000.0f, 7.0f, 0.9f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ControlledCameraState states[CControlledCamera::kStateCount];
        std::memset(states, 0, sizeof states);
        // The damaged state goes into viewpoint 1, which would be the start, and into viewpoint 3,
        // which is recalled below.
        states[1] = c.state;
        states[3] = c.state;
        WriteFile(CControlledCamera::kStatesFileName, states, sizeof states);
        // The log watch is created before Instance so it catches the messages written while the
        // file is read.
        LogWatch log;
        CControlledCamera* camera = CControlledCamera::Instance(sceneCamera.get());
        EXPECT_NEAR(camera->GetSpeed(), 5.0f, 1e-3f) << "started from the scene camera";
        ExpectVectorNear(*camera->GetPosition(), D3DXVECTOR3(10, 30, 20), 1e-4f, "the scene camera's place");
        // Recalling 3 directly must leave the camera at the scene camera's place.
        camera->LoadState(3);
        ExpectVectorNear(*camera->GetPosition(), D3DXVECTOR3(10, 30, 20), 1e-4f, "viewpoint 3 not recalled");
        // A forward step with a look turn, followed by a rebuilt projection and view, must keep
        // position and both matrices finite.
        Poll(camera, {VK_UP, VK_LBUTTON}, 7, 3);
        camera->UpdateProjection();
        camera->UpdateViewMatrix();
        EXPECT_TRUE(std::isfinite(camera->GetPosition()->x) && std::isfinite(camera->GetPosition()->y) &&
                    std::isfinite(camera->GetPosition()->z));
        for (int i = 0; i < 16; ++i) {
            EXPECT_TRUE(std::isfinite(static_cast<const float*>(camera->GetViewMatrix())[i]));
            EXPECT_TRUE(std::isfinite(static_cast<const float*>(camera->GetProjectionMatrix())[i]));
        }
        // Each of the two damaged viewpoints is logged by its number, with the file name.
        for (int i : {1, 3})
            EXPECT_TRUE(log.Contains("ControlledCamera: viewpoint " + std::to_string(i) +
                                     " of \"ControlledCameraStates.bin\" gives no finite view, not used\n"))
                << log.Text();
        CControlledCamera::ReleaseInstance();
        const std::vector<std::uint8_t> written = ReadFile(CControlledCamera::kStatesFileName);
        ASSERT_EQ(written.size(), sizeof states);
        // The file comes back byte for byte as written, damaged records included.
        EXPECT_EQ(0, std::memcmp(written.data(), states, sizeof states)) << "written back as read";
    }
}

TEST(ControlledCamera, AnUnwritableFileIsSkippedSilently)
{
    ScriptedCameraInput input;
    CControlledCamera::SetInput(&input);
    TempFolder folder("ControlledReadOnly");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder.Path().c_str());
    // A folder of the file's name cannot be opened for writing.
    ASSERT_TRUE(CreateDirectoryA(CControlledCamera::kStatesFileName, nullptr));
    // SaveState and the release that writes the file must both return without failing while the
    // directory blocks the file.
    CControlledCamera::Instance(nullptr)->SaveState(2);
    CControlledCamera::ReleaseInstance();
    // RemoveDirectoryA succeeds only on an empty directory, so this also shows that the camera
    // neither replaced nor filled it.
    EXPECT_TRUE(RemoveDirectoryA(CControlledCamera::kStatesFileName));
    CControlledCamera::SetInput(nullptr);
    SetCurrentDirectoryA(previous);
}
} // namespace

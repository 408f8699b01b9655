// The scene: packs loaded into it (parents within and across packs, duplicates, the ambient
// override, progress, the parse cache, the texture folder, parent cycles, corrupt packs), its
// look-ups and registration, the tuning binding and the controlled camera.
#include "AllocationWatch.h"
#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/MainStorage.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "HostilePatterns.h"
#include "LogWatch.h"
#include "OneFileStorage.h"
#include "SceneTestDevice.h"
#include "TempFolder.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
class CountingHandler : public Scene::CLoadingProgressHandler
{
public:
    // Records each progress report in call order, so tests can check both indices and counts.
    void OnItemLoaded(unsigned index, unsigned count) override { calls.emplace_back(index, count); }
    std::vector<std::pair<unsigned, unsigned>> calls;
};

// Looks the name up across all kinds. Registered objects report their parent's name, or "(none)".
// Unregistered names report "(not registered)", so the sentinels can be compared as strings
// directly.
std::string ParentName(Scene& scene, const char* name)
{
    Object* object = scene.FindObject(name, Object::TypeObject);
    if (!object)
        return "(not registered)";
    return object->GetParent() ? object->GetParent()->GetName() : "(none)";
}

// The children of root named so, registered or not.
std::vector<Object*> ChildrenNamed(Object* parent, const std::string& name)
{
    std::vector<Object*> found;
    for (int i = 0; i < parent->GetChildCount(); ++i)
        if (parent->GetChild(i)->GetName() == name)
            found.push_back(parent->GetChild(i));
    return found;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SceneLoading, ParentsResolveWithinAnEarlierPackButNotALaterOne)
{
    const struct
    {
        const char* rule;
        const char* first;
        const char* second;
        const char* crateParent;
        D3DCOLOR ambient;
        const char* camera;
        float groundHeight;
    } cases[] = {
        {"basic, then second: the crate finds the box of the earlier pack", "Basic.sss", "Second.sss", "Box",
         0xFF804000, "Camera01", 0.0f},
        {"second, then basic: the box comes later, the crate stays under the root", "Second.sss", "Basic.sss",
         "SceneRoot", 0xFF333340, "Camera02", -1.0f},
    };
    // Each order gets a fresh scene and log. Parents are resolved against what is already in the
    // scene plus the pack itself, so Crate finds Box only when Basic.sss was loaded first.
    for (const auto& row : cases) {
        Scene scene(&BindSceneTestDevice());
        LogWatch log;
        ASSERT_TRUE(scene.LoadScene(row.first, nullptr)) << row.rule;
        ASSERT_TRUE(scene.LoadScene(row.second, nullptr)) << row.rule;
        EXPECT_EQ(ParentName(scene, "Crate"), row.crateParent) << row.rule;
        EXPECT_EQ(ParentName(scene, "Hatch"), "Crate") << row.rule << ": a parent in the same pack";
        EXPECT_EQ(ParentName(scene, "BoxLid"), "Box") << row.rule << ": a parent defined later in its pack";
        EXPECT_EQ(ParentName(scene, "Ground"), "SceneRoot") << row.rule << ": no parent name";
        EXPECT_EQ(scene.GetAmbient(), row.ambient) << row.rule << ": the last pack's environment wins";
        ASSERT_NE(scene.GetCamera(), nullptr);
        EXPECT_EQ(scene.GetCamera()->GetName(), row.camera) << row.rule << ": the first camera wins";
        EXPECT_EQ(scene.GetLastPackPath(), row.second);
        EXPECT_EQ(scene.GetFirstPackPath(), row.first);

        // The registered ground is the first pack's; the second stays attached, unregistered.
        EXPECT_FLOAT_EQ(scene.FindGeomObject("Ground")->GetWorldMatrix()._43, row.groundHeight) << row.rule;
        EXPECT_EQ(ChildrenNamed(scene.GetRoot(), "Ground").size(), 2u) << row.rule;
        const std::vector<std::string> lines = log.Messages();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: object \"Ground\" already exists in the scene!"), 1)
            << row.rule;

        // A name twice in one pack: the first is kept, the second is gone without a message.
        EXPECT_FLOAT_EQ(scene.FindGeomObject("Twin")->GetWorldMatrix()._41, 1.0f) << row.rule;
        EXPECT_EQ(ChildrenNamed(scene.GetRoot(), "Twin").size(), 1u) << row.rule;
        EXPECT_FALSE(Contains(lines, "ERROR: object \"Twin\" already exists in the scene!")) << row.rule;
        EXPECT_EQ(scene.GetLights().size(), 2u) << row.rule;
    }
}

TEST(SceneLoading, AmbientOverrideReachesEveryGeometryObjectButTheExcluded)
{
    Scene scene(&BindSceneTestDevice());
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    ASSERT_TRUE(scene.LoadScene("Second.sss", nullptr));
    const struct
    {
        const char* object;
        bool enabled;
        D3DCOLOR colour;
    } cases[] = {
        {"Box", true, 0xFF333340},    // the basic pack's ambient, untouched by the second
        {"BoxLid", true, 0xFF333340}, //
        {"Ground", false, 0},         // excluded in the basic pack
        {"Crate", false, 0},          // excluded in the second pack
        {"Hatch", true, 0xFF804000},  // the second pack's ambient
    };
    for (const auto& row : cases) {
        GeomObject* object = scene.FindGeomObject(row.object);
        ASSERT_NE(object, nullptr) << row.object;
        // Each geometry object keeps the ambient of the pack that loaded it, unless that pack
        // excluded it. A later pack's environment does not rewrite objects already loaded.
        EXPECT_EQ(object->IsAmbientEnabled(), row.enabled) << row.object;
        if (row.enabled) {
            EXPECT_EQ(object->GetAmbientColour(), row.colour) << row.object;
        }
    }
    // The light named among the excluded objects is a light: nothing to override, nothing broken.
    ASSERT_NE(scene.FindLight("Lamp02"), nullptr);
    EXPECT_TRUE(scene.FindLight("Lamp02")->IsEnabled());
    // The light's own exclusion list reaches the object it names.
    const std::vector<Light*>& excluded = scene.FindGeomObject("Hatch")->GetExcludedLights();
    ASSERT_EQ(excluded.size(), 1u);
    EXPECT_EQ(excluded[0], scene.FindLight("Lamp02"));
    EXPECT_TRUE(scene.FindGeomObject("Crate")->GetExcludedLights().empty());
}

TEST(SceneLoading, ProgressIsReportedOncePerItemWithTheItemCount)
{
    Scene scene(&BindSceneTestDevice());
    // ParseSceneFile returns the pack's item count. Parsing the same file again replaces the held
    // parse instead of adding to it, so the count stays the same.
    const unsigned count = scene.ParseSceneFile("Basic.sss");
    EXPECT_EQ(scene.ParseSceneFile("Basic.sss"), count) << "a second parse replaces the first";
    ASSERT_EQ(count, 8u) << "1 image, 2 materials, 3 objects, 1 light and 1 camera";
    CountingHandler handler;
    // The load uses the parse already held, reporting (i, 8) for i from 0 to 7, once per item.
    ASSERT_TRUE(scene.LoadScene("Basic.sss", &handler));
    ASSERT_EQ(handler.calls.size(), count);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(handler.calls[i], std::make_pair(i, count));

    // Without a parse of its own the load parses, and counts from 0 again.
    CountingHandler second;
    ASSERT_TRUE(scene.LoadScene("Second.sss", &second));
    ASSERT_FALSE(second.calls.empty());
    EXPECT_EQ(second.calls.front().first, 0u);
    EXPECT_EQ(second.calls.size(), scene.GetItemCount());
    EXPECT_EQ(second.calls.back(), std::make_pair(scene.GetItemCount() - 1, scene.GetItemCount()));
}

TEST(SceneLoading, AMissingPackLoadsNothingAndSaysSo)
{
    // A missing name and a two-character name must fail the same way. Neither gets an item count,
    // both log a load failure, no objects are created and no progress is reported, yet the
    // attempted path is still recorded.
    for (const char* path : {"Missing.sss", "ab"}) {
        Scene scene(&BindSceneTestDevice());
        LogWatch log;
        CountingHandler handler;
        EXPECT_EQ(scene.ParseSceneFile(path), 0u);
        EXPECT_FALSE(scene.LoadScene(path, &handler)) << path;
        EXPECT_TRUE(Contains(log.Messages(), std::string("FAILED to load scene file: ") + path)) << path;
        EXPECT_TRUE(scene.GetObjects().empty());
        EXPECT_TRUE(handler.calls.empty());
        EXPECT_EQ(scene.GetLastPackPath(), path);
    }
}

TEST(SceneLoading, AnImageOnlyInThePacksTextureFolderIsFoundDuringTheLoadAndNotAfter)
{
    // The build writes FolderTextures.textures and Fts.textures beside the test program; "Fts" is
    // shorter than four characters, so its folder is the whole path followed by ".textures".
    for (const char* path : {"FolderTextures.sss", "Fts"}) {
        Scene scene(&BindSceneTestDevice());
        bool foundDuringLoad = false;
        // The hook runs while Panel is loaded, which is the moment the pack's texture folder must
        // be reachable through the main storage.
        ASSERT_TRUE(scene.AddLoadHook("Panel", [&](int) {
            Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("OnlyInFolder.tga");
            foundDuringLoad = file != nullptr;
            if (file)
                Storage::GetMainStorage()->CloseFile(file);
        }));
        ASSERT_TRUE(scene.LoadScene(path, nullptr)) << path;
        EXPECT_TRUE(foundDuringLoad) << path;
        Material* painted = scene.FindMaterial("Painted");
        ASSERT_NE(painted, nullptr) << path;
        ASSERT_NE(painted->GetEffect().GetMap(MapDiffuse), nullptr) << path;
        EXPECT_NE(painted->GetEffect().GetMap(MapDiffuse)->GetCurrentTexture(), nullptr) << path;
        // After the load, the same name no longer opens, although the material keeps the texture
        // it loaded.
        EXPECT_EQ(Storage::GetMainStorage()->OpenFile("OnlyInFolder.tga"), nullptr)
            << path << ": the folder is taken out after the load";
    }
}

// The scene's hooks and loops over patterns that crashed or stalled a matcher, on a small stack
// with an object of a 100,000-character name: a refused one is an invalid expression that visits
// nothing; the others visit what RE2 matches.
TEST(SceneExpressions, HostilePatternsAreRefusedOrMatchedOnASmallStack)
{
    const std::string longName = HostilePatterns::LongName();
    for (const HostilePatterns::Pattern& hostile : HostilePatterns::All()) {
        SCOPED_TRACE(hostile.rule);
        // No device is needed because nothing is drawn. The single object exists only to be
        // matched against.
        Scene scene(nullptr);
        scene.AddObject(new GeomObject(longName));
        LogWatch log;
        int visited = 0;
        int materials = 0;
        bool hooked = false;
        bool smooth = false;
        // OnSmallStack returning true means the work finished on the small stack. Any
        // recursion-heavy matching would show up as a failure here.
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] {
            scene.ForEachObjectMatching(hostile.text, [&visited](Object*) { ++visited; });
            scene.ForEachMaterialMatching(hostile.text, [&materials](Material*) { ++materials; });
            hooked = scene.AddLoadHook(hostile.text, [](int) {});
            scene.RunLoadHooks(longName, 0);
            scene.AddSmoothNormalsPattern(hostile.text);
            smooth = scene.IsSmoothNormalsObject(longName);
        }));
        // Visits and smooth-normals matching must agree with the pattern's expected match on the
        // long name. No materials exist, so none can be visited.
        EXPECT_EQ(visited, hostile.matchesLongName ? 1 : 0);
        EXPECT_EQ(materials, 0);
        EXPECT_EQ(hooked, hostile.compiles);
        EXPECT_EQ(smooth, hostile.matchesLongName);
        std::vector<std::string> lines;
        // A pattern that does not compile produces one "invalid expression" line from each of four
        // operations, in call order. A compiling pattern logs nothing. RunLoadHooks and
        // IsSmoothNormalsObject never log. Only the first 1000 characters of each line are
        // compared.
        if (!hostile.compiles)
            for (const char* operation : {"Scene::ForEachObjectMatching", "Scene::ForEachMaterialMatching",
                                          "Scene::AddLoadHook", "Scene::AddSmoothNormalsPattern"})
                lines.push_back(std::string(operation) + ": invalid expression '" + hostile.text + "'");
        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(messages[i].substr(0, 1000), lines[i].substr(0, 1000));
    }
}

TEST(SceneLoading, RefusedItemsAreSkippedAndTheRestLoads)
{
    Scene scene(&BindSceneTestDevice());
    LogWatch log;
    CountingHandler handler;
    ASSERT_TRUE(scene.LoadScene("Refusals.sss", &handler));
    // Valid items load beside refused ones, and BadJson's broken metadata does not stop its
    // registration.
    for (const char* kept : {"Good", "BadJson", "GoodCamera"})
        EXPECT_NE(scene.FindObject(kept, Object::TypeObject), nullptr) << kept;
    for (const char* refused : {"NoFrames", "ShortMatrix", "Backwards", "TooManyFrames", "NoFrameLight", "ZeroWidth",
                                "UnitDepth", "LongProjection"}) {
        EXPECT_EQ(scene.FindObject(refused, Object::TypeObject), nullptr) << refused;
        EXPECT_TRUE(log.Contains(std::string("\"") + refused + "\" refused: ")) << refused;
    }
    // Refused items still advance progress, so the handler sees one call per parsed item.
    EXPECT_EQ(handler.calls.size(), scene.GetItemCount()) << "refused items are counted through";
    // Refused cameras never become the scene camera, so the first accepted camera wins.
    EXPECT_EQ(scene.GetCamera(), scene.FindCamera("GoodCamera"));
}

TEST(SceneLoading, AParentThatWouldCloseACycleGoesUnderTheRoot)
{
    Scene scene(&BindSceneTestDevice());
    LogWatch log;
    ASSERT_TRUE(scene.LoadScene("Cycle.sss", nullptr));
    const std::vector<std::string> lines = log.Messages();
    // Each parent link that would close a loop is dropped, and the child is attached to the root
    // instead, with one log line naming both.
    for (const char* line : {"Scene::LoadScene: parent \"Alpha\" of \"Beta\" would make a cycle; attached to SceneRoot",
                             "Scene::LoadScene: parent \"Self\" of \"Self\" would make a cycle; attached to SceneRoot",
                             "Scene::LoadScene: parent \"One\" of \"Two\" would make a cycle; attached to SceneRoot"})
        EXPECT_TRUE(Contains(lines, line)) << line;
    const struct
    {
        const char* object;
        const char* parent;
    } tree[] = {{"Alpha", "Beta"}, {"Beta", "SceneRoot"}, {"Leaf", "Alpha"},   {"Self", "SceneRoot"},
                {"One", "Three"},  {"Three", "Two"},      {"Two", "SceneRoot"}};
    for (const auto& row : tree)
        EXPECT_EQ(ParentName(scene, row.object), row.parent) << row.object;
    // Rendering updates the repaired tree. Leaf's world x of 1 shows the update ran through Alpha
    // and Beta to the root without looping.
    scene.Render();
    EXPECT_FLOAT_EQ(scene.FindObject("Leaf", Object::TypeObject)->GetWorldMatrix()._41, 1.0f);
}


// Reads the whole file through the main storage into a string, giving an empty string when the
// file cannot be opened or is empty.
std::string ReadWholeFile(const std::string& name)
{
    Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile(name);
    if (!file)
        return std::string();
    std::string bytes(file->GetSize(), '\0');
    if (!bytes.empty())
        file->Read(&bytes[0], static_cast<uint32_t>(bytes.size()));
    Storage::GetMainStorage()->CloseFile(file);
    return bytes;
}

TEST(SceneLoading, SeededCorruptionsOfTheBasicPackLoadWithoutACrash)
{
    const std::string basic = ReadWholeFile("Basic.sss");
    ASSERT_FALSE(basic.empty());
    OneFileStorage memory("Corrupt.sss");
    Storage::GetMainStorage()->AddStorage(&memory, true);
    std::mt19937 random(20261214);
    // Odd rounds truncate the file to a random shorter length. Even rounds overwrite 1 to 7 random
    // bytes. Every round gets a fresh scene, and LoadScene's result is ignored: the test passes if
    // nothing crashes.
    for (int round = 0; round < 120; ++round) {
        std::string bytes = basic;
        if (round % 2) {
            bytes.resize(random() % bytes.size());
        } else {
            for (int i = 0; i < 1 + round % 7; ++i)
                bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        memory.SetContent(bytes);
        Scene scene(&BindSceneTestDevice());
        scene.LoadScene("Corrupt.sss", nullptr);
        // The update runs over whatever the corrupt load left, so partially loaded scenes are
        // exercised as well as loading them.
        scene.Update();
    }
    Storage::GetMainStorage()->RemoveStorage(&memory);
}

// A geometry object without meshes whose matrix frames lie at the given times (ms).
void AddTimedObject(ScenePack::Scene& pack, const std::string& name, const std::vector<int>& times)
{
    // Requires at least one time. The animation end is the last time, raised to 0 when negative.
    // Every frame holds an identity matrix, so the matrix gates pass and only the times are under
    // test.
    ScenePack::ObjectProperties& object = *pack.add_geomobject()->mutable_object();
    object.set_name(name);
    object.set_animtimeend(std::max(times.back(), 0));
    for (const int time : times) {
        ScenePack::MatrixFrame& frame = *object.add_matrixframe();
        frame.set_time(time);
        for (int i = 0; i < 16; ++i)
            frame.mutable_matrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
    }
}

TEST(SceneLoading, FrameTimesThatNeedTooManySlotsRefuseTheirObjectOnly)
{
    const struct
    {
        const char* name;
        std::vector<int> times;
        // The accepted cases show the rule by example. With 1 ms steps, times 0 to
        // kMaxAnimationSlots − 1 need exactly kMaxAnimationSlots slots and are accepted. Moving
        // the last time to kMaxAnimationSlots is refused, as is LongGap, whose 1 ms step must span
        // 20,000,000 ms.
        std::size_t slots; // 0: refused
    } cases[] = {
        {"Even", {0, 1, 2}, 3},
        {"LongGap", {0, 1, 20000000}, 0},
        {"IntLimit", {0, 1, 2147483647}, 0},
        {"OppositeSigns", {-2147483647 - 1, 0, 2147483647}, 3},
        {"NegativeGap", {-20000000, -1, 0}, 0},
        {"AtTheCap", {0, 1, Object::kMaxAnimationSlots - 1}, static_cast<std::size_t>(Object::kMaxAnimationSlots)},
        {"PastTheCap", {0, 1, Object::kMaxAnimationSlots}, 0},
    };
    ScenePack::Scene pack;
    for (const auto& c : cases)
        AddTimedObject(pack, c.name, c.times);
    OneFileStorage memory("Slots.sss");
    // The pack is built in code, serialised, and served from memory as Slots.sss for this one
    // load.
    memory.SetContent(pack.SerializeAsString());
    Storage::GetMainStorage()->AddStorage(&memory, true);
    LogWatch log;
    Scene scene(&BindSceneTestDevice());
    // The load still succeeds: a refusal drops only its own object.
    EXPECT_TRUE(scene.LoadScene("Slots.sss", nullptr));
    Storage::GetMainStorage()->RemoveStorage(&memory);
    for (const auto& c : cases) {
        Object* object = scene.FindObject(c.name, Object::TypeObject);
        const std::string refusal = std::string("Scene pack Slots.sss: object \"") + c.name +
                                    "\" refused: frame times need more than 65535 animation slots\n";
        if (c.slots == 0) {
            EXPECT_EQ(object, nullptr) << c.name;
            EXPECT_TRUE(log.Contains(refusal)) << c.name << "\n" << log.Text();
        } else {
            ASSERT_NE(object, nullptr) << c.name;
            EXPECT_EQ(object->GetSlotFrameTable().size(), c.slots) << c.name;
            EXPECT_FALSE(log.Contains(refusal)) << c.name;
        }
    }
    const std::vector<int>& opposite = scene.FindObject("OppositeSigns", Object::TypeObject)->GetSlotFrameTable();
    EXPECT_EQ(opposite, (std::vector<int>{0, 1, 2})) << "one slot per gap of 2^31 ms";
    // An update over the accepted objects, including the one spanning the whole int range.
    scene.Update();
}

TEST(SceneLoading, AStringLengthBeyondTheFileAllocatesNoMoreThanTheFile)
{
    // The pack's metadata field declaring 600,000,000 bytes, followed by four bytes of it.
    const std::string bytes("\x3a\x80\x8c\x8d\x9e\x02"
                            "abcd",
                            10);
    OneFileStorage memory("Short.sss");
    memory.SetContent(bytes);
    Storage::GetMainStorage()->AddStorage(&memory, true);
    LogWatch log;
    // The watch covers the whole load, and the largest single allocation is read before the
    // storage is removed.
    AllocationWatch allocations;
    Scene scene(&BindSceneTestDevice());
    scene.LoadScene("Short.sss", nullptr);
    const std::size_t largest = allocations.Largest();
    Storage::GetMainStorage()->RemoveStorage(&memory);
    // The declared length must not size any buffer. The largest allocation stays under 1 MiB (1u
    // << 20) while the parse fails and logs.
    EXPECT_LT(largest, 1u << 20) << "no buffer sized by the declared length";
    EXPECT_TRUE(log.Contains("FAILED to parse scene file: Short.sss\n")) << log.Text();
}

TEST(SceneOperations, FindByNameAndType)
{
    Scene scene(&BindSceneTestDevice());
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    const struct
    {
        const char* name;
        int type;
        bool found;
    } cases[] = {
        {"Box", Object::TypeGeometry, true},      {"Box", Object::TypeLight, false},
        {"Box", Object::TypeObject, true},        {"Camera01", Object::TypeGeometry, false},
        {"Camera01", Object::TypeCamera, true},   {"Lamp01", Object::TypeLight, true},
        {"Lamp01", Object::TypeCamera, false},    {"Nothing", Object::TypeObject, false},
        {"SceneRoot", Object::TypeObject, false},
    };
    for (const auto& row : cases) {
        Object* object = scene.FindObject(row.name, row.type);
        EXPECT_EQ(object != nullptr, row.found) << row.name << " as type " << row.type;
        if (object) {
            EXPECT_EQ(object->GetName(), row.name);
        }
    }
    EXPECT_EQ(scene.FindGeomObject("Camera01"), nullptr);
    EXPECT_NE(scene.FindCamera("Camera01"), nullptr);
    EXPECT_NE(scene.FindLight("Lamp01"), nullptr);
    EXPECT_EQ(scene.GetMaterialCount(), 2);
    // Materials are indexed in pack order, Ground and then Red. An index past the end gives null.
    EXPECT_EQ(scene.GetMaterialByIndex(0), scene.FindMaterial("Ground"));
    EXPECT_EQ(scene.GetMaterialByIndex(1), scene.FindMaterial("Red"));
    EXPECT_EQ(scene.GetMaterialByIndex(2), nullptr);
}

TEST(SceneOperations, RemoveThenAddRegistersAndQueuesAgain)
{
    Scene scene(&BindSceneTestDevice());
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    GeomObject* box = scene.FindGeomObject("Box");
    const std::size_t queued = scene.GetRenderQueue().GetParts().size();
    // Removal unregisters the object and takes its one part off the render queue, but leaves it
    // attached under the root.
    scene.RemoveObject(box);
    EXPECT_EQ(scene.FindGeomObject("Box"), nullptr);
    EXPECT_EQ(scene.GetRenderQueue().GetParts().size(), queued - 1);
    EXPECT_EQ(box->GetParent(), scene.GetRoot()) << "removal does not detach";
    scene.AddObject(box);
    EXPECT_EQ(scene.FindGeomObject("Box"), box);
    EXPECT_EQ(scene.GetRenderQueue().GetParts().size(), queued);
    LogWatch log;
    // Adding an object that is already registered fails, logs the duplicate error, and does not
    // queue it twice.
    EXPECT_FALSE(scene.AddObject(box));
    EXPECT_TRUE(Contains(log.Messages(), "ERROR: object \"Box\" already exists in the scene!"));
    EXPECT_EQ(scene.GetRenderQueue().GetParts().size(), queued);
}

// An object that counts its deletions, so that a leak and a second deletion both show.
class CountedObject : public Object
{
public:
    CountedObject(const std::string& name, int* deletions) : Object(name), m_pDeletions(deletions) {}
    // Bumps the shared counter, so tests can tell no deletion, one deletion and a double deletion
    // apart.
    ~CountedObject() override { ++*m_pDeletions; }

private:
    int* m_pDeletions;
};

// What the scene took out of its name table stays in its tree and is deleted with it, once;
// an object registered again counts once; a released object is the caller's.
TEST(SceneOperations, RemovedObjectsAreDeletedWithTheSceneOnce)
{
    struct Case
    {
        const char* rule;
        bool remove;
        bool addAgain;
        bool release;
        int deletedWithScene;
    };
    const Case cases[] = {
        {"a registered object goes with the scene", false, false, false, 1},
        {"a removed object (removed twice) goes with the scene once", true, false, false, 1},
        {"removed and registered again, deleted once", true, true, false, 1},
        {"a released object is left to its new owner", false, false, true, 0},
        {"removed, then released, is left to its new owner", true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        int deletions = 0;
        auto* object = new CountedObject("Counted", &deletions);
        {
            Scene scene(&BindSceneTestDevice());
            ASSERT_TRUE(scene.AddObject(object));
            if (c.remove) {
                // Removing twice shows the second removal of an unregistered object is harmless.
                scene.RemoveObject(object);
                scene.RemoveObject(object);
                EXPECT_EQ(scene.FindObject("Counted", Object::TypeObject), nullptr);
                EXPECT_EQ(object->GetParent(), scene.GetRoot()) << "still in the tree";
            }
            if (c.addAgain) {
                EXPECT_TRUE(scene.AddObject(object));
            }
            if (c.release) {
                // Releasing gives up ownership, and detaching from the root keeps the scene's
                // teardown from deleting it. The test deletes it itself afterwards.
                scene.ReleaseObject(object);
                scene.GetRoot()->RemoveChild(object);
            }
            EXPECT_EQ(deletions, 0) << "nothing is deleted while the scene lives";
        }
        EXPECT_EQ(deletions, c.deletedWithScene);
        if (c.release) {
            delete object;
            EXPECT_EQ(deletions, 1);
        }
    }
}

TEST(SceneOperations, BindTuningLinksLightsAndSharesBumpMaterials)
{
    TuningControl::TuningControl tuning; // outlives the scene, which removes its links
    Scene scene(&BindSceneTestDevice());
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    // KeepDisabled loads the value without enabling it, yet binding must still push 77 into
    // Lamp01's shader range.
    ASSERT_TRUE(tuning.LoadFromText("Scene.Lamp01.Range 77\n", TuningControl::KeepDisabled));
    scene.BindTuning(tuning, "Scene.");
    EXPECT_FLOAT_EQ(scene.FindLight("Lamp01")->GetShaderRange(), 77.0f);
    const struct
    {
        const char* path;
        const char* mapped;
    } rules[] = {
        {"Scene.Materials.Bump_Stone_Wall.Shininess", "BumpMaterials.Stone.Shininess"},
        {"Scene.Materials.bump_Bark_Oak_1.Colour", "BumpMaterials.Bark.Colour"},
    };
    // Bump materials share links by the word after a "Bump_" prefix of either case. For example,
    // Bump_Stone_Wall maps to Stone and bump_Bark_Oak_1 maps to Bark, with the parameter name
    // kept.
    for (const auto& row : rules)
        EXPECT_EQ(tuning.MapPath(row.path), row.mapped) << row.path;
    // Spaces and dots become underscores, so "Lamp 1.a" becomes "Lamp_1_a".
    EXPECT_EQ(SanitizeTuningName("Lamp 1.a"), "Lamp_1_a");
}

// A scene bound to a tuning tree takes the links of its lights and materials with it when it
// goes, and the links it does not own stay.
TEST(SceneOperations, ADeletedSceneLeavesOnlyTheLinksItDoesNotOwn)
{
    TuningControl::TuningControl tuning;
    int calls = 0;
    // A link owned by nothing in the scene. It must survive the scene and keep firing.
    tuning.AddParameterLink("Other.Value", [&calls](float) { ++calls; });
    auto scene = std::make_unique<Scene>(&BindSceneTestDevice());
    ASSERT_TRUE(scene->LoadScene("Basic.sss", nullptr));
    scene->BindTuning(tuning, "Scene.");
    ASSERT_GT(tuning.GetLinkCount(), 1u);

    // Destroying the scene removes every link it added, leaving only the outside one, which
    // NotifyAll calls exactly once.
    scene.reset();
    EXPECT_EQ(tuning.GetLinkCount(), 1u);
    calls = 0;
    tuning.NotifyAll();
    EXPECT_EQ(calls, 1);
}

// Input with no key held and the mouse at rest.
class StillInput : public IControlledCameraInput
{
public:
    // A cursor fixed at the origin, a 640 × 480 window, no keys, no caps lock and zero mouse
    // movement, so the controlled camera does not move on its own.
    POINT GetCursorPos() override { return POINT{0, 0}; }
    void SetCursorPos(int, int) override {}
    bool GetWindowRect(HWND, RECT* rect) override
    {
        *rect = RECT{0, 0, 640, 480};
        return true;
    }
    bool IsKeyDown(int) override { return false; }
    bool IsCapsLockOn() override { return false; }
    MouseTotals PollMouse() override { return MouseTotals{}; }
};

TEST(SceneOperations, TheControlledCameraTakesOverWhereThePackCameraStands)
{
    TempFolder folder("SceneControlled");
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The controlled camera writes its viewpoints file in the current directory, so a temporary
    // folder is made current and the previous directory is restored at the end.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str())) << "the viewpoints file is written here";
    StillInput input;
    CControlledCamera::SetInput(&input);
    {
        Scene scene(&BindSceneTestDevice());
        ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
        Camera* packCamera = scene.GetCamera();
        scene.SwitchToControlledCamera();
        // The scene now uses the controlled-camera singleton, placed within 1e-3 units of where
        // the pack camera stands.
        EXPECT_EQ(scene.GetCamera(), CControlledCamera::Instance(nullptr));
        EXPECT_NE(scene.GetCamera(), packCamera);
        const D3DXMATRIX& now = scene.GetCamera()->GetWorldMatrix();
        const D3DXVECTOR3 offset = D3DXVECTOR3(now._41, now._42, now._43) - *packCamera->GetPosition();
        EXPECT_NEAR(D3DXVec3Length(&offset), 0.0f, 1e-3f) << "the scene sees it where the pack camera stands";
        // The singleton is released and the pack camera is set back before the scene is destroyed,
        // so the scene does not still hold the released camera when it goes.
        CControlledCamera::ReleaseInstance();
        scene.SetCamera(packCamera);
    }
    // The input pointer is cleared because StillInput is a local that ends with this test.
    CControlledCamera::SetInput(nullptr);
    SetCurrentDirectoryA(previous);
}
} // namespace

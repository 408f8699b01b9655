// The scene-pack format and its reading path, on packs that gen_scene_packs wrote at build
// time: every pack parses as expected, the stream edge cases, and the readers' gates.
#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "Engine/MainStorage.h"
#include "Engine/Object.h"
#include "Engine/ScenePackReader.h"
#include "Engine/StorageFileInputStream.h"
#include "LogWatch.h"
#include "OneFileStorage.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Reads the whole file through the main storage into a string sized by GetSize. A file that cannot
// be opened and an empty file both give an empty string, which the callers treat as a failed
// setup. The file is closed on every path that opened it.
std::string ReadWholeFile(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return std::string();
    std::string bytes(file->GetSize(), '\0');
    if (!bytes.empty())
        file->Read(&bytes[0], static_cast<uint32_t>(bytes.size()));
    storage->CloseFile(file);
    return bytes;
}

// Builds every item the way the scene loader does: gate, then construct. Returns the names
// of the items built.
std::vector<std::string> BuildItems(const std::string& path, const ScenePack::Scene& pack)
{
    // Only names are collected: each built item is destroyed at the end of its iteration, so the
    // caller can compare what passed the gates without owning anything.
    std::vector<std::string> built;
    // The gate comes first and gets the reader's own error check, so a refused message never
    // reaches a constructor. The kinds run in a fixed order (objects, then lights, then cameras),
    // and that order is the order of the returned names.
    for (const ScenePack::GeomObject& message : pack.geomobject())
        if (AcceptPackItem(path, "object", message.object().name(), Object::PropertiesError(message.object()))) {
            std::unique_ptr<Object> object(new Object(message.object()));
            built.push_back(object->GetName());
        }
    for (const ScenePack::Light& message : pack.light())
        if (AcceptPackItem(path, "light", message.object().name(), Light::MessageError(message))) {
            std::unique_ptr<Light> light(new Light(message));
            built.push_back(light->GetName());
        }
    for (const ScenePack::Camera& message : pack.camera())
        if (AcceptPackItem(path, "camera", message.object().name(), Camera::MessageError(message))) {
            std::unique_ptr<Camera> camera(new Camera(message));
            built.push_back(camera->GetName());
        }
    return built;
}

TEST(ScenePack, EveryGeneratedPackParsesAsItsRecipeIntends)
{
    // The items column is what ScenePackItemCount reports after the parse, whether or not the
    // parse succeeded. For example, Basic.sss has 1 image, 2 materials, 3 objects, 1 light and 1
    // camera, which gives 8.
    const struct
    {
        const char* name;
        bool parses;
        unsigned items;
    } cases[] = {
        {"Empty.sss", true, 0},           {"Basic.sss", true, 1 + 2 + 3 + 1 + 1},
        {"Animated.sss", true, 3},        {"Lights.sss", true, 1 + 2 + 3 + 12},
        {"Packed.sss", true, 2},          {"Refusals.sss", true, 6 + 6 + 1},
        {"UnknownLightType.sss", false, 2}, {"MissingField.sss", false, 1 + 2 + 3},
    };
    // A pack that fails to parse still counts the items read before the failure, so
    // MissingField.sss reports 6 while parses is false.
    for (const auto& c : cases) {
        // The watch is made inside the loop, so each failure line is checked against this pack's
        // parse alone.
        LogWatch log;
        ScenePack::Scene pack;
        EXPECT_EQ(ParseScenePack(c.name, pack), c.parses) << c.name;
        EXPECT_EQ(ScenePackItemCount(pack), c.items) << c.name;
        // The "FAILED to parse" line must appear exactly when the parse returns false, and a
        // successful parse must log nothing of the kind.
        EXPECT_EQ(log.Contains("FAILED to parse scene file: " + std::string(c.name) + "\n"), !c.parses) << c.name;
    }
}

TEST(ScenePack, BasicPackHoldsItsScene)
{
    ScenePack::Scene pack;
    // The lower-case name with an upper-case extension still finds Basic.sss.
    ASSERT_TRUE(ParseScenePack("basic.SSS", pack)) << "names match without regard to case";
    ASSERT_EQ(pack.geomobject_size(), 3);
    EXPECT_EQ(pack.geomobject(1).object().name(), "BoxLid");
    EXPECT_EQ(pack.geomobject(1).object().parentname(), "Box") << "a child listed before its parent";
    EXPECT_EQ(pack.material(0).texturemap(0).typename_(), "Diffuse");
    EXPECT_EQ(pack.textureimage(0).name(), "Checker.tga");
    EXPECT_EQ(pack.light(0).type(), ScenePack::Light::POINT);
    ASSERT_TRUE(pack.has_environment());
    EXPECT_EQ(pack.environment().ambientexcludedobject_size(), 1);
    const D3DXCOLOR ambient = ColorFromMessage(pack.environment().ambient());
    EXPECT_FLOAT_EQ(ambient.b, 0.25f);
    // BoxLid's first matrix frame goes through the same conversion the engine uses. D3DX keeps
    // translation in the fourth row, so _43 is its z.
    const D3DXMATRIX box = MatrixFromMessage(pack.geomobject(1).object().matrixframe(0).matrix());
    EXPECT_FLOAT_EQ(box._43, 10.0f) << "translation in _43";
}

TEST(ScenePack, AnimatedPackHoldsMatrixAndMeshFrames)
{
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Animated.sss", pack));
    ASSERT_EQ(pack.geomobject_size(), 3);
    // Frame times are in milliseconds. They are kept per object, as the different third times of
    // objects 0 and 1 show.
    EXPECT_EQ(pack.geomobject(0).object().matrixframe_size(), 4);
    EXPECT_EQ(pack.geomobject(0).object().matrixframe(2).time(), 66);
    EXPECT_EQ(pack.geomobject(1).object().matrixframe(2).time(), 120);
    const ScenePack::GeomObject& morph = pack.geomobject(2);
    ASSERT_EQ(morph.meshframe_size(), 3);
    // Each mesh frame of the morphing object carries one mesh as raw byte blobs. Their sizes must
    // equal the declared counts times the strides this format uses: 32 bytes per vertex and 2 per
    // index.
    for (const ScenePack::MeshFrame& frame : morph.meshframe()) {
        ASSERT_EQ(frame.mesh_size(), 1);
        const ScenePack::Mesh& mesh = frame.mesh(0);
        EXPECT_EQ(mesh.vertexformat(), 0x112);
        EXPECT_EQ(mesh.vertices().size(), static_cast<std::size_t>(mesh.numvertices()) * 32u);
        EXPECT_EQ(mesh.indices().size(), static_cast<std::size_t>(mesh.numindices()) * 2u);
    }
    EXPECT_EQ(morph.meshframe(1).time(), 33);
}

TEST(ScenePack, MissingPathFailsWithoutALogLine)
{
    LogWatch log;
    ScenePack::Scene pack;
    // The field set before the call shows that ParseScenePack clears the message even when the
    // file cannot be opened.
    pack.set_metadata("left over");
    EXPECT_FALSE(ParseScenePack("NoSuchPack.sss", pack));
    EXPECT_FALSE(pack.has_metadata()) << "the message is cleared first";
    // A missing file fails quietly, unlike a corrupt one, which logs "FAILED to parse".
    EXPECT_EQ(log.Text(), "");
}

TEST(ScenePack, TruncatedPackKeepsWhatWasRead)
{
    LogWatch log;
    ScenePack::Scene pack;
    // The parse fails and logs, but the message keeps what was decoded before the cut, so callers
    // can see partial content.
    EXPECT_FALSE(ParseScenePack("Truncated.sss", pack));
    EXPECT_TRUE(log.Contains("FAILED to parse scene file: Truncated.sss\n"));
    EXPECT_EQ(pack.textureimage_size(), 1) << "the image precedes the cut";
}

TEST(ScenePack, PackedMatrixReadsAsUnpacked)
{
    ScenePack::Scene pack;
    // Both objects hold the same matrix. Object 0 stores it unpacked and object 1 stores it
    // packed, and the reader must give equal results for both.
    ASSERT_TRUE(ParseScenePack("Packed.sss", pack));
    const ScenePack::Matrix& unpacked = pack.geomobject(0).object().matrixframe(0).matrix();
    const ScenePack::Matrix& packed = pack.geomobject(1).object().matrixframe(0).matrix();
    ASSERT_EQ(packed.values_size(), 16);
    const D3DXMATRIX a = MatrixFromMessage(unpacked);
    const D3DXMATRIX b = MatrixFromMessage(packed);
    EXPECT_TRUE(a == b);
    EXPECT_FLOAT_EQ(b._42, 2.0f);
}

TEST(ScenePack, ReadersRefuseWhatTheyCannotReadAndKeepTheRest)
{
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Refusals.sss", pack));
    // The watch starts after the parse, so it sees only the readers' gate messages.
    LogWatch log;
    const std::vector<std::string> built = BuildItems("Refusals.sss", pack);
    // BadJson is built despite its metadata: a metadata error is logged and ignored, it is not a
    // refusal. The pack holds 13 items (6 + 6 + 1). The 3 built names plus the 10 refusals below
    // account for all 13.
    EXPECT_EQ(built, (std::vector<std::string>{"Good", "BadJson", "GoodCamera"}));

    const struct
    {
        const char* kind;
        const char* name;
        const char* reason;
    } refused[] = {
        {"object", "NoFrames", "no matrix frame"},
        {"object", "ShortMatrix", "matrix frame 0: a matrix holds 15 values, not 16"},
        {"object", "Backwards", "matrix frame 2 does not come after the one before"},
        {"object", "TooManyFrames", "65536 matrix frames, more than 65535"},
        {"light", "NoFrameLight", "no matrix frame"},
        {"camera", "ZeroWidth", "projection with _11, _22 or _33 of 0"},
        {"camera", "ZeroHeight", "projection with _11, _22 or _33 of 0"},
        {"camera", "ZeroDepth", "projection with _11, _22 or _33 of 0"},
        {"camera", "UnitDepth", "perspective projection with _33 of 1"},
        {"camera", "LongProjection", "projection: a matrix holds 17 values, not 16"},
    };
    // Each refusal must log one full line of the form "Scene pack <path>: <kind> "<name>" refused:
    // <reason>". On failure the whole log is printed, so a wrong reason shows.
    for (const auto& r : refused)
        EXPECT_TRUE(log.Contains(std::string("Scene pack Refusals.sss: ") + r.kind + " \"" + r.name +
                                 "\" refused: " + r.reason + "\n"))
            << r.name << "\n"
            << log.Text();
    EXPECT_TRUE(log.Contains("Object \"BadJson\": metadata is not valid JSON, ignored"));
}

TEST(ScenePack, InvalidMetadataGivesNullAndValidMetadataIsKept)
{
    ScenePack::ObjectProperties properties;
    properties.set_name("Meta");
    // The values at indices 0, 5, 10 and 15 (i % 5 == 0) are 1 and the rest are 0, which makes a
    // 16-value identity matrix, so the gates pass.
    ScenePack::Matrix& matrix = *properties.add_matrixframe()->mutable_matrix();
    for (int i = 0; i < 16; ++i)
        matrix.add_values(i % 5 == 0 ? 1.0f : 0.0f);
    properties.set_metadata("{\"castShadows\": true}");
    const std::unique_ptr<Object> valid(new Object(properties));
    // Valid JSON is parsed into the object's metadata and can be read by key.
    EXPECT_EQ(valid->GetMetadata().at("castShadows"), true);
    // The same properties with truncated JSON give null metadata instead of failing the
    // construction.
    properties.set_metadata("{\"castShadows\": tru");
    const std::unique_ptr<Object> invalid(new Object(properties));
    EXPECT_TRUE(invalid->GetMetadata().is_null());
}

TEST(ScenePack, UnknownLightTypeIsKeptAsAPointLight)
{
    ScenePack::Scene pack;
    // The parse returns false because the type is a required field, yet both lights stay in the
    // message. The constructor is then handed the one without a type.
    EXPECT_FALSE(ParseScenePack("UnknownLightType.sss", pack)) << "the type is required";
    ASSERT_EQ(pack.light_size(), 2);
    LogWatch log;
    const std::unique_ptr<Light> light(new Light(pack.light(0)));
    // An unknown type falls back to a point light, keeps its range, and logs one line naming the
    // light.
    EXPECT_EQ(light->GetLight().Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light->GetLight().Range, 30.0f);
    EXPECT_TRUE(log.Contains("Light \"Strange\": no known light type; taken as a point light\n"));
}


TEST(ScenePack, SeededCorruptionsOfTheBasicPackNeverCrash)
{
    // All corruptions start from the real Basic.sss, which must exist and be non-empty. The modulo
    // operations below depend on that.
    const std::string basic = ReadWholeFile("Basic.sss");
    ASSERT_FALSE(basic.empty());
    // The in-memory file is added to the main storage, so ParseScenePack finds "Corrupt.sss" by
    // name. It is removed again after the loop.
    OneFileStorage memory("Corrupt.sss");
    Storage::GetMainStorage()->AddStorage(&memory, true);
    // The fixed seed makes every run corrupt the same bytes, so a crash can be repeated.
    std::mt19937 random(20261213);
    unsigned parsed = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = basic;
        // Rounds cycle through three kinds of damage. Case 0 overwrites 1 to 7 random bytes (1 +
        // round % 7). Case 1 truncates to a random length shorter than the file, possibly 0. Case
        // 2 fills up to 16 bytes from a random offset with noise, clipped at the end of the file.
        switch (round % 3) {
        case 0: // flip a few bytes
            for (int i = 0; i < 1 + round % 7; ++i)
                bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1: // cut
            bytes.resize(random() % bytes.size());
            break;
        default: // overwrite a run with noise
        {
            const std::size_t at = random() % bytes.size();
            for (std::size_t i = at; i < bytes.size() && i < at + 16; ++i)
                bytes[i] = static_cast<char>(random());
        }
        }
        memory.SetContent(bytes);
        ScenePack::Scene pack;
        parsed += ParseScenePack("Corrupt.sss", pack) ? 1 : 0;
        // Items are built even after a failed parse, because a failed parse keeps partial items
        // and the gates must handle them.
        BuildItems("Corrupt.sss", pack);
    }
    Storage::GetMainStorage()->RemoveStorage(&memory);
    // The only check on results is that not every round still parses. The real check is that no
    // round crashes.
    EXPECT_LT(parsed, 300u) << "most corruptions break the pack";
}

TEST(StorageFileInputStream, NextBackUpSkipAndByteCount)
{
    StringFile file("0123456789");
    StorageFileInputStream stream(&file);
    // Skipping exactly the rest of the stream counts as a failure here, and it leaves both the
    // stream's count and the file position untouched.
    EXPECT_FALSE(stream.Skip(10)) << "skipping exactly the rest";
    EXPECT_EQ(stream.ByteCount(), 0);
    EXPECT_EQ(file.Tell(), 0u) << "nothing moved";
    EXPECT_TRUE(stream.Skip(3));
    EXPECT_EQ(stream.ByteCount(), 3);
    const void* data = nullptr;
    int size = 0;
    // After skipping 3, Next hands out the remaining 7 bytes as one block, and ByteCount reaches
    // 10.
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "3456789");
    EXPECT_EQ(stream.ByteCount(), 10);
    // BackUp returns the last 2 bytes to the stream. The count drops to 8, and the next Next hands
    // them out again.
    stream.BackUp(2);
    EXPECT_EQ(stream.ByteCount(), 8);
    // A failed Skip of exactly the remaining bytes consumes nothing, so "89" is still there for
    // Next. After that the stream is at its end.
    EXPECT_FALSE(stream.Skip(2)) << "exactly the two backed-up bytes remain";
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "89");
    EXPECT_FALSE(stream.Next(&data, &size));
}

TEST(StorageFileInputStream, HandsOutTenMebibyteBlocks)
{
    // The file is 5 bytes longer than one buffer, so the first Next hands out a full 10 × 1024 ×
    // 1024 = 10485760-byte block and the second hands out the 5 left over.
    StringFile file(std::string(StorageFileInputStream::kBufferSize + 5, 'x'));
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, 10485760);
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, 5);
}
} // namespace

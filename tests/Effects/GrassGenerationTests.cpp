// Grass generation on a flat 4 × 4-cell ground with one-quad samples: placement and scales from
// the density image, the attempt limit, the index budget, the cases that give no field, the
// image fallback, the parameter checks and where the surface net comes from.
#include "Engine/GeomObject.h"
#include "GeomTestScene.h"
#include "GrassController.h"
#include "GrassField.h"
#include "GrassGenerationParams.h"
#include "GrassTestBed.h"
#include "Log.h"
#include "LogWatch.h"
#include "RegularNet.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The instance scale of every output vertex (the third texture component).
std::vector<float> VertexScales(GrassField& field)
{
    std::vector<float> scales;
    // Each vertex is six floats wide, so vertex i's scale sits at float i * 6 + 5; vertex 3, for
    // example, is read from float 23.
    const auto* floats = static_cast<const float*>(field.GetVertexRange()->Lock(false));
    for (UINT i = 0; i < field.GetTotalVertices(); ++i)
        scales.push_back(floats[i * 6 + 5]);
    return scales;
}

} // namespace

TEST_F(GrassTest, UniformGreyPlacesEveryAttemptWithScalesBetweenTheLimits)
{
    // Two grass per cell on the 4 × 4 ground gives 16 × 2 = 32 targets, the count checked below.
    SetFieldValues(2, 10, 100, 10);
    // The same seed is handed to RandCallsSince, so the count of random calls is measured from
    // this point.
    std::srand(7);
    const auto controller = MakeController(0);
    // Four results per instance (x, y, scale, turn) and no attempt spent.
    EXPECT_EQ(RandCallsSince(7), 4 * 32);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    EXPECT_EQ(field.GetPlacedInstances(), 32) << "4 × 4 cells at 2 a cell";
    // The sample is one quad, so each instance adds 4 vertices and 2 faces: 128 vertices and 64
    // faces for 32 instances.
    EXPECT_EQ(field.GetTotalVertices(), 32u * 4);
    EXPECT_EQ(field.GetTotalFaces(), 32u * 2);
    // 128 vertices fit well inside 16-bit indices, so the smaller format is kept.
    EXPECT_EQ(field.GetIndexFormat(), D3DFMT_INDEX16);
    // The sub-areas together must hold all 32 placed instances.
    int inSubAreas = 0;
    for (std::size_t i = 0; i < field.GetSubAreaCount(); ++i)
        inSubAreas += field.GetSubArea(i)->GetInstanceCount();
    EXPECT_EQ(inSubAreas, 32);

    // The default image is uniform grey 128, so every scale lands in [0.9 · d, d], about 0.4518 to
    // 0.5020, with 1e-5 slack for float rounding.
    const float d = 128.0f / 255.0f;
    for (float scale : VertexScales(field)) {
        EXPECT_GE(scale, d * (1.0f - 0.1f) - 1e-5f);
        EXPECT_LE(scale, d + 1e-5f);
    }
}

TEST_F(GrassTest, AnImageBelowTheMinimumStopsAfterTenAttemptsPerTarget)
{
    // Grey level 5 is below the minimum height of 10, so no attempt can ever succeed.
    storage.Put("Grass_Surface01_01.jpg", GreyImage(5));
    SetFieldValues(2, 10, 100, 10);
    LogWatch log;
    std::srand(11);
    const auto controller = MakeController(0);
    // Each failed attempt draws only x and y. Ten attempts for each of the 32 targets gives 2 × 10
    // × 32 = 640 calls, and no scale or turn is ever drawn.
    EXPECT_EQ(RandCallsSince(11), 2 * 10 * 32) << "x and y of 320 attempts";
    // With no instance placed, no field is kept, and the surface is named in the error.
    EXPECT_EQ(controller->GetFieldCount(), 0);
    EXPECT_TRUE(log.Contains("Error while generating grass. No grass were added to surface \"Grass_Surface01\". \n"));
}

TEST_F(GrassTest, TheIndexBudgetFollowsTheDeviceLimits)
{
    struct Case
    {
        const char* rule;
        DWORD maxVertexIndex;
        DWORD maxPrimitives;
        float grassPerCell;
        D3DFORMAT format;
        int instances;
    };
    // Each instance needs 4 vertices and 2 faces. MaxVertexIndex 40 gives 40 / 4 = 10 instances,
    // and 65535 / 4 rounds down to 16383. A 32-bit limit lets all 1100 × 16 = 17600 through, and
    // 20 primitives / 2 gives 10.
    const Case cases[] = {
        {"a small MaxVertexIndex limits the instances", 40, 0xFFFFFF, 2, D3DFMT_INDEX16, 10},
        {"65535 keeps 16-bit indices and stops at 65535 / 4", 65535, 0xFFFFFF, 1100, D3DFMT_INDEX16, 16383},
        {"above 65535 the indices grow to 32 bits", 0xFFFFFF, 0xFFFFFF, 1100, D3DFMT_INDEX32, 17600},
        {"MaxPrimitiveCount limits the faces", 65535, 20, 2, D3DFMT_INDEX16, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ReturnObjects();
        SetFieldValues(c.grassPerCell, 10, 100, 10);
        // Only the two limits under test are overridden; every other cap keeps the device's real
        // value.
        D3DCAPS9 caps = RealCaps();
        caps.MaxVertexIndex = c.maxVertexIndex;
        caps.MaxPrimitiveCount = c.maxPrimitives;
        const auto controller = MakeController(0, caps);
        ASSERT_EQ(controller->GetFieldCount(), 1);
        GrassField& field = *controller->GetField(0);
        EXPECT_EQ(field.GetIndexFormat(), c.format);
        EXPECT_EQ(field.GetPlacedInstances(), c.instances);
        const UINT indexSize = c.format == D3DFMT_INDEX32 ? 4 : 2;
        // Six indices per quad. For example, 10 instances × 6 × 2 bytes = 120 bytes in the 16-bit
        // case.
        EXPECT_EQ(field.GetTotalIndexBytes(), c.instances * 6u * indexSize);
        // The index range is keyed by its format, so the key must follow the format chosen above.
        EXPECT_EQ(field.GetIndexRange()->GetKey(), c.format);
    }
}

TEST_F(GrassTest, QualityFourGrowsItsOwnLevelAndQualityFiveOrADisabledPairGivesNoField)
{
    SetFieldValues(2, 10, 100, 10);
    // Level 4 is what the settings dialog's high-quality choice gives.
    const std::string level4 = "Grass.Generation.Quality4.Grass_Surface01_01";
    // These level-4 keys hold values of their own. The field must come from them rather than from
    // the level-0 values set above.
    SetValue(level4 + ".GrassPerCell", 3);
    SetValue(level4 + ".MinHeight", 10);
    SetValue(level4 + ".TotalScale", 100);
    SetValue(level4 + ".MaxScaleDelta", 10);
    SetValue(level4 + ".UseSoftGrass", 0);
    {
        const auto controller = MakeController(4);
        ASSERT_EQ(controller->GetFieldCount(), 1) << "quality 4";
        EXPECT_GT(controller->GetField(0)->GetPlacedInstances(), 0);
    }
    ReturnObjects();
    // Quality 5 yields no field even though the pair is enabled.
    EXPECT_EQ(MakeController(5)->GetFieldCount(), 0) << "quality 5";

    // Setting the surface/sample pair to 0 turns that pair off. The log check below shows this is
    // a silent skip, not an error.
    SetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0);
    ReturnObjects();
    LogWatch log;
    EXPECT_EQ(MakeController(0)->GetFieldCount(), 0) << "a disabled pair";
    EXPECT_EQ(log.Text(), "");
}

TEST_F(GrassTest, ASampleWithoutItsOwnDensityImageUsesTheFirstSamplesImage)
{
    SetFieldValues(2, 10, 100, 10);
    // The second sample gets no density image of its own in storage.
    AddSample("Grass_Sample02", 0.5f);
    SetValue("Grass.Generation.Grass_Surface01.Grass_Sample02", 1);
    LogWatch log;
    const auto controller = MakeController(0);
    EXPECT_EQ(controller->GetFieldCount(), 2);
    EXPECT_FALSE(log.Contains("height map"));
    // The controller first asks storage for the second sample's own image, Grass_Surface01_02.jpg.
    // When that is absent, it falls back to the first image without logging.
    EXPECT_NE(std::find(storage.opened.begin(), storage.opened.end(), "Grass_Surface01_02.jpg"), storage.opened.end());
    EXPECT_EQ(controller->GetField(1)->GetParams().heightMap, "Grass_Surface01_01.jpg");
}

TEST_F(GrassTest, ASampleWithoutFacesIsRefused)
{
    // The mesh keeps its slot but loses every vertex and index. The object still reports one mesh,
    // so the refusal comes from the face count, not the mesh count.
    ScenePack::Mesh empty = SquareMesh(0.5f, 0, "Blade");
    empty.set_numvertices(0);
    empty.set_vertices("");
    empty.set_numindices(0);
    empty.set_indices("");
    GeomObject* hollow = new GeomObject(GeomMessage("Hollow", D3DXVECTOR3(0, 0, 0), {empty}), *scene);
    ASSERT_TRUE(scene->AddObject(hollow));
    ASSERT_EQ(hollow->GetNumMeshes(), 1u);
    SetFieldValues(2, 10, 100, 10);
    // A controller is still needed to call CreateField directly with hand-built parameters.
    const auto controller = MakeController(0);

    GrassGenerationParams params;
    params.sample = hollow;
    params.surface = surface;
    params.device = &Device();
    params.widthCells = params.heightCells = 4;
    params.grassPerCell = 2;
    params.heightMap = "Grass_Surface01_01.jpg";
    LogWatch log;
    // Creation fails with a null field, and the sample is named in the message.
    EXPECT_EQ(controller->CreateField(params), nullptr);
    EXPECT_TRUE(log.Contains("Error while generating grass. Grass sample(\"Hollow\") has no faces.\n"));
}

TEST_F(GrassTest, ValidateReportsTheFirstFailureInItsOrder)
{
    struct Case
    {
        const char* rule;
        std::function<void(GrassGenerationParams&)> change;
        std::vector<std::string> messages;
    };
    const std::string e = "Error while generating grass. ";
    // Each case breaks one or more parameters. Only the first check that fails is logged, so a
    // case that breaks two fields shows which check runs first.
    const Case cases[] = {
        {"no sample before no surface",
         [](GrassGenerationParams& p) { p.sample = p.surface = nullptr; },
         {e + "Grass instance is NULL."}},
        {"no surface", [](GrassGenerationParams& p) { p.surface = nullptr; }, {e + "Grass surface is NULL."}},
        {"height cells before width cells",
         [](GrassGenerationParams& p) { p.heightCells = p.widthCells = 0; },
         {e + "Surface height cells must be > 0. "}},
        {"width cells", [](GrassGenerationParams& p) { p.widthCells = -1; }, {e + "Surface width cells must be > 0. "}},
        {"grass per cell before the image",
         [](GrassGenerationParams& p) {
             // Breaking both fields yields only the per-cell message, which shows that check runs
             // before the image is loaded.
             p.grassPerCell = 0;
             p.heightMap = "missing.jpg";
         },
         {e + "Grasses per cell must be > 0. "}},
        {"a missing image",
         [](GrassGenerationParams& p) { p.heightMap = "missing.jpg"; },
         {e + "Failed to open file for height map \"missing.jpg\"", e + "Failed to load height map. "}},
        {"width sub-areas before height sub-areas",
         [](GrassGenerationParams& p) { p.widthSubAreas = p.heightSubAreas = 0; },
         {e + "Width sub areas must be greater than 0. "}},
        {"height sub-areas",
         [](GrassGenerationParams& p) { p.heightSubAreas = 0; },
         {e + "Height sub areas must be greater than 0. "}},
        {"minimum height above 255",
         [](GrassGenerationParams& p) { p.minHeight = 256; },
         {e + "Grass min height must be in range [0..255]."}},
        {"valid parameters", [](GrassGenerationParams&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        GrassGenerationParams params;
        params.sample = sample;
        params.surface = surface;
        params.device = &Device();
        params.widthCells = params.heightCells = 4;
        params.grassPerCell = 1;
        // 255 is the top of the allowed range, so the baseline passes. The minimum-height case
        // raises it to 256.
        params.minHeight = 255;
        params.heightMap = "Grass_Surface01_01.jpg";
        c.change(params);
        LogWatch log;
        // Validate returns true exactly when no message is expected. A missing image logs two
        // messages, the open failure and then the load failure.
        EXPECT_EQ(params.Validate(), c.messages.empty());
        std::vector<std::string> messages = log.Messages();
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(GrassTest, TheNetComesFromTheCacheThenItsFileThenAGeneration)
{
    SetFieldValues(2, 10, 100, 10);
    LogWatch generated;
    const auto controller = MakeController(0);
    // With no Grass_Surface01.bin in storage, the load error is logged and a net is generated from
    // the surface instead.
    EXPECT_TRUE(generated.Contains("Error loading grass surface Grass_Surface01.bin at GrassController::GetSurface.\n"))
        << "no file: generated";
    RegularNet* net = controller->GetField(0)->GetNet();
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->GetGrid().GetWidthCells(), 4);

    LogWatch cached;
    // A second request for the same surface returns the cached pointer. The 9 × 9 cell count is
    // ignored, and nothing is logged.
    EXPECT_EQ(controller->GetSurface(surface, 9, 9), net) << "the cache ignores the cell counts";
    EXPECT_EQ(cached.Text(), "");

    TempFolder folder("grassnet");
    const std::string path = folder.Path() + "Grass_Surface01.bin";
    // The generated net is saved to a real file, and its bytes are copied into storage under the
    // name the controller loads.
    ASSERT_TRUE(net->Save(path));
    std::ifstream file(path, std::ios::binary);
    storage.Put("Grass_Surface01.bin", std::string(std::istreambuf_iterator<char>(file), {}));
    const int nodes = net->GetGrid().GetNodeCount();

    LogWatch loaded;
    // ApplyTuning builds the fields again. This time the net must come from the stored file with
    // no load error.
    controller->ApplyTuning(0);
    EXPECT_FALSE(loaded.Contains("Error loading grass surface"));
    ASSERT_EQ(controller->GetFieldCount(), 1);
    // Equal node counts show the net read from the file matches the saved one.
    EXPECT_EQ(controller->GetField(0)->GetNet()->GetGrid().GetNodeCount(), nodes);
}

TEST_F(GrassTest, TestPointReadsTheDensityUnderAWorldPoint)
{
    SetFieldValues(2, 10, 100, 10);
    const auto controller = MakeController(0);
    // Image rows run from the net's far y edge (row 0) to its near one.
    storage.Put("Rows.bmp", Image(4, 4, [](UINT, UINT y) { return y < 2 ? Grey(200) : Grey(5); }));
    GrassGenerationParams params;
    params.sample = sample;
    params.surface = surface;
    params.device = &Device();
    params.widthCells = params.heightCells = 4;
    params.grassPerCell = 1;
    params.minHeight = 10;
    params.heightMap = "Rows.bmp";
    // TestPoint maps the point through this net, which is taken from the controller's cache.
    params.net = controller->GetSurface(surface, 4, 4);
    ASSERT_NE(params.net, nullptr);
    const struct
    {
        const char* rule;
        D3DXVECTOR3 point;
        int level;
        bool reaches;
    } cases[] = {
        {"far y reads the first rows", {1.0f, 3.5f, 0.0f}, 200, true},
        {"near y reads the last rows", {3.0f, 0.5f, 0.0f}, 5, false},
        {"beyond the net is mirrored back", {1.0f, 4.5f, 0.0f}, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The -1 start shows the value is written even when the point is refused.
        float value = -1.0f;
        EXPECT_EQ(params.TestPoint(c.point, &value), c.reaches);
        EXPECT_NEAR(value, c.level / 255.0f, 1e-6f);
        // Each call must leave the height map unlocked.
        EXPECT_FALSE(params.IsHeightMapLocked());
    }
}

TEST_F(GrassTest, EnsureAllParametersInterpolatesTheEnabledPairsBetweenLevelsZeroAndFour)
{
    SetFieldValues(2, 10, 100, 10);
    AddSample("Grass_Sample02", 0.5f);
    // %i is filled with the quality level, 0 to 4.
    const std::string preset = "Grass.Generation.Quality%i.Grass_Surface01_01";
    const struct
    {
        const char* key;
        float level0, level4, level1, level2, level3;
    } cases[] = {
        {".GrassPerCell", 2, 6, 3, 4, 5},
        {".MinHeight", 10, 50, 20, 30, 40},
        {".TotalScale", 100, 60, 90, 80, 70},
        {".MaxScaleDelta", 10, 10, 10, 10, 10},
        {".UseSoftGrass", 0, 1, 0.25f, 0.5f, 0.75f},
    };
    // Only level 4 of the first pair is set. Level 0 comes from SetFieldValues, and levels 1 to 3
    // are left for EnsureAllParameters to fill.
    for (const auto& c : cases)
        SetValue(FormatString(preset.c_str(), 4) + c.key, c.level4);
    const auto controller = MakeController(0);
    controller->EnsureAllParameters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FLOAT_EQ(*tuning.GetLiveValue(FormatString(preset.c_str(), 0) + c.key), c.level0);
        EXPECT_FLOAT_EQ(*tuning.GetLiveValue(FormatString(preset.c_str(), 1) + c.key), c.level1);
        EXPECT_FLOAT_EQ(*tuning.GetLiveValue(FormatString(preset.c_str(), 2) + c.key), c.level2);
        EXPECT_FLOAT_EQ(*tuning.GetLiveValue(FormatString(preset.c_str(), 3) + c.key), c.level3);
    }
    // The second pair's switch is created with 0, which marks that pair as disabled.
    EXPECT_TRUE(tuning.HasParameter("Grass.Generation.Grass_Surface01.Grass_Sample02"));
    EXPECT_FLOAT_EQ(*tuning.GetLiveValue("Grass.Generation.Grass_Surface01.Grass_Sample02"), 0.0f);
    EXPECT_FALSE(tuning.HasParameter("Grass.Generation.Quality2.Grass_Surface01_02.GrassPerCell"))
        << "a disabled pair gets no presets";
}

TEST_F(GrassTest, RecreateDropsTheOldFieldAndGeneratesAgain)
{
    SetFieldValues(2, 10, 100, 10);
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    GrassGenerationParams params = field.GetParams();
    // Three per cell on 16 cells gives 48 instances, all in the single sub-area set on the next
    // line.
    params.grassPerCell = 3;
    params.widthSubAreas = params.heightSubAreas = 1;
    LogWatch log;
    ASSERT_TRUE(field.Recreate(params));
    // The first message logged is the recreate notice.
    EXPECT_EQ(log.Messages().front(), "Recreating grass.");
    EXPECT_EQ(field.GetPlacedInstances(), 48);
    EXPECT_EQ(field.GetSubAreaCount(), 1u);
    // The vertex range is resized to 48 instances × 4 vertices × kVertexSize bytes.
    EXPECT_EQ(field.GetVertexRange()->GetSize(), 48u * 4 * GrassField::kVertexSize);
}

TEST_F(GrassTest, SortFacesOrdersEachSubAreasTrianglesByDistance)
{
    // Six per cell gives 96 instances and 384 vertices, which keeps the 16-bit indices read as
    // WORD below.
    SetFieldValues(6, 10, 100, 10);
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    const D3DXVECTOR3 eye(-3.0f, 1.0f, 2.0f);
    controller->SortFaces(eye, true);

    const auto* vertices = static_cast<const float*>(field.GetVertexRange()->Lock(false));
    const auto* indices = static_cast<const WORD*>(field.GetIndexRange()->Lock(false));
    // Vertices are stored relative to the surface, so its position is added to compare them with
    // the world-space eye.
    const D3DXVECTOR3 offset = *surface->GetPosition();
    // A triangle's distance is the mean of its three corner distances from the eye.
    auto distance = [&](UINT triangle) {
        float sum = 0.0f;
        for (int corner = 0; corner < 3; ++corner) {
            const float* v = vertices + indices[triangle * 3 + corner] * 6;
            const D3DXVECTOR3 away = D3DXVECTOR3(v[0], v[1], v[2]) + offset - eye;
            sum += D3DXVec3Length(&away);
        }
        return sum / 3.0f;
    };
    // Each sub-area owns a contiguous run of instances × 2 triangles. Inside each run the distance
    // must never increase, with 1e-4 slack. Order across sub-areas is not checked.
    UINT first = 0;
    for (std::size_t i = 0; i < field.GetSubAreaCount(); ++i) {
        const UINT count = field.GetSubArea(i)->GetInstanceCount() * 2;
        for (UINT t = first + 1; t < first + count; ++t)
            ASSERT_GE(distance(t - 1) + 1e-4f, distance(t)) << "sub-area " << i << ", triangle " << t;
        first += count;
    }
}

TEST_F(GrassTest, TheControllerDeletesTheSamplesAndHiddenSurfacesItTookFromTheTree)
{
    SetFieldValues(2, 10, 100, 10);
    // A ShowSurface value of 0 makes the surface one the controller hides.
    SetValue("Grass.Generation.Grass_Surface01.ShowSurface", 0);
    Object* root = scene->GetRoot();
    // Both objects are moved directly under the root, so the child count can be compared at the
    // root.
    for (Object* object : {static_cast<Object*>(surface), static_cast<Object*>(sample)}) {
        if (object->GetParent() != root) {
            ASSERT_TRUE(root->AddChild(object));
        }
    }
    const int before = root->GetChildCount();
    Object* stone = new Object("Stone01");
    // The stone is a child of the surface, so it must be handed on when the surface is deleted.
    ASSERT_TRUE(surface->AddChild(stone));
    ASSERT_TRUE(scene->AddObject(stone));
    {
        const auto controller = MakeController(0);
        EXPECT_EQ(controller->GetFieldCount(), 1);
        EXPECT_EQ(scene->FindGeomObject("Grass_Surface01"), nullptr);
        // While the controller lives, the surface is gone from the scene's object map but the tree
        // is unchanged.
        EXPECT_EQ(root->GetChildCount(), before) << "taken out of the object map, still in the tree";
    }
    // Deleting the surface and the sample removes two children from the root, and moving the stone
    // up adds one, so the root ends with one child fewer.
    ASSERT_EQ(root->GetChildCount(), before - 1) << "the surface and the sample left the tree with the controller";
    EXPECT_EQ(root->GetChild(before - 2), stone) << "the hidden surface's child stays, under the surface's parent";
    EXPECT_EQ(stone->GetParent(), root);
    // The controller deleted both objects, so the fixture's pointers are cleared.
    surface = sample = nullptr;
}

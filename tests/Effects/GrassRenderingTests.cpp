// Grass drawing on the shared device, seen from 4 units above the middle of the 4 × 4 ground:
// the draw distance per sub-area, no culling behind the camera, waving through the programs and
// still fixed-function drawing by pixels, linear fog by pixels; and on the recording device the
// program chosen by the fog mode, its re-creation and the constants the programs read.
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Material.h"
#include "FogSettings.h"
#include "GrassController.h"
#include "GrassField.h"
#include "GrassTestBed.h"
#include "LogWatch.h"
#include "RegularNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Opaque black that Draw clears to; GrassPixels and Mask count a pixel as grass when its red,
// green and blue differ from this colour, whatever its alpha byte holds.
constexpr uint32_t kClear = 0xFF000000;
// The eye of every view in this file; Draw also gives it to the field as the viewer position, so
// sub-area distances and the draw-distance cut are measured from here even when a test turns the
// view elsewhere.
const D3DXVECTOR3 kEye(2.0f, 2.0f, 4.0f);

// Fixture on top of GrassTest that fixes time, colour and view so pixel results depend only on
// where blades fall: white blades, a top-down view of the whole ground, and no culling, depth test
// or fog unless a test sets them.
class GrassDrawingTest : public GrassTest
{
protected:
    void SetUp() override
    {
        // Debug time is switched on and set to zero before the bed and its controllers exist, so
        // any frame drawn without a later SetTime sees time 0 and the waves start in the same
        // phase in each test.
        EnableDebugTime();
        GetGlobalTimer()->SetTime(0.0f);
        GrassTest::SetUp();
        // A single white texel, used both as the ground's light-map frame and as the blade texture
        // that Draw binds on stage 0.
        m_pWhite = MakeTexture(1, 1, {0xFFFFFFFF});
        groundMaterial->GetEffect().GetMap(MapLight)->AddFrame(m_pWhite);
        // Quality-0 values for the one surface and sample pair: 6 for GrassPerCell, 10 for
        // MinHeight, 100 for TotalScale and 10 for MaxScaleDelta.
        SetFieldValues(6, 10, 100, 10);
        // Steady colour: no lighting waves, full brightness through the light map.
        for (const char* axis : {".X", ".Y", ".Z", ".W"})
            SetValue(std::string("Grass.LightingWaveScale") + axis, 0);
        // Far beyond the field: the farthest ground corner is about √(2² + 2² + 4²) ≈ 4.9 units
        // from the eye, so nothing is cut by distance unless a test lowers this.
        SetValue("Grass.MaxDrawDistance", 5000);
        // Straight down onto the ground's centre; the +Y up vector that LookFrom uses is not
        // parallel to this view direction, which the look-at matrix needs.
        LookFrom(kEye, D3DXVECTOR3(2, 2, 0));
        // No culling lets blades facing either way draw; no depth test, because Draw clears only
        // the colour target; no fog until the fog test turns it on inside PushStates and
        // PopStates.
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Manager().SetRenderState(D3DRS_ZENABLE, FALSE);
        Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
        // Emissive white: if fixed-function lighting is on, blades still come out white with no
        // light set.
        D3DMATERIAL9 material = {};
        material.Emissive = {1, 1, 1, 1};
        Real()->SetMaterial(&material);
    }
    void TearDown() override
    {
        // Stages 0 and 1 are unbound before the bed is torn down; m_pWhite is released last, after
        // GrassTest::TearDown has destroyed the scene whose ground material was given it as a
        // frame.
        Real()->SetTexture(0, nullptr);
        Real()->SetTexture(1, nullptr);
        GrassTest::TearDown();
        m_pWhite->Release();
    }

    // Sets view and projection through the state manager: a π/3 vertical field of view, aspect 1
    // for the square 128 × 128 back buffer, near plane 0.1 and far plane 100.
    void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
    {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 1.0f, 0.1f, 100.0f);
        Manager().SetTransform(D3DTS_VIEW, &view);
        Manager().SetTransform(D3DTS_PROJECTION, &projection);
    }

    // One frame of the field from the eye on the back buffer, read back.
    std::vector<uint32_t> Draw(GrassField& field)
    {
        // Only the colour target is cleared, since the fixture turned the depth test off.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        Real()->BeginScene();
        // The material's own pass is not loaded here: the blade texture is bound as its pass would.
        Real()->SetTexture(0, m_pWhite);
        // The viewer is placed before Render so the distances Render works from are the eye's, not
        // the last test's.
        field.SetViewerPosition(kEye);
        field.Render(nullptr);
        Real()->EndScene();
        IDirect3DSurface9* back = nullptr;
        // The back buffer is read whole through Pixels and released at once; only the pixel copy
        // leaves Draw.
        Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        std::vector<uint32_t> pixels = Pixels(back);
        back->Release();
        return pixels;
    }

    // Number of grass pixels in a frame; alpha is masked off so only the colour decides.
    static int GrassPixels(const std::vector<uint32_t>& pixels)
    {
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
                                              [](uint32_t p) { return (p & 0xFFFFFF) != (kClear & 0xFFFFFF); }));
    }
    // Per-pixel form of the same test, used to compare where blades fall in two frames whose
    // colours may differ.
    static std::vector<bool> Mask(const std::vector<uint32_t>& pixels)
    {
        std::vector<bool> mask;
        for (uint32_t p : pixels)
            mask.push_back((p & 0xFFFFFF) != (kClear & 0xFFFFFF));
        return mask;
    }

    // Start indices of the indexed draws recorded since the last ClearRecords, in call order; the
    // recording keeps a DrawIndexedPrimitive's start index in its type field.
    std::vector<unsigned> DrawStarts()
    {
        std::vector<unsigned> starts;
        for (const RecordingDevice::Record& record : Device().Records())
            if (record.call == RecordingDevice::Call::DrawIndexedPrimitive)
                starts.push_back(record.type);
        return starts;
    }

    IDirect3DTexture9* m_pWhite = nullptr;
};

} // namespace

// Puts the draw distance 0.01 either side of the farthest sub-area's distance and checks, by
// recorded start indices and by pixels, that exactly that sub-area drops out.
TEST_F(GrassDrawingTest, ASubAreaJustBeyondTheDrawDistanceIsCutAndOneJustWithinIsDrawn)
{
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    ASSERT_GT(field.GetSubAreaCount(), 1u);
    // Distances are read after the viewer is placed at kEye, the same point Draw gives the field.
    field.SetViewerPosition(kEye);
    // The farthest sub-area and where its instances start in the index data.
    std::size_t farthest = 0;
    unsigned start = 0, farthestStart = 0;
    // Finds the farthest sub-area (>= lets the last of equal distances win) and the indices before
    // it, six per instance: with 4, 5 and 3 instances the starts are 0, 24 and 54.
    for (std::size_t i = 0; i < field.GetSubAreaCount(); ++i) {
        if (field.GetSubArea(i)->GetDistance() >= field.GetSubArea(farthest)->GetDistance()) {
            farthest = i;
            farthestStart = start;
        }
        start += field.GetSubArea(i)->GetInstanceCount() * 6;
    }
    const float distance = field.GetSubArea(farthest)->GetDistance();
    // The index range's offset is divided by two, the size of a 16-bit index: an offset of 96
    // makes the field's first index number 48.
    const unsigned firstIndex = field.GetIndexRange()->GetOffset() / 2;

    // Just within: one indexed draw per sub-area, one of them starting where the farthest
    // sub-area's instances begin.
    controller->SetMaxDrawDistance(distance + 0.01f);
    Device().ClearRecords();
    const int all = GrassPixels(Draw(field));
    std::vector<unsigned> starts = DrawStarts();
    EXPECT_EQ(starts.size(), field.GetSubAreaCount());
    EXPECT_NE(std::find(starts.begin(), starts.end(), firstIndex + farthestStart), starts.end()) << "just within";

    // Just beyond: no draw starts at the farthest sub-area, the rendered count equals the draws
    // made, and some grass, but less than before, reaches the screen.
    controller->SetMaxDrawDistance(distance - 0.01f);
    Device().ClearRecords();
    const int cut = GrassPixels(Draw(field));
    starts = DrawStarts();
    EXPECT_EQ(std::find(starts.begin(), starts.end(), firstIndex + farthestStart), starts.end()) << "just beyond";
    EXPECT_EQ(field.GetRenderedSubAreas(), static_cast<int>(starts.size()));
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, all) << "the cut sub-area's grass is gone";
}

// Looking along +Z away from the ground nothing reaches the screen, yet with frustum culling left
// as the controller makes it every sub-area is still submitted and counted as rendered.
TEST_F(GrassDrawingTest, WithoutCullingAFieldBehindTheCameraIsDrawn)
{
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    LookFrom(kEye, D3DXVECTOR3(2, 2, 10));
    EXPECT_EQ(GrassPixels(Draw(field)), 0);
    EXPECT_EQ(field.GetRenderedSubAreas(), static_cast<int>(field.GetSubAreaCount()));
}

// With frustum culling on, a camera off to the side at (2, −3, 3) decides visibility: aimed at the
// ground's centre it draws, aimed away along −Y it submits nothing.
TEST_F(GrassDrawingTest, WithCullingTheFieldBoxMustMeetTheCamerasFrustum)
{
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    controller->SetFrustumCulling(1);
    // Near and far planes match LookFrom's; UpdateTransform with the identity places the camera at
    // its position before any target is set.
    Camera camera("Eye");
    camera.SetPosition(2.0f, -3.0f, 3.0f);
    camera.SetNearPlane(0.1f);
    camera.SetFarPlane(100.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.UpdateTransform(identity);
    const struct
    {
        const char* rule;
        D3DXVECTOR3 target;
        bool drawn;
    } cases[] = {
        {"a field in front is drawn", {2.0f, 2.0f, 0.0f}, true},
        {"a field behind is skipped", {2.0f, -8.0f, 3.0f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Apply follows each new target so the frame is drawn and culled from the turned camera.
        camera.SetTargetPoint(c.target.x, c.target.y, c.target.z);
        camera.Apply();
        Device().ClearRecords();
        const int pixels = GrassPixels(Draw(field));
        // Four views of one decision: the field's visibility flag, its rendered sub-area count,
        // the indexed draws recorded and the pixels.
        EXPECT_EQ(field.IsFieldVisible(), c.drawn);
        EXPECT_EQ(field.GetRenderedSubAreas() > 0, c.drawn);
        EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive) > 0, c.drawn);
        EXPECT_EQ(pixels > 0, c.drawn);
    }
}

// Compares the vertex-program path, which moves the blades over time, with the fixed-function path
// made from caps below vertex shader 1.1, which must draw the same placement unmoved.
TEST_F(GrassDrawingTest, TheProgramsWaveTheGrassWhileFixedFunctionDrawsItStillFromTheOutputVertices)
{
    // WaveDistort 0.2 on all three axes makes the programs move the blades between time 0 and time
    // 1.7.
    for (const char* axis : {".X", ".Y", ".Z"})
        SetValue(std::string("Grass.WaveDistort") + axis, 0.2f);
    // Reseeding rand with 3 before each controller is what lets both fields place the same blades.
    std::srand(3);
    auto waving = MakeController(0);
    ASSERT_EQ(waving->GetFieldCount(), 1);
    const std::vector<uint32_t> early = Draw(*waving->GetField(0));
    GetGlobalTimer()->SetTime(1.7f);
    const std::vector<uint32_t> late = Draw(*waving->GetField(0));
    EXPECT_GT(GrassPixels(early), 200);
    // The frames at time 0 and 1.7 differ only if the program path waves.
    EXPECT_NE(early, late) << "the shader path waves";

    // The same placement, unwaved: what the programs draw without distortion.
    for (const char* axis : {".X", ".Y", ".Z"})
        SetValue(std::string("Grass.WaveDistort") + axis, 0.0f);
    // One notification follows the three writes; the mask drawn after it, at time 0, is the
    // reference for the fixed path.
    tuning.NotifyChanged("Grass.WaveDistort.X");
    GetGlobalTimer()->SetTime(0.0f);
    const std::vector<bool> still = Mask(Draw(*waving->GetField(0)));
    // The controller deletes the samples it took from the scene along with itself, so
    // ReturnObjects must remake them before the next controller.
    waving.reset();

    // The samples carry normals (32-byte vertices); the fixed path must read the 24-byte output.
    D3DCAPS9 caps = RealCaps();
    // Version 1.0 caps: the controller made from them must create no vertex shader.
    caps.VertexShaderVersion = D3DVS_VERSION(1, 0);
    ReturnObjects();
    std::srand(3);
    const auto fixed = MakeController(0, caps);
    ASSERT_EQ(fixed->GetFieldCount(), 1);
    Device().ClearRecords();
    const std::vector<uint32_t> first = Draw(*fixed->GetField(0));
    EXPECT_EQ(Device().Count(RecordingDevice::Call::CreateVertexShader), 0u);
    GetGlobalTimer()->SetTime(1.7f);
    const std::vector<uint32_t> second = Draw(*fixed->GetField(0));
    // On the fixed path the frame at time 1.7 equals the one at time 0, and its blade mask equals
    // the unwaved program mask.
    EXPECT_EQ(first, second) << "the fixed path does not wave";
    EXPECT_EQ(Mask(first), still) << "the same blades where the programs put them";
    // The first SetFVF of the frame must be the field's own output format, not the samples'
    // format.
    const auto fvf =
        std::find_if(Device().Records().begin(), Device().Records().end(),
                     [](const RecordingDevice::Record& r) { return r.call == RecordingDevice::Call::SetFVF; });
    ASSERT_NE(fvf, Device().Records().end());
    EXPECT_EQ(fvf->value, GrassField::kVertexFormat);
}

// With linear fog from 2 to 6, ground at depth 4 gets fog factor (6 − 4) / (6 − 2) = 0.5, so white
// grass and blue fog mix to about 128 red, 128 green and 255 blue.
TEST_F(GrassDrawingTest, LinearFogMixesGrassAndFogColourByTheDepth)
{
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    FogSettings fog;
    fog.colour = 0xFF0000FF;
    fog.mode = D3DFOG_LINEAR;
    fog.start = 2.0f;
    fog.end = 6.0f;
    // The fog states are pushed before Apply and popped after the draw so later tests get the
    // fixture's fog-off state back; the same settings also go to the controller.
    Manager().PushStates();
    fog.Apply();
    Manager().SetRenderState(D3DRS_FOGCOLOR, fog.colour);
    controller->SetFog(fog);
    const std::vector<uint32_t> pixels = Draw(*controller->GetField(0));
    Manager().PopStates();
    // Depth 4 of the ground: half grass (white), half fog (blue).
    int checked = 0;
    for (uint32_t p : pixels) {
        // Black pixels are the clear colour; every other pixel must be the half mix, within 4
        // levels per channel.
        if ((p & 0xFFFFFF) == 0)
            continue;
        ++checked;
        ASSERT_NEAR(Channel(p, 2), 128, 4);
        ASSERT_NEAR(Channel(p, 1), 128, 4);
        ASSERT_NEAR(Channel(p, 0), 255, 4);
    }
    EXPECT_GT(checked, 200);
}

// Each fog mode must open exactly its plain and projected-shadow program files, in that order,
// when the two shaders are asked for, and both must assemble without a logged word.
TEST_F(GrassDrawingTest, TheFogModeChoosesTheProgram)
{
    const auto controller = MakeController(0);
    const struct
    {
        D3DFOGMODE mode;
        const char* program;
        const char* shadowProgram;
    } cases[] = {
        {D3DFOG_NONE, "GrassFogLinear.vsh", "GrassProjShadowsFogLinear.vsh"},
        {D3DFOG_LINEAR, "GrassFogLinear.vsh", "GrassProjShadowsFogLinear.vsh"},
        {D3DFOG_EXP, "GrassFogExp.vsh", "GrassProjShadowsFogExp.vsh"},
        {D3DFOG_EXP2, "GrassFogExp2.vsh", "GrassProjShadowsFogExp2.vsh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        FogSettings fog;
        // A different mode is set first, EXP before NONE and NONE before each other mode, so the
        // second SetFog is always a mode change.
        fog.mode = c.mode == D3DFOG_NONE ? D3DFOG_EXP : D3DFOG_NONE;
        controller->SetFog(fog);
        fog.mode = c.mode;
        controller->SetFog(fog);
        // The opened names are cleared after the change, so the list shows only what the two
        // getters load.
        storage.opened.clear();
        LogWatch log;
        EXPECT_NE(controller->GetVertexShader(), nullptr);
        EXPECT_NE(controller->GetProjShadowsVertexShader(), nullptr);
        EXPECT_EQ(storage.opened, (std::vector<std::string>{c.program, c.shadowProgram}));
        EXPECT_EQ(log.Text(), "") << "assembles and creates";
    }
}

// The vertex program is created once and kept across frames and across fog changes of the same
// mode; a mode change makes a new one only when the next frame is drawn.
TEST_F(GrassDrawingTest, AFogModeChangeRecreatesTheProgramOnTheNextFrame)
{
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    FogSettings fog;
    fog.mode = D3DFOG_LINEAR;
    controller->SetFog(fog);
    Device().ClearRecords();
    Draw(field);
    Draw(field);
    EXPECT_EQ(Device().Count(RecordingDevice::Call::CreateVertexShader), 1u) << "kept between frames";
    fog.end = 50.0f;
    controller->SetFog(fog);
    Draw(field);
    EXPECT_EQ(Device().Count(RecordingDevice::Call::CreateVertexShader), 1u) << "the same mode keeps it";
    fog.mode = D3DFOG_EXP;
    controller->SetFog(fog);
    // SetFog alone creates nothing: the count stays 1 until Draw.
    EXPECT_EQ(Device().Count(RecordingDevice::Call::CreateVertexShader), 1u) << "not before the next frame";
    Draw(field);
    EXPECT_EQ(Device().Count(RecordingDevice::Call::CreateVertexShader), 2u);
}

// One frame's vertex constants: the first upload of c20, c21, c22 and c37 must carry the net's
// extents and height, the fog values and the draw-distance fade.
TEST_F(GrassDrawingTest, TheProgramsReceiveTheNetFogAndDistanceConstants)
{
    SetValue("Grass.MaxDrawDistance", 1500);
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    FogSettings fog;
    fog.mode = D3DFOG_LINEAR;
    fog.start = 10.0f;
    fog.end = 30.0f;
    fog.density = 0.02f;
    controller->SetFog(fog);
    Device().ClearRecords();
    Draw(*controller->GetField(0));
    const float top = controller->GetField(0)->GetNet()->GetStoredHeight();
    // 0.25 is one over the ground's 4-unit width and height, 0.05 is 1 / (30 − 10), and 0.001
    // equals 1 / (1500 − 500).
    const struct
    {
        const char* meaning;
        DWORD reg;
        std::vector<float> value;
    } cases[] = {
        {"c20: the net's inverse extents and its top above the surface plus 1", 20, {0.25f, 0.25f, top + 1.0f, 0.0f}},
        {"c21: the net's far corner from the surface", 21, {2.0f, 2.0f, 0.0f, 0.0f}},
        {"c22: fog start, end, inverse range and density", 22, {10.0f, 30.0f, 0.05f, 0.02f}},
        {"c37: where the fade starts, its rate and the draw distance", 37, {500.0f, 0.001f, 1500.0f, 1500.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        // find_if takes the first upload of each register in the frame; each must be one register
        // of four floats.
        const auto found =
            std::find_if(Device().Records().begin(), Device().Records().end(), [&](const RecordingDevice::Record& r) {
                return r.call == RecordingDevice::Call::SetVertexShaderConstantF && r.index == c.reg;
            });
        ASSERT_NE(found, Device().Records().end());
        ASSERT_EQ(found->floats.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(found->floats[i], c.value[i], 1e-5f) << i;
    }
}

// With projected shadows on, each sub-area is drawn once in single pass and twice in double pass,
// and c27 carries the projection matrix.
TEST_F(GrassDrawingTest, ProjectedShadowsDrawWithTheShadowProgramAndTheProjectionMatrix)
{
    const auto controller = MakeController(0);
    ASSERT_EQ(controller->GetFieldCount(), 1);
    GrassField& field = *controller->GetField(0);
    D3DXMATRIX projection;
    // A pure translation (1, 2, 3) sits in the fourth row of a D3DX matrix, so its transposed
    // upload puts 1, 2 and 3 at floats 3, 7 and 11.
    D3DXMatrixTranslation(&projection, 1.0f, 2.0f, 3.0f);
    field.SetProjectionMatrix(projection);
    field.SetProjectionTexture(m_pWhite);
    controller->SetProjectionShadows(1);
    // Cleared once before both cases, so the final list shows the loads made over both frames.
    storage.opened.clear();
    const struct
    {
        const char* rule;
        int doublePass;
        unsigned drawsPerSubArea;
    } cases[] = {
        {"single pass", 0, 1},
        {"double pass: the diffuse pass, then the shadow pass", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        controller->SetDoublePassRendering(c.doublePass);
        Device().ClearRecords();
        Draw(field);
        EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), c.drawsPerSubArea * field.GetSubAreaCount());
        const auto found =
            std::find_if(Device().Records().begin(), Device().Records().end(), [](const RecordingDevice::Record& r) {
                return r.call == RecordingDevice::Call::SetVertexShaderConstantF && r.index == 27;
            });
        ASSERT_NE(found, Device().Records().end());
        // Sixteen floats: four registers from c27.
        ASSERT_EQ(found->floats.size(), 16u);
        // Transposed: the translation is the fourth column.
        EXPECT_FLOAT_EQ(found->floats[3], 1.0f);
        EXPECT_FLOAT_EQ(found->floats[7], 2.0f);
        EXPECT_FLOAT_EQ(found->floats[11], 3.0f);
    }
    // The single pass loads only the shadow program; the double pass adds the diffuse one, and
    // neither is loaded a second time.
    EXPECT_EQ(storage.opened, (std::vector<std::string>{"GrassProjShadowsFogLinear.vsh", "GrassFogLinear.vsh"}))
        << "each program loaded once, the diffuse pass's for the double pass";
}

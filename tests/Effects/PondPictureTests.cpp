// The water drawn over a small pond made in code, read back by its pixels: a red box stands
// above the water and a green box lies under it. The reflection texture holds the red box
// mirrored in the water and upside down, the refraction texture the green box, and the frame's
// pond shows both; the frame and both textures are saved as "pond_frame.png",
// "pond_reflection.png" and "pond_refraction.png". Without a prebuilt binary of the pond's
// effect (and no text compiler) the compile failure is logged once per restore and the pond
// draws nothing.
#include "Engine/Camera.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Mesh.h"
#include "GeomTestScene.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "RenderToTexture/RenderToTexture.h"
#include "ShallowWater.h"
#include "SharedDeviceTest.h"
#include "TempFolder.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kFrame = 256;
constexpr D3DCOLOR kClear = 0xFF202830;
constexpr D3DCOLOR kRed = 0xFFFF0000;
constexpr D3DCOLOR kGreen = 0xFF00FF00;
// A flat bump: three samples of it sum to the surface normal (0, 0, 1) as the effect reads them.
constexpr D3DCOLOR kFlatBump = 0xFF8080D5;

// The shading reduced to the textures: planar reflection only, white shade colours, no fog.
const char* const kValues = "Water.ReflectionTexture.Hi.Width 256\nWater.ReflectionTexture.Hi.Height 256\n"
                            "Water.RefractionTexture.Hi.Width 256\nWater.RefractionTexture.Hi.Height 256\n"
                            "Water.ClipPlaneShift 0\nWater.Reflection.PlanarVsCubemapFactor 0\n"
                            "Water.Reflection.Color.R 1\nWater.Reflection.Color.G 1\nWater.Reflection.Color.B 1\n"
                            "Water.Refraction.ShadeColor.R 1\nWater.Refraction.ShadeColor.G 1\n"
                            "Water.Refraction.ShadeColor.B 1\n";

int CountLines(const LogWatch& watch, const std::string& text)
{
    int count = 0;
    for (const std::string& line : watch.Messages())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// An axis-aligned box of edge size around its object's origin, every vertex in one colour, in
// vertex format D3DFVF_XYZ | D3DFVF_DIFFUSE.
ScenePack::Mesh ColourBox(float size, D3DCOLOR colour, const std::string& material)
{
    struct Vertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    const float h = size / 2;
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        const Vertex vertex = {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h, colour};
        bytes.append(reinterpret_cast<const char*>(&vertex), sizeof vertex);
    }
    const uint16_t indices[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                  2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    mesh.set_numvertices(8);
    mesh.set_vertices(bytes);
    mesh.set_numindices(36);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    return mesh;
}

struct Pixel
{
    int x, y;
};

bool IsRed(std::uint32_t pixel)
{
    return Channel(pixel, 2) > 60 && Channel(pixel, 2) > 3 * Channel(pixel, 1) + 10;
}

bool IsGreen(std::uint32_t pixel)
{
    return Channel(pixel, 1) > 60 && Channel(pixel, 1) > 3 * Channel(pixel, 2) + 10;
}

class PondPicture : public SharedDeviceTest
{
protected:
    // The size every fixture of this program shares; the pond is drawn into a frame of its own.
    PondPicture() : SharedDeviceTest(64, 64) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        TeachCacheTheDeviceStates();
        m_pScene = std::make_unique<GeomTestScene>(&Device());
        for (const char* material : {"Water", "Red", "Green"})
            m_pScene->AddBlankMaterial(material);
        m_pRoot = std::make_unique<GeomObject>("SceneRoot");
        m_pWater = Add(GeomMessage("Water01", D3DXVECTOR3(0, 0, 0), {SquareMesh(10.0f, 0.0f, "Water")}));
        m_pRedBox = Add(GeomMessage("RedBox", kRedCentre, {ColourBox(2.0f, kRed, "Red")}));
        m_pGreenBox = Add(GeomMessage("GreenBox", kGreenCentre, {ColourBox(2.0f, kGreen, "Green")}));
        ASSERT_TRUE(m_pWater && m_pRedBox && m_pGreenBox);
        for (GeomObject* box : {m_pRedBox, m_pGreenBox})
            box->GetMesh(0)->SetUseMaterial(false);
        m_pRoot->Update();

        D3DXMATRIX place, identity;
        D3DXMatrixTranslation(&place, 0.0f, -10.0f, 5.0f);
        D3DXMatrixIdentity(&identity);
        m_Camera.SetLocalMatrix(place);
        m_Camera.UpdateTransform(identity);
        m_Camera.SetTargetPoint(0.0f, 0.0f, 2.0f);
        m_Camera.SetUseTargetPoint(true);
        m_Camera.SetFov(0.9f);
        m_Camera.SetAspect(1.0f);
        m_Camera.SetNearPlane(1.0f);
        m_Camera.SetFarPlane(100.0f);
        m_Camera.UpdateViewMatrix();
        m_Camera.UpdateProjection();

        m_pBump = MakeTexture(4, 4, std::vector<std::uint32_t>(16, kFlatBump));
        ASSERT_NE(m_pBump, nullptr);
        m_Frame.SetClearColor(D3DXCOLOR(kClear));
        ASSERT_EQ(m_Frame.Init(&Device(), true, kFrame, kFrame, D3DFMT_UNKNOWN, nullptr), D3D_OK);
    }
    void TearDown() override
    {
        m_pWaterPond.reset();
        m_Frame.ReleaseSurfaces();
        if (m_pBump)
            m_pBump->Release();
        m_pRoot.reset();
        m_pScene.reset();
        Real()->SetVertexShader(nullptr);
        Real()->SetPixelShader(nullptr);
        SharedDeviceTest::TearDown();
    }

    GeomObject* Add(const ScenePack::GeomObject& message)
    {
        auto* object = new GeomObject(message, *m_pScene);
        if (!m_pScene->AddObject(object))
            return nullptr;
        m_pRoot->AddChild(object);
        return object;
    }

    // The water as the scene sets it up, mode 2: the red box reflected, the green box seen
    // through the surface, the pond without the light's highlight.
    ShallowWater& MakeWater(const char* effectFile)
    {
        m_Tuning.LoadFromText(kValues, TuningControl::SkipDisabled);
        m_pWaterPond = std::make_unique<ShallowWater>(&m_Clock);
        ShallowWater& water = *m_pWaterPond;
        water.m_pWaterObject = m_pWater;
        water.m_pSimpleWaterObject = m_pWater;
        water.UpdateClipPlane();
        water.m_pBumpTextures[0] = m_pBump;
        water.m_Pond.m_strEffectFileName = effectFile;
        water.Init(&m_Tuning, "Water", 1);
        water.m_AboveWaterQueue.Add(m_pRedBox);
        water.m_UnderWaterList.push_back(std::make_unique<WaterPassObject>(m_pGreenBox));
        return water;
    }

    // One frame in the scene's order: the water's textures, the boxes, then the pond.
    void DrawFrame(ShallowWater& water)
    {
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        ASSERT_EQ(m_Frame.Begin(true), D3D_OK);
        Manager().PushStates();
        Manager().SetRenderState(D3DRS_LIGHTING, FALSE);
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Manager().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Manager().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        Manager().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        Manager().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        Real()->SetTexture(0, nullptr);
        Real()->SetPixelShader(nullptr);
        water.SetFogDensity(0.0f);
        water.RenderTextures(&m_Camera);
        Real()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        m_Camera.Apply();
        m_pRedBox->RenderPart(&Device(), 0);
        m_pGreenBox->RenderPart(&Device(), 0);
        water.SetFogColor(0.0f, 0.0f, 0.0f);
        water.Render();
        Manager().PopStates();
        m_Frame.End();
        Real()->EndScene();
    }

    // Where the camera sees a world point, in pixels of the frame.
    Pixel Project(const D3DXVECTOR3& point) const
    {
        D3DXMATRIX viewProjection = m_Camera.GetViewMatrix() * m_Camera.GetProjectionMatrix();
        D3DXVECTOR3 screen;
        D3DXVec3TransformCoord(&screen, &point, &viewProjection);
        return {static_cast<int>((screen.x + 1.0f) * 0.5f * kFrame),
                static_cast<int>((1.0f - screen.y) * 0.5f * kFrame)};
    }

    // The pixel at p; 0 outside the frame.
    static std::uint32_t At(const std::vector<std::uint32_t>& pixels, Pixel p)
    {
        const int size = static_cast<int>(kFrame);
        if (p.x < 0 || p.y < 0 || p.x >= size || p.y >= size || pixels.size() < kFrame * kFrame)
            return 0;
        return pixels[static_cast<std::size_t>(p.y) * kFrame + p.x];
    }

    // The middle of the pixels the test accepts, and their number.
    template <class Test> static Pixel Centre(const std::vector<std::uint32_t>& pixels, Test test, int* count)
    {
        long sumX = 0, sumY = 0;
        *count = 0;
        for (int y = 0; y < static_cast<int>(kFrame); ++y)
            for (int x = 0; x < static_cast<int>(kFrame); ++x)
                if (test(pixels[static_cast<std::size_t>(y) * kFrame + x])) {
                    sumX += x;
                    sumY += y;
                    ++*count;
                }
        return *count ? Pixel{static_cast<int>(sumX / *count), static_cast<int>(sumY / *count)} : Pixel{-1, -1};
    }

    void Save(IDirect3DTexture9* texture, const char* name)
    {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        EXPECT_EQ(D3DXSaveSurfaceToFileA(name, D3DXIFF_PNG, surface, nullptr, nullptr), D3D_OK) << name;
        surface->Release();
    }

    const D3DXVECTOR3 kRedCentre = D3DXVECTOR3(-2.0f, 3.0f, 1.5f);
    const D3DXVECTOR3 kGreenCentre = D3DXVECTOR3(2.5f, 0.0f, -1.5f);
    std::unique_ptr<GeomTestScene> m_pScene;
    std::unique_ptr<GeomObject> m_pRoot;
    GeomObject* m_pWater = nullptr;
    GeomObject* m_pRedBox = nullptr;
    GeomObject* m_pGreenBox = nullptr;
    IDirect3DTexture9* m_pBump = nullptr;
    Camera m_Camera{"Eye"};
    ManualClock m_Clock;
    TuningControl::TuningControl m_Tuning;
    CRenderToTexture m_Frame;
    std::unique_ptr<ShallowWater> m_pWaterPond;
};

TEST_F(PondPicture, ReflectionAndRefractionTexturesAndThePondShowBothBoxes)
{
    LogWatch log;
    ShallowWater& water = MakeWater("Japanesewater.fx");
    ASSERT_EQ(water.m_nWaterMode, 2) << log.Text();
    DrawFrame(water);
    ASSERT_NE(water.m_Pond.GetEffect(), nullptr) << log.Text();
    Save(m_Frame.GetTexture(), "pond_frame.png");
    Save(water.GetReflectionTarget().GetTexture(), "pond_reflection.png");
    Save(water.GetRefractionTarget().GetTexture(), "pond_refraction.png");

    // The red box's mirror image lies as far under the water as the box stands above it; the
    // camera sees it on the pond. The reflection texture holds it there, upside down.
    const D3DXVECTOR3 mirrored(kRedCentre.x, kRedCentre.y, -kRedCentre.z);
    const Pixel onPond = Project(mirrored);
    const Pixel upsideDown = {onPond.x, static_cast<int>(kFrame) - 1 - onPond.y};
    const Pixel box = Project(kRedCentre);
    const Pixel green = Project(kGreenCentre);

    const std::vector<std::uint32_t> reflection = Pixels(water.GetReflectionTarget().GetTexture());
    ASSERT_EQ(reflection.size(), kFrame * kFrame);
    int red = 0, greens = 0;
    const Pixel redCentre = Centre(reflection, IsRed, &red);
    Centre(reflection, IsGreen, &greens);
    EXPECT_GT(red, 200) << "the red box is reflected";
    EXPECT_EQ(greens, 0) << "nothing under the water is reflected";
    EXPECT_NEAR(redCentre.x, upsideDown.x, 6);
    EXPECT_NEAR(redCentre.y, upsideDown.y, 6) << "mirrored and upside down; the box itself is at row " << box.y
                                              << ", its mirror image on the pond at row " << onPond.y;
    EXPECT_TRUE(IsRed(At(reflection, upsideDown))) << std::hex << At(reflection, upsideDown);

    const std::vector<std::uint32_t> refraction = Pixels(water.GetRefractionTarget().GetTexture());
    ASSERT_EQ(refraction.size(), kFrame * kFrame);
    int reds = 0;
    const Pixel greenCentre = Centre(refraction, IsGreen, &greens);
    Centre(refraction, IsRed, &reds);
    EXPECT_GT(greens, 200) << "the green box is seen through the water";
    EXPECT_EQ(reds, 0) << "nothing above the water is refracted";
    EXPECT_NEAR(greenCentre.x, green.x, 6) << "upright, where the camera sees it";
    EXPECT_NEAR(greenCentre.y, green.y, 6);

    // The frame: the pond carries the red reflection and the green box under it, and between
    // them neither colour (the shading adds none of its own).
    const std::vector<std::uint32_t> frame = Pixels(m_Frame.GetTexture());
    ASSERT_EQ(frame.size(), kFrame * kFrame);
    EXPECT_TRUE(IsRed(At(frame, onPond))) << std::hex << At(frame, onPond);
    EXPECT_TRUE(IsGreen(At(frame, green))) << std::hex << At(frame, green);
    const Pixel between = Project(D3DXVECTOR3(0.5f, -3.0f, 0.0f));
    EXPECT_FALSE(IsRed(At(frame, between)) || IsGreen(At(frame, between))) << std::hex << At(frame, between);
    EXPECT_NE(At(frame, between) & 0xFFFFFF, kClear & 0xFFFFFF) << "the pond is drawn there";
    EXPECT_TRUE(IsRed(At(frame, box))) << "the box itself, drawn by the scene";
}

TEST_F(PondPicture, NoBinaryLogsTheCompileFailureOncePerRestoreAndDrawsNothing)
{
    // The pond's text under a name no binary was built for.
    std::vector<char> text;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile("Japanesewater.fx");
    ASSERT_NE(file, nullptr);
    text.resize(file->GetSize());
    ASSERT_EQ(file->Read(text.data(), static_cast<uint32_t>(text.size())), 1);
    storage->CloseFile(file);
    TempFolder folder("pondtext");
    FILE* copy = std::fopen((folder.Path() + "Pond.fx").c_str(), "wb");
    ASSERT_NE(copy, nullptr);
    std::fwrite(text.data(), 1, text.size(), copy);
    std::fclose(copy);
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    storage->AddStorage(&disk, true);

    LogWatch log;
    ShallowWater& water = MakeWater("Pond.fx");
    ASSERT_EQ(water.m_nWaterMode, 2) << log.Text();
    for (int frame = 0; frame < 3; ++frame)
        DrawFrame(water);
    EXPECT_EQ(CountLines(log, "FAILED to compile effect Pond.fx ("), 1) << log.Text();
    EXPECT_EQ(CountLines(log, ".fxo (D3DXERR_INVALIDDATA): file not found"), 1)
        << "the missing binary is logged too: " << log.Text();
    water.m_Pond.ReleaseDeviceResources();
    for (int frame = 0; frame < 2; ++frame)
        DrawFrame(water);
    storage->RemoveStorage(&disk);
    EXPECT_EQ(CountLines(log, "FAILED to compile effect Pond.fx ("), 2) << "once more after the restore";
    EXPECT_FALSE(log.Contains("Using prebuilt effect")) << log.Text();
    EXPECT_EQ(water.m_Pond.GetEffect(), nullptr);

    // Only the boxes reach the frame: where the pond would show, the clear colour stays.
    const std::vector<std::uint32_t> frame = Pixels(m_Frame.GetTexture());
    ASSERT_EQ(frame.size(), kFrame * kFrame);
    for (const D3DXVECTOR3& point : {D3DXVECTOR3(0.5f, -3.0f, 0.0f), D3DXVECTOR3(-2.0f, 0.0f, 0.0f)}) {
        const Pixel p = Project(point);
        EXPECT_EQ(At(frame, p) & 0xFFFFFF, kClear & 0xFFFFFF) << p.x << ", " << p.y;
    }
}

} // namespace

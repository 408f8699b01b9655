/*
 * Checks the Moon effect in two steps: it must load from its resource text with one technique
 * whose first pass uses the five named variables, and then a hemisphere drawn through it on the
 * shared device must show the expected light levels. ResourceText supplies the effect text to both
 * tests. MakeFrontHemisphere builds the geometry. ColumnForNormalX turns a normal's x into the
 * middle-row pixel that is read back for each lighting case.
 */
#include "Engine/DeviceStateManager.h"
#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/IStorageFile.h"
#include "Engine/ResourceStorage.h"
#include "SharedDeviceTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The back buffer is kSize by kSize, so the middle row read below is 32 and normal x maps onto
// columns 0 to 63.
constexpr int kSize = 64;
// Keeps the sphere inside clip space. Its outline is a circle of 0.9 * 32 = 28.8 pixels around
// (32, 32), which leaves the corner pixel checked at the end uncovered.
constexpr float kRadius = 0.9f;

class MoonEffectTest : public SharedDeviceTest
{
protected:
    MoonEffectTest() : SharedDeviceTest(kSize, kSize) {}
};

// Returns an empty string when the resource cannot be opened; the first test asserts against that.
// The text is copied out of GetData before CloseFile.
std::string ResourceText(const char* name)
{
    Storage::CResourceStorage storage;
    Storage::IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return std::string();
    const uint32_t size = file->GetSize();
    const std::string text(static_cast<const char*>(file->GetData(size)), size);
    storage.CloseFile(file);
    return text;
}

// Eight floats, so the stride passed to DrawIndexedPrimitiveUP is 32 bytes.
struct SphereVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// The hemisphere that faces the viewer (z towards -1), so nothing overlaps without a depth test.
void MakeFrontHemisphere(std::vector<SphereVertex>& vertices, std::vector<WORD>& indices)
{
    // 17 rings of 33 vertices make 561 vertices, well inside 16-bit indices; 16 * 32 quads make
    // 1024 triangles.
    const int rings = 16;
    const int segments = 32;
    for (int ring = 0; ring <= rings; ++ring) {
        // Theta runs from 0 to pi/2: ring 0 is the pole at nz = -1, facing the viewer, and the
        // last ring is the rim at nz = 0.
        const float theta = 1.5707963f * ring / rings;
        for (int segment = 0; segment <= segments; ++segment) {
            // The last segment repeats phi = 0, so each ring closes without wrapping its indices
            // back to the start.
            const float phi = 6.2831853f * segment / segments;
            const float nx = std::sin(theta) * std::cos(phi);
            const float ny = std::sin(theta) * std::sin(phi);
            const float nz = -std::cos(theta);
            // Every UV is the middle of the 1x1 white texture, so the texture contributes a factor
            // of 1.
            vertices.push_back({kRadius * nx, kRadius * ny, kRadius * nz, nx, ny, nz, 0.5f, 0.5f});
        }
    }
    for (int ring = 0; ring < rings; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            // a is this ring's vertex and b the same segment on the next ring; for ring 1, segment
            // 2, a = 35 and b = 68.
            const WORD a = static_cast<WORD>(ring * (segments + 1) + segment);
            const WORD b = static_cast<WORD>(a + segments + 1);
            // Two triangles per quad. Their winding does not matter because culling is switched
            // off for the draw.
            indices.insert(indices.end(),
                           {a, b, static_cast<WORD>(a + 1), static_cast<WORD>(a + 1), b, static_cast<WORD>(b + 1)});
        }
    }
}

// The pixel column where the front hemisphere's normal has this x (on the middle row).
int ColumnForNormalX(float nx)
{
    // On the middle row ny is 0, and the matrix passes x straight through. For example, nx = 0.6
    // gives x = 0.54, and (1.54) * 0.5 * 64 = 49.28 truncates to column 49; nx = -0.9 gives column
    // 6.
    return static_cast<int>((kRadius * nx + 1.0f) * 0.5f * kSize);
}

TEST_F(MoonEffectTest, OurMoonEffectLoadsWithItsTwoVariables)
{
    const std::string text = ResourceText("Moon.xml");
    ASSERT_FALSE(text.empty());
    Effect effect;
    EffectLoader loader;
    ASSERT_TRUE(loader.LoadFromText(text.data(), text.size(), effect));
    // An empty message list means the loader reported no warnings either.
    EXPECT_EQ(loader.GetMessages(), std::vector<std::string>());
    EXPECT_EQ(effect.GetName(), "Moon");
    EXPECT_TRUE(effect.MatchesCondition({"Diffuse"}));
    ASSERT_EQ(effect.GetTechniqueCount(), 1u);
    // Streaming the name shows which variable is missing when the check fails.
    for (const char* name : {"MoonLightParams", "MoonAmbient", "Diffuse", "WorldViewProjectionMatrix", "WorldMatrix"})
        EXPECT_TRUE(effect.GetTechnique(0).IsVariableUsedInPass(0, name)) << name;
}

// Lit from +X (the light travels towards -X) over an ambient of 0.2 on a white texture: the
// sun's side follows clamp(dot(n, -L), 0, 1) to the power, the far side and the terminator stay
// at the ambient.
TEST_F(MoonEffectTest, ALitSphereIsBrightOnTheSunsSideAndNotBelowTheAmbientOnTheOther)
{
    const std::string text = ResourceText("Moon.xml");
    Effect effect;
    EffectLoader loader;
    ASSERT_TRUE(loader.LoadFromText(text.data(), text.size(), effect));
    ASSERT_EQ(effect.GetTechniqueCount(), 1u);
    Technique& technique = effect.GetTechnique(0);

    // A white texel makes each channel equal the lighting alone.
    IDirect3DTexture9* white = MakeTexture(1, 1, {0xFFFFFFFF});
    ASSERT_NE(white, nullptr);
    technique.GetVariable("Diffuse")->SetTexture(white);
    // Rows are the shader's constant registers: clip = (x, y, z / 2 + 1/2, 1).
    technique.GetVariable("WorldViewProjectionMatrix")
        ->SetMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    technique.GetVariable("WorldMatrix")->SetMatrix(identity);
    // 0.2 * 255 = 51, the level expected wherever the lit term is 0.
    technique.GetVariable("MoonAmbient")->SetVector(D3DXVECTOR4(0.2f, 0.2f, 0.2f, 0.0f));

    std::vector<SphereVertex> vertices;
    std::vector<WORD> indices;
    MakeFrontHemisphere(vertices, indices);

    struct Case
    {
        float power;
        float normalX;
        int level; // red, green and blue
    };
    // The levels are the lit term times 255: 0.6 gives 153, 0.6 squared = 0.36 gives about 92, and
    // 0.9 gives about 230. Normal x of 0 or below gives the ambient's 51.
    const std::vector<Case> cases = {
        {1.0f, 0.6f, 153}, {2.0f, 0.6f, 92}, {1.0f, 0.9f, 230}, {1.0f, 0.0f, 51}, {1.0f, -0.6f, 51}, {2.0f, -0.9f, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.power << ", normal x " << c.normalX);
        // xyz is the light direction (-1, 0, 0), and w carries the case's power.
        technique.GetVariable("MoonLightParams")->SetVector(D3DXVECTOR4(-1.0f, 0.0f, 0.0f, c.power));
        // An opaque black clear lets the final check expect RGB 0 outside the sphere.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // The state changes are pushed and popped around each draw, so disabled depth and culling
        // do not leak into later tests on the shared device.
        Manager().PushStates();
        Manager().SetRenderState(D3DRS_ZENABLE, FALSE);
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        technique.ApplyPass(0);
        EXPECT_EQ(Real()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                                 static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                                 vertices.data(), sizeof(SphereVertex)),
                  D3D_OK);
        Real()->EndScene();
        Manager().PopStates();
        // The 14-level tolerance allows for column truncation, which samples a normal x slightly
        // off the case's value.
        const std::uint32_t pixel = SharedRealDevice().BackBufferPixel(ColumnForNormalX(c.normalX), kSize / 2);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Channel(pixel, channel), c.level, 14) << std::hex << pixel;
    }
    // Read after the last case; (1, 1) lies outside the 28.8-pixel circle.
    const std::uint32_t outside = SharedRealDevice().BackBufferPixel(1, 1);
    EXPECT_EQ(outside & 0xFFFFFF, 0u) << "nothing drawn outside the sphere";
    // ApplyPass left its shaders bound on the shared device, so they are cleared here.
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
    white->Release();
}

} // namespace

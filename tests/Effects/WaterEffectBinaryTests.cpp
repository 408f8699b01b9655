// The pond's effect as the build ships it: every prebuilt binary of "Japanesewater.fx" loads
// through D3DXCreateEffect on the shared device with the parameters its defines declare, and
// its technique draws the Fresnel mix of the reflection and refraction and the scene fog.
#include "Engine/ResourceStorage.h"
#include "SharedDeviceTest.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr UINT kSize = 64;

class WaterEffectTest : public SharedDeviceTest
{
protected:
    WaterEffectTest() : SharedDeviceTest(kSize, kSize) {}

    // The embedded binary for one define mask; empty when missing.
    static std::vector<char> Binary(unsigned mask)
    {
        Storage::CResourceStorage storage;
        // Looks the binary up by name in the embedded resource storage, so mask 7 reads
        // "Japanesewater.fx.7.fxo"; a missing file leaves the vector empty, and Create then hands
        // D3DXCreateEffect an empty buffer, so the load fails the expectation for that mask.
        const std::string name = "Japanesewater.fx." + std::to_string(mask) + ".fxo";
        Storage::IStorageFile* file = storage.OpenFile(name);
        std::vector<char> bytes;
        if (!file)
            return bytes;
        // The buffer is sized from the file before the read so Read fills it exactly, and the file
        // is closed through the storage that opened it.
        bytes.resize(file->GetSize());
        file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        storage.CloseFile(file);
        return bytes;
    }

    ID3DXEffect* Create(unsigned mask)
    {
        const std::vector<char> bytes = Binary(mask);
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        // Loads with no macros, include handler or pool, because a compiled binary already carries
        // its define set. Compiler messages are dropped; a failure is reported against the mask,
        // and the null effect is returned for the caller to assert on.
        const HRESULT hr = D3DXCreateEffect(Real(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0,
                                            nullptr, &effect, &errors);
        if (errors)
            errors->Release();
        EXPECT_EQ(hr, D3D_OK) << "mask " << mask;
        return effect;
    }

    IDirect3DCubeTexture9* SolidCube(std::uint32_t colour)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        // A 4 x 4 cube with one level in the managed pool, so it can be locked directly and filled
        // from the CPU.
        if (FAILED(D3DXCreateCubeTexture(Real(), 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube)))
            return nullptr;
        for (int face = 0; face < 6; ++face)
        {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0)))
            {
                // Rows are addressed through Pitch because a locked row may be wider than 4
                // texels; a face that fails to lock is skipped and the cube is still returned.
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = colour;
                cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
            }
        }
        return cube;
    }

    // A flat 4 x 4 texture of one ARGB colour: every sample gives the same value, which keeps the
    // expected pixels independent of texture coordinates and filtering.
    IDirect3DTexture9* Solid(std::uint32_t colour) { return MakeTexture(4, 4, std::vector<std::uint32_t>(16, colour)); }
};

// Bit 0 USE_SPECULAR_PLANAR_TEXTURE, bit 1 USE_SPECULAR_LIGHTSOURCE, bit 2 USE_REFRACTION_TEXTURE,
// bit 3 USE_REFLECTION_DEPTH_TEXTURE.
TEST_F(WaterEffectTest, EveryDefineSetLoadsWithItsParametersAndPasses)
{
    // Semantics every one of the 16 binaries must expose; parameters are found by semantic, not by
    // variable name.
    const char* const always[] = {
        "TextureDiffuse", "TextureBump", "TextureBump1", "TextureBump2", "TextureEnvironment", "TextureReflection",
        "TextureRefraction", "TextureDepth", "MatrixWorld", "MatrixWorldView", "MatrixWorldViewProjection",
        "BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3", "BumpTexCoordTile", "BumpCorrection",
        "RefractIntensityPixel", "RefractFogColor", "RefractShadeColor", "RefractAttenuation", "ReflectIntensityPixel",
        "ReflectShadeColor", "ProjectionScale", "ProjectionShift", "FresnelPow", "BumpAttenuationMin",
        "BumpAttenuationMax", "EyePosition", "FogDensity", "FogDensity2", "FogColor", "ReflectionContrast",
        "ReflectionBrightness", "PlanarVsCubemapFactor"};
    struct Optional
    {
        const char* semantic;
        unsigned bit;
    };
    // Each optional semantic must exist exactly when its bit is in the mask: for mask 6 the light
    // parameters are present, while TextureSpecular and TextureReflectionDepth are not.
    const Optional optional[] = {{"TextureSpecular", 1},    {"LightPosition", 2}, {"LightColor", 2},
                                 {"SpecularPower", 2},      {"SpecularLevel", 2}, {"SpecularIntensityPixel", 2},
                                 {"TextureReflectionDepth", 8}};
    for (unsigned mask = 0; mask < 16; ++mask)
    {
        SCOPED_TRACE(testing::Message() << "mask " << mask);
        ID3DXEffect* effect = Create(mask);
        ASSERT_NE(effect, nullptr);
        for (const char* semantic : always)
            EXPECT_NE(effect->GetParameterBySemantic(nullptr, semantic), nullptr) << semantic;
        for (const Optional& o : optional)
            EXPECT_EQ(effect->GetParameterBySemantic(nullptr, o.semantic) != nullptr, (mask & o.bit) != 0) << o.semantic;
        D3DXHANDLE technique = effect->GetTechniqueByName("main");
        ASSERT_NE(technique, nullptr);
        D3DXTECHNIQUE_DESC description = {};
        ASSERT_EQ(effect->GetTechniqueDesc(technique, &description), D3D_OK);
        // The light source adds a second pass, so masks 2, 3, 6, 7, 10, 11, 14 and 15 expect 2
        // passes and the others 1.
        EXPECT_EQ(description.Passes, (mask & 2) ? 2u : 1u);
        EXPECT_NE(effect->GetPassByName(technique, "p0"), nullptr);
        effect->Release();
    }
}

// A quad seen from straight above: the eye ray meets the flat bump normal head on, so the
// Fresnel factor is its floor 0.14258623038 and the water is 0.857 refraction (green) and
// 0.143 reflection (red); dense fog turns it into the fog colour; the light pass adds its
// highlight on top.
TEST_F(WaterEffectTest, TechniqueDrawsFresnelMixAndFog)
{
    // Single-colour textures make every sample the same: reflection red, refraction green,
    // environment blue and depth zero.
    IDirect3DTexture9* bump = Solid(0xFF8080FF);
    IDirect3DTexture9* reflection = Solid(0xFFFF0000);
    IDirect3DTexture9* refraction = Solid(0xFF00FF00);
    IDirect3DTexture9* depth = Solid(0x00000000);
    IDirect3DCubeTexture9* environment = SolidCube(0xFF0000FF);
    ASSERT_TRUE(bump && reflection && refraction && depth && environment);

    D3DXMATRIX view, projection, viewProjection, identity;
    const D3DXVECTOR3 eye(0.0f, 0.0f, 5.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A 90-degree field of view from 5 units away shows the plane from -5 to 5, so the quad's
    // -2..2 covers the middle 40% of the 64-pixel target, about pixels 19 to 44, and the centre
    // pixel lies on it.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 0.1f, 100.0f);
    viewProjection = view * projection;
    D3DXMatrixIdentity(&identity);

    struct Vertex
    {
        float x, y, z, nx, ny, nz, u, v;
    };
    // Triangle-strip order with normals along +z and texture coordinates spanning 0..1; culling is
    // switched off below, so the winding does not matter.
    const Vertex quad[] = {{-2, -2, 0, 0, 0, 1, 0, 1}, {-2, 2, 0, 0, 0, 1, 0, 0},
                           {2, -2, 0, 0, 0, 1, 1, 1},  {2, 2, 0, 0, 0, 1, 1, 0}};

    struct Case
    {
        const char* name;
        unsigned mask;
        float fogDensity2;
        float lightLevel;
        int red, green, blue;
    };
    // Expected 8-bit channels: 0.143 x 255 gives 36 red and 0.857 x 255 gives 219 green. Without
    // the refraction texture the half-green shade colour halves green to about 109, full fog gives
    // blue 255, and a specular level of 1 saturates every channel.
    const Case cases[] = {
        {"fresnel mix, no fog", 4, 0.0f, 0.0f, 36, 219, 0},
        {"dense fog gives the fog colour", 4, 10.0f, 0.0f, 0, 0, 255},
        {"without refraction the shade colour stands in", 0, 0.0f, 0.0f, 36, 109, 0},
        {"the light pass adds its highlight", 6, 0.0f, 1.0f, 255, 255, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ID3DXEffect* effect = Create(c.mask);
        ASSERT_NE(effect, nullptr);
        effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureBump"), bump);
        effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureReflection"), reflection);
        effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureRefraction"), refraction);
        effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureDepth"), depth);
        effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureEnvironment"), environment);
        effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "MatrixWorld"), &identity);
        effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "MatrixWorldViewProjection"), &viewProjection);
        const D3DXVECTOR4 one(1, 1, 1, 1), zero(0, 0, 0, 0), eyePosition(0, 0, 5, 0), scale(0.5f, 0.5f, 1, 1);
        const D3DXVECTOR4 halfGreen(0, 0.5f, 0, 1), blue(0, 0, 1, 1), lightPosition(0, 0, 50, 0);
        effect->SetVector(effect->GetParameterBySemantic(nullptr, "EyePosition"), &eyePosition);
        effect->SetVector(effect->GetParameterBySemantic(nullptr, "ProjectionScale"), &scale);
        effect->SetVector(effect->GetParameterBySemantic(nullptr, "ProjectionShift"), &zero);
        effect->SetVector(effect->GetParameterBySemantic(nullptr, "ReflectShadeColor"), &one);
        // Only masks with bit 4 (refraction texture) get a white refraction shade; the others use
        // half green, so the refraction term still shows in the pixel.
        effect->SetVector(effect->GetParameterBySemantic(nullptr, "RefractShadeColor"),
                          c.mask & 4 ? &one : &halfGreen);
        effect->SetVector(effect->GetParameterBySemantic(nullptr, "RefractFogColor"), &zero);
        effect->SetVector(effect->GetParameterBySemantic(nullptr, "FogColor"), &blue);
        effect->SetFloat(effect->GetParameterBySemantic(nullptr, "FogDensity2"), c.fogDensity2);
        effect->SetFloat(effect->GetParameterBySemantic(nullptr, "FresnelPow"), 3.0f);
        effect->SetFloat(effect->GetParameterBySemantic(nullptr, "BumpTexCoordTile"), 1.0f);
        effect->SetFloat(effect->GetParameterBySemantic(nullptr, "BumpAttenuationMax"), 1000.0f);
        effect->SetFloat(effect->GetParameterBySemantic(nullptr, "ReflectIntensityPixel"), 0.1f);
        effect->SetFloat(effect->GetParameterBySemantic(nullptr, "RefractIntensityPixel"), 0.2f);
        // The light parameters exist only in binaries built with bit 2; in the others their
        // semantics are not found.
        if (c.mask & 2)
        {
            // A light behind the eye: its ray reflects straight back into the eye.
            effect->SetVector(effect->GetParameterBySemantic(nullptr, "LightPosition"), &lightPosition);
            effect->SetVector(effect->GetParameterBySemantic(nullptr, "LightColor"), &one);
            effect->SetFloat(effect->GetParameterBySemantic(nullptr, "SpecularPower"), 1.0f);
            effect->SetFloat(effect->GetParameterBySemantic(nullptr, "SpecularLevel"), c.lightLevel);
        }

        // Clearing to black keeps the previous case's pixels out of the reading, and with depth
        // test and culling off only the effect decides the colour.
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Real()->SetRenderState(D3DRS_ZENABLE, FALSE);
        Real()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(Real()->BeginScene(), D3D_OK);
        UINT passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        // Draws once for each pass the effect reports, so in the light case the second pass lays
        // its highlight over the water from the first.
        for (UINT pass = 0; pass < passes; ++pass)
        {
            // Set before each pass; the layout matches Vertex: position, normal and one 2D texture
            // coordinate.
            Real()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            ASSERT_EQ(effect->BeginPass(pass), D3D_OK);
            EXPECT_EQ(Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
            effect->EndPass();
        }
        effect->End();
        Real()->EndScene();
        const std::uint32_t pixel = SharedRealDevice().BackBufferPixel(kSize / 2, kSize / 2);
        // In the A8R8G8B8 pixel, channel 2 is red, 1 is green and 0 is blue; a tolerance of 6
        // allows for shader precision and rounding.
        EXPECT_NEAR(Channel(pixel, 2), c.red, 6) << std::hex << pixel;
        EXPECT_NEAR(Channel(pixel, 1), c.green, 6) << std::hex << pixel;
        EXPECT_NEAR(Channel(pixel, 0), c.blue, 6) << std::hex << pixel;
        effect->Release();
    }
    // Unbinds the shaders, blending and textures the effect left on the shared device, so later
    // tests start from fixed-function state and the textures can be freed.
    Real()->SetVertexShader(nullptr);
    Real()->SetPixelShader(nullptr);
    Real()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    for (DWORD stage = 0; stage < 8; ++stage)
        Real()->SetTexture(stage, nullptr);
    bump->Release();
    reflection->Release();
    refraction->Release();
    depth->Release();
    environment->Release();
}

} // namespace

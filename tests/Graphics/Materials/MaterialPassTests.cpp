/*
 * Tests how a Material turns its effect's technique and the enabled device lights into a numbered
 * run of passes, and how it fills map slots from a description. Each test loads effect texts
 * through UseEffectTexts and switches lights through the manager. It then picks an effect by a
 * name template and checks GetPassCount and what SetPass leaves in the manager's states and the
 * technique's variables. OmniPass cases expect one ambient pass first, then every technique pass
 * repeated for each enabled light in slot order. The map case builds materials from a description
 * and an in-memory BMP, and checks the map mask and what was logged.
 */
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "Engine/SceneContext.h"
#include "Engine/SceneTextureCache.h"
#include "LogWatch.h"
#include "MaterialTestSupport.h"

#include <cstring>

namespace {

// Builds a pass whose only state is the texture factor, so the factor read back after SetPass
// tells which pass was applied: 32 ambient, 1 diffuse, 16 and 17 the two omni passes.
std::string TextureFactorPass(int value)
{
    return "<RenderState State=\"TextureFactor\" Value=\"" + std::to_string(value) + "\"/>";
}

// Appended to each omni pass so the technique holds a LightPosition variable; the first test reads
// it back to see which light slot a pass was given.
const std::string kLightPositionConstant =
    "<VertexShaderConstant Type=\"Float4\" Register=\"0\" Value=\"Variable:LightPosition\"/>";

// An ambient effect of one pass for no maps, an OmniPass effect of two passes that read the
// light position, and an OmniPass effect without passes.
std::vector<std::pair<std::string, std::string>> OmniEffects()
{
    return {
        {"ambient.xml", EffectText("BasicAmbient", {}, TechniqueText("Ambient", {TextureFactorPass(32)}))},
        {"diffuse.xml", EffectText("BasicDiffuse", {"Diffuse"}, TechniqueText("One", {TextureFactorPass(1)}))},
        {"omni.xml", EffectText("Omni.Two", {},
                                TechniqueText("OmniPass", {TextureFactorPass(16) + kLightPositionConstant,
                                                           TextureFactorPass(17) + kLightPositionConstant}))},
        {"zero.xml", EffectText("Omni.Zero", {}, "<Technique><Name>OmniPass</Name></Technique>")},
    };
}

// Gives a float's bytes as a DWORD, the form in which a float render state such as depth bias is
// compared; memcpy copies the bytes without reading the float through a pointer of another type.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using MaterialPassTest = MaterialTest;

TEST_F(MaterialPassTest, OmniPassDrawsAmbientThenEachLightWithEveryTechniquePass)
{
    UseEffectTexts(OmniEffects());
    EnableLights({1, 3, 6});
    Material material;
    material.name = "Omni";
    material.SetEffectNameTemplate("Omni\\.Two");
    // Lights 1, 3 and 6 with a technique of two passes: 1 + 2 × 3 = 7.
    ASSERT_EQ(material.GetPassCount(), 7) << "2 passes x 3 lights + 1 ambient pass";
    EXPECT_TRUE(material.IsOmniPass());
    ASSERT_NE(material.GetAmbientTechnique(), nullptr);
    EXPECT_EQ(material.GetAmbientTechnique()->GetName(), "Ambient");

    struct Expected
    {
        DWORD textureFactor; // which pass: 32 ambient, 16 and 17 the technique's
        float lightX;        // the light slot's position x (10 × slot); < 0: the ambient pass
        DWORD zWrite;
        DWORD depthBias;
    };
    const DWORD bias = FloatBits(0.001f);
    // Pass 0 is the ambient pass with z writes on and no bias; passes 1–2 use slot 1, 3–4 slot 3
    // and 5–6 slot 6, each with z writes off and a depth bias of 0.001.
    const Expected expected[7] = {{32, -1.0f, TRUE, 0},     {16, 10.0f, FALSE, bias}, {17, 10.0f, FALSE, bias},
                                  {16, 30.0f, FALSE, bias}, {17, 30.0f, FALSE, bias}, {16, 60.0f, FALSE, bias},
                                  {17, 60.0f, FALSE, bias}};
    for (int pass = 0; pass < 7; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        Device().ClearRecords();
        ASSERT_EQ(material.SetPass(&Device(), pass), S_OK);
        EXPECT_EQ(Manager().GetRenderState(D3DRS_TEXTUREFACTOR), expected[pass].textureFactor);
        EXPECT_EQ(Manager().GetRenderState(D3DRS_ZWRITEENABLE), expected[pass].zWrite);
        EXPECT_EQ(Manager().GetRenderState(D3DRS_DEPTHBIAS), expected[pass].depthBias);
        // The ambient pass is checked for lighting off with the texture factor as the colour's
        // second argument; a light pass is checked for its light's position, whose x is 10 × slot.
        if (expected[pass].lightX < 0.0f) {
            EXPECT_EQ(Manager().GetRenderState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
            EXPECT_EQ(Manager().GetTextureStageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_TFACTOR));
        } else {
            const EffectVariable& position = *material.GetTechnique()->GetVariable("LightPosition");
            EXPECT_EQ(*position.GetVector(), D3DXVECTOR4(expected[pass].lightX, 0.0f, 0.0f, 0.0f))
                << "the light of this pass";
        }
    }
}

TEST_F(MaterialPassTest, OmniPassWithoutLightsOrWithoutPassesDrawsOnlyTheAmbientPasses)
{
    UseEffectTexts(OmniEffects());
    Material unlit;
    unlit.SetEffectNameTemplate("Omni\\.Two");
    // With no light on, the omni technique adds no passes and only the ambient technique's single
    // pass remains.
    EXPECT_EQ(unlit.GetPassCount(), 1) << "no enabled light: A passes";
    auto reloaded = std::make_shared<Effect>();
    reloaded->SetName("BasicAmbient");
    // An update carrying an effect of the ambient effect's name marks the material dirty, so its
    // next use selects effects again.
    unlit.OnEffectsUpdated(reloaded);
    EXPECT_TRUE(unlit.IsDirty()) << "a reload of the ambient effect selects again";

    EnableLights({0, 2});
    Material empty;
    empty.SetEffectNameTemplate("Omni\\.Zero");
    // Omni.Zero's technique has no passes, so even with two lights on only the ambient pass
    // remains; LightSlotForPass must give -1 for any pass instead of dividing by the zero pass
    // count.
    EXPECT_EQ(empty.GetPassCount(), 1) << "P = 0: A passes";
    EXPECT_EQ(empty.GetEffect().LightSlotForPass(0), -1);
    EXPECT_EQ(empty.GetEffect().LightSlotForPass(5), -1) << "no division by zero";
    EXPECT_EQ(empty.SetPass(&Device(), 0), S_OK);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_TEXTUREFACTOR), 32u);
}

TEST_F(MaterialPassTest, TheOmniPassCountFollowsTheLightsSwitchedSinceItWasLastTaken)
{
    UseEffectTexts(OmniEffects());
    EnableLights({1});
    Material material;
    material.SetEffectNameTemplate("Omni\\.Two");
    ASSERT_EQ(material.GetPassCount(), 3) << "2 passes x 1 light + 1 ambient pass";
    // The count follows the lights on at each call: enabling 4 and 6 gives 1 + 2 × 3 = 7, then
    // disabling 1 gives 1 + 2 × 2 = 5.
    EnableLights({4, 6});
    EXPECT_EQ(material.GetPassCount(), 7) << "two lights switched on after the first count";
    ASSERT_EQ(Manager().LightEnable(1, FALSE), S_OK);
    EXPECT_EQ(material.GetPassCount(), 5) << "one switched off";
    EXPECT_EQ(material.GetEffect().LightSlotForPass(1), 4) << "the first light pass is the first light still on";
    ASSERT_EQ(Manager().LightEnable(4, FALSE), S_OK);
    ASSERT_EQ(Manager().LightEnable(6, FALSE), S_OK);
    EXPECT_EQ(material.GetPassCount(), 1) << "none left: the ambient pass alone";
}

TEST_F(MaterialPassTest, APlainTechniqueUsesTheFirstEnabledLight)
{
    UseEffectTexts(OmniEffects());
    EnableLights({2, 5});
    Material material;
    // A technique that is not OmniPass keeps its own single pass and maps it to the lowest enabled
    // slot, 2; its ambient technique then has no passes.
    ASSERT_EQ(material.GetPassCount(), 1);
    EXPECT_FALSE(material.IsOmniPass());
    EXPECT_EQ(material.GetEffect().LightSlotForPass(0), 2);
    EXPECT_EQ(material.GetEffect().TechniquePassForPass(0), 0);
    EXPECT_EQ(material.GetAmbientTechnique()->GetPassCount(), 0u);
}

TEST_F(MaterialPassTest, LoadMapsFillsTheSlotsOfThePacksMaps)
{
    UseEffectTexts(OmniEffects());
    IDirect3DTexture9* texture = MakeTexture(8, 8, std::vector<std::uint32_t>(64, 0xFF808080));
    ASSERT_NE(texture, nullptr);
    ID3DXBuffer* bmp = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&bmp, D3DXIFF_BMP, texture, nullptr), S_OK);
    texture->Release();
    TextureImages images;
    images["grey.bmp"] = ImageData{static_cast<const unsigned char*>(bmp->GetBufferPointer()), bmp->GetBufferSize()};

    // Makes one map entry of a description: the type name, the address-mode word, and the one test
    // texture unless named is false.
    auto map = [](const char* type, int addressModes = 0, bool named = true) {
        MaterialTextureMap entry;
        entry.typeName = type;
        entry.entry.addressModes = addressModes;
        if (named)
            entry.entry.textures = {"grey.bmp"};
        return entry;
    };
    struct Case
    {
        const char* rule;
        std::vector<MaterialTextureMap> maps;
        bool bumpSwitch;
        unsigned mask;
        std::string log; // a line that must be logged; empty: nothing may be
    };
    // Each case gives the maps, the bump switch while the material is built, the expected map mask
    // and the line that must be logged, if any.
    const Case cases[] = {
        {"an alpha map merges into the diffuse map whose address word has bit 2",
         {map("Diffuse", 2), map("Alpha")},
         true,
         1u << MapDiffuseAlpha,
         ""},
        {"without that bit the alpha map keeps its own slot",
         {map("Diffuse"), map("Alpha")},
         true,
         1u << MapDiffuse | 1u << MapAlpha,
         ""},
        {"the pack's id texts name their slots",
         {map("Diffuse2"), map("Diffuse3"), map("Light"), map("DiffuseAlpha"), map("EnvAlpha")},
         true,
         1u << MapDiffuse2 | 1u << MapDiffuse3 | 1u << MapLight | 1u << MapDiffuseAlpha | 1u << MapEnvironmentAlpha,
         ""},
        {"Specular is not a pack id", {map("Specular")}, true, 0, "ERROR: material Maps, unknown map id Specular\n"},
        {"Projection is not a pack id",
         {map("Projection")},
         true,
         0,
         "ERROR: material Maps, unknown map id Projection\n"},
        {"an unknown id is logged", {map("Shiny")}, true, 0, "ERROR: material Maps, unknown map id Shiny\n"},
        {"with the bump switch off bump maps are skipped silently", {map("Bump")}, false, 0, ""},
        {"with the switch on they load", {map("Bump")}, true, 1u << MapBump, ""},
        {"a map without textures leaves its slot off", {map("Diffuse", 0, false)}, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        SetBumpMapsEnabled(c.bumpSwitch);
        TestSceneContext scene(Device().Real());
        MaterialDescription description;
        description.name = "Maps";
        description.maps = c.maps;
        const LogWatch watch;
        Material material(description, images, scene);
        // The switch is read while the material is built, and turned back on at once so the next
        // case and test start with it on.
        SetBumpMapsEnabled(true);
        EXPECT_EQ(material.GetMapMask(), c.mask);
        if (c.log.empty()) {
            EXPECT_EQ(watch.Text(), "");
        } else {
            EXPECT_TRUE(watch.Contains(c.log)) << watch.Text();
        }
    }

    // The merged material is drawn with the effects made for a diffuse map.
    TestSceneContext scene(Device().Real());
    MaterialDescription merged;
    merged.name = "Merged";
    merged.maps = {map("Diffuse", 2), map("Alpha")};
    Material material(merged, images, scene);
    // Diffuse with address bit 2 plus Alpha fills only the diffuse-alpha slot, yet the material
    // still selects BasicDiffuse with one pass and reports an alpha map.
    EXPECT_EQ(material.GetPassCount(), 1);
    EXPECT_EQ(material.GetEffectName(), "BasicDiffuse");
    EXPECT_TRUE(material.HasAlphaMap());
    // The BMP buffer backs the image data every material above was built from, so it is released
    // only after the last one.
    bmp->Release();
}

} // namespace

/*
 * Tests Material against small effect files that the fixture writes to a temporary folder. The
 * tests cover the starting values from each way of making a material, logging on bad metadata and
 * on missing effects or techniques, the refusal of an effect file with too many variables, the
 * rules for the dirty flag, copies owning their own maps, what SetPass sends to the device,
 * technique switching, map listing, tuning links and the shipped effect set. Most tests load
 * SelectionEffects, so the default "Basic.*" template selects BasicNone when no map is enabled and
 * BasicDiffuse when the diffuse map is. Device calls are read back from Device().Records() and
 * render states from Manager().
 */
#include "AllocationWatch.h"
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "Engine/SceneContext.h"
#include "Engine/SceneTextureCache.h"
#include "LogWatch.h"
#include "MaterialTestSupport.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each pass writes a distinct TEXTUREFACTOR value so tests can tell which pass ran: 32 for
// BasicNone, 1 for technique One, and 2 then 3 for technique Two's passes.
std::string TextureFactorPass(int value)
{
    return "<RenderState State=\"TextureFactor\" Value=\"" + std::to_string(value) + "\"/>";
}

// Basic effects for no maps and for a diffuse map (two techniques), and one without techniques.
std::vector<std::pair<std::string, std::string>> SelectionEffects()
{
    return {
        {"none.xml", EffectText("BasicNone", {}, TechniqueText("Plain", {TextureFactorPass(32)}))},
        {"diffuse.xml", EffectText("BasicDiffuse", {"Diffuse"},
                                   TechniqueText("One", {TextureFactorPass(1)}) +
                                       TechniqueText("Two", {TextureFactorPass(2), TextureFactorPass(3)}))},
        {"empty.xml", EffectText("Empty.NoTechnique", {}, "")},
    };
}

std::vector<float> Floats(const D3DMATERIAL9& colours)
{
    // D3DMATERIAL9 holds four colour values of four floats each, followed by Power, so the 17
    // floats starting at Diffuse.r cover every field.
    const float* values = &colours.Diffuse.r;
    return std::vector<float>(values, values + 17);
}

using MaterialsTest = MaterialTest;

TEST_F(MaterialsTest, InitialValuesByWayOfMaking)
{
    UseEffectTexts(SelectionEffects());
    TestSceneContext scene(Device().Real());

    MaterialDescription description;
    description.name = "Pack";
    description.colours.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    description.colours.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    description.colours.Power = 7.0f;
    description.alphaRef = 9;
    description.hasMetadata = true;
    description.metadata = "{\"k\": 1}";
    Material pack(description, TextureImages(), scene);

    Material empty;
    empty.SetAlphaRef(5);
    // The copy is made from empty after SetAlphaRef(5), so it carries alpha ref 5 and the white
    // colours under its new name.
    const Material copy(empty, "Copy");
    std::unique_ptr<Material> blank(CreateBlankMaterial());

    D3DMATERIAL9 white = {};
    white.Diffuse = white.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};

    struct Case
    {
        const char* rule;
        const Material& material;
        std::string name;
        std::vector<float> colours;
        int twoSided;
        DWORD alphaRef;
        nlohmann::json properties;
    };
    const Case cases[] = {
        {"an empty material is white, two-sided, nameless", empty, "", Floats(white), 1, 5, nullptr},
        {"a pack material takes the message's colours, culls without twoSided, parses metadata", pack, "Pack",
         Floats(description.colours), 0, 9, nlohmann::json{{"k", 1}}},
        {"a copy takes every field under its new name", copy, "Copy", Floats(white), 1, 5, nullptr},
        {"a blank material has all 17 floats zero", *blank, "", std::vector<float>(17, 0.0f), 1, 0, nullptr},
    };
    // Each case also expects no maps and the default "Basic.*" templates.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(c.material.name, c.name);
        EXPECT_EQ(Floats(c.material.colours), c.colours);
        EXPECT_EQ(c.material.twoSided, c.twoSided);
        EXPECT_EQ(c.material.GetAlphaRef(), c.alphaRef);
        EXPECT_EQ(c.material.GetProperties(), c.properties);
        EXPECT_EQ(c.material.GetMapMask(), 0u);
        // None of these materials has run GetPassCount yet, so none has selected an effect and
        // each is still dirty.
        EXPECT_TRUE(c.material.IsDirty());
        EXPECT_EQ(c.material.GetEffect().GetEffectNameTemplate(), "Basic.*");
        EXPECT_EQ(c.material.GetEffect().GetAmbientNameTemplate(), "Basic.*");
    }
}

TEST_F(MaterialsTest, MetadataThatIsNotJsonIsLoggedAndLeavesThePropertiesNull)
{
    UseEffectTexts(SelectionEffects());
    TestSceneContext scene(Device().Real());
    MaterialDescription description;
    description.name = "Broken";
    description.hasMetadata = true;
    description.metadata = "{not json";
    // The watch starts just before construction, so it sees only the messages logged while
    // building the material.
    const LogWatch watch;
    Material material(description, TextureImages(), scene);
    EXPECT_NE(watch.Text().find("Material Broken: metadata is not valid JSON: "), std::string::npos) << watch.Text();
    EXPECT_TRUE(material.GetProperties().is_null());
    // Even with broken metadata, BasicNone matches the empty map set and gives one pass.
    EXPECT_EQ(material.GetPassCount(), 1) << "the material still loads and draws";
}

TEST_F(MaterialsTest, WithoutAMatchingEffectNothingReachesTheDevice)
{
    UseEffectTexts(SelectionEffects());
    Material material;
    material.name = "Lonely";
    material.SetEffectNameTemplate("Nothing.*");
    const LogWatch watch;
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_NE(watch.Text().find("Lonely: FAILED to find suitable effect \"Nothing.*\" with maps:\n"), std::string::npos)
        << watch.Text();
    // Records are cleared so the check below sees only what the failing SetPass calls send; two
    // calls show that a repeated failure still sends nothing.
    Device().ClearRecords();
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(material.SetPass(&Device(), 0), E_FAIL);
    EXPECT_TRUE(Device().Records().empty());
    EXPECT_EQ(material.GetTechnique(), nullptr);

    Material noTechnique;
    // "Empty.*" matches Empty.NoTechnique, which loads but has no technique to select.
    noTechnique.SetEffectNameTemplate("Empty.*");
    const LogWatch second;
    EXPECT_EQ(noTechnique.GetPassCount(), 0);
    EXPECT_NE(second.Text().find("Can't find valid technique in selected effect Empty.NoTechnique\n"),
              std::string::npos)
        << second.Text();
    EXPECT_EQ(noTechnique.SetPass(&Device(), 0), E_FAIL);
}

// A plain effect file of 2 MiB, the most an effect file may have, of one pass of render states
// each read from its own variable, over 64 materials: the loader refuses the file at its 513th
// variable with one message, so no material copies its techniques, and each falls back to no
// passes as on any failed effect. What they hold together is the file's data and text (4 MiB)
// and the materials themselves (8 KiB each); each copy of the effect would own its variables.
TEST_F(MaterialsTest, APlainFileAtTheBoundOverSixtyFourMaterialsIsRefusedOnceAndCopiedByNone)
{
    constexpr std::size_t kFileBytes = 2097152;
    constexpr int kMaterials = 64;
    // frame is the length of the whole file with an empty pass; the loop adds states while frame
    // plus states still fits in 2 MiB.
    const std::size_t frame = EffectText("BasicPlain", {}, TechniqueText("One", {""})).size();
    std::string states;
    int count = 0;
    for (;; ++count) {
        const std::string state =
            "<RenderState State=\"TextureFactor\" Value=\"Variable:V" + std::to_string(count) + "\"/>";
        if (frame + states.size() + state.size() > kFileBytes)
            break;
        states += state;
    }
    const std::string text = EffectText(
        "BasicPlain", {}, TechniqueText("One", {states + std::string(kFileBytes - frame - states.size(), ' ')}));
    ASSERT_EQ(text.size(), kFileBytes);
    ASSERT_EQ(count, 35136);
    // The string of states is emptied so its roughly 2 MiB is not held while the effects load.
    states = std::string();
    UseEffectTexts({{"plain.xml", text}});

    const LogWatch watch;
    const AllocationWatch allocations;
    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < kMaterials; ++i) {
        materials.push_back(std::make_unique<Material>());
        materials.back()->name = "Plain" + std::to_string(i);
        EXPECT_EQ(materials.back()->GetPassCount(), 0);
    }
    // The 6 MiB limit is 4 MiB for the file data and text plus 64 materials at under 32 KiB each,
    // which is at most 2 MiB.
    EXPECT_LT(allocations.Held(), 6ll << 20)
        << "the file's data the storage holds and the text the effect keeps (4 MiB), and 64 materials of under 32 "
           "KiB each; no copy of 35,136 variables";

    // Looking up the effect directly shows that the stored effect itself has no techniques.
    const Effect* read = EffectManager::GetExistingInstance()->FindEffect({}, "Basic.*");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetTechniqueCount(), 0u);
    for (const auto& material : materials) {
        EXPECT_EQ(material->GetEffect().GetTechniqueCount(), 0u) << material->name;
        EXPECT_EQ(material->GetTechnique(), nullptr);
    }
    const std::vector<std::string> messages = watch.Messages();
    const std::string refusal = "Error EffectLoader::LoadFromText: effect file plain.xml has 513 variables, more than "
                                "the 512 an effect may have; refused";
    // The refusal appears once across 64 materials, so the file is read only once, while each
    // material logs its own failure to find a technique.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), refusal), 1) << watch.Text().substr(0, 3000);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Can't find valid technique in selected effect BasicPlain"),
              kMaterials);
}

TEST_F(MaterialsTest, AFailedReselectionKeepsDrawingWithThePreviousEffect)
{
    UseEffectTexts(SelectionEffects());
    Material material;
    ASSERT_EQ(material.GetPassCount(), 1);
    EXPECT_EQ(material.GetEffectName(), "BasicNone");
    // The template matches nothing, yet the checks below expect BasicNone and its pass to stay in
    // use.
    material.SetEffectNameTemplate("Nothing.*");
    EXPECT_EQ(material.GetPassCount(), 1);
    EXPECT_EQ(material.GetEffectName(), "BasicNone");
    EXPECT_EQ(material.SetPass(&Device(), 0), S_OK);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_TEXTUREFACTOR), 32u);
}

TEST_F(MaterialsTest, DirtyRules)
{
    UseEffectTexts(SelectionEffects());
    // This builds an Effect that carries only a name; the cases expect a reload to mark the
    // material dirty only when the name matches the selected BasicNone.
    auto effectNamed = [](const char* name) {
        auto effect = std::make_shared<Effect>();
        effect->SetName(name);
        return effect;
    };
    struct Case
    {
        const char* rule;
        std::function<void(Material&)> change;
        bool dirty;
    };
    const Case cases[] = {
        {"the same name template again still marks dirty", [](Material& m) { m.SetEffectNameTemplate("Basic.*"); },
         true},
        {"an ambient template marks dirty", [](Material& m) { m.SetAmbientEffectNameTemplate("Basic.*"); }, true},
        {"enabling a slot marks dirty", [](Material& m) { m.SetMapEnabled(MapLight, true); }, true},
        {"a slot set to its current value does not", [](Material& m) { m.SetMapEnabled(MapLight, false); }, false},
        {"a static value no meta effect read does not", [](Material& m) { m.SetStaticVariable("Free", 4); }, false},
        {"a reload of the selected effect marks dirty",
         [&](Material& m) { m.OnEffectsUpdated(effectNamed("BasicNone")); }, true},
        {"a reload of another effect does not", [&](Material& m) { m.OnEffectsUpdated(effectNamed("BasicDiffuse")); },
         false},
        {"the slot accessors of the effect part do not",
         [](Material& m) { m.GetEffect().SetSlotEnabled(MapLight, true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // A fresh material runs GetPassCount to select its effect, which must leave it clean
        // before each change is applied.
        Material material;
        material.GetPassCount();
        ASSERT_FALSE(material.IsDirty());
        c.change(material);
        EXPECT_EQ(material.IsDirty(), c.dirty);
    }
    // Setting a static variable does not mark the material dirty, but this checks that the value
    // is still stored.
    Material material;
    material.SetStaticVariable("Free", 4);
    EXPECT_EQ(material.GetStaticVariables().at("Free").value, 4) << "the value is stored";
}

TEST_F(MaterialsTest, ACopyOwnsItsMaps)
{
    UseEffectTexts(SelectionEffects());
    IDirect3DTexture9* texture = MakeTexture(4, 4, std::vector<std::uint32_t>(16, 0xFF336699));
    ASSERT_NE(texture, nullptr);
    Material source;
    source.name = "Source";
    source.colours.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    source.GetEffect().GetMap(MapDiffuse)->AddFrame(texture);
    source.SetMapEnabled(MapDiffuse, true);
    ASSERT_EQ(source.GetPassCount(), 1);
    EXPECT_EQ(source.GetEffectName(), "BasicDiffuse");

    Material copy(source, "Copy");
    EXPECT_EQ(copy.name, "Copy");
    EXPECT_EQ(copy.colours.Diffuse.g, 0.5f);
    EXPECT_TRUE(copy.HasMap(MapDiffuse));
    // The copy's diffuse map is a separate object holding the same frames, so the two sides can
    // then change independently.
    EXPECT_NE(copy.GetEffect().GetMap(MapDiffuse), source.GetEffect().GetMap(MapDiffuse));
    EXPECT_EQ(copy.GetEffect().GetMap(MapDiffuse)->GetFrames(), source.GetEffect().GetMap(MapDiffuse)->GetFrames());
    copy.SetMapEnabled(MapLight, true);
    copy.GetEffect().GetMap(MapDiffuse)->AddFrame(texture);
    EXPECT_FALSE(source.HasMap(MapLight));
    EXPECT_EQ(source.GetEffect().GetMap(MapDiffuse)->GetFrames().size(), 1u);
    // Disabling the light map again leaves only the diffuse map, so the selection returns to
    // BasicDiffuse.
    copy.SetMapEnabled(MapLight, false);
    EXPECT_EQ(copy.GetPassCount(), 1);
    EXPECT_EQ(copy.GetEffectName(), "BasicDiffuse");
    texture->Release();
}

TEST_F(MaterialsTest, SetPassSendsTheColoursAlphaRefCullModeAndThePass)
{
    UseEffectTexts(SelectionEffects());
    Material material;
    material.colours.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.SetAlphaRef(77);
    material.twoSided = 0;
    ASSERT_EQ(material.GetPassCount(), 1);
    Device().ClearRecords();
    ASSERT_EQ(material.SetPass(&Device(), 0), S_OK);
    ASSERT_GE(Count(RecordingDevice::Call::SetMaterial), 1u);
    // SetMaterial must be the first call recorded, carrying all 17 material floats.
    EXPECT_EQ(Device().Records().front().call, RecordingDevice::Call::SetMaterial);
    EXPECT_EQ(Device().Records().front().floats, Floats(material.colours));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_ALPHAREF), 77u);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_TEXTUREFACTOR), 32u);
    // twoSided 0 gave D3DCULL_CCW above; setting it to 1 must switch the cull mode to
    // D3DCULL_NONE.
    material.twoSided = 1;
    material.SetPass(&Device(), 0);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
}

TEST_F(MaterialsTest, SelectTechniqueSwitchesOnlyToAnotherExistingName)
{
    UseEffectTexts(SelectionEffects());
    IDirect3DTexture9* texture = MakeTexture(4, 4, std::vector<std::uint32_t>(16, 0xFFFFFFFF));
    ASSERT_NE(texture, nullptr);
    Material material;
    material.GetEffect().GetMap(MapDiffuse)->AddFrame(texture);
    material.SetMapEnabled(MapDiffuse, true);
    ASSERT_EQ(material.GetPassCount(), 1);
    // The diffuse map selects BasicDiffuse, whose techniques are One and Two.
    EXPECT_FALSE(material.SelectTechnique("Missing"));
    EXPECT_TRUE(material.SelectTechnique("Two"));
    EXPECT_FALSE(material.SelectTechnique("Two")) << "the name already selected changes nothing";
    EXPECT_EQ(material.GetTechnique()->GetName(), "Two");
    // Pass 1 of technique Two is its second pass, which writes 3.
    material.SetPass(&Device(), 1);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_TEXTUREFACTOR), 3u);
    texture->Release();
}

TEST_F(MaterialsTest, DumpMapsListsEnabledSlotsAlphabetically)
{
    UseEffectTexts(SelectionEffects());
    Material material;
    material.name = "Listed";
    // The slots are enabled through the effect part directly; the expected list shows
    // MapEnvironmentAlpha logged as "EnvAlpha" and every name sorted alphabetically.
    for (int slot : {MapLight, MapEnvironmentAlpha, MapDiffuseAlpha, MapBump})
        material.GetEffect().SetSlotEnabled(slot, true);
    const LogWatch watch;
    material.DumpMaps();
    EXPECT_EQ(watch.Messages(),
              (std::vector<std::string>{"Material: Listed", "Maps: Bump, DiffuseAlpha, EnvAlpha, Light"}));
}

TEST_F(MaterialsTest, TuningLinksFollowTheCurrentTechniqueAcrossReselection)
{
    // The pass reads the vertex shader constant from the variable Tint and takes its z from the
    // parameter "Z"; with the prefix "Materials." that parameter is linked to "Materials.Z".
    UseEffectTexts({{"tuned.xml",
                     EffectText("BasicTuned", {},
                                TechniqueText("Tuned", {"<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Tint\" "
                                                        "ParamZ=\"Z\"/>"}))}});
    ::TuningControl::TuningControl tuning;
    tuning.RegisterParameter(7.0f, "Materials.Z");
    Material material;
    material.LinkTuningValues(tuning, "Materials.");
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetTechnique()->GetVariable("Tint")->GetVector()->z, 7.0f);

    // Reselecting gives the material a new copy of the effect, and the later edit to 9 must still
    // reach that copy's technique.
    material.SetEffectNameTemplate("Basic.*");
    ASSERT_EQ(material.GetPassCount(), 1) << "a fresh copy of the effect";
    tuning.NotifyEdited(9.0f, "Materials.Z");
    EXPECT_EQ(material.GetTechnique()->GetVariable("Tint")->GetVector()->z, 9.0f);
}

TEST_F(MaterialsTest, OverlayReadsNameEffectMapsColoursAndTangents)
{
    UseShippedEffects();
    IDirect3DTexture9* texture = MakeTexture(4, 4, std::vector<std::uint32_t>(16, 0xFF808080));
    ASSERT_NE(texture, nullptr);
    Material material;
    material.name = "Bumpy";
    for (int slot : {MapDiffuse, MapBump}) {
        material.GetEffect().GetMap(slot)->AddFrame(texture);
        material.SetMapEnabled(slot, true);
    }
    // NeedsTangents reflects the selected effect, and nothing is selected before GetPassCount
    // runs.
    EXPECT_FALSE(material.NeedsTangents()) << "read as it is: nothing selected yet";
    ASSERT_GE(material.GetPassCount(), 1);
    EXPECT_EQ(material.GetEffectName(), "BasicDiffuseBump");
    EXPECT_TRUE(material.NeedsTangents());
    // The mask has one bit per enabled slot: here the diffuse bit and the bump bit.
    EXPECT_EQ(material.GetMapMask(), 1u << MapDiffuse | 1u << MapBump);
    EXPECT_TRUE(material.HasMap(MapBump));
    EXPECT_FALSE(material.HasMap(MapLight));
    EXPECT_EQ(material.colours.Ambient.r, 1.0f);

    // Without the bump map the selection drops to BasicDiffuse, which needs no tangents.
    material.SetMapEnabled(MapBump, false);
    ASSERT_EQ(material.GetPassCount(), 1);
    EXPECT_EQ(material.GetEffectName(), "BasicDiffuse");
    EXPECT_FALSE(material.NeedsTangents());
    texture->Release();
}

} // namespace

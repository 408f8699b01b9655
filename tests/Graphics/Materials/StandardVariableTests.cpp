/*
 * Checks the values MaterialEffect writes into a technique's standard variables.
 * BindStandardVariables links each declared name it recognises, and UpdateStandardVariables fills
 * those variables from device render states, transforms, the material, the scene's camera and
 * lights, a clock and a light slot. Each test declares names in a fresh Technique (through Update
 * or by hand), binds, updates, and then reads the variables back with their type. The expected
 * values are worked out from the inputs set in each case. Light slots, array lengths, OmniPass and
 * the enabled device light decide which variables are left alone, which the tests check through
 * TVUndefined or through arrays left unchanged.
 */
#include "Engine/MaterialEffect.h"
#include "Engine/Technique.h"
#include "ManualClock.h"
#include "MaterialTestSupport.h"

#include <cfloat>
#include <cstring>

namespace {

// Render states hold floats as their raw bit pattern in a DWORD. memcpy copies the bits without a
// type-punning cast, so FloatBits(10.0f) stores the bits of 10.0f rather than the integer 10.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Matrix variables are stored transposed, so the expected values are built with this helper.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

// Compares all four components within 1e-5 and names the failing component in the message. The
// matrix helper below allows 1e-4 per element.
void ExpectVectorNear(const D3DXVECTOR4& actual, const D3DXVECTOR4& expected, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const std::string& what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-4f) << what << " row " << r << " column " << c;
}

// Each TEST_F gets a fresh MaterialEffect and Technique. The manager, real device and m_Scene come
// from MaterialTest.
class StandardVariableTest : public MaterialTest
{
protected:
    // Declares the names in a fresh technique, binds them and writes them for the light slot.
    void Update(const std::vector<std::string>& names, int lightSlot = 0)
    {
        // Binding has to follow the declarations. Later calls to UpdateStandardVariables alone
        // refresh the same bound variables, and the tests rely on that when they change inputs.
        for (const std::string& name : names)
            m_Technique.DeclareVariable(name, 0);
        m_Effect.BindStandardVariables(m_Technique);
        m_Effect.UpdateStandardVariables(lightSlot);
    }
    // Dereferences without a check, so the name must already be declared.
    EffectVariable& Variable(const std::string& name) { return *m_Technique.GetVariable(name); }
    // Declares an array variable of the given size, as the effect loader does.
    void DeclareArray(const std::string& name, uint32_t size)
    {
        // The array starts with a maximum length and no data. UpdateStandardVariables decides how
        // many entries it writes, up to that maximum.
        m_Technique.DeclareVariable(name, 0);
        m_Technique.GetVariable(name)->SetMaxArrayLength(size);
        m_Technique.GetVariable(name)->SetVectorArray(nullptr, 0);
    }
    std::vector<D3DXVECTOR4> Array(const std::string& name)
    {
        const EffectVariable& variable = Variable(name);
        // An array with null data reads as empty. Otherwise all GetVectorArrayCount entries are
        // copied out.
        if (!variable.GetVectorArray())
            return {};
        return std::vector<D3DXVECTOR4>(variable.GetVectorArray(),
                                        variable.GetVectorArray() + variable.GetVectorArrayCount());
    }

    MaterialEffect m_Effect{nullptr};
    Technique m_Technique;
};

TEST_F(StandardVariableTest, ValuesFollowTheirFormulas)
{
    // The effect takes its time from this clock, so Time follows clock.Set exactly.
    ManualClock clock;
    m_Effect.SetClockParent(&clock);
    clock.Set(2.5);
    Manager().SetRenderState(D3DRS_FOGSTART, FloatBits(10.0f));
    Manager().SetRenderState(D3DRS_FOGEND, FloatBits(110.0f));
    Manager().SetRenderState(D3DRS_FOGCOLOR, 0x80FF4020);
    Manager().SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.25f));
    Manager().SetRenderState(D3DRS_AMBIENT, 0x00336699);
    Manager().SetRenderState(D3DRS_DEPTHBIAS, FloatBits(0.5f));
    // With every clip plane off, ClipPlane is expected to take its disabled value (0, 0, 0, 1).
    Manager().SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    D3DXMATRIX world, view, projection;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    D3DXMatrixRotationY(&view, 0.5f);
    view._43 = 4.0f;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    Manager().SetTransform(D3DTS_WORLD, &world);
    Manager().SetTransform(D3DTS_VIEW, &view);
    Manager().SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATERIAL9 material = {};
    material.Diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
    Real()->SetMaterial(&material);

    Update({"FogLinearParameters", "FogColor", "FogDensity", "AmbientColor", "Ambient", "EyePosition", "ClipPlane",
            "Time", "DepthBias", "MaterialDiffuse", "WorldMatrix", "WorldViewProjectionMatrix", "ViewMatrix",
            "InverseTransposeWorldMatrix", "InverseWorldMatrix", "EnvironmentType", "TextureFactor"});

    struct VectorCase
    {
        const char* name;
        D3DXVECTOR4 expected;
    };
    // FogLinearParameters x is 1 / (110 - 10) = 0.01, with the fog end in y. FogColor 0x80FF4020
    // splits into alpha 0x80, red 0xFF, green 0x40 and blue 0x20, and is stored as red, green,
    // blue, alpha. AmbientColor 0x00336699 gives red 0x33, green 0x66, blue 0x99, and alpha 0 from
    // the zero top byte. Scalars such as FogDensity, Time and DepthBias fill all four components
    // or only x, as listed. EyePosition is zero while the scene has no eye.
    const VectorCase vectors[] = {
        {"FogLinearParameters", {0.01f, 110.0f, 0.0f, 0.0f}},
        {"FogColor", {1.0f, 0x40 / 255.0f, 0x20 / 255.0f, 0x80 / 255.0f}},
        {"FogDensity", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"AmbientColor", {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0.0f}},
        {"EyePosition", {0.0f, 0.0f, 0.0f, 0.0f}},
        {"ClipPlane", {0.0f, 0.0f, 0.0f, 1.0f}},
        {"Time", {2.5f, 2.5f, 2.5f, 2.5f}},
        {"DepthBias", {0.5f, 0.0f, 0.0f, 0.0f}},
        {"MaterialDiffuse", {0.5f, 0.25f, 0.125f, 1.0f}},
    };
    for (const VectorCase& c : vectors) {
        EXPECT_EQ(Variable(c.name).GetType(), EffectVariable::TVVector) << c.name;
        ExpectVectorNear(*Variable(c.name).GetVector(), c.expected, c.name);
    }
    // Ambient is a DWORD variable that holds the render state exactly as it was set.
    EXPECT_EQ(*Variable("Ambient").GetValue(), 0x00336699u);
    EXPECT_EQ(*Variable("EnvironmentType").GetValue(), 2u) << "no cube in the Environment map";
    EXPECT_EQ(*Variable("TextureFactor").GetValue(), 0xFF000000u) << "the opacity byte on top";

    // Every matrix except InverseTransposeWorldMatrix is expected transposed. Transposing the
    // inverse transpose gives back the plain inverse, so that matrix is compared with inverseWorld
    // directly.
    D3DXMATRIX inverseWorld;
    D3DXMatrixInverse(&inverseWorld, nullptr, &world);
    ExpectMatrixNear(*Variable("WorldMatrix").GetMatrix(), Transposed(world), "WorldMatrix");
    ExpectMatrixNear(*Variable("WorldViewProjectionMatrix").GetMatrix(), Transposed(world * view * projection),
                     "WorldViewProjectionMatrix");
    ExpectMatrixNear(*Variable("ViewMatrix").GetMatrix(), Transposed(view), "ViewMatrix");
    ExpectMatrixNear(*Variable("InverseTransposeWorldMatrix").GetMatrix(), inverseWorld,
                     "InverseTransposeWorldMatrix is not transposed");
    ExpectMatrixNear(*Variable("InverseWorldMatrix").GetMatrix(), Transposed(inverseWorld), "InverseWorldMatrix");

    // A camera gives the eye; the clip plane comes from the device while plane 0 is enabled.
    m_Scene.hasEye = true;
    m_Scene.eye = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    Real()->SetClipPlane(0, plane);
    Manager().SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    clock.Set(4.0);
    // Only UpdateStandardVariables runs again, reusing the bindings from Update. The new eye, the
    // enabled plane 0 and the new clock time all show up.
    m_Effect.UpdateStandardVariables(0);
    ExpectVectorNear(*Variable("EyePosition").GetVector(), {1.0f, 2.0f, 3.0f, 0.0f}, "EyePosition");
    ExpectVectorNear(*Variable("ClipPlane").GetVector(), {0.0f, 1.0f, 0.0f, -2.0f}, "ClipPlane");
    ExpectVectorNear(*Variable("Time").GetVector(), {4.0f, 4.0f, 4.0f, 4.0f}, "Time");
    // Clip planes are switched off again so that the device is back in its disabled state.
    Manager().SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(StandardVariableTest, OnlyDeclaredNamesAreBoundAndOtherTypesAreLeftAlone)
{
    // TextureFactor is declared as a float4 before binding, while its standard form is a DWORD. It
    // is still bound (it is counted below), but its vector keeps the value set here.
    m_Technique.DeclareVariable("TextureFactor", 0);
    m_Technique.GetVariable("TextureFactor")->SetVector(D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.4f));
    Update({"FogColor", "Unrelated"});
    EXPECT_EQ(m_Effect.GetStandardVariables().size(), 2u) << "FogColor and TextureFactor";
    EXPECT_EQ(m_Technique.GetVariables().size(), 3u) << "nothing created";
    EXPECT_EQ(Variable("TextureFactor").GetType(), EffectVariable::TVVector);
    ExpectVectorNear(*Variable("TextureFactor").GetVector(), {0.1f, 0.2f, 0.3f, 0.4f}, "a float4 TextureFactor");
    // A name with no standard meaning is neither bound nor written, so its type stays undefined.
    EXPECT_EQ(Variable("Unrelated").GetType(), EffectVariable::TVUndefined);

    // A technique whose only name, "Colour", is not a standard one leaves the effect with no
    // bindings at all.
    MaterialEffect none(nullptr);
    Technique empty;
    empty.DeclareVariable("Colour", 0);
    none.BindStandardVariables(empty);
    EXPECT_TRUE(none.GetStandardVariables().empty());
}

TEST_F(StandardVariableTest, ArrayFormsPadWithFarPositionsAndZeros)
{
    EnableLights({0});
    for (int i = 0; i < 3; ++i) {
        MaterialLight light;
        light.position = D3DXVECTOR4(static_cast<float>(i), 1.0f, 2.0f, 1.0f);
        light.light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
        light.light.Attenuation1 = 0.5f;
        light.range = 8.0f;
        light.smooth = 2.0f;
        m_Scene.lights.push_back(light);
    }
    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    Real()->SetMaterial(&material);
    // The maximum lengths differ. LightPosition and LightType pad to 4, LightMaterialDiffuse pads
    // to 8, ShaderLightParameters stops at 2, and LightRangeValues (8) holds only one entry per
    // light.
    DeclareArray("LightPosition", 4);
    DeclareArray("LightMaterialDiffuse", 8);
    DeclareArray("LightRangeValues", 8);
    DeclareArray("ShaderLightParameters", 2);
    DeclareArray("LightType", 4);
    m_Scene.lights[1].light.Type = D3DLIGHT_DIRECTIONAL;
    // The scene is trimmed to two lights before the first update, so entries 2 and 3 of the
    // four-long arrays are padding.
    m_Scene.lights.resize(2);
    Update({});
    std::vector<D3DXVECTOR4> positions = Array("LightPosition");
    ASSERT_EQ(positions.size(), 4u);
    ExpectVectorNear(positions[1], {1.0f, 1.0f, 2.0f, 1.0f}, "light 1's world position");
    // Unused position entries are padded with FLT_MAX and w 0. Unused type entries are zeros.
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(positions[i], D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f)) << "entry " << i;
    const std::vector<D3DXVECTOR4> types = Array("LightType");
    ASSERT_EQ(types.size(), 4u);
    // LightType repeats the D3DLIGHTTYPE value in all four components, and D3DLIGHT_DIRECTIONAL is
    // 3.
    EXPECT_EQ(types[1], D3DXVECTOR4(3.0f, 3.0f, 3.0f, 3.0f)) << "a directional light, whatever its attenuations";
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(types[i], D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f)) << "entry " << i;
    EXPECT_EQ(Array("ShaderLightParameters").size(), 2u);
    // With range 8 and smooth 2, the first two components are -1/8 and -1/2. The spot-light test,
    // with range 4 and smooth 1, gives -1/4 and -1, following the same pattern.
    ExpectVectorNear(Array("ShaderLightParameters")[0], {-1.0f / 8.0f, -0.5f, 5.0f, 0.2f}, "shader parameters");

    // A copy of light 0 brings the scene back to three lights. Only UpdateStandardVariables runs,
    // so the existing bindings are reused.
    m_Scene.lights.push_back(m_Scene.lights[0]);
    m_Effect.UpdateStandardVariables(0);
    const std::vector<D3DXVECTOR4> diffuse = Array("LightMaterialDiffuse");
    ASSERT_EQ(diffuse.size(), 8u);
    // Each lit entry is the white material diffuse times the light's diffuse (1, 0.5, 0.25, 1).
    // Entries 3 to 7 are zero padding up to the maximum of 8.
    for (int i = 0; i < 3; ++i)
        ExpectVectorNear(diffuse[i], {1.0f, 0.5f, 0.25f, 1.0f}, "lit entry " + std::to_string(i));
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(diffuse[i], D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f)) << "entry " << i;
    // Unlike the other array forms, LightRangeValues is not padded to its maximum length.
    EXPECT_EQ(Array("LightRangeValues").size(), 3u) << "one entry per light";
    ExpectVectorNear(Array("LightRangeValues")[0], {0.0f, 0.5f, 0.0f, 0.08f}, "range values");

    // Without a light manager the arrays are not written.
    Manager().SetLightManager(nullptr);
    m_Scene.lights.clear();
    m_Effect.UpdateStandardVariables(0);
    // The array still holds the three entries from the previous update. With no light manager it
    // is left as it was, even though the scene now has no lights.
    EXPECT_EQ(Array("LightRangeValues").size(), 3u);
}

TEST_F(StandardVariableTest, SingleLightFormsFollowTheFirstLightAndTheLightSlot)
{
    // Device light 2 is the one switched off near the end of this test to reach the unlit case.
    EnableLights({2});
    MaterialLight light;
    light.light.Type = D3DLIGHT_SPOT;
    light.light.Direction = {0.0f, -1.0f, 0.0f};
    light.range = 4.0f;
    light.smooth = 1.0f;
    // The first scene light is a default MaterialLight and the second is the spot light, so
    // first-light forms and slot forms read different lights.
    m_Scene.lights = {MaterialLight(), light};
    D3DMATERIAL9 material = {};
    material.Diffuse = material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    Real()->SetMaterial(&material);
    // The firstLight names read the first scene light whatever the slot. The slotLight names read
    // the light at the slot passed to UpdateStandardVariables.
    const std::vector<std::string> firstLight = {"LightPosition", "LightRangeValues", "LightMaterialAmbient",
                                                 "LightMaterialDiffuse", "LightMaterialSpecular"};
    const std::vector<std::string> slotLight = {"LightRange", "LightDirection", "ShaderLightParameters", "LightType"};
    std::vector<std::string> all = firstLight;
    all.insert(all.end(), slotLight.begin(), slotLight.end());

    // Slot 5 is past the two-entry light list, so only the first-light forms get values here.
    Update(all, 5);
    ExpectVectorNear(*Variable("LightPosition").GetVector(), {20.0f, 0.0f, 0.0f, 0.0f}, "first light's position");
    ExpectVectorNear(*Variable("LightMaterialDiffuse").GetVector(), {1.0f, 1.0f, 1.0f, 1.0f}, "Md x Ld, w 1");
    for (const std::string& name : slotLight)
        EXPECT_EQ(Variable(name).GetType(), EffectVariable::TVUndefined) << name << ": slot 5 is past the list";
    // A negative slot writes none of the slot forms either.
    m_Effect.UpdateStandardVariables(-1);
    for (const std::string& name : slotLight)
        EXPECT_EQ(Variable(name).GetType(), EffectVariable::TVUndefined) << name << ": no light slot";
    // Slot 1 is the spot light. Its range 4 is repeated in LightRange, its direction gets w 0, and
    // LightType holds D3DLIGHT_SPOT, which is 2.
    m_Effect.UpdateStandardVariables(1);
    ExpectVectorNear(*Variable("LightRange").GetVector(), {4.0f, 4.0f, 4.0f, 4.0f}, "LightRange");
    ExpectVectorNear(*Variable("LightDirection").GetVector(), {0.0f, -1.0f, 0.0f, 0.0f}, "LightDirection");
    ExpectVectorNear(*Variable("ShaderLightParameters").GetVector(), {-0.25f, -1.0f, 5.0f, 0.2f},
                     "ShaderLightParameters");
    ExpectVectorNear(*Variable("LightType").GetVector(), {2.0f, 2.0f, 2.0f, 2.0f}, "LightType of a spot light");

    // Under OmniPass the first five are left to the light passes.
    MaterialEffect omni(nullptr);
    omni.SetOmniPass();
    Technique technique;
    for (const std::string& name : firstLight)
        technique.DeclareVariable(name, 0);
    omni.BindStandardVariables(technique);
    omni.UpdateStandardVariables(0);
    for (const std::string& name : firstLight)
        EXPECT_EQ(technique.GetVariable(name)->GetType(), EffectVariable::TVUndefined) << name;

    // Without an enabled device light the forms that need one are not written.
    Manager().LightEnable(2, FALSE);
    // A fresh effect and technique are used, so nothing written earlier can make these variables
    // look set.
    MaterialEffect unlit(nullptr);
    Technique dark;
    for (const std::string& name : firstLight)
        dark.DeclareVariable(name, 0);
    unlit.BindStandardVariables(dark);
    unlit.UpdateStandardVariables(0);
    for (const char* name : {"LightPosition", "LightRangeValues", "LightMaterialSpecular"})
        EXPECT_EQ(dark.GetVariable(name)->GetType(), EffectVariable::TVUndefined) << name;
    // LightMaterialDiffuse is still written without a light: the light colour counts as zero and w
    // stays 1.
    ExpectVectorNear(*dark.GetVariable("LightMaterialDiffuse")->GetVector(), {0.0f, 0.0f, 0.0f, 1.0f},
                     "zero light colour");
}

// The lit ambient of the material as the texture factor of fixed-function stages: (G + La) x Ma
// of the first enabled light, each channel clamped and made a byte, opaque.
TEST_F(StandardVariableTest, TheAmbientFactorIsTheMaterialsLitAmbientAsAColour)
{
    // Case 1: (1, 0x80/255, 0x40/255) x (0.5, 0.5, 1) gives (0.5, about 0.25, about 0.25), so
    // 127.5 rounds up to 0x80, then 0x40 and 0x40. Case 2: red 1 + 0.5 clamps to 0xFF, green 0.5
    // gives 0x80, blue 0.25 gives 0x40. Case 5: red (0x40/255 + 0.25) x 0.25 is about 0.125,
    // giving 0x20. Green (0 + 0.5) x 0.5 = 0.25 gives 0x40. Blue 0.75 x 1 gives 0xBF.
    const struct
    {
        const char* rule;
        D3DCOLOR ambient;
        D3DCOLORVALUE materialAmbient;
        D3DCOLORVALUE lightAmbient;
        bool lightEnabled;
        DWORD expected;
    } cases[] = {
        {"the render state's ambient times the material's", 0x00FF8040, {0.5f, 0.5f, 1.0f, 1.0f}, {}, false,
         0xFF804040},
        {"the first light's ambient is added before the product", 0x00FF0000, {1.0f, 1.0f, 1.0f, 1.0f},
         {0.5f, 0.5f, 0.25f, 1.0f}, true, 0xFFFF8040},
        {"a material without ambient gives black", 0x00FFFFFF, {0.0f, 0.0f, 0.0f, 1.0f}, {}, false, 0xFF000000},
        {"each channel takes the material's own channel", 0x00FFFFFF, {0.25f, 0.5f, 1.0f, 1.0f}, {}, false,
         0xFF4080FF},
        {"each channel adds the light's own channel", 0x00400000, {0.25f, 0.5f, 1.0f, 1.0f},
         {0.25f, 0.5f, 0.75f, 1.0f}, true, 0xFF2040BF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Manager().SetRenderState(D3DRS_AMBIENT, c.ambient);
        D3DMATERIAL9 material = {};
        material.Ambient = c.materialAmbient;
        Real()->SetMaterial(&material);
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Ambient = c.lightAmbient;
        // The light is otherwise the same in every case; only its ambient and its enabled flag
        // vary.
        light.Range = 10.0f;
        light.Attenuation0 = 1.0f;
        Manager().SetLight(0, &light);
        Manager().LightEnable(0, c.lightEnabled);
        // Each case binds and updates a fresh effect and technique from nothing.
        MaterialEffect effect(nullptr);
        Technique technique;
        technique.DeclareVariable("LightMaterialAmbientFactor", 0);
        effect.BindStandardVariables(technique);
        effect.UpdateStandardVariables(0);
        const EffectVariable& factor = *technique.GetVariable("LightMaterialAmbientFactor");
        EXPECT_EQ(factor.GetType(), EffectVariable::TVDWORD);
        EXPECT_EQ(*factor.GetValue(), c.expected) << std::hex << *factor.GetValue();
    }
    // Light 0 is left disabled after the last case.
    Manager().LightEnable(0, FALSE);
}

TEST_F(StandardVariableTest, TheNormalizationCubeIsMadeOnceAndPointsAlongItsFaces)
{
    // Records are cleared so that the CreateCubeTexture count covers only this test. The cube is
    // shared, so an earlier test may already have made it; hence the check allows at most one
    // creation.
    Device().ClearRecords();
    Update({"NormalizationCubeMap"});
    IDirect3DCubeTexture9* cube = GetNormalizationCubeMap();
    ASSERT_NE(cube, nullptr);
    EXPECT_FALSE(IsNormalizationCubeMapFailed());
    // The bound variable holds the same cube pointer that GetNormalizationCubeMap returns.
    EXPECT_EQ(*Variable("NormalizationCubeMap").GetTexture(), cube);
    MaterialEffect other(nullptr);
    Technique technique;
    technique.DeclareVariable("NormalizationCubeMap", 0);
    other.BindStandardVariables(technique);
    other.UpdateStandardVariables(0);
    EXPECT_EQ(*technique.GetVariable("NormalizationCubeMap")->GetTexture(), cube) << "one shared cube";
    EXPECT_LE(Count(RecordingDevice::Call::CreateCubeTexture), 1u);

    D3DSURFACE_DESC description = {};
    cube->GetLevelDesc(0, &description);
    EXPECT_EQ(description.Width, 256u);
    EXPECT_EQ(description.Format, D3DFMT_X8R8G8B8);
    // The centre texel (128, 128) of a 256-wide face points along that face's axis. +X gives red
    // 0xFF with green and blue at 0x80. -Y gives green 0 with red and blue at 0x80. So +1 is
    // stored as 0xFF, 0 as 0x80 and -1 as 0.
    struct Texel
    {
        D3DCUBEMAP_FACES face;
        DWORD expected;
    };
    for (const Texel& texel :
         {Texel{D3DCUBEMAP_FACE_POSITIVE_X, 0xFF8080u}, Texel{D3DCUBEMAP_FACE_NEGATIVE_Y, 0x800080u}}) {
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(cube->LockRect(texel.face, 0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
        // Pitch is in bytes, so row 128 is reached through a byte pointer before indexing 128
        // DWORDs along it.
        const DWORD value = static_cast<const DWORD*>(
            static_cast<const void*>(static_cast<const BYTE*>(locked.pBits) + 128 * locked.Pitch))[128];
        cube->UnlockRect(texel.face, 0);
        // X8R8G8B8 leaves the top byte unused, so only the low 24 bits are compared.
        EXPECT_EQ(value & 0xFFFFFF, texel.expected) << "face " << texel.face;
    }
}

} // namespace

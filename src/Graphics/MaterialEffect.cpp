/*
 * Turns a material's maps into a drawable shader setup. It asks the effect manager for an effect
 * by the names of the enabled map slots and a name template. It binds the first technique's map,
 * standard and light variables, and before each pass refreshes map transforms and standard values.
 * A technique named OmniPass is drawn as an ambient technique's passes followed by its own passes
 * repeated for each enabled device light, with depth written only on the first pass. It also
 * enforces the shared work and time bounds on Lua meta texts, refusing a source file for every
 * later material once it hits one.
 */
#include "Engine/MaterialEffect.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/EffectManager.h"
#include "Engine/GlobalTimer.h"
#include "Engine/LuaBlockBudget.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/MainStorage.h"
#include "Engine/Material.h"
#include "Engine/MaterialScene.h"
#include "Log.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

// slotName is what the slot is called in effect variables and effect selection; idText is what
// material descriptions call the map.
struct SlotInfo
{
    const char* slotName;
    const char* idText;
};

// Indexed by slot id, since MapIdFromName returns the index of the matching idText. The
// DiffuseAlpha entry uses slot name "Diffuse", so an effect sees the merged colour-and-alpha map
// as its diffuse map.
const SlotInfo kSlots[MapSlotCount] = {
    {"Diffuse", "Diffuse"},
    {"Diffuse2", "Diffuse2"},
    {"Diffuse3", "Diffuse3"},
    {"Bump", "Bump"},
    {"Environment", "Environment"},
    {"Alpha", "Alpha"},
    {"Light", "Light"},
    {"Diffuse", "DiffuseAlpha"},
    {"EnvironmentAlpha", "EnvAlpha"},
    {"Projection", "Projection"},
    {"Specular", "Specular"},
};

// The OmniPass light variables, in binding order.
const char* const kLightVariableNames[8] = {
    "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters"};
// Indices into m_LightVariables for the first six names above, the ones SetLightVariables writes.
enum LightVariableIndex
{
    LV_Position,
    LV_Diffuse,
    LV_Ambient,
    LV_Specular,
    LV_RangeValues,
    LV_Attenuations
};

// Per-map-type load switches; a type with no entry loads, and only the bump switch is set here.
std::map<int, bool>& LoadSwitches()
{
    static std::map<int, bool> switches;
    return switches;
}

// Depth bias for the passes after the first in OmniPass drawing, kept as a float and written to
// the device as its bit pattern.
float g_fMultipassDepthBias = 0.001f;

// Float render states such as D3DRS_DEPTHBIAS and the fog values travel as DWORDs holding the
// float's bits; this and BitsFloat convert without changing the bits.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// D3DCOLOR order is ARGB; the vector comes out as RGBA in 0..1: 0x80FF0000 gives (1, 0, 0,
// 128/255).
D3DXVECTOR4 UnpackColour(DWORD colour)
{
    return D3DXVECTOR4(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                       ((colour >> 24) & 0xFF) / 255.0f);
}

// Matrices go to the shader transposed; the inverse-transpose cases in UpdateStandardVariable rely
// on this.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

// A singular matrix yields identity instead of an undefined result.
D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    if (!D3DXMatrixInverse(&result, nullptr, &matrix))
        D3DXMatrixIdentity(&result);
    return result;
}

D3DXVECTOR4 Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// The scene's ambient plus the light's, times the material's ambient, with the given alpha.
D3DXVECTOR4 LitAmbient(const D3DXVECTOR4& ambient, const D3DLIGHT9& light, const D3DMATERIAL9& material, float alpha)
{
    return D3DXVECTOR4((ambient.x + light.Ambient.r) * material.Ambient.r,
                       (ambient.y + light.Ambient.g) * material.Ambient.g,
                       (ambient.z + light.Ambient.b) * material.Ambient.b, alpha);
}

D3DXVECTOR4 RangeValues(const D3DLIGHT9& light)
{
    return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.04f / light.Attenuation1);
}

// The light's D3DLIGHTTYPE in all four components, so that a shader tells a directional light
// from one with a position whatever attenuation it has been given.
D3DXVECTOR4 TypeValues(const D3DLIGHT9& light)
{
    const auto type = static_cast<float>(light.Type);
    return D3DXVECTOR4(type, type, type, type);
}

// A colour as a D3DCOLOR, each channel clamped to 0..1, opaque.
DWORD PackedColour(const D3DXVECTOR4& colour)
{
    // Each channel is clamped, scaled and rounded: (0.5, 1.2, -0.1) gives bytes 128, 255 and 0, so
    // 0xFF80FF00.
    const auto byte = [](float value) {
        return static_cast<DWORD>(std::min(std::max(value, 0.0f), 1.0f) * 255.0f + 0.5f);
    };
    return 0xFF000000u | byte(colour.x) << 16 | byte(colour.y) << 8 | byte(colour.z);
}

D3DXVECTOR4 ShaderParameters(const MaterialLight& light)
{
    // With range 10 and smooth 5 the ratio is 3, giving (-0.1, -0.2, 3, 1/3).
    const float ratio = light.range / light.smooth + 1.0f;
    return D3DXVECTOR4(-1.0f / light.range, -1.0f / light.smooth, ratio, 1.0f / ratio);
}

} // namespace

int MapIdFromName(const std::string& idText)
{
    // An unknown name returns MapSlotCount, which IsMapTypeEnabled lets through and LoadMaps logs
    // as an unknown map id.
    for (int slot = 0; slot < MapSlotCount; ++slot)
        if (idText == kSlots[slot].idText)
            return slot;
    return MapSlotCount;
}

void SetBumpMapsEnabled(bool enabled)
{
    LoadSwitches()[MapBump] = enabled;
}

bool IsMapTypeEnabled(int mapId)
{
    const auto it = LoadSwitches().find(mapId);
    return it == LoadSwitches().end() || it->second;
}

void SetMultipassDepthBias(float bias)
{
    g_fMultipassDepthBias = bias;
}

float GetMultipassDepthBias()
{
    return g_fMultipassDepthBias;
}

MaterialEffect::MaterialEffect(Material* owner)
    : m_pStateManager(&DeviceStateManager::Instance()), m_pOwner(owner), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    BuildSlotTable();
}

void MaterialEffect::BuildSlotTable()
{
    // Pointer order must match kSlots and the slot ids. Resize keeps existing enabled flags, so
    // rebuilding after a copy only repoints the slots at this object's maps.
    Map* const maps[MapSlotCount] = {&m_Diffuse,          &m_Diffuse2,   &m_Diffuse3, &m_Bump,
                                     &m_Environment,      &m_Alpha,      &m_Light,    &m_DiffuseAlpha,
                                     &m_EnvironmentAlpha, &m_Projection, &m_Specular};
    m_Slots.resize(MapSlotCount);
    for (int slot = 0; slot < MapSlotCount; ++slot) {
        m_Slots[slot].name = kSlots[slot].slotName;
        m_Slots[slot].map = maps[slot];
    }
}

void MaterialEffect::CopyFrom(const MaterialEffect& other)
{
    // Slot map pointers are not copied, only enabled flags. The current technique is reset and the
    // ready flag cleared, so the copy sets up its own technique from its own effect data.
    Effect::Assign(other);
    m_bEffectFound = other.m_bEffectFound;
    m_bNewlySelected = other.m_bNewlySelected;
    m_strEffectNameTemplate = other.m_strEffectNameTemplate;
    m_pCurrentTechnique = nullptr;
    m_pDevice = other.m_pDevice;
    m_Timer = other.m_Timer;
    m_Diffuse = other.m_Diffuse;
    m_Diffuse2 = other.m_Diffuse2;
    m_Diffuse3 = other.m_Diffuse3;
    m_Bump = other.m_Bump;
    m_Environment = other.m_Environment;
    m_Alpha = other.m_Alpha;
    m_Light = other.m_Light;
    m_DiffuseAlpha = other.m_DiffuseAlpha;
    m_EnvironmentAlpha = other.m_EnvironmentAlpha;
    m_Projection = other.m_Projection;
    m_Specular = other.m_Specular;
    for (int slot = 0; slot < MapSlotCount; ++slot)
        m_Slots[slot].enabled = other.m_Slots[slot].enabled;
    m_bOmniPass = other.m_bOmniPass;
    m_pAmbientEffect = other.m_pAmbientEffect;
    m_strAmbientEffectName = other.m_strAmbientEffectName;
    m_AmbientTechnique = other.m_AmbientTechnique;
    m_strAmbientNameTemplate = other.m_strAmbientNameTemplate;
    m_nPassCount = other.m_nPassCount;
    m_bTechniqueReady = false;
    m_bRecompile = other.m_bRecompile;
    m_WatchedTexCoords = other.m_WatchedTexCoords;
    m_strCurrentTechniqueName = other.m_strCurrentTechniqueName;
}

void MaterialEffect::EnsureDevice()
{
    if (!m_pDevice)
        m_pDevice = m_pStateManager->GetDevice();
}

const std::string& MaterialEffect::OwnerName() const
{
    // Messages about an ownerless effect use an empty name.
    static const std::string none;
    return m_pOwner ? m_pOwner->name : none;
}

void MaterialEffect::LoadMaps(const MaterialDescription& description, const TextureImages& images, ISceneContext& scene)
{
    // Each described map loads into its slot, and the slot is enabled only if frames loaded; the
    // order of entries matters for the Alpha case below.
    for (const MaterialTextureMap& entry : description.maps) {
        const int id = MapIdFromName(entry.typeName);
        if (!IsMapTypeEnabled(id))
            continue;
        switch (id) {
        case MapDiffuse:
        case MapDiffuse2:
        case MapDiffuse3:
        case MapBump:
        case MapLight:
        case MapEnvironmentAlpha:
            m_Slots[id].map->Load(entry.entry, images, scene, std::string());
            m_Slots[id].enabled = !m_Slots[id].map->GetFrames().empty();
            break;
        case MapEnvironment:
            m_Environment.Load(entry.entry, images, scene, std::string());
            m_Slots[id].enabled = !m_Environment.GetFrames().empty() || m_Environment.GetCurrentTexture();
            break;
        case MapAlpha:
            // When Diffuse is already enabled and its address bits have bit 1 set, the alpha
            // texture is merged with the diffuse colour into DiffuseAlpha, which replaces Diffuse;
            // this needs the Diffuse entry before Alpha. Otherwise alpha loads as a separate map.
            if (m_Slots[MapDiffuse].enabled && (m_Diffuse.GetAddressModeBits() & 2)) {
                m_DiffuseAlpha.LoadWithColourFrom(entry.entry, images, scene, &m_Diffuse);
                if (!m_DiffuseAlpha.GetFrames().empty()) {
                    m_Slots[MapDiffuse].enabled = false;
                    m_Slots[MapDiffuseAlpha].enabled = true;
                }
            } else {
                m_Alpha.Load(entry.entry, images, scene, std::string());
                m_Slots[MapAlpha].enabled = !m_Alpha.GetFrames().empty();
            }
            break;
        case MapDiffuseAlpha:
            // A map described as DiffuseAlpha already carries both, so it loads with no colour
            // source.
            m_DiffuseAlpha.LoadWithColourFrom(entry.entry, images, scene, nullptr);
            m_Slots[id].enabled = !m_DiffuseAlpha.GetFrames().empty();
            break;
        default:
            LogPrintf(&g_Log, "ERROR: material %s, unknown map id %s\n", OwnerName().c_str(), entry.typeName.c_str());
            break;
        }
    }
}

void MaterialEffect::SetSlotEnabled(int slot, bool enabled)
{
    if (slot >= 0 && slot < MapSlotCount)
        m_Slots[slot].enabled = enabled;
}

unsigned MaterialEffect::GetMapMask() const
{
    // Bit n is set when slot n is enabled.
    unsigned mask = 0;
    for (int slot = 0; slot < MapSlotCount; ++slot)
        if (m_Slots[slot].enabled)
            mask |= 1u << slot;
    return mask;
}

void MaterialEffect::SelectEffect()
{
    m_bOmniPass = false;
    // Names come from enabled slots in slot order, so DiffuseAlpha is requested under its slot
    // name "Diffuse".
    std::vector<std::string> mapNames;
    for (const MapSlot& slot : m_Slots)
        if (slot.enabled)
            mapNames.push_back(slot.name);
    EffectManager* manager = EffectManager::GetInstance(Storage::GetMainStorage());
    if (Effect* found = manager->FindEffect(mapNames, m_strEffectNameTemplate)) {
        m_bEffectFound = true;
        // m_bNewlySelected is left for Material::CompileMetaEffect to take, which then forgets the
        // Lua variables found for the previous effect.
        m_bNewlySelected = true;
        m_pCurrentTechnique = nullptr;
        Effect::Assign(*found);
        if (IsMeta())
            SetLuaHost(&manager->GetLuaHost());
        m_strCurrentTechniqueName.clear();
    } else {
        std::string line =
            OwnerName() + ": FAILED to find suitable effect \"" + m_strEffectNameTemplate + "\" with maps:";
        for (const std::string& mapName : mapNames)
            line += " " + mapName;
        LogPrintf(&g_Log, "%s\n", line.c_str());
    }
    // Either way the technique must be set up again.
    m_bTechniqueReady = false;
}

void MaterialEffect::BindMapVariables()
{
    for (int slot = 0; slot < MapSlotCount; ++slot) {
        m_MapBindings[slot].Bind(*m_pCurrentTechnique, m_Slots[slot].name);
        if (m_Slots[slot].enabled) {
            m_Slots[slot].map->UpdateTransform();
            // A forced update, so newly bound variables receive the map's values even if its
            // changed flag was already taken.
            m_MapBindings[slot].Update(m_Slots[slot].map, true);
        }
    }
}

void MaterialEffect::SetupTechnique()
{
    if (!m_bEffectFound)
        return;
    EnsureDevice();
    // States changed while binding and applying passes here are pushed and popped, leaving the
    // device state as it was.
    m_pStateManager->PushStates();
    if (GetTechniqueCount() == 0) {
        LogPrintf(&g_Log, "Can't find valid technique in selected effect %s\n%s", GetName().c_str(), "");
        m_bTechniqueReady = false;
        m_pCurrentTechnique = nullptr;
        m_pStateManager->PopStates();
        return;
    }
    m_pCurrentTechnique = &GetTechnique(0);
    BindMapVariables();
    m_StandardVariables.clear();
    BindStandardVariables(*m_pCurrentTechnique);
    // The OmniPass name switches to multi-light drawing: light variables are bound, an ambient
    // technique is found, and light variables are filled from device slot 0 when the scene has
    // lights.
    if (m_pCurrentTechnique->GetName() == "OmniPass") {
        m_bOmniPass = true;
        BindLightVariables();
        SetupAmbientEffect();
        LightManager* lights = m_pStateManager->GetLightManager();
        std::vector<MaterialLight> list;
        if (lights && GetMaterialScene())
            GetMaterialScene()->GetLights(lights, &list);
        if (!list.empty())
            SetLightVariables(0);
    } else {
        // Clears any ambient technique left from an earlier OmniPass selection.
        m_AmbientTechnique.Clear();
    }
    UpdateStandardVariables(0);
    // Called for its side effect of setting m_nPassCount, which bounds the loop below.
    GetPassCount();
    UpdateMaps(0);
    for (int pass = 0; pass < m_nPassCount; ++pass)
        m_pCurrentTechnique->ApplyPass(pass);
    m_bTechniqueReady = true;
    m_pStateManager->PopStates();
}

void MaterialEffect::SetupAmbientEffect()
{
    std::vector<std::string> mapNames;
    // The ambient effect is chosen by a reduced map set: diffuse under either diffuse slot and
    // light, with bump and environment alpha only together with environment.
    if (m_Slots[MapDiffuse].enabled || m_Slots[MapDiffuseAlpha].enabled)
        mapNames.push_back("Diffuse");
    if (m_Slots[MapLight].enabled)
        mapNames.push_back("Light");
    if (m_Slots[MapEnvironment].enabled) {
        mapNames.push_back("Environment");
        if (m_Slots[MapBump].enabled)
            mapNames.push_back("Bump");
        if (m_Slots[MapEnvironmentAlpha].enabled)
            mapNames.push_back("EnvironmentAlpha");
    }
    EffectManager* manager = EffectManager::GetInstance(Storage::GetMainStorage());
    m_pAmbientEffect = manager->FindEffect(mapNames, m_strAmbientNameTemplate);
    m_strAmbientEffectName = m_pAmbientEffect ? m_pAmbientEffect->GetName() : std::string();
    if (!m_pAmbientEffect) {
        std::string line =
            OwnerName() + ": FAILED to find suitable ambient effect \"" + m_strAmbientNameTemplate + "\" with maps:";
        for (const std::string& mapName : mapNames)
            line += " " + mapName;
        LogPrintf(&g_Log, "%s\n", line.c_str());
        return;
    }
    if (m_pAmbientEffect->IsMeta()) {
        m_pAmbientEffect->SetLuaHost(&manager->GetLuaHost());
        const int32_t bump = static_cast<int32_t>(m_Bump.GetTexCoordIndex());
        const int32_t light = static_cast<int32_t>(m_Light.GetTexCoordIndex());
        const int32_t environmentAlpha = static_cast<int32_t>(m_EnvironmentAlpha.GetTexCoordIndex());
        // The ambient text reads the map indices through pointers to these locals, which stay
        // valid only for the Update call below.
        const LuaStaticVariables variables = {{"BumpTexCoordIndex", &bump},
                                              {"LightTexCoordIndex", &light},
                                              {"EnvironmentAlphaTexCoordIndex", &environmentAlpha}};
        const std::string& sourceName = m_pAmbientEffect->GetSourceName();
        // A refused file leaves no ambient technique, so the bindings are only cleared.
        if (IsMetaTextRefused(sourceName)) {
            m_AmbientTechnique.Clear();
            BindAmbientVariables();
            return;
        }
        const uint64_t started = manager->GetProcessorClock().GetThreadTime();
        LuaBlockEnvironment::Instance().SetSourceName(sourceName);
        LuaBlockBudget::ShareAcrossTexts(true, manager->GetMetaEffectTimeUsed(sourceName));
        // Unlike the material's text, the ambient text runs once, within the same shared budget
        // and file time, and its output is parsed even if the run hit a bound.
        m_pAmbientEffect->GetMetaText().Update(variables);
        const bool bounded = MetaTextRanIntoBound();
        LuaBlockBudget::ShareAcrossTexts(false);
        if (bounded)
            RefuseMetaText(sourceName);
        m_pAmbientEffect->ParseGeneratedText();
        AddMetaTextTime(sourceName, started, bounded);
    }
    if (m_pAmbientEffect->GetTechniqueCount() == 0)
        return;
    // Only the ambient effect's first technique is used.
    m_AmbientTechnique.Assign(m_pAmbientEffect->GetTechnique(0));
    BindAmbientVariables();
    // The ambient technique's standard variables join the same list as the main technique's, so
    // both are refreshed together.
    BindStandardVariables(m_AmbientTechnique);
}

void MaterialEffect::BindAmbientVariables()
{
    // Bindings 0 to 4 are Diffuse, Light, Environment, Bump and EnvironmentAlpha, in that order;
    // ApplyAmbientPass relies on it.
    for (MapVariableBinding& binding : m_AmbientBindings)
        binding.Clear();
    m_AmbientTextureFactor.reset();
    if (m_Slots[MapDiffuse].enabled || m_Slots[MapDiffuseAlpha].enabled)
        m_AmbientBindings[0].Bind(m_AmbientTechnique, "Diffuse");
    if (m_Slots[MapLight].enabled)
        m_AmbientBindings[1].Bind(m_AmbientTechnique, "Light");
    const auto factor = m_AmbientTechnique.GetVariables().find("TextureFactor");
    if (factor != m_AmbientTechnique.GetVariables().end())
        m_AmbientTextureFactor = factor->second.variable;
    if (m_Slots[MapEnvironment].enabled) {
        m_AmbientBindings[2].Bind(m_AmbientTechnique, "Environment");
        if (m_Slots[MapBump].enabled)
            m_AmbientBindings[3].Bind(m_AmbientTechnique, "Bump");
        if (m_Slots[MapEnvironmentAlpha].enabled)
            m_AmbientBindings[4].Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
}

int MaterialEffect::GetPassCount()
{
    if (!m_pCurrentTechnique) {
        m_nPassCount = 1;
        return m_nPassCount;
    }
    const int passes = static_cast<int>(m_pCurrentTechnique->GetPassCount());
    // OmniPass counts the technique's passes once per enabled light plus the ambient passes: 2
    // technique passes, 3 enabled lights and 1 ambient pass give 7.
    if (m_bOmniPass)
        m_nPassCount = passes * m_pStateManager->GetEnabledLightCount() +
                       static_cast<int>(m_AmbientTechnique.GetPassCount());
    else
        m_nPassCount = passes;
    return m_nPassCount;
}

int MaterialEffect::TechniquePassForPass(int pass) const
{
    if (!m_bOmniPass || !m_pCurrentTechnique)
        return pass;
    const int ambient = static_cast<int>(m_AmbientTechnique.GetPassCount());
    const int passes = static_cast<int>(m_pCurrentTechnique->GetPassCount());
    // Ambient passes keep their number, and later passes cycle through the technique: with 1
    // ambient pass and 2 technique passes, pass 4 maps to (4 - 1) % 2 = 1.
    if (pass < ambient || passes == 0)
        return pass;
    return (pass - ambient) % passes;
}

int MaterialEffect::LightSlotForPass(int pass) const
{
    const int ambient = m_bOmniPass ? static_cast<int>(m_AmbientTechnique.GetPassCount()) : 0;
    const int passes = m_pCurrentTechnique ? static_cast<int>(m_pCurrentTechnique->GetPassCount()) : 0;
    if (passes == 0)
        return -1;
    // k says which enabled light the pass draws, and the loop returns the device slot of the k-th
    // enabled light. Pass 4 with 1 ambient and 2 technique passes gives k = 1, so with lights in
    // slots 0 and 2 the result is 2. Too few lights give -1.
    const int k = (pass - ambient) / passes;
    if (k < 0)
        return -1;
    int seen = 0;
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot) {
        if (!m_pStateManager->CachedLight(slot).enable)
            continue;
        if (seen++ == k)
            return static_cast<int>(slot);
    }
    return -1;
}

void MaterialEffect::UpdateMaps(int lightSlot)
{
    for (int slot = 0; slot < MapSlotCount; ++slot) {
        if (!m_Slots[slot].enabled)
            continue;
        m_Slots[slot].map->UpdateTransform();
        m_MapBindings[slot].Update(m_Slots[slot].map, false);
    }
    UpdateStandardVariables(lightSlot);
}

void MaterialEffect::ApplyPass(int pass)
{
    for (auto& watched : m_WatchedTexCoords) {
        // The coordinate indices the meta text read are compared every pass; a change sets
        // m_bRecompile for Material::SetPass to take.
        const auto index = static_cast<int32_t>(m_Slots[watched.first].map->GetTexCoordIndex());
        if (index != watched.second) {
            m_bRecompile = true;
            watched.second = index;
        }
    }
    if (!m_pCurrentTechnique)
        return;
    // Maps and standard variables are refreshed for the light this pass draws.
    UpdateMaps(LightSlotForPass(pass));
    if (m_bOmniPass)
        ApplyOmniPass(pass);
    else
        m_pCurrentTechnique->ApplyPass(TechniquePassForPass(pass));
}

void MaterialEffect::ApplyOmniPass(int pass)
{
    // Passes below the ambient pass count draw ambient; the rest draw one light each.
    if (pass < static_cast<int>(m_AmbientTechnique.GetPassCount())) {
        ApplyAmbientPass(pass);
    } else {
        const int slot = LightSlotForPass(pass);
        if (slot < 0)
            LogPrintf(&g_Log,
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      OwnerName().c_str());
        else
            SetLightVariables(slot);
        m_pCurrentTechnique->ApplyPass(TechniquePassForPass(pass));
    }
    // Only pass 0 writes depth; later passes draw over it with the multipass depth bias, and pass
    // 0 resets the bias to zero.
    m_pStateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    m_pStateManager->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(g_fMultipassDepthBias));
}

void MaterialEffect::ApplyAmbientPass(int pass)
{
    // The merged DiffuseAlpha map is preferred over Diffuse when it has frames. Every ambient
    // binding is forced, so values are pushed whatever the maps' change flags.
    if (!m_DiffuseAlpha.GetFrames().empty())
        m_AmbientBindings[0].Update(&m_DiffuseAlpha, true);
    else if (!m_Diffuse.GetFrames().empty())
        m_AmbientBindings[0].Update(&m_Diffuse, true);
    if (m_Slots[MapLight].enabled)
        m_AmbientBindings[1].Update(&m_Light, true);
    if (m_Slots[MapEnvironment].enabled) {
        m_AmbientBindings[2].Update(&m_Environment, true);
        if (m_Slots[MapBump].enabled)
            m_AmbientBindings[3].Update(&m_Bump, true);
        if (m_Slots[MapEnvironmentAlpha].enabled)
            m_AmbientBindings[4].Update(&m_EnvironmentAlpha, true);
    }
    if (m_AmbientTextureFactor)
        m_AmbientTextureFactor->SetDWORD(m_pStateManager->GetRenderState(D3DRS_AMBIENT));
    m_AmbientTechnique.ApplyPass(pass);
    // After the pass, stage 0's second colour argument is pointed at the texture factor and
    // lighting is switched off, overriding those states from the technique pass.
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
}

bool MaterialEffect::SelectTechnique(const std::string& name)
{
    // Asking for the current name again returns false, as does an unknown name; a match rebinds
    // map and standard variables to the new technique.
    if (!m_bEffectFound || name == m_strCurrentTechniqueName)
        return false;
    for (size_t index = 0; index < GetTechniqueCount(); ++index) {
        if (GetTechnique(index).GetName() != name)
            continue;
        m_pCurrentTechnique = &GetTechnique(index);
        BindMapVariables();
        m_StandardVariables.clear();
        BindStandardVariables(*m_pCurrentTechnique);
        m_strCurrentTechniqueName = name;
        return true;
    }
    return false;
}

void MaterialEffect::SetFixedFunctionFallback()
{
    // Stage 0 passes the vertex diffuse colour and alpha through unchanged, and disabling stage 1
    // ends the texture cascade there.
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pStateManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pStateManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

bool MaterialEffect::MetaTextRanIntoBound()
{
    // A spent block budget, a bound reported by the block environment, or the Lua host reaching
    // its memory limit each counts as a bound.
    return LuaBlockBudget::IsSpent() || LuaBlockEnvironment::Instance().RanIntoBound() ||
           EffectManager::GetInstance(Storage::GetMainStorage())->GetLuaHost().ReachedMemoryLimit();
}

void MaterialEffect::RefuseMetaText(const std::string& sourceName)
{
    EffectManager::GetInstance(Storage::GetMainStorage())->RefuseMetaEffect(sourceName);
    // Recording the source here keeps IsMetaTextRefused from logging the refusal again for this
    // effect.
    m_RefusalsLogged.insert(sourceName);
    LogPrintf(&g_Log,
              "Material %s: the Lua blocks of effect file %s ran into a bound; the file is refused for every later "
              "material\n",
              OwnerName().c_str(), sourceName.c_str());
}

void MaterialEffect::AddMetaTextTime(const std::string& sourceName, uint64_t started, bool bounded)
{
    EffectManager* manager = EffectManager::GetInstance(Storage::GetMainStorage());
    const uint64_t now = manager->GetProcessorClock().GetThreadTime();
    // A clock reading earlier than the start counts as no time.
    manager->AddMetaEffectTimeUsed(sourceName, now > started ? now - started : 0);
    // The limit is the millisecond budget times 10000 in the clock's units. A compile that hit a
    // bound was already refused by its caller, so only an unbounded compile that brings the file's
    // total to the limit refuses it here.
    constexpr uint64_t kLimit = LuaBlockBudget::kMaxProcessorMilliseconds * uint64_t{10000};
    if (bounded || manager->GetMetaEffectTimeUsed(sourceName) < kLimit)
        return;
    LogPrintf(&g_Log,
              "Material %s: the compiles of effect file %s have used the %d ms of processor time they may take "
              "together, the reading of the texts their blocks generated included\n",
              OwnerName().c_str(), sourceName.c_str(), LuaBlockBudget::kMaxProcessorMilliseconds);
    RefuseMetaText(sourceName);
}

bool MaterialEffect::IsMetaTextRefused(const std::string& sourceName)
{
    if (!EffectManager::GetInstance(Storage::GetMainStorage())->IsMetaEffectRefused(sourceName))
        return false;
    // Logged once per source file for each MaterialEffect.
    if (m_RefusalsLogged.insert(sourceName).second)
        LogPrintf(&g_Log,
                  "Material %s: effect file %s refused without running its Lua blocks: they ran into a bound "
                  "before\n",
                  OwnerName().c_str(), sourceName.c_str());
    return true;
}

const int32_t* MaterialEffect::WatchMapTexCoordVariable(const std::string& name)
{
    for (int slot = 0; slot < MapSlotCount; ++slot) {
        if (!m_Slots[slot].enabled || name != m_Slots[slot].name + "TexCoordIndex")
            continue;
        // DiffuseAlpha shares the name "Diffuse", so it answers for that name only while the
        // Diffuse slot is disabled.
        if (slot == MapDiffuseAlpha && m_Slots[MapDiffuse].enabled)
            continue;
        // The current index becomes the watched value that ApplyPass compares against, and its
        // address becomes the Lua variable's location.
        int32_t& entry = m_WatchedTexCoords[slot];
        entry = static_cast<int32_t>(m_Slots[slot].map->GetTexCoordIndex());
        return &entry;
    }
    return nullptr;
}

// Standard variables.

void MaterialEffect::BindStandardVariables(Technique& technique)
{
    // Names the technique lacks are not added. Entries are appended, so callers clear
    // m_StandardVariables first when replacing the technique.
    FillStandardVariableNames(m_StandardNames);
    const TechniqueVariableTable& table = technique.GetVariables();
    for (const auto& entry : m_StandardNames) {
        const auto it = table.find(entry.first);
        if (it != table.end())
            m_StandardVariables.emplace_back(it->second.variable, entry.second);
    }
}

void MaterialEffect::UpdateStandardVariables(int lightSlot)
{
    // Clearing the fetched flag makes the first light variable of this update read the scene
    // lights and the rest reuse them.
    m_bUpdateLightsFetched = false;
    for (auto& entry : m_StandardVariables)
        if (entry.first)
            UpdateStandardVariable(*entry.first, entry.second, lightSlot);
}

D3DMATERIAL9 MaterialEffect::DeviceMaterial() const
{
    D3DMATERIAL9 material = {};
    // With no device the material is all zero.
    IDirect3DDevice9* device = m_pDevice ? m_pDevice : m_pStateManager->GetDevice();
    if (device)
        device->GetMaterial(&material);
    return material;
}

void MaterialEffect::UpdateStandardVariable(EffectVariable& variable, StandardVariableId id, int lightSlot)
{
    DeviceStateManager& states = *m_pStateManager;
    // World, view and projection come from the state manager's cached transforms.
    const D3DXMATRIX world(*states.CachedTransform(D3DTS_WORLD));
    const D3DXMATRIX view(*states.CachedTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*states.CachedTransform(D3DTS_PROJECTION));
    switch (id) {
    case SV_WorldViewProjectionMatrix:
        // Row-vector order: world, then view, then projection.
        variable.SetMatrix(Transposed(world * view * projection));
        break;
    case SV_ViewProjectionMatrix:
        variable.SetMatrix(Transposed(view * projection));
        break;
    case SV_WorldViewMatrix:
        variable.SetMatrix(Transposed(world * view));
        break;
    case SV_WorldMatrix:
        variable.SetMatrix(Transposed(world));
        break;
    case SV_InverseWorldMatrix:
        variable.SetMatrix(Transposed(Inverse(world)));
        break;
    case SV_InverseTransposeWorldMatrix:
        // The inverse transpose would be transposed again for upload, and the two transposes
        // cancel, so the plain inverse is sent.
        variable.SetMatrix(Inverse(world));
        break;
    case SV_InverseTransposeWorldViewMatrix:
        variable.SetMatrix(Inverse(world * view));
        break;
    case SV_InverseTransposeViewMatrix:
        variable.SetMatrix(Inverse(view));
        break;
    case SV_ProjectionMatrix:
        variable.SetMatrix(Transposed(projection));
        break;
    case SV_ViewMatrix:
        variable.SetMatrix(Transposed(view));
        break;
    case SV_EyePosition: {
        D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
        // A missing scene or eye position sends the origin.
        if (!GetMaterialScene() || !GetMaterialScene()->GetEyePosition(&eye))
            eye = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        variable.SetVector(D3DXVECTOR4(eye.x, eye.y, eye.z, 0.0f));
        break;
    }
    case SV_TextureFactor: {
        BYTE opacity = m_DiffuseAlpha.GetOpacity();
        // Opacity comes from Diffuse if enabled, else Projection if enabled, else DiffuseAlpha,
        // and goes in the top byte: opacity 128 gives 0x80000000.
        if (m_Slots[MapDiffuse].enabled)
            opacity = m_Diffuse.GetOpacity();
        else if (m_Slots[MapProjection].enabled)
            opacity = m_Projection.GetOpacity();
        variable.SetDWORD(static_cast<DWORD>(opacity) << 24);
        break;
    }
    case SV_NormalizationCubeMap:
        // After a failed creation the variable is left as is; otherwise the cube map is created on
        // first need.
        if (IsNormalizationCubeMapFailed())
            break;
        if (!GetNormalizationCubeMap())
            CreateNormalizationCubeMap();
        variable.SetTexture(GetNormalizationCubeMap());
        break;
    case SV_MaterialDiffuse: {
        const D3DCOLORVALUE diffuse = DeviceMaterial().Diffuse;
        variable.SetVector(D3DXVECTOR4(diffuse.r, diffuse.g, diffuse.b, diffuse.a));
        break;
    }
    case SV_EnvironmentType:
        variable.SetDWORD(m_Environment.GetCube() ? 3 : 2);
        break;
    case SV_SpecularType:
        variable.SetDWORD(m_Specular.GetCube() ? 3 : 2);
        break;
    case SV_FogColor:
        variable.SetVector(UnpackColour(states.GetRenderState(D3DRS_FOGCOLOR)));
        break;
    case SV_FogDensity: {
        const float density = BitsFloat(states.GetRenderState(D3DRS_FOGDENSITY));
        variable.SetVector(D3DXVECTOR4(density, density, density, density));
        break;
    }
    case SV_FogLinearParameters: {
        const float start = BitsFloat(states.GetRenderState(D3DRS_FOGSTART));
        const float end = BitsFloat(states.GetRenderState(D3DRS_FOGEND));
        // Start 10 and end 50 give (1/40, 50, 0, 0).
        variable.SetVector(D3DXVECTOR4(1.0f / (end - start), end, 0.0f, 0.0f));
        break;
    }
    case SV_Ambient:
        variable.SetDWORD(states.GetRenderState(D3DRS_AMBIENT));
        break;
    case SV_FogMode:
        // The vertex fog's mode, for vertex programs that must write the fog factor themselves.
        variable.SetDWORD(states.GetRenderState(D3DRS_FOGVERTEXMODE));
        break;
    case SV_AmbientColor:
        variable.SetVector(UnpackColour(states.GetRenderState(D3DRS_AMBIENT)));
        break;
    case SV_Time: {
        const auto seconds = static_cast<float>(m_Timer.GetTime());
        variable.SetVector(D3DXVECTOR4(seconds, seconds, seconds, seconds));
        break;
    }
    case SV_DepthBias:
        variable.SetVector(D3DXVECTOR4(BitsFloat(states.GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f));
        break;
    case SV_ClipPlane: {
        // Kept as is when clip plane 0 is off or there is no device.
        D3DXVECTOR4 plane(0.0f, 0.0f, 0.0f, 1.0f);
        IDirect3DDevice9* device = m_pDevice ? m_pDevice : states.GetDevice();
        if ((states.GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && device)
            device->GetClipPlane(0, &plane.x);
        variable.SetVector(plane);
        break;
    }
    default:
        // Every other id is a light variable.
        WriteLightVariable(variable, id, lightSlot);
        break;
    }
}

std::vector<D3DXVECTOR4>& MaterialEffect::LightArray(StandardVariableId id)
{
    // Each listed light id has its own scratch array, so arrays set for different ids in one
    // update don't overwrite each other; ids not listed share one.
    switch (id) {
    case SV_LightPosition:
        return m_LightArrays[0];
    case SV_LightRangeValues:
        return m_LightArrays[1];
    case SV_LightMaterialAmbient:
        return m_LightArrays[2];
    case SV_LightMaterialDiffuse:
        return m_LightArrays[3];
    case SV_LightMaterialSpecular:
        return m_LightArrays[4];
    case SV_LightRange:
        return m_LightArrays[5];
    case SV_LightDirection:
        return m_LightArrays[6];
    case SV_LightType:
        return m_LightArrays[8];
    default:
        return m_LightArrays[7];
    }
}

bool MaterialEffect::UpdateLights(const std::vector<MaterialLight>** lights)
{
    // Scene lights are fetched once per UpdateStandardVariables and reused by every light variable
    // in that update.
    if (!m_bUpdateLightsFetched) {
        LightManager* manager = m_pStateManager->GetLightManager();
        m_bUpdateHasLightManager = manager && GetMaterialScene();
        m_UpdateLights.clear();
        if (m_bUpdateHasLightManager)
            GetMaterialScene()->GetLights(manager, &m_UpdateLights);
        m_bUpdateLightsFetched = true;
    }
    *lights = &m_UpdateLights;
    return m_bUpdateHasLightManager;
}

void MaterialEffect::WriteLightVariable(EffectVariable& variable, StandardVariableId id, int lightSlot)
{
    const std::vector<MaterialLight>* fetched = nullptr;
    const bool haveManager = UpdateLights(&fetched);
    const std::vector<MaterialLight>& lights = *fetched;
    const D3DMATERIAL9 material = DeviceMaterial();
    const D3DXVECTOR4 ambient = UnpackColour(m_pStateManager->GetRenderState(D3DRS_AMBIENT));
    const auto count = static_cast<uint32_t>(lights.size());

    if (variable.GetType() == EffectVariable::TVVectorArray) {
        // Array variables are left untouched without a light manager and a scene.
        if (!haveManager)
            return;
        const uint32_t declared = variable.GetMaxArrayLength();
        uint32_t length = count;
        D3DXVECTOR4 padding(0.0f, 0.0f, 0.0f, 0.0f);
        // Position, diffuse, range, direction and type fill the declared length, and position pads
        // with FLT_MAX so unused entries lie far off. Specular and shader parameters stop at the
        // smaller of the declared length and the light count. Declared 4 with 2 lights gives
        // position entries 2 and 3 of (FLT_MAX, FLT_MAX, FLT_MAX, 0) and a specular array of 2.
        switch (id) {
        case SV_LightPosition:
            length = declared;
            padding = D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
            break;
        case SV_LightMaterialDiffuse:
        case SV_LightRange:
        case SV_LightDirection:
        case SV_LightType:
            length = declared;
            break;
        case SV_LightMaterialSpecular:
        case SV_ShaderLightParameters:
            length = std::min(declared, count);
            break;
        default:
            break;
        }
        // With no lights, a length taken from the light count is 0 and nothing is written.
        if (length == 0)
            return;
        std::vector<D3DXVECTOR4>& values = LightArray(id);
        values.assign(length, padding);
        // Only as many entries as there are lights are computed; the rest keep the padding.
        for (uint32_t i = 0; i < std::min(length, count); ++i) {
            const MaterialLight& light = lights[i];
            const D3DLIGHT9& d3d = light.light;
            switch (id) {
            case SV_LightPosition:
                values[i] = light.position;
                break;
            case SV_LightRangeValues:
                values[i] = RangeValues(d3d);
                break;
            case SV_LightMaterialAmbient:
                values[i] = LitAmbient(ambient, d3d, material, 0.0f);
                break;
            case SV_LightMaterialDiffuse: {
                const D3DXVECTOR4 product = Product(material.Diffuse, d3d.Diffuse);
                values[i] = D3DXVECTOR4(product.x, product.y, product.z, 1.0f);
                break;
            }
            case SV_LightMaterialSpecular:
                values[i] = Product(material.Specular, d3d.Specular);
                break;
            case SV_LightRange:
                values[i] = D3DXVECTOR4(light.range, light.range, light.range, 0.0f);
                break;
            case SV_LightDirection:
                values[i] = D3DXVECTOR4(d3d.Direction.x, d3d.Direction.y, d3d.Direction.z, 0.0f);
                break;
            case SV_LightType:
                values[i] = TypeValues(d3d);
                break;
            default:
                values[i] = ShaderParameters(light);
                break;
            }
        }
        variable.SetVectorArray(values.data(), length);
        return;
    }

    // When no device light is enabled, first stays all zero: ambient is then scene ambient times
    // material ambient, and diffuse is zero with alpha 1.
    D3DLIGHT9 first = {};
    const bool haveFirst = GetFirstEnabledLight(*m_pStateManager, &first);
    // Per-slot variables read the scene light at lightSlot, which must be a valid index into the
    // fetched list.
    const bool slotLight = lightSlot >= 0 && haveManager && static_cast<uint32_t>(lightSlot) < count;
    // In OmniPass drawing, position, range values, ambient, diffuse and specular are left to
    // SetLightVariables; otherwise they come from the device's first enabled light.
    switch (id) {
    case SV_LightPosition:
        if (!m_bOmniPass && haveFirst)
            variable.SetVector(D3DXVECTOR4(first.Position.x, first.Position.y, first.Position.z, 0.0f));
        break;
    case SV_LightRangeValues:
        if (!m_bOmniPass && haveFirst)
            variable.SetVector(RangeValues(first));
        break;
    case SV_LightMaterialAmbient:
        if (!m_bOmniPass)
            variable.SetVector(LitAmbient(ambient, first, material, 0.0f));
        break;
    case SV_LightMaterialAmbientFactor:
        // The same ambient as a colour, for the texture factor of fixed-function stages.
        variable.SetDWORD(PackedColour(LitAmbient(ambient, first, material, 1.0f)));
        break;
    case SV_LightMaterialDiffuse:
        if (!m_bOmniPass) {
            const D3DXVECTOR4 product = Product(material.Diffuse, first.Diffuse);
            variable.SetVector(D3DXVECTOR4(product.x, product.y, product.z, 1.0f));
        }
        break;
    case SV_LightMaterialSpecular:
        if (!m_bOmniPass && haveFirst)
            variable.SetVector(Product(material.Specular, first.Specular) * 3.3f);
        break;
    case SV_LightRange:
        if (slotLight) {
            const float range = lights[lightSlot].range;
            variable.SetVector(D3DXVECTOR4(range, range, range, range));
        }
        break;
    case SV_LightDirection:
        if (slotLight) {
            const D3DVECTOR& direction = lights[lightSlot].light.Direction;
            variable.SetVector(D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f));
        }
        break;
    case SV_ShaderLightParameters:
        if (slotLight)
            variable.SetVector(ShaderParameters(lights[lightSlot]));
        break;
    case SV_LightType:
        if (slotLight)
            variable.SetVector(TypeValues(lights[lightSlot].light));
        break;
    default:
        break;
    }
}

void MaterialEffect::BindLightVariables()
{
    // A name the technique lacks leaves its entry null.
    for (int i = 0; i < 8; ++i)
        m_LightVariables[i] = m_pCurrentTechnique->GetVariable(kLightVariableNames[i]);
}

void MaterialEffect::SetLightVariables(int deviceLightSlot)
{
    // Nothing is written for a slot outside the device's light range or when the technique has no
    // LightPosition variable.
    if (deviceLightSlot < 0 || deviceLightSlot >= static_cast<int>(DeviceStateManager::kLightCount) ||
        !m_LightVariables[0])
        return;
    // Light data comes from the state manager's cache of device lights, and the colours are the
    // device material's times the light's.
    const D3DLIGHT9 light = m_pStateManager->CachedLight(static_cast<DWORD>(deviceLightSlot)).light;
    const D3DMATERIAL9 material = DeviceMaterial();
    m_LightVariables[LV_Position]->SetVector(D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0.0f));
    m_LightVariables[LV_Diffuse]->SetVector(Product(material.Diffuse, light.Diffuse));
    m_LightVariables[LV_Ambient]->SetVector(Product(material.Ambient, light.Ambient));
    m_LightVariables[LV_Specular]->SetVector(Product(material.Specular, light.Specular));
    m_LightVariables[LV_RangeValues]->SetVector(RangeValues(light));
    m_LightVariables[LV_Attenuations]->SetVector(
        D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f));
}

/*
 * Describes a surface: its fixed-function colours, alpha reference and culling, optional JSON
 * properties, named static variables, and a MaterialEffect holding the maps and the selected
 * shader effect. Any change that affects the effect choice sets m_bDirty. Every query that needs a
 * technique first runs UpdateEffect, which selects the effect, applies the diffuse colour mix,
 * compiles a Lua meta effect and sets up the technique, in that order. Static variables carry
 * integer values into the meta text and into the technique. SetPass writes them each pass and
 * turns a coordinate-index change seen by the effect into a fresh compile.
 */
#include "Engine/Material.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/EffectManager.h"
#include "Engine/LuaBlockBudget.h"
#include "Engine/MainStorage.h"
#include "Log.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

bool g_bDumpCompiledMetaEffects = false;

// The most runs of a meta effect's text in one compile; the shipped ones need two.
constexpr int kMaxMetaTextRuns = 16;

// Mode names for the diffuseMixMode property; ApplyColorMix falls back to 1 for any name not
// listed.
const std::map<std::string, int32_t>& ColorMixModes()
{
    static const std::map<std::string, int32_t> modes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
    return modes;
}

// Default colours are white diffuse and ambient with everything else zero; CreateBlankMaterial
// zeroes them all instead.
void SetEmptyColours(D3DMATERIAL9& colours)
{
    colours = {};
    colours.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    colours.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
}

void WriteDump(const std::string& effectName, const std::string& text)
{
    // The result is ignored, so an existing folder is fine; a file that cannot be opened leaves no
    // dump and no log line.
    CreateDirectoryA("CompiledMetaEffects", nullptr);
    std::FILE* file = std::fopen(CompiledMetaEffectDumpPath(effectName).c_str(), "wb");
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

} // namespace

void SetDumpCompiledMetaEffects(bool dump)
{
    g_bDumpCompiledMetaEffects = dump;
}

std::string CompiledMetaEffectDumpPath(const std::string& effectName)
{
    std::string safe;
    // Path separators, colons and control characters become '_', and a dot right after a dot is
    // dropped, so the name never holds two dots in a row: "a../b" becomes "a._b", giving
    // "CompiledMetaEffects\a._b.xml".
    for (const char c : effectName) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '.' && !safe.empty() && safe.back() == '.')
            continue;
        safe += (c == '\\' || c == '/' || c == ':' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    return "CompiledMetaEffects\\" + safe + ".xml";
}

Material* CreateBlankMaterial()
{
    Material* material = new Material();
    material->colours = {};
    return material;
}

Material::Material() : m_Effect(this)
{
    SetEmptyColours(colours);
}

Material::Material(const MaterialDescription& description, const TextureImages& images, ISceneContext& scene)
    : m_Effect(this)
{
    name = description.name;
    colours = description.colours;
    // Metadata that fails to parse is logged and leaves the properties null, which ApplyColorMix
    // treats as no mix.
    if (description.hasMetadata) {
        try {
            m_Properties = nlohmann::json::parse(description.metadata);
        } catch (const nlohmann::json::exception& error) {
            LogPrintf(&g_Log, "Material %s: metadata is not valid JSON: %s\n", name.c_str(), error.what());
            m_Properties = nullptr;
        }
    }
    m_nAlphaRef = static_cast<DWORD>(description.alphaRef);
    twoSided = description.twoSided;
    m_Effect.LoadMaps(description, images, scene);
}

Material::Material(const Material& other, const std::string& newName) : m_Effect(this)
{
    colours = other.colours;
    name = other.name;
    twoSided = other.twoSided;
    m_Effect.CopyFrom(other.m_Effect);
    m_nAlphaRef = other.m_nAlphaRef;
    m_StaticVariables = other.m_StaticVariables;
    m_LuaVariables = other.m_LuaVariables;
    RebindLuaVariables();
    m_Properties = other.m_Properties;
    m_Effect.EnsureDevice();
    m_Effect.SetOwner(this);
    m_Effect.BuildSlotTable();
    m_Effect.SelectEffect();
    name = newName;
    m_bDirty = true;
}

Material::~Material() = default;

void Material::RebindLuaVariables()
{
    // Each Lua variable that had a location is pointed at this material's watched coordinate index
    // for the slot whose name plus "TexCoordIndex" matches, else at the static variable of that
    // name; null entries are left alone.
    for (auto& entry : m_LuaVariables) {
        if (!entry.second)
            continue;
        entry.second = nullptr;
        for (const auto& watched : m_Effect.GetWatchedTexCoords())
            if (entry.first == m_Effect.GetSlots()[watched.first].name + "TexCoordIndex")
                entry.second = &watched.second;
        if (!entry.second) {
            const auto it = m_StaticVariables.find(entry.first);
            if (it != m_StaticVariables.end())
                entry.second = &it->second.value;
        }
    }
}

int Material::GetPassCount()
{
    if (m_bDirty)
        UpdateEffect();
    // Zero passes when no technique could be set up, so callers draw nothing.
    return m_Effect.IsTechniqueReady() ? m_Effect.GetPassCount() : 0;
}

HRESULT Material::SetPass(IDirect3DDevice9* device, int pass)
{
    if (m_bDirty)
        UpdateEffect();
    if (!m_Effect.IsTechniqueReady())
        return E_FAIL;
    // Material colours, alpha reference and culling are set before the pass, so states the pass
    // sets are applied after them.
    device->SetMaterial(&colours);
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.SetRenderState(D3DRS_ALPHAREF, m_nAlphaRef);
    states.SetRenderState(D3DRS_CULLMODE, twoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Static values are written into the technique before the pass applies them.
    RefreshStaticVariables();
    m_Effect.ApplyPass(pass);
    // A watched texture-coordinate index changed during ApplyPass: the generated text is dropped
    // and the material marked dirty, so the next query reruns the meta text and compiles a
    // matching effect.
    if (m_Effect.TakeRecompile()) {
        m_Effect.GetMetaText().ClearGeneratedText();
        m_bDirty = true;
    }
    return 0;
}

bool Material::NeedsTangents() const
{
    // Uses whatever technique is current, without first bringing a dirty material up to date.
    const Technique* technique = m_Effect.GetCurrentTechnique();
    return technique && technique->NeedsTangents();
}

Technique* Material::GetTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    return m_Effect.IsTechniqueReady() ? m_Effect.GetCurrentTechnique() : nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    return m_Effect.IsTechniqueReady() ? &m_Effect.GetAmbientTechnique() : nullptr;
}

void Material::UpdateEffect()
{
    m_Effect.EnsureDevice();
    m_Effect.SelectEffect();
    ApplyColorMix();
    CompileMetaEffect();
    if (!m_Effect.IsTechniqueReady())
        m_Effect.SetupTechnique();
    m_bDirty = false;
}

void Material::SetEffectNameTemplate(const std::string& pattern)
{
    m_Effect.SetEffectNameTemplate(pattern);
    m_bDirty = true;
}

void Material::SetAmbientEffectNameTemplate(const std::string& pattern)
{
    m_Effect.SetAmbientNameTemplate(pattern);
    m_bDirty = true;
}

bool Material::SelectTechnique(const std::string& techniqueName)
{
    return m_Effect.SelectTechnique(techniqueName);
}

void Material::LinkTuningValues(TuningControl::TuningControl& tuning, const std::string& prefix, const void* owner)
{
    if (m_bDirty)
        UpdateEffect();
    if (!m_Effect.IsTechniqueReady())
        return;
    // The callback looks up the current technique on every call, since a recompile can replace the
    // one linked here.
    m_Effect.GetCurrentTechnique()->LinkTuningValues(
        tuning, prefix,
        [this]() -> Technique* { return m_Effect.IsTechniqueReady() ? m_Effect.GetCurrentTechnique() : nullptr; },
        owner);
}

void Material::SetMapEnabled(int slot, bool enabled)
{
    // Out-of-range slots and unchanged states return without marking the material dirty, sparing a
    // reselect.
    if (slot < 0 || slot >= MapSlotCount || m_Effect.IsSlotEnabled(slot) == enabled)
        return;
    m_Effect.SetSlotEnabled(slot, enabled);
    m_bDirty = true;
}

void Material::SetMapFrameSpeed(unsigned speed, int slot)
{
    // A slot without a map is ignored; speed 0 stops frame animation unless a fixed frame is set.
    if (Map* map = m_Effect.GetMap(slot))
        map->SetFrameSpeed(static_cast<float>(speed));
}

void Material::SetStaticVariable(const std::string& variableName, int32_t value)
{
    // Missing names are created on first use. The material is dirtied only when the value changes
    // on a variable the effect uses, and then a placeholder EffectVariable is attached if none is
    // bound. CompileMetaEffect takes a bound variable as the sign that the Lua text should read
    // this entry's value.
    StaticVariable& entry = m_StaticVariables[variableName];
    const int32_t old = entry.value;
    entry.value = value;
    if (!entry.used || old == value)
        return;
    m_bDirty = true;
    if (!entry.variable)
        entry.variable = std::make_shared<EffectVariable>(variableName.c_str(), "");
}

void Material::RefreshStaticVariables()
{
    // Selecting may replace the static variables, so it runs before the walk.
    const bool unbound = std::any_of(m_StaticVariables.begin(), m_StaticVariables.end(),
                                     [](const auto& entry) { return !entry.second.variable; });
    if (unbound && m_bDirty)
        UpdateEffect();
    for (auto& entry : m_StaticVariables) {
        StaticVariable& variable = entry.second;
        // Unbound entries are looked up by name in the current technique; a name the technique
        // lacks stays unbound and its value is not written.
        if (!variable.variable && m_Effect.IsTechniqueReady() && m_Effect.GetCurrentTechnique())
            variable.variable = m_Effect.GetCurrentTechnique()->GetVariable(entry.first);
        if (variable.variable)
            variable.variable->SetDWORD(static_cast<DWORD>(variable.value));
    }
}

void Material::OnEffectsUpdated(const std::shared_ptr<Effect>& effect)
{
    if (!effect)
        return;
    // Only an update of this material's main or ambient effect matters. The bound variables belong
    // to the old effect and are dropped, so RefreshStaticVariables looks them up again.
    if (effect->GetName() != m_Effect.GetName() && effect->GetName() != m_Effect.GetAmbientEffectName())
        return;
    m_bDirty = true;
    for (auto& entry : m_StaticVariables)
        entry.second.variable.reset();
}

void Material::DumpMaps() const
{
    std::vector<std::string> names;
    for (int slot = 0; slot < MapSlotCount; ++slot) {
        // DiffuseAlpha shares the slot name "Diffuse" and EnvironmentAlpha gets a short label;
        // names are then sorted and joined with commas.
        if (!m_Effect.IsSlotEnabled(slot))
            continue;
        if (slot == MapEnvironmentAlpha)
            names.push_back("EnvAlpha");
        else if (slot == MapDiffuseAlpha)
            names.push_back("DiffuseAlpha");
        else
            names.push_back(m_Effect.GetSlots()[slot].name);
    }
    std::sort(names.begin(), names.end());
    std::string line;
    for (const std::string& mapName : names)
        line += (line.empty() ? "" : ", ") + mapName;
    LogPrintf(&g_Log, "Material: %s\n", name.c_str());
    LogPrintf(&g_Log, "Maps: %s\n", line.c_str());
}

void Material::ApplyColorMix()
{
    // Only a properties object with diffuseMixMode asks for a mix; the effect template is then
    // switched to MatDiffMix.* unless the selected effect's name already contains MatDiffMix.
    if (!m_Properties.is_object() || !m_Properties.contains("diffuseMixMode"))
        return;
    if (m_Effect.GetName().find("MatDiffMix") == std::string::npos) {
        m_Effect.SetEffectNameTemplate("MatDiffMix.*");
        m_Effect.SelectEffect();
    }
    // Marking both used lets SetStaticVariable attach placeholder variables when their values
    // change.
    m_StaticVariables["MatDiffMixType"].used = true;
    m_StaticVariables["MatDiffMixIndex"].used = true;

    const nlohmann::json& modeValue = m_Properties["diffuseMixMode"];
    // A non-string mode is logged with its JSON text and, like an unknown name, gives mode 1.
    const std::string modeText = modeValue.is_string() ? modeValue.get<std::string>() : modeValue.dump();
    int32_t mode = 1;
    const auto it = modeValue.is_string() ? ColorMixModes().find(modeText) : ColorMixModes().end();
    if (it != ColorMixModes().end())
        mode = it->second;
    else
        LogPrintf(&g_Log, "Error: Unknown color mix mode: %s in material %s.\n", modeText.c_str(), name.c_str());
    SetStaticVariable("MatDiffMixType", mode);

    int32_t index = 0;
    // The index takes a boolean as 0 or 1, an integer as is, or a float truncated toward zero (2.9
    // gives 2); anything else is logged and leaves 0.
    if (m_Properties.contains("diffuseMixIndex")) {
        const nlohmann::json& indexValue = m_Properties["diffuseMixIndex"];
        if (indexValue.is_boolean())
            index = indexValue.get<bool>() ? 1 : 0;
        else if (indexValue.is_number_integer())
            index = indexValue.get<int32_t>();
        else if (indexValue.is_number_float())
            index = static_cast<int32_t>(indexValue.get<double>());
        else
            LogPrintf(&g_Log, "Material %s: diffuseMixIndex is not a number: %s\n", name.c_str(),
                      indexValue.dump().c_str());
    }
    SetStaticVariable("MatDiffMixIndex", index);
}

void Material::CompileMetaEffect()
{
    // A non-meta effect has no static variables for Lua to read, so the table is emptied.
    if (!m_Effect.IsMeta()) {
        m_StaticVariables.clear();
        return;
    }
    // A newly selected effect starts with no Lua variables and every static variable unused, so
    // the runs below rediscover what this effect reads.
    if (m_Effect.TakeNewlySelected()) {
        m_LuaVariables.clear();
        for (auto& entry : m_StaticVariables)
            entry.second.used = false;
    }
    CLuaMetaText& metaText = m_Effect.GetMetaText();
    // Nothing to do when the text has already run and the compiled effect is still in place.
    if (metaText.HasRun() && m_Effect.IsCompiled())
        return;
    const std::string sourceName = m_Effect.GetSourceName();
    EffectManager* manager = EffectManager::GetInstance(Storage::GetMainStorage());
    // The whole compile, the runs and the reading of the text they generated, counts towards the
    // time every compile of the file shares.
    const uint64_t started = manager->GetProcessorClock().GetThreadTime();
    bool bounded = false;
    if (!metaText.HasRun()) {
        m_Effect.ClearCompiled();
        // A file whose text ran into a bound once costs every later material nothing: it stays
        // without techniques.
        if (m_Effect.IsMetaTextRefused(sourceName)) {
            m_Effect.ClearTechniqueReady();
            return;
        }
        // The runs of one compile share one budget of work and time, and a text that reads new
        // names on every run (from the clock, say) is given kMaxMetaTextRuns runs. A run that
        // ran into a bound ends the compile with its text, and its names are not taken: they are
        // what the bound cut short. The time is shared with every other compile of the file.
        LuaBlockBudget::ShareAcrossTexts(true, manager->GetMetaEffectTimeUsed(sourceName));
        for (int run = 1;; ++run) {
            LuaBlockEnvironment::Instance().SetSourceName(sourceName);
            // Each run is handed the known variables, and the loop stops when the returned set is
            // empty, so the set holds names read beyond them; each is registered below so the next
            // run sees its value.
            const std::set<std::string> accessed = metaText.Update(m_LuaVariables);
            bounded = MaterialEffect::MetaTextRanIntoBound();
            if (bounded || accessed.empty())
                break;
            if (run == kMaxMetaTextRuns) {
                LogPrintf(&g_Log,
                          "Material %s: effect %s still reads new static variables after %d runs; using its last "
                          "text\n",
                          name.c_str(), sourceName.c_str(), run);
                bounded = true;
                break;
            }
            // Each new name is marked used and given a location: a watched map coordinate index
            // when it matches an enabled slot, else this static variable's value if one is bound,
            // else null. A text reading BumpTexCoordIndex gets the bump map's index, and its
            // second run reads nothing new.
            for (const std::string& variableName : accessed) {
                StaticVariable& entry = m_StaticVariables[variableName];
                entry.used = true;
                const int32_t*& location = m_LuaVariables[variableName];
                location = m_Effect.WatchMapTexCoordVariable(variableName);
                if (!location && entry.variable)
                    location = &entry.value;
            }
        }
        LuaBlockBudget::ShareAcrossTexts(false);
        if (bounded)
            m_Effect.RefuseMetaText(sourceName);
        if (g_bDumpCompiledMetaEffects)
            WriteDump(m_Effect.GetName(), metaText.GetGeneratedText());
    }
    if (!m_Effect.IsCompiled()) {
        // Compiled effects are cached per source file and per set of values the text read, so
        // materials whose Lua variables hold equal values share one parse.
        std::map<std::string, int32_t> values;
        for (const auto& entry : m_LuaVariables)
            if (entry.second)
                values[entry.first] = *entry.second;
        if (Effect* cached = manager->FindCompiledMetaEffect(sourceName, values)) {
            // Assigning the cached effect skips parsing; either way the technique must then be set
            // up again.
            m_Effect.Effect::Assign(*cached);
        } else {
            m_Effect.ParseGeneratedText();
            manager->AddCompiledMetaEffect(sourceName, values, m_Effect);
        }
        m_Effect.ClearTechniqueReady();
    }
    // The elapsed thread time is charged to the source file even when this call only parsed or
    // reused a compiled effect.
    m_Effect.AddMetaTextTime(sourceName, started, bounded);
}

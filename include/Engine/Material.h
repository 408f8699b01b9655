// Material: the named surface every mesh is drawn with: the fixed-function colours, two-sided
// drawing, the alpha reference, the pack's metadata, static values for effects and the embedded
// effect part with its texture maps. It selects and prepares its effect when dirty and brings
// the device into the state of one pass on request; the draw call is the caller's.
#pragma once

#include "Engine/EffectUpdateObserver.h"
#include "Engine/EffectVariable.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/MaterialDescription.h"
#include "Engine/MaterialEffect.h"

#include <d3d9.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ISceneContext;

namespace TuningControl {
class TuningControl;
}

// A named DWORD value for effects; used when a meta effect's Lua block read it.
struct StaticVariable
{
    std::shared_ptr<EffectVariable> variable;
    bool used = false;
    int32_t value = 0;
};

class Material : public EffectUpdateObserver
{
public:
    // Empty: white diffuse and ambient, both faces drawn, no maps, templates "Basic.*".
    Material();
    // From a pack's material, its maps loaded from the pack's images or the scene's storage.
    Material(const MaterialDescription& description, const TextureImages& images, ISceneContext& scene);
    // A copy of other under a new name, with maps of its own.
    Material(const Material& other, const std::string& newName);
    ~Material() override;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Drawing.
    int GetPassCount();
    // E_FAIL without a ready technique (nothing is sent), else 0.
    HRESULT SetPass(IDirect3DDevice9* device, int pass);
    // Reads the current technique as it is: call after GetPassCount or SetPass.
    bool NeedsTangents() const;
    Technique* GetTechnique();
    Technique* GetAmbientTechnique();
    bool IsOmniPass() const { return m_Effect.IsOmniPass(); }

    // Effect choice.
    void UpdateEffect();
    void SetEffectNameTemplate(const std::string& pattern);
    void SetAmbientEffectNameTemplate(const std::string& pattern);
    bool SelectTechnique(const std::string& name);
    // The current technique's tuning links; they belong to owner, who removes them before the
    // material goes.
    void LinkTuningValues(TuningControl::TuningControl& tuning, const std::string& prefix, const void* owner = nullptr);
    // The selected effect's name; empty when none was ever found.
    const std::string& GetEffectName() const { return m_Effect.GetName(); }

    // Map slots.
    bool HasMap(int slot) const { return m_Effect.IsSlotEnabled(slot); }
    void SetMapEnabled(int slot, bool enabled);
    bool HasAlphaMap() const { return m_Effect.HasAlphaMap(); }
    unsigned GetMapMask() const { return m_Effect.GetMapMask(); }
    void SetMapFrameSpeed(unsigned speed, int slot);
    MaterialEffect& GetEffect() { return m_Effect; }
    const MaterialEffect& GetEffect() const { return m_Effect; }

    DWORD GetAlphaRef() const { return m_nAlphaRef; }
    void SetAlphaRef(DWORD alphaRef) { m_nAlphaRef = alphaRef; }
    void SetStaticVariable(const std::string& name, int32_t value);
    void RefreshStaticVariables();
    const std::map<std::string, StaticVariable>& GetStaticVariables() const { return m_StaticVariables; }
    const LuaStaticVariables& GetLuaVariables() const { return m_LuaVariables; }
    bool IsDirty() const { return m_bDirty; }
    const nlohmann::json& GetProperties() const { return m_Properties; }

    void OnEffectsUpdated(const std::shared_ptr<Effect>& effect) override;
    void DumpMaps() const;

    // Read and written directly by the features that use the material.
    D3DMATERIAL9 colours;
    std::string name;
    int twoSided = 1;

private:
    void ApplyColorMix();
    void CompileMetaEffect();
    // Points the Lua variables at this material's own value locations.
    void RebindLuaVariables();

    MaterialEffect m_Effect;
    DWORD m_nAlphaRef = 0;
    std::map<std::string, StaticVariable> m_StaticVariables;
    LuaStaticVariables m_LuaVariables;
    bool m_bDirty = true;
    nlohmann::json m_Properties;
};

// A new empty material whose whole colour record, Power included, is zero; the caller owns it.
Material* CreateBlankMaterial();
// Compiled meta effects are written to "CompiledMetaEffects" while this is on (off at start).
void SetDumpCompiledMetaEffects(bool dump);
// The dump file of an effect name: separators, ':' and control characters become '_', runs of
// dots one dot; always inside "CompiledMetaEffects".
std::string CompiledMetaEffectDumpPath(const std::string& effectName);

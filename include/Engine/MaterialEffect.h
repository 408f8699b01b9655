// The effect part of a material: its eleven texture-map slots, the choice of the effect made for
// exactly its enabled maps and its own copy of it, the current technique with its map, standard
// and light variables, and the numbering of passes, "OmniPass" light passes after the passes of
// an ambient effect included. The material owns it and decides when to select; it never draws.
#pragma once

#include "Engine/AlphaMap.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/Effect.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/LightMap.h"
#include "Engine/LocalTimer.h"
#include "Engine/MapVariableBinding.h"
#include "Engine/MaterialDescription.h"
#include "Engine/MaterialScene.h"
#include "Engine/ProjectionMap.h"
#include "Engine/StandardVariables.h"

#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DeviceStateManager;
class ISceneContext;
class Material;

enum MapSlotId
{
    MapDiffuse = 0,
    MapDiffuse2 = 1,
    MapDiffuse3 = 2,
    MapBump = 3,
    MapEnvironment = 4,
    MapAlpha = 5,
    MapLight = 6,
    MapDiffuseAlpha = 7,
    MapEnvironmentAlpha = 8,
    MapProjection = 9,
    MapSpecular = 10,
    MapSlotCount = 11
};

// The slot of a pack's map id text ("Diffuse", ..., "EnvAlpha", and the slot names of 9 and
// 10); MapSlotCount for any other text.
int MapIdFromName(const std::string& idText);
// The load switch of the bump slot; the application sets it before loading the scene.
void SetBumpMapsEnabled(bool enabled);
// A map id's load switch; on when never set.
bool IsMapTypeEnabled(int mapId);
// The depth bias of OmniPass passes after the first.
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();

class MaterialEffect : public Effect
{
public:
    struct MapSlot
    {
        std::string name;
        Map* map = nullptr;
        bool enabled = false;
    };

    explicit MaterialEffect(Material* owner);
    MaterialEffect(const MaterialEffect&) = delete;
    MaterialEffect& operator=(const MaterialEffect&) = delete;

    // Copies another part's effect, maps, slots, templates and state (not its bindings, which
    // belong to the other's technique); the owner re-wires and selects afterwards.
    void CopyFrom(const MaterialEffect& other);
    void SetOwner(Material* owner) { m_pOwner = owner; }
    // Points the slot table at this part's own maps, keeping the enabled flags.
    void BuildSlotTable();
    void EnsureDevice();

    void LoadMaps(const MaterialDescription& description, const TextureImages& images, ISceneContext& scene);

    void SelectEffect();
    void SetupTechnique();
    int GetPassCount();
    void ApplyPass(int pass);
    bool SelectTechnique(const std::string& name);
    void SetFixedFunctionFallback();

    int TechniquePassForPass(int pass) const;
    int LightSlotForPass(int pass) const;

    // Standard and light variables.
    void BindStandardVariables(Technique& technique);
    void UpdateStandardVariables(int lightSlot);
    void BindLightVariables();
    void SetLightVariables(int deviceLightSlot);

    // Slots.
    Map* GetMap(int slot) const { return slot >= 0 && slot < MapSlotCount ? m_Slots[slot].map : nullptr; }
    bool IsSlotEnabled(int slot) const { return slot >= 0 && slot < MapSlotCount && m_Slots[slot].enabled; }
    void SetSlotEnabled(int slot, bool enabled);
    unsigned GetMapMask() const;
    bool HasAlphaMap() const { return m_Slots[MapAlpha].enabled || m_Slots[MapDiffuseAlpha].enabled; }
    const std::vector<MapSlot>& GetSlots() const { return m_Slots; }

    // Effect choice and state the material reads.
    const std::string& GetEffectNameTemplate() const { return m_strEffectNameTemplate; }
    void SetEffectNameTemplate(const std::string& pattern) { m_strEffectNameTemplate = pattern; }
    const std::string& GetAmbientNameTemplate() const { return m_strAmbientNameTemplate; }
    void SetAmbientNameTemplate(const std::string& pattern) { m_strAmbientNameTemplate = pattern; }
    Technique* GetCurrentTechnique() const { return m_pCurrentTechnique; }
    Technique& GetAmbientTechnique() { return m_AmbientTechnique; }
    Effect* GetAmbientEffect() const { return m_pAmbientEffect; }
    // Kept at selection, so that it outlives a reload of the manager's effect; empty for none.
    const std::string& GetAmbientEffectName() const { return m_strAmbientEffectName; }
    bool IsOmniPass() const { return m_bOmniPass; }
    void SetOmniPass() { m_bOmniPass = true; }
    bool IsEffectFound() const { return m_bEffectFound; }
    bool IsTechniqueReady() const { return m_bTechniqueReady; }
    // After a compile: the techniques were replaced, so the current one is gone too.
    void ClearTechniqueReady()
    {
        m_bTechniqueReady = false;
        m_pCurrentTechnique = nullptr;
    }
    bool TakeNewlySelected()
    {
        const bool newly = m_bNewlySelected;
        m_bNewlySelected = false;
        return newly;
    }
    bool TakeRecompile()
    {
        const bool recompile = m_bRecompile;
        m_bRecompile = false;
        return recompile;
    }
    CLocalTimer& GetTimer() { return m_Timer; }
    // The "Time" clock restarts at 0 over this parent (the frame clock by default).
    void SetClockParent(CTimer* parent) { m_Timer = CLocalTimer(1.0f, 0.0f, parent); }
    const std::vector<std::pair<std::shared_ptr<EffectVariable>, StandardVariableId>>& GetStandardVariables() const
    {
        return m_StandardVariables;
    }

    // Meta effects: when the name is an enabled slot's name + "TexCoordIndex", the slot is
    // watched and the location of its tex-coord index returned; else null.
    const int32_t* WatchMapTexCoordVariable(const std::string& name);
    const std::map<int, int32_t>& GetWatchedTexCoords() const { return m_WatchedTexCoords; }
    // A meta effect file whose Lua blocks once ran into a bound (work, memory made or held, time, output,
    // names read, runs of a compile) is refused by every later compile without running; the
    // effect manager keeps the refusals. True after a run of a text while texts share one budget
    // when that run ran into a bound.
    static bool MetaTextRanIntoBound();
    // Refuses the file from now on, logged.
    void RefuseMetaText(const std::string& sourceName);
    // A compile of the file that started at that reading of the effect manager's clock ended: its
    // time, the runs and the reading of the generated text, is added to what the file's compiles
    // used. When that reached the blocks' time limit and the runs ran into no bound, it is logged
    // and the file refused.
    void AddMetaTextTime(const std::string& sourceName, uint64_t started, bool bounded);
    // True when the file is refused; logged once per material.
    bool IsMetaTextRefused(const std::string& sourceName);

private:
    void BindMapVariables();
    void UpdateMaps(int lightSlot);
    void SetupAmbientEffect();
    void BindAmbientVariables();
    void ApplyOmniPass(int pass);
    void ApplyAmbientPass(int pass);
    void UpdateStandardVariable(EffectVariable& variable, StandardVariableId id, int lightSlot);
    void WriteLightVariable(EffectVariable& variable, StandardVariableId id, int lightSlot);
    // The scene's lights for the light variables of one update of the standard variables:
    // fetched by the first of them and shared by the rest; false without a light manager.
    bool UpdateLights(const std::vector<MaterialLight>** lights);
    std::vector<D3DXVECTOR4>& LightArray(StandardVariableId id);
    D3DMATERIAL9 DeviceMaterial() const;
    const std::string& OwnerName() const;

    bool m_bEffectFound = false;
    bool m_bNewlySelected = false;
    std::string m_strEffectNameTemplate = "Basic.*";
    Technique* m_pCurrentTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    DeviceStateManager* m_pStateManager;
    Material* m_pOwner;
    CLocalTimer m_Timer;
    std::vector<MapSlot> m_Slots;
    DiffuseMap m_Diffuse;
    DiffuseMap m_Diffuse2;
    DiffuseMap m_Diffuse3;
    DiffuseMap m_Bump;
    EnvironmentMap m_Environment;
    AlphaMap m_Alpha;
    LightMap m_Light;
    DiffuseAlphaMap m_DiffuseAlpha;
    AlphaMap m_EnvironmentAlpha;
    ProjectionMap m_Projection;
    EnvironmentMap m_Specular;
    MapVariableBinding m_MapBindings[MapSlotCount];
    std::vector<std::pair<std::shared_ptr<EffectVariable>, StandardVariableId>> m_StandardVariables;
    std::map<std::string, StandardVariableId> m_StandardNames;
    bool m_bOmniPass = false;
    Effect* m_pAmbientEffect = nullptr;
    std::string m_strAmbientEffectName;
    Technique m_AmbientTechnique;
    std::shared_ptr<EffectVariable> m_LightVariables[8];
    MapVariableBinding m_AmbientBindings[5];
    std::shared_ptr<EffectVariable> m_AmbientTextureFactor;
    std::string m_strAmbientNameTemplate = "Basic.*";
    std::vector<D3DXVECTOR4> m_LightArrays[9];
    std::vector<MaterialLight> m_UpdateLights;
    bool m_bUpdateLightsFetched = false;
    bool m_bUpdateHasLightManager = false;
    int m_nPassCount = 0;
    bool m_bTechniqueReady = false;
    bool m_bRecompile = false;
    std::map<int, int32_t> m_WatchedTexCoords;
    std::set<std::string> m_RefusalsLogged;
    std::string m_strCurrentTechniqueName;
};

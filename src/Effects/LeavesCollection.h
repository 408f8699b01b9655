// All swaying objects of a scene: owns a Leaves per object, the objects it takes out of the scene
// for them and the leaves vertex programs (plain and projected-shadow per fog mode, loaded on
// first need), passes the fog on and draws far to near. Its older loader reads a list and binds
// older keys; the scene application uses neither.
#pragma once

#include "FogSettings.h"
#include "Leaves.h"
#include "LeavesSection.h"

#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

class Scene;
class CTimer;

namespace TuningControl {
class TuningControl;
}

class LeavesCollection
{
public:
    // The leaves' clocks run over clock (null: the frame clock).
    explicit LeavesCollection(Scene* scene, CTimer* clock = nullptr);
    // The older loader: reads the list file through the main storage, adds a leaves for every
    // listed object and binds the keys under prefix for every section.
    LeavesCollection(Scene* scene, TuningControl::TuningControl* tuning, const std::string& prefix,
                     const std::string& listFileName, CTimer* clock = nullptr);
    // Deletes the leaves and the objects they took (their children stay in the tree under their
    // parents), releases the programs and removes the older loader's links, which name the
    // collection as their owner.
    ~LeavesCollection();
    LeavesCollection(const LeavesCollection&) = delete;
    LeavesCollection& operator=(const LeavesCollection&) = delete;

    // Takes the scene's geometry object of that name out of the scene into a new leaves; null,
    // with a log line, when there is no such object or it has no meshes.
    Leaves* AddLeaves(const std::string& name);
    // Once per frame before drawing: the fog for the material effects, else the programs.
    void SetFog(const FogSettings& fog);
    const FogSettings& GetFog() const { return m_Fog; }
    // Distances, order, then every leaves far to near.
    void Render();
    void UpdateDistances();
    void SortByDistance();

    Leaves* FindLeaves(const std::string& name) const;
    unsigned GetCount() const { return static_cast<unsigned>(m_Leaves.size()); }
    Leaves* GetLeaves(unsigned index) const;
    void SetWaveFrequencyAll(float frequency);
    // The default for new leaves and every leaves' flag.
    void SetLighting(bool lighting);
    void SetUseMaterialEffect(bool use);

    // The plain program's file name for the lighting and fog mode, and its projected-shadow twin.
    static std::string ShaderFileName(bool lighting, int fogMode);
    static std::string ProjectionShaderFileName(int fogMode);
    // Assembles the file's program and makes it and the leaves declaration; false, with a log
    // line, when it cannot (also at once below vertex shader 1.1).
    bool LoadLeavesShader(const std::string& fileName, IDirect3DVertexShader9** shader,
                          IDirect3DVertexDeclaration9** declaration);

    // The older loader's steps.
    bool LoadList(const std::string& fileName);
    void LoadGroupTuning(const LeavesSection& section);
    void LoadAllTuning();
    const std::vector<LeavesSection>& GetSections() const { return m_Sections; }

private:
    struct ShaderSlot
    {
        IDirect3DVertexShader9* shader = nullptr;
        IDirect3DVertexDeclaration9* declaration = nullptr;
    };
    // 0 EXP, 1 EXP2, 2 every other mode.
    static int FogSlot(int fogMode);
    // The slot, loaded from the file when still empty.
    ShaderSlot& Slot(ShaderSlot* slots, int fogMode, const std::string& fileName);

    Scene* m_pScene;
    CTimer* m_pClock;
    TuningControl::TuningControl* m_pTuning = nullptr;
    std::string m_strPrefix;
    FogSettings m_Fog;
    std::vector<std::unique_ptr<Leaves>> m_Leaves;
    std::vector<LeavesSection> m_Sections;
    ShaderSlot m_PlainSlots[3];
    ShaderSlot m_ProjectionSlots[3];
    bool m_bLighting = true;
    bool m_bUseMaterialEffect = false;
};

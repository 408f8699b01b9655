// The meadow grass and the swaying leaves: their set-ups from the scene build, their drawing in
// the frame and the environment render, and their deletion before the main scene goes.
#include "OstrevaneApp.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "Leaves.h"
#include "LeavesCollection.h"
#include "LeavesSection.h"

// Deletes any earlier controller, so a second call replaces it. The quality comes from the
// "GraphicsQuality" setting.
void COstrevaneApp::InitGrass()
{
    delete m_pGrass;
    m_pGrass = new GrassController(m_pMainScene, m_d3dCaps, &m_Tuning, "Grass", GetIntSetting("GraphicsQuality"),
                                   "Ambient.Grass");
}

void COstrevaneApp::RenderGrass()
{
    if (!m_pGrass)
        return;
    // Set each frame, so a change to the scene fog reaches the grass at once.
    m_pGrass->SetFog(m_SceneFog);
    m_pGrass->Render();
}

void COstrevaneApp::ApplyGrassTuning()
{
    if (m_pGrass)
        m_pGrass->ApplyTuning(GetIntSetting("GraphicsQuality"));
}

void COstrevaneApp::ReleaseGrass()
{
    if (!m_pGrass)
        return;
    // The controller's value links call into it: they go with it.
    m_Tuning.RemoveLinks("^(?:Grass|Ambient\\.Grass)\\..*");
    m_pGrass->Clear();
    delete m_pGrass;
    m_pGrass = nullptr;
}

// The leaves links capture raw Leaves pointers, so they are removed before the collection is
// deleted.
void COstrevaneApp::ReleaseLeaves()
{
    if (!m_pLeaves)
        return;
    m_Tuning.RemoveLinks("^Leaves\\..*");
    delete m_pLeaves;
    m_pLeaves = nullptr;
    m_LeavesSections.clear();
}

// Creates one Leaves per object in each section listed in "Leaves.txt". It links each one's wave
// and wind values under its section's name. An object for which AddLeaves returns null gets no
// links.
void COstrevaneApp::InitLeaves()
{
    delete m_pLeaves;
    m_pLeaves = new LeavesCollection(m_pMainScene);
    m_LeavesSections.clear();

    LoadLeavesSections("Leaves.txt", *m_pMainScene, &m_LeavesSections);

    for (const LeavesSection& section : m_LeavesSections)
        for (GeomObject* object : section.objects) {
            Leaves* leaves = m_pLeaves->AddLeaves(object->GetName());
            if (!leaves)
                continue;
            LinkLeavesTuning(leaves, section.name);
            // One link per object under the same key. A value above 0.5 turns alpha blending on,
            // so 1 turns it on and 0 turns it off.
            m_Tuning.AddParameterLink("Leaves.EnableAlphaBlending",
                                      [object](float value) { object->SetAlphaBlend(value > 0.5f); });
        }
}

// For section "Trees", each vector key becomes four values, such as "Leaves.Trees.WaveSpeed.X"
// through ".W". They are packed into one D3DXVECTOR4 and passed to that key's setter.
void COstrevaneApp::LinkLeavesTuning(Leaves* leaves, const std::string& section)
{
    const std::string prefix = "Leaves." + section;
    using Setter = void (Leaves::*)(const D3DXVECTOR4&);
    const struct
    {
        const char* key;
        Setter setter;
    } vectors[] = {{".WaveDistortX", &Leaves::SetWaveDistortX},
                   {".WaveDistortY", &Leaves::SetWaveDistortY},
                   {".WaveDistortZ", &Leaves::SetWaveDistortZ},
                   {".WaveDirX", &Leaves::SetWaveDirX},
                   {".WaveDirY", &Leaves::SetWaveDirY},
                   {".WaveSpeed", &Leaves::SetWaveSpeed},
                   {".LightingWaveScale", &Leaves::SetLightingWaveScale},
                   {".LightingScaleBias", &Leaves::SetLightingScaleBias}};
    for (const auto& vector : vectors) {
        const std::string path = prefix + vector.key;
        // The setter is copied so the lambda holds the member pointer by value, not a reference
        // into the table.
        const Setter setter = vector.setter;
        m_Tuning.AddParameterLink4(
            path + ".X", path + ".Y", path + ".Z", path + ".W",
            [leaves, setter](float x, float y, float z, float w) { (leaves->*setter)(D3DXVECTOR4(x, y, z, w)); });
    }
    m_Tuning.AddParameterLink(prefix + ".WaveFrequency",
                              [leaves](float frequency) { leaves->SetWaveFrequency(frequency); });
    m_Tuning.AddParameterLink3(prefix + ".Wind.ChangeFrequency", prefix + ".Wind.MaxScale", prefix + ".Wind.MinScale",
                               [leaves](float change, float maximum, float minimum) {
                                   leaves->SetWindChangeFrequency(change);
                                   leaves->SetWindMaxScale(maximum);
                                   leaves->SetWindMinScale(minimum);
                               });
}

void COstrevaneApp::RenderLeaves()
{
    if (!m_pLeaves)
        return;
    // Pushes device states before drawing and pops them after, so state set while drawing the
    // leaves does not carry into later drawing.
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.PushStates();
    m_pLeaves->SetFog(m_SceneFog);
    m_pLeaves->Render();
    states.PopStates();
}

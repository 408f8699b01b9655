// The glow's set-up from its tuning values and two name lists, and its pass in the frame.
#include "OstrevaneApp.h"

#include "GeomObjectList.h"

void COstrevaneApp::InitGlow()
{
    // The sizes default to 1024 and are truncated to int; a failed Init returns before any object
    // list loads.
    const int blurSize = static_cast<int>(*m_Tuning.RegisterParameter(1024.0f, "Glow.BlurSize"));
    const int height = static_cast<int>(*m_Tuning.RegisterParameter(1024.0f, "Glow.Height"));
    const int width = static_cast<int>(*m_Tuning.RegisterParameter(1024.0f, "Glow.Width"));
    if (FAILED(m_Glow.Init(m_pd3dDevice, static_cast<unsigned>(width), static_cast<unsigned>(height), blurSize)))
        return;
    // Objects come from 'glow_objects.txt' and occluders from 'glow_occluders.txt', resolved
    // against the main scene.
    for (GeomObject* object : LoadGeomObjectList("glow_objects.txt", m_pMainScene))
        m_Glow.AddObject(object);
    for (GeomObject* object : LoadGeomObjectList("glow_occluders.txt", m_pMainScene))
        m_Glow.AddOccluder(object);
    m_Glow.LoadTuning(m_Tuning, "Glow");
    m_Glow.SetUseTextureSpaceOptimization(0.0f);
}

void COstrevaneApp::RenderGlow()
{
    if (m_Glow.IsInitialized())
        m_Glow.Render();
}

std::vector<GeomObject*> COstrevaneApp::LoadGeomObjectList(const std::string& fileName, Scene* scene)
{
    // A null scene gives an empty list.
    if (!scene)
        return {};
    return ::LoadGeomObjectList(fileName, *scene);
}

// The pond: the water's set-up from "Water01", its two object lists and the sky and halo
// passes for its reflection, and its steps in the frame.
#include "OstrevaneApp.h"

#include "BoundedExpression.h"
#include "DXUtil.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "GeomObjectList.h"
#include "Log.h"
#include "SceneSwitches.h"
#include "ShallowWater.h"


int COstrevaneApp::GetWaterMode()
{
    // Pixel shader 2.0 gives 20 and 3.0 gives 30. The mode is chosen from this and the quality
    // setting.
    const int version = static_cast<int>(D3DSHADER_VERSION_MAJOR(m_d3dCaps.PixelShaderVersion) * 10 +
                                         D3DSHADER_VERSION_MINOR(m_d3dCaps.PixelShaderVersion));
    return SceneSwitches::WaterMode(GetIntSetting("GraphicsQuality"), version);
}

// With no usable "Water01", water is disabled and no ShallowWater is made. In mode 0 the
// ShallowWater is created but left unset, and "Water01" stays in the scene. Otherwise the object
// is taken out of the scene and handed to the water for drawing.
void COstrevaneApp::InitWater()
{
    GeomObject* waterObject = FindGeomObject(m_pMainScene, "Water01");
    // A water object without a mesh, or whose first mesh starts without a position, cannot be
    // copied into the surface: it counts as missing.
    if (waterObject && (waterObject->GetNumMeshes() == 0 || !(waterObject->GetMesh(0)->GetVertexFormat() & D3DFVF_XYZ))) {
        LogPrintf(&g_Log, "FAILED to find geomobject %s in scene\n", "Water01");
        waterObject = nullptr;
    }
    if (!waterObject) {
        m_bWaterEnabled = false;
        return;
    }
    m_pWater = std::make_unique<ShallowWater>();
    if (m_WaterMode == 0)
        return;
    // Releases any earlier bump texture before loading a new one.
    if (m_pWaterBumpTexture)
        m_pWaterBumpTexture->Release();
    m_pWaterBumpTexture = CreateTextureFromStorage("Bump.dds");
    m_pMainScene->RemoveObject(waterObject);
    ShallowWater& water = *m_pWater;
    water.m_nWaterMode = m_WaterMode;
    water.m_pWaterObject = waterObject;
    water.m_pSimpleWaterObject = waterObject;
    water.UpdateClipPlane();
    water.m_pEnvironmentTexture = m_pEnvironmentCube;
    water.m_Pond.SetEnvironmentTexture(m_pEnvironmentCube);
    water.m_pBumpTextures[0] = m_pWaterBumpTexture;
    water.m_Pond.SetBumpTexture(0, m_pWaterBumpTexture);
    water.m_Pond.m_strEffectFileName = "Japanesewater.fx";
    water.m_Pond.m_bSpecularLightSource = true;
    water.m_Pond.m_bNeedsInit = true;
    water.m_Pond.m_pLightSystem = m_pMainScene->GetLightManager();
    water.Init(&m_Tuning, "Water", 1);

    // The snow and no-snow levels are registered from the value returned for
    // "Water.Specular.Level". The link copies both into members whenever either changes.
    const float level = *m_Tuning.RegisterParameter(0.0f, "Water.Specular.Level");
    m_Tuning.RegisterParameter(level, "Water.Specular.LevelSnow");
    m_Tuning.RegisterParameter(*m_Tuning.RegisterParameter(0.0f, "Water.Specular.Level"), "Water.Specular.LevelNoSnow");
    m_Tuning.AddParameterLink2("Water.Specular.LevelSnow", "Water.Specular.LevelNoSnow", [this](float snow, float noSnow) {
        m_WaterSpecularLevelSnow = snow;
        m_WaterSpecularLevelNoSnow = noSnow;
    });
    if (water.m_nWaterMode == 0)
        return;
    // Underwater objects are listed only when refraction is on. Each one goes both to the water's
    // pass list and to the pond.
    if (water.GetRefractionSwitch()) {
        for (GeomObject* object : LoadGeomObjectList("UnderwaterObjects.txt", m_pMainScene)) {
            water.m_UnderWaterList.push_back(std::make_unique<WaterPassObject>(object));
            water.m_Pond.m_UnderwaterObjects.push_back(object);
        }
    }
    // Every above-water object is queued. Only those with clones get a pass entry, and they are
    // added to the depth list only when the pond draws reflection depth.
    for (GeomObject* object : LoadGeomObjectList("AbovewaterObjects.txt", m_pMainScene)) {
        water.m_AboveWaterQueue.Add(object);
        auto entry = std::make_unique<WaterPassObject>(object);
        if (entry->HasClones())
            water.m_AboveWaterList.push_back(std::move(entry));
        if (water.m_Pond.m_bReflectionDepth)
            water.m_Pond.m_ReflectionDepthObjects.push_back(object);
    }
    // The sky is drawn before the reflection and the light halos after it.
    water.m_BeforeReflection.push_back([this] { RenderSkyPass(); });
    water.m_AfterReflection.push_back([this] { RenderLightHalos(); });

    // Names ending in "mirror" are collected first and removed afterwards, so the scene's object
    // map is not changed while it is walked.
    const CBoundedExpression mirror(".*mirror");
    std::vector<GeomObject*> mirrors;
    for (const auto& entry : m_pMainScene->GetObjects())
        if (entry.second && entry.second->GetType() == Object::TypeGeometry && mirror.Matches(entry.first))
            mirrors.push_back(static_cast<GeomObject*>(entry.second));
    for (GeomObject* object : mirrors)
        m_pMainScene->RemoveObject(object);
}

void COstrevaneApp::UpdateWaterFog()
{
    if (m_pWater)
        m_pWater->SetFogDensity(m_WaterFogDensity);
}

// In water mode 0 the water was never set up (the pond is an ordinary scene object): no water
// pass runs.
void COstrevaneApp::RenderWaterTextures(Camera* camera)
{
    if (m_pWater && m_bWaterEnabled && m_WaterMode != 0)
        m_pWater->RenderTextures(camera);
}

// Tests the mode stored in the water, not the app's m_WaterMode.
bool COstrevaneApp::IsWaterShaded() const
{
    return m_pWater && m_pWater->m_nWaterMode != 0;
}

void COstrevaneApp::RenderWaterSurface(float fogR, float fogG, float fogB)
{
    if (!m_pWater || !m_bWaterEnabled || m_WaterMode == 0)
        return;
    m_pWater->SetFogColor(fogR, fogG, fogB);
    m_pWater->Render();
}

// Drops the water before releasing the bump texture it was handed.
void COstrevaneApp::ReleaseWater()
{
    m_pWater.reset();
    if (m_pWaterBumpTexture) {
        m_pWaterBumpTexture->Release();
        m_pWaterBumpTexture = nullptr;
    }
}

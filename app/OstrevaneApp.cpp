/*
 * Sets the application up and tears it down, sends each tuning edit to the feature that reads its
 * path, frees the device-bound features, and stores the colour and bias values the build links to
 * tuning. The destructor takes the material link off only while it is still the installed one,
 * then frees the sky and planet scenes and both cube textures. ReleaseRenderTargets releases the
 * same cubes and nulls them, so a later destructor skips them.
 */
#include "OstrevaneApp.h"

#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Scene.h"
#include "Log.h"

COstrevaneApp::COstrevaneApp(std::string commandLine)
    : CScreensaverApp(std::move(commandLine)), m_FallingStarTimer(1.0f, 0.0f, GetGlobalTimer())
{
    m_ProductName = "Ostrevane";
    m_Title = m_ProductName + " 3D Screensaver";
    m_WallpaperTitle = m_ProductName + " 3D Animated Wallpaper";
    m_ProductTag = "ostrevane";
    m_Version = "1.0";
}

COstrevaneApp::~COstrevaneApp()
{
    if (GetMaterialScene() == &m_MaterialLink)
        SetMaterialScene(nullptr);
    m_AdditiveParts.clear();
    delete m_pPlanetScene;
    delete m_pSkyScene;
    if (m_pEnvironmentCube)
        m_pEnvironmentCube->Release();
    if (m_pSpecularCube)
        m_pSpecularCube->Release();
}

void COstrevaneApp::OnChange(const std::string& path, float)
{
    OnTuningChange(path);
}

void COstrevaneApp::OnTuningChange(const std::string& path)
{
    // A match only at position 0 counts, so "Camera.FOV" matches "Camera" but "MyCamera" does not.
    const auto startsWith = [&path](const char* prefix) { return path.rfind(prefix, 0) == 0; };
    if (startsWith("Camera")) {
        m_CameraDirector.LoadTuning(m_Tuning);
    } else if (startsWith("RotationObjects")) {
        UpdateRotationObjects();
    } else if (startsWith("Sounds")) {
        ApplySoundTuning();
    } else if (startsWith("AnimTextureObjects")) {
        UpdateAnimTextureObjects();
    } else if (startsWith("Grass")) {
        // Only edits under "Grass.Generation" regenerate the grass; any other "Grass" path does
        // nothing.
        if (startsWith("Grass.Generation"))
            ApplyGrassTuning();
    }
}

void COstrevaneApp::ReleaseRenderTargets()
{
    ReleaseWater();
    ReleaseGrass();
    ReleaseLeaves();
    ReleaseUnits();
    m_pBoidArea.reset();
    if (m_pEnvironmentCube) {
        m_pEnvironmentCube->Release();
        m_pEnvironmentCube = nullptr;
    }
    if (m_pSpecularCube) {
        m_pSpecularCube->Release();
        m_pSpecularCube = nullptr;
    }
}

D3DCOLOR COstrevaneApp::PackUnclampedColour(float r, float g, float b)
{
    // Worked values: 1.0 gives 255; 1.5 gives 382, low byte 126; -0.1 gives -25, which wraps to
    // low byte 231.
    const auto channel = [](float value) { return static_cast<DWORD>(static_cast<int>(value * 255.0f)) & 0xFF; };
    return D3DCOLOR_ARGB(255, channel(r), channel(g), channel(b));
}

void COstrevaneApp::SetBackgroundColor(float r, float g, float b)
{
    m_ClearColour = PackUnclampedColour(r, g, b);
}

void COstrevaneApp::SetMipMapLodBias(float bias)
{
    m_MipMapLodBias = bias;
}

void COstrevaneApp::SetAmbientColor(float r, float g, float b)
{
    m_AmbientColor = PackUnclampedColour(r, g, b);
}

GeomObject* COstrevaneApp::FindGeomObject(Scene* scene, const std::string& name)
{
    GeomObject* object = scene ? scene->FindGeomObject(name) : nullptr;
    // A null scene also logs the failure.
    if (!object)
        LogPrintf(&g_Log, "FAILED to find geomobject %s in scene\n", name.c_str());
    return object;
}

/*
 * Derives the quality switches and builds the whole scene in one fixed order. New scenes are made
 * first, then the switches are derived, the packs are parsed only to total the loading steps, and
 * then they are loaded. The moon moves from the planet scene into the main one, the cube textures
 * are loaded, and each feature is set up behind its switch. The sounds and the named-object
 * corrections come last. DeriveSwitches must come before parsing, because the units switch decides
 * whether the character pack is parsed at all.
 */
#include "OstrevaneApp.h"

#include "DXUtil.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/TangentCache.h"
#include "Log.h"

namespace {

// The loading steps this scene's sounds report while they are read (one per block of sound
// data: the ambient loop and the barking dog; the music streams later).
constexpr unsigned kSoundLoadingSteps = 4;
constexpr float kLightRange = 10000.0f;

// Every geometry object of the scene whose whole name matches, in name order.
std::vector<GeomObject*> GeomObjectsMatching(Scene* scene, const std::string& expression)
{
    std::vector<GeomObject*> objects;
    // Null entries and non-geometry matches are skipped, which is what makes the cast below valid.
    scene->ForEachObjectMatching(expression, [&objects](Object* object) {
        if (object && object->GetType() == Object::TypeGeometry)
            objects.push_back(static_cast<GeomObject*>(object));
    });
    return objects;
}

} // namespace

void COstrevaneApp::DeriveSwitches()
{
    SceneSwitches::Inputs inputs;
    inputs.graphicsQuality = GetIntSetting("GraphicsQuality");
    // Major times ten plus minor: shader 2.0 gives 20, 1.4 gives 14, 3.0 gives 30.
    inputs.pixelShaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(m_d3dCaps.PixelShaderVersion) * 10 +
                                                 D3DSHADER_VERSION_MINOR(m_d3dCaps.PixelShaderVersion));
    inputs.showPeople = GetIntSetting("ShowPeople");
    // Dereferenced without a check, so "DisableEnvBump" must already be in the tuning tree.
    inputs.disableEnvBump = *m_Tuning.GetLiveValue("DisableEnvBump");
    inputs.unitsEnable = *m_Tuning.RegisterParameter(1.0f, "Units.Enable");
    inputs.starrySkyEnable = *m_Tuning.RegisterParameter(1.0f, "StarrySky.Enable");
    const SceneSwitches switches = SceneSwitches::Derive(inputs);

    m_GraphicsQuality = switches.graphicsQuality;
    m_KeepFullTextureSize = switches.highQualityTextures ? 1 : 0;
    m_WaterMode = switches.waterMode;
    m_bGlowEnabled = switches.glowEnabled;
    m_bPixelShader20 = switches.pixelShader20;
    m_bEnvBumpDisabled = switches.envBumpDisabled;
    m_bLeavesEnabled = switches.leavesEnabled;
    m_ShadowDetail = switches.shadowDetail;
    m_bUnitsEnabled = switches.unitsEnabled;
    m_bProjectedShadows = switches.projectedShadows;
    m_bStarrySkyEnabled = switches.starrySkyEnabled;
    SetBumpMapsEnabled(switches.bumpMapsEnabled);
}

void COstrevaneApp::BuildScene()
{
    EnableTangentCache();
    // The materials see the current camera and the lights each scene sets on the device.
    SetMaterialScene(&m_MaterialLink);

    // The main scene is not deleted here, but the old sky and planet scenes are, so a repeated
    // build does not keep them.
    m_pMainScene = new Scene(m_pd3dDevice);
    delete m_pSkyScene;
    m_pSkyScene = new Scene(m_pd3dDevice);
    delete m_pPlanetScene;
    m_pPlanetScene = new Scene(m_pd3dDevice);

    LogPrintf(&g_Log, "Loading scene...\n");
    DeriveSwitches();

    // Each parse returns its pack's loading steps; summed, they become the progress total the
    // loading screen divides by.
    unsigned total = m_pMainScene->ParseSceneFile("Ostrevane.SSS");
    total += m_pMainScene->ParseSceneFile("Space.SSS");
    total += m_pPlanetScene->ParseSceneFile("Planets.SSS");
    // The characters' pack is parsed now but loaded by their set-up without a progress
    // handler, so its items are not counted: the total is what the loading screen will hear.
    if (m_bUnitsEnabled)
        m_pMainScene->ParseSceneFile("Units.sss");
    // The sound steps count only when sound is on, matching what InitSounds will report.
    if (GetIntSetting("DisableSound") == 0)
        total += kSoundLoadingSteps;
    m_LoadingTotal = total;

    // The application is the progress handler for each load.
    m_pMainScene->LoadScene("Ostrevane.SSS", this);
    m_pMainScene->LoadScene("Space.SSS", this);
    m_pPlanetScene->LoadScene("Planets.SSS", this);

    // The moon is registered in the main scene and attached under its root, then released by the
    // planet scene, so the main scene draws it.
    if (GeomObject* moon = FindGeomObject(m_pPlanetScene, "PLANET_Moon")) {
        m_pMainScene->AddObject(moon);
        m_pMainScene->GetRoot()->AddChild(moon);
        m_pPlanetScene->ReleaseObject(moon);
    }

    // Releasing any earlier cubes first keeps a repeated build from holding both; on the first
    // build both are null.
    for (IDirect3DCubeTexture9* cube : {m_pEnvironmentCube, m_pSpecularCube})
        if (cube)
            cube->Release();
    m_pEnvironmentCube = CreateCubeTextureFromStorage("Environment.dds");
    m_pSpecularCube = CreateCubeTextureFromStorage("Specular.dds");

    InitSmoke();
    if (m_bWaterEnabled) {
        LogPrintf(&g_Log, "Init water\n");
        InitWater();
    }
    LogPrintf(&g_Log, "InitCameras\n");
    InitCameras();

    m_Tuning.AddParameterLink3("BackgroundColor.r", "BackgroundColor.g", "BackgroundColor.b",
                               [this](float r, float g, float b) { SetBackgroundColor(r, g, b); });
    m_Tuning.AddParameterLink("MipMapLODBias", [this](float bias) { SetMipMapLodBias(bias); });
    m_Tuning.AddParameterLink3("Ambient.r", "Ambient.g", "Ambient.b",
                               [this](float r, float g, float b) { SetAmbientColor(r, g, b); });

    // Run once here; OnTuningChange runs it again for any "RotationObjects" edit.
    UpdateRotationObjects();

    LogPrintf(&g_Log, "InitAnimatedTextureObjects\n");
    AddAnimTextureObject("SnowBack01");
    AddAnimTextureObject("SnowBack02");
    // Animates the objects registered just above; "AnimTextureObjects" edits rerun it.
    UpdateAnimTextureObjects();

    LogPrintf(&g_Log, "Init fog objects\n");
    InitFogObjects();
    LogPrintf(&g_Log, "Init flames\n");
    InitFlames();
    LogPrintf(&g_Log, "Init skeleton animation\n");
    InitSkeletons();
    LogPrintf(&g_Log, "InitBackgrounds\n");
    InitBackgrounds();
    if (m_bLeavesEnabled) {
        LogPrintf(&g_Log, "Init leaves\n");
        InitLeaves();
    }
    InitLightHalos();
    if (m_bGlowEnabled) {
        LogPrintf(&g_Log, "Init glow\n");
        InitGlow();
    }
    LogPrintf(&g_Log, "Init grass\n");
    InitGrass();
    InitEnvSpecMaterials();
    InitRope();
    SetupBoats();
    if (m_bBoidsEnabled) {
        LogPrintf(&g_Log, "Init boids\n");
        InitBoids();
    }
    if (m_bProjectedShadows)
        InitProjectedShadows();
    // The scene's own values are read from tuning paths under "Scene.".
    m_pMainScene->BindTuning(m_Tuning, "Scene.");
    InitFog();
    if (m_bUnitsEnabled) {
        LogPrintf(&g_Log, "Init units\n");
        InitUnits();
        InitShadowVolumes();
    } else {
        // Without characters the rope is taken out; if "Rope01" is missing, FindGeomObject logs it
        // and null is passed on.
        m_pMainScene->RemoveObject(FindGeomObject(m_pMainScene, "Rope01"));
    }
    if (m_bStarrySkyEnabled)
        InitStarrySky();
    if (m_bPixelShader20)
        SetUpBumpMaterials({m_pMainScene});
    InitFallingStar();

    LogPrintf(&g_Log, "Init sounds\n");
    InitSounds();

    // Last, because it corrects objects that the loads and set-ups above have already placed.
    CorrectNamedObjects();
}

void COstrevaneApp::SetupBoats()
{
    // The whole name must match, so "Boat1" and "Boat12" qualify but "Boat" and "Boat1_mast" do
    // not.
    for (GeomObject* boat : GeomObjectsMatching(m_pMainScene, "Boat\\d+"))
        AddNoiseModifiers(boat, "Boat");
    for (GeomObject* clip : GeomObjectsMatching(m_pMainScene, ".*_waterclip.*")) {
        // Source factor zero and destination one keep whatever colour is already there, so the
        // clip objects never show in colour.
        clip->SetAlphaBlend(true);
        clip->SetSrcBlend(D3DBLEND_ZERO);
        clip->SetDestBlend(D3DBLEND_ONE);
    }
}

void COstrevaneApp::CorrectNamedObjects()
{
    if (GeomObject* landscapeShadow = m_pMainScene->FindGeomObject("Landscape_shadow01")) {
        landscapeShadow->SetZWrite(FALSE);
        m_pMainScene->RemoveObject(landscapeShadow);
    }

    // The shadow boxes stay in the tree for the shadow volumes; the scene deletes them when it goes.
    for (GeomObject* box : GeomObjectsMatching(m_pMainScene, "Shadow_[bB]ox\\d+"))
        m_pMainScene->RemoveObject(box);

    // Destination factor one makes the web additive; its parts go to m_AdditiveParts and leave the
    // render queue, so DrawAdditiveParts is the only pass that draws them.
    for (GeomObject* web : GeomObjectsMatching(m_pMainScene, "Web01_Elements.*")) {
        web->SetDestBlend(D3DBLEND_ONE);
        for (unsigned part = 0; part < web->GetPartCount(); ++part)
            m_AdditiveParts.push_back(web->GetPart(part));
        m_pMainScene->GetRenderQueue().Remove(web);
    }

    // Every main-scene light gets the same fixed range.
    for (Light* light : m_pMainScene->GetLights())
        light->SetRange(kLightRange);

    if (Material* redStar = m_pMainScene->FindMaterial("Redstar 01")) {
        // Registered with its default first, so the link below has a value to read.
        m_Tuning.RegisterParameter(1.0f, "Redstar_FPS");
        // The scene owns the material, so the link is the scene's and goes with it.
        m_Tuning.AddParameterLink(
            "Redstar_FPS",
            [redStar](float framesPerSecond) {
                // Only a material whose diffuse slot is on has a map whose frame speed can change.
                if (redStar->GetEffect().IsSlotEnabled(MapDiffuse))
                    redStar->GetEffect().GetMap(MapDiffuse)->SetFrameSpeed(framesPerSecond);
            },
            m_pMainScene);
    }

    // Any mesh whose material now needs tangents is rebuilt, after every material set-up above has
    // run.
    for (const auto& entry : m_pMainScene->GetObjects()) {
        if (!entry.second || entry.second->GetType() != Object::TypeGeometry)
            continue;
        auto* object = static_cast<GeomObject*>(entry.second);
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
            Mesh* mesh = object->GetMesh(i);
            if (mesh->GetMaterial() && mesh->GetMaterial()->NeedsTangents())
                mesh->Rebuild();
        }
    }
}

// COstrevaneApp: the scene player's one application, the class that knows this night scene. It
// loads the scene packs, wires every feature to its objects and tuning values in a fixed order,
// supplies the scene's default settings, and runs the per-frame update with its fixed order of
// passes; it owns every feature object for the whole run. The framework and the screensaver
// application own the device, the window, the loop and the main scene's deletion.
#pragma once

#include "BoidArea.h"
#include "DynamicEnvironmentRenderer.h"
#include "Glow.h"
#include "SceneSwitches.h"

#include "ScreensaverApp/ScreensaverApp.h"

#include "Engine/CameraDirector.h"
#include "Engine/LocalTimer.h"
#include "Engine/NoiseRotation.h"
#include "Engine/NoiseTranslation.h"
#include "Engine/RotateToCameraModifier.h"
#include "FogSettings.h"
#include "RenderToTexture/RenderToTexture.h"

#include <d3d9.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class GeomObject;
class Material;
class RenderQueueObjectPart;
class Scene;

class COstrevaneApp : public CScreensaverApp, public CDynamicEnvironmentRenderer
{
public:
    explicit COstrevaneApp(std::string commandLine);
    ~COstrevaneApp() override;
    COstrevaneApp(const COstrevaneApp&) = delete;
    COstrevaneApp& operator=(const COstrevaneApp&) = delete;

    // The framework's per-frame update before rendering: the audio fade-in.
    HRESULT UpdateFrame() override { return FadeInAudio(); }
    void StartAmbientSoundOnce() override;
    // Loads the three scene packs and sets up every feature in its fixed order.
    void BuildScene() override;
    // The sounds and music, after the screensaver application's own sound start.
    void InitSounds() override;
    // The base defaults, then the display mode and graphics quality chosen for the adapter.
    void SetDefaultSettings() override;
    // Deletes the water and releases the two cube textures; called before the main scene goes.
    void ReleaseRenderTargets() override;
    // One frame of the scene: the feature steps, then the passes in their fixed order.
    void Update() override;
    // A tuning edit: the tuning editor calls it with the full path before the path's links run.
    void OnChange(const std::string& path, float value) override;
    void RenderEnvironment() override;

    // The program's run after construction: Create, Run when it succeeded, then the device reset
    // asked for on exit, the hidden window, the desktop's refresh after a composition
    // wallpaper, the release of the device and of Direct3D, and the window's end. The exit
    // code: Run's result, or kStartupFailureExitCode when Create failed.
    int RunToEnd(HINSTANCE instance);

    // The reaction to one edited tuning path, by its leading characters.
    void OnTuningChange(const std::string& path);
    // Draws the texture as a screen rectangle placed and shown by the tuning values under prefix.
    void DrawTextureQuad(IDirect3DTexture9* texture, const std::string& prefix);

    // The change handlers the build links to tuning values.
    void SetBackgroundColor(float r, float g, float b);
    void SetMipMapLodBias(float bias);
    void SetAmbientColor(float r, float g, float b);
    // Opaque colour with each channel the low 8 bits of the component × 255 truncated towards
    // zero: 1.0 gives 255 and nothing is clamped.
    static D3DCOLOR PackUnclampedColour(float r, float g, float b);

    // The geometry object of that name in the scene, or null after "FAILED to find geomobject".
    static GeomObject* FindGeomObject(Scene* scene, const std::string& name);

protected:
    // Build steps of this class.
    void DeriveSwitches();
    void SetupBoats();
    // The last step of the build: fixed corrections of named objects of the main scene.
    void CorrectNamedObjects();
    void DrawAdditiveParts();

    // Set-ups and per-frame steps of the scene's features, in PendingSceneSteps.cpp until each
    // feature is built; the build and the frame call them at their places.
    virtual HRESULT FadeInAudio();
    virtual void ApplySoundTuning();
    virtual void InitSmoke();
    virtual void InitWater();
    virtual void InitCameras();
    virtual void UpdateCamera();
    virtual void UpdateRotationObjects();
    virtual void AddAnimTextureObject(const std::string& name);
    virtual void UpdateAnimTextureObjects();
    virtual void InitFogObjects();
    virtual void InitFlames();
    virtual void InitSkeletons();
    virtual void UpdateSkeletons();
    virtual void InitBackgrounds();
    virtual void RenderBackgrounds();
    virtual void InitLeaves();
    virtual void RenderLeaves();
    virtual void InitLightHalos();
    virtual void RenderLightHalos();
    virtual void InitGlow();
    virtual void RenderGlow();
    virtual void InitGrass();
    virtual void RenderGrass();
    virtual void ApplyGrassTuning();
    virtual void InitEnvSpecMaterials();
    virtual void RenderHiddenObjects(const std::vector<GeomObject*>& objects);
    virtual void InitRope();
    virtual void AddNoiseModifiers(GeomObject* object, const std::string& prefix);
    virtual void InitBoids();
    virtual void UpdateBoids();
    virtual void RenderBats();
    virtual void InitProjectedShadows();
    virtual void RenderShadowCasters();
    virtual void InitShadowVolumes();
    virtual void UpdateShadowVolumes();
    virtual void InitFog();
    virtual void InitUnits();
    virtual void UpdateUnits();
    virtual void HideUnits(bool restore);
    virtual void RenderUnits();
    virtual void InitStarrySky();
    virtual void RenderSkyPass();
    virtual void SetUpBumpMaterials(const std::vector<Scene*>& scenes);
    virtual void InitFallingStar();
    virtual void UpdateFallingStar();
    virtual void UpdateSmoke();
    // The water's fog density, reflection and refraction textures, and its surface in the fog
    // colour given.
    virtual void UpdateWaterFog();
    virtual void RenderWaterTextures(Camera* camera);
    virtual void RenderWaterSurface(float fogR, float fogG, float fogB);

    int m_GraphicsQuality = 0;
    bool m_bGlowEnabled = true;
    IDirect3DCubeTexture9* m_pEnvironmentCube = nullptr;
    IDirect3DCubeTexture9* m_pSpecularCube = nullptr;
    CNoiseTranslation m_CameraTranslationNoise;
    CNoiseRotation m_CameraRotationNoise;
    CameraDirector m_CameraDirector;
    bool m_bPixelShader20 = true;
    std::map<std::string, Material*> m_MaterialMap;
    float m_MipMapLodBias = 0.0f;
    D3DCOLOR m_AmbientColor = 0;
    Scene* m_pSkyScene = nullptr;
    int m_WaterMode = 0;
    bool m_bWaterEnabled = true;
    bool m_bLeavesEnabled = true;
    bool m_bEnvBumpDisabled = false;
    // The lamp objects that only the lamp-glass pass draws.
    std::vector<GeomObject*> m_LampObjects;
    CNoiseRotation m_RopeNoise;
    bool m_bBoidsEnabled = true;
    FogSettings m_SceneFog;
    // The under-water fog density, tuned beside the scene fog.
    float m_WaterFogDensity = 0.0f;
    bool m_bUnitsEnabled = false;
    int m_ShadowDetail = 1;
    bool m_bProjectedShadows = true;
    CRenderToTexture m_ShadowTarget;
    bool m_bStarrySkyEnabled = true;
    Scene* m_pPlanetScene = nullptr;
    CLocalTimer m_FallingStarTimer;
    std::vector<RenderQueueObjectPart*> m_AdditiveParts;

    // Bats, rope and boats, skeletons and spiders.
    // One skeleton: its armature, an object played alongside, the rise's frames and its trigger.
    struct SkeletonTrigger
    {
        Object* rig;
        Object* companion;
        int startFrame;
        int endFrame;
        bool triggered;
        float triggerDistance;
    };
    // Takes the boids' objects out of the main scene for the bat pass; the flock keeps them
    // and their shared material.
    void TakeOverBats(const std::vector<Boid*>& boids);
    // Not called by the scene build.
    void InitSpiders();
    // Deleted with the device objects, before the main scene.
    std::unique_ptr<BoidArea> m_pBoidArea;
    bool m_bBatsTakenOver = false;
    std::vector<std::unique_ptr<CNoiseRotation>> m_NoiseRotations;
    std::vector<std::unique_ptr<CNoiseTranslation>> m_NoiseTranslations;
    // Shared by every AddNoiseModifiers call, so that objects set up in a row move out of step.
    float m_NoisePhaseOffset = 0.0f;
    std::vector<SkeletonTrigger> m_Skeletons;
    std::vector<std::unique_ptr<CRotateToCameraModifier>> m_HeadModifiers;

    // Glow.
    // Every geometry object of the scene matched by a line of the list file, per line in file
    // order; nothing for a missing file or a null scene.
    static std::vector<GeomObject*> LoadGeomObjectList(const std::string& fileName, Scene* scene);
    Glow m_Glow;
};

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
#include "ShallowWater.h"

#include "ScreensaverApp/ScreensaverApp.h"

#include "Engine/CameraDirector.h"
#include "Engine/LocalTimer.h"
#include "Engine/NoiseRotation.h"
#include "Engine/NoiseTranslation.h"
#include "Engine/RenderQueue.h"
#include "Engine/RotationModifier.h"
#include "Engine/RotateToCameraModifier.h"
#include "Engine/SceneMaterialLink.h"
#include "FogSettings.h"
#include "LeavesSection.h"
#include "RenderToTexture/RenderToTexture.h"
#include "StarrySky.h"
#include "UnitManager.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CUnit;
class Camera;
class GeomObject;
class GrassController;
class Leaves;
class Light;
class LeavesCollection;
class Material;
class MaxNoiseModifier;
class RenderQueueObjectPart;
class Scene;
class ShadowedObjectInfo;
class UnitController;

class COstrevaneApp : public CScreensaverApp,
                      public CDynamicEnvironmentRenderer,
                      public UnitManager::CUnitDeletionHandler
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
    // Deletes the water, the grass and the leaves and releases the two cube textures; called
    // before the main scene goes.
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

    // Set-ups and per-frame steps of the scene's features, each feature in its own
    // OstrevaneApp<Feature>.cpp; the build and the frame call them at their places.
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
    // True when the water draws its shaded surface (its own mode is not 0), which takes the
    // scene's fog off; the simple water is drawn in the scene's fog.
    bool IsWaterShaded() const;

    int m_GraphicsQuality = 0;
    // What the materials read of the scene (camera eye, device lights); installed by the build
    // and taken away again when the application goes.
    SceneMaterialLink m_MaterialLink;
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

    // Grass and leaves: the meadow's grass controller and the swaying leaves with their sections
    // from "Leaves.txt"; both are deleted before the main scene.
    void ReleaseGrass();
    void ReleaseLeaves();
    // Links the section's "Leaves.<section>." wind values to the leaves.
    void LinkLeavesTuning(Leaves* leaves, const std::string& section);
    GrassController* m_pGrass = nullptr;
    LeavesCollection* m_pLeaves = nullptr;
    std::vector<LeavesSection> m_LeavesSections;
    // The night sky: the starry sky, the sky pass and its remembered look-ups, the backdrops,
    // the light halos with their fade distances, and the falling star.
    // Applies the scene camera with a projection whose depth never reaches the far plane.
    void ApplySkyCamera();
    // Draws every part of the object in part order; a null object draws nothing.
    void RenderObjectParts(GeomObject* object);
    // The skybox pack: loads "Skybox2048.sss" into the sky scene, then looks up "Skybox01";
    // FindSkybox looks it up only. Nothing in the build calls them.
    bool LoadSkybox();
    bool FindSkybox();
    // Sets the main scene's lights up for the skybox and leaves it only the first of them.
    void LightSkybox();
    // Takes one named object of the main scene out of its name table and render queue and
    // appends it to the backdrops.
    void AddBackground(const std::string& name);
    // A halo's opacity for its distance from the camera: 0 near, 1 far, linear between.
    float LightHaloFade(float distance) const;
    StarrySky m_StarrySky;
    std::vector<GeomObject*> m_Backgrounds;
    GeomObject* m_pSkybox = nullptr;
    GeomObject* m_pSkyFallingStar = nullptr;
    GeomObject* m_pSkyGradient = nullptr;
    GeomObject* m_pSkyMoon = nullptr;
    bool m_bSkyLookupsDone = false;
    std::vector<GeomObject*> m_LightHalos;
    RenderQueue m_LightHaloQueue;
    bool m_bLightHaloDistancesRead = false;
    float m_LightHaloStartDisappearDist = 20.0f;
    float m_LightHaloDisappearDist = 10.0f;
    GeomObject* m_pFallingStar = nullptr;
    std::unique_ptr<CRotationModifier> m_pFallingStarModifier;
    float m_FallingStarDelayMin = 0.0f;
    float m_FallingStarDelayMax = 0.0f;
    float m_FallingStarAngleMin = 0.0f;
    float m_FallingStarAngleMax = 0.0f;
    bool m_bFallingStarActive = false;
    GeomObject* m_pFallingStarCenter = nullptr;
    D3DXMATRIX m_FallingStarCenterMatrix;
    // Cameras, fog, fog and rotation objects, sounds and music.
public:
    // One row of the aspect table: a screen ratio, its MonitorAspectRatio value and the name of
    // its "Camera.Aspect_<name>.FOVScale" value.
    struct AspectFovEntry
    {
        float ratio;
        int monitorAspectRatio;
        const char* name;
    };
    static const AspectFovEntry kAspectFovTable[4];
    // The first entry of the table that fits the screen ratio or the setting; null when none does.
    static const AspectFovEntry* FindAspectFovEntry(float screenAspect, int monitorAspectRatio);
    // The camera's first-seen field of view times the FOVScale value of the matching entry;
    // unchanged when no entry matches.
    void ApplyAspectFovScale(Camera* camera);
    // Adds a spin about the object's Z axis, its speed from "RotationObjects.<name>.speed".
    void AddRotationObject(const std::string& name);
    // Reads prefix + "ColorR", "ColorG", "ColorB", "Mode", "Density", "LinearStart" and "LinearEnd".
    FogSettings ReadFogSettings(const std::string& prefix);
    void ApplyFogSettings(const std::string& prefix);
    // The named object draws in the fog state it finds again.
    void ClearFogOverride(const std::string& name);
    // A fog colour component as a byte: 0 at or below 0, 255 at or above 1, else rounded.
    static DWORD FogColourByte(float component);
    // A playlist entry's music track kind: an Ogg stream when its name ends in exactly "ogg",
    // else DirectShow.
    static int PlaylistTrackKind(const std::string& entry);

protected:
    // The character scripts hear of a new scene camera; nothing while there are no characters.
    virtual void NotifyCameraChanged();
    // The dog barks at these frames of its jaw animation while "Dog_stand" is visible.
    void AddBarkCallbacks(Object* jaw, GeomObject* dog);

    struct RotationObject
    {
        GeomObject* object;
        std::unique_ptr<CRotationModifier> modifier;
    };
    std::vector<RotationObject> m_RotationObjects;
    // The first-seen field of view of every camera name ApplyAspectFovScale met.
    std::map<std::string, float> m_FirstSeenFov;
    bool m_bClipPlanesRead = false;
    float m_CameraNearPlane = 0.0f;
    float m_CameraFarPlane = 0.0f;
    Camera* m_pLastSceneCamera = nullptr;
    SoundObject* m_pAmbientSound = nullptr;
    SoundObject* m_pDogSound = nullptr;
    bool m_bFadeStarted = false;
    int m_FadeMusicVolume = 0;
    bool m_bFadeUsePlaylist = false;
    bool m_bMusicStarted = false;
    bool m_bFadeFinished = false;
    bool m_bAmbientStarted = false;
    // Material details: the bump-mapped, environment-specular and lamp-glass materials, the
    // animated texture objects, the smoke plumes and the flames.
public:
    // What ToggleBumpMaterials takes away from one material and puts back.
    struct BumpMaterialState
    {
        bool bump = false;
        bool environment = false;
        bool environmentAlpha = false;
        bool projection = false;
        std::string effectNameTemplate;
        D3DXVECTOR4 specularPower{0, 0, 0, 0};
        D3DXVECTOR4 specularLevel{0, 0, 0, 0};
        D3DXVECTOR4 diffuseLevel{0, 0, 0, 0};
        D3DXVECTOR4 fresnelPower{0, 0, 0, 0};
    };

    // Write one variable of the material's technique (or ambient technique) when it declares
    // it; a material without an effect is left alone.
    static void SetMaterialVector(Material* material, const std::string& variable, float x, float y, float z, float w);
    static void SetMaterialAmbientVector(Material* material, const std::string& variable, float x, float y, float z,
                                         float w);
    static void SetMaterialScalar(Material* material, const std::string& variable, float value);
    static void SetMaterialAmbientScalar(Material* material, const std::string& variable, float value);
    // The factor of every material of the kind: a DWORD texture factor while environment bump
    // is off, else a float4.
    void SetEnvSpecVariable(float value, const std::string& variable, const std::string& kind);
    // Strips the bump and reflection maps of every scene material, or gives them back.
    void ToggleBumpMaterials();
    // The snow panoramas added and animated in one call.
    void AddSnowAnimTextureObjects();
    // Scrolls the material's DiffuseAlpha map at the given speeds.
    static void SetScrollingTexture(Material* material, float speedU, float speedV);

protected:
    std::map<std::string, std::set<Material*>> m_MaterialGroups;
    std::vector<Material*> m_LampGlassMaterials;
    std::vector<GeomObject*> m_AnimTextureObjects;
    std::vector<std::shared_ptr<MaxNoiseModifier>> m_SmokeModifiers;
    // The smoke and flame copies, outside every scene's registry; deleted after the main scene.
    std::vector<std::shared_ptr<Material>> m_MaterialCopies;
    bool m_bBumpMaterialsStripped = false;
    std::map<Material*, BumpMaterialState> m_BumpMaterialStates;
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
    // The live values of the flock's two debug switches, fetched from the tuning tree once.
    const float* m_pBoidsBoxSwitch = nullptr;
    const float* m_pBoidsObstaclesSwitch = nullptr;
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

    // Characters, shared by their own pass and the shadow passes: one entry per character in the
    // unit manager's order; the shadow-volume set-up fills the shadow records.
    struct UnitRenderEntry
    {
        CUnit* unit = nullptr;
        std::vector<GeomObject*> objects;
        ShadowedObjectInfo* shadowInfo = nullptr;
    };
    std::vector<UnitRenderEntry> m_UnitRenderEntries;
    // The unit each speed link drives; emptied, and the link idle, once a script deletes it.
    std::vector<std::shared_ptr<CUnit*>> m_UnitSpeedTargets;
    // "SkinShadowMaterial": made once by the character set-up, drawn by the shadow caster pass.
    Material* m_pSkinShadowMaterial = nullptr;

    // Water: the pond made from "Water01", its bump texture and the two specular levels its
    // tuning handler stores (nothing reads them). GetWaterMode: 0 below pixel shader 2.0, else
    // 1 for GraphicsQuality 0 to 2, 2 for 3 and 4, 0 for any other value. ReleaseWater deletes
    // the water before the main scene goes.
    int GetWaterMode();
    void ReleaseWater();
    std::unique_ptr<ShallowWater> m_pWater;
    IDirect3DTexture9* m_pWaterBumpTexture = nullptr;
    float m_WaterSpecularLevelSnow = 0.0f;
    float m_WaterSpecularLevelNoSnow = 0.0f;

    // Shadows: the characters' projected shadows and the shadow volumes. The "Shadow.Color."
    // values are read once, on the first caster pass that reaches its target.
    // A caster colour blended from the shadow colour towards neutral grey by the direct factor
    // (1: the shadow colour, 0: grey), packed 0xAARRGGBB with each component clamped to 0..1.
    static D3DCOLOR ShadowCasterColour(const D3DXCOLOR& shadowColour, float directFactor);
    Camera* m_pShadowCamera = nullptr;
    std::shared_ptr<Material> m_pShadowMaterial;
    std::shared_ptr<class CRandomBlur> m_pShadowBlur;
    std::shared_ptr<class ProjectionShadowManager> m_pShadowManager;
    std::shared_ptr<class ShadowVolumeManager> m_pShadowVolumes;
    // The receivers' copies, outside the scene; deleted after the main scene.
    std::vector<std::shared_ptr<GeomObject>> m_ShadowReceivers;
    // The copies of the receivers' children, made with them; deleted after the main scene.
    std::vector<std::shared_ptr<GeomObject>> m_ShadowReceiverChildren;
    bool m_bShadowColourRead = false;
    D3DXCOLOR m_ShadowColour{0, 0, 0, 1};

    // Characters: the controller that runs their scripts, the visibility the main scene pass
    // hides, the per-mesh material copies and "SkinShadowMaterial" (owned here, deleted after
    // the main scene), and the character pass's light candidates.
public:
    // Appends the object and every descendant, depth first, that is a geometry object with a mesh.
    static void CollectMeshObjects(Object* object, std::vector<GeomObject*>* objects);
    // Tells the scripts that a tuning value changed; nothing before the characters run.
    void NotifyUnitsValueChanged(const std::string& name);
    // A script deleted the unit: its render entries go and its speed link stops driving it.
    void OnUnitDeleting(CUnit* unit) override;

protected:
    struct UnitLightCandidate
    {
        size_t index;
        Light* light;
        float distance;
    };
    // A character's speed and the reference speed its walk and run play at their own rate.
    static void ApplyUnitSpeeds(CUnit* unit, float speed, float referenceSpeed);
    // Deletes the controller with its units before the main scene goes.
    void ReleaseUnits();
    std::shared_ptr<UnitController> m_pUnitController;
    std::vector<std::pair<GeomObject*, bool>> m_SavedUnitVisibility;
    std::vector<std::shared_ptr<Material>> m_UnitMaterialCopies;
    std::shared_ptr<Material> m_pSkinShadowMaterialOwner;
    std::vector<UnitLightCandidate> m_UnitLightCandidates;
};

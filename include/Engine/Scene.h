// One scene graph: every object by unique name under "SceneRoot" (owned), the materials, the
// lights with their manager, the texture cache, the render queue, the scene camera and the
// culling helpers. It loads scene packs into itself and updates and draws the tree once per
// frame; it never creates a device or chooses what the application shows.
#pragma once

#include "Engine/EffectUpdateObserver.h"
#include "Engine/RenderQueue.h"
#include "Engine/SceneContext.h"
#include "Engine/SceneTextureCache.h"

#include <d3d9.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Camera;
class COctreeManager;
class GeomObject;
class Light;
class LightManager;
class Material;
class Object;
class OccluderManager;
namespace ScenePack {
class Scene;
}
namespace TuningControl {
class TuningControl;
}

class Scene : public EffectUpdateObserver, public ISceneContext
{
public:
    // Told once per loaded item, with its index within the load and the scene's item count.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnItemLoaded(unsigned index, unsigned count) = 0;
    };

    using ObjectFunction = std::function<void(Object*)>;
    using ObjectFunctionWithArgument = std::function<void(Object*, int)>;
    using MaterialFunction = std::function<void(Material*, void*)>;
    using MaterialFunctionPlain = std::function<void(Material*)>;
    using LoadHook = std::function<void(int phase)>;

    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Loading. The pack's "<pack>.textures" folder, when it exists, is searched after the
    // program's own files during the load. False when the pack could not be read at all.
    bool LoadScene(const std::string& path, CLoadingProgressHandler* handler);
    // Parses the pack into the parse cache (replacing an earlier parse of the same path) and
    // returns its item count, which is also kept; 0 when the pack cannot be opened.
    unsigned ParseSceneFile(const std::string& path);
    unsigned GetItemCount() const { return m_nItemCount; }

    // Registration. AddObject takes ownership; a name already registered is refused with a log
    // line (false) and the object stays the caller's. RemoveObject takes the object out of the
    // name table and the render queue; it stays in the tree and the scene deletes it when it goes
    // (unless it is registered again). ReleaseObject does the same and hands the object to the
    // caller, who deletes it (or gives it to another scene).
    bool AddObject(Object* object) override;
    void RemoveObject(Object* object);
    void ReleaseObject(Object* object);

    // Per frame: update, cull and draw from the scene camera. Update does the same without drawing.
    void Render();
    void Update();

    // Look-ups; type Object::TypeObject (3) matches any type.
    Object* FindObject(const std::string& name, int type) override;
    GeomObject* FindGeomObject(const std::string& name);
    Light* FindLight(const std::string& name);
    Camera* FindCamera(const std::string& name);
    Material* FindMaterial(const std::string& name) override;
    // Stores under the name; an earlier material of that name is replaced, not deleted.
    void SetMaterial(const std::string& name, Material* material) override;
    // The n-th material in name order; n below GetMaterialCount.
    Material* GetMaterialByIndex(int n);
    int GetMaterialCount() const { return static_cast<int>(m_Materials.size()); }

    GeomObject* GetRoot() const { return m_pRoot; }
    Camera* GetCamera() const { return m_pCamera; }
    void SetCamera(Camera* camera) { m_pCamera = camera; }
    // The user-steered camera becomes the scene camera, starting from the current one.
    void SwitchToControlledCamera();
    LightManager* GetLightManager() const { return m_pLightManager; }
    RenderQueue& GetRenderQueue() { return m_RenderQueue; }
    D3DCOLOR GetAmbient() const { return m_Ambient; }
    const std::string& GetLastPackPath() const { return m_strLastPackPath; }
    const std::string& GetFirstPackPath() const { return m_strFirstPackPath; }
    std::map<std::string, Object*>& GetObjects() { return m_Objects; }
    std::map<std::string, Material*>& GetMaterials() { return m_Materials; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    OccluderManager* GetOccluderManager() const { return m_pOccluders; }
    COctreeManager* GetStaticObjectManager() const { return m_pStaticObjects; }

    // Tuning: lights and materials under the prefix ("Scene." in the application). The links
    // belong to the scene, which removes them when it goes: the tree must outlive the scene.
    void BindTuning(TuningControl::TuningControl& tuning, const std::string& prefix);
    void BindMaterialTuning(const std::string& prefix, TuningControl::TuningControl& tuning);
    void BindLightTuning(const std::string& prefix, TuningControl::TuningControl& tuning);
    void OnEffectsUpdated(const std::shared_ptr<Effect>& effect) override;

    // Hooks run before (phase 1) and after (phase 0) the creation of pack items whose whole
    // name matches the expression. An expression that does not compile is refused with a log line.
    bool AddLoadHook(const std::string& expression, const LoadHook& hook);
    void RunLoadHooks(const std::string& name, int phase);
    // Every object or material whose whole name matches, in name order.
    void ForEachObjectMatching(const std::string& expression, const ObjectFunction& function);
    void ForEachObjectMatching(const std::string& expression, const ObjectFunctionWithArgument& function, int argument);
    void ForEachMaterialMatching(const std::string& expression, const MaterialFunction& function, void* userData);
    void ForEachMaterialMatching(const std::string& expression, const MaterialFunctionPlain& function);

    // Lights. SetLightManager takes the manager without ownership and gives it every scene light.
    void SetLightManager(LightManager* manager);
    void EnableAllLights();
    void DisableAllLights();

    // Static-object octree and occluder switches.
    void AddStaticObject(Object* object);
    void AddExcludedStaticObject(Object* object);
    void AddExcludedStaticObject(const std::string& name);
    void BuildStaticObjectOctree(int maxDepth, int minObjects);
    void ClearStaticObjects();
    void SetStaticObjectTestEnabled(bool enabled);
    void TestStaticObjects();
    int CountCulledStaticObjects() const;
    void DumpStaticObjects() const;
    void SetOccludersEnabled(bool enabled);

    // Names of objects whose meshes get smoothed normals.
    void AddSmoothNormalsPattern(const std::string& expression);
    bool IsSmoothNormalsObject(const std::string& name) const;

    // ISceneContext
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_TextureCache; }

private:
    // Pack items before registration, by name; each owned by the load until step 11.
    using LocalObjects = std::map<std::string, Object*>;
    struct PackEnvironment
    {
        bool hasAmbient = false;
        D3DCOLOR ambient = 0;
        std::vector<std::string> excludedObjects;
    };

    // The billboard, environment, view and noise cameras become the scene camera, when there is one.
    void PublishCamera();
    void LoadItems(const std::string& path, const ScenePack::Scene& pack, CLoadingProgressHandler* handler);
    // Inserts into the pack's name map; a name already there is deleted at once. True when kept.
    static bool InsertLocal(LocalObjects& local, Object* object);
    void AttachAndRegister(const LocalObjects& local);

    std::string m_strLastPackPath;
    std::map<std::string, Object*> m_Objects;
    GeomObject* m_pRoot;
    std::map<std::string, Material*> m_Materials;
    std::vector<Light*> m_Lights;
    Camera* m_pCamera = nullptr;
    SceneTextureCache m_TextureCache;
    IDirect3DDevice9* m_pDevice;
    D3DCOLOR m_Ambient = 0;
    bool m_bOwnsLightManager = true;
    LightManager* m_pLightManager;
    std::map<std::string, LoadHook> m_LoadHooks;
    OccluderManager* m_pOccluders;
    COctreeManager* m_pStaticObjects;
    RenderQueue m_RenderQueue;
    std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_ParseCache;
    unsigned m_nItemCount = 0;
    TuningControl::TuningControl* m_pTuning = nullptr;
    std::string m_strFirstPackPath;
    std::vector<std::string> m_SmoothNormalsPatterns;
    // Materials a later pack's material of the same name replaced: meshes may still use them.
    std::vector<Material*> m_RetiredMaterials;
    // Pack objects the registration refused: attached to the tree, deleted with the scene.
    std::vector<Object*> m_Unregistered;
    // Objects RemoveObject took out of the name table: still the scene's, deleted with it.
    std::vector<Object*> m_Removed;
};

// The name with every space and every "." replaced by "_".
std::string SanitizeTuningName(const std::string& name);

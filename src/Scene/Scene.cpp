/*
 * Owns a scene's object tree, materials, lights and camera, loaded from scene pack files.
 * LoadScene parses a pack, or takes it from ParseSceneFile's cache, and builds textures,
 * materials, lights, geometry and cameras in that order. AttachAndRegister then hangs each object
 * under its named parent, and AddObject registers it by name. AddObject also routes geometry to
 * the render queue and occluders, and lights to the light manager. The destructor deletes what
 * m_Objects, m_Removed, m_Unregistered, m_Materials and m_RetiredMaterials hold, each object once.
 * Render and Update publish the camera to its process-wide users every frame.
 */
#include "Engine/Scene.h"

#include "BoundedExpression.h"
#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/EffectManager.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/LightTuning.h"
#include "Engine/MainStorage.h"
#include "Engine/Material.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/Mesh.h"
#include "Engine/OccluderManager.h"
#include "Engine/OctreeManager.h"
#include "Engine/ProjectionMap.h"
#include "Engine/ScenePackReader.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <exception>
#include <set>

namespace {
// 255 at or above 1, 0 at or below 0, otherwise value × 255 rounded.
DWORD ColourChannel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

D3DCOLOR AmbientFromMessage(const ScenePack::Color& colour)
{
    return D3DCOLOR_ARGB(255, ColourChannel(colour.r()), ColourChannel(colour.g()), ColourChannel(colour.b()));
}

// The refusal text is dropped; only the operation and the expression are logged.
bool CompileWhole(const std::string& expression, CBoundedExpression* compiled, const char* operation)
{
    std::string refusal;
    if (compiled->Assign(expression, &refusal))
        return true;
    LogPrintf(&g_Log, "%s: invalid expression '%s'\n", operation, expression.c_str());
    return false;
}

// Walks up from object through its parents and is true when candidate is the object itself or one
// of those parents.
bool IsSelfOrAncestor(const Object* candidate, const Object* object)
{
    for (const Object* walk = object; walk; walk = walk->GetParent())
        if (walk == candidate)
            return true;
    return false;
}
} // namespace

// Spaces and dots become underscores so that a name fits as one segment of a dotted tuning path:
// "Wall 2.a" becomes "Wall_2_a".
std::string SanitizeTuningName(const std::string& name)
{
    std::string sanitized = name;
    std::replace(sanitized.begin(), sanitized.end(), ' ', '_');
    std::replace(sanitized.begin(), sanitized.end(), '.', '_');
    return sanitized;
}

Scene::Scene(IDirect3DDevice9* device)
    : m_pRoot(new GeomObject(std::string("SceneRoot"))), m_pDevice(device), m_pLightManager(new LightManager),
      m_pOccluders(new OccluderManager), m_pStaticObjects(new COctreeManager(this))
{
}

Scene::~Scene()
{
    // The process-wide pointers must not outlive what they point at.
    if (m_pCamera && Object::GetBillboardCamera() == m_pCamera)
        Object::SetBillboardCamera(nullptr);
    if (m_pCamera && EnvironmentMap::GetEnvironmentCamera() == m_pCamera)
        EnvironmentMap::SetEnvironmentCamera(nullptr);
    if (m_pCamera && MaxNoiseModifier::GetCamera() == m_pCamera)
        MaxNoiseModifier::SetCamera(nullptr);
    if (DeviceStateManager::Instance().GetLightManager() == m_pLightManager)
        DeviceStateManager::Instance().SetLightManager(nullptr);
    // The links to the lights and materials go before they do.
    if (m_pTuning)
        m_pTuning->RemoveLinksOf(this);

    // Merged into one set so that an object both registered and in m_Removed is deleted once.
    // Unregistered objects are deleted only when they are not already in that set.
    std::set<Object*> registered(m_Removed.begin(), m_Removed.end());
    for (auto& entry : m_Objects)
        registered.insert(entry.second);
    for (Object* object : m_Unregistered)
        if (!registered.count(object))
            delete object;
    for (Object* object : registered)
        delete object;
    // Retired and current materials are merged the same way, so each is deleted once.
    std::set<Material*> materials(m_RetiredMaterials.begin(), m_RetiredMaterials.end());
    for (auto& entry : m_Materials)
        materials.insert(entry.second);
    for (Material* material : materials)
        delete material;
    m_TextureCache.Clear();
    // A manager given through SetLightManager belongs to its caller and is left alone.
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    delete m_pRoot;
    delete m_pOccluders;
    delete m_pStaticObjects;
}

// Opens the file only to confirm that it exists; ParseScenePack reads it by path. The parsed pack
// is cached under its path for the next LoadScene, replacing any earlier one, and the item count
// is kept for progress reports. Returns 0 when the file cannot be opened.
unsigned Scene::ParseSceneFile(const std::string& path)
{
    m_nItemCount = 0;
    std::unique_ptr<ScenePack::Scene> pack(new ScenePack::Scene);
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(path);
    if (!file)
        return 0;
    storage->CloseFile(file);
    ParseScenePack(path, *pack);
    m_nItemCount = ScenePackItemCount(*pack);
    m_ParseCache[path] = std::move(pack);
    return m_nItemCount;
}

bool Scene::LoadScene(const std::string& path, CLoadingProgressHandler* handler)
{
    m_strLastPackPath = path;
    if (m_strFirstPackPath.empty())
        m_strFirstPackPath = path;

    Storage::CDiskStorage textureFolder;
    // The last four characters are taken as the extension: "maps/town.pak" looks in
    // "maps/town.textures". A path shorter than four characters is kept whole.
    textureFolder.SetPath((path.size() < 4 ? path : path.substr(0, path.size() - 4)) + ".textures");
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    // The folder exists when it can be listed; name patterns are regular expressions.
    const bool folderAdded = textureFolder.FindFiles(".*", nullptr);
    if (folderAdded)
        storage->AddStorage(&textureFolder, false);

    // A pack leaves the cache when it is loaded, so each parse serves one load.
    if (!m_ParseCache.count(path))
        ParseSceneFile(path);
    std::unique_ptr<ScenePack::Scene> pack;
    const auto cached = m_ParseCache.find(path);
    if (cached != m_ParseCache.end()) {
        pack = std::move(cached->second);
        m_ParseCache.erase(cached);
    }
    bool loaded = pack != nullptr;
    if (loaded) {
        // A pack is outside data: whatever its reading throws ends this load, not the program.
        try {
            LoadItems(path, *pack, handler);
        } catch (const std::exception& error) {
            LogPrintf(&g_Log, "Scene::LoadScene: %s while loading %s\n", error.what(), path.c_str());
            loaded = false;
        }
        pack.reset();
        m_pRoot->Update();
    }
    if (!loaded)
        LogPrintf(&g_Log, "FAILED to load scene file: %s\n", path.c_str());

    // textureFolder is a local, so it must leave the main storage before this function returns.
    if (folderAdded)
        storage->RemoveStorage(&textureFolder);
    return loaded;
}

// Progress counts every item across all sections, against the count from ParseSceneFile. Texture
// images point into the pack's buffers, so they stay valid only while the pack lives, which covers
// this call. Lights are built before geometry so that each object can collect the pack's lights
// that exclude it. Load hooks run with phase 1 before an item is built and phase 0 after. If
// building an object throws, every object built so far is deleted and the error rethrown, while
// materials already stored stay.
void Scene::LoadItems(const std::string& path, const ScenePack::Scene& pack, CLoadingProgressHandler* handler)
{
    unsigned index = 0;
    const auto progress = [&]() {
        if (handler)
            handler->OnItemLoaded(index, m_nItemCount);
        ++index;
    };

    TextureImages images;
    for (const ScenePack::TextureImage& image : pack.textureimage()) {
        images[image.name()] = {reinterpret_cast<const unsigned char*>(image.data().data()), image.data().size()};
        progress();
    }

    for (const ScenePack::Material& message : pack.material()) {
        RunLoadHooks(message.name(), 1);
        Material* material = new Material(MaterialDescriptionFromMessage(message), images, *this);
        // A material whose name is already present replaces it in the map. The old one moves to
        // m_RetiredMaterials, which the destructor deletes.
        Material*& slot = m_Materials[material->name];
        if (slot)
            m_RetiredMaterials.push_back(slot);
        slot = material;
        RunLoadHooks(message.name(), 0);
        progress();
    }

    PackEnvironment environment;
    if (pack.has_environment()) {
        const ScenePack::Environment& message = pack.environment();
        environment.hasAmbient = message.has_ambient();
        if (environment.hasAmbient) {
            environment.ambient = AmbientFromMessage(message.ambient());
            m_Ambient = environment.ambient;
        }
        environment.excludedObjects.assign(message.ambientexcludedobject().begin(),
                                           message.ambientexcludedobject().end());
    }

    LocalObjects local;
    try {
        std::vector<Light*> packLights;
        for (const ScenePack::Light& message : pack.light()) {
            const std::string& name = message.object().name();
            if (AcceptPackItem(path, "light", name, Light::MessageError(message))) {
                RunLoadHooks(name, 1);
                Light* light = new Light(message);
                if (InsertLocal(local, light))
                    packLights.push_back(light);
                RunLoadHooks(name, 0);
            }
            progress();
        }

        for (const ScenePack::GeomObject& message : pack.geomobject()) {
            const std::string& name = message.object().name();
            if (AcceptPackItem(path, "object", name, GeomObject::MessageError(message))) {
                RunLoadHooks(name, 1);
                GeomObject* object = new GeomObject(message, *this);
                RunLoadHooks(name, 0);
                const std::vector<std::string>& excluded = environment.excludedObjects;
                if (environment.hasAmbient && std::find(excluded.begin(), excluded.end(), name) == excluded.end())
                    object->SetAmbientColour(environment.ambient);
                for (Light* light : packLights)
                    if (light->IsExcluded(name))
                        object->AddExcludedLight(light);
                InsertLocal(local, object);
            }
            progress();
        }

        for (const ScenePack::Camera& message : pack.camera()) {
            const std::string& name = message.object().name();
            if (AcceptPackItem(path, "camera", name, Camera::MessageError(message))) {
                RunLoadHooks(name, 1);
                Camera* camera = new Camera(message);
                const bool kept = InsertLocal(local, camera);
                RunLoadHooks(name, 0);
                // The first camera kept becomes the scene camera unless one is already set.
                if (kept && !m_pCamera)
                    m_pCamera = camera;
            }
            progress();
        }
    } catch (...) {
        for (const auto& entry : local) {
            // m_pCamera may point at a camera about to be deleted, so it is cleared first.
            if (entry.second == m_pCamera)
                m_pCamera = nullptr;
            delete entry.second;
        }
        throw;
    }

    AttachAndRegister(local);
}

// Of objects sharing a name within one pack, the first is kept. A later one is deleted and false
// is returned.
bool Scene::InsertLocal(LocalObjects& local, Object* object)
{
    if (local.emplace(object->GetName(), object).second)
        return true;
    delete object;
    return false;
}

// Looks for a parent first among objects of the same pack, then among registered objects, and
// otherwise uses the root. If the parent chain would loop back to the object, the object goes
// under the root instead. For A naming B and B naming A, whichever is processed second goes under
// the root. Objects that AddObject refuses are still attached and are kept in m_Unregistered so
// that the destructor deletes them.
void Scene::AttachAndRegister(const LocalObjects& local)
{
    for (const auto& entry : local) {
        Object* object = entry.second;
        const std::string& parentName = object->GetParentName();
        Object* parent = m_pRoot;
        const auto sibling = local.find(parentName);
        if (sibling != local.end()) {
            parent = sibling->second;
        } else {
            const auto registered = m_Objects.find(parentName);
            if (registered != m_Objects.end() && registered->second)
                parent = registered->second;
        }
        if (IsSelfOrAncestor(object, parent)) {
            LogPrintf(&g_Log, "Scene::LoadScene: parent \"%s\" of \"%s\" would make a cycle; attached to SceneRoot\n",
                      parentName.c_str(), object->GetName().c_str());
            parent = m_pRoot;
        }
        parent->AddChild(object);
        if (!AddObject(object))
            m_Unregistered.push_back(object);
    }
}

// Refuses null and any name already registered. Names beginning "bb_" become billboards, and
// "bb2_" billboards that do not turn about Z. An object with no parent goes under the root.
// Geometry with meshes joins the render queue, and a name containing "Occluder" makes it a hidden,
// non-occludable occluder. Lights get the device, are enabled and join the light manager.
bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    const std::string& name = object->GetName();
    if (m_Objects.count(name)) {
        LogPrintf(&g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return false;
    }
    m_Objects[name] = object;
    m_Removed.erase(std::remove(m_Removed.begin(), m_Removed.end(), object), m_Removed.end());
    if (name.compare(0, 3, "bb_") == 0)
        object->SetBillboard(true);
    if (name.compare(0, 4, "bb2_") == 0) {
        object->SetBillboard(true);
        object->SetBillboardAroundZ(false);
    }
    if (!object->GetParent())
        m_pRoot->AddChild(object);
    if (GeomObject* geometry = dynamic_cast<GeomObject*>(object)) {
        if (geometry->GetNumMeshes() > 0) {
            m_RenderQueue.Add(geometry);
            for (unsigned i = 0; i < geometry->GetNumMeshes(); ++i)
                geometry->GetMesh(i)->SetOccluderManager(m_pOccluders);
            if (name.find("Occluder") != std::string::npos) {
                m_pOccluders->AddOccluder(geometry);
                geometry->SetVisible(false, false);
                geometry->SetOccludable(false);
            }
        }
    }
    if (Light* light = dynamic_cast<Light*>(object)) {
        light->SetDevice(m_pDevice);
        light->Enable();
        m_pLightManager->AddLight(light, true);
        m_Lights.push_back(light);
    }
    return true;
}

// Drops the name entry only when it maps to this very object; that object then moves to m_Removed,
// so the scene still deletes it. Geometry leaves the render queue in either case.
void Scene::RemoveObject(Object* object)
{
    if (!object)
        return;
    const auto found = m_Objects.find(object->GetName());
    if (found != m_Objects.end() && found->second == object) {
        m_Objects.erase(found);
        m_Removed.push_back(object);
    }
    if (GeomObject* geometry = dynamic_cast<GeomObject*>(object))
        m_RenderQueue.Remove(geometry);
}

// Also drops the object from m_Removed, so the destructor no longer deletes it unless it is still
// in m_Unregistered.
void Scene::ReleaseObject(Object* object)
{
    RemoveObject(object);
    m_Removed.erase(std::remove(m_Removed.begin(), m_Removed.end(), object), m_Removed.end());
}

// Runs every frame so that a camera switched since the last frame reaches billboards, environment
// maps, projection maps and noise modifiers.
void Scene::PublishCamera()
{
    if (!m_pCamera)
        return;
    Object::SetBillboardCamera(m_pCamera);
    EnvironmentMap::SetEnvironmentCamera(m_pCamera);
    ProjectionMap::SetViewCamera(m_pCamera);
    MaxNoiseModifier::SetCamera(m_pCamera);
}

// m_pCamera is handed to CControlledCamera::Instance and replaced by what it returns.
void Scene::SwitchToControlledCamera()
{
    m_pCamera = CControlledCamera::Instance(m_pCamera);
}

void Scene::Render()
{
    PublishCamera();
    m_pRoot->Update();
    if (m_pCamera)
        m_pCamera->Apply();
    // Culling runs here even without a camera, whereas Update culls only when a camera exists.
    m_pStaticObjects->Cull();
    m_pOccluders->Update(m_pCamera);
    m_pLightManager->SetupLights(nullptr);
    m_RenderQueue.Render();
}

void Scene::Update()
{
    PublishCamera();
    m_pRoot->Update();
    if (m_pCamera) {
        m_pCamera->Apply();
        m_pStaticObjects->Cull();
    }
    m_pLightManager->SetupLights(nullptr);
    m_pOccluders->Update(m_pCamera);
}

// Object::TypeObject matches any type. The typed finders below rely on this type check for their
// static_cast.
Object* Scene::FindObject(const std::string& name, int type)
{
    const auto found = m_Objects.find(name);
    if (found == m_Objects.end() || !found->second)
        return nullptr;
    if (type == Object::TypeObject || found->second->GetType() == type)
        return found->second;
    return nullptr;
}

GeomObject* Scene::FindGeomObject(const std::string& name)
{
    return static_cast<GeomObject*>(FindObject(name, Object::TypeGeometry));
}

Light* Scene::FindLight(const std::string& name)
{
    return static_cast<Light*>(FindObject(name, Object::TypeLight));
}

Camera* Scene::FindCamera(const std::string& name)
{
    return static_cast<Camera*>(FindObject(name, Object::TypeCamera));
}

Material* Scene::FindMaterial(const std::string& name)
{
    const auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second;
}

void Scene::SetMaterial(const std::string& name, Material* material)
{
    m_Materials[name] = material;
}

// Index n counts entries in m_Materials iteration order, walked one by one.
Material* Scene::GetMaterialByIndex(int n)
{
    if (n < 0 || n >= GetMaterialCount())
        return nullptr;
    auto entry = m_Materials.begin();
    std::advance(entry, n);
    return entry->second;
}

// The observer is removed before it is added, so repeated binding leaves a single registration.
void Scene::BindTuning(TuningControl::TuningControl& tuning, const std::string& prefix)
{
    if (EffectManager* manager = EffectManager::GetExistingInstance()) {
        manager->RemoveObserver(this);
        manager->AddObserver(this);
    }
    m_pTuning = &tuning;
    BindLightTuning(prefix, tuning);
    BindMaterialTuning(prefix, tuning);
}

// Links each material's values under prefix + "Materials." + sanitized name + ".". The path rule
// maps "Scene.Materials.Bump_wall_1.Shininess" to "BumpMaterials.wall.Shininess". Its lazy group
// takes the text up to the next underscore, and its last group takes the final segment.
void Scene::BindMaterialTuning(const std::string& prefix, TuningControl::TuningControl& tuning)
{
    m_pTuning = &tuning;
    for (auto& entry : m_Materials) {
        if (!entry.second)
            continue;
        const std::string path = prefix + "Materials." + SanitizeTuningName(entry.first) + ".";
        entry.second->LinkTuningValues(tuning, path, this);
    }
    tuning.AddPathRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::BindLightTuning(const std::string& prefix, TuningControl::TuningControl& tuning)
{
    m_pTuning = &tuning;
    ::BindLightTuning(prefix, tuning, m_Lights, this);
}

// Runs when effects change and re-links materials under the fixed "Scene." prefix.
void Scene::OnEffectsUpdated(const std::shared_ptr<Effect>&)
{
    if (!m_pTuning)
        return;
    m_pTuning->NotifyAll();
    BindMaterialTuning("Scene.", *m_pTuning);
}

// Compiles the expression only to check it. Hooks are keyed by expression text, so adding the same
// expression again replaces its hook.
bool Scene::AddLoadHook(const std::string& expression, const LoadHook& hook)
{
    CBoundedExpression compiled;
    if (!CompileWhole(expression, &compiled, "Scene::AddLoadHook"))
        return false;
    m_LoadHooks[expression] = hook;
    return true;
}

// Each hook's expression is compiled again on every call, and phase is passed straight to the
// hook.
void Scene::RunLoadHooks(const std::string& name, int phase)
{
    for (const auto& hook : m_LoadHooks) {
        CBoundedExpression compiled;
        if (CompileWhole(hook.first, &compiled, "Scene::RunLoadHooks") && compiled.Matches(name))
            hook.second(phase);
    }
}

void Scene::ForEachObjectMatching(const std::string& expression, const ObjectFunction& function)
{
    CBoundedExpression compiled;
    if (!CompileWhole(expression, &compiled, "Scene::ForEachObjectMatching"))
        return;
    for (const auto& entry : m_Objects)
        if (compiled.Matches(entry.first))
            function(entry.second);
}

void Scene::ForEachObjectMatching(const std::string& expression, const ObjectFunctionWithArgument& function,
                                  int argument)
{
    ForEachObjectMatching(expression, [&](Object* object) { function(object, argument); });
}

void Scene::ForEachMaterialMatching(const std::string& expression, const MaterialFunction& function, void* userData)
{
    CBoundedExpression compiled;
    if (!CompileWhole(expression, &compiled, "Scene::ForEachMaterialMatching"))
        return;
    for (const auto& entry : m_Materials)
        if (compiled.Matches(entry.first))
            function(entry.second, userData);
}

void Scene::ForEachMaterialMatching(const std::string& expression, const MaterialFunctionPlain& function)
{
    ForEachMaterialMatching(
        expression, [&](Material* material, void*) { function(material); }, nullptr);
}

// Ignores null. An owned manager is deleted, while the new one stays its caller's. Every scene
// light is added to it with false as the second argument, then indices are rebuilt.
void Scene::SetLightManager(LightManager* manager)
{
    if (!manager)
        return;
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    m_bOwnsLightManager = false;
    m_pLightManager = manager;
    for (Light* light : m_Lights)
        m_pLightManager->AddLight(light, false);
    m_pLightManager->UpdateLightIndices();
}

void Scene::EnableAllLights()
{
    for (Light* light : m_Lights)
        light->Enable();
    m_pLightManager->UpdateLightIndices();
}

void Scene::DisableAllLights()
{
    for (Light* light : m_Lights)
        light->Disable();
    m_pLightManager->UpdateLightIndices();
}

void Scene::AddStaticObject(Object* object)
{
    if (GeomObject* geometry = dynamic_cast<GeomObject*>(object))
        m_pStaticObjects->AddStaticObject(geometry);
}

void Scene::AddExcludedStaticObject(Object* object)
{
    if (GeomObject* geometry = dynamic_cast<GeomObject*>(object))
        m_pStaticObjects->AddExcludedStaticObject(geometry);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_pStaticObjects->AddExcludedStaticObject(name);
}

void Scene::BuildStaticObjectOctree(int maxDepth, int minObjects)
{
    m_pStaticObjects->BuildOctree(maxDepth, minObjects);
}

void Scene::ClearStaticObjects()
{
    m_pStaticObjects->Clear();
}

void Scene::SetStaticObjectTestEnabled(bool enabled)
{
    m_pStaticObjects->SetEnabled(enabled);
}

void Scene::TestStaticObjects()
{
    m_pStaticObjects->Cull();
}

int Scene::CountCulledStaticObjects() const
{
    return m_pStaticObjects->CountCulled();
}

void Scene::DumpStaticObjects() const
{
    const std::vector<StaticObjectRecord*>& records = m_pStaticObjects->GetStaticObjects();
    LogPrintf(&g_Log, "==================================================\n");
    LogPrintf(&g_Log, "= Scene static objects (%d)\n", static_cast<int>(records.size()));
    int number = 1;
    for (const StaticObjectRecord* record : records)
        LogPrintf(&g_Log, "(% 4i) Static object: \"%s\"\n", number++, record->object->GetName().c_str());
    LogPrintf(&g_Log, "==================================================\n");
}

void Scene::SetOccludersEnabled(bool enabled)
{
    m_pOccluders->SetEnabled(enabled);
}

// Keeps only expressions that compile.
void Scene::AddSmoothNormalsPattern(const std::string& expression)
{
    CBoundedExpression compiled;
    if (CompileWhole(expression, &compiled, "Scene::AddSmoothNormalsPattern"))
        m_SmoothNormalsPatterns.push_back(expression);
}

bool Scene::IsSmoothNormalsObject(const std::string& name) const
{
    for (const std::string& pattern : m_SmoothNormalsPatterns) {
        CBoundedExpression compiled;
        if (CompileWhole(pattern, &compiled, "Scene::IsSmoothNormalsObject") && compiled.Matches(name))
            return true;
    }
    return false;
}

// The characters in the scene: their pack and controller, the material copies and speed links of
// their meshes, and the per-frame steps: the scripts' update, hiding them from the main scene
// pass and drawing them in their own pass with each character's nearest lights.
#include "OstrevaneApp.h"

#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "Unit.h"
#include "UnitController.h"
#include "UnitManager.h"

#include <algorithm>

namespace {

// The character pass keeps at most this many lights on per character.
constexpr size_t kMaxUnitLights = 8;

// Gives the unit loop in InitUnits a vector to walk when there is no unit manager. Being static,
// the returned reference stays valid for the whole loop.
const std::vector<CUnit*>& NoUnits()
{
    static const std::vector<CUnit*> none;
    return none;
}

} // namespace

// Walks the tree depth first and appends a parent before its children. A geometry object with no
// meshes is skipped, but its children are still visited.
void COstrevaneApp::CollectMeshObjects(Object* object, std::vector<GeomObject*>* objects)
{
    if (!object)
        return;
    if (object->GetType() == Object::TypeGeometry && static_cast<GeomObject*>(object)->GetNumMeshes() > 0)
        objects->push_back(static_cast<GeomObject*>(object));
    for (int i = 0; i < object->GetChildCount(); ++i)
        CollectMeshObjects(object->GetChild(i), objects);
}

// Called from the speed tuning link. It always sets the speed, then registers each of "Walk" and
// "Run" that the animation controller has as speed-dependent against the reference speed. With no
// controller, only the speed changes.
void COstrevaneApp::ApplyUnitSpeeds(CUnit* unit, float speed, float referenceSpeed)
{
    unit->SetSpeed(speed);
    AnimationController* animations = unit->GetAnimationController();
    for (const char* name : {"Walk", "Run"})
        if (animations && animations->FindAnimation(name))
            unit->AddSpeedDependentAnimation(referenceSpeed, name);
}

// Loads the units scene, then builds and starts the controller on the main scene. After that it
// gives each unit its render entry, its own material copies, its speed link and possibly the
// shared skin-shadow material. The controller is told about values only if it initialised, and the
// empty name is passed once as the first notification.
void COstrevaneApp::InitUnits()
{
    m_pMainScene->LoadScene("Units.sss", nullptr);
    m_pUnitController = std::make_shared<UnitController>();
    m_pUnitController->AddScene(m_pMainScene, "UnitScene");
    m_pUnitController->ClearInitSurfaceNet();
    m_pUnitController->SetUnitScene(m_pMainScene);
    m_pUnitController->Init(m_pMainScene, &m_Tuning, "Units.lua", "UnitSurface.bin");
    if (m_pUnitController->IsInitialised())
        NotifyUnitsValueChanged("");

    // The scaling matrix is 0.01 on each axis. If the scene refuses the object, it is deleted
    // here, since nothing else holds it.
    Object* matrixObject = new Object("UnitMatrixObject");
    if (m_pMainScene->AddObject(matrixObject)) {
        D3DXMATRIX scaling;
        matrixObject->SetLocalMatrix(*D3DXMatrixScaling(&scaling, 0.01f, 0.01f, 0.01f));
    } else {
        delete matrixObject;
    }

    UnitManager* manager = m_pUnitController->GetUnitManager();
    if (manager)
        manager->SetUnitDeletionHandler(this);
    for (CUnit* unit : manager ? manager->GetUnits() : NoUnits()) {
        m_UnitRenderEntries.push_back(UnitRenderEntry());
        UnitRenderEntry& entry = m_UnitRenderEntries.back();
        entry.unit = unit;
        CollectMeshObjects(unit->GetRootDummy(), &entry.objects);
        for (GeomObject* object : entry.objects) {
            // Each mesh gets its own copy of its material, named after the old material and the
            // object; for example "Skin" on "Body01" becomes "Skin_Body01". This lets one unit's
            // material change without touching meshes that shared the original. The mesh keeps
            // only a raw pointer, so m_UnitMaterialCopies holds the copy alive. Meshes without a
            // material are left alone.
            for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
                Mesh* mesh = object->GetMesh(i);
                Material* previous = mesh->GetMaterial();
                if (!previous)
                    continue;
                std::shared_ptr<Material> copy =
                    std::make_shared<Material>(*previous, previous->name + "_" + object->GetName());
                mesh->SetMaterial(copy.get());
                // This check sees the skinning state from before the pass at the end of InitUnits,
                // which turns hardware skinning on for boned meshes.
                if (!mesh->IsHardwareSkinningEnabled() && !previous->HasMap(MapLight)) {
                    copy->SetEffectNameTemplate("Diffuse2x");
                    object->EnableAmbient(false, false);
                }
                m_UnitMaterialCopies.push_back(copy);
            }
        }
        // Only units with an "OrigName" variable get a link, keyed "Units.People.Speeds.<name>"
        // and "Units.People.OrigSpeeds.<name>".
        const auto origName = unit->GetVariables().find("OrigName");
        if (origName != unit->GetVariables().end()) {
            // The link captures a shared slot rather than the unit itself. OnUnitDeleting nulls
            // the slot, so a later tuning change for a deleted unit does nothing.
            m_UnitSpeedTargets.push_back(std::make_shared<CUnit*>(unit));
            m_Tuning.AddParameterLink2("Units.People.Speeds." + origName->second,
                                       "Units.People.OrigSpeeds." + origName->second,
                                       [target = m_UnitSpeedTargets.back()](float speed, float reference) {
                                           if (*target)
                                               ApplyUnitSpeeds(*target, speed, reference);
                                       });
        }
        // From the first character whose mesh object has a mesh.
        GeomObject* body = unit->GetMesh();
        // Made once, from the first material found on mesh 0. The owner keeps the copy alive, and
        // the raw pointer doubles as the "already made" test.
        if (!m_pSkinShadowMaterial && body && body->GetNumMeshes() > 0 && body->GetMesh(0)->GetMaterial()) {
            m_pSkinShadowMaterialOwner =
                std::make_shared<Material>(*body->GetMesh(0)->GetMaterial(), "SkinShadowMaterial");
            m_pSkinShadowMaterialOwner->SetEffectNameTemplate("DiffuseSkinShadow");
            m_pSkinShadowMaterial = m_pSkinShadowMaterialOwner.get();
        }
    }

    // Turns hardware skinning on for every geometry object in the scene whose first mesh has
    // bones.
    m_pMainScene->ForEachObjectMatching(".*", [](Object* object) {
        if (!object || object->GetType() != Object::TypeGeometry)
            return;
        GeomObject* geometry = static_cast<GeomObject*>(object);
        if (geometry->GetNumMeshes() > 0 && geometry->GetMesh(0)->GetBoneCount() > 0)
            geometry->SetEnableHardwareSkinning(true);
    });

    // Without the rope there is no rope entry, so no pass walks a missing object.
    if (GeomObject* rope = FindGeomObject(m_pMainScene, "Rope01")) {
        // The rope's entry keeps a null unit, so OnUnitDeleting never removes it.
        m_UnitRenderEntries.push_back(UnitRenderEntry());
        m_UnitRenderEntries.back().objects.push_back(rope);
    }
}

void COstrevaneApp::NotifyUnitsValueChanged(const std::string& name)
{
    if (m_pUnitController && m_pUnitController->IsInitialised())
        m_pUnitController->OnCtrlValueChanged(name);
}

// Erases every render entry for the unit and nulls its speed slots. The slots themselves stay in
// m_UnitSpeedTargets until ReleaseUnits.
void COstrevaneApp::OnUnitDeleting(CUnit* unit)
{
    m_UnitRenderEntries.erase(std::remove_if(m_UnitRenderEntries.begin(), m_UnitRenderEntries.end(),
                                             [unit](const UnitRenderEntry& entry) { return entry.unit == unit; }),
                              m_UnitRenderEntries.end());
    for (const std::shared_ptr<CUnit*>& target : m_UnitSpeedTargets)
        if (*target == unit)
            *target = nullptr;
}

void COstrevaneApp::NotifyCameraChanged()
{
    if (m_pUnitController)
        m_pUnitController->OnCameraChanged();
}

void COstrevaneApp::UpdateUnits()
{
    if (m_pUnitController && m_pUnitController->IsInitialised())
        m_pUnitController->Update();
}

// Call with false to save each unit body's visibility and hide the body and its geometry children.
// Call with true to put each body back to its saved value. On restore, the geometry children are
// set to the body's saved value, not to their own earlier state. Restore leaves the saved list in
// place.
void COstrevaneApp::HideUnits(bool restore)
{
    if (restore) {
        for (const std::pair<GeomObject*, bool>& saved : m_SavedUnitVisibility) {
            saved.first->SetVisible(saved.second, false);
            for (int i = 0; i < saved.first->GetChildCount(); ++i) {
                Object* child = saved.first->GetChild(i);
                if (child && child->GetType() == Object::TypeGeometry)
                    static_cast<GeomObject*>(child)->SetVisible(saved.second, true);
            }
        }
        return;
    }
    // Cleared so that only this hide's bodies are restored.
    m_SavedUnitVisibility.clear();
    UnitManager* manager = m_pUnitController ? m_pUnitController->GetUnitManager() : nullptr;
    if (!manager)
        return;
    m_SavedUnitVisibility.reserve(manager->GetUnits().size());
    for (CUnit* unit : manager->GetUnits()) {
        GeomObject* body = unit->GetMesh();
        if (!body)
            continue;
        m_SavedUnitVisibility.emplace_back(body, body->IsVisible());
        body->SetVisible(false, false);
        for (int i = 0; i < body->GetChildCount(); ++i) {
            Object* child = body->GetChild(i);
            if (child && child->GetType() == Object::TypeGeometry)
                static_cast<GeomObject*>(child)->SetVisible(false, true);
        }
    }
}

// Remembers every light's enabled state, then draws each visible unit's meshes with only its
// nearest lights on. Afterwards it puts every light back and sets the lights up again for the rest
// of the frame.
void COstrevaneApp::RenderUnits()
{
    LightManager* lightManager = m_pMainScene ? m_pMainScene->GetLightManager() : nullptr;
    if (!lightManager)
        return;
    const std::vector<Light*>& lights = lightManager->GetLights();
    std::vector<bool> wasEnabled(lights.size());
    for (size_t i = 0; i < lights.size(); ++i)
        wasEnabled[i] = lights[i]->IsEnabled();

    for (const UnitRenderEntry& entry : m_UnitRenderEntries) {
        GeomObject* body = entry.unit ? entry.unit->GetMesh() : nullptr;
        if (!body || !body->IsVisible())
            continue;
        const D3DXVECTOR3 position = *body->GetPosition();
        // A member buffer reused for each unit; it is cleared here for the next unit.
        m_UnitLightCandidates.clear();
        for (size_t i = 0; i < lights.size(); ++i) {
            const D3DXVECTOR3 offset = *lights[i]->GetPosition() - position;
            const float distance = D3DXVec3Length(&offset);
            // A light counts only if the unit's body lies within its range. Every light is
            // switched off here, in range or not.
            if (distance <= lights[i]->GetLight().Range)
                m_UnitLightCandidates.push_back({i, lights[i], distance});
            lights[i]->Disable();
        }
        // Sorting is needed only when there are too many. For example, with 10 lights in range the
        // 8 nearest are switched on, while with 5 all 5 are switched on unsorted.
        if (m_UnitLightCandidates.size() > kMaxUnitLights)
            std::sort(m_UnitLightCandidates.begin(), m_UnitLightCandidates.end(),
                      [](const UnitLightCandidate& a, const UnitLightCandidate& b) { return a.distance < b.distance; });
        for (size_t i = 0; i < std::min(kMaxUnitLights, m_UnitLightCandidates.size()); ++i)
            m_UnitLightCandidates[i].light->Enable();
        // Sends the chosen lights to the device before this unit's parts are drawn.
        lightManager->SetupLights(nullptr);
        for (GeomObject* object : entry.objects)
            for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
                object->RenderPart(m_pd3dDevice, i);
    }

    for (size_t i = 0; i < lights.size(); ++i) {
        if (wasEnabled[i])
            lights[i]->Enable();
        else
            lights[i]->Disable();
    }
    lightManager->SetupLights(nullptr);
}

// Removes the "Units.People." tuning links first, because their lambdas call into units. The app's
// deletion handler is then cleared before the controller is dropped.
void COstrevaneApp::ReleaseUnits()
{
    if (!m_pUnitController)
        return;
    m_Tuning.RemoveLinks("Units\\.People\\..*");
    m_SavedUnitVisibility.clear();
    m_UnitRenderEntries.clear();
    m_UnitSpeedTargets.clear();
    if (UnitManager* manager = m_pUnitController->GetUnitManager())
        manager->SetUnitDeletionHandler(nullptr);
    m_pUnitController.reset();
}

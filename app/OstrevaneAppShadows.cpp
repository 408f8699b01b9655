// The characters' shadows: the projected shadows' set-up and their caster pass, which also
// drives the receiver pass, and the shadow volumes' set-up and per-frame update.
#include "OstrevaneApp.h"

#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "ProjectionShadowManager.h"
#include "RandomBlur.h"
#include "ShadowVolumeManager.h"
#include "TextLines.h"
#include "Unit.h"

#include <cstdio>
#include <set>

namespace {

// The caster target's clear colour: the grey that leaves a receiver unchanged.
constexpr D3DCOLOR kNeutralShadowTexel = 0x7F7F7F7F;
// The suffix of the receivers' copies and of their materials.
const char* const kReceiverSuffix = "ShadowedObject";
// The maps a receiver copy draws without, in the order they are looked at.
constexpr int kReceiverFreeSlots[] = {MapLight, MapAlpha, MapEnvironmentAlpha, MapEnvironment, MapBump};

// Clamps a colour component to [0, 1] and scales it to a byte, rounding to nearest. For example
// 0.5 gives 127.5 + 0.5, which truncates to 128.
DWORD ColourByte(float component)
{
    if (component >= 1.0f)
        return 255;
    if (component <= 0.0f)
        return 0;
    return static_cast<DWORD>(component * 255.0f + 0.5f);
}

} // namespace

// Blends each channel from mid-grey 0.5 (alpha 1) at directFactor 0 to the shadow colour at
// directFactor 1. For example f 0.5 and shadow red 0.2 give 0.25 + 0.1 = 0.35, which becomes byte
// 89. ColourByte clamps any factor that pushes a channel out of [0, 1].
D3DCOLOR COstrevaneApp::ShadowCasterColour(const D3DXCOLOR& shadowColour, float directFactor)
{
    const float f = directFactor;
    const float r = (1.0f - f) * 0.5f + f * shadowColour.r;
    const float g = (1.0f - f) * 0.5f + f * shadowColour.g;
    const float b = (1.0f - f) * 0.5f + f * shadowColour.b;
    const float a = (1.0f - f) + f * shadowColour.a;
    // The result is packed as a D3DCOLOR with alpha in the top byte, then red, green and blue.
    return ColourByte(a) << 24 | ColourByte(r) << 16 | ColourByte(g) << 8 | ColourByte(b);
}

// Every failure path clears m_bProjectedShadows and returns before any receiver is set up. This
// needs m_pMainScene and the device to exist already.
void COstrevaneApp::InitProjectedShadows()
{
    m_pShadowCamera = m_pMainScene->FindCamera("Cam_shadow01");
    if (!m_pShadowCamera) {
        m_bProjectedShadows = false;
        return;
    }

    // The tuning value defaults to 1024 and is cast through int before it becomes unsigned.
    unsigned width =
        static_cast<unsigned>(static_cast<int>(*m_Tuning.RegisterParameter(1024.0f, "Shadow.Texture.Width")));
    unsigned height =
        static_cast<unsigned>(static_cast<int>(*m_Tuning.RegisterParameter(1024.0f, "Shadow.Texture.Height")));
    // Any detail level other than 1 halves the size, so 1024 becomes 512.
    if (m_ShadowDetail != 1) {
        width /= 2;
        height /= 2;
    }
    // A second attempt at half size is made only at detail 1, where the first try was full size.
    // Whichever attempt ran, success is judged by IsValid below.
    if (FAILED(m_ShadowTarget.Init(m_pd3dDevice, true, width, height, D3DFMT_UNKNOWN, nullptr)) && m_ShadowDetail == 1)
        m_ShadowTarget.Init(m_pd3dDevice, true, width / 2, height / 2, D3DFMT_UNKNOWN, nullptr);
    if (!m_ShadowTarget.IsValid()) {
        m_bProjectedShadows = false;
        return;
    }

    // These links dereference m_pShadowCamera without a check. The early return above guarantees
    // it is non-null once they exist.
    m_Tuning.AddParameterLink("Shadow.CameraFov", [this](float fov) { m_pShadowCamera->SetFov(fov); });
    m_Tuning.AddParameterLink("Shadow.AspectRatio", [this](float aspect) { m_pShadowCamera->SetAspect(aspect); });

    m_pShadowMaterial = std::make_shared<Material>();
    m_pShadowMaterial->name = "ShadowMaterial";
    m_pShadowMaterial->colours.Diffuse = D3DCOLORVALUE{0, 0, 0, 1};
    m_pShadowMaterial->colours.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    m_pShadowMaterial->colours.Specular = D3DCOLORVALUE{0, 0, 0, 0};
    m_pShadowMaterial->colours.Emissive = D3DCOLORVALUE{0, 0, 0, 0};
    m_pShadowMaterial->colours.Power = 0.0f;

    const int blurSize = static_cast<int>(*m_Tuning.GetLiveValue("Shadow.Blur.ResultTextureSize"));
    // The blur reads the shadow target's texture and produces a square result whose side comes
    // from the live tuning value.
    m_pShadowBlur =
        std::make_shared<CRandomBlur>(m_pd3dDevice, m_ShadowTarget.GetTexture(), blurSize, blurSize, 0, false);
    m_Tuning.AddParameterLink("Shadow.Blur.TotalBlur", [this](float total) {
        if (m_pShadowBlur)
            m_pShadowBlur->SetTotalBlur(static_cast<int>(total));
    });

    m_pShadowManager = std::make_shared<ProjectionShadowManager>(m_pMainScene);
    m_pShadowManager->SetCamera(m_pMainScene->GetCamera());
    m_pShadowManager->SetProjectionCamera(m_pShadowCamera);
    // This first Render provides the texture the manager projects. A null result disables
    // projected shadows, although the blur and the manager already exist by this point.
    IDirect3DTexture9* blurred = m_pShadowBlur->Render();
    if (!blurred) {
        m_bProjectedShadows = false;
        return;
    }
    m_pShadowManager->SetProjectionTexture(blurred);
    m_pShadowManager->Init();

    std::vector<std::string> receivers;
    // Each line of shadowed.txt names an object that receives shadows. Empty lines and names with
    // no geometry object in the scene are skipped.
    LoadTextLines("shadowed.txt", &receivers);
    for (const std::string& name : receivers) {
        if (name.empty())
            continue;
        GeomObject* source = FindGeomObject(m_pMainScene, name);
        if (!source)
            continue;
        // The source's descendants are recorded before cloning. Any descendant that is missing
        // from this set afterwards must be a child copy made by Clone.
        std::set<Object*> sourceTree;
        source->ForEachDescendant([&sourceTree](Object* object) { sourceTree.insert(object); });
        GeomObject* copy = source->Clone(kReceiverSuffix, m_pMainScene, nullptr, false, false, false, true);
        if (!copy)
            continue;
        m_ShadowReceivers.emplace_back(copy);
        // The children's copies hang beside their sources, below the source object.
        source->ForEachDescendant([this, &sourceTree](Object* object) {
            if (!sourceTree.count(object))
                if (GeomObject* childCopy = dynamic_cast<GeomObject*>(object))
                    m_ShadowReceiverChildren.emplace_back(childCopy);
        });
        // Each mesh of the receiver copy is made to draw without the listed maps, so that only the
        // copy is affected.
        for (unsigned index = 0; index < copy->GetNumMeshes(); ++index)
            if (Material* material = copy->GetMesh(index)->GetMaterial())
                for (int slot : kReceiverFreeSlots)
                    material->SetMapEnabled(slot, false);
        // Only the top-level copy is registered with the manager. Its children's copies are just
        // kept in m_ShadowReceiverChildren.
        m_pShadowManager->AddShadowedObject(copy);
    }
}

// Draws every unit's meshes in a flat colour into the shadow target. It then restores the main
// camera, blurs the target and renders the receivers through the projection manager. It does
// nothing until InitProjectedShadows has made the target valid.
void COstrevaneApp::RenderShadowCasters()
{
    if (!m_ShadowTarget.IsValid())
        return;
    if (SUCCEEDED(m_ShadowTarget.Begin(true))) {
        // The shadow colour is read from tuning only once, at the first successful Begin. Later
        // changes to those values are not picked up.
        if (!m_bShadowColourRead) {
            const float g = *m_Tuning.GetLiveValue("Shadow.Color.G");
            const float r = *m_Tuning.GetLiveValue("Shadow.Color.R");
            const float b = *m_Tuning.GetLiveValue("Shadow.Color.B");
            m_ShadowColour = D3DXCOLOR(r, g, b, 1.0f);
            m_bShadowColourRead = true;
        }
        if (m_pShadowCamera)
            m_pShadowCamera->Apply();
        // Only the colour target is cleared; depth and stencil are left alone.
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kNeutralShadowTexel, 1.0f, 0);
        // The casters are flat colours over neutral grey: the scene's fog must not tint them.
        DeviceStateManager& states = DeviceStateManager::Instance();
        states.PushStates();
        states.SetRenderState(D3DRS_FOGENABLE, FALSE);
        for (const UnitRenderEntry& entry : m_UnitRenderEntries) {
            // A unit with no shadow-volume info counts as fully direct (factor 1), so it gets the
            // plain shadow colour.
            const float direct = entry.shadowInfo ? entry.shadowInfo->GetDirectFactor() : 1.0f;
            const D3DCOLOR colour = ShadowCasterColour(m_ShadowColour, direct);
            for (GeomObject* object : entry.objects) {
                if (!object)
                    continue;
                for (unsigned index = 0; index < object->GetNumMeshes(); ++index) {
                    // For each mesh, the object's ambient state and the mesh's material are saved,
                    // a flat material and the caster colour are swapped in, and the part is
                    // rendered. Everything is then restored, so the normal pass still sees the
                    // mesh's own material and ambient settings.
                    const bool ambientEnabled = object->IsAmbientEnabled();
                    const D3DCOLOR ambientColour = object->GetAmbientColour();
                    object->SetAmbientColour(colour);
                    Mesh* mesh = object->GetMesh(index);
                    Material* own = mesh->GetMaterial();
                    // Meshes with hardware skinning use m_pSkinShadowMaterial when it is set, and
                    // the plain shadow material otherwise.
                    Material* skinShadow = m_pSkinShadowMaterial ? m_pSkinShadowMaterial : m_pShadowMaterial.get();
                    mesh->SetMaterial(mesh->IsHardwareSkinningEnabled() ? skinShadow : m_pShadowMaterial.get());
                    // A null pixel shader makes the part draw through the fixed-function pipeline,
                    // using the swapped material and ambient colour.
                    m_pd3dDevice->SetPixelShader(nullptr);
                    object->RenderPart(m_pd3dDevice, index);
                    mesh->SetMaterial(own);
                    object->SetAmbientColour(ambientColour);
                    object->EnableAmbient(ambientEnabled, false);
                }
            }
        }
        states.PopStates();
        m_ShadowTarget.End();
    }

    // This runs even when Begin failed, and the blur then reads whatever the target last held.
    Camera* camera = m_pMainScene->GetCamera();
    if (camera)
        camera->Apply();
    IDirect3DTexture9* target = m_ShadowTarget.GetTexture();
    // Returning early here still leaves the main camera applied.
    if (!m_pShadowBlur || !m_pShadowManager)
        return;
    m_pShadowBlur->SetSource(target);
    // Each frame the blur is re-rendered from the fresh target, and its output becomes the
    // projected texture.
    m_pShadowManager->SetProjectionTexture(m_pShadowBlur->Render());
    m_pShadowManager->SetCamera(camera);
    m_pShadowManager->UpdateForCamera(camera);
    m_pShadowManager->RenderShadowedObjects(camera);
}

// Updates the main scene's object tree before the volume manager is built and the boxes are
// collected.
void COstrevaneApp::InitShadowVolumes()
{
    m_pMainScene->GetRoot()->Update();
    m_pShadowVolumes = std::make_shared<ShadowVolumeManager>(m_pMainScene);

    std::vector<std::string> boxes;
    // Matches Shadow_box or Shadow_Box followed by digits, and keeps only geometry objects. The
    // names are gathered first and the volumes are added after the walk ends.
    m_pMainScene->ForEachObjectMatching("Shadow_[bB]ox\\d+", [&boxes](Object* object) {
        if (object && object->GetType() == Object::TypeGeometry)
            boxes.push_back(object->GetName());
    });
    for (const std::string& box : boxes)
        m_pShadowVolumes->AddShadowVolume(box);

    // Each unit registers its mesh's name together with its root dummy's name, using an empty
    // string for whichever is missing. The shadowInfo found here later gives RenderShadowCasters
    // its direct factor.
    for (UnitRenderEntry& entry : m_UnitRenderEntries) {
        if (!entry.unit)
            continue;
        GeomObject* mesh = entry.unit->GetMesh();
        Object* dummy = entry.unit->GetRootDummy();
        const std::string meshName = mesh ? mesh->GetName() : std::string();
        m_pShadowVolumes->AddShadowedObject(meshName, dummy ? dummy->GetName() : std::string());
        entry.shadowInfo = m_pShadowVolumes->FindShadowedObject(meshName);
    }

    // Each group gets a pair of tuning links, numbered from 1 with two digits. For example group 0
    // uses ShadowVolumes.MinFactor_01 and group 11 uses ShadowVolumes.FadeTime_12.
    for (std::size_t group = 0; group < m_pShadowVolumes->GetGroupCount(); ++group) {
        char minPath[64], fadePath[64];
        std::snprintf(minPath, sizeof minPath, "ShadowVolumes.MinFactor_%02i", static_cast<int>(group) + 1);
        std::snprintf(fadePath, sizeof fadePath, "ShadowVolumes.FadeTime_%02i", static_cast<int>(group) + 1);
        const int index = static_cast<int>(group);
        m_Tuning.AddParameterLink(minPath, [this, index](float factor) {
            if (m_pShadowVolumes)
                m_pShadowVolumes->SetMinFactor(index, factor);
        });
        m_Tuning.AddParameterLink(fadePath, [this, index](float seconds) {
            if (m_pShadowVolumes)
                m_pShadowVolumes->SetFadeTime(index, seconds);
        });
    }
}

// Does nothing until InitShadowVolumes has created the manager.
void COstrevaneApp::UpdateShadowVolumes()
{
    if (m_pShadowVolumes)
        m_pShadowVolumes->Update();
}

/*
 * Draws chosen geometry objects into a private render target, blurs that target and adds the
 * result over the frame as a halo. Init creates the target and the CRandomBlur that reads its
 * texture, and LoadTuning binds tuning values to the setters; both must come first, since
 * LoadTuning does nothing without a blur and Render draws nothing without Init. Render works out a
 * screen window, stretches the projection onto it, draws occluders (depth only), then the glow
 * objects and callbacks, then blurs and adds the blur once per NumAdds. The blurred texture and
 * the window's matrix stay readable through getters until the next Render.
 */
#include "Glow.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <cfloat>

// Both occluder materials are owned here; the plain one stays the occluder material until
// SetOccluderMaterial points elsewhere.
Glow::Glow() : m_pPlainOccluderMaterial(CreateBlankMaterial()), m_pAlphaOccluderMaterial(CreateBlankMaterial())
{
    m_pOccluderMaterial = m_pPlainOccluderMaterial.get();
    // Marking the DiffuseAlpha map present makes the material choose an alpha-tested effect.
    m_pAlphaOccluderMaterial->SetMapEnabled(MapDiffuseAlpha, true);
    // Identity until the first Render that opens the target.
    D3DXMatrixIdentity(&m_TextureSpace);
}

Glow::~Glow() = default;

HRESULT Glow::Init(IDirect3DDevice9* device, unsigned width, unsigned height, int blurSize)
{
    // Cleared first, so any failed re-Init leaves the glow uninitialised; the device is kept even
    // on failure.
    m_bInitialized = false;
    m_pDevice = device;
    if (!device)
        return D3DERR_INVALIDCALL;
    // When the back buffer cannot be fetched the format stays D3DFMT_UNKNOWN and is passed on as
    // it is.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        D3DSURFACE_DESC desc = {};
        backBuffer->GetDesc(&desc);
        format = desc.Format;
        backBuffer->Release();
    }
    HRESULT hr = m_Target.Init(device, true, width, height, format, nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "Glow::Init: render target %ux%u failed: %s\n", width, height, GetDXErrorName(hr));
        return hr;
    }
    // A transparent black clear gives zero alpha wherever nothing is drawn, so the SRCALPHA adds
    // put nothing there.
    m_Target.SetClearColor(D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f));
    // Held by shared_ptr so the ModulateFactor link can keep its own reference to the blur.
    m_pBlur = std::make_shared<CRandomBlur>(device, m_Target.GetTexture(), blurSize, blurSize, 0, true);
    // On this failure m_pBlur stays set but the glow is not initialised, so Render skips the pass.
    if (!m_pBlur->IsOk()) {
        LogPrintf(&g_Log, "Glow::Init: the blur of %d x %d is not usable\n", blurSize, blurSize);
        return E_FAIL;
    }
    m_bInitialized = true;
    return S_OK;
}

void Glow::AddObject(GeomObject* object)
{
    m_Objects.push_back(object);
}

void Glow::AddOccluder(GeomObject* object)
{
    // A null object is skipped as well, since the null check comes before the mesh count.
    if (object && object->GetNumMeshes() > 0)
        m_Occluders.push_back(object);
}

void Glow::RemoveOccluder(GeomObject* object)
{
    // Only the first match is removed; a duplicate entry stays in the list.
    for (auto it = m_Occluders.begin(); it != m_Occluders.end(); ++it)
        if (*it == object) {
            m_Occluders.erase(it);
            return;
        }
}

void Glow::SetViewportExtents(float left, float top, float right, float bottom)
{
    m_Extents[0] = left;
    m_Extents[1] = top;
    m_Extents[2] = right;
    m_Extents[3] = bottom;
}

void Glow::SetAdvancedBlurParams(float radius, float passes, float samples)
{
    m_fAdvancedRadius = radius;
    // Passes and samples are truncated toward zero, e.g. 2.9 gives 2.
    m_nAdvancedPasses = static_cast<int>(passes);
    m_nAdvancedSamples = static_cast<int>(samples);
}

void Glow::LoadTuning(TuningControl::TuningControl& tuning, const std::string& prefix)
{
    // Before a blur exists nothing is registered or linked.
    if (!m_pBlur)
        return;
    // These registrations only supply defaults; UseAdvancedSettings, Disp, IterNum and StepNum are
    // linked below without being registered here.
    tuning.RegisterParameter(10.0f, prefix + ".TotalBlur");
    tuning.RegisterParameter(3.0f, prefix + ".NumAdds");
    for (const char* side : {"Left", "Top", "Right", "Bottom"})
        tuning.RegisterParameter(0.1f, prefix + ".ViewportExtents." + side);
    tuning.RegisterParameter(1.0f, prefix + ".UseTextureSpaceOptimization");
    tuning.RegisterParameter(0.0f, prefix + ".DrawSource");
    tuning.RegisterParameter(1.0f, prefix + ".ModulateFactor");

    tuning.AddParameterLink(prefix + ".TotalBlur", [this](float value) { SetTotalBlur(value); });
    tuning.AddParameterLink(prefix + ".NumAdds", [this](float value) { SetNumAdds(value); });
    tuning.AddParameterLink(prefix + ".UseAdvancedSettings", [this](float value) { SetUseAdvancedSettings(value); });
    tuning.AddParameterLink3(
        prefix + ".Disp", prefix + ".IterNum", prefix + ".StepNum",
        [this](float radius, float passes, float samples) { SetAdvancedBlurParams(radius, passes, samples); });
    tuning.AddParameterLink4(prefix + ".ViewportExtents.Left", prefix + ".ViewportExtents.Top",
                             prefix + ".ViewportExtents.Right", prefix + ".ViewportExtents.Bottom",
                             [this](float left, float top, float right, float bottom) {
                                 SetViewportExtents(left, top, right, bottom);
                             });
    tuning.AddParameterLink(prefix + ".UseTextureSpaceOptimization",
                            [this](float value) { SetUseTextureSpaceOptimization(value); });
    tuning.AddParameterLink(prefix + ".DrawSource", [this](float value) { SetDrawSource(value > 0.5f); });
    // The other links capture this, but this one captures a copy of the shared_ptr, so the blur
    // lives as long as the link holds it.
    std::shared_ptr<CRandomBlur> blur = m_pBlur;
    tuning.AddParameterLink(prefix + ".ModulateFactor", [blur](float value) { blur->SetModulateFactor(value); });
}

GlowWindow Glow::ComputeWindow(const D3DVIEWPORT9& viewport, bool fromObjects, const D3DXVECTOR2& minimum,
                               const D3DXVECTOR2& maximum, const float extents[4])
{
    // Example: an 800x600 viewport, objects from (200,150) to (600,450) and extents of 0.1 give u
    // and v from 0.15 to 0.85, a translation of 0, a scale of about 1.43 and a rect of
    // (120,90)-(680,510) plus the viewport origin.
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    const D3DXVECTOR2 low = fromObjects ? minimum : D3DXVECTOR2(0.0f, 0.0f);
    const D3DXVECTOR2 high = fromObjects ? maximum : D3DXVECTOR2(width, height);
    GlowWindow window;
    window.umin = low.x / width;
    window.umax = high.x / width;
    window.vmin = low.y / height;
    window.vmax = high.y / height;
    if (fromObjects) {
        window.umin -= extents[0];
        window.umax += extents[2];
        window.vmin -= extents[1];
        window.vmax += extents[3];
    }
    // Moves the window's centre to the clip-space origin: x as 1-2c negated, y with the sign
    // flipped because v grows downward while clip y grows upward.
    window.translation =
        D3DXVECTOR3(1.0f - window.umin - window.umax, window.vmin + window.vmax - 1.0f, 0.0f);
    // Scaling by the inverse of the window's share stretches its width and height over the whole
    // target; for the whole viewport the matrix is the identity.
    window.scaling = D3DXVECTOR3(1.0f / (window.umax - window.umin), 1.0f / (window.vmax - window.vmin), 1.0f);
    D3DXMATRIX translation, scaling;
    D3DXMatrixTranslation(&translation, window.translation.x, window.translation.y, window.translation.z);
    D3DXMatrixScaling(&scaling, window.scaling.x, window.scaling.y, window.scaling.z);
    window.textureSpace = translation * scaling;
    const float x = static_cast<float>(viewport.X);
    const float y = static_cast<float>(viewport.Y);
    window.rect = {static_cast<LONG>(width * window.umin + x), static_cast<LONG>(height * window.vmin + y),
                   static_cast<LONG>(width * window.umax + x), static_cast<LONG>(height * window.vmax + y)};
    return window;
}

namespace {

// Forces the object and its geometry children visible; returns the object's own flag.
bool ForceVisible(GeomObject* object)
{
    const bool visible = object->IsVisible();
    object->SetVisible(true, true);
    return visible;
}

} // namespace

void Glow::Render()
{
    D3DPERF_BeginEvent(0, L"Glow_render");
    D3DVIEWPORT9 viewport = {};
    if (m_pDevice)
        m_pDevice->GetViewport(&viewport);

    bool fromObjects = false;
    D3DXVECTOR2 minimum(FLT_MAX, FLT_MAX);
    D3DXVECTOR2 maximum(FLT_MIN, FLT_MIN);
    Camera* camera = Camera::GetCurrent();
    // The window is fitted to the objects only with the optimisation on, at least one object and a
    // current camera; otherwise the whole viewport is used.
    if (m_bTextureSpaceOptimization && !m_Objects.empty() && camera) {
        fromObjects = true;
        for (GeomObject* object : m_Objects) {
            if (!object)
                continue;
            float minX, minY, maxX, maxY;
            object->GetScreenExtents(camera, &minX, &minY, &maxX, &maxY);
            minimum.x = std::min(minimum.x, minX);
            minimum.y = std::min(minimum.y, minY);
            maximum.x = std::max(maximum.x, maxX);
            maximum.y = std::max(maximum.y, maxY);
        }
    }
    const GlowWindow window = ComputeWindow(viewport, fromObjects, minimum, maximum, m_Extents);

    if (m_bInitialized && m_Target.IsValid() && SUCCEEDED(m_Target.Begin(true))) {
        DeviceStateManager& manager = DeviceStateManager::Instance();
        // The cached projection is kept so it can be restored after End, and later passes see the
        // unstretched one.
        const D3DXMATRIX projection = *manager.CachedTransform(D3DTS_PROJECTION);
        const D3DXMATRIX stretched = projection * window.textureSpace;
        manager.SetTransform(D3DTS_PROJECTION, &stretched);
        m_TextureSpace = window.textureSpace;
        // Paired with PopStates below, so the blend and write states set in this pass do not
        // outlive it.
        manager.PushStates();

        // Occluders go first so that their depth hides the parts of glow objects behind them.
        DrawOccluders();

        manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        manager.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        manager.SetRenderState(D3DRS_COLORWRITEENABLE,
                               D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
        for (GeomObject* object : m_Objects) {
            if (!object)
                continue;
            // Hidden glow objects still draw into the target; each object's own visibility flag is
            // put back afterwards.
            const bool visible = ForceVisible(object);
            for (unsigned mesh = 0; mesh < object->GetNumMeshes(); ++mesh)
                object->RenderPart(m_pDevice, mesh);
            object->SetVisible(visible, true);
        }
        for (const Callback& callback : m_PostObjects)
            callback();
        m_Target.End();
        manager.SetTransform(D3DTS_PROJECTION, &projection);

        // Advanced settings pass passes, samples and radius directly; otherwise only the total
        // blur is given.
        if (m_bAdvancedSettings)
            m_pBlur->SetBlurParams(m_nAdvancedPasses, m_nAdvancedSamples, m_fAdvancedRadius);
        else
            m_pBlur->SetTotalBlur(m_nTotalBlur);
        m_pBlur->SetSource(m_Target.GetTexture());
        // May be null; the add loop below then draws nothing.
        m_pBlurred = m_pBlur->Render();

        manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        if (m_bDrawSource)
            DrawTexturedRect(m_pDevice, window.rect, m_Target.GetTexture(), 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
                             true, 0xFFFFFFFF);
        // Each add draws the blurred texture once more, brightening the halo; zero or a negative
        // count adds nothing.
        for (int add = 0; add < m_nNumAdds && m_pBlurred; ++add)
            DrawTexturedRect(m_pDevice, window.rect, m_pBlurred, 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                             0xFFFFFFFF);
        manager.PopStates();
    }

    // Restored on every path, including when the target was never opened.
    if (m_pDevice)
        m_pDevice->SetViewport(&viewport);
    D3DPERF_EndEvent();
}

void Glow::PrepareAlphaOccluderMaterial(Material* material, int alphaSlot)
{
    Map* source = material->GetEffect().GetMap(alphaSlot);
    Map* target = m_pAlphaOccluderMaterial->GetEffect().GetMap(MapDiffuseAlpha);
    // When either map is missing, the alpha material keeps what the last call prepared.
    if (!source || !target)
        return;
    // Only the source's first frame is copied; a source without frames leaves the DiffuseAlpha map
    // empty.
    target->ClearFrames();
    if (!source->GetFrames().empty())
        target->AddFrame(source->GetFrames().front());
    target->SetTexCoordIndex(static_cast<WORD>(source->GetTexCoordIndex()));
    // Copying the alpha reference makes the occluder cut out at the same threshold as the mesh's
    // own material.
    m_pAlphaOccluderMaterial->SetAlphaRef(material->GetAlphaRef());
}

void Glow::DrawOccluders()
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // ZERO/ONE blending with colour writes off leaves the target's colours unchanged; no-cull
    // makes both faces of an occluder block.
    manager.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    manager.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    manager.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    manager.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    manager.SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    manager.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    for (GeomObject* occluder : m_Occluders) {
        if (!occluder)
            continue;
        const bool visible = ForceVisible(occluder);
        for (unsigned index = 0; index < occluder->GetNumMeshes(); ++index) {
            Mesh* mesh = occluder->GetMesh(index);
            Material* own = mesh->GetMaterial();
            int alphaSlot = -1;
            // A DiffuseAlpha map is preferred over a plain Alpha map.
            if (own && own->HasMap(MapDiffuseAlpha))
                alphaSlot = MapDiffuseAlpha;
            else if (own && own->HasMap(MapAlpha))
                alphaSlot = MapAlpha;
            if (alphaSlot >= 0)
                PrepareAlphaOccluderMaterial(own, alphaSlot);
            // Hardware-skinned meshes keep and draw with their own material; every other mesh is
            // swapped to an occluder material.
            if (!mesh->IsHardwareSkinningEnabled())
                mesh->SetMaterial(alphaSlot >= 0 ? m_pAlphaOccluderMaterial.get() : m_pOccluderMaterial);
            occluder->RenderPart(m_pDevice, index);
            // Put back after each part, because the shared alpha material is prepared again for
            // the next mesh.
            mesh->SetMaterial(own);
        }
        occluder->SetVisible(visible, true);
    }
    for (const Callback& callback : m_PostOccluders)
        callback();
}

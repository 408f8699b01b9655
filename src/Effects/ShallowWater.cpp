/*
 * Drives the shaded water and its fallback. Init reads sizes from the tuning tree, creates the
 * reflection and refraction targets, an optional reflection blur and the pond's textures, and
 * links tuning keys to handlers; with mode 0, no water object, no tree or failed targets it sets
 * up the simple water instead. Each frame RenderTextures renders the mirrored and clipped scene
 * into the targets, animates the simple water's mixer and hides the water object. Render then
 * reads those targets, so it follows RenderTextures within a frame: it blurs the reflection and
 * draws the pond, or in mode 0 draws the simple-water object's meshes. The clip planes follow the
 * water object's world position and the tuned shift.
 */
#include "ShallowWater.h"

#include "DXErrorName.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiffuseMap.h"
#include "Engine/GeomObject.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Log.h"
#include "ManagedTexture.h"
#include "TuningControl/TuningControl.h"

// The pond and the simple water's mixer share the same clock.
ShallowWater::ShallowWater(CTimer* clock) : m_Pond(clock), m_pClock(clock) {}

ShallowWater::~ShallowWater()
{
    // The pond removes its own links when it goes, after these.
    if (m_pTuning)
        m_pTuning->RemoveLinksOf(this);
    // The mixer goes before the texture it draws into is released.
    m_pTextureMixer.reset();
    // Drops the reference InitSimpleWater took.
    if (m_pSimpleWaterTexture)
        m_pSimpleWaterTexture->Release();
}

std::string ShallowWater::Key(const char* name) const
{
    // E.g. in mode 1, "ReflectionTexture" gives "Water.ReflectionTexture.Low.", and appending
    // "Width" makes "Water.ReflectionTexture.Low.Width"; any other mode uses ".Hi.".
    return std::string("Water.") + name + (m_nWaterMode == 1 ? ".Low." : ".Hi.");
}

std::string ShallowWater::BlurKey(const char* name) const
{
    // E.g. "Size" gives "Water.ReflectionTexture.Smooth.Low.Size" in mode 1 and
    // "Water.ReflectionTexture.Smooth.Size" otherwise.
    return std::string("Water.ReflectionTexture.Smooth.") + (m_nWaterMode == 1 ? "Low." : "") + name;
}

// The prefix and flag arguments are not read, and the result is always 0.
int ShallowWater::Init(TuningControl::TuningControl* tuning, const char*, int)
{
    m_pDevice = DeviceStateManager::Instance().GetDevice();
    // A null tree keeps any tree set by an earlier call.
    if (tuning)
        m_pTuning = tuning;
    // The full set-up needs a non-zero mode, a water object and a tree.
    if (m_nWaterMode != 0 && m_pWaterObject && tuning)
    {
        m_Pond.m_Surface.Create(m_pWaterObject);
        const D3DXMATRIX& world = m_pWaterObject->GetWorldMatrix();
        // The water's position is the translation row of its world matrix.
        m_Pond.m_WaterPosition[0] = world._41;
        m_Pond.m_WaterPosition[1] = world._42;
        m_Pond.m_WaterPosition[2] = world._43;
        m_Pond.UpdateClipPlane();
        ReadTextureSizes(*tuning);
        for (int i = 0; i < 3; ++i)
            if (m_pBumpTextures[i])
                m_Pond.SetBumpTexture(i, m_pBumpTextures[i]);
        // In mode 2 a failed creation is tried once more with the same sizes; CreateRenderTargets
        // releases what it made on failure, so the retry starts empty. Any final failure sets mode
        // 0, which leads to the fallback below.
        HRESULT hr = CreateRenderTargets();
        if (FAILED(hr) && m_nWaterMode == 2)
            hr = CreateRenderTargets();
        if (FAILED(hr))
            m_nWaterMode = 0;
        // The blur and the background-colour link exist only when the reflection target was made.
        if (m_Reflection.IsValid())
        {
            CreateReflectionBlur(*tuning);
            tuning->AddParameterLink3(
                "Water.ReflectionTexture.BackgroundColor.r", "Water.ReflectionTexture.BackgroundColor.g",
                "Water.ReflectionTexture.BackgroundColor.b",
                [this](float r, float g, float b) {
                    m_BackgroundColor = D3DXCOLOR(r, g, b, 1.0f);
                    m_Reflection.SetClearColor(m_BackgroundColor);
                },
                this);
        }
    }
    // Also reached when target creation failed above, because the mode was set to 0.
    if (m_nWaterMode == 0 || !m_pWaterObject || !tuning)
    {
        // Hides the shaded water object unless the simple water draws that same object.
        if (m_pWaterObject && m_pWaterObject != m_pSimpleWaterObject)
            m_pWaterObject->SetVisible(false, true);
        InitSimpleWater(tuning);
        return 0;
    }
    if (m_pSimpleWaterObject && m_pSimpleWaterObject != m_pWaterObject)
        m_pSimpleWaterObject->SetVisible(false, true);
    // A first reflection texture is taken inside a scene so that the blur can render once; if
    // BeginScene fails the texture stays null until Render sets it.
    if (SUCCEEDED(m_pDevice->BeginScene()))
    {
        m_pReflectionTexture = m_pReflectionBlur ? m_pReflectionBlur->Render() : m_Reflection.GetTexture();
        m_pDevice->EndScene();
    }
    m_Pond.m_bSpecularPlanar = true;
    m_Pond.SetDiffuseTexture(FindDiffuseTexture(m_pWaterObject));
    if (m_bRefraction)
        m_Pond.SetRefractionTexture(m_Refraction.GetTexture());
    m_Pond.SetEnvironmentTexture(m_pEnvironmentTexture);
    m_Pond.SetReflectionTexture(m_pReflectionTexture);
    tuning->AddParameterLink(
        "Water.ClipPlaneShift", [this](float v) { SetClipPlaneShift(v); }, this);
    tuning->RegisterParameter(0.0f, "Water.UseTextureSpaceOptimization");
    tuning->AddParameterLink(
        "Water.UseTextureSpaceOptimization", [this](float v) { SetUseTextureSpaceOptimization(v); }, this);
    // Read once here, so later changes to this key do not reach the pond.
    const float simpleDiffuse = *tuning->RegisterParameter(0.0f, "Water.UseSimpleDiffuseWater");
    // The depth texture follows the refraction switch, as CreateRenderTargets only makes it when
    // refraction is on.
    m_Pond.m_bDepthTexture = m_bRefraction;
    m_Pond.m_bRefraction = m_bRefraction;
    m_Pond.m_bSimpleDiffuse = simpleDiffuse > 0.5f;
    m_Pond.m_nLowQuality = m_nWaterMode == 1 ? 1 : 0;
    m_Pond.BindTuning("Water", tuning, true);
    return 0;
}

void ShallowWater::ReadTextureSizes(TuningControl::TuningControl& tuning)
{
    // Registers the key with a default of 512 and truncates its value to unsigned.
    auto read = [&tuning](const std::string& key) {
        return static_cast<unsigned>(*tuning.RegisterParameter(512.0f, key));
    };
    if (m_bRefraction)
    {
        m_nRefractionWidth = read(Key("RefractionTexture") + "Width");
        m_nRefractionHeight = read(Key("RefractionTexture") + "Height");
    }
    m_nReflectionWidth = read(Key("ReflectionTexture") + "Width");
    m_nReflectionHeight = read(Key("ReflectionTexture") + "Height");
    if (m_bRefraction)
    {
        m_Pond.m_nDepthWidth = read(Key("DepthTexture") + "Width");
        m_Pond.m_nDepthHeight = read(Key("DepthTexture") + "Height");
    }
    m_nSpecularWidth = read(Key("SpecularTexture") + "Width");
    m_nSpecularHeight = read(Key("SpecularTexture") + "Height");
}

HRESULT ShallowWater::CreateRenderTargets()
{
    IDirect3DSurface9* target = nullptr;
    // The targets take the format of the device's current render target 0; if that target cannot
    // be read, the zeroed description's format is passed.
    D3DSURFACE_DESC description = {};
    if (SUCCEEDED(m_pDevice->GetRenderTarget(0, &target)))
    {
        target->GetDesc(&description);
        target->Release();
    }
    HRESULT hr = D3D_OK;
    if (m_bRefraction)
    {
        hr = m_Refraction.Init(m_pDevice, true, m_nRefractionWidth, m_nRefractionHeight, description.Format, nullptr);
        // Each failure releases whatever was made before it.
        if (FAILED(hr))
            return hr;
    }
    hr = m_Reflection.Init(m_pDevice, true, m_nReflectionWidth, m_nReflectionHeight, description.Format, nullptr);
    if (FAILED(hr))
    {
        m_Refraction.ReleaseSurfaces();
        return hr;
    }
    if (m_bRefraction)
    {
        hr = m_Pond.InitDepthTexture();
        if (FAILED(hr))
        {
            m_Refraction.ReleaseSurfaces();
            m_Reflection.ReleaseSurfaces();
        }
    }
    return hr;
}

void ShallowWater::CreateReflectionBlur(TuningControl::TuningControl& tuning)
{
    // The deciding key is IterNum in advanced mode and TotalBlur otherwise. Both register with a
    // default of 0, so a value of 0 or less leaves no blur.
    const bool advanced = *tuning.RegisterParameter(0.0f, "Water.ReflectionTexture.Smooth.UseAdvancedSettings") > 0.5f;
    const float deciding = *tuning.RegisterParameter(0.0f, BlurKey(advanced ? "IterNum" : "TotalBlur"));
    if (deciding <= 0.0f)
        return;
    const int size = static_cast<int>(*tuning.RegisterParameter(512.0f, BlurKey("Size")));
    // The raw pointer captured in the lambdas stays valid while the links exist, because the
    // destructor removes this object's links before the blur member is destroyed.
    m_pReflectionBlur = std::make_unique<CRandomBlur>(m_pDevice, m_Reflection.GetTexture(), size, true);
    CRandomBlur* blur = m_pReflectionBlur.get();
    tuning.RegisterParameter(1.0f, "Water.ReflectionTexture.Smooth.ModulateFactor");
    tuning.AddParameterLink(
        "Water.ReflectionTexture.Smooth.ModulateFactor", [blur](float v) { blur->SetModulateFactor(v); }, this);
    if (advanced)
        tuning.AddParameterLink3(
            BlurKey("IterNum"), BlurKey("StepNum"), BlurKey("Disp"),
            [blur](float passes, float samples, float radius) {
                // Passes and samples are truncated to int.
                blur->SetBlurParams(static_cast<int>(passes), static_cast<int>(samples), radius);
            },
            this);
    else
    {
        tuning.RegisterParameter(30.0f, BlurKey("TotalBlur"));
        tuning.AddParameterLink(
            BlurKey("TotalBlur"), [blur](float v) { blur->SetTotalBlur(static_cast<int>(v)); }, this);
    }
}

IDirect3DTexture9* ShallowWater::FindDiffuseTexture(GeomObject* object, Map** holder) const
{
    if (!object)
    {
        LogPrintf(&g_Log, "Failed to setup diffuse texture to water: Can't find water object!\n");
        return nullptr;
    }
    // No meshes, or no material on the first mesh, gives null without a log.
    if (object->GetNumMeshes() == 0 || !object->GetMesh(0)->GetMaterial())
        return nullptr;
    const MaterialEffect& effect = object->GetMesh(0)->GetMaterial()->GetEffect();
    // The Diffuse slot is tried before DiffuseAlpha, and a map with no frames is skipped.
    for (int slot : {MapDiffuse, MapDiffuseAlpha})
    {
        Map* map = effect.GetMap(slot);
        if (map && !map->GetFrames().empty())
        {
            if (holder)
                *holder = map;
            return map->GetFrames().front();
        }
    }
    return nullptr;
}

void ShallowWater::InitSimpleWater(TuningControl::TuningControl* tuning)
{
    Map* map = nullptr;
    IDirect3DTexture9* diffuse = FindDiffuseTexture(m_pSimpleWaterObject, &map);
    if (!diffuse)
        return;
    D3DSURFACE_DESC description = {};
    // The new target takes the size of the diffuse texture's level 0; e.g. a 256×128 diffuse gives
    // a 256×128 X8R8G8B8 render target.
    diffuse->GetLevelDesc(0, &description);
    // A texture from an earlier call is released first.
    if (m_pSimpleWaterTexture)
        m_pSimpleWaterTexture->Release();
    m_pSimpleWaterTexture = new CManagedTexture(description.Width, description.Height, 1, D3DFMT_X8R8G8B8,
                                                D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_pSimpleWaterTexture->AddRef();
    IDirect3DTexture9* target = m_pSimpleWaterTexture->GetTexture();
    // Creation failure shows up as a null texture, and the error name comes from the texture's
    // last result.
    if (!target)
    {
        LogPrintf(&g_Log, "ShallowWater: FAILED to create the simple water texture %u x %u (%s)\n", description.Width,
                  description.Height, GetDXErrorName(m_pSimpleWaterTexture->GetLastResult()));
        m_pSimpleWaterTexture->Release();
        m_pSimpleWaterTexture = nullptr;
        return;
    }
    m_pSimpleWaterMap = map;
    // Both mixer sources are the same diffuse texture, mixed into the new target.
    m_pTextureMixer = std::make_unique<TextureMixer>(diffuse, diffuse, target);
    if (m_pClock)
        m_pTextureMixer->SetClockParent(m_pClock);
    if (tuning)
    {
        TextureMixer* mixer = m_pTextureMixer.get();
        tuning->RegisterParameter(0.0f, "Water.TextureMixer.MixMode");
        tuning->RegisterParameter(0.003f, "Water.TextureMixer.MoveSpeed1.X");
        tuning->RegisterParameter(-0.04f, "Water.TextureMixer.MoveSpeed1.Y");
        tuning->RegisterParameter(-0.02f, "Water.TextureMixer.MoveSpeed2.X");
        tuning->RegisterParameter(-0.03f, "Water.TextureMixer.MoveSpeed2.Y");
        tuning->RegisterParameter(1.0f, "Water.TextureMixer.Alpha");
        tuning->AddParameterLink(
            "Water.TextureMixer.MixMode", [mixer](float v) { mixer->SetMode(static_cast<unsigned>(v)); }, this);
        tuning->AddParameterLink2(
            "Water.TextureMixer.MoveSpeed1.X", "Water.TextureMixer.MoveSpeed1.Y",
            [mixer](float u, float v) { mixer->SetMoveSpeed1(u, v); }, this);
        tuning->AddParameterLink2(
            "Water.TextureMixer.MoveSpeed2.X", "Water.TextureMixer.MoveSpeed2.Y",
            [mixer](float u, float v) { mixer->SetMoveSpeed2(u, v); }, this);
        tuning->AddParameterLink(
            "Water.TextureMixer.Alpha",
            [map](float v) {
                // Opacity applies only when the map is a DiffuseMap; e.g. 1 gives 255 and 0.5
                // gives 127.
                if (DiffuseMap* diffuseMap = dynamic_cast<DiffuseMap*>(map))
                    diffuseMap->SetOpacity(static_cast<BYTE>(static_cast<int>(v * 255.0f)));
            },
            this);
    }
    // From here on the map shows the mixed target in place of its own frames.
    map->ClearFrames();
    map->AddFrame(target);
}

void ShallowWater::AnimateSimpleWater()
{
    if (!m_pSimpleWaterTexture || !m_pTextureMixer)
        return;
    // The target is made again after a device reset before the mixer draws into it.
    IDirect3DTexture9* target = m_pSimpleWaterTexture->GetTexture();
    if (!target)
        return;
    // A new target is handed to both the mixer and the map, so the map keeps showing what the
    // mixer draws.
    if (m_pTextureMixer->GetTarget() != target)
    {
        m_pTextureMixer->SetTarget(target);
        m_pSimpleWaterMap->ClearFrames();
        m_pSimpleWaterMap->AddFrame(target);
    }
    m_pTextureMixer->Render(m_pDevice);
}

void ShallowWater::UpdateClipPlane()
{
    if (!m_pWaterObject)
        return;
    const D3DXMATRIX& world = m_pWaterObject->GetWorldMatrix();
    const D3DXVECTOR3 p(world._41, world._42, world._43);
    const D3DXVECTOR3 up(0, 0, 1), down(0, 0, -1);
    // Direct3D keeps the side a plane's normal points to. E.g. with water at z 10 and a shift of
    // 0.5, the reflection pass keeps z ≥ 9.5 and the refraction pass keeps z ≤ 10.5.
    const float s = m_fClipPlaneShift;
    D3DXPlaneFromPointNormal(&m_SurfacePlane, &p, &up);
    const D3DXVECTOR3 below(p.x, p.y, p.z - s), above(p.x, p.y, p.z + s);
    D3DXPlaneFromPointNormal(&m_ReflectionClipPlane, &below, &up);
    D3DXPlaneFromPointNormal(&m_RefractionClipPlane, &above, &down);
}

void ShallowWater::SetClipPlaneShift(float shift)
{
    m_fClipPlaneShift = shift;
    UpdateClipPlane();
}

void ShallowWater::SetUseTextureSpaceOptimization(float value)
{
    // Turning it off resets the pond to unit scale and no shift; turning it on waits for
    // RenderTextures to compute them.
    m_bTextureSpaceOptimization = value != 0.0f;
    if (!m_bTextureSpaceOptimization)
    {
        m_Pond.SetProjectionScale(1.0f, 1.0f, 1.0f, 1.0f);
        m_Pond.SetProjectionShift(0.0f, 0.0f);
    }
}

void ShallowWater::ProjectionFor(Camera* camera, bool reflection, D3DXMATRIX& saved)
{
    // Saves the projection so the caller can restore it, then post-multiplies it by the pond's
    // shift and scale; the reflection pass uses +shift.y and the refraction pass -shift.y.
    saved = camera->Projection();
    const D3DXVECTOR4& scale = m_Pond.GetProjectionScale();
    const D3DXVECTOR4& shift = m_Pond.GetProjectionShift();
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
    D3DXMatrixTranslation(&translation, shift.x, reflection ? shift.y : -shift.y, 0.0f);
    camera->Projection() = saved * translation * scaling;
}

int ShallowWater::RenderTextures(Camera* camera)
{
    if (m_nWaterMode != 0 && camera)
    {
        m_Pond.m_pCamera = camera;
        D3DVIEWPORT9 viewport = {};
        m_pDevice->GetViewport(&viewport);
        // Pixel extents become viewport fractions widened by 0.04 on each side. E.g. a
        // 1000-pixel-wide viewport with x extents 200 to 600 gives a = 0.16 and b = 0.64, an x
        // scale of 1/0.48 ≈ 2.08 and an x shift of 1 − 0.16 − 0.64 = 0.2.
        if (m_bTextureSpaceOptimization && m_pWaterObject && viewport.Width && viewport.Height)
        {
            float minX = 0, minY = 0, maxX = 0, maxY = 0;
            m_pWaterObject->GetScreenExtents(camera, &minX, &minY, &maxX, &maxY);
            const float w = static_cast<float>(viewport.Width), h = static_cast<float>(viewport.Height);
            const float a = minX / w - 0.04f, b = maxX / w + 0.04f, c = minY / h - 0.04f, e = maxY / h + 0.04f;
            m_Pond.SetProjectionScale(1.0f / (b - a), 1.0f / (e - c), 1.0f, 1.0f);
            m_Pond.SetProjectionShift(1.0f - a - b, 1.0f - c - e);
        }
        DeviceStateManager& states = DeviceStateManager::Instance();
        // Alpha blending and alpha testing are set once, before both passes.
        states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        if (m_Reflection.IsValid())
        {
            D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water_reflection_texture");
            RenderReflection(camera);
            D3DPERF_EndEvent();
        }
        if (m_Refraction.IsValid())
        {
            D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water_refraction_texture");
            RenderRefraction(camera);
            D3DPERF_EndEvent();
        }
    }
    // This runs in every mode and returns at once when there is no mixer.
    AnimateSimpleWater();
    // The water object is hidden after the passes; the pond draws the surface in Render.
    if (m_nWaterMode != 0 && m_pWaterObject)
        HideWaterObject();
    return 0;
}

void ShallowWater::HideWaterObject()
{
    m_pWaterObject->SetVisible(false, true);
}

void ShallowWater::RenderReflection(Camera* camera)
{
    // The clear colour is set from the tuned background on every pass.
    m_Reflection.SetClearColor(m_BackgroundColor);
    if (FAILED(m_Reflection.Begin(true)))
        return;
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.PushStates();
    // The camera is mirrored in the surface plane, and everything it draws is clipped below the
    // reflection clip plane.
    camera->SetReflectionPlane(m_SurfacePlane);
    camera->SetMirrored(true);
    states.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    states.SetClipPlane(m_ReflectionClipPlane);
    D3DXMATRIX saved;
    ProjectionFor(camera, true, saved);
    camera->Apply();
    for (const Callback& callback : m_BeforeReflection)
        callback();
    // Above-water entries use their cloned materials only for this pass and switch back right
    // after it.
    for (const auto& entry : m_AboveWaterList)
        entry->UseClones();
    m_AboveWaterQueue.Render();
    for (const auto& entry : m_AboveWaterList)
        entry->UseOwnMaterials();
    for (const Callback& callback : m_AfterReflection)
        callback();
    // The target ends before the clip plane, projection and states are restored.
    m_Reflection.End();
    states.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    camera->Projection() = saved;
    camera->SetMirrored(false);
    camera->Apply();
    states.PopStates();
}

void ShallowWater::RenderRefraction(Camera* camera)
{
    m_Refraction.SetClearColor(D3DXCOLOR(0, 0, 0, 1));
    if (FAILED(m_Refraction.Begin(true)))
        return;
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.PushStates();
    D3DXMATRIX saved;
    ProjectionFor(camera, false, saved);
    camera->Apply();
    states.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    states.SetClipPlane(m_RefractionClipPlane);
    for (const auto& entry : m_UnderWaterList)
    {
        GeomObject* object = entry->GetObject();
        // Objects that are missing, hidden or outside the frustum are skipped.
        if (!object || !object->IsVisible() || !object->IsInViewFrustum())
            continue;
        const bool cloned = entry->HasClones();
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
        {
            Mesh* mesh = object->GetMesh(i);
            const DWORD cull = mesh->GetCullMode();
            // Culling is off while each mesh draws, and the mesh's own mode is restored
            // afterwards.
            mesh->SetCullMode(D3DCULL_NONE);
            // The clone and own material swap per mesh, each only when the entry has clones and
            // that slot is non-null.
            if (cloned && entry->GetClones()[i])
                mesh->SetMaterial(entry->GetClones()[i]);
            object->RenderPart(m_pDevice, i);
            if (cloned && entry->GetOwnMaterials()[i])
                mesh->SetMaterial(entry->GetOwnMaterials()[i]);
            mesh->SetCullMode(cull);
        }
    }
    m_Refraction.End();
    states.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    camera->Projection() = saved;
    camera->Apply();
    states.PopStates();
}

int ShallowWater::Render()
{
    if (m_nWaterMode == 0)
    {
        RenderSimpleWater();
        return 0;
    }
    m_Pond.m_bSpecularPlanar = true;
    if (m_pReflectionBlur)
    {
        // The source is set again each frame so the blur reads whatever texture the reflection
        // target holds now.
        m_pReflectionBlur->SetSource(m_Reflection.GetTexture());
        D3DPERF_BeginEvent(0xFFFFFFFF, L"Blur_water_reflection");
        m_pReflectionTexture = m_pReflectionBlur->Render();
        D3DPERF_EndEvent();
    }
    else
        m_pReflectionTexture = m_Reflection.GetTexture();
    m_Pond.SetReflectionTexture(m_pReflectionTexture);
    if (m_bRefraction)
        m_Pond.SetRefractionTexture(m_Refraction.GetTexture());
    D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water");
    m_Pond.Render();
    D3DPERF_EndEvent();
    return 0;
}

void ShallowWater::RenderSimpleWater()
{
    // The scene no longer draws its water object: the simple water draws it with the mixed
    // texture, in the device's states of the moment (the scene's fog and lights).
    if (!m_pTextureMixer || !m_pSimpleWaterObject || !m_pDevice)
        return;
    // Every mesh of the object draws with the device's current states.
    for (unsigned index = 0; index < m_pSimpleWaterObject->GetNumMeshes(); ++index)
        m_pSimpleWaterObject->RenderPart(m_pDevice, index);
}

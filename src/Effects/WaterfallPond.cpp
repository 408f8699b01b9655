/*
 * Draws the water surface copy with a D3DX effect compiled from a storage file whose defines
 * follow the feature flags. When that compile fails it falls back to a prebuilt binary named by
 * the same flags. It also renders a depth texture of the underwater objects with a copy of the
 * engine's WaterDepth effect. Each setter and tuning link stores its value in a member and pushes
 * it through a semantic handle when the effect has one; ApplyValues pushes every member again
 * after each build. Render restores when flagged, derives the matrices, runs the depth pass,
 * updates the per-frame variables, then draws each effect pass.
 */
#include "WaterfallPond.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/MainStorage.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <cstdio>

namespace {

// The default creator calls D3DXCreateEffect with no include handler, no flags and no effect pool;
// the same call serves both the source text and the prebuilt binaries below.
HRESULT CreateWithD3DX(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
                       ID3DXEffect** effect, ID3DXBuffer** errors)
{
    return D3DXCreateEffect(device, data, size, defines, nullptr, 0, nullptr, effect, errors);
}

// A function-local static, so one creator serves every pond and SetEffectCreator affects all later
// builds.
CWaterfallPond::EffectCreator& Creator()
{
    static CWaterfallPond::EffectCreator creator = CreateWithD3DX;
    return creator;
}

// The semantics the pond looks up, in lookup order.
const char* const kSemantics[] = {
    "TextureDiffuse", "TextureBump", "TextureBump1", "TextureBump2", "TextureSpecular", "TextureEnvironment",
    "TextureReflection", "TextureRefraction", "TextureDepth", "TextureReflectionDepth", "MatrixWorld",
    "MatrixWorldView", "MatrixWorldViewProjection", "BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3",
    "BumpTexCoordTile", "BumpCorrection", "RefractExpansionVertex", "RefractDisplVertex", "RefractIntensityPixel",
    "RefractDepth", "RefractFogColor", "RefractShadeColor", "RefractAttenuation", "ReflectIntensityVertex",
    "ReflectIntensityPixel", "ReflectShadeColor", "ProjectionScale", "ProjectionShift", "FresnelPow",
    "BumpAttenuationMin", "BumpAttenuationMax", "EyePosition", "FogDensity", "FogDensity2", "FogColor",
    "LightPosition", "LightColor", "SpecularPower", "SpecularLevel", "SpecularIntensityPixel", "ReflectionContrast",
    "ReflectionBrightness", "PlanarVsCubemapFactor"};

// The first texture of the mesh material's Diffuse map; null without one.
IDirect3DBaseTexture9* FirstDiffuseTexture(const Mesh* mesh)
{
    const Material* material = mesh->GetMaterial();
    const Map* map = material ? material->GetEffect().GetMap(MapDiffuse) : nullptr;
    // Only the map's first frame is used; a missing material, map or frame gives null.
    return map && !map->GetFrames().empty() ? map->GetFrames().front() : nullptr;
}

// The whole file from the main storage; false when it is not there.
bool ReadStorageFile(const std::string& name, std::vector<char>& bytes)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return false;
    bytes.resize(file->GetSize());
    // An empty file counts as read without calling Read; otherwise a return of 1 from Read means
    // success. The file is closed in both cases.
    const bool read = bytes.empty() || file->Read(bytes.data(), static_cast<uint32_t>(bytes.size())) == 1;
    storage->CloseFile(file);
    return read;
}

} // namespace

void CWaterfallPond::SetEffectCreator(const EffectCreator& creator)
{
    // An empty function puts the D3DX creator back.
    Creator() = creator ? creator : EffectCreator(CreateWithD3DX);
}

// A null clock means the global frame clock; the matrices start as identity.
CWaterfallPond::CWaterfallPond(CTimer* clock) : m_Timer(1.0f, 0.0f, clock ? clock : GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_World);
    D3DXMatrixIdentity(&m_ViewProjection);
    D3DXMatrixIdentity(&m_WorldView);
}

CWaterfallPond::~CWaterfallPond()
{
    // The tuning links capture this, so they are removed before the members they write go away.
    if (m_pTuning)
        m_pTuning->RemoveLinksOf(this);
    if (m_pEffect)
        m_pEffect->Release();
    m_DepthTexture.ReleaseSurfaces();
}

D3DXHANDLE CWaterfallPond::Handle(const char* semantic) const
{
    // Compares the content of the stored names. A semantic the effect lacks, or one that
    // GetEffectHandles skipped, gives null, and the setters below then do nothing.
    for (const auto& entry : m_Handles)
        if (entry.first == semantic)
            return entry.second;
    return nullptr;
}

void CWaterfallPond::SetEffectTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture)
{
    // Without an effect or a handle the call is dropped; the callers have already stored the
    // value, and ApplyValues pushes it after the next build.
    if (m_pEffect && handle)
        m_pEffect->SetTexture(handle, texture);
}

void CWaterfallPond::SetEffectVector(D3DXHANDLE handle, const D3DXVECTOR4& value)
{
    if (m_pEffect && handle)
        m_pEffect->SetVector(handle, &value);
}

void CWaterfallPond::SetEffectFloat(D3DXHANDLE handle, float value)
{
    if (m_pEffect && handle)
        m_pEffect->SetFloat(handle, value);
}

void CWaterfallPond::SetDiffuseTexture(IDirect3DTexture9* texture)
{
    m_pDiffuseTexture = texture;
    SetEffectTexture(Handle("TextureDiffuse"), texture);
}

void CWaterfallPond::SetBumpTexture(int index, IDirect3DTexture9* texture)
{
    static const char* const kBumps[] = {"TextureBump", "TextureBump1", "TextureBump2"};
    // Only slots 0 to 2 exist; any other index is ignored.
    if (index < 0 || index > 2)
        return;
    m_pBumpTextures[index] = texture;
    SetEffectTexture(Handle(kBumps[index]), texture);
}

void CWaterfallPond::SetSpecularTexture(IDirect3DTexture9* texture)
{
    m_pSpecularTexture = texture;
    // Turning the planar-specular flag on changes the defines and the handle list only at the next
    // CreateEffect. Until then the texture is bound only if the current effect already had its
    // handle.
    m_bSpecularPlanar = true;
    SetEffectTexture(Handle("TextureSpecular"), texture);
}

void CWaterfallPond::SetEnvironmentTexture(IDirect3DCubeTexture9* texture)
{
    m_pEnvironmentTexture = texture;
    SetEffectTexture(Handle("TextureEnvironment"), texture);
}

void CWaterfallPond::SetReflectionTexture(IDirect3DTexture9* texture)
{
    m_pReflectionTexture = texture;
    SetEffectTexture(Handle("TextureReflection"), texture);
}

void CWaterfallPond::SetRefractionTexture(IDirect3DTexture9* texture)
{
    m_pRefractionTexture = texture;
    SetEffectTexture(Handle("TextureRefraction"), texture);
}

void CWaterfallPond::SetProjectionScale(float x, float y, float z, float w)
{
    m_ProjectionScale = D3DXVECTOR4(x, y, z, w);
    // The member keeps the full scale for Render's matrix; the effect gets half the x and y, with
    // z and w set to 1. For example, (2, 4, 3, 5) becomes (1, 2, 1, 1).
    SetEffectVector(Handle("ProjectionScale"), D3DXVECTOR4(x * 0.5f, y * 0.5f, 1.0f, 1.0f));
}

void CWaterfallPond::SetProjectionShift(float x, float y)
{
    m_ProjectionShift = D3DXVECTOR4(x, y, 0.0f, 0.0f);
    // The effect's y is negated, matching the -y translation that Render builds.
    SetEffectVector(Handle("ProjectionShift"), D3DXVECTOR4(x, -y, 0.0f, 0.0f));
}

void CWaterfallPond::SetBumpCorrection(float x, float y)
{
    m_BumpCorrection[0] = x;
    m_BumpCorrection[1] = y;
    // The effect's z is always 0.5; only x and y come from the caller.
    SetEffectVector(Handle("BumpCorrection"), D3DXVECTOR4(x, y, 0.5f, 0.0f));
}

void CWaterfallPond::SetFogColor(float r, float g, float b)
{
    m_FogColor = D3DXVECTOR4(r, g, b, 1.0f);
    SetEffectVector(Handle("FogColor"), m_FogColor);
}

void CWaterfallPond::SetFogDensity(float density)
{
    m_fFogDensity = density;
    SetEffectFloat(Handle("FogDensity"), density);
    // The effect gets the density and its square, e.g. 0.01 and 0.0001.
    SetEffectFloat(Handle("FogDensity2"), density * density);
}

void CWaterfallPond::SetFloat(const char* semantic, float& member, float value)
{
    member = value;
    SetEffectFloat(Handle(semantic), value);
}

void CWaterfallPond::BindTuning(const std::string& prefix, TuningControl::TuningControl* tuning,
                                bool bindOptionalKeys)
{
    if (!tuning)
        return;
    // A later call only re-applies the stored values; its prefix and flags are ignored, and the
    // first call's tree and prefix stay.
    if (m_pTuning)
    {
        // Already linked: the links keep every value current, so only the effect is refreshed.
        ApplyValues();
        return;
    }
    m_strTuningPrefix = prefix;
    m_pTuning = tuning;
    m_bBindOptionalKeys = bindOptionalKeys;
    const std::string& p = prefix;
    auto declare = [tuning](const std::string& path, float value) { tuning->RegisterParameter(value, path); };
    // Registers R, G and B and links them to one callback, which stores an opaque colour (alpha 1)
    // in the member and pushes it under the semantic.
    auto colour = [this, tuning, &declare](const std::string& path, float r, float g, float b, D3DXVECTOR4& member,
                                           const char* semantic) {
        declare(path + ".R", r);
        declare(path + ".G", g);
        declare(path + ".B", b);
        tuning->AddParameterLink3(
            path + ".R", path + ".G", path + ".B",
            [this, &member, semantic](float x, float y, float z) {
                member = D3DXVECTOR4(x, y, z, 1.0f);
                SetEffectVector(Handle(semantic), member);
            },
            this);
    };
    auto floatLink = [this, tuning, &declare](const std::string& path, float value, const char* semantic,
                                              float& member) {
        declare(path, value);
        tuning->AddParameterLink(
            path, [this, semantic, &member](float v) { SetFloat(semantic, member, v); }, this);
    };

    static const char* const kSpeedKeys[3][2] = {
        {".Bump.TexCoord.Displ_X", ".Bump.TexCoord.Displ_Y"},
        {".Bump.TexCoord.Displ_2X", ".Bump.TexCoord.Displ_2Y"},
        {".Bump.TexCoord.Displ_3X", ".Bump.TexCoord.Displ_3Y"}};
    // The three bump scroll speeds are only stored here; UpdateEffectVariables turns them into
    // offsets each frame.
    for (int i = 0; i < 3; ++i)
    {
        declare(p + kSpeedKeys[i][0], 0.1f);
        declare(p + kSpeedKeys[i][1], 0.1f);
        tuning->AddParameterLink(
            p + kSpeedKeys[i][0], [this, i](float v) { m_BumpSpeed[i].x = v; }, this);
        tuning->AddParameterLink(
            p + kSpeedKeys[i][1], [this, i](float v) { m_BumpSpeed[i].y = v; }, this);
    }
    floatLink(p + ".Bump.TexCoord.Tile", 5.0f, "BumpTexCoordTile", m_fBumpTexCoordTile);
    declare(p + ".Bump.TexCoord.Correction_X", 0.5f);
    declare(p + ".Bump.TexCoord.Correction_Y", 0.5f);
    tuning->AddParameterLink2(
        p + ".Bump.TexCoord.Correction_X", p + ".Bump.TexCoord.Correction_Y",
        [this](float x, float y) { SetBumpCorrection(x, y); }, this);
    // The quality flag at bind time picks which attenuation keys are linked.
    const std::string attenuation = p + (m_nLowQuality ? ".Bump.Attenuation_LowQuality" : ".Bump.Attenuation_HiQuality");
    floatLink(attenuation + ".Min", 0.0f, "BumpAttenuationMin", m_fBumpAttenuationMin);
    floatLink(attenuation + ".Max", 100000.0f, "BumpAttenuationMax", m_fBumpAttenuationMax);
    // The fog keys carry no prefix, so every pond bound with optional keys shares them.
    if (bindOptionalKeys)
    {
        declare("Fog.WaterDensity", 0.00001f);
        tuning->AddParameterLink(
            "Fog.WaterDensity", [this](float v) { SetFogDensity(v); }, this);
        declare("Fog.ColorR", 1.0f);
        declare("Fog.ColorG", 0.0f);
        declare("Fog.ColorB", 0.0f);
        tuning->AddParameterLink3(
            "Fog.ColorR", "Fog.ColorG", "Fog.ColorB", [this](float r, float g, float b) { SetFogColor(r, g, b); },
            this);
    }
    // Linked without registering; any value above 0.5 turns wireframe on.
    tuning->AddParameterLink(
        p + ".WireframeMode", [this](float v) { m_bWireframe = v > 0.5f; }, this);
    if (m_bSimpleDiffuse)
    {
        declare(p + ".Diffuse.Texture.Tiling_X", 1.0f);
        declare(p + ".Diffuse.Texture.Tiling_Y", 1.0f);
        declare(p + ".Diffuse.Texture.Speed_X", 0.0f);
        declare(p + ".Diffuse.Texture.Speed_Y", 0.0f);
        declare(p + ".Diffuse.Texture.Alpha", 0.7f);
    }
    else
    {
        if (m_bRefraction)
        {
            floatLink(p + ".Refraction.Intensity", 0.2f, "RefractIntensityPixel", m_fRefractIntensityPixel);
            declare(p + ".Refraction.DepthFactor", 0.0002f);
            // The depth factor feeds only the depth pass, not the surface effect.
            tuning->AddParameterLink(
                p + ".Refraction.DepthFactor", [this](float v) { m_fDepthFactor = v; }, this);
            colour(p + ".Refraction.FogColor", 0.0f, 1.0f, 0.0f, m_RefractFogColor, "RefractFogColor");
            declare(p + ".Refraction.FogColor.A", 1.0f);
            tuning->AddParameterLink(
                p + ".Refraction.Attenuation",
                [this](float v) { SetFloat("RefractAttenuation", m_fRefractAttenuation, v); }, this);
        }
        // The shade colour's green defaults to 1 with refraction and to 0 without.
        const float shade = m_bRefraction ? 1.0f : 0.0f;
        colour(p + ".Refraction.ShadeColor", 0.0f, shade, 0.0f, m_RefractShadeColor, "RefractShadeColor");
        floatLink(p + ".Reflection.Intensity", 0.1f, "ReflectIntensityPixel", m_fReflectIntensityPixel);
        floatLink(p + ".Reflection.FresnelPow", 3.0f, "FresnelPow", m_fFresnelPow);
        colour(p + ".Reflection.Color", 1.0f, 0.0f, 0.0f, m_ReflectShadeColor, "ReflectShadeColor");
        declare(p + ".Reflection.Color.A", 1.0f);
        floatLink(p + ".Reflection.Contrast", 1.0f, "ReflectionContrast", m_fReflectionContrast);
        floatLink(p + ".Reflection.Brightness", 1.0f, "ReflectionBrightness", m_fReflectionBrightness);
        floatLink(p + ".Reflection.PlanarVsCubemapFactor", 2.0f, "PlanarVsCubemapFactor", m_fPlanarVsCubemapFactor);
        for (const char* axis : {".X", ".Y", ".Z", ".W"})
            declare(p + ".ProjectionScale" + axis, 1.0f);
        tuning->AddParameterLink4(
            p + ".ProjectionScale.X", p + ".ProjectionScale.Y", p + ".ProjectionScale.Z", p + ".ProjectionScale.W",
            [this](float x, float y, float z, float w) { SetProjectionScale(x, y, z, w); }, this);
    }
    if (m_bSpecularLightSource)
    {
        floatLink(p + ".Specular.Power", 40.0f, "SpecularPower", m_fSpecularPower);
        floatLink(p + ".Specular.Level", 2.0f, "SpecularLevel", m_fSpecularLevel);
        floatLink(p + ".Specular.Intensity", 1.0f, "SpecularIntensityPixel", m_fSpecularIntensityPixel);
    }
    // A shift change rebuilds the clip plane at once.
    tuning->AddParameterLink(
        p + ".ClipPlaneShift",
        [this](float v) {
            m_fClipPlaneShift = v;
            UpdateClipPlane();
        },
        this);
}

// Places the plane s above or below the water height along z, facing down for the above side. For
// example, water z 10 with s 0.5 on the above side gives point z 10.5, normal (0, 0, -1) and d
// 10.5, so points with z below 10.5 are on the positive side.
void CWaterfallPond::UpdateClipPlane()
{
    const float* h = m_WaterPosition;
    const float s = m_fClipPlaneShift;
    const D3DXVECTOR3 point(h[0], h[1], m_bClipSideAbove ? h[2] + s : h[2] - s);
    const D3DXVECTOR3 normal(0.0f, 0.0f, m_bClipSideAbove ? -1.0f : 1.0f);
    D3DXPlaneFromPointNormal(&m_ClipPlane, &point, &normal);
    D3DXPlaneNormalize(&m_ClipPlane, &m_ClipPlane);
}

HRESULT CWaterfallPond::InitDepthTexture()
{
    if (!m_bDepthTexture)
        return E_FAIL;
    // Falls back to the singleton's device when Restore has not yet stored the state manager.
    IDirect3DDevice9* device = m_pStates ? m_pStates->GetDevice() : DeviceStateManager::Instance().GetDevice();
    return m_DepthTexture.Init(device, true, m_nDepthWidth, m_nDepthHeight, D3DFMT_R16F, nullptr);
}

void CWaterfallPond::ReleaseDeviceObjects()
{
    if (m_pEffect)
    {
        m_pEffect->Release();
        m_pEffect = nullptr;
    }
    m_Handles.clear();
    // The next Render calls Restore, which builds the effect again.
    m_bNeedsInit = true;
}

void CWaterfallPond::OnEffectsUpdated(const std::shared_ptr<Effect>& effect)
{
    // When the engine reloads its WaterDepth effect, the pond copies it in again.
    if (effect && effect->GetName() == "WaterDepth")
        LoadDepthEffect();
}

void CWaterfallPond::Restore()
{
    m_pStates = &DeviceStateManager::Instance();
    // A depth texture that cannot be made turns the depth pass off.
    if (!m_DepthTexture.IsValid() && m_bDepthTexture && FAILED(InitDepthTexture()))
        m_bDepthTexture = false;
    if (m_DepthTexture.IsValid())
        LoadDepthEffect();
    // Cleared before the build, so Render does not retry a failed build every frame.
    m_bNeedsInit = false;
    CreateEffect();
}

void CWaterfallPond::CreateEffect()
{
    m_Handles.clear();
    std::vector<D3DXMACRO> defines;
    unsigned mask = 0;
    // Each enabled feature adds a define and a bit, and the mask names the prebuilt fallback. For
    // example, light-source specular plus refraction gives mask 6 and the file name ending .6.fxo.
    auto define = [&defines, &mask](bool on, const char* name, unsigned bit) {
        if (on)
        {
            defines.push_back({name, ""});
            mask |= bit;
        }
    };
    define(m_bSpecularPlanar, "USE_SPECULAR_PLANAR_TEXTURE", 1);
    define(m_bSpecularLightSource, "USE_SPECULAR_LIGHTSOURCE", 2);
    define(m_bRefraction, "USE_REFRACTION_TEXTURE", 4);
    define(m_bReflectionDepth, "USE_REFLECTION_DEPTH_TEXTURE", 8);
    // D3DX reads the macro list up to a null entry.
    defines.push_back({nullptr, nullptr});

    if (m_pEffect)
    {
        m_pEffect->Release();
        m_pEffect = nullptr;
    }
    IDirect3DDevice9* device = m_pStates->GetDevice();
    std::vector<char> text;
    // A missing source is logged and leaves no effect at all, with no prebuilt fallback, so Render
    // draws nothing.
    if (!ReadStorageFile(m_strEffectFileName, text))
    {
        m_strErrorText = "file not found";
        LogPrintf(&g_Log, "FAILED to compile effect %s (%s): %s\n", m_strEffectFileName.c_str(),
                  GetDXErrorName(D3DXERR_INVALIDDATA), m_strErrorText.c_str());
        return;
    }
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = Creator()(device, text.data(), static_cast<UINT>(text.size()), defines.data(), &m_pEffect, &errors);
    if (SUCCEEDED(hr) && m_pEffect)
    {
        if (errors)
            errors->Release();
        m_strErrorText.clear();
        GetEffectHandles();
        return;
    }
    // The compiler's message is kept in m_strErrorText before the prebuilt binary for the same
    // feature mask is tried.
    m_strErrorText = D3DXBufferText(errors);
    if (errors)
        errors->Release();
    LogPrintf(&g_Log, "FAILED to compile effect %s (%s): %s\n", m_strEffectFileName.c_str(), GetDXErrorName(hr),
              m_strErrorText.c_str());
    LoadPrebuiltEffect(mask);
}

bool CWaterfallPond::LoadPrebuiltEffect(unsigned mask)
{
    const std::string name = m_strEffectFileName + "." + std::to_string(mask) + ".fxo";
    std::vector<char> binary;
    if (!ReadStorageFile(name, binary))
    {
        LogPrintf(&g_Log, "FAILED to compile effect %s (%s): %s\n", name.c_str(), GetDXErrorName(D3DXERR_INVALIDDATA),
                  "file not found");
        return false;
    }
    // The binary takes no defines; its features come with the file.
    const HRESULT hr =
        Creator()(m_pStates->GetDevice(), binary.data(), static_cast<UINT>(binary.size()), nullptr, &m_pEffect, nullptr);
    if (FAILED(hr) || !m_pEffect)
    {
        m_pEffect = nullptr;
        LogPrintf(&g_Log, "FAILED to compile effect %s (%s): %s\n", name.c_str(), GetDXErrorName(hr), "");
        return false;
    }
    LogPrintf(&g_Log, "Using prebuilt effect %s\n", name.c_str());
    GetEffectHandles();
    return true;
}

void CWaterfallPond::GetEffectHandles()
{
    m_Handles.clear();
    for (const char* semantic : kSemantics)
    {
        const std::string name = semantic;
        // Skipped when their feature is off, so those textures are never bound to such an effect.
        if ((name == "TextureSpecular" && !m_bSpecularPlanar) || (name == "TextureReflectionDepth" && !m_bReflectionDepth))
            continue;
        // Semantics the effect does not declare are left out of the list.
        if (D3DXHANDLE handle = m_pEffect->GetParameterBySemantic(nullptr, semantic))
            m_Handles.emplace_back(name, handle);
    }
    // A new effect starts with every stored value.
    ApplyValues();
}

void CWaterfallPond::ApplyValues()
{
    if (!m_pEffect)
        return;
    SetEffectTexture(Handle("TextureDiffuse"), m_pDiffuseTexture);
    SetEffectTexture(Handle("TextureBump"), m_pBumpTextures[0]);
    SetEffectTexture(Handle("TextureBump1"), m_pBumpTextures[1]);
    SetEffectTexture(Handle("TextureBump2"), m_pBumpTextures[2]);
    SetEffectTexture(Handle("TextureSpecular"), m_pSpecularTexture);
    SetEffectTexture(Handle("TextureEnvironment"), m_pEnvironmentTexture);
    SetEffectTexture(Handle("TextureReflection"), m_pReflectionTexture);
    SetEffectTexture(Handle("TextureRefraction"), m_pRefractionTexture);
    if (m_DepthTexture.IsValid())
        SetEffectTexture(Handle("TextureDepth"), m_DepthTexture.GetTexture());
    SetEffectFloat(Handle("BumpTexCoordTile"), m_fBumpTexCoordTile);
    SetBumpCorrection(m_BumpCorrection[0], m_BumpCorrection[1]);
    SetEffectFloat(Handle("RefractExpansionVertex"), m_fRefractExpansionVertex);
    SetEffectFloat(Handle("RefractDisplVertex"), m_fRefractDisplVertex);
    SetEffectFloat(Handle("RefractIntensityPixel"), m_fRefractIntensityPixel);
    SetEffectFloat(Handle("RefractDepth"), m_fRefractDepth);
    SetEffectVector(Handle("RefractFogColor"), m_RefractFogColor);
    SetEffectVector(Handle("RefractShadeColor"), m_RefractShadeColor);
    SetEffectFloat(Handle("RefractAttenuation"), m_fRefractAttenuation);
    SetEffectFloat(Handle("ReflectIntensityVertex"), m_fReflectIntensityVertex);
    SetEffectFloat(Handle("ReflectIntensityPixel"), m_fReflectIntensityPixel);
    SetEffectVector(Handle("ReflectShadeColor"), m_ReflectShadeColor);
    // Goes through the setters so the derived forms (halved scale, negated shift, squared density)
    // are pushed again.
    SetProjectionScale(m_ProjectionScale.x, m_ProjectionScale.y, m_ProjectionScale.z, m_ProjectionScale.w);
    SetProjectionShift(m_ProjectionShift.x, m_ProjectionShift.y);
    SetEffectFloat(Handle("FresnelPow"), m_fFresnelPow);
    SetEffectFloat(Handle("BumpAttenuationMin"), m_fBumpAttenuationMin);
    SetEffectFloat(Handle("BumpAttenuationMax"), m_fBumpAttenuationMax);
    SetFogDensity(m_fFogDensity);
    SetEffectVector(Handle("FogColor"), m_FogColor);
    SetEffectFloat(Handle("SpecularPower"), m_fSpecularPower);
    SetEffectFloat(Handle("SpecularLevel"), m_fSpecularLevel);
    SetEffectFloat(Handle("SpecularIntensityPixel"), m_fSpecularIntensityPixel);
    SetEffectFloat(Handle("ReflectionContrast"), m_fReflectionContrast);
    SetEffectFloat(Handle("ReflectionBrightness"), m_fReflectionBrightness);
    SetEffectFloat(Handle("PlanarVsCubemapFactor"), m_fPlanarVsCubemapFactor);
}

void CWaterfallPond::UpdateEffectVariables()
{
    if (!m_pEffect)
        return;
    if (D3DXHANDLE handle = Handle("MatrixWorld"))
        m_pEffect->SetMatrix(handle, &m_World);
    if (D3DXHANDLE handle = Handle("MatrixWorldView"))
        m_pEffect->SetMatrix(handle, &m_WorldView);
    // Render has reset m_ViewProjection to view times projection by now; with the identity world
    // this is the full transform.
    if (D3DXHANDLE handle = Handle("MatrixWorldViewProjection"))
        m_pEffect->SetMatrix(handle, &m_ViewProjection);
    // While the depth texture is missing, creation is tried again each frame; InitDepthTexture
    // fails at once when depth is off.
    if (m_DepthTexture.IsValid() || InitDepthTexture() == D3D_OK)
        SetEffectTexture(Handle("TextureDepth"), m_DepthTexture.GetTexture());
    static const char* const kDispl[] = {"BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3"};
    // Offsets grow by speed times this frame's time, only for semantics the effect has. For
    // example, a speed of 0.1 over a 0.02 s frame adds 0.002.
    const float t = static_cast<float>(m_Timer.GetFrameTime());
    for (int i = 0; i < 3; ++i)
    {
        if (D3DXHANDLE handle = Handle(kDispl[i]))
        {
            m_BumpOffset[i] += m_BumpSpeed[i] * t;
            SetEffectVector(handle, D3DXVECTOR4(m_BumpOffset[i].x, m_BumpOffset[i].y, 0.0f, 0.0f));
        }
    }
    // Without a camera, EyePosition keeps the last value pushed to it.
    if (m_pCamera)
    {
        const D3DXVECTOR3 eye = m_pCamera->GetEyePosition();
        SetEffectVector(Handle("EyePosition"), D3DXVECTOR4(eye.x, eye.y, eye.z, 0.0f));
    }
    if (m_bSpecularLightSource)
    {
        D3DXHANDLE position = Handle("LightPosition");
        D3DXHANDLE colour = Handle("LightColor");
        if (m_pLightSystem && !m_pLightSystem->GetLights().empty())
        {
            const D3DLIGHT9& light = m_pLightSystem->GetLights().front()->GetLight();
            // The w component carries the light's direction x.
            SetEffectVector(position, D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, light.Direction.x));
            SetEffectVector(colour, D3DXVECTOR4(light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a));
        }
        else if (m_pLightSystem)
        {
            // When the light system has no lights and the effect wants light values, the feature
            // is dropped and the effect is rebuilt on the next Render.
            if (position || colour)
            {
                m_bSpecularLightSource = false;
                m_bNeedsInit = true;
                LogPrintf(&g_Log, "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) "
                                  "hasn't light sources.\n");
            }
        }
        else
        {
            // Without a light system, the feature is dropped regardless.
            m_bSpecularLightSource = false;
            m_bNeedsInit = true;
            LogPrintf(&g_Log, "Error: WaterfallPond need to set light system.\n");
        }
        // An effect with neither light semantic also drops the feature, so the rebuild leaves
        // USE_SPECULAR_LIGHTSOURCE out.
        if (!position && !colour)
        {
            m_bSpecularLightSource = false;
            m_bNeedsInit = true;
        }
    }
}

void CWaterfallPond::LoadDepthEffect()
{
    EffectManager* manager = EffectManager::GetInstance(Storage::GetMainStorage());
    Effect* found = manager ? manager->GetWaterDepthEffect() : nullptr;
    // Without the manager or the effect, the depth pass is turned off.
    if (!found)
    {
        LogPrintf(&g_Log, "ERROR: Can't find WaterDepth effect\n");
        m_pDepthEffect.reset();
        m_bDepthTexture = false;
        return;
    }
    // The pond keeps its own copy of the manager's effect.
    m_pDepthEffect = std::make_unique<Effect>(*found);
    m_DepthTechnique = found->FindValidTechnique();
    BindDepthVariables();
}

void CWaterfallPond::BindDepthVariables()
{
    auto resolve = [this](const char* name) {
        // Variables the technique does not use resolve to empty pointers, which DrawDepthObjects
        // skips.
        return m_DepthTechnique.IsVariableUsed(name) ? m_DepthTechnique.GetVariable(name) : Technique::VariablePtr();
    };
    m_DepthVariables.viewProjection = resolve("ViewProjectionMatrix");
    m_DepthVariables.eyePosition = resolve("EyePosition");
    m_DepthVariables.depthFactor = resolve("DepthFactor");
    m_DepthVariables.clipPlane = resolve("ClipPlane");
    m_DepthVariables.world = resolve("WorldMatrix");
    m_DepthVariables.diffuse = resolve("Diffuse");
    // Without WaterPosition the other variables stay bound; the water position is set only here,
    // not each frame.
    if (!m_DepthTechnique.IsVariableUsed("WaterPosition"))
    {
        LogPrintf(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", "WaterPosition",
                  m_pDepthEffect->GetName().c_str());
        return;
    }
    m_DepthTechnique.SetVector("WaterPosition",
                               D3DXVECTOR4(m_WaterPosition[0], m_WaterPosition[1], m_WaterPosition[2], 0.0f));
}

void CWaterfallPond::RenderDepthTexture()
{
    // Nothing is drawn when depth is off or the texture cannot begin rendering.
    if (!m_bDepthTexture || FAILED(m_DepthTexture.Begin(false)))
        return;
    m_pStates->PushStates();
    D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water_depth_texture");
    IDirect3DDevice9* device = m_pStates->GetDevice();
    // Colour starts at all ones and depth at 1 before the underwater objects are drawn.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    // The depth pass always clips from the above side.
    m_bClipSideAbove = true;
    UpdateClipPlane();
    if (m_pDepthEffect)
        DrawDepthObjects(device);
    D3DPERF_EndEvent();
    m_pStates->PopStates();
    m_DepthTexture.End();
}

void CWaterfallPond::DrawDepthObjects(IDirect3DDevice9* device)
{
    const DepthVariables& v = m_DepthVariables;
    D3DXMATRIX transposed;
    // Matrices go to the depth technique transposed; this view-projection is the shifted and
    // scaled one that Render set just before.
    if (v.viewProjection)
        v.viewProjection->SetMatrix(*D3DXMatrixTranspose(&transposed, &m_ViewProjection));
    if (v.eyePosition)
    {
        // Uses the current camera, not m_pCamera; without one, the eye is at the origin.
        const Camera* camera = Camera::GetCurrent();
        const D3DXVECTOR3 eye = camera ? camera->GetEyePosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        v.eyePosition->SetVector(D3DXVECTOR4(eye.x, eye.y, eye.z, 0.0f));
    }
    if (v.depthFactor)
        v.depthFactor->SetVector(D3DXVECTOR4(m_fDepthFactor, 0.0f, 0.0f, 0.0f));
    if (v.clipPlane)
        v.clipPlane->SetVector(D3DXVECTOR4(m_ClipPlane.a, m_ClipPlane.b, m_ClipPlane.c, m_ClipPlane.d));

    const int passes = static_cast<int>(m_DepthTechnique.GetPassCount());
    // Null entries are skipped; each mesh is drawn once per technique pass.
    for (GeomObject* object : m_UnderwaterObjects)
    {
        if (!object)
            continue;
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
        {
            Mesh* mesh = object->GetMesh(i);
            if (v.world)
                v.world->SetMatrix(*D3DXMatrixTranspose(&transposed, &object->GetWorldMatrix()));
            if (v.diffuse)
                v.diffuse->SetTexture(FirstDiffuseTexture(mesh));
            // The mesh draws with the depth pass's shaders and declaration: neither its material
            // nor its own vertex format may replace them.
            const bool usesMaterial = mesh->UsesMaterial();
            const bool setsVertexFormat = mesh->SetsVertexFormat();
            mesh->SetUseMaterial(false);
            mesh->SetSetsVertexFormat(false);
            for (int pass = 0; pass < passes; ++pass)
            {
                m_DepthTechnique.ApplyPass(pass);
                object->RenderPart(device, i);
            }
            // Restored after the mesh's passes, so its normal draw keeps its own settings.
            mesh->SetUseMaterial(usesMaterial);
            mesh->SetSetsVertexFormat(setsVertexFormat);
        }
    }
    // The passes set shaders on the device itself, outside the state cache's save level.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

void CWaterfallPond::Render()
{
    if (!m_pStates)
        m_pStates = &DeviceStateManager::Instance();
    // Also covers the first Render, which restores before anything is drawn.
    if (m_bNeedsInit)
        Restore();
    IDirect3DDevice9* device = m_pStates->GetDevice();
    m_pStates->SetTransform(D3DTS_WORLD, &m_World);
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, m_ProjectionScale.x, m_ProjectionScale.y, m_ProjectionScale.z);
    D3DXMatrixTranslation(&translation, m_ProjectionShift.x, -m_ProjectionShift.y, 0.0f);
    D3DXMatrixIdentity(&m_World);
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
    if (m_pCamera)
    {
        view = m_pCamera->GetViewMatrix();
        projection = m_pCamera->GetProjectionMatrix();
        m_pCamera->Apply();
    }
    m_WorldView = m_World * view;
    // The depth pass sees the projection shifted, then scaled. With scale 2 and shift x 0.1, a
    // point at clip x 0.3 with w 1 becomes (0.3 + 0.1) * 2 = 0.8.
    m_ViewProjection = view * projection * translation * scaling;
    RenderDepthTexture();
    // Reset before the surface pass, whose effect gets the unshifted product.
    m_ViewProjection = view * projection;
    UpdateEffectVariables();
    // Also stops when UpdateEffectVariables left no effect; a rebuild it asked for happens on the
    // next Render.
    if (!m_pEffect)
        return;
    if (m_pStates->GetRenderState(D3DRS_STENCILENABLE))
    {
        // Applies only when stenciling is already on: with ref 1, GREATER passes where the stencil
        // is 0, and the stencil itself is kept.
        m_pStates->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATER);
        m_pStates->SetRenderState(D3DRS_STENCILREF, 1);
        m_pStates->SetRenderState(D3DRS_STENCILMASK, 0xFF);
        m_pStates->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    }
    UINT passes = 0;
    if (FAILED(m_pEffect->Begin(&passes, 0)))
        return;
    for (UINT pass = 0; pass < passes; ++pass)
    {
        // The format and a null vertex shader are set before each pass, which may install its own
        // shader.
        device->SetFVF(m_Surface.GetVertexFormat());
        device->SetVertexShader(nullptr);
        if (SUCCEEDED(m_pEffect->BeginPass(pass)))
        {
            m_Surface.Draw();
            m_pEffect->EndPass();
        }
    }
    m_pEffect->End();
}

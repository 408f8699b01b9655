/*
 * Builds and drives the scene's grass fields. Construction finds the numbered surface and sample
 * objects in the scene and generates one GrassField for each surface/sample pair whose tuning
 * switch is above 0.5. It then links the drawing parameters to setters that forward each change to
 * every field. Fields call back into the controller for cached surface nets, the shared vertex
 * declaration and the fog-specific vertex programs, which load on first use and are dropped when
 * the fog mode changes. ApplyTuning tears down the fields and nets, regenerates them and notifies
 * the drawing parameters again, and Clear releases everything the controller owns, including the
 * objects it took out of the scene.
 */
#include "GrassController.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "GeomObjectSurface.h"
#include "GrassField.h"
#include "GrassGenerationParams.h"
#include "Log.h"
#include "RegularNet.h"
#include "TakenObject.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Keys of the per-quality preset values, and at the same index the default that
// EnsurePresetParameters registers for each; the two arrays must keep the same length and order.
const char* const kPresetKeys[] = {".GrassPerCell", ".MinHeight", ".TotalScale", ".MaxScaleDelta", ".UseSoftGrass"};
const float kPresetDefaults[] = {1.0f, 10.0f, 100.0f, 10.0f, 0.0f};

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Probes main storage by opening the file; a file that opens is closed again at once, so the check
// keeps no handle.
bool FileExists(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return false;
    storage->CloseFile(file);
    return true;
}

} // namespace

// GenerateGrass runs before LoadTuning so the fields already exist when the drawing parameters are
// linked to setters that loop over m_Fields.
GrassController::GrassController(Scene* scene, const D3DCAPS9& caps, TuningControl::TuningControl* tuning,
                                 const std::string& prefix, int quality, const std::string& ambientPrefix)
    : m_pTuning(tuning), m_strPrefix(prefix),
      m_strAmbientPrefix(ambientPrefix.empty() ? prefix + "Ambient" : ambientPrefix), m_pScene(scene), m_Caps(caps)
{
    GenerateGrass(quality);
    LoadTuning();
}

// Clear deletes the fields before the nets, because each field keeps a raw pointer to its net.
GrassController::~GrassController()
{
    Clear();
}

// Each list is filled only while it is empty, so repeated GenerateGrass calls reuse objects
// already taken from the scene. Numbering starts at 01 and stops at the first missing name, so
// with 01, 02 and 04 present only 01 and 02 are found.
void GrassController::FindObjects()
{
    if (m_Surfaces.empty()) {
        for (int n = 1;; ++n) {
            GeomObject* surface = m_pScene->FindGeomObject(FormatString("Grass_Surface%02i", n));
            if (!surface)
                break;
            m_Surfaces.push_back(surface);
        }
        for (GeomObject* surface : m_Surfaces) {
            // Surfaces whose ShowSurface value is below 0.5 are released from the scene, hidden
            // and recorded in m_Taken so Clear deletes them; shown surfaces stay with the scene.
            const float show =
                *m_pTuning->RegisterParameter(0.0f, Path(".Generation." + surface->GetName() + ".ShowSurface"));
            if (show < 0.5f) {
                m_pScene->ReleaseObject(surface);
                surface->SetVisible(false, true);
                m_Taken.push_back(surface);
            }
        }
    }
    // Every sample found is pulled out of the scene and recorded in m_Taken, because it serves
    // only as geometry copied into fields.
    if (m_Samples.empty()) {
        for (int n = 1;; ++n) {
            GeomObject* sample = m_pScene->FindGeomObject(FormatString("Grass_Sample%02i", n));
            if (!sample)
                break;
            m_Samples.push_back(sample);
            m_pScene->ReleaseObject(sample);
            m_Taken.push_back(sample);
        }
    }
}

// Tries every surface against every sample, using a pair only when its
// ".Generation.<surface>.<sample>" switch exceeds 0.5. The remembered quality is what GetQuality
// reports afterwards.
void GrassController::GenerateGrass(int quality)
{
    m_nQuality = quality;
    FindObjects();
    for (std::size_t s = 0; s < m_Surfaces.size(); ++s) {
        GeomObject* surface = m_Surfaces[s];
        for (std::size_t k = 0; k < m_Samples.size(); ++k) {
            GeomObject* sample = m_Samples[k];
            const float enabled = *m_pTuning->RegisterParameter(
                0.0f, Path(".Generation." + surface->GetName() + "." + sample->GetName()));
            if (enabled <= 0.5f)
                continue;
            // Names use 1-based list positions: surface index 0 with sample index 1 gives preset
            // "<surface>_02" and height map Grass_Surface01_02.jpg.
            const int sampleNumber = static_cast<int>(k + 1);
            const int surfaceNumber = static_cast<int>(s + 1);
            EnsurePresetParameters(surface->GetName() + FormatString("_%02i", sampleNumber));
            std::string heightMap = FormatString("Grass_Surface%02i_%02i.jpg", surfaceNumber, sampleNumber);
            // When no map exists for the pair, the surface's sample-01 map is used instead, e.g.
            // Grass_Surface01_01.jpg for the example above.
            if (!FileExists(heightMap))
                heightMap = FormatString("Grass_Surface%02i_01.jpg", surfaceNumber);
            GenerateField(surface, sample, sampleNumber, heightMap, quality);
        }
    }
}

// Touches quality levels 0..4 for each of the five keys, so 25 paths per preset exist and are
// marked used, even for qualities other than the current one.
void GrassController::EnsurePresetParameters(const std::string& preset)
{
    for (int q = 0; q <= 4; ++q)
        for (std::size_t key = 0; key < std::size(kPresetKeys); ++key)
            m_pTuning
                ->GetParameterValue(kPresetDefaults[key],
                                    Path(FormatString(".Generation.Quality%i.", q) + preset + kPresetKeys[key]))
                .MarkUsed();
}

// Turns one quality's preset into GrassGenerationParams and creates the field; qualities above 4
// have no preset and produce no field.
void GrassController::GenerateField(GeomObject* surface, GeomObject* sample, int sampleNumber,
                                    const std::string& heightMap, int quality)
{
    if (quality > 4)
        return;
    // Without a surface the preset name stays "Grass".
    std::string preset = "Grass";
    std::string subdivisions = Path(".Generation.");
    if (surface) {
        preset = surface->GetName() + FormatString("_%02i", sampleNumber);
        subdivisions = Path(".Generation." + surface->GetName() + ".Subdivisions");
    }
    // Preset values live under ".Generation.Quality<q>.<preset>", e.g. quality 2 of preset
    // "Ground_01" reads ".Generation.Quality2.Ground_01.GrassPerCell".
    const std::string level = Path(FormatString(".Generation.Quality%i.", quality) + preset);
    auto value = [this](float fallback, const std::string& path) {
        return *m_pTuning->RegisterParameter(fallback, path);
    };

    GrassGenerationParams params;
    params.sample = sample;
    params.surface = surface;
    params.device = m_pScene->GetDevice();
    params.grassPerCell = value(3.0f, level + ".GrassPerCell");
    // Tuning stores byte levels and percentages: MinHeight is clamped to 0..255, TotalScale 150
    // becomes 1.5, and MaxScaleDelta 20 becomes 0.2, clamped to 0..1.
    params.minHeight = std::clamp(static_cast<int>(value(30.0f, level + ".MinHeight")), 0, 255);
    params.totalScale = std::max(0.0f, value(100.0f, level + ".TotalScale") * 0.01f);
    params.maxScaleDelta = std::clamp(value(20.0f, level + ".MaxScaleDelta") * 0.01f, 0.0f, 1.0f);
    // Soft grass is a float switch, on above 0.5, and is applied only once the field has been
    // created.
    const bool softGrass = value(0.0f, level + ".UseSoftGrass") > 0.5f;
    params.widthCells = static_cast<int>(value(10.0f, subdivisions + ".WidthCells"));
    params.heightCells = static_cast<int>(value(10.0f, subdivisions + ".HeightCells"));
    // Sub-area counts are kept at 1 or more because GrassField divides the net's extent by them.
    params.widthSubAreas = std::max(1, static_cast<int>(value(3.0f, subdivisions + ".WidthSubAreas")));
    params.heightSubAreas = std::max(1, static_cast<int>(value(3.0f, subdivisions + ".HeightSubAreas")));
    params.heightMap = heightMap;
    // The height map is loaded here; the field locks, samples and frees it during Create.
    params.LoadHeightMap();

    auto field = std::make_unique<GrassField>(this, m_pScene, m_Caps);
    // A field that fails Create is discarded, so m_Fields holds only created fields.
    if (!field->Create(params))
        return;
    field->SetSoftGrass(softGrass);
    m_Fields.push_back(std::move(field));
}

// Nets are cached by surface pointer alone, so the cell counts of the first request win and later
// calls with other counts get the cached net unchanged.
RegularNet* GrassController::GetSurface(GeomObject* surface, int widthCells, int heightCells)
{
    const auto cached = m_Nets.find(surface);
    if (cached != m_Nets.end())
        return cached->second.net.get();
    CachedNet entry{std::make_unique<GeomObjectSurface>(surface), std::make_unique<RegularNet>(), widthCells,
                    heightCells};
    const std::string fileName = surface->GetName() + ".bin";
    // A failed load from "<surface>.bin" is logged and followed by generation; when generation
    // also fails nothing is cached, so the next call tries again.
    if (!entry.net->Load(fileName, entry.surface.get(), widthCells, heightCells)) {
        LogPrintf(&g_Log, "Error loading grass surface %s at GrassController::GetSurface.\n", fileName.c_str());
        if (!entry.net->Generate(entry.surface.get(), widthCells, heightCells)) {
            LogPrintf(&g_Log,
                      "Error while generating grass. Unable to generate surface at GrassController::GetSurface.\n");
            return nullptr;
        }
    }
    // The raw pointer is taken before the move; moving the unique_ptr into the map leaves the
    // RegularNet where it is, so the pointer stays valid until m_Nets is cleared.
    RegularNet* net = entry.net.get();
    m_Nets.emplace(surface, std::move(entry));
    return net;
}

// Fields are deleted before the nets because each field points at its net. After regeneration
// every drawing parameter and ambient channel is notified again for the new fields.
void GrassController::ApplyTuning(int quality)
{
    DeleteFields();
    m_Nets.clear();
    GenerateGrass(quality);
    static const char* const kDrawingValues[] = {
        ".WaveDistort.X",       ".WaveDistort.Y",        ".WaveDistort.Z",
        ".WaveDirX.X",          ".WaveDirX.Y",           ".WaveDirX.Z",
        ".WaveDirX.W",          ".WaveDirY.X",           ".WaveDirY.Y",
        ".WaveDirY.Z",          ".WaveDirY.W",           ".WaveSpeed.X",
        ".WaveSpeed.Y",         ".WaveSpeed.Z",          ".WaveSpeed.W",
        ".LightingWaveScale.X", ".LightingWaveScale.Y",  ".LightingWaveScale.Z",
        ".LightingWaveScale.W", ".LightingScaleBias.X",  ".LightingScaleBias.Y",
        ".LightingScaleBias.Z", ".LightingScaleBias.W",  ".MaxDrawDistance",
        ".UseFrustumCulling",   ".UseProjectionShadows", ".UseDoublePassRendering"};
    for (const char* name : kDrawingValues)
        m_pTuning->NotifyChanged(Path(name));
    for (const char* channel : {".R", ".G", ".B"})
        m_pTuning->NotifyChanged(m_strAmbientPrefix + channel);
}

void GrassController::DeleteFields()
{
    m_Fields.clear();
}

// Pointers are reset after Release so GetVertexShader and GetProjShadowsVertexShader load again on
// next use.
void GrassController::ReleaseShaders()
{
    if (m_pVertexShader) {
        m_pVertexShader->Release();
        m_pVertexShader = nullptr;
    }
    if (m_pProjShadowsVertexShader) {
        m_pProjShadowsVertexShader->Release();
        m_pProjShadowsVertexShader = nullptr;
    }
}

// Emptying the surface and sample lists makes a later GenerateGrass search the scene again;
// objects in m_Taken are deleted because the controller removed them from the scene.
void GrassController::Clear()
{
    DeleteFields();
    m_Nets.clear();
    ReleaseShaders();
    if (m_pDeclaration) {
        m_pDeclaration->Release();
        m_pDeclaration = nullptr;
    }
    m_Surfaces.clear();
    m_Samples.clear();
    for (GeomObject* object : m_Taken)
        DeleteTakenObject(object);
    m_Taken.clear();
}

// Does the tail of GenerateField with caller-built params, returning null and storing nothing on
// failure. The returned field stays owned by m_Fields and dies on DeleteFields, Clear or
// ApplyTuning.
GrassField* GrassController::CreateField(const GrassGenerationParams& params)
{
    auto field = std::make_unique<GrassField>(this, m_pScene, m_Caps);
    if (!field->Create(params))
        return nullptr;
    m_Fields.push_back(std::move(field));
    return m_Fields.back().get();
}

// Overwrites qualities 1..3 with linear steps between quality 0 and quality 4: with 10 at quality
// 0 and 30 at quality 4, qualities 1, 2 and 3 become 15, 20 and 25, and each written value is
// notified.
void GrassController::InterpolateQualityPresets(const std::string& preset)
{
    for (const char* key : kPresetKeys) {
        auto path = [&](int q) { return Path(FormatString(".Generation.Quality%i.", q) + preset + key); };
        const float a = *m_pTuning->RegisterParameter(0.0f, path(0));
        const float b = *m_pTuning->RegisterParameter(0.0f, path(4));
        for (int q = 1; q <= 3; ++q) {
            *m_pTuning->RegisterParameter(0.0f, path(q)) = a + q * (b - a) * 0.25f;
            m_pTuning->NotifyChanged(path(q));
        }
    }
}

// Applies GenerateGrass's enabled-pair test but only creates and interpolates preset values
// without generating fields; the object lists must already be filled by FindObjects.
void GrassController::EnsureAllParameters()
{
    for (std::size_t k = 0; k < m_Samples.size(); ++k)
        for (GeomObject* surface : m_Surfaces) {
            const float enabled = *m_pTuning->RegisterParameter(
                0.0f, Path(".Generation." + surface->GetName() + "." + m_Samples[k]->GetName()));
            if (enabled <= 0.5f)
                continue;
            const std::string preset = surface->GetName() + FormatString("_%02i", static_cast<int>(k + 1));
            EnsurePresetParameters(preset);
            InterpolateQualityPresets(preset);
        }
}

template <class Function> void GrassController::ForEachField(Function function)
{
    for (const std::unique_ptr<GrassField>& field : m_Fields)
        function(*field);
}

// The helper create registers the first count components of a suffix as .X, .Y, .Z and .W with the
// given defaults; link4 registers all four and binds them to a member setter through a pointer to
// member.
void GrassController::LoadTuning()
{
    TuningControl::TuningControl& tuning = *m_pTuning;
    auto create = [&](const std::string& suffix, const float defaults[4], int count) {
        static const char* const kAxes[] = {".X", ".Y", ".Z", ".W"};
        for (int i = 0; i < count; ++i)
            tuning.RegisterParameter(defaults[i], Path(suffix + kAxes[i]));
    };
    auto link4 = [&](const std::string& suffix, const float defaults[4],
                     void (GrassController::*setter)(float, float, float, float)) {
        create(suffix, defaults, 4);
        tuning.AddParameterLink4(Path(suffix + ".X"), Path(suffix + ".Y"), Path(suffix + ".Z"), Path(suffix + ".W"),
                                 [this, setter](float x, float y, float z, float w) { (this->*setter)(x, y, z, w); });
    };

    const float distort[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    // Wave distortion has three components, so only X, Y and Z are registered and linked, and the
    // fourth default is not read.
    create(".WaveDistort", distort, 3);
    tuning.AddParameterLink3(Path(".WaveDistort.X"), Path(".WaveDistort.Y"), Path(".WaveDistort.Z"),
                             [this](float x, float y, float z) { SetWaveDistort(x, y, z); });
    const float dirX[4] = {-0.004f, 0.001f, 0.005f, 0.008f};
    link4(".WaveDirX", dirX, &GrassController::SetWaveDirX);
    const float dirY[4] = {0.004f, 0.001f, 0.005f, -0.002f};
    link4(".WaveDirY", dirY, &GrassController::SetWaveDirY);
    const float speed[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    link4(".WaveSpeed", speed, &GrassController::SetWaveSpeed);
    const float waveScale[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    link4(".LightingWaveScale", waveScale, &GrassController::SetLightingWaveScale);
    const float scaleBias[4] = {0.5f, 0.9f, 0.4f, 0.4f};
    link4(".LightingScaleBias", scaleBias, &GrassController::SetLightingScaleBias);

    // Ambient channels live under m_strAmbientPrefix rather than m_strPrefix, each defaulting to
    // 0.25.
    for (const char* channel : {".R", ".G", ".B"})
        tuning.RegisterParameter(0.25f, m_strAmbientPrefix + channel);
    tuning.AddParameterLink4(m_strAmbientPrefix + ".R", m_strAmbientPrefix + ".G", m_strAmbientPrefix + ".B",
                             m_strAmbientPrefix + ".B",
                             [this](float r, float g, float b, float a) { SetAmbient(r, g, b, a); });

    // The tuning default for draw distance is 1000, while a field starts at FLT_MAX until its
    // setter runs.
    tuning.RegisterParameter(1000.0f, Path(".MaxDrawDistance"));
    tuning.AddParameterLink(Path(".MaxDrawDistance"), [this](float value) { SetMaxDrawDistance(value); });
    tuning.AddParameterLink(Path(".UseFrustumCulling"), [this](float value) { SetFrustumCulling(value); });
    tuning.RegisterParameter(0.0f, Path(".UseProjectionShadows"));
    tuning.AddParameterLink(Path(".UseProjectionShadows"), [this](float value) { SetProjectionShadows(value); });
    tuning.RegisterParameter(0.0f, Path(".UseDoublePassRendering"));
    tuning.AddParameterLink(Path(".UseDoublePassRendering"), [this](float value) { SetDoublePassRendering(value); });
}

// Only a mode change drops the shaders, because the mode chooses which program file is loaded;
// start, end and density are copied by each field at render time.
void GrassController::SetFog(const FogSettings& fog)
{
    if (fog.mode != m_Fog.mode)
        ReleaseShaders();
    m_Fog.colour = fog.colour;
    m_Fog.mode = fog.mode;
    m_Fog.density = fog.density;
    m_Fog.start = fog.start;
    m_Fog.end = fog.end;
}

// Fields are drawn farthest first by distance from the camera to each field's surface position,
// and stable_sort keeps list order for equal distances. Without a camera, the distances from the
// last update are used.
void GrassController::Render()
{
    Camera* camera = m_pScene->GetCamera();
    if (camera) {
        const D3DXVECTOR3 viewer = *camera->GetPosition();
        ForEachField([&](GrassField& field) { field.SetViewerPosition(viewer); });
    }
    std::vector<GrassField*> order;
    for (const std::unique_ptr<GrassField>& field : m_Fields)
        order.push_back(field.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const GrassField* a, const GrassField* b) { return a->GetDistance() > b->GetDistance(); });
    GrassField* previous = nullptr;
    for (GrassField* field : order) {
        field->Render(previous);
        previous = field;
    }
}

// One text row per field, 20 units apart from 100, so field 2 is written at row 140.
void GrassController::RenderDebug()
{
    CDebugInfo& overlay = CDebugInfo::GetInstance();
    for (std::size_t i = 0; i < m_Fields.size(); ++i) {
        GrassField& field = *m_Fields[i];
        field.DrawDebug();
        const std::string text = FormatString("%s Rendered sub areas: %d", field.GetSurface()->GetName().c_str(),
                                              field.GetRenderedSubAreas());
        overlay.AddText(400, static_cast<unsigned>(100 + 20 * i), text.c_str(), kWhite, false);
    }
}

void GrassController::SortFaces(const D3DXVECTOR3& point, bool farFirst)
{
    ForEachField([&](GrassField& field) { field.SortFaces(point, farFirst); });
}

// The two exponential fog modes have their own programs; any other mode, including no fog, uses
// the linear-fog program.
const char* GrassController::VertexShaderName(D3DFOGMODE mode)
{
    switch (mode) {
    case D3DFOG_EXP:
        return "GrassFogExp.vsh";
    case D3DFOG_EXP2:
        return "GrassFogExp2.vsh";
    default:
        return "GrassFogLinear.vsh";
    }
}

const char* GrassController::ProjShadowsVertexShaderName(D3DFOGMODE mode)
{
    switch (mode) {
    case D3DFOG_EXP:
        return "GrassProjShadowsFogExp.vsh";
    case D3DFOG_EXP2:
        return "GrassProjShadowsFogExp2.vsh";
    default:
        return "GrassProjShadowsFogLinear.vsh";
    }
}

// Loaded for the current fog mode on first use and kept until ReleaseShaders; a failed load
// returns null and is retried on the next call.
IDirect3DVertexShader9* GrassController::GetVertexShader()
{
    if (!m_pVertexShader)
        m_pVertexShader = LoadVertexShader(VertexShaderName(m_Fog.mode));
    return m_pVertexShader;
}

IDirect3DVertexShader9* GrassController::GetProjShadowsVertexShader()
{
    if (!m_pProjShadowsVertexShader)
        m_pProjShadowsVertexShader = LoadVertexShader(ProjShadowsVertexShaderName(m_Fog.mode));
    return m_pProjShadowsVertexShader;
}

// Devices below vertex shader 1.1 get null, which sends fields to fixed-function drawing. The
// caller receives the device shader's reference.
IDirect3DVertexShader9* GrassController::LoadVertexShader(const std::string& fileName)
{
    if (m_Caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return nullptr;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file) {
        LogPrintf(&g_Log, "Error while generating grass. Failed to open file with shader \"%s\". \n", fileName.c_str());
        return nullptr;
    }
    std::vector<char> text(file->GetSize());
    // An empty file counts as read without calling Read; otherwise the read succeeds only when
    // Read returns 1.
    const bool read = text.empty() || file->Read(text.data(), static_cast<uint32_t>(text.size())) == 1;
    storage->CloseFile(file);
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT assembled =
        read ? D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &errors)
             : E_FAIL;
    if (FAILED(assembled)) {
        // Assembler messages are logged when present, else the name of the HRESULT.
        const std::string message = errors ? D3DXBufferText(errors) : std::string(GetDXErrorName(assembled));
        LogPrintf(&g_Log, "Error while generating grass. Failed to assemble shader from file \"%s\": %s\n",
                  fileName.c_str(), message.c_str());
        if (errors)
            errors->Release();
        if (code)
            code->Release();
        return nullptr;
    }
    if (errors)
        errors->Release();
    IDirect3DVertexShader9* shader = nullptr;
    const HRESULT created =
        m_pScene->GetDevice()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    if (FAILED(created)) {
        LogPrintf(&g_Log, "Error while generating grass. Failed to create vertex shader \"%s\".\n", fileName.c_str());
        return nullptr;
    }
    return shader;
}

// Position at offset 0 and a three-float texture coordinate at offset 12 describe the six floats
// per vertex that GrassField::BuildInstance writes. Created once and shared by every field; on
// failure null is returned and creation is tried again next call.
IDirect3DVertexDeclaration9* GrassController::GetVertexDeclaration()
{
    if (m_pDeclaration)
        return m_pDeclaration;
    static const D3DVERTEXELEMENT9 kElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    const HRESULT result = m_pScene->GetDevice()->CreateVertexDeclaration(kElements, &m_pDeclaration);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "FAILED to create grass vertex declaration: %s\n", GetDXErrorName(result));
        m_pDeclaration = nullptr;
    }
    return m_pDeclaration;
}

// Each setter copies the value into the fields that exist now; fields created later receive it
// only when the parameter is notified again, as ApplyTuning does.
void GrassController::SetWaveDistort(float x, float y, float z)
{
    ForEachField([&](GrassField& field) { field.SetWaveDistort(x, y, z); });
}

void GrassController::SetWaveDirX(float x, float y, float z, float w)
{
    ForEachField([&](GrassField& field) { field.SetWaveDirX(D3DXVECTOR4(x, y, z, w)); });
}

void GrassController::SetWaveDirY(float x, float y, float z, float w)
{
    ForEachField([&](GrassField& field) { field.SetWaveDirY(D3DXVECTOR4(x, y, z, w)); });
}

void GrassController::SetWaveSpeed(float x, float y, float z, float w)
{
    ForEachField([&](GrassField& field) { field.SetWaveSpeed(D3DXVECTOR4(x, y, z, w)); });
}

void GrassController::SetLightingWaveScale(float x, float y, float z, float w)
{
    ForEachField([&](GrassField& field) { field.SetLightingWaveScale(D3DXVECTOR4(x, y, z, w)); });
}

void GrassController::SetLightingScaleBias(float x, float y, float z, float w)
{
    ForEachField([&](GrassField& field) { field.SetLightingScaleBias(D3DXVECTOR4(x, y, z, w)); });
}

void GrassController::SetAmbient(float r, float g, float b, float a)
{
    ForEachField([&](GrassField& field) { field.SetAmbient(D3DXVECTOR4(r, g, b, a)); });
}

void GrassController::SetMaxDrawDistance(float distance)
{
    ForEachField([&](GrassField& field) { field.SetMaxDrawDistance(distance); });
}

// Float overloads come from tuning links and treat values above 0.5 as on; int overloads treat any
// non-zero value as on.
void GrassController::SetFrustumCulling(float value)
{
    ForEachField([&](GrassField& field) { field.SetFrustumCulling(value > 0.5f); });
}

void GrassController::SetFrustumCulling(int value)
{
    ForEachField([&](GrassField& field) { field.SetFrustumCulling(value != 0); });
}

void GrassController::SetProjectionShadows(float value)
{
    ForEachField([&](GrassField& field) { field.SetProjectionShadows(value > 0.5f); });
}

void GrassController::SetProjectionShadows(int value)
{
    ForEachField([&](GrassField& field) { field.SetProjectionShadows(value != 0); });
}

void GrassController::SetDoublePassRendering(float value)
{
    ForEachField([&](GrassField& field) { field.SetDoublePassRendering(value > 0.5f); });
}

void GrassController::SetDoublePassRendering(int value)
{
    ForEachField([&](GrassField& field) { field.SetDoublePassRendering(value != 0); });
}

void GrassController::SetSoftGrass(int value)
{
    ForEachField([&](GrassField& field) { field.SetSoftGrass(value != 0); });
}

// Indices outside 0..count-1 yield null.
GrassField* GrassController::GetField(int index) const
{
    return index >= 0 && index < GetFieldCount() ? m_Fields[index].get() : nullptr;
}

// Returns the first field on that surface; a surface with several enabled samples has several
// fields, and only the first in generation order is found.
GrassField* GrassController::FindField(const std::string& surfaceName) const
{
    for (const std::unique_ptr<GrassField>& field : m_Fields)
        if (field->GetSurface() && field->GetSurface()->GetName() == surfaceName)
            return field.get();
    return nullptr;
}

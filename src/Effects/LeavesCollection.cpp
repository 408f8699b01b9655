/*
 * Owns the Leaves of one scene: takes objects out of the scene, gives each the vertex programs for
 * the current fog mode, links tuning parameters to their setters and draws them sorted by distance
 * each frame. Programs are cached in two arrays of three slots, plain and projection shadow, one
 * slot per fog mode; Slot fills them on demand and the destructor releases them. Leaves added
 * before a SetFog get the linear slots, which hold no program until a SetFog with linear fog loads
 * them.
 */
#include "LeavesCollection.h"

#include "DXUtil.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/MainStorage.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TakenObject.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>

namespace {

// Position, normal and two coordinate sets: 40 bytes per vertex, which meshes drawn with these
// programs must match.
const D3DVERTEXELEMENT9 kLeavesVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END()};

// The whole file as text; false when the storage does not have it or cannot read it.
bool ReadStorageText(const std::string& fileName, std::string* text)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return false;
    text->assign(file->GetSize(), '\0');
    // An empty file counts as read without calling Read; otherwise success means Read returned 1
    // for the one block of the file's size.
    const bool read = text->empty() || file->Read(&(*text)[0], file->GetSize()) == 1;
    storage->CloseFile(file);
    if (!read)
        text->clear();
    return read;
}

} // namespace

LeavesCollection::LeavesCollection(Scene* scene, CTimer* clock)
    : m_pScene(scene), m_pClock(clock ? clock : GetGlobalTimer())
{
}

LeavesCollection::LeavesCollection(Scene* scene, TuningControl::TuningControl* tuning, const std::string& prefix,
                                   const std::string& listFileName, CTimer* clock)
    : m_pScene(scene), m_pClock(clock ? clock : GetGlobalTimer()), m_pTuning(tuning), m_strPrefix(prefix)
{
    // Tuning links are made only when the list loads.
    if (LoadList(listFileName))
        LoadAllTuning();
}

LeavesCollection::~LeavesCollection()
{
    // Links go first, since their callbacks hold raw Leaves pointers that die with the list.
    if (m_pTuning)
        m_pTuning->RemoveLinksOf(this);
    // Objects are gathered before the leaves are destroyed, then deleted, since Leaves owns none
    // of them.
    std::vector<GeomObject*> taken;
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves)
        taken.push_back(leaves->GetGeomObject());
    m_Leaves.clear();
    for (GeomObject* object : taken)
        DeleteTakenObject(object);
    for (ShaderSlot* slots : {m_PlainSlots, m_ProjectionSlots})
        for (int i = 0; i < 3; ++i) {
            if (slots[i].shader)
                slots[i].shader->Release();
            if (slots[i].declaration)
                slots[i].declaration->Release();
        }
}

Leaves* LeavesCollection::AddLeaves(const std::string& name)
{
    GeomObject* object = m_pScene->FindGeomObject(name);
    if (!object) {
        LogPrintf(&g_Log, "Error while adding leaves. No object with name \"%s\"\n", name.c_str());
        return nullptr;
    }
    // If Init fails the unique_ptr frees the new leaves on return.
    auto leaves = std::make_unique<Leaves>(this, m_pClock);
    if (!leaves->Init(m_pScene, object)) {
        LogPrintf(&g_Log, "Error while adding leaves. Failed to init leaves based on object \"%s\"\n", name.c_str());
        return nullptr;
    }
    const ShaderSlot& plain = m_PlainSlots[FogSlot(D3DFOG_LINEAR)];
    leaves->SetShader(plain.shader);
    leaves->SetDeclaration(plain.declaration);
    // With a plain program the meshes stop setting their own vertex format, so the leaves
    // declaration stays bound.
    if (plain.shader)
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            object->GetMesh(i)->SetSetsVertexFormat(false);

    leaves->SetMade();
    leaves->Enable(true);
    // From here the object belongs to this collection, whose destructor deletes it through
    // DeleteTakenObject.
    m_pScene->ReleaseObject(object);
    m_Leaves.push_back(std::move(leaves));

    // Read back from the list, since the local pointer was emptied by the move.
    Leaves* added = m_Leaves.back().get();
    const ShaderSlot& projection = m_ProjectionSlots[FogSlot(D3DFOG_LINEAR)];
    added->SetProjectionShadowDeclaration(projection.declaration);
    added->SetProjectionShadowShader(projection.shader);
    added->SetLighting(m_bLighting);
    added->SetUseMaterialEffect(m_bUseMaterialEffect);
    added->MarkChanged();
    return added;
}

int LeavesCollection::FogSlot(int fogMode)
{
    // Every mode but EXP and EXP2, D3DFOG_NONE included, goes to slot 2, the linear slot.
    return fogMode == D3DFOG_EXP ? 0 : fogMode == D3DFOG_EXP2 ? 1 : 2;
}

std::string LeavesCollection::ShaderFileName(bool lighting, int fogMode)
{
    static const char* const kFog[3] = {"FogExp.vsh", "FogExp2.vsh", "FogLinear.vsh"};
    // Example: lighting off and D3DFOG_EXP2 give LeavesNoLightingFogExp2.vsh.
    return std::string("Leaves") + (lighting ? "" : "NoLighting") + kFog[FogSlot(fogMode)];
}

std::string LeavesCollection::ProjectionShaderFileName(int fogMode)
{
    static const char* const kFog[3] = {"FogExp.vsh", "FogExp2.vsh", "FogLinear.vsh"};
    return std::string("LeavesProjShadows") + kFog[FogSlot(fogMode)];
}

LeavesCollection::ShaderSlot& LeavesCollection::Slot(ShaderSlot* slots, int fogMode, const std::string& fileName)
{
    ShaderSlot& slot = slots[FogSlot(fogMode)];
    // Loaded once per slot; a failed load leaves the shader null, so the next call tries again.
    if (!slot.shader)
        LoadLeavesShader(fileName, &slot.shader, &slot.declaration);
    return slot;
}

void LeavesCollection::SetFog(const FogSettings& fog)
{
    m_Fog = fog;
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves) {
        // Material-effect leaves take fog through their object's settings and keep their programs.
        if (leaves->GetUseMaterialEffect()) {
            GeomObject* object = leaves->GetGeomObject();
            object->SetFogEnable(fog.mode != D3DFOG_NONE);
            object->SetFogDensity(fog.density);
            object->SetFogColour(fog.colour);
            continue;
        }
        // The plain slot is keyed by fog mode alone, so whichever lighting variant loads first
        // fills it for every leaves.
        const ShaderSlot& plain = Slot(m_PlainSlots, fog.mode, ShaderFileName(leaves->GetLighting(), fog.mode));
        const ShaderSlot& projection = Slot(m_ProjectionSlots, fog.mode, ProjectionShaderFileName(fog.mode));
        leaves->SetShader(plain.shader);
        leaves->SetDeclaration(plain.declaration);
        leaves->SetProjectionShadowShader(projection.shader);
        leaves->SetProjectionShadowDeclaration(projection.declaration);
    }
}

bool LeavesCollection::LoadLeavesShader(const std::string& fileName, IDirect3DVertexShader9** shader,
                                        IDirect3DVertexDeclaration9** declaration)
{
    IDirect3DDevice9* device = m_pScene->GetDevice();
    D3DCAPS9 caps;
    // Without a device, its caps or vertex shader 1.1 support, this returns false without a log
    // line.
    if (!device || FAILED(device->GetDeviceCaps(&caps)) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return false;
    // The 17-character prefix only chooses which error text is logged.
    const bool projection = fileName.compare(0, 17, "LeavesProjShadows") == 0;

    std::string text;
    if (!ReadStorageText(fileName, &text)) {
        LogPrintf(&g_Log, projection ? "Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n"
                                     : "Error while initializing leafs. No file with shader.\n");
        return false;
    }
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (FAILED(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &errors))) {
        std::string message = D3DXBufferText(errors);
        // Trailing line breaks are trimmed so the message ends on the log's own period.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        LogPrintf(&g_Log, "Error while initializing leafs. Failed to assemble shader from file '%s': %s.\n",
                  fileName.c_str(), message.c_str());
        if (errors)
            errors->Release();
        if (code)
            code->Release();
        return false;
    }
    if (errors)
        errors->Release();

    IDirect3DVertexDeclaration9* newDeclaration = nullptr;
    IDirect3DVertexShader9* newShader = nullptr;
    const HRESULT declared = device->CreateVertexDeclaration(kLeavesVertexElements, &newDeclaration);
    // The shader is created only when the declaration was; the code buffer is released either way.
    const HRESULT created =
        FAILED(declared) ? declared
                         : device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &newShader);
    code->Release();
    if (FAILED(created)) {
        LogPrintf(&g_Log,
                  projection
                      ? "Error while initializing leafs. Failed to create vertex shader with projection shadows.\n"
                      : "Error while initializing leafs. Failed to create vertex shader.\n");
        // On failure the outputs stay untouched and the new declaration is released.
        if (newDeclaration)
            newDeclaration->Release();
        return false;
    }
    *shader = newShader;
    *declaration = newDeclaration;
    return true;
}

void LeavesCollection::UpdateDistances()
{
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves)
        leaves->UpdateDistanceToCamera();
}

void LeavesCollection::SortByDistance()
{
    // Ascending keys are minus distances, so the farthest draw first; a stable sort keeps the
    // order of equal keys.
    std::stable_sort(m_Leaves.begin(), m_Leaves.end(),
                     [](const std::unique_ptr<Leaves>& a, const std::unique_ptr<Leaves>& b) {
                         return a->GetSortKey() < b->GetSortKey();
                     });
}

void LeavesCollection::Render()
{
    // Keys are refreshed and the list resorted every frame before drawing.
    UpdateDistances();
    SortByDistance();
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves)
        leaves->Render();
}

Leaves* LeavesCollection::FindLeaves(const std::string& name) const
{
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves)
        if (leaves->GetName() == name)
            return leaves.get();
    return nullptr;
}

Leaves* LeavesCollection::GetLeaves(unsigned index) const
{
    // Null for an index past the end.
    return index < m_Leaves.size() ? m_Leaves[index].get() : nullptr;
}

void LeavesCollection::SetWaveFrequencyAll(float frequency)
{
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves)
        leaves->SetWaveFrequency(frequency);
}

void LeavesCollection::SetLighting(bool lighting)
{
    m_bLighting = lighting;
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves)
        leaves->SetLighting(lighting);
}

void LeavesCollection::SetUseMaterialEffect(bool use)
{
    m_bUseMaterialEffect = use;
    for (const std::unique_ptr<Leaves>& leaves : m_Leaves)
        leaves->SetUseMaterialEffect(use);
}

bool LeavesCollection::LoadList(const std::string& fileName)
{
    // Objects whose AddLeaves fails are logged there and left out; the sections are kept for the
    // tuning links.
    if (!LoadLeavesSections(fileName, *m_pScene, &m_Sections))
        return false;
    for (const LeavesSection& section : m_Sections)
        for (GeomObject* object : section.objects)
            AddLeaves(object->GetName());
    return true;
}

void LeavesCollection::LoadGroupTuning(const LeavesSection& section)
{
    if (!m_pTuning)
        return;
    TuningControl::TuningControl& tuning = *m_pTuning;
    // Example: prefix Trees and section Oak give paths such as Trees.Oak.WaveFrequency.
    const std::string base = m_strPrefix + "." + section.name;
    for (GeomObject* object : section.objects) {
        Leaves* leaves = FindLeaves(object->GetName());
        // Objects that got no leaves are skipped.
        if (!leaves)
            continue;
        tuning.AddParameterLink(
            base + ".WaveFrequency", [leaves](float value) { leaves->SetWaveFrequency(value); }, this);
        tuning.AddParameterLink3(
            base + ".Wind.ChangeFrequency", base + ".Wind.MaxScale", base + ".Wind.MinScale",
            [leaves](float change, float maximum, float minimum) {
                leaves->SetWindChangeFrequency(change);
                leaves->SetWindMaxScale(maximum);
                leaves->SetWindMinScale(minimum);
            },
            this);
        tuning.AddParameterLink3(
            base + ".WaveDistort.X", base + ".WaveDistort.Y", base + ".WaveDistort.Z",
            [leaves](float x, float y, float z) { leaves->SetWaveDistort(x, y, z); }, this);

        using Setter = void (Leaves::*)(const D3DXVECTOR4&);
        // A table of member setters, each linked to four parameters X, Y, Z and W under its key.
        const struct
        {
            const char* key;
            Setter setter;
        } vectors[] = {{".WaveDirX", &Leaves::SetWaveDirX},
                       {".WaveDirY", &Leaves::SetWaveDirY},
                       {".WaveSpeed", &Leaves::SetWaveSpeed},
                       {".LightingWaveScale", &Leaves::SetLightingWaveScale},
                       {".LightingScaleBias", &Leaves::SetLightingScaleBias}};
        for (const auto& vector : vectors) {
            const std::string path = base + vector.key;
            // The setter is copied so each callback keeps its own.
            const Setter setter = vector.setter;
            tuning.AddParameterLink4(
                path + ".X", path + ".Y", path + ".Z", path + ".W",
                [leaves, setter](float x, float y, float z, float w) { (leaves->*setter)(D3DXVECTOR4(x, y, z, w)); },
                this);
        }

        // The ambient path is not under the prefix; alpha is fixed at 1.
        const std::string ambient = "Ambient.Leaves." + object->GetName();
        tuning.AddParameterLink3(
            ambient + ".R", ambient + ".G", ambient + ".B",
            [leaves](float r, float g, float b) { leaves->SetCustomAmbient(D3DXVECTOR4(r, g, b, 1.0f)); }, this);
    }
}

void LeavesCollection::LoadAllTuning()
{
    // Every link names this collection as owner, so the destructor can remove them all at once.
    for (const LeavesSection& section : m_Sections)
        LoadGroupTuning(section);
}

/*
 * A single overlay keeps raw pointers to registered objects, picks one under a click by hit
 * distance, marks it through display flags and writes its details to the debug log. Registration
 * only appends; Unregister removes an entry and drops any selection or cycle position pointing at
 * it. Button 0 clicks go to Pick, where repeated clicks at one point step through overlapping hits
 * from nearest to farthest. Button 1 flips the toggle flag of the selection and its type 0
 * children. Describe turns the selected object's name, position, camera distance and per-mesh
 * format and material into log lines.
 */
#include "ObjectInfoOverlay.h"

#include "DebugInfo.h"
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The letters of texture map slots 0 to 10.
const char* const kMapLetters[11] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};

// Unknown position combinations return an empty string, so the format line just leaves the
// position out. Each name ends in a space so names can be joined directly.
const char* PositionName(DWORD fvf)
{
    switch (fvf & 0x400E) {
    case 0x002:
        return "POSITION ";
    case 0x004:
        return "POSITION_RHW ";
    case 0x006:
        return "POSITION_B1 ";
    case 0x008:
        return "POSITION_B2 ";
    case 0x00A:
        return "POSITION_B3 ";
    case 0x00C:
        return "POSITION_B4 ";
    case 0x00E:
        return "POSITION_B5 ";
    case 0x4002:
        return "POSITION_W ";
    default:
        return "";
    }
}

} // namespace

ObjectInfoOverlay& ObjectInfoOverlay::Instance()
{
    // Never destroyed: objects may unregister while the process ends.
    static ObjectInfoOverlay* instance = new ObjectInfoOverlay;
    return *instance;
}

// View and projection start as identity, so they hold defined values before any camera is set.
ObjectInfoOverlay::ObjectInfoOverlay()
{
    D3DXMatrixIdentity(&m_View);
    D3DXMatrixIdentity(&m_Projection);
    LoadFont();
}

bool ObjectInfoOverlay::LoadFont()
{
    // The resource is read only when the file fails to load. SetFont runs either way, so the
    // result only reports success.
    const bool loaded = m_Font.LoadFromFile("NewFont.fnt") || m_Font.LoadFromResource("NEWFONT.FNT");
    m_Text.SetFont(&m_Font);
    return loaded;
}

void ObjectInfoOverlay::SetCamera(IInfoCamera* camera)
{
    // A null camera keeps the previous camera and matrices.
    if (!camera)
        return;
    m_pCamera = camera;
    // The matrices are copied now, so later camera changes are not seen until SetCamera is called
    // again.
    m_View = camera->GetViewMatrix();
    m_Projection = camera->GetProjectionMatrix();
}

void ObjectInfoOverlay::Register(CObjectInformation* object)
{
    // Nothing checks for duplicates; a pointer registered twice gets two entries, and Unregister
    // removes only the first.
    m_Registry.push_back(object);
}

void ObjectInfoOverlay::Unregister(CObjectInformation* object)
{
    const auto found = std::find(m_Registry.begin(), m_Registry.end(), object);
    if (found == m_Registry.end())
        return;
    // The object is being destroyed: forget it without calling it.
    if (m_pSelected && static_cast<CObjectInformation*>(m_pSelected) == object)
        m_pSelected = nullptr;
    // The cycle index keeps pointing at the same object after the erase. For example, with a cycle
    // index of 5 and index 2 erased, it becomes 4.
    const int index = static_cast<int>(found - m_Registry.begin());
    if (m_nCycleIndex == index)
        m_nCycleIndex = -1;
    else if (m_nCycleIndex > index)
        --m_nCycleIndex;
    m_Registry.erase(found);
}

void ObjectInfoOverlay::Select(ISelectableObject* object)
{
    // Only kSelectionFlags are cleared on the old object and set on the new one, so its other
    // display flags survive.
    if (m_pSelected)
        m_pSelected->SetDisplayFlags(m_pSelected->GetDisplayFlags() & ~kSelectionFlags);
    m_pSelected = object;
    if (m_pSelected)
        m_pSelected->SetDisplayFlags(m_pSelected->GetDisplayFlags() | kSelectionFlags);
}

void ObjectInfoOverlay::OnClick(int button, int x, int y)
{
    if (button == 0)
        Pick(x, y);
    else if (button == 1)
        Toggle();
}

void ObjectInfoOverlay::Pick(int x, int y)
{
    // A click at a new point starts a fresh cycle from the nearest hit.
    if (x != m_nLastClickX || y != m_nLastClickY)
        m_nCycleIndex = -1;

    // Hits by ascending distance; equal distances keep the registry order.
    std::vector<std::pair<float, int>> hits;
    for (std::size_t i = 0; i < m_Registry.size(); ++i) {
        CObjectInformation* object = m_Registry[i];
        float distance = 0.0f;
        // Hits with zero or negative distance are dropped.
        if (object->IsPickable() && object->HitTest(x, y, &distance) && distance > 0.0f)
            hits.emplace_back(distance, static_cast<int>(i));
    }
    if (hits.empty())
        return;
    std::stable_sort(hits.begin(), hits.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });

    // For sorted hits on registry entries 4, 1 and 7, a cycle index of -1 picks 4. Then 4 picks 1,
    // and 1 picks 7. Because the loop skips the last hit, 7 is not found and the choice wraps to
    // 4.
    std::size_t choice = 0;
    for (std::size_t i = 0; i + 1 < hits.size(); ++i)
        if (hits[i].second == m_nCycleIndex) {
            choice = i + 1;
            break;
        }
    m_nCycleIndex = hits[choice].second;
    // A hit that is not an ISelectableObject gives null, and Select(nullptr) then clears the
    // selection.
    auto* chosen = dynamic_cast<ISelectableObject*>(m_Registry[static_cast<std::size_t>(m_nCycleIndex)]);
    // Clicking the already selected object deselects it.
    if (chosen && chosen == m_pSelected) {
        Select(nullptr);
        return;
    }
    Select(chosen);
    // The click point is stored only when something is selected, not after a deselect.
    m_nLastClickX = x;
    m_nLastClickY = y;
}

void ObjectInfoOverlay::Toggle()
{
    if (!m_pSelected)
        return;
    // Children get the parent's new value rather than each flipping its own flag.
    const bool on = !m_pSelected->GetToggleFlag();
    m_pSelected->SetToggleFlag(on);
    for (std::size_t i = 0; i < m_pSelected->GetChildItemCount(); ++i)
        if (m_pSelected->GetChildItemType(i) == 0)
            m_pSelected->SetChildItemToggle(i, on);
}

std::string ObjectInfoOverlay::FormatVector4(const float values[4])
{
    return FormatString("%.2f %.2f %.2f %.2f", values[0], values[1], values[2], values[3]);
}

std::string ObjectInfoOverlay::DescribeVertexFormat(const ISelectableObject::MeshDetails& mesh)
{
    // Indexed by each set's two-bit size field: 0 gives 2, 1 gives 3, 2 gives 4 and 3 gives 1.
    static const char* const kSetFormats[4] = {"TEXCOORD%i(2) ", "TEXCOORD%i(3) ", "TEXCOORD%i(4) ", "TEXCOORD%i(1) "};
    const DWORD fvf = mesh.fvf;
    std::string text = "S: ";
    text += PositionName(fvf);
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // Set i's size field sits at bit 16 + 2i. For example, a value of 1 at bits 16-17 makes set 0
    // print "TEXCOORD0(3) ".
    for (int i = 0; i < sets; ++i)
        text += FormatString(kSetFormats[(fvf >> (16 + 2 * i)) & 3], i);
    if (mesh.hasMaterial && mesh.material.needsTangents)
        text += " S: TANGENT BINORMAL ";
    if (mesh.skinned)
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

void ObjectInfoOverlay::Describe()
{
    if (!m_pSelected)
        return;
    m_Text.Clear();
    CDebugInfo& debug = CDebugInfo::GetInstance();
    ISelectableObject& object = *m_pSelected;
    // Three floats are read from this pointer.
    const float* position = object.GetInfoPosition();
    debug.AddLogLine("Object: %s", object.GetInfoName().c_str());
    debug.AddLogLine("Position: %f, %f, %f", position[0], position[1], position[2]);
    debug.AddLogLine("Animation time: %f", object.GetAnimationTime());
    // Without a camera, the distance line is skipped.
    if (m_pCamera) {
        const D3DXVECTOR3 eye = m_pCamera->GetEyePosition();
        const D3DXVECTOR3 offset = D3DXVECTOR3(position[0], position[1], position[2]) - eye;
        debug.AddLogLine("Distance from camera: %f", D3DXVec3Length(&offset));
    }
    if (const std::string* parent = object.GetParentName())
        debug.AddLogLine("Parent: %s", parent->c_str());
    debug.AddLogLine("Visible: %s", object.IsInfoVisible() ? "true" : "false");

    for (std::size_t i = 0; i < object.GetMeshCount(); ++i) {
        // The mesh is copied by value, and material refers to that copy.
        const ISelectableObject::MeshDetails mesh = object.GetMeshDetails(i);
        const ISelectableObject::MaterialDetails& material = mesh.material;
        std::string line =
            FormatString("Mesh %u: [faces: %u   vertices: %u", static_cast<unsigned>(i), mesh.faces, mesh.vertices);
        if (mesh.hasMaterial) {
            line += "   material: " + material.name + "   maps: ";
            // Each set bit among slots 0 to 10 appends that slot's letters. For example, a mapMask
            // of 0x9 sets slots 0 and 3, giving "DB".
            for (unsigned slot = 0; slot < 11; ++slot)
                if (material.mapMask & (1u << slot))
                    line += kMapLetters[slot];
            line += "   effect: " + material.effect;
        }
        debug.AddLogLine("%s", line.c_str());
        debug.AddLogLine("   format: %s\n", DescribeVertexFormat(mesh).c_str());
        // The mesh line is out; what follows closes it.
        line.clear();
        if (mesh.hasMaterial) {
            debug.AddLogLine("   material props: (D %s, A %s, S %s)", FormatVector4(material.diffuse).c_str(),
                             FormatVector4(material.ambient).c_str(), FormatVector4(material.specular).c_str());
            // Metadata is written only when it is neither null nor empty.
            if (!material.metadata.is_null() && !material.metadata.empty())
                line = "   metadata: " + material.metadata.dump();
        }
        line += "]";
        debug.AddLogLine("%s", line.c_str());
    }
}

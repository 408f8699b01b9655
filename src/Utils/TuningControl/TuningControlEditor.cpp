// The on-screen editor of TuningControl: keys, selection, drawing layout and saving.
#include "TuningControl.h"

#include "CTextCanvas.h"
#include "Log.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace TuningControl {

namespace {

// Both OnKey and its X key read this value: while it is 0, OnKey ignores every key except X, and X
// toggles it between 0 and 1.
const char kEnableDrawPath[] = "Tuning.EnableDraw";
const char kEnableBackgroundPath[] = "Tuning.EnableBackground";
// The number of numbered backups Save keeps, ".bak1" (newest) to ".bak5" (oldest).
constexpr int kBackupCount = 5;

// GetKeyState sets the high bit while the key is down in the calling thread's keyboard state. That
// state reflects the message being handled, not the hardware right now.
bool IsKeyDown(int key)
{
    return (GetKeyState(key) & 0x8000) != 0;
}

// For example, "values.txt" and 3 give "values.txt.bak3". Sixteen characters hold ".bak" plus any
// int.
std::string BackupName(const std::string& fileName, int number)
{
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), ".bak%i", number);
    return fileName + suffix;
}

// Any result other than INVALID_FILE_ATTRIBUTES counts, so a directory with that name also exists.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Each step of the backup rotation: true when done or when there was nothing to do.
bool DeleteIfPresent(const std::string& path)
{
    // A missing file counts as success, so rotation carries on past gaps in the numbering.
    if (!Exists(path) || DeleteFileA(path.c_str()))
        return true;
    LogPrintf(&g_Log, "TuningControl::Save: FAILED to delete %s (error %lu)\n", path.c_str(), GetLastError());
    return false;
}

bool MoveIfPresent(const std::string& from, const std::string& to)
{
    // The target is overwritten. Save deletes ".bak5" first and moves from the highest number
    // down, so each target is normally already free.
    if (!Exists(from) || MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    LogPrintf(&g_Log, "TuningControl::Save: FAILED to rename %s to %s (error %lu)\n", from.c_str(), to.c_str(),
              GetLastError());
    return false;
}

} // namespace

// Keys are routed in a fixed order: the enable-draw gate, then Ctrl to the filter, then Shift
// (only Delete), then the plain keys. Because Ctrl is tested first, Ctrl+Shift combinations go to
// the filter.
void TuningControl::OnKey(int code)
{
    // GetLiveValue is dereferenced directly. A missing "Tuning.EnableDraw" is created by the
    // request, as the header states.
    float* enableDraw = GetLiveValue(kEnableDrawPath);
    if (*enableDraw == 0.0f && code != 'X')
        return;
    if (IsKeyDown(VK_CONTROL)) {
        OnFilterKey(code);
        return;
    }
    if (IsKeyDown(VK_SHIFT)) {
        if (code == VK_DELETE)
            OnShiftDelete();
        return;
    }

    // Null on a branch row and when nothing is selected. valueIndex is -1 on a leaf's own row.
    CLeaf* leaf = SelectedLeaf();
    const int valueIndex = m_Selection.m_nValueIndex;
    switch (code) {
    case VK_BACK:
        // Backspace and Delete edit the filter. ReselectSelection then finds the same path again,
        // because the filtered list renumbers the rows.
        m_pVisibleFilter->Backspace();
        ReselectSelection();
        return;
    case VK_DELETE:
        m_pVisibleFilter->Clear();
        ReselectSelection();
        return;
    case VK_TAB:
        // Tab opens or closes branches and an array leaf's own row only. Element rows and plain
        // leaves are left as they are. MoveSelection(0) runs either way to clamp the row to the
        // new row count.
        if (m_Selection.m_pNode && (!leaf || (leaf->IsArray() && valueIndex == -1)))
            m_Selection.m_pNode->SetOpened(!m_Selection.m_pNode->IsOpened());
        MoveSelection(0);
        return;
    case 'A':
        MoveSelection(1);
        return;
    case 'Q':
        MoveSelection(-1);
        return;
    case 'D':
    case 'E':
        if (leaf) {
            // m_bEdited is set only when ChangeStepExponent actually moved the exponent; a press
            // that leaves it unchanged does not mark the tree as edited.
            const int before = leaf->GetInfo().m_nStepExponent;
            leaf->ChangeStepExponent(code == 'D' ? -1 : 1);
            m_bEdited = m_bEdited || leaf->GetInfo().m_nStepExponent != before;
        }
        return;
    case 'I':
        m_bDetails = !m_bDetails;
        return;
    // X is the one key that passes the gate above. The new value is reported through NotifyEdited
    // like any edit.
    case 'X':
        *enableDraw = *enableDraw == 0.0f ? 1.0f : 0.0f;
        NotifyEdited(*enableDraw, kEnableDrawPath);
        return;
    case 'Z': {
        float* enableBackground = GetLiveValue(kEnableBackgroundPath);
        *enableBackground = *enableBackground == 0.0f ? 1.0f : 0.0f;
        return;
    }
    case VK_ADD:
        // Only on an opened array leaf. InsertValue receives the element index, or -1 on the
        // leaf's own row. The selection then moves one row down.
        if (leaf && leaf->IsArray() && leaf->IsOpened()) {
            leaf->InsertValue(valueIndex);
            leaf->Enable();
            m_bEdited = true;
            NotifySelectionEdited(*leaf);
            MoveSelection(1);
        }
        return;
    case VK_F5:
        SetAllOpened(true);
        return;
    case VK_F6:
        SetAllOpened(false);
        return;
    default:
        // Value keys act only on an element row (valueIndex >= 0) whose value exists, which is
        // what OnValueKey relies on.
        if (leaf && valueIndex >= 0 && leaf->GetValue(valueIndex))
            OnValueKey(code, *leaf, valueIndex);
        return;
    }
}

void TuningControl::OnFilterKey(int code)
{
    // Virtual-key codes for letters are the upper-case characters, so letter keys append upper
    // case.
    const bool letterOrDigit =
        (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    if (letterOrDigit)
        m_pVisibleFilter->AppendChar(static_cast<char>(code));
    else if (code == VK_OEM_PERIOD)
        m_pVisibleFilter->AppendChar('.');
    else if (code == VK_OEM_MINUS)
        m_pVisibleFilter->AppendChar('_');
    else
        return;
    MoveSelection(0);
}

void TuningControl::OnShiftDelete()
{
    CLeaf* leaf = SelectedLeaf();
    const int valueIndex = m_Selection.m_nValueIndex;
    // On an array element row, the element is removed. On any other row (a branch, a plain leaf,
    // or an array's own row), the whole node is disabled. m_bEdited follows the element count, so
    // a removal that changes nothing does not count.
    if (leaf && leaf->IsArray() && valueIndex >= 0) {
        const int count = leaf->GetValueCount();
        leaf->RemoveValue(valueIndex);
        leaf->Enable();
        m_bEdited = m_bEdited || leaf->GetValueCount() != count;
        NotifySelectionEdited(*leaf);
    } else if (m_Selection.m_pNode) {
        m_Selection.m_pNode->Disable();
        m_bEdited = true;
    }
    // The row number stays as it was and is clamped, so the row that moved up into this place
    // becomes selected.
    MoveSelection(0);
}

void TuningControl::OnValueKey(int code, CLeaf& leaf, int valueIndex)
{
    // OnKey checked that GetValue returns a value for this index.
    CValue& value = *leaf.GetValue(valueIndex);
    switch (code) {
    case VK_RETURN:
        // Every editing key enables the leaf first. Typed characters only build the edit text;
        // NotifySelectionEdited runs only for Enter, N and W/S.
        leaf.Enable();
        value.ApplyEditText();
        NotifySelectionEdited(leaf);
        return;
    case 'N':
        leaf.Enable();
        leaf.SetCandidateMode(valueIndex, !leaf.IsCandidateMode(valueIndex));
        NotifySelectionEdited(leaf);
        return;
    case 'S':
    case 'W':
        leaf.Enable();
        // W steps up and S steps down; how large a step is depends on the leaf's step exponent,
        // which D and E change.
        leaf.StepValue(valueIndex, code == 'W' ? 1 : -1);
        NotifySelectionEdited(leaf);
        return;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        leaf.Enable();
        value.AppendEditChar('-');
        return;
    case VK_OEM_PERIOD:
        leaf.Enable();
        value.AppendEditChar('.');
        return;
    default:
        if (code >= '0' && code <= '9') {
            leaf.Enable();
            value.AppendEditChar(static_cast<char>(code));
        }
        return;
    }
}

CLeaf* TuningControl::SelectedLeaf() const
{
    CNode* node = m_Selection.m_pNode;
    // IsLeaf decides whether the node is treated as a CLeaf.
    return node && node->IsLeaf() ? static_cast<CLeaf*>(node) : nullptr;
}

void TuningControl::NotifySelectionEdited(CLeaf& leaf)
{
    // The number sent is always element 0's, even when another element of an array was edited,
    // under the leaf's path.
    NotifyEdited(leaf.GetValue(0)->GetFloat(), m_Selection.m_strPath);
}

void TuningControl::ReselectSelection()
{
    const std::string path = m_Selection.m_strPath;
    // Selection is by path and value index rather than by row, so the same node stays selected
    // when filtering moves its row.
    SelectPath(SplitPath(path), m_Selection.m_nValueIndex);
}

void TuningControl::MoveSelection(int delta)
{
    // Active flags are cleared on the whole tree first, so only the node chosen below is marked.
    m_Root.ClearActive();
    // The sum is formed in long long so that adding delta cannot overflow int. For example, with 5
    // rows, row 4 plus 1 is clamped to 4. With no rows, the upper clamp gives -1 and the lower
    // clamp gives 0.
    long long row = static_cast<long long>(m_nSelectedRow) + delta;
    row = std::min<long long>(row, m_Root.GetRowCount() - 1);
    row = std::max<long long>(row, 0);
    m_nSelectedRow = static_cast<int>(row);
    m_Selection = m_Root.GetRow(m_nSelectedRow, "");
    // When GetRow finds no node at the row (for example an empty list), nothing is marked active.
    if (!m_Selection.m_pNode)
        return;
    m_Selection.m_pNode->SetActive(true);
    if (CLeaf* leaf = SelectedLeaf())
        leaf->SetActiveIndex(m_Selection.m_nValueIndex);
}

void TuningControl::SelectPath(const std::vector<std::string>& segments, int valueIndex)
{
    if (!segments.empty()) {
        // Every segment but the last is opened, so the target's row is listed before GetRowOfPath
        // counts it.
        m_Root.OpenPath(std::vector<std::string>(segments.begin(), segments.end() - 1));
        m_nSelectedRow = m_Root.GetRowOfPath(segments, valueIndex);
    }
    // MoveSelection(0) clamps whatever row GetRowOfPath gave into the list and marks it active.
    MoveSelection(0);
}

void TuningControl::SetAllOpened(bool opened)
{
    m_Root.SetOpenedAll(opened);
    // Opening or closing everything renumbers the rows, so the selection restarts at the top row.
    m_nSelectedRow = 0;
    MoveSelection(0);
}

void TuningControl::Draw(CTextCanvas& canvas, const CDrawSettings& settings)
{
    DrawHeader(canvas, settings);
    // The root is drawn at row 0 and depth 0 with the prefix " --------". Rows are placed relative
    // to m_nSelectedRow.
    m_Root.Draw(canvas, settings, 0, 0, " --------", m_nSelectedRow, m_bDetails);
}

void TuningControl::DrawHeader(CTextCanvas& canvas, const CDrawSettings& settings)
{
    const float scale = settings.m_fFontScale;
    const float lineStep = LineHeight(canvas) * scale;
    const float x = std::trunc(settings.m_Pos[0]);
    // The header sits m_nRowsShown + 2 lines above Pos. For example, 10 rows shown, a line height
    // of 16 and a scale of 1 give Pos.y − 192.
    const float y = std::trunc(settings.m_Pos[1] - static_cast<float>(settings.m_nRowsShown + 2) * lineStep);
    const float position[2] = {x, y};
    float end = x + static_cast<float>(canvas.AddText(m_Selection.m_strPath.c_str(), position, settings.m_Path, scale));
    const std::string& filter = m_pVisibleFilter->GetText();
    if (!filter.empty()) {
        const float after[2] = {end, y};
        // The filter, when there is one, follows the path in parentheses. For example, a filter of
        // "FOG" draws " (FOG)".
        end += static_cast<float>(canvas.AddText((" (" + filter + ")").c_str(), after, settings.m_Filter, scale));
    }
    DrawBackground(canvas, settings, x, y, end, lineStep);
}

float TuningControl::DrawLine(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth,
                              const std::string& name, const std::string& prefix, const float colour[4],
                              int selectedRow)
{
    const float scale = settings.m_fFontScale;
    const float x = RowX(settings, depth);
    const float y = RowY(canvas, settings, row, selectedRow);
    const float position[2] = {x, y};
    // AddText returns the drawn width. The name starts where the prefix ends, and both use the
    // same colour.
    float end = x + static_cast<float>(canvas.AddText(prefix.c_str(), position, colour, scale));
    const float after[2] = {end, y};
    end += static_cast<float>(canvas.AddText(name.c_str(), after, colour, scale));
    DrawBackground(canvas, settings, x, y, end, LineHeight(canvas) * scale);
    return end;
}

float TuningControl::LineHeight(const CTextCanvas& canvas)
{
    return static_cast<float>(canvas.GetLineHeight());
}

float TuningControl::RowX(const CDrawSettings& settings, int depth)
{
    // For example, TabShift 20 at depth 3 gives Pos.x + 60, truncated toward zero.
    return std::trunc(settings.m_Pos[0] + static_cast<float>(settings.m_nTabShift) * static_cast<float>(depth));
}

float TuningControl::RowY(const CTextCanvas& canvas, const CDrawSettings& settings, int row, int selectedRow)
{
    // Rows are placed relative to the selected row, so the list scrolls to keep the selection at
    // Pos.y. For example, row 5 with row 7 selected, a line height of 16 and a scale of 1.5 give
    // Pos.y − 48.
    const float offset = static_cast<float>(static_cast<long long>(row) - selectedRow) * LineHeight(canvas);
    return std::trunc(settings.m_Pos[1] + settings.m_fFontScale * offset);
}

void TuningControl::RowColour(const float colour[4], const CDrawSettings& settings, bool selected, float result[4])
{
    for (int i = 0; i < 3; ++i)
        result[i] = selected ? std::min(1.0f, colour[i] + settings.m_ActiveAdd[i]) : colour[i];
    result[3] = selected ? 1.0f : colour[3];
}

void TuningControl::DrawBackground(CTextCanvas& canvas, const CDrawSettings& settings, float x, float y, float end,
                                   float lineStep)
{
    if (!settings.m_bBackground)
        return;
    const float* margin = settings.m_BackgroundMargin;
    // The margins widen the rectangle on every side. x and y are extended by margin[0] left and
    // right and by margin[1] above and below the line's height, with each edge truncated to an
    // int.
    canvas.DrawRect(TruncateToInt(x - margin[0]), TruncateToInt(y - margin[1]), TruncateToInt(end + margin[0]),
                    TruncateToInt(y + lineStep + margin[1]), settings.m_Background);
}

bool TuningControl::Save(const char* fileName)
{
    // A null fileName gives an empty name, so the files written are ".tmp", ".old" and so on.
    const std::string name = fileName ? fileName : "";
    const std::string temporary = name + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        LogPrintf(&g_Log, "TuningControl::Save: FAILED to open %s for writing (%s)\n", temporary.c_str(),
                  std::strerror(errno));
        return false;
    }
    m_Root.WriteValues(file, "");
    m_Root.WriteOpenedPaths(file, "");
    WriteSelectedPath(file);
    // The error flag is read before fclose. A failing fclose also counts, because it flushes the
    // last buffered bytes.
    const bool written = !std::ferror(file);
    if (std::fclose(file) != 0 || !written) {
        LogPrintf(&g_Log, "TuningControl::Save: FAILED to write %s\n", temporary.c_str());
        // An incomplete temporary file is removed. After this point, a fully written ".tmp" is
        // kept whenever a later step fails.
        DeleteFileA(temporary.c_str());
        return false;
    }

    // The previous file stays in place, and every backup as it is, until the new file has
    // replaced it; only then do the backups move, the previous file becoming ".bak1".
    const std::string previous = name + ".old";
    const bool hadFile = Exists(name);
    // FALSE lets CopyFileA overwrite an older ".old". Copying rather than moving keeps the current
    // file in place until the replacement succeeds.
    if (hadFile && !CopyFileA(name.c_str(), previous.c_str(), FALSE)) {
        LogPrintf(&g_Log, "TuningControl::Save: FAILED to copy %s to %s (error %lu)\n", name.c_str(), previous.c_str(),
                  GetLastError());
        LogPrintf(&g_Log, "TuningControl::Save: %s is unchanged; the new values are in %s\n", name.c_str(),
                  temporary.c_str());
        return false;
    }
    if (!MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        LogPrintf(&g_Log, "TuningControl::Save: FAILED to replace %s with %s (error %lu)\n", name.c_str(),
                  temporary.c_str(), GetLastError());
        // The current file was not replaced, so its ".old" copy is dropped.
        if (hadFile)
            DeleteFileA(previous.c_str());
        return false;
    }
    // The save is recorded before the rotation, so a failing backup step still returns true with
    // the changes cleared.
    m_Root.MarkSaved();
    m_bEdited = false;

    // ".bak5" is deleted first, then 4→5, 3→4, 2→3 and 1→2. Finally ".old" becomes ".bak1". The
    // first failing step stops the chain.
    bool rotated = DeleteIfPresent(BackupName(name, kBackupCount));
    for (int number = kBackupCount - 1; rotated && number >= 1; --number)
        rotated = MoveIfPresent(BackupName(name, number), BackupName(name, number + 1));
    rotated = rotated && MoveIfPresent(previous, BackupName(name, 1));
    if (!rotated)
        LogPrintf(&g_Log, "TuningControl::Save: %s is saved, its backups not rotated; the previous file is %s\n",
                  name.c_str(), previous.c_str());
    return true;
}

void TuningControl::WriteSelectedPath(std::FILE* file) const
{
    // Written last, after the values and opened paths, as "(path) " on its own line. Nothing is
    // written when there is no selection.
    if (!m_Selection.m_strPath.empty())
        std::fprintf(file, "(%s) \n", m_Selection.m_strPath.c_str());
}

CDrawSettings TuningControl::BuildDrawSettings(const std::string& prefix)
{
    CDrawSettings settings;
    const auto colour = [&](const char* name, float result[4]) {
        static const char* const kChannels[3] = {"r", "g", "b"};
        for (int i = 0; i < 3; ++i) {
            const std::string path = prefix + ".Colors." + name + "." + kChannels[i];
            // Each colour is read from three leaves, "<prefix>.Colors.<name>.r", ".g" and ".b",
            // element 0. Alpha is always 1.
            result[i] = m_pPathFinder->GetLeaf(path, false)->GetValue(0)->GetFloat();
        }
        result[3] = 1.0f;
    };
    colour("ActiveAdd", settings.m_ActiveAdd);
    colour("Branches", settings.m_Branches);
    colour("Leaves", settings.m_Leaves);
    colour("Values", settings.m_Values);
    colour("Details", settings.m_Details);
    colour("BackgroundColor", settings.m_Background);
    colour("Filter", settings.m_Filter);
    colour("Path", settings.m_Path);
    settings.m_bBackground = *GetLiveValue(prefix + ".EnableBackground") != 0.0f;
    settings.m_BackgroundMargin[0] = *GetLiveValue(prefix + ".BackgroundDispl.x");
    settings.m_BackgroundMargin[1] = *GetLiveValue(prefix + ".BackgroundDispl.y");
    settings.m_nTabShift = TruncateToInt(*GetLiveValue(prefix + ".TabShift"));
    // Only FontScale is registered with a default of its own, 1. The other numbers come from
    // GetLiveValue.
    settings.m_fFontScale = *RegisterParameter(1.0f, prefix + ".FontScale");
    settings.m_Pos[0] = *GetLiveValue(prefix + ".Pos.x");
    settings.m_Pos[1] = *GetLiveValue(prefix + ".Pos.y");
    // TruncateToInt drops the fraction, so 12.9 rows shown gives 12.
    settings.m_nRowsShown = TruncateToInt(*GetLiveValue(prefix + ".ShowedParametersDispl"));
    return settings;
}

} // namespace TuningControl

/*
 * Implements the tuning leaf's editor rows, its drawing, its values-file lines and its value
 * edits. Every CValue sits in its own allocation and refers to the leaf's m_Info. Assign,
 * RemoveValue and Retire never free a value; they reset it in place or move it to m_Retired, so
 * numbers handed out by the Request methods stay valid. An array leaf takes its own row plus, when
 * opened, one row per element, while a plain leaf shows its first value on a single row.
 */
#include "CLeaf.h"

#include "CDrawSettings.h"
#include "CTextCanvas.h"
#include "TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace TuningControl {

namespace {

bool WithinRowsShown(int row, int selectedRow, const CDrawSettings& settings)
{
    // The difference is taken in long long, so rows as far apart as INT_MIN and INT_MAX cannot
    // overflow it.
    return std::abs(static_cast<long long>(row) - selectedRow) <= settings.m_nRowsShown;
}

// Adds a piece of text at (x, y) and returns its width.
int AddPiece(CTextCanvas& canvas, const std::string& piece, float x, float y, const float colour[4], float scale)
{
    const float position[2] = {x, y};
    return canvas.AddText(piece.c_str(), position, colour, scale);
}

} // namespace

CLeaf::CLeaf()
{
    m_Values.push_back(std::make_unique<CValue>(0.0f, &m_Info, true));
}

int CLeaf::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    // An opened array of three elements takes 4 rows; the same leaf closed takes 1.
    if (m_Info.m_bArray && m_bOpened)
        return 1 + static_cast<int>(m_Values.size());
    return 1;
}

CRowRef CLeaf::GetRow(int index, const std::string& path)
{
    CRowRef row;
    row.m_pNode = this;
    // Row 0 of an array leaf is its own row and gets value index -1; rows 1, 2, ... are elements
    // 0, 1, .... A plain leaf always refers to value 0.
    row.m_nValueIndex = m_Info.m_bArray ? index - 1 : 0;
    row.m_strPath = path;
    return row;
}

void CLeaf::Draw(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth, const std::string& name,
                 int selectedRow, bool details) const
{
    if (!IsVisible())
        return;
    const float scale = settings.m_fFontScale;
    const float lineStep = TuningControl::LineHeight(canvas) * scale;
    const float x = TuningControl::RowX(settings, depth);
    float y = TuningControl::RowY(canvas, settings, row, selectedRow);
    const bool array = IsArray();

    if (WithinRowsShown(row, selectedRow, settings)) {
        // An array leaf's own row counts as selected when the active index is -1, matching GetRow.
        const bool selected = m_bActive && m_nActiveIndex == (array ? -1 : 0);
        float leafColour[4], valueColour[4], detailsColour[4];
        TuningControl::RowColour(settings.m_Leaves, settings, selected, leafColour);
        TuningControl::RowColour(settings.m_Values, settings, selected, valueColour);
        TuningControl::RowColour(settings.m_Details, settings, selected, detailsColour);
        const std::string prefix = array ? (m_bOpened ? "- " : "+ ") : "";
        float end = TuningControl::DrawLine(canvas, settings, row, depth, name, prefix, leafColour, selectedRow);
        if (!array) {
            end += AddPiece(canvas, " = ", end, y, leafColour, scale);
            end += AddPiece(canvas, m_Values.front()->ToString(), end, y, valueColour, scale);
        }
        end += AddPiece(canvas, " ", end, y, leafColour, scale);
        end += DrawDetails(canvas, end, y, detailsColour, scale, selected && details);
        TuningControl::DrawBackground(canvas, settings, x, y, end, lineStep);
    }
    // Element rows are tested one by one against the window, so they can be drawn while the leaf's
    // own row is outside it.
    if (!array || !m_bOpened)
        return;
    const float elementX = x + static_cast<float>(settings.m_nTabShift);
    for (int i = 0; i < static_cast<int>(m_Values.size()); ++i) {
        // y moves down one line for every element, drawn or not, so each element keeps its place
        // whatever was skipped before it.
        y = std::trunc(y + lineStep);
        const int elementRow = row + 1 + i;
        if (!WithinRowsShown(elementRow, selectedRow, settings))
            continue;
        const bool selected = m_bActive && m_nActiveIndex == i;
        float leafColour[4], valueColour[4];
        TuningControl::RowColour(settings.m_Leaves, settings, selected, leafColour);
        TuningControl::RowColour(settings.m_Values, settings, selected, valueColour);
        float end = elementX;
        end += AddPiece(canvas, "[" + std::to_string(i) + "] = ", end, y, leafColour, scale);
        end += AddPiece(canvas, m_Values[i]->ToString(), end, y, valueColour, scale);
        TuningControl::DrawBackground(canvas, settings, elementX, y, end, lineStep);
    }
}

int CLeaf::DrawDetails(CTextCanvas& canvas, float x, float y, const float colour[4], float scale,
                       bool showDetails) const
{
    if (m_Info.m_nType == TypeBool)
        return 0;
    // The pieces are drawn left to right, each at x plus the width drawn so far, and their summed
    // width is returned.
    std::vector<std::string> pieces{"("};
    if (showDetails) {
        pieces.push_back(CValue(powf(10.0f, static_cast<float>(m_Info.m_nStepExponent)), &m_Info, false).ToString());
        if (m_Info.m_bHasMin || m_Info.m_bHasMax) {
            pieces.push_back(" [");
            // A missing bound shows as "..", as in "[.. - max]".
            pieces.push_back(m_Info.m_bHasMin ? CValue(m_Info.m_fMin, &m_Info, false).ToString() : "..");
            pieces.push_back(" - ");
            pieces.push_back(m_Info.m_bHasMax ? CValue(m_Info.m_fMax, &m_Info, false).ToString() : "..");
            pieces.push_back("]");
        }
    } else {
        pieces.push_back("..");
    }
    pieces.push_back(")");
    int width = 0;
    for (const std::string& piece : pieces)
        width += AddPiece(canvas, piece, x + static_cast<float>(width), y, colour, scale);
    return width;
}

void CLeaf::WriteValues(std::FILE* file, const std::string& path) const
{
    // A leading '#' marks a disabled leaf, or one whose first value the program never requested.
    // CStructLoader's leaf rule reads it back as the disabled mark.
    if (m_Info.m_bDisabled || !m_Values.front()->IsUsed())
        std::fputs("#", file);
    std::fprintf(file, "%s", path.c_str());
    if (m_Info.m_bArray)
        std::fputs("[]", file);
    // The order is: path, "[]" for arrays, values joined by "; ", then the step, "<min, max>", the
    // type or precision in parentheses, and the candidates in braces. This matches CStructLoader's
    // leaf rule.
    std::fprintf(file, " %.10f", m_Values.front()->GetFloat());
    for (size_t i = 1; i < m_Values.size(); ++i)
        std::fprintf(file, "; %.10f", m_Values[i]->GetFloat());
    // The step is written only for a nonzero exponent; the loader turns it back into an exponent
    // through log10.
    if (m_Info.m_nStepExponent != 0)
        std::fprintf(file, " %.10f", powf(10.0f, static_cast<float>(m_Info.m_nStepExponent)));
    if (m_Info.m_bHasMin || m_Info.m_bHasMax) {
        std::fputs(" <", file);
        if (m_Info.m_bHasMin)
            std::fprintf(file, "%.10f", m_Info.m_fMin);
        std::fputs(", ", file);
        if (m_Info.m_bHasMax)
            std::fprintf(file, "%.10f", m_Info.m_fMax);
        std::fputs(">", file);
    }
    if (m_Info.m_nType == TypeFloat && m_Info.m_nPrecision != CValueInfo::kNoPrecision)
        std::fprintf(file, " (%i)", m_Info.m_nPrecision);
    else if (m_Info.m_nType == TypeInt)
        std::fputs(" (int)", file);
    else if (m_Info.m_nType == TypeBool)
        std::fputs(" (bool)", file);
    for (const auto& candidate : m_Info.m_Candidates)
        std::fprintf(file, " {%s = %f}", candidate.first.c_str(), candidate.second);
    std::fputs("\n", file);
}

void CLeaf::WriteOpenedPaths(std::FILE* file, const std::string& path) const
{
    // Only an opened array leaf records itself, as a "%path[]" line, which the loader's open rule
    // opens again.
    if (m_Info.m_bArray && m_bOpened)
        std::fprintf(file, "%%%s[] \n", path.c_str());
}

bool CLeaf::IsVisible() const
{
    return !m_Info.m_bDisabled && m_nFilterMatch != 0;
}

void CLeaf::Assign(const CValueInfo& description, const std::vector<float>& numbers)
{
    // The description is copied and normalised before the values are reset, since each new CValue
    // is built against m_Info.
    m_Info = description;
    m_Info.Normalize();
    const std::vector<float> fresh = numbers.empty() ? std::vector<float>(1, 0.0f) : numbers;
    // Holding 3 values and given {1, 2}: values 0 and 1 are reset in place and value 2 is retired.
    // Holding 2 and given {1, 2, 3, 4}: both are reset and two are appended.
    const size_t kept = std::min(fresh.size(), m_Values.size());
    for (size_t i = 0; i < kept; ++i)
        *m_Values[i] = CValue(fresh[i], &m_Info, true);
    Retire(m_Values.begin() + kept, m_Values.end());
    for (size_t i = kept; i < fresh.size(); ++i)
        m_Values.push_back(std::make_unique<CValue>(fresh[i], &m_Info, true));
}

void CLeaf::SetInfo(const CValueInfo& description)
{
    m_Info = description;
    m_Info.Normalize();
    for (auto& value : m_Values)
        value->SetDescription(&m_Info);
}

bool CLeaf::HasChanges() const
{
    for (const auto& value : m_Values) {
        if (value->IsChanged())
            return true;
    }
    return false;
}

void CLeaf::MarkSaved()
{
    for (const auto& value : m_Values)
        value->MarkSaved();
}

float* CLeaf::RequestLiveValue()
{
    // MarkUsed's address stays valid for the leaf's life, because values are retired, never freed.
    m_Info.m_bDisabled = false;
    return m_Values.front()->MarkUsed();
}

std::vector<float*> CLeaf::RequestLivePointers()
{
    m_Info.m_bDisabled = false;
    std::vector<float*> pointers;
    for (auto& value : m_Values)
        pointers.push_back(value->MarkUsed());
    return pointers;
}

CValue& CLeaf::RequestFirstValue()
{
    m_Info.m_bDisabled = false;
    return *m_Values.front();
}

const CLeaf::ValueList& CLeaf::RequestValues()
{
    m_Info.m_bDisabled = false;
    return m_Values;
}

void CLeaf::InsertValue(int afterIndex)
{
    const int count = static_cast<int>(m_Values.size());
    // Clamped to 0..count: afterIndex -1 (the array's own row) inserts at the front, and with 3
    // values afterIndex 5 appends at 3.
    const int position = std::max(0, std::min(afterIndex + 1, count));
    m_Values.insert(m_Values.begin() + position, std::make_unique<CValue>(0.0f, &m_Info, true));
}

void CLeaf::RemoveValue(int index)
{
    if (m_Values.size() < 2 || index < 0 || index >= static_cast<int>(m_Values.size()))
        return;
    // The removed value is retired, not freed, so live pointers into it stay valid.
    Retire(m_Values.begin() + index, m_Values.begin() + index + 1);
}

CValue* CLeaf::GetValue(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Values.size()))
        return nullptr;
    return m_Values[static_cast<size_t>(index)].get();
}

void CLeaf::StepValue(int index, int delta)
{
    CValue* value = GetValue(index);
    if (!value)
        return;
    const auto& candidates = m_Info.m_Candidates;
    if (value->IsCandidateMode() && !candidates.empty()) {
        const long long count = static_cast<long long>(candidates.size());
        // The index wraps: with 3 candidates, index 0 and delta -1 give ((0 - 1) % 3 + 3) % 3 = 2,
        // the last candidate.
        const long long next = ((value->CandidateIndex() + static_cast<long long>(delta)) % count + count) % count;
        value->Set(candidates[static_cast<size_t>(next)].second);
        return;
    }
    // Otherwise the value moves by delta steps of 10^m_nStepExponent; exponent -1 and delta 3 add
    // about 0.3.
    value->Set(value->GetFloat() + static_cast<float>(delta) * powf(10.0f, static_cast<float>(m_Info.m_nStepExponent)));
}

void CLeaf::ChangeStepExponent(int delta)
{
    m_Info.m_nStepExponent += delta;
    m_Info.Normalize();
}

bool CLeaf::SetCandidateMode(int index, bool on)
{
    CValue* value = GetValue(index);
    return value ? value->SetCandidateMode(on) : false;
}

bool CLeaf::IsCandidateMode(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Values.size()))
        return false;
    return m_Values[static_cast<size_t>(index)]->IsCandidateMode();
}

void CLeaf::Retire(ValueList::iterator first, ValueList::iterator last)
{
    // The unique_ptrs are moved into m_Retired first, so erasing the emptied slots frees no
    // CValue.
    m_Retired.insert(m_Retired.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    m_Values.erase(first, last);
}

} // namespace TuningControl

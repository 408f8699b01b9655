#include "CLeaf.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace TuningControl {

CLeaf::CLeaf()
{
    m_Values.push_back(std::make_unique<CValue>(0.0f, &m_Info, true));
}

int CLeaf::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    if (m_Info.m_bArray && m_bOpened)
        return 1 + static_cast<int>(m_Values.size());
    return 1;
}

CRowRef CLeaf::GetRow(int index, const std::string& path)
{
    CRowRef row;
    row.m_pNode = this;
    row.m_nValueIndex = m_Info.m_bArray ? index - 1 : 0;
    row.m_strPath = path;
    return row;
}

void CLeaf::WriteValues(std::FILE* file, const std::string& path) const
{
    if (m_Info.m_bDisabled || !m_Values.front()->IsUsed())
        std::fputs("#", file);
    std::fprintf(file, "%s", path.c_str());
    if (m_Info.m_bArray)
        std::fputs("[]", file);
    std::fprintf(file, " %.10f", m_Values.front()->GetFloat());
    for (size_t i = 1; i < m_Values.size(); ++i)
        std::fprintf(file, "; %.10f", m_Values[i]->GetFloat());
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
    if (m_Info.m_bArray && m_bOpened)
        std::fprintf(file, "%%%s[] \n", path.c_str());
}

bool CLeaf::IsVisible() const
{
    return !m_Info.m_bDisabled && m_nFilterMatch != 0;
}

void CLeaf::Assign(const CValueInfo& description, const std::vector<float>& numbers)
{
    m_Info = description;
    m_Info.Normalize();
    const std::vector<float> fresh = numbers.empty() ? std::vector<float>(1, 0.0f) : numbers;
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
    if (m_nFilterMatch == 0)
        return false;
    for (const auto& value : m_Values) {
        if (value->IsChanged())
            return true;
    }
    return false;
}

float* CLeaf::RequestLiveValue()
{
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
    const int position = std::max(0, std::min(afterIndex + 1, count));
    m_Values.insert(m_Values.begin() + position, std::make_unique<CValue>(0.0f, &m_Info, true));
}

void CLeaf::RemoveValue(int index)
{
    if (m_Values.size() < 2 || index < 0 || index >= static_cast<int>(m_Values.size()))
        return;
    Retire(m_Values.begin() + index, m_Values.begin() + index + 1);
}

void CLeaf::Retire(ValueList::iterator first, ValueList::iterator last)
{
    m_Retired.insert(m_Retired.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    m_Values.erase(first, last);
}

} // namespace TuningControl

/*
 * Implements the number of a tuning leaf. Set and Clamp keep the current number within the bounds
 * of the shared description. The loaded copy tells whether the number has changed. ToString
 * chooses between pending edit text, a candidate name and the number in its kind's form. Every
 * tolerance, bound and candidate is read from the CValueInfo that the value points to, so changing
 * the description changes how the value behaves.
 */
#include "CValue.h"

#include "Log.h"

#include <boost/spirit/include/classic_actions.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace TuningControl {

namespace {

// Loaded and current numbers that differ by no more than this count as unchanged.
constexpr float kChangeTolerance = 1.1920929e-7f;
constexpr float kBoolThreshold = 1e-10f;
// The line that the internal-error report of ToString names.
constexpr unsigned kUnknownTypeErrorLine = 501;

float CandidateTolerance(const CValueInfo& info)
{
    // This is half of 10^precision. Precision -2 gives 0.005, and the unset precision -5 gives
    // 0.000005, so a number matches a candidate only when it is nearly equal to it.
    return 0.5f * powf(10.0f, static_cast<float>(info.m_nPrecision));
}

// The source path without its extension, as internal-error lines give it.
std::string SourceName(const char* path)
{
    std::string name(path);
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    // Only a dot after the last slash counts as an extension: "dir/c.cpp" becomes "dir/c", and
    // "a.b/c" stays as it is.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.erase(dot);
    return name;
}

} // namespace

CValue::CValue(float number, const CValueInfo* description, bool mayShowCandidates)
    : m_fLoaded(number), m_fCurrent(number), m_pInfo(description), m_bMayShowCandidates(mayShowCandidates)
{
    // Candidate display starts on only when it is allowed and the starting number already lies
    // near a candidate.
    m_bShowsCandidate = mayShowCandidates && CandidateIndex() >= 0;
}

void CValue::Set(float number)
{
    m_fCurrent = number;
    Clamp();
}

void CValue::Clamp()
{
    // The maximum is applied after the minimum, so min 5 with max 3 gives 3 for any input. A bool
    // is then snapped to 0 or 1, so 0.3 becomes 1.
    if (m_pInfo->m_bHasMin)
        m_fCurrent = std::max(m_pInfo->m_fMin, m_fCurrent);
    if (m_pInfo->m_bHasMax)
        m_fCurrent = std::min(m_pInfo->m_fMax, m_fCurrent);
    if (m_pInfo->m_nType == TypeBool)
        m_fCurrent = std::fabs(m_fCurrent) > kBoolThreshold ? 1.0f : 0.0f;
}

bool CValue::IsChanged() const
{
    return std::fabs(m_fLoaded - m_fCurrent) > kChangeTolerance;
}

bool CValue::IsNear(float number) const
{
    return std::fabs(m_fCurrent - number) < CandidateTolerance(*m_pInfo);
}

bool CValue::AsBool() const
{
    return std::fabs(m_fCurrent) > kBoolThreshold;
}

int TruncateToInt(float number)
{
    // The checks come before the cast because converting NaN or an out-of-range float to int is
    // undefined. The float nearest INT_MAX is 2147483648, hence the >=.
    if (std::isnan(number))
        return 0;
    if (number >= 2147483648.0f)
        return INT_MAX;
    if (number <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(number);
}

int CValue::GetInt() const
{
    return TruncateToInt(m_fCurrent);
}

std::string CValue::ToString() const
{
    // Pending edit text wins over everything, so the editor shows what is being typed. In
    // candidate mode, a number that matches no candidate shows as "--Undefined--".
    if (!m_strEditText.empty())
        return m_strEditText;
    if (m_bShowsCandidate) {
        const int index = CandidateIndex();
        return index >= 0 ? m_pInfo->m_Candidates[index].first : std::string("--Undefined--");
    }
    switch (m_pInfo->m_nType) {
    case TypeFloat:
        return FormatFloat();
    case TypeInt:
        return std::to_string(GetInt());
    case TypeBool:
        return AsBool() ? "true" : "false";
    default:
        // Reached only for a type outside the three kinds. The log names this source and a fixed
        // line, and the text returned is empty.
        LogPrintf(&g_Log, "Error in %s, line %u\n", SourceName(__FILE__).c_str(), kUnknownTypeErrorLine);
        return std::string();
    }
}

std::string CValue::FormatFloat() const
{
    char buffer[64];
    // Ten decimals, so 0.5f prints as 0.5000000000.
    std::snprintf(buffer, sizeof(buffer), "%.10f", m_fCurrent);
    return buffer;
}

int CValue::CandidateIndex() const
{
    const float tolerance = CandidateTolerance(*m_pInfo);
    const auto& candidates = m_pInfo->m_Candidates;
    // Candidates are tried in reading order; when two lie within the tolerance, the earlier one
    // wins.
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (std::fabs(m_fCurrent - candidates[i].second) < tolerance)
            return static_cast<int>(i);
    }
    return -1;
}

bool CValue::SetCandidateMode(bool on)
{
    // Turning the mode on does not require a match; ToString then shows "--Undefined--" until the
    // number meets a candidate.
    m_bShowsCandidate = on && !m_pInfo->m_Candidates.empty();
    return m_bShowsCandidate;
}

bool CValue::ApplyEditText()
{
    namespace sc = boost::spirit::classic;
    if (m_strEditText.empty())
        return false;
    double number = 0.0;
    // real_p with a space skipper reads a number after optional blanks. hit is true when a prefix
    // reads, so "2.5x" sets 2.5, while "x" sets nothing.
    const bool read = sc::parse(m_strEditText.c_str(), sc::real_p[sc::assign_a(number)], sc::space_p).hit;
    if (read)
        Set(static_cast<float>(number));
    m_strEditText.clear();
    // Every commit leaves candidate mode, whether or not a number was read, so the value is next
    // shown as a number.
    m_bShowsCandidate = false;
    return read;
}

void CValue::AppendEditChar(char c)
{
    m_strEditText += c;
}

float* CValue::MarkUsed()
{
    m_bUsed = true;
    // The pointer aims at the current number itself, so later Set and Clamp calls are seen through
    // it.
    return &m_fCurrent;
}

} // namespace TuningControl

/*
 * Brings a leaf description to the normal form of its kind: int step and precision become at least
 * 0, and bool ones become exactly 0. Reset returns every field to its default.
 */
#include "CValueInfo.h"

#include <algorithm>

namespace TuningControl {

void CValueInfo::Normalize()
{
    if (m_nType == TypeInt) {
        m_nStepExponent = std::max(m_nStepExponent, 0);
        m_nPrecision = std::max(m_nPrecision, 0);
    } else if (m_nType == TypeBool) {
        m_nStepExponent = 0;
        m_nPrecision = 0;
    }
}

void CValueInfo::Reset()
{
    *this = CValueInfo();
}

} // namespace TuningControl

// The description shared by all values of one tuning leaf: kind, step, bounds, candidate
// tolerance and named candidates. Plain data and its normal form; it holds no values and knows
// nothing of the tree.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace TuningControl {

enum ValueType
{
    TypeFloat = 0,
    TypeInt = 1,
    TypeBool = 2
};

class CValueInfo
{
public:
    // The precision that means "none given": the writer leaves it out.
    static constexpr int kNoPrecision = -5;

    // Int descriptions never step or match below 1; bool ones step by exactly 1.
    void Normalize();
    // Every field back to its default, no candidates.
    void Reset();

    int m_nStepExponent = 0; // the step is 10^exponent
    int m_nPrecision = kNoPrecision;
    float m_fMax = 0.0f;
    bool m_bHasMax = false;
    float m_fMin = 0.0f;
    bool m_bHasMin = false;
    std::vector<std::pair<std::string, float>> m_Candidates; // in reading order
    int m_nType = TypeFloat;                                 // a ValueType
    bool m_bArray = false;
    bool m_bDisabled = false;
};

} // namespace TuningControl

// One row of the tuning tree as the editor lists it: the node, which of its values, and the
// node's dotted path. A plain reference; it owns nothing.
#pragma once

#include <string>

namespace TuningControl {

class CNode;

struct CRowRef
{
    CNode* m_pNode = nullptr; // null when the row does not exist
    int m_nValueIndex = 0;    // -1: a branch row or an array leaf's own row
    std::string m_strPath;
};

} // namespace TuningControl

// The editor's word filter over the tuning tree: the filter text and its words. It only holds
// the filter; it owns no nodes.
#pragma once

#include <string>
#include <vector>

namespace TuningControl {

class CBranch;

class CVisibleFilter
{
public:
    explicit CVisibleFilter(CBranch* root);

    const std::string& GetText() const { return m_strText; }

private:
    CBranch* m_pRoot;
    std::vector<std::string> m_Words;
    std::string m_strText;
};

} // namespace TuningControl

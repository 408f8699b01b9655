#include "CVisibleFilter.h"

namespace TuningControl {

CVisibleFilter::CVisibleFilter(CBranch* root) : m_pRoot(root) {}

} // namespace TuningControl

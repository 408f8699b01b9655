/*
 * Default opened-flag accessors, and child paths: "Camera" under the root, "Camera.Rotation" below
 * it.
 */
#include "CNode.h"

namespace TuningControl {

void CNode::SetOpened(bool opened)
{
    m_bOpened = opened;
}

bool CNode::IsOpened() const
{
    return m_bOpened;
}

std::string CNode::ChildPath(const std::string& parentPath, const std::string& name)
{
    return parentPath.empty() ? name : parentPath + "." + name;
}

} // namespace TuningControl

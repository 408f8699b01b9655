#include "Engine/RenderQueue.h"

#include "Engine/RenderQueueObject.h"
#include "Engine/RenderQueueObjectPart.h"

#include <algorithm>
#include <cmath>

namespace
{
// Group, then key. A NaN key has no place of its own in that order; it is taken as the largest
// key of its group so that the comparison stays a strict weak order and the sort stays safe.
bool DrawsBefore(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    if (a->GetGroup() != b->GetGroup())
        return a->GetGroup() < b->GetGroup();
    const float keyA = a->GetSortKey();
    const float keyB = b->GetSortKey();
    if (std::isnan(keyA) || std::isnan(keyB))
        return !std::isnan(keyA);
    return keyA < keyB;
}
} // namespace

void RenderQueue::Add(RenderQueueObject* object)
{
    for (unsigned i = 0; i < object->GetPartCount(); ++i)
        m_Parts.push_back(object->GetPart(i));
}

void RenderQueue::Remove(RenderQueueObject* object)
{
    for (unsigned i = 0; i < object->GetPartCount(); ++i) {
        RenderQueueObjectPart* part = object->GetPart(i);
        const auto found = std::find(m_Parts.begin(), m_Parts.end(), part);
        if (found != m_Parts.end())
            m_Parts.erase(found);
    }
}

void RenderQueue::Render()
{
    for (RenderQueueObjectPart* part : m_Parts)
        part->UpdateSortKey();
    std::sort(m_Parts.begin(), m_Parts.end(), DrawsBefore);
    for (RenderQueueObjectPart* part : m_Parts)
        part->Render();
}

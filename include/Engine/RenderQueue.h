// The scene's single draw list: the parts of every object added, re-sorted each frame by the
// group and sort key the parts compute, then drawn in that order. It owns no part and makes
// no visibility decision; the ordering policy lives in the numbers the parts produce.
#pragma once

#include <vector>

class RenderQueueObject;
class RenderQueueObjectPart;

class RenderQueue
{
public:
    // Appends every part of the object; parts already queued are queued again.
    void Add(RenderQueueObject* object);
    // Removes the first occurrence of each of the object's parts; absent parts are skipped.
    void Remove(RenderQueueObject* object);
    // Updates every key, sorts by group then key (the last order is the starting order) and
    // draws every part. Allocates nothing.
    void Render();

    const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_Parts; }

private:
    std::vector<RenderQueueObjectPart*> m_Parts;
};

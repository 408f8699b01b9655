// One drawable piece handed to the render queue: it refreshes its own group and sort key each
// frame and draws itself with whatever device state it needs. The queue only reads the two
// sort fields; the object that made the part owns it.
#pragma once

class RenderQueueObjectPart
{
public:
    virtual ~RenderQueueObjectPart() = default;

    virtual void Render() = 0;
    // Writes the group and the sort key for this frame's order.
    virtual void UpdateSortKey() = 0;

    // Primary order, ascending.
    int GetGroup() const { return m_nGroup; }
    // Secondary order within a group, ascending.
    float GetSortKey() const { return m_fSortKey; }

protected:
    int m_nGroup = 0;
    float m_fSortKey = 0.0f;
};

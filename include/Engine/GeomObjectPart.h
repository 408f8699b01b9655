// The render-queue part of one mesh of a geometry object: it takes its group from the mesh's
// pooled vertex buffer (opaque) or the blended group, keys itself by the distance from the
// current camera, sets the blending states and lets its object draw the mesh. Owned by the object.
#pragma once

#include "Engine/RenderQueueObjectPart.h"

class GeomObject;

class GeomObjectPart : public RenderQueueObjectPart
{
public:
    static constexpr int kOpaqueGroup = 100000;
    static constexpr int kBlendedGroup = 200000;

    GeomObjectPart(GeomObject* owner, unsigned index, bool blended);

    void Render() override;
    // Distance from the current camera (0 without one) plus index × 0.0001, negated for blended
    // parts; an opaque part takes its buffer's group the first time.
    void UpdateSortKey() override;

    GeomObject* GetOwner() const { return m_pOwner; }
    unsigned GetIndex() const { return m_nIndex; }
    bool IsNumbered() const { return m_bNumbered; }
    bool IsBlended() const { return m_bBlended; }
    // Drawn blended from now on, always in the given group (blended parts never change it).
    void SetBlendedInGroup(int group)
    {
        m_bBlended = true;
        m_nGroup = group;
    }

    // The vertex buffers are numbered in the order parts first meet them, for the whole run;
    // a new run of the scene (or a test) may start the numbering again.
    static void ForgetVertexBufferOrdinals();

private:
    GeomObject* m_pOwner;
    unsigned m_nIndex;
    bool m_bNumbered = false;
    bool m_bBlended;
};

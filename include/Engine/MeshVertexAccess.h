// What a modifier that moves vertices needs of a geometry object: the vertex ranges of its
// meshes. The geometry object implements it; modifiers write into a range's system copy
// through Lock (which marks it for upload) and keep no range beyond the call.
#pragma once

#include "Engine/BufferManager.h"

class IMeshVertexAccess
{
public:
    virtual int GetVertexMeshCount() = 0;
    // The mesh's vertex range after its usage gained D3DUSAGE_DYNAMIC (the range may be a new
    // one); null for a mesh without vertex data.
    virtual CVertexBufferManager::CManagedBuffer* MakeVerticesDynamic(int mesh) = 0;
    // The mesh's current vertex range; null for a mesh without vertex data.
    virtual CVertexBufferManager::CManagedBuffer* GetVertices(int mesh) = 0;

protected:
    ~IMeshVertexAccess() = default;
};

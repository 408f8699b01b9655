// Reorders indexed triangle lists for a post-transform vertex cache: a face order that reuses
// recently transformed vertices, and a vertex order that follows first use in that face order.
// Works on 16-bit triangle lists in system memory only; it touches no device and no D3DX mesh code.
#pragma once

#include <windows.h>

#include <vector>

class VertexCacheOptimizer
{
public:
    // Face remap: remap[new position] = old face. Triangles are chosen greedily by a score
    // that favours vertices near the front of a simulated cache and vertices with few triangles
    // left, in time linear in the face count. Fails with E_INVALIDARG when the output is null,
    // indices are missing for a non-zero face count, or an index is not below vertexCount; the
    // output is left empty then.
    static HRESULT OptimizeFaces(const WORD* indices, UINT faceCount, UINT vertexCount,
                                 std::vector<DWORD>* faceRemap);

    // Vertex remap: remap[old vertex] = new position, numbering vertices in the order the faces
    // first use them; vertices no face uses follow in their old order. The same failures as
    // OptimizeFaces.
    static HRESULT OptimizeVertices(const WORD* indices, UINT faceCount, UINT vertexCount,
                                    std::vector<DWORD>* vertexRemap);
};

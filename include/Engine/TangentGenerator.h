// Tangent frames for bump-mapped meshes: per-vertex tangents and binormals from the texture
// mapping, splitting a vertex where the triangles around it disagree by more than 90 degrees in
// the plane of its normal (a mirrored texture seam). It works on plain arrays only: it knows no
// mesh, buffer or device.
#pragma once

#include <d3dx9.h>

#include <cstdint>
#include <vector>

class TangentGenerator
{
public:
    // One vertex as the generator reads and writes it.
    struct Vertex
    {
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;
        float s;
        float t;
        D3DXVECTOR3 tangent;
        D3DXVECTOR4 binormal;
    };

    // vertices: position, normal, s and t in; on return the input vertices first and in order,
    // then the split copies, each with a unit tangent and binormal orthogonal to its normal
    // (binormal w = 1). Normals are kept. indices: a triangle list (entries past the last
    // whole triangle and entries naming no vertex are left alone), rewritten to the new set.
    // vertexMap: on return, for every vertex, the input vertex it was copied from.
    static void Generate(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                         std::vector<uint32_t>& vertexMap);
};

/*
 * Builds a one-object scene message in code. A single matrix frame at time 0 holds a translation
 * to the position, and a single mesh frame holds a four-vertex, six-index square. Vertices and
 * indices are stored as raw byte strings, so their layout must match the declared vertex format
 * exactly.
 */
#include "PackQuad.h"

#include <d3d9.h>

#include <cstdint>

ScenePack::GeomObject PackQuad(const std::string& name, const D3DXVECTOR3& position, float size)
{
    const float h = size / 2;
    // Each row is 10 floats: position, normal (0, -1, 0), UV, and a second UV pair left at zero.
    // That makes 40 bytes, matching XYZ | NORMAL | TEX2 (12 + 12 + 16).
    const float vertices[4][10] = {{-h, 0, -h, 0, -1, 0, 0, 1, 0, 0},
                                   {h, 0, -h, 0, -1, 0, 1, 1, 0, 0},
                                   {h, 0, h, 0, -1, 0, 1, 0, 0, 0},
                                   {-h, 0, h, 0, -1, 0, 0, 0, 0, 0}};
    // Two triangles sharing the diagonal from vertex 0 to vertex 2.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ScenePack::GeomObject message;
    ScenePack::ObjectProperties& object = *message.mutable_object();
    object.set_name(name);
    ScenePack::MatrixFrame& frame = *object.add_matrixframe();
    frame.set_time(0);
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, position.x, position.y, position.z);
    // The 16 floats are copied in memory order, which puts the translation in elements 12 to 14.
    for (int i = 0; i < 16; ++i)
        frame.mutable_matrix()->add_values(static_cast<const float*>(matrix)[i]);
    ScenePack::MeshFrame& meshFrame = *message.add_meshframe();
    meshFrame.set_time(0);
    ScenePack::Mesh& mesh = *meshFrame.add_mesh();
    mesh.set_materialname("");
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    mesh.set_numvertices(4);
    // The bytes are 4 * 40 = 160, as numvertices and the format imply; the indices are 6 * 2 = 12
    // bytes.
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof vertices));
    mesh.set_numindices(6);
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    return message;
}

// Our tangent generator on small meshes: a plain quad needs no split, a mirrored quad and a
// mirror-wrapped cube split where the frames flip, with the vertex map naming each copy's source
// and the frames unit length, orthogonal to the normal and along the texture directions.
#include "Engine/TangentGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
using Vertex = TangentGenerator::Vertex;

Vertex MakeVertex(float x, float y, float z, D3DXVECTOR3 normal, float s, float t)
{
    Vertex v = {};
    v.position = D3DXVECTOR3(x, y, z);
    v.normal = normal;
    v.s = s;
    v.t = t;
    return v;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

D3DXVECTOR3 Xyz(const D3DXVECTOR4& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

// Unit tangent and binormal, both orthogonal to the (unit) normal, binormal w 1.
void ExpectOrthonormalFrames(const std::vector<Vertex>& vertices)
{
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        D3DXVECTOR3 n = v.normal;
        D3DXVec3Normalize(&n, &n);
        EXPECT_NEAR(D3DXVec3Length(&v.tangent), 1.0f, 1e-5f) << i;
        const D3DXVECTOR3 binormal = Xyz(v.binormal);
        EXPECT_NEAR(D3DXVec3Length(&binormal), 1.0f, 1e-5f) << i;
        EXPECT_NEAR(Dot(v.tangent, n), 0.0f, 1e-5f) << i;
        EXPECT_NEAR(Dot(binormal, n), 0.0f, 1e-5f) << i;
        EXPECT_EQ(v.binormal.w, 1.0f) << i;
    }
}

const D3DXVECTOR3 kUp(0.0f, 0.0f, 1.0f);
} // namespace

TEST(TangentGenerator, QuadNeedsNoSplitAndFollowsTheTextureDirections)
{
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, kUp, 0, 0), MakeVertex(2, 0, 0, kUp, 1, 0),
                                    MakeVertex(2, 2, 0, kUp, 1, 1), MakeVertex(0, 2, 0, kUp, 0, 1)};
    std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
    const std::vector<uint32_t> before = indices;
    std::vector<uint32_t> map;
    TangentGenerator::Generate(vertices, indices, map);

    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(map, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(indices, before);
    ExpectOrthonormalFrames(vertices);
    for (const Vertex& v : vertices) {
        EXPECT_NEAR(v.tangent.x, 1.0f, 1e-5f);
        EXPECT_NEAR(v.binormal.y, 1.0f, 1e-5f);
        EXPECT_EQ(v.normal, kUp) << "normals are kept";
    }
}

TEST(TangentGenerator, MirroredQuadSplitsTheSeamVerticesOnly)
{
    // Two squares side by side; s runs 0 -> 1 -> 0, so the right half is mirrored.
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, kUp, 0, 0), MakeVertex(1, 0, 0, kUp, 1, 0),
                                    MakeVertex(2, 0, 0, kUp, 0, 0), MakeVertex(0, 1, 0, kUp, 0, 1),
                                    MakeVertex(1, 1, 0, kUp, 1, 1), MakeVertex(2, 1, 0, kUp, 0, 1)};
    std::vector<uint32_t> indices = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
    std::vector<uint32_t> map;
    TangentGenerator::Generate(vertices, indices, map);

    ASSERT_EQ(vertices.size(), 8u);
    EXPECT_EQ(map, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 1, 4}));
    for (size_t i = 6; i < 8; ++i) {
        EXPECT_EQ(vertices[i].position, vertices[map[i]].position);
        EXPECT_EQ(vertices[i].s, vertices[map[i]].s);
    }
    ExpectOrthonormalFrames(vertices);
    // Left triangles keep the originals with +x tangents; right ones use the copies, -x.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 4, 0, 4, 3, 6, 2, 5, 6, 5, 7}));
    for (uint32_t i : {0u, 1u, 3u, 4u})
        EXPECT_NEAR(vertices[i].tangent.x, 1.0f, 1e-5f) << i;
    for (uint32_t i : {2u, 5u, 6u, 7u})
        EXPECT_NEAR(vertices[i].tangent.x, -1.0f, 1e-5f) << i;
}

TEST(TangentGenerator, MirrorWrappedCubeSplitsItsCornersAndEveryCornerFollowsItsFace)
{
    // Eight corners with smooth normals; the texture wraps round front and back with the back
    // half mirrored (s from x on the front, from -x on the back, t from y). Top and bottom
    // faces have no texture gradient.
    std::vector<Vertex> vertices;
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 1) ? 1.0f : -1.0f;
        const float y = (i & 2) ? 1.0f : -1.0f;
        const float z = (i & 4) ? 1.0f : -1.0f;
        D3DXVECTOR3 normal(x, y, z);
        D3DXVec3Normalize(&normal, &normal);
        const float s = z > 0 ? (x + 1) / 2 : (1 - x) / 2;
        vertices.push_back(MakeVertex(x, y, z, normal, s, (y + 1) / 2));
    }
    const std::vector<Vertex> corners = vertices;
    // Faces as quads of corner numbers, wound outwards.
    const int quads[6][4] = {{4, 5, 7, 6}, {1, 0, 2, 3}, {5, 1, 3, 7}, {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}};
    std::vector<uint32_t> indices;
    for (const auto& q : quads)
        indices.insert(indices.end(), {uint32_t(q[0]), uint32_t(q[1]), uint32_t(q[2]), uint32_t(q[0]), uint32_t(q[2]),
                                       uint32_t(q[3])});
    const std::vector<uint32_t> before = indices;
    std::vector<uint32_t> map;
    TangentGenerator::Generate(vertices, indices, map);

    ASSERT_EQ(vertices.size(), 16u) << "each corner joins a front or back face and a side face";
    ASSERT_EQ(map.size(), 16u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(map[i], i);
    for (size_t i = 8; i < 16; ++i) {
        ASSERT_LT(map[i], 8u);
        EXPECT_EQ(vertices[i].position, corners[map[i]].position);
        EXPECT_EQ(vertices[i].normal, corners[map[i]].normal);
    }
    ExpectOrthonormalFrames(vertices);
    // Each mapped side face sees tangents pointing its own texture direction.
    const D3DXVECTOR3 faceTangents[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (size_t k = 0; k < 24; ++k) {
        EXPECT_EQ(map[indices[k]], before[k]) << "a corner is drawn with a copy of itself";
        EXPECT_GT(Dot(vertices[indices[k]].tangent, faceTangents[k / 6]), 0.5f) << k;
    }
}

TEST(TangentGenerator, DegenerateMappingGivesAnyUnitTangentAndOutOfRangeFacesAreLeftAlone)
{
    const D3DXVECTOR3 slanted(0.0f, 0.6f, 0.8f);
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, slanted, 0.5f, 0.5f), MakeVertex(1, 0, 0, slanted, 0.5f, 0.5f),
                                    MakeVertex(0, 1, 0, slanted, 0.5f, 0.5f), MakeVertex(5, 5, 5, slanted, 0, 0)};
    std::vector<uint32_t> indices = {0, 1, 2, 0, 1, 9, 3};
    std::vector<uint32_t> map;
    TangentGenerator::Generate(vertices, indices, map);

    ASSERT_EQ(vertices.size(), 4u) << "the unused vertex gets a frame too";
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 0, 1, 9, 3}));
    ExpectOrthonormalFrames(vertices);
}

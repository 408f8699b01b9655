/*
 * Builds a surface net file for a mesh placed in the world. The file holds a header with a
 * fingerprint of the mesh's positions, the world-space box and the cell grid, followed by one
 * record per grid node where a straight-down ray meets the mesh. Positions are read from the
 * packed vertex bytes and transformed once. Every node's ray is then tested against every
 * triangle, using a ray-triangle test written to follow the player's.
 */
#include "NetFile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace PackBuilder {
namespace {
// The player's ray test rejects triangles this close to parallel with the ray.
constexpr float kParallelEpsilon = 1.1920929e-7f;

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Row vector times matrix, translation in _41, _42, _43, divided by w as Direct3D does.
Vec3 Transform(const Vec3& p, const Matrix& m)
{
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return Vec3{(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]) / w, (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]) / w,
                (p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]) / w};
}

// The size of one vertex of the formats the pack builder writes (Reformatted's included).
std::size_t Stride(int vertexFormat)
{
    // Only the position bits set the base size: 12 bytes for three floats, or 28 with the four
    // blend weights. Example: 0x2 | 0x10 | 0x100 gives 12 + 12 + 8 = 32 bytes.
    const int position = vertexFormat & 0xE;
    if (position != 0x2 && position != 0xC)
        throw std::runtime_error("a net file needs D3DFVF_XYZ or D3DFVF_XYZB4 positions");
    std::size_t stride = position == 0x2 ? 12 : 28;
    if (vertexFormat & 0x10)
        stride += 12;
    if (vertexFormat & 0x40)
        stride += 4;
    return stride + 8 * static_cast<std::size_t>((vertexFormat >> 8) & 0xF);
}

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void PutF32(std::string& out, float value)
{
    PutU32(out, Bits(value));
}

// The nearest hit of the ray on the triangle, as the player's mesh ray test computes it.
bool Hit(const Vec3& origin, const Vec3& direction, const Vec3 (&corner)[3], float* distance)
{
    // Solves origin + t · direction = corner0 + u · edge1 + v · edge2 through cross products,
    // where u and v must lie inside the triangle. The distance t is not required to be positive,
    // and winding does not matter because det may have either sign.
    const Vec3 edge1 = Sub(corner[1], corner[0]);
    const Vec3 edge2 = Sub(corner[2], corner[0]);
    const Vec3 p = Cross(direction, edge2);
    const float det = Dot(edge1, p);
    if (std::fabs(det) < kParallelEpsilon)
        return false;
    const Vec3 s = Sub(origin, corner[0]);
    const float u = Dot(s, p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vec3 q = Cross(s, edge1);
    const float v = Dot(direction, q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    *distance = Dot(edge2, q) / det;
    return true;
}
} // namespace

std::string SurfaceNetFile(const ScenePack::Mesh& mesh, const Matrix& world, int widthCells, int heightCells)
{
    if (widthCells < 1 || heightCells < 1)
        throw std::runtime_error("a net file needs at least one cell each way");
    const std::size_t stride = Stride(mesh.vertexformat());
    const std::string& bytes = mesh.vertices();
    const std::size_t count = static_cast<std::size_t>(mesh.numvertices());
    // Both layouts start with the three position floats, so the first 12 bytes of each vertex are
    // its position.
    if (count == 0 || bytes.size() < count * stride)
        throw std::runtime_error("a net file needs a mesh with vertices");

    // The fingerprint: the XOR of the mesh's own position bits; the box and the triangles in
    // the world.
    uint32_t hash[3] = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
    // The fingerprint uses the positions as stored, before the world matrix is applied; the box
    // and the triangles use the placed positions.
    std::vector<Vec3> placed(count);
    Vec3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (std::size_t i = 0; i < count; ++i) {
        float position[3];
        std::memcpy(position, bytes.data() + i * stride, sizeof position);
        for (int k = 0; k < 3; ++k)
            hash[k] ^= Bits(position[k]);
        placed[i] = Transform(Vec3{position[0], position[1], position[2]}, world);
        low = Vec3{std::min(low.x, placed[i].x), std::min(low.y, placed[i].y), std::min(low.z, placed[i].z)};
        high = Vec3{std::max(high.x, placed[i].x), std::max(high.y, placed[i].y), std::max(high.z, placed[i].z)};
    }
    const std::string& indexBytes = mesh.indices();
    // Indices are 16-bit little-endian, and their count is capped both by numindices and by the
    // bytes actually present.
    std::vector<uint16_t> indices(std::min(indexBytes.size() / 2, static_cast<std::size_t>(mesh.numindices())));
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint16_t>(static_cast<unsigned char>(indexBytes[2 * i]) |
                                           static_cast<unsigned char>(indexBytes[2 * i + 1]) << 8);

    const float extentX = high.x - low.x, extentY = high.y - low.y;
    // Example: an extent of 100 over 4 cells gives 25, with nodes at low.x plus 0, 25, …, 100,
    // which is widthCells + 1 of them.
    const float cellX = extentX / static_cast<float>(widthCells);
    const float cellY = extentY / static_cast<float>(heightCells);
    std::string file;
    PutU32(file, 0);
    PutU32(file, 1);
    for (uint32_t word : hash)
        PutU32(file, word);
    for (float value : {extentX, extentY, cellX, cellY, low.x, low.y})
        PutF32(file, value);
    PutU32(file, static_cast<uint32_t>(widthCells));
    PutU32(file, static_cast<uint32_t>(heightCells));

    // Node records column by column, as the player saves them.
    const Vec3 down{0.0f, 0.0f, -1.0f};
    for (int c = 0; c <= widthCells; ++c)
        for (int r = 0; r <= heightCells; ++r) {
            const float x = static_cast<float>(c) * cellX + low.x;
            const float y = static_cast<float>(r) * cellY + low.y;
            // Starting one unit above the box's top puts every triangle below the origin, so each
            // hit lies at a distance of at least 1.
            const Vec3 origin{x, y, high.z + 1.0f};
            bool found = false;
            float nearest = 0.0f;
            // The test f + 2 < size drops a trailing partial triangle, and any triangle naming a
            // vertex past the count is skipped.
            for (std::size_t f = 0; f + 2 < indices.size(); f += 3) {
                if (indices[f] >= count || indices[f + 1] >= count || indices[f + 2] >= count)
                    continue;
                const Vec3 corner[3] = {placed[indices[f]], placed[indices[f + 1]], placed[indices[f + 2]]};
                float distance;
                // Keeps the hit with the smallest absolute distance, which is the highest surface
                // under the node.
                if (Hit(origin, down, corner, &distance) && (!found || std::fabs(distance) < std::fabs(nearest))) {
                    found = true;
                    nearest = distance;
                }
            }
            // A node over no triangle writes nothing, so the number of records varies and each
            // record names its own row and column.
            if (!found)
                continue;
            PutU32(file, static_cast<uint32_t>(r));
            PutU32(file, static_cast<uint32_t>(c));
            PutF32(file, x);
            PutF32(file, y);
            // Turns the distance back into a height. With the box top at 10 the ray starts at 11,
            // and a hit 7 below stores 4.
            PutF32(file, origin.z - nearest);
        }
    return file;
}
} // namespace PackBuilder

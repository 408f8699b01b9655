/*
 * Checks a mesh's vertex format, counts and raw vertex and index bytes, returning a sentence about
 * the first problem found or an empty string when every check passes. The checks run in a fixed
 * order: a position must exist, the stride must cover what the use reads, a bone split must leave
 * a consistent format, the counts must be in range, the vertex bytes must match exactly, and each
 * index must name an existing vertex.
 */
#include "Engine/MeshValidation.h"

#include <d3dx9.h>

#include <cstdint>
#include <cstdio>

namespace
{
// Any of these bits makes the reader split blend weights and bone indices out of each vertex.
constexpr DWORD kBoneSplitBits = 0x100C;
// Position, three weights and four bone-index bytes.
constexpr UINT kBoneSplitBytes = 28;
// Position and normal.
constexpr UINT kKeyframeBytes = 24;
// Largest vertex count accepted; since every index must be below it, each index fits in a WORD.
constexpr int kMaxVertices = 0xFFFF;

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    // Messages longer than the buffer are cut off by snprintf.
    char text[160];
    std::snprintf(text, sizeof(text), format, args...);
    return text;
}
} // namespace

std::string MeshRefusalReason(int vertexFormat, int numVertices, const std::string& vertices, int numIndices,
                              const std::string& indices, MeshUse use)
{
    const DWORD fvf = static_cast<DWORD>(vertexFormat);
    if ((fvf & D3DFVF_POSITION_MASK) == 0)
        return Format("vertex format 0x%lX has no position", static_cast<unsigned long>(fvf));
    // A position alone is 12 bytes, so the stride is never 0 past this point.
    const UINT stride = D3DXGetFVFVertexSize(fvf);
    // Keyframe use needs position and normal; other uses need the bone bytes only when a split bit
    // is set, and otherwise nothing beyond the position check.
    const UINT needed = use == MeshUse::Keyframe ? kKeyframeBytes : (fvf & kBoneSplitBits) ? kBoneSplitBytes : 0;
    if (stride < needed)
        return Format("vertex format 0x%lX has %u bytes per vertex, fewer than %u", static_cast<unsigned long>(fvf),
                      stride, needed);
    if (use == MeshUse::Geometry && (fvf & kBoneSplitBits)) {
        // The split keeps the position and the bytes past the bone data; the format it leaves
        // must describe exactly those.
        const DWORD splitFvf = (fvf & ~kBoneSplitBits) | D3DFVF_XYZ;
        const UINT splitStride = D3DXGetFVFVertexSize(splitFvf);
        // E.g. a 40-byte stride with split bits leaves 40 - 16 = 24 bytes, so the split format
        // must also come to 24 bytes.
        if (splitStride != stride - (kBoneSplitBytes - 12))
            return Format("vertex format 0x%lX leaves %u bytes per vertex after the bone split where 0x%lX needs %u",
                          static_cast<unsigned long>(fvf), stride - (kBoneSplitBytes - 12),
                          static_cast<unsigned long>(splitFvf), splitStride);
    }
    if (numVertices < 0)
        return Format("vertex count %d is negative", numVertices);
    if (numVertices > kMaxVertices)
        return Format("%d vertices are more than 16-bit indices reach", numVertices);
    // The product is taken in 64 bits so stride times count cannot wrap before the comparison.
    const uint64_t vertexBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(numVertices);
    if (vertices.size() != vertexBytes)
        return Format("%llu vertex bytes where %d vertices of %u bytes need %llu",
                      static_cast<unsigned long long>(vertices.size()), numVertices, stride,
                      static_cast<unsigned long long>(vertexBytes));
    if (numIndices < 0)
        return Format("index count %d is negative", numIndices);
    const uint64_t indexBytes = 2 * static_cast<uint64_t>(numIndices);
    // Bytes beyond the numIndices pairs are accepted and ignored.
    if (indices.size() < indexBytes)
        return Format("%llu index bytes where %d indices need %llu", static_cast<unsigned long long>(indices.size()),
                      numIndices, static_cast<unsigned long long>(indexBytes));
    // Each index is two bytes, low byte first.
    for (int i = 0; i < numIndices; ++i) {
        const unsigned index = static_cast<unsigned char>(indices[2 * i]) |
                               (static_cast<unsigned>(static_cast<unsigned char>(indices[2 * i + 1])) << 8);
        if (index >= static_cast<unsigned>(numVertices))
            return Format("index %d is %u, not below the vertex count %d", i, index, numVertices);
    }
    return std::string();
}

// Mesh validation: the vertex format, the vertex and index byte counts and every index are
// checked before a mesh's bytes are used; each refusal names what is wrong.
#include "Engine/MeshValidation.h"

#include <gtest/gtest.h>

namespace
{
// Only the byte count matters to the checks in this table, so zero-filled bytes are enough for any
// vertex or index payload.
std::string Bytes(size_t count)
{
    return std::string(count, '\0');
}

// Packs each value as a 16-bit little-endian index, low byte first. For example, 0x100 becomes the
// bytes 0x00, 0x01, which the "high byte" case relies on.
std::string Indices(std::initializer_list<unsigned> values)
{
    std::string bytes;
    for (unsigned value : values) {
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    return bytes;
}

TEST(MeshValidation, RefusalTable)
{
    // Two triangles over four vertices, 12 bytes in all; most cases pair it with 4 vertices so
    // every index is in range.
    const std::string quad = Indices({0, 1, 2, 2, 1, 3});
    // Each row names the rule it checks; vertex bytes are the vertex count times the per-vertex
    // size implied by the format, such as 4 * 32 for the 0x112 quad. The index-range cases report
    // the zero-based position of the bad index, so the sixth index (4, with only 4 vertices) is
    // "index 5". The "one index byte short" row keeps 11 of the 12 bytes that 6 indices need.
    const struct
    {
        const char* rule;
        int fvf;
        int numVertices;
        std::string vertices;
        int numIndices;
        std::string indices;
        MeshUse use;
        const char* reason; // a word the refusal holds; null when the mesh is accepted
    } cases[] = {
        {"a 0x112 quad", 0x112, 4, Bytes(4 * 32), 6, quad, MeshUse::Geometry, nullptr},
        {"a 0x112 quad as a keyframe", 0x112, 4, Bytes(4 * 32), 6, quad, MeshUse::Keyframe, nullptr},
        {"bone split with room for weights and indices", 0x101C, 4, Bytes(4 * 40), 6, quad, MeshUse::Geometry, nullptr},
        {"position only needs no split", 0x2, 4, Bytes(4 * 12), 6, quad, MeshUse::Geometry, nullptr},
        {"spare index bytes are ignored", 0x112, 4, Bytes(4 * 32), 3, quad, MeshUse::Geometry, nullptr},
        {"7 indices: a partial face is allowed", 0x12, 4, Bytes(4 * 24), 7, Indices({0, 1, 2, 2, 1, 3, 3}), MeshUse::Geometry, nullptr},
        {"no indices at all", 0x12, 1, Bytes(24), 0, "", MeshUse::Geometry, nullptr},
        {"no vertices and no indices", 0x12, 0, "", 0, "", MeshUse::Geometry, nullptr},
        {"65,535 vertices", 0x2, 0xFFFF, Bytes(0xFFFF * 12), 0, "", MeshUse::Geometry, nullptr},
        {"format 0", 0, 4, Bytes(4 * 32), 6, quad, MeshUse::Geometry, "position"},
        {"texture coordinates only", 0x100, 4, Bytes(4 * 8), 6, quad, MeshUse::Geometry, "position"},
        {"one blend weight is too short for the bone split", 0x6, 4, Bytes(4 * 16), 6, quad, MeshUse::Geometry, "fewer than 28"},
        {"a transformed position does not split into the format left", 0x114, 4, Bytes(4 * 36), 6, quad, MeshUse::Geometry, "after the bone split"},
        {"five blend values do not split into a position", 0xE, 4, Bytes(4 * 32), 6, quad, MeshUse::Geometry, "after the bone split"},
        {"a transformed position is no bone split for a keyframe", 0x114, 4, Bytes(4 * 36), 6, quad, MeshUse::Keyframe, nullptr},
        {"a keyframe needs position and normal", 0x2, 4, Bytes(4 * 12), 6, quad, MeshUse::Keyframe, "fewer than 24"},
        {"negative vertex count", 0x12, -1, "", 0, "", MeshUse::Geometry, "negative"},
        {"65,536 vertices", 0x2, 0x10000, Bytes(0x10000 * 12), 0, "", MeshUse::Geometry, "16-bit"},
        {"one vertex byte short", 0x112, 4, Bytes(4 * 32 - 1), 6, quad, MeshUse::Geometry, "vertex bytes"},
        {"one vertex byte over", 0x112, 4, Bytes(4 * 32 + 1), 6, quad, MeshUse::Geometry, "vertex bytes"},
        {"vertex bytes without a vertex count", 0x112, 0, Bytes(32), 0, "", MeshUse::Geometry, "vertex bytes"},
        {"negative index count", 0x112, 4, Bytes(4 * 32), -3, quad, MeshUse::Geometry, "negative"},
        {"one index byte short", 0x112, 4, Bytes(4 * 32), 6, quad.substr(0, 11), MeshUse::Geometry, "index bytes"},
        {"index count without index bytes", 0x112, 4, Bytes(4 * 32), 3, "", MeshUse::Geometry, "index bytes"},
        {"an index equal to the vertex count", 0x112, 4, Bytes(4 * 32), 6, Indices({0, 1, 2, 2, 1, 4}), MeshUse::Geometry, "index 5"},
        {"the high byte of an index counts", 0x112, 4, Bytes(4 * 32), 3, Indices({0, 0x100, 2}), MeshUse::Geometry, "256"},
        {"an index over the count past the used ones is ignored", 0x112, 4, Bytes(4 * 32), 3, Indices({0, 1, 2, 9}), MeshUse::Geometry, nullptr},
    };
    // Every case runs independently through the same call, so adding a row needs no other change.
    for (const auto& c : cases) {
        const std::string reason = MeshRefusalReason(c.fvf, c.numVertices, c.vertices, c.numIndices, c.indices, c.use);
        // A refusal passes if its text contains the expected word anywhere; an accepted mesh must
        // yield exactly the empty string.
        if (c.reason)
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.rule << ": \"" << reason << "\"";
        else
            EXPECT_EQ(reason, "") << c.rule;
    }
}
} // namespace

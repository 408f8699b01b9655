// The vertex-cache optimiser: the face and vertex remaps are permutations that keep every
// triangle, the vertex order follows first use, a shuffled grid gets far fewer cache misses,
// and bad input is refused with an empty result.
#include "Engine/VertexCacheOptimizer.h"
#include "FifoCacheMisses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>

namespace
{
// Builds side × side vertices and two triangles per cell; side 8 gives 49 cells and 98 faces. The
// faces are shuffled with a fixed seed, so each seed always gives the same order.
std::vector<WORD> Grid(int side, unsigned seed)
{
    std::vector<std::array<WORD, 3>> faces;
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const WORD a = static_cast<WORD>(y * side + x), b = static_cast<WORD>(a + 1);
            const WORD c = static_cast<WORD>(a + side), d = static_cast<WORD>(c + 1);
            faces.push_back({a, b, c});
            faces.push_back({b, d, c});
        }
    }
    std::mt19937 random(seed);
    std::shuffle(faces.begin(), faces.end(), random);
    std::vector<WORD> indices;
    for (const auto& face : faces)
        indices.insert(indices.end(), face.begin(), face.end());
    return indices;
}

// Sorts a copy and compares it with 0..size-1, so a wrong length, a repeated value or a value out
// of range all fail.
bool IsPermutation(const std::vector<DWORD>& remap, size_t size)
{
    std::vector<DWORD> sorted = remap;
    std::sort(sorted.begin(), sorted.end());
    std::vector<DWORD> expected(size);
    std::iota(expected.begin(), expected.end(), 0u);
    return sorted == expected;
}

// Both remaps applied as a mesh applies them: faces reordered, then indices renumbered.
std::vector<WORD> Apply(const std::vector<WORD>& indices, const std::vector<DWORD>& faceRemap,
                        const std::vector<DWORD>& vertexRemap)
{
    // Face i of the result is old face faceRemap[i], and each of its indices is renumbered as
    // vertexRemap[old index].
    std::vector<WORD> result;
    for (DWORD face : faceRemap) {
        for (int corner = 0; corner < 3; ++corner)
            result.push_back(static_cast<WORD>(vertexRemap[indices[3 * face + corner]]));
    }
    return result;
}

TEST(VertexCacheOptimizer, RemapsArePermutationsThatKeepEveryTriangle)
{
    const struct
    {
        const char* mesh;
        std::vector<WORD> indices;
        UINT vertexCount;
    } cases[] = {
        {"one quad", {0, 1, 2, 2, 1, 3}, 4},
        {"unused vertices at both ends and between", {2, 4, 3, 4, 5, 3}, 8},
        {"degenerate and repeated triangles", {0, 0, 0, 1, 2, 0, 1, 2, 0, 2, 2, 1}, 3},
        {"one vertex", {0, 0, 0}, 1},
        {"shuffled 8x8 grid", Grid(8, 1), 64},
        {"shuffled 32x32 grid", Grid(32, 2), 1024},
    };
    for (const auto& c : cases) {
        const UINT faceCount = static_cast<UINT>(c.indices.size() / 3);
        std::vector<DWORD> faceRemap, vertexRemap;
        // Vertices are optimised on the reordered index list, the order a mesh would draw once
        // faces are remapped.
        ASSERT_EQ(VertexCacheOptimizer::OptimizeFaces(c.indices.data(), faceCount, c.vertexCount, &faceRemap), S_OK) << c.mesh;
        EXPECT_TRUE(IsPermutation(faceRemap, faceCount)) << c.mesh;

        std::vector<WORD> reordered;
        for (DWORD face : faceRemap)
            reordered.insert(reordered.end(), c.indices.begin() + 3 * face, c.indices.begin() + 3 * face + 3);
        ASSERT_EQ(VertexCacheOptimizer::OptimizeVertices(reordered.data(), faceCount, c.vertexCount, &vertexRemap), S_OK) << c.mesh;
        ASSERT_TRUE(IsPermutation(vertexRemap, c.vertexCount)) << c.mesh;

        // Mapping every new triangle back through the inverse vertex remap gives the old face.
        std::vector<DWORD> inverse(c.vertexCount);
        // vertexRemap maps old to new, so inverse maps each new number back to its old vertex.
        for (UINT v = 0; v < c.vertexCount; ++v)
            inverse[vertexRemap[v]] = v;
        const std::vector<WORD> result = Apply(c.indices, faceRemap, vertexRemap);
        for (UINT f = 0; f < faceCount; ++f) {
            for (int corner = 0; corner < 3; ++corner)
                EXPECT_EQ(inverse[result[3 * f + corner]], c.indices[3 * faceRemap[f] + corner]) << c.mesh << ", face " << f;
        }
        // New vertex numbers appear in increasing order of first use.
        DWORD nextNew = 0;
        // Each index may repeat an earlier number or take the next one; a result opening 0, 1, 0,
        // 2 passes, one opening 1 fails.
        for (WORD index : result) {
            ASSERT_LE(index, nextNew) << c.mesh;
            if (index == nextNew)
                ++nextNew;
        }
    }
}

TEST(VertexCacheOptimizer, VertexRemapNumbersByFirstUseThenUnusedInOldOrder)
{
    // First use visits 2, 0, 3, 1, so they become 0, 1, 2, 3; the unused 4 and 5 keep their order
    // as 4 and 5. Indexed by old vertex this reads {1, 3, 0, 2, 4, 5}.
    const std::vector<WORD> indices = {2, 0, 2, 3, 2, 1};
    std::vector<DWORD> remap;
    ASSERT_EQ(VertexCacheOptimizer::OptimizeVertices(indices.data(), 2, 6, &remap), S_OK);
    EXPECT_EQ(remap, (std::vector<DWORD>{1, 3, 0, 2, 4, 5}));
}

TEST(VertexCacheOptimizer, ShuffledGridMissesFarLessOften)
{
    const std::vector<WORD> indices = Grid(32, 7);
    const UINT faceCount = static_cast<UINT>(indices.size() / 3);
    std::vector<DWORD> faceRemap;
    ASSERT_EQ(VertexCacheOptimizer::OptimizeFaces(indices.data(), faceCount, 1024, &faceRemap), S_OK);
    // An identity vertex remap leaves the vertex numbers as they are, so only the face order
    // changes the miss ratio.
    std::vector<DWORD> identity(1024);
    std::iota(identity.begin(), identity.end(), 0u);
    const double before = FifoCacheMissRatio(indices);
    const double after = FifoCacheMissRatio(Apply(indices, faceRemap, identity));
    EXPECT_GT(before, 2.0) << "the shuffled input should defeat the cache";
    EXPECT_LT(after, 0.9) << "before " << before;
    EXPECT_LT(after, before / 2.5);
}

TEST(VertexCacheOptimizer, NoFacesGiveAnEmptyFaceRemapAndTheOldVertexOrder)
{
    // The output starts non-empty to show that a call with no faces clears it.
    std::vector<DWORD> faceRemap = {9}, vertexRemap;
    EXPECT_EQ(VertexCacheOptimizer::OptimizeFaces(nullptr, 0, 3, &faceRemap), S_OK);
    EXPECT_TRUE(faceRemap.empty());
    EXPECT_EQ(VertexCacheOptimizer::OptimizeVertices(nullptr, 0, 3, &vertexRemap), S_OK);
    EXPECT_EQ(vertexRemap, (std::vector<DWORD>{0, 1, 2}));
    // Zero vertices with zero faces is accepted, unlike the refused case with one face and no
    // vertices.
    EXPECT_EQ(VertexCacheOptimizer::OptimizeFaces(nullptr, 0, 0, &faceRemap), S_OK);
    EXPECT_EQ(VertexCacheOptimizer::OptimizeVertices(nullptr, 0, 0, &vertexRemap), S_OK);
    EXPECT_TRUE(vertexRemap.empty());
}

TEST(VertexCacheOptimizer, BadInputIsRefusedWithAnEmptyResult)
{
    const std::vector<WORD> quad = {0, 1, 2, 2, 1, 3};
    const struct
    {
        const char* rule;
        const WORD* indices;
        UINT faceCount, vertexCount;
    } cases[] = {
        {"an index equal to the vertex count", quad.data(), 2, 3},
        {"no vertices at all", quad.data(), 1, 0},
        {"faces without indices", nullptr, 1, 4},
        {"a face count past the addressable index count", quad.data(), 0x60000000u, 4},
    };
    for (const auto& c : cases) {
        // Both outputs start with a value so that refusal is seen to empty them.
        std::vector<DWORD> faceRemap = {7}, vertexRemap = {7};
        EXPECT_EQ(VertexCacheOptimizer::OptimizeFaces(c.indices, c.faceCount, c.vertexCount, &faceRemap), E_INVALIDARG) << c.rule;
        EXPECT_TRUE(faceRemap.empty()) << c.rule;
        EXPECT_EQ(VertexCacheOptimizer::OptimizeVertices(c.indices, c.faceCount, c.vertexCount, &vertexRemap), E_INVALIDARG) << c.rule;
        EXPECT_TRUE(vertexRemap.empty()) << c.rule;
    }
    // A null output pointer is refused on otherwise valid input.
    EXPECT_EQ(VertexCacheOptimizer::OptimizeFaces(quad.data(), 2, 4, nullptr), E_INVALIDARG);
    EXPECT_EQ(VertexCacheOptimizer::OptimizeVertices(quad.data(), 2, 4, nullptr), E_INVALIDARG);
}
} // namespace

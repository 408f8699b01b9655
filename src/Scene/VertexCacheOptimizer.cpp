/*
 * Reorders a 16-bit indexed triangle list for the vertex cache. OptimizeFaces validates the
 * indices and runs OrderFaces. OrderFaces simulates an LRU cache of kCacheSize vertices and scores
 * each vertex by its cache position and by how many undrawn triangles still use it. It then always
 * draws next the highest-scoring triangle touching the cache. OptimizeVertices separately numbers
 * the vertices in order of first use. Both fill a remap vector and return an HRESULT, leaving the
 * vector empty on failure.
 */
#include "Engine/VertexCacheOptimizer.h"

#include <cmath>
#include <new>

namespace
{
// Size of the simulated cache the scores are tuned for, and the score curve's constants.
constexpr int kCacheSize = 32;
constexpr float kLastTriangleScore = 0.75f;
constexpr float kCacheDecayPower = 1.5f;
constexpr float kValenceBoostScale = 2.0f;
constexpr float kValenceBoostPower = 0.5f;

// faceCount 0 is valid even with null indices. The limit on faceCount keeps faceCount * 3 from
// wrapping a 32-bit UINT.
bool IndicesValid(const WORD* indices, UINT faceCount, UINT vertexCount)
{
    if (faceCount == 0)
        return true;
    if (!indices || faceCount > 0xFFFFFFFFu / 3)
        return false;
    for (UINT i = 0; i < faceCount * 3; ++i) {
        if (indices[i] >= vertexCount)
            return false;
    }
    return true;
}

// Example: cache position 3 scores 1.0, and position 17 scores (1 - 14/29)^1.5 ≈ 0.37. The last
// triangle's three vertices get a flat 0.75, below position 3. The valence term, 2 /
// sqrt(remaining), is 2 for one undrawn triangle and 1 for four. A vertex with nothing left scores
// -1.
float VertexScore(int cachePosition, UINT remainingTriangles)
{
    if (remainingTriangles == 0)
        return -1.0f;
    float score = 0.0f;
    if (cachePosition >= 0) {
        if (cachePosition < 3) {
            score = kLastTriangleScore;
        } else {
            const float scale = 1.0f / (kCacheSize - 3);
            score = std::pow(1.0f - (cachePosition - 3) * scale, kCacheDecayPower);
        }
    }
    return score + kValenceBoostScale * std::pow(static_cast<float>(remainingTriangles), -kValenceBoostPower);
}

void OrderFaces(const WORD* indices, UINT faceCount, UINT vertexCount, std::vector<DWORD>& remap)
{
    // Triangles of each vertex, flat; the first `remaining` of a vertex's range are not yet drawn.
    std::vector<UINT> firstTriangle(vertexCount + 1, 0);
    // Counts are stored one slot ahead and then prefix-summed, so vertex v's triangles occupy
    // [firstTriangle[v], firstTriangle[v + 1]). Example: counts 2, 1, 3 become starts 0, 2, 3, 6.
    for (UINT i = 0; i < faceCount * 3; ++i)
        ++firstTriangle[indices[i] + 1];
    for (UINT v = 0; v < vertexCount; ++v)
        firstTriangle[v + 1] += firstTriangle[v];
    std::vector<UINT> vertexTriangles(faceCount * 3);
    std::vector<UINT> remaining(vertexCount, 0);
    // remaining serves as each vertex's fill cursor here and ends equal to its triangle count.
    for (UINT i = 0; i < faceCount * 3; ++i) {
        const UINT v = indices[i];
        vertexTriangles[firstTriangle[v] + remaining[v]++] = i / 3;
    }

    std::vector<int> cachePosition(vertexCount, -1);
    std::vector<float> vertexScore(vertexCount);
    for (UINT v = 0; v < vertexCount; ++v)
        vertexScore[v] = VertexScore(-1, remaining[v]);
    std::vector<bool> drawn(faceCount, false);

    std::vector<UINT> cache;
    std::vector<UINT> nextCache;
    cache.reserve(kCacheSize + 3);
    nextCache.reserve(kCacheSize + 3);
    UINT scanCursor = 0;
    // best == faceCount means there is no candidate, so the lowest-numbered undrawn triangle is
    // taken. scanCursor only moves forward because drawn triangles never become undrawn.
    UINT best = faceCount;
    remap.reserve(faceCount);
    while (remap.size() < faceCount) {
        if (best == faceCount) {
            while (drawn[scanCursor])
                ++scanCursor;
            best = scanCursor;
        }
        drawn[best] = true;
        remap.push_back(best);

        nextCache.clear();
        for (int corner = 0; corner < 3; ++corner) {
            const UINT v = indices[3 * best + corner];
            UINT* first = &vertexTriangles[firstTriangle[v]];
            // The drawn triangle is swapped to the end of the vertex's active range, which then
            // shrinks, so the first remaining entries are exactly its undrawn triangles.
            for (UINT k = 0; k < remaining[v]; ++k) {
                if (first[k] == best) {
                    first[k] = first[remaining[v] - 1];
                    first[remaining[v] - 1] = best;
                    --remaining[v];
                    break;
                }
            }
            // -2 marks a vertex already placed at the front of the new cache, so a vertex repeated
            // in a degenerate triangle, or also present in the old cache, is added once.
            if (cachePosition[v] != -2) {
                cachePosition[v] = -2;
                nextCache.push_back(v);
            }
        }
        for (UINT v : cache) {
            if (cachePosition[v] != -2)
                nextCache.push_back(v);
        }
        for (size_t i = 0; i < nextCache.size(); ++i) {
            const UINT v = nextCache[i];
            // The new order is this triangle's vertices followed by the old cache in recency
            // order, up to 35 entries. Entries past kCacheSize get position -1 and are rescored
            // before being dropped.
            cachePosition[v] = i < static_cast<size_t>(kCacheSize) ? static_cast<int>(i) : -1;
            vertexScore[v] = VertexScore(cachePosition[v], remaining[v]);
        }
        if (nextCache.size() > static_cast<size_t>(kCacheSize))
            nextCache.resize(kCacheSize);
        cache.swap(nextCache);

        // Rescore the undrawn triangles of the cached vertices; the best of them is drawn next.
        // Vertices that just left the cache only lose score, so they cannot beat this choice.
        best = faceCount;
        float bestScore = -1.0f;
        for (UINT v : cache) {
            const UINT* first = &vertexTriangles[firstTriangle[v]];
            for (UINT k = 0; k < remaining[v]; ++k) {
                const UINT f = first[k];
                // A triangle's score is the sum of its three vertex scores.
                const float score = vertexScore[indices[3 * f]] + vertexScore[indices[3 * f + 1]] + vertexScore[indices[3 * f + 2]];
                if (score > bestScore) {
                    bestScore = score;
                    best = f;
                }
            }
        }
    }
}
} // namespace

HRESULT VertexCacheOptimizer::OptimizeFaces(const WORD* indices, UINT faceCount, UINT vertexCount,
                                            std::vector<DWORD>* faceRemap)
{
    // A null output gives E_INVALIDARG before anything is touched.
    if (!faceRemap)
        return E_INVALIDARG;
    faceRemap->clear();
    if (!IndicesValid(indices, faceCount, vertexCount))
        return E_INVALIDARG;
    try {
        OrderFaces(indices, faceCount, vertexCount, *faceRemap);
    } catch (const std::bad_alloc&) {
        faceRemap->clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT VertexCacheOptimizer::OptimizeVertices(const WORD* indices, UINT faceCount, UINT vertexCount,
                                               std::vector<DWORD>* vertexRemap)
{
    if (!vertexRemap)
        return E_INVALIDARG;
    vertexRemap->clear();
    if (!IndicesValid(indices, faceCount, vertexCount))
        return E_INVALIDARG;
    constexpr DWORD kUnused = 0xFFFFFFFFu;
    try {
        vertexRemap->assign(vertexCount, kUnused);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DWORD next = 0;
    // vertexRemap[old] = new. Vertices are numbered in order of first use, then unused ones follow
    // in their old order. Example: indices 2, 0, 2 with 3 vertices give remap[2] = 0, remap[0] =
    // 1, remap[1] = 2.
    for (UINT i = 0; i < faceCount * 3; ++i) {
        DWORD& slot = (*vertexRemap)[indices[i]];
        if (slot == kUnused)
            slot = next++;
    }
    for (DWORD& slot : *vertexRemap) {
        if (slot == kUnused)
            slot = next++;
    }
    return S_OK;
}

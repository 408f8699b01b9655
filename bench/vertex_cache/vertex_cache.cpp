// vertex_cache: our vertex-cache optimiser on shuffled grid meshes of 10,000 to 60,000
// triangles, as a pack's meshes are reordered at every load. For each size it prints the time
// of the face and vertex remaps and the cache-miss ratio (vertex transforms per triangle of a
// 16-entry FIFO post-transform cache) before and after.
// Run: vertex_cache.exe [REPEATS]   (REPEATS defaults to 5; the best time is printed)
#include "Engine/VertexCacheOptimizer.h"
#include "FifoCacheMisses.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// A square grid of cells × cells quads (two triangles each), its triangles shuffled by a fixed
// sequence so that every run measures the same input.
std::vector<WORD> ShuffledGrid(UINT cells)
{
    std::vector<WORD> indices;
    for (UINT row = 0; row < cells; ++row)
        for (UINT column = 0; column < cells; ++column) {
            const auto a = static_cast<WORD>(row * (cells + 1) + column);
            const auto b = static_cast<WORD>(a + 1);
            const auto c = static_cast<WORD>(a + cells + 1);
            const auto d = static_cast<WORD>(c + 1);
            for (WORD index : {a, b, d, a, d, c})
                indices.push_back(index);
        }
    const size_t faces = indices.size() / 3;
    unsigned state = 21;
    for (size_t i = faces; i > 1; --i) {
        state = state * 1664525u + 1013904223u;
        const size_t j = state % i;
        for (int k = 0; k < 3; ++k)
            std::swap(indices[3 * (i - 1) + k], indices[3 * j + k]);
    }
    return indices;
}

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end, const LARGE_INTEGER& frequency)
{
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}
} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::printf("%10s %9s %12s %12s %12s %12s\n", "triangles", "vertices", "faces (ms)", "vertices (ms)",
                "misses before", "misses after");
    for (UINT cells : {71u, 100u, 123u, 141u, 158u, 173u}) {
        const std::vector<WORD> input = ShuffledGrid(cells);
        const auto faces = static_cast<UINT>(input.size() / 3);
        const UINT vertices = (cells + 1) * (cells + 1);
        double bestFaces = 1e30, bestVertices = 1e30;
        std::vector<WORD> output(input.size());
        for (int run = 0; run < repeats; ++run) {
            std::vector<DWORD> faceRemap, vertexRemap;
            LARGE_INTEGER start, middle, end;
            QueryPerformanceCounter(&start);
            if (FAILED(VertexCacheOptimizer::OptimizeFaces(input.data(), faces, vertices, &faceRemap))) {
                std::fprintf(stderr, "face remap FAILED at %u triangles\n", faces);
                return 1;
            }
            for (UINT f = 0; f < faces; ++f)
                std::copy_n(&input[3 * faceRemap[f]], 3, &output[3 * f]);
            QueryPerformanceCounter(&middle);
            if (FAILED(VertexCacheOptimizer::OptimizeVertices(output.data(), faces, vertices, &vertexRemap))) {
                std::fprintf(stderr, "vertex remap FAILED at %u triangles\n", faces);
                return 1;
            }
            QueryPerformanceCounter(&end);
            bestFaces = std::min(bestFaces, Seconds(start, middle, frequency));
            bestVertices = std::min(bestVertices, Seconds(middle, end, frequency));
        }
        std::printf("%10u %9u %12.2f %12.2f %12.3f %12.3f\n", faces, vertices, bestFaces * 1000.0,
                    bestVertices * 1000.0, FifoCacheMissRatio(input), FifoCacheMissRatio(output));
    }
    return 0;
}

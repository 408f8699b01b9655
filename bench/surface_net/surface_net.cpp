// surface_net: the characters' ground at the size of a large scene. Generates a 200 x 300-cell
// net over a rolling surface of 40 x 60 quads (the start-up time when a net file does not match
// its object), saves it, loads the file back through the main storage, and searches a path from
// one corner to the other; prints milliseconds for each.
// Run: surface_net.exe [FOLDER]   (FOLDER for the net file; defaults to the temporary folder)
#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"
#include "RegularNet.h"
#include "TriangleSurface.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency)
{
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: surface_net [FOLDER]\n");
        return 2;
    }
    std::string folder;
    if (argc == 2) {
        folder = argv[1];
    } else {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = temp;
    }
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    Storage::CDiskStorage disk;
    disk.SetPath(folder);
    Storage::GetMainStorage()->AddStorage(&disk, true);

    TriangleSurface surface;
    surface.AddGridMesh(0.0f, 0.0f, 400.0f, 600.0f, 40, 60,
                        [](float x, float y) { return 3.0f * std::sin(x * 0.05f) * std::cos(y * 0.03f); });

    LARGE_INTEGER frequency, t0, t1, loadStart, t2, t3;
    QueryPerformanceFrequency(&frequency);

    QueryPerformanceCounter(&t0);
    RegularNet generated;
    const bool madeNet = generated.Generate(&surface, 200, 300);
    QueryPerformanceCounter(&t1);
    const std::string name = "BenchSurface.bin";
    if (!madeNet || !generated.Save(folder + name)) {
        std::fprintf(stderr, "surface_net: generating or saving the net failed\n");
        return 1;
    }

    QueryPerformanceCounter(&loadStart);
    RegularNet loaded;
    const bool read = loaded.Load(name, &surface, 200, 300);
    QueryPerformanceCounter(&t2);
    DeleteFileA((folder + name).c_str());
    if (!read) {
        std::fprintf(stderr, "surface_net: loading the net failed\n");
        return 1;
    }

    std::vector<NetNode*> path;
    const bool found = loaded.FindNodePath(loaded.GetNode(0, 0), loaded.GetNode(300, 200), &path, true);
    QueryPerformanceCounter(&t3);
    if (!found) {
        std::fprintf(stderr, "surface_net: no path from corner to corner\n");
        return 1;
    }

    std::printf("nodes: %d\n", loaded.GetGrid().GetNodeCount());
    std::printf("generate 200 x 300 cells: %.1f ms\n", Milliseconds(t0, t1, frequency));
    std::printf("load net file: %.1f ms\n", Milliseconds(loadStart, t2, frequency));
    std::printf("search corner to corner (%u nodes kept): %.1f ms\n", static_cast<unsigned>(path.size()),
                Milliseconds(t2, t3, frequency));
    Storage::GetMainStorage()->RemoveStorage(&disk);
    return 0;
}

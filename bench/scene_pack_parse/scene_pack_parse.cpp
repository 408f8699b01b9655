// scene_pack_parse: parses one scene pack from a disk folder through the main storage, as the
// player parses its packs at start, and prints the time taken and the peak working set.
// Write the pack first with the host generator, e.g.
//     build/win/host-tools/bin/gen_scene_packs large /tmp/packs/Large.sss
// then run: scene_pack_parse.exe FOLDER [PACK]   (PACK defaults to Large.sss)
#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"
#include "Engine/ScenePackReader.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: scene_pack_parse FOLDER [PACK]\n");
        return 2;
    }
    const char* pack = argc == 3 ? argv[2] : "Large.sss";
    Storage::CDiskStorage folder;
    folder.SetPath(argv[1]);
    Storage::GetMainStorage()->AddStorage(&folder, true);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    ScenePack::Scene message;
    const bool parsed = ParseScenePack(pack, message);
    QueryPerformanceCounter(&end);

    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    std::printf("%s: %s, %u items, %zu bytes of message\n", pack, parsed ? "parsed" : "FAILED",
                ScenePackItemCount(message), message.ByteSizeLong());
    std::printf("parse time: %.3f s\npeak working set: %.1f MB\n", seconds,
                static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0));
    Storage::GetMainStorage()->RemoveStorage(&folder);
    return parsed ? 0 : 1;
}

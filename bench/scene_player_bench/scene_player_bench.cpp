// scene_player_bench [SECONDS]: hosts the scene application as the player runs it, in testing
// mode for SECONDS of scene time (default 12, 25 frames a second), with the player's embedded
// data. Prints the scene build's wall-clock time, the frame times (mean, median, 95th
// percentile, worst), the peak working set and peak private bytes, and the video-memory
// account after the first frame.
#include "OstrevaneApp.h"

#include "Engine/DeviceStateManager.h"

#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

double Seconds()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

class BenchApp : public COstrevaneApp
{
public:
    using COstrevaneApp::COstrevaneApp;

    void BuildScene() override
    {
        const double start = Seconds();
        COstrevaneApp::BuildScene();
        buildSeconds = Seconds() - start;
    }
    HRESULT Render() override
    {
        const double start = Seconds();
        const HRESULT result = COstrevaneApp::Render();
        frameSeconds.push_back(Seconds() - start);
        if (frameSeconds.size() == 1)
            account = DeviceStateManager::Instance().GetVideoMemoryAccount();
        return result;
    }

    double buildSeconds = 0.0;
    std::vector<double> frameSeconds;
    DeviceStateManager::VideoMemoryAccount account = {};
};

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const std::string commandLine = "/s /TESTINGMODE=1," + std::to_string(seconds) + ",1";
    int exitCode = 0;
    double build = 0.0;
    std::vector<double> frames;
    DeviceStateManager::VideoMemoryAccount account = {};
    {
        BenchApp app(commandLine);
        exitCode = app.RunToEnd(GetModuleHandleA(nullptr));
        build = app.buildSeconds;
        frames = app.frameSeconds;
        account = app.account;
    }
    std::printf("exit code %d\n", exitCode);
    std::printf("scene build: %.1f ms\n", build * 1000.0);
    if (!frames.empty()) {
        const double mean = std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
        std::printf("frames: %zu, render hook mean %.2f ms, median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n",
                    frames.size(), mean * 1000.0, Percentile(frames, 0.5) * 1000.0, Percentile(frames, 0.95) * 1000.0,
                    *std::max_element(frames.begin(), frames.end()) * 1000.0);
    }
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)))
        std::printf("peak working set %.1f MiB, peak private bytes %.1f MiB\n",
                    static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0,
                    static_cast<double>(memory.PeakPagefileUsage) / 1048576.0);
    std::printf("video memory after the first frame: %.1f MiB (vertex buffers %.1f, index buffers %.1f, created "
                "textures %.1f, loaded textures %.1f)\n",
                account.total / 1048576.0, account.vertexBuffers / 1048576.0, account.indexBuffers / 1048576.0,
                account.createdTextures / 1048576.0, account.loadedTextures / 1048576.0);
    return exitCode;
}

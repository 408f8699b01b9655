// scene_player_bench [SECONDS]: hosts the scene application as the player runs it, in testing
// mode for SECONDS of scene time (default 12, 25 frames a second), with the player's embedded
// data. Prints the scene build's wall-clock time, the frame times (mean, median, 95th
// percentile, worst), the peak working set and peak private bytes, and the video-memory
// account after the first frame. The device the framework creates is the test kit's
// RecordingDevice around the real one: one frame's device calls are captured and replayed in a
// bare loop on the same device and resources, and the engine's overhead over the replay is
// printed.
// scene_player_bench --paused: the application as the animated wallpaper, paused by the control
// event a screensaver start sets and with the monitors sent off (SC_MONITORPOWER); prints the
// frames rendered and the CPU time the process spends over ten seconds.
// scene_player_bench --exit: starts the scene player beside it ("/s"), waits until its log shows
// the first frame and two seconds more, sends it a key and prints the time from the key to the
// end of its process.
#include "OstrevaneApp.h"
#include "RecordingDevice.h"
#include "StandInShell.h"
#include "WallpaperPlatform.h"

#include "Engine/DeviceStateManager.h"
#include "ScreensaverApp/ScreensaverApp.h"
#include "d3dapp/FrameworkPlatform.h"

#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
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

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

double Mean(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The system's Direct3D, except that each device it creates is handed out inside a
// RecordingDevice, which this object owns with the real device until the run is over.
class RecordingDirect3D : public IDirect3D9
{
public:
    explicit RecordingDirect3D(IDirect3D9* real) : m_pReal(real) {}
    virtual ~RecordingDirect3D() { ReleaseDevices(); }
    RecordingDirect3D(const RecordingDirect3D&) = delete;
    RecordingDirect3D& operator=(const RecordingDirect3D&) = delete;

    // The wrapper of the last device created; null before.
    RecordingDevice* Device() const { return m_Devices.empty() ? nullptr : m_Devices.back().get(); }
    // After the run: lets go of the real devices (the framework released only their wrappers).
    void ReleaseDevices()
    {
        for (const std::unique_ptr<RecordingDevice>& device : m_Devices) {
            device->ClearCapture();
            device->Real()->Release();
        }
        m_Devices.clear();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirect3D9)) {
            *object = static_cast<IDirect3D9*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The framework's references are counted on the real object; this one lives as long as the bench.
    ULONG STDMETHODCALLTYPE AddRef() override { return m_pReal->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_pReal->Release(); }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initialize) override
    {
        return m_pReal->RegisterSoftwareDevice(initialize);
    }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return m_pReal->GetAdapterCount(); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override
    {
        return m_pReal->GetAdapterIdentifier(adapter, flags, identifier);
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        return m_pReal->GetAdapterModeCount(adapter, format);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                               D3DDISPLAYMODE* displayMode) override
    {
        return m_pReal->EnumAdapterModes(adapter, format, mode, displayMode);
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        return m_pReal->GetAdapterDisplayMode(adapter, mode);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override
    {
        return m_pReal->CheckDeviceType(adapter, deviceType, displayFormat, backBufferFormat, windowed);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                DWORD usage, D3DRESOURCETYPE resourceType,
                                                D3DFORMAT checkFormat) override
    {
        return m_pReal->CheckDeviceFormat(adapter, deviceType, adapterFormat, usage, resourceType, checkFormat);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                                         BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                                         DWORD* qualityLevels) override
    {
        return m_pReal->CheckDeviceMultiSampleType(adapter, deviceType, surfaceFormat, windowed, multiSampleType,
                                                   qualityLevels);
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthStencilFormat) override
    {
        return m_pReal->CheckDepthStencilMatch(adapter, deviceType, adapterFormat, renderTargetFormat,
                                               depthStencilFormat);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                                          D3DFORMAT targetFormat) override
    {
        return m_pReal->CheckDeviceFormatConversion(adapter, deviceType, sourceFormat, targetFormat);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override
    {
        return m_pReal->GetDeviceCaps(adapter, deviceType, caps);
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override { return m_pReal->GetAdapterMonitor(adapter); }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behavior,
                                           D3DPRESENT_PARAMETERS* presentParameters, IDirect3DDevice9** device) override
    {
        const HRESULT result =
            m_pReal->CreateDevice(adapter, deviceType, focusWindow, behavior, presentParameters, device);
        if (SUCCEEDED(result) && device && *device) {
            m_Devices.push_back(std::make_unique<RecordingDevice>(*device));
            *device = m_Devices.back().get();
        }
        return result;
    }

private:
    IDirect3D9* m_pReal;
    std::vector<std::unique_ptr<RecordingDevice>> m_Devices;
};

// The system's platform with Direct3D's creation going through RecordingDirect3D, and the
// framework's modal boxes printed instead of shown: a run by hand never waits for a click.
class RecordingPlatform : public SystemFrameworkPlatform
{
public:
    int ShowMessageBox(HWND, const char* text, const char* caption, UINT) override
    {
        std::printf("message box \"%s\": %s\n", caption ? caption : "", text ? text : "");
        return IDOK;
    }
    INT_PTR ShowDialog(HINSTANCE, const char* resource, DLGPROC) override
    {
        std::printf("dialog %s not shown\n", resource && !IS_INTRESOURCE(resource) ? resource : "");
        return 0;
    }
    IDirect3D9* CreateDirect3D() override
    {
        IDirect3D9* real = SystemFrameworkPlatform::CreateDirect3D();
        if (!real)
            return nullptr;
        m_Direct3D = std::make_unique<RecordingDirect3D>(real);
        return m_Direct3D.get();
    }
    RecordingDirect3D* Direct3D() const { return m_Direct3D.get(); }

private:
    std::unique_ptr<RecordingDirect3D> m_Direct3D;
};

// The frame captured: the device calls from the start of this render hook to the start of the
// next, so the replay holds what the whole frame sends (update, passes, overlays, present).
constexpr size_t kCapturedFrame = 100;
constexpr int kReplays = 200;

class BenchApp : public COstrevaneApp
{
public:
    BenchApp(const std::string& commandLine, RecordingPlatform* platform)
        : COstrevaneApp(commandLine), m_pPlatform(platform)
    {
    }

    void BuildScene() override
    {
        const double start = Seconds();
        COstrevaneApp::BuildScene();
        buildSeconds = Seconds() - start;
    }
    HRESULT Render() override
    {
        // The interval that holds the capture and the replays is left out.
        RecordingDevice* device = m_pPlatform ? m_pPlatform->Direct3D()->Device() : nullptr;
        const bool replaying = device && frameStarts.size() == kCapturedFrame;
        if (replaying) {
            device->CaptureCalls(false);
            ReplayCapturedFrame(device);
        }
        const double start = Seconds();
        if (!frameStarts.empty() && !replaying)
            frameIntervals.push_back(start - frameStarts.back());
        frameStarts.push_back(start);
        if (device && frameStarts.size() == kCapturedFrame)
            device->CaptureCalls(true);

        const HRESULT result = COstrevaneApp::Render();
        frameSeconds.push_back(Seconds() - start);
        ++framesRendered;
        window = m_hWnd;
        if (frameSeconds.size() == 1)
            account = DeviceStateManager::Instance().GetVideoMemoryAccount();
        return result;
    }
    void OnMonitorPower(bool on) override
    {
        COstrevaneApp::OnMonitorPower(on);
        if (!on)
            monitorsOffSeen = true;
    }

    double buildSeconds = 0.0;
    std::vector<double> frameSeconds;
    std::vector<double> frameStarts;
    std::vector<double> frameIntervals;
    std::vector<double> replaySeconds;
    size_t capturedCalls = 0;
    HRESULT replayResult = S_OK;
    DeviceStateManager::VideoMemoryAccount account = {};
    std::atomic<unsigned> framesRendered{0};
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> monitorsOffSeen{false};

private:
    void ReplayCapturedFrame(RecordingDevice* device)
    {
        capturedCalls = device->CapturedCallCount();
        for (int i = 0; i < kReplays; ++i) {
            const double start = Seconds();
            const HRESULT result = device->Replay();
            replaySeconds.push_back(Seconds() - start);
            if (FAILED(result) && SUCCEEDED(replayResult))
                replayResult = result;
        }
        device->ClearCapture();
    }

    RecordingPlatform* m_pPlatform;
};

void PrintMemory()
{
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)))
        std::printf("peak working set %.1f MiB, peak private bytes %.1f MiB\n",
                    static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0,
                    static_cast<double>(memory.PeakPagefileUsage) / 1048576.0);
}

void PrintOverhead(const char* what, const std::vector<double>& frames, const std::vector<double>& replays)
{
    const double frame = Percentile(frames, 0.5);
    const double replay = Percentile(replays, 0.5);
    std::printf("%s: frame median %.2f ms, replay median %.2f ms, (frame - replay) / replay %.1f %% (target at most "
                "10 %%)\n",
                what, frame * 1000.0, replay * 1000.0, (frame - replay) / replay * 100.0);
}

int RunMeasured(int seconds)
{
    const std::string commandLine = "/s /TESTINGMODE=1," + std::to_string(seconds) + ",1";
    RecordingPlatform platform;
    SetFrameworkPlatform(&platform);
    int exitCode = 0;
    double build = 0.0;
    std::vector<double> frames;
    std::vector<double> intervals;
    std::vector<double> replays;
    size_t capturedCalls = 0;
    HRESULT replayResult = S_OK;
    DeviceStateManager::VideoMemoryAccount account = {};
    {
        BenchApp app(commandLine, &platform);
        exitCode = app.RunToEnd(GetModuleHandleA(nullptr));
        build = app.buildSeconds;
        frames = app.frameSeconds;
        intervals = app.frameIntervals;
        replays = app.replaySeconds;
        capturedCalls = app.capturedCalls;
        replayResult = app.replayResult;
        account = app.account;
    }
    if (platform.Direct3D())
        platform.Direct3D()->ReleaseDevices();
    SetFrameworkPlatform(nullptr);

    std::printf("exit code %d\n", exitCode);
    std::printf("scene build: %.1f ms\n", build * 1000.0);
    if (!frames.empty())
        std::printf("frames: %zu, render hook mean %.2f ms, median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n",
                    frames.size(), Mean(frames) * 1000.0, Percentile(frames, 0.5) * 1000.0,
                    Percentile(frames, 0.95) * 1000.0, *std::max_element(frames.begin(), frames.end()) * 1000.0);
    PrintMemory();
    std::printf("video memory after the first frame: %.1f MiB (vertex buffers %.1f, index buffers %.1f, created "
                "textures %.1f, loaded textures %.1f)\n",
                account.total / 1048576.0, account.vertexBuffers / 1048576.0, account.indexBuffers / 1048576.0,
                account.createdTextures / 1048576.0, account.loadedTextures / 1048576.0);
    if (replays.empty()) {
        std::printf("engine overhead: no frame captured (the run has fewer than %zu frames)\n", kCapturedFrame + 1);
        return exitCode;
    }
    std::printf("captured frame %zu: %zu device calls, replayed %zu times%s\n", kCapturedFrame, capturedCalls,
                replays.size(), SUCCEEDED(replayResult) ? "" : " (a replayed call FAILED)");
    // Whole frames (hook start to hook start, present included) against replays of the
    // frame's calls, present included; the screenshot frames are among the intervals but the
    // medians leave them out.
    PrintOverhead("engine overhead", intervals, replays);
    return exitCode;
}

ULONGLONG ProcessCpuHundredNanoseconds()
{
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto value = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

// Waits up to `seconds` for the condition, checking every 100 ms.
template <class Condition> bool WaitFor(Condition condition, double seconds)
{
    const double end = Seconds() + seconds;
    while (!condition()) {
        if (Seconds() > end)
            return false;
        Sleep(100);
    }
    return true;
}

// What a screensaver start does to a running wallpaper, then ten seconds of watching.
void PauseAndWatch(BenchApp* app)
{
    if (!WaitFor([app] { return app->framesRendered.load() >= 25 && app->window.load(); }, 120.0)) {
        std::printf("paused: the wallpaper rendered no frames; nothing measured\n");
        PostMessageA(app->window.load(), WM_CLOSE, 0, 0);
        return;
    }
    // A running screensaver holds its mutex; without it the wallpaper resumes at once.
    const HANDLE screensaverMutex = CreateMutexA(nullptr, TRUE, kScreensaverInstanceNames.mutex);
    const HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kWallpaperPauseEventName);
    if (!pause) {
        std::printf("paused: the wallpaper's pause event does not exist (error %lu)\n", GetLastError());
    } else {
        SetEvent(pause);
        CloseHandle(pause);
    }
    // The wallpaper looks at its events once a second: wait until no frame comes for 1.5 s.
    unsigned last = app->framesRendered.load();
    double lastChange = Seconds();
    WaitFor(
        [&] {
            const unsigned now = app->framesRendered.load();
            if (now != last) {
                last = now;
                lastChange = Seconds();
            }
            return Seconds() - lastChange > 1.5;
        },
        10.0);
    const HWND window = app->window.load();
    SendMessageA(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2);

    const unsigned framesBefore = app->framesRendered.load();
    const ULONGLONG cpuBefore = ProcessCpuHundredNanoseconds();
    const double start = Seconds();
    Sleep(10000);
    const double wall = Seconds() - start;
    const ULONGLONG cpu = ProcessCpuHundredNanoseconds() - cpuBefore;
    const unsigned frames = app->framesRendered.load() - framesBefore;

    std::printf("paused with the monitors off: %u frames rendered in %.1f s (must be 0), process CPU time %.1f ms "
                "(%.2f %% of one core)\n",
                frames, wall, static_cast<double>(cpu) / 10000.0,
                static_cast<double>(cpu) / 10000.0 / (wall * 1000.0) * 100.0);
    std::printf("monitor power: %s\n", app->monitorsOffSeen.load()
                                           ? "the application heard the monitors go off"
                                           : "the application never heard the monitors go off (no power "
                                             "notification followed SC_MONITORPOWER)");
    if (screensaverMutex) {
        ReleaseMutex(screensaverMutex);
        CloseHandle(screensaverMutex);
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
}

// The desktop as Windows 11 (build 26100 on) shows it to a wallpaper: composition on and the
// host window "Progman" itself, made here since Wine has no shell windows.
class CompositedDesktop : public SystemWallpaperPlatform
{
public:
    bool IsCompositionEnabled() override { return true; }
    bool GetBuildNumber(DWORD* build) override
    {
        *build = 26100;
        return true;
    }
    bool IsWindows7OrLater() override { return true; }
    bool IsWindows8OrLater() override { return true; }
};

int RunPaused()
{
    RecordingPlatform platform;
    SetFrameworkPlatform(&platform);
    CompositedDesktop desktop;
    SetWallpaperPlatform(&desktop);
    StandInShell shell(StandInShell::Layout::IconsStayInProgman);
    int exitCode = 0;
    {
        BenchApp app("/w", nullptr);
        std::thread watcher(PauseAndWatch, &app);
        exitCode = app.RunToEnd(GetModuleHandleA(nullptr));
        watcher.join();
    }
    if (platform.Direct3D())
        platform.Direct3D()->ReleaseDevices();
    SetWallpaperPlatform(nullptr);
    SetFrameworkPlatform(nullptr);
    std::printf("paused run: exit code %d\n", exitCode);
    return exitCode;
}

// The player's log file, where the player writes it: the folder named by LogsRootDir, else the
// system folder.
std::string PlayerLogPath()
{
    char folder[MAX_PATH] = {};
    DWORD size = sizeof(folder);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Tavrenik", "LogsRootDir", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, folder, &size) != ERROR_SUCCESS ||
        !folder[0])
        GetSystemDirectoryA(folder, sizeof(folder));
    std::string path = folder;
    if (path.back() != '\\')
        path += '\\';
    return path + "Ostrevane.log";
}

bool FileHolds(const std::string& path, const char* text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string content;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        content.append(buffer, n);
    std::fclose(file);
    return content.find(text) != std::string::npos;
}

int RunExit()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string folder = module;
    folder.resize(folder.rfind('\\') + 1);
    std::string commandLine = "\"" + folder + "Ostrevane 3D Screensaver.exe\" /s";
    const std::string log = PlayerLogPath();
    DeleteFileA(log.c_str());

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        std::fprintf(stderr, "scene_player_bench: the player did not start (%lu)\n", GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    // The first frame's video-memory lines mark the moment input can end the run.
    const double start = Seconds();
    while (!FileHolds(log, "Total video memory used") && Seconds() - start < 300.0 &&
           WaitForSingleObject(process.hProcess, 200) == WAIT_TIMEOUT) {
    }
    Sleep(2000);
    const HWND window = FindWindowA("Direct3D Window", nullptr);
    if (!window || WaitForSingleObject(process.hProcess, 0) != WAIT_TIMEOUT) {
        std::fprintf(stderr, "scene_player_bench: the player shows no frame (log %s)\n", log.c_str());
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return 1;
    }
    const double key = Seconds();
    PostMessageA(window, WM_KEYDOWN, 'Q', 0);
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    const double end = Seconds();
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    if (!ended) {
        std::printf("key to process end: more than 30 s\n");
        return 1;
    }
    std::printf("key to process end: %.3f s\n", end - key);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--paused") == 0)
        return RunPaused();
    if (argc > 1 && std::strcmp(argv[1], "--exit") == 0)
        return RunExit();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    return RunMeasured(seconds);
}

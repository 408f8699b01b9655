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
// frames rendered and the CPU time the process spends over thirty seconds.
// scene_player_bench --exit: starts the scene player beside it ("/s"), waits until its log shows
// the first frame and two seconds more, sends it a key and prints the time from the key to the
// end of its process.
#include "OstrevaneApp.h"
#include "RecordingDevice.h"
#include "StandInShell.h"
#include "UnitController.h"
#include "WallpaperPlatform.h"

#include "Engine/DeviceStateManager.h"
#include "ScreensaverApp/ScreensaverApp.h"
#include "d3dapp/FrameworkPlatform.h"

#include <psapi.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
            // No record of the calls is read here: making them would add to the frames' time
            // and to the memory figures.
            m_Devices.back()->RecordCalls(false);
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
// Every later frame is preceded by one replay of it (replay, frame, replay, frame, ...), so
// that the machine's load falls on both alike.
constexpr size_t kCapturedFrame = 100;
// The paused run pauses the wallpaper after this many frames.
constexpr unsigned kFramesBeforePause = 25;
// Timed repeats of the star catalogue's load and of the star buffer's build.
constexpr int kStarRepeats = 5;

// The busy bytes of every heap of the process: our objects (the C runtime allocates from a heap
// of its own) and what Wine's DLLs allocate from the heaps.
size_t HeapBytesInUse()
{
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    size_t bytes = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                bytes += entry.cbData;
        HeapUnlock(heap);
    }
    return bytes;
}

// The render hook's passes, timed one by one (the device calls each makes included): each
// frame's sum per pass, kept for the frames after the capture, those the engine's cost measures.
// The water's reflection draws the sky pass and the light halos inside its own pass: theirs
// are counted in both.
enum Pass
{
    kUpdate,
    kCamera,
    kBoids,
    kShadowVolumes,
    kUnitsUpdate,
    kSkeletons,
    kFallingStar,
    kSky,
    kBackdrops,
    kWaterFog,
    kSmoke,
    kWaterTextures,
    kHideUnits,
    kWaterSurface,
    kUnits,
    kShadowCasters,
    kGrass,
    kLeaves,
    kHiddenObjects,
    kBats,
    kGlow,
    kHalos,
    kSounds,
    kPassCount
};
const char* const kPassNames[kPassCount] = {"the scene's update (all below)",
                                            "camera director",
                                            "bat flock update",
                                            "shadow volumes update",
                                            "characters' update (scripts)",
                                            "skeletons",
                                            "falling star",
                                            "sky pass (the reflection's too)",
                                            "backdrops",
                                            "water fog",
                                            "smoke",
                                            "water's render targets",
                                            "hiding and showing the characters",
                                            "water surface",
                                            "characters' pass",
                                            "projected shadows",
                                            "grass",
                                            "leaves",
                                            "lamps (hidden objects)",
                                            "bats",
                                            "glow",
                                            "light halos (the reflection's too)",
                                            "sounds"};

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
    // The sky as the build makes it, then the catalogue's load and the star buffer's build
    // again, timed apart (median of kStarRepeats) with what they hold.
    void InitStarrySky() override
    {
        COstrevaneApp::InitStarrySky();
        std::vector<double> loads;
        std::vector<double> builds;
        for (int i = 0; i < kStarRepeats; ++i) {
            double start = Seconds();
            m_StarrySky.LoadCatalogue();
            loads.push_back(Seconds() - start);
            start = Seconds();
            m_StarrySky.BuildStarBuffer();
            builds.push_back(Seconds() - start);
        }
        catalogueLoadSeconds = Percentile(loads, 0.5);
        starBufferSeconds = Percentile(builds, 0.5);
        const std::vector<StarRecord>& catalogue = m_StarrySky.GetCatalogue();
        catalogueStars = catalogue.size();
        catalogueBytes = catalogue.capacity() * sizeof(StarRecord);
        // Texts longer than the string's own buffer live on the heap.
        const auto heapBytes = [](const std::string& text) {
            return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
        };
        for (const StarRecord& star : catalogue)
            catalogueBytes += heapBytes(star.spectralClass) + heapBytes(star.constellation) +
                              heapBytes(star.bayerLetter) + heapBytes(star.properName);
        starsInBuffer = m_StarrySky.GetStarCount();
        starBufferBytes = m_StarrySky.GetVertexCount() * sizeof(StarrySky::StarVertex) +
                          static_cast<size_t>(m_StarrySky.GetStarCount()) * 6 * sizeof(DWORD);
    }
    HRESULT Render() override
    {
        RecordingDevice* device = m_pPlatform ? m_pPlatform->Direct3D()->Device() : nullptr;
        const double previousPresent = m_PresentAt;
        const double start = Seconds();
        // The previous frame: its calls up to the present, and its present and the loop's
        // pass up to here. Only frames after a replay are paired with one.
        if (!frameStarts.empty() && previousPresent > frameStarts.back() && replaySeconds.size() > frameCalls.size()) {
            frameCalls.push_back(previousPresent - frameStarts.back());
            framePresents.push_back(start - previousPresent);
        }
        if (device && frameStarts.size() == kCapturedFrame && capturedCalls == 0) {
            device->CaptureCalls(false);
            capturedCalls = device->CapturedCallCount();
            device->SetBeforePresent([this] {
                if (m_PresentAt == 0.0)
                    m_PresentAt = Seconds();
            });
        }
        // The interval that holds the capture and every replay is left out.
        if (!frameStarts.empty() && capturedCalls == 0)
            frameIntervals.push_back(start - frameStarts.back());
        if (device && capturedCalls > 0)
            ReplayCapturedFrame(device);
        m_PresentAt = 0.0;
        frameStarts.push_back(Seconds());
        if (device && frameStarts.size() == kCapturedFrame)
            device->CaptureCalls(true);

        std::fill(std::begin(m_PassFrame), std::end(m_PassFrame), 0.0);
        m_UpdatePasses = 0.0;
        const HRESULT result = COstrevaneApp::Render();
        frameSeconds.push_back(Seconds() - frameStarts.back());
        if (capturedCalls > 0) {
            for (int pass = 0; pass < kPassCount; ++pass)
                passSeconds[pass].push_back(m_PassFrame[pass]);
            updateRestSeconds.push_back(m_PassFrame[kUpdate] - m_UpdatePasses);
        }
        window = m_hWnd;
        mainThread = GetCurrentThreadId();
        if (++framesRendered == kFramesBeforePause)
            SetEvent(framesBeforePause);
        if (frameSeconds.size() == 1) {
            account = DeviceStateManager::Instance().GetVideoMemoryAccount();
            heapBytes = HeapBytesInUse();
            luaKilobytes = m_pUnitController ? lua_gc(m_pUnitController->GetLuaState(), LUA_GCCOUNT, 0) : 0;
            PROCESS_MEMORY_COUNTERS_EX memory = {};
            memory.cb = sizeof(memory);
            if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                     sizeof(memory)))
                privateBytes = memory.PagefileUsage;
        }
        return result;
    }
    void Update() override
    {
        Timed(kUpdate, [this] { COstrevaneApp::Update(); });
    }
    void UpdateCamera() override
    {
        Timed(kCamera, [this] { COstrevaneApp::UpdateCamera(); });
    }
    void UpdateBoids() override
    {
        Timed(kBoids, [this] { COstrevaneApp::UpdateBoids(); });
    }
    void UpdateShadowVolumes() override
    {
        Timed(kShadowVolumes, [this] { COstrevaneApp::UpdateShadowVolumes(); });
    }
    void UpdateUnits() override
    {
        Timed(kUnitsUpdate, [this] { COstrevaneApp::UpdateUnits(); });
    }
    void UpdateSkeletons() override
    {
        Timed(kSkeletons, [this] { COstrevaneApp::UpdateSkeletons(); });
    }
    void UpdateFallingStar() override
    {
        Timed(kFallingStar, [this] { COstrevaneApp::UpdateFallingStar(); });
    }
    void RenderSkyPass() override
    {
        Timed(kSky, [this] { COstrevaneApp::RenderSkyPass(); });
    }
    void RenderBackgrounds() override
    {
        Timed(kBackdrops, [this] { COstrevaneApp::RenderBackgrounds(); });
    }
    void UpdateWaterFog() override
    {
        Timed(kWaterFog, [this] { COstrevaneApp::UpdateWaterFog(); });
    }
    void UpdateSmoke() override
    {
        Timed(kSmoke, [this] { COstrevaneApp::UpdateSmoke(); });
    }
    void RenderWaterTextures(Camera* camera) override
    {
        Timed(kWaterTextures, [this, camera] { COstrevaneApp::RenderWaterTextures(camera); });
    }
    void HideUnits(bool restore) override
    {
        Timed(kHideUnits, [this, restore] { COstrevaneApp::HideUnits(restore); });
    }
    void RenderWaterSurface(float r, float g, float b) override
    {
        Timed(kWaterSurface, [this, r, g, b] { COstrevaneApp::RenderWaterSurface(r, g, b); });
    }
    void RenderUnits() override
    {
        Timed(kUnits, [this] { COstrevaneApp::RenderUnits(); });
    }
    void RenderShadowCasters() override
    {
        Timed(kShadowCasters, [this] { COstrevaneApp::RenderShadowCasters(); });
    }
    void RenderGrass() override
    {
        Timed(kGrass, [this] { COstrevaneApp::RenderGrass(); });
    }
    void RenderLeaves() override
    {
        Timed(kLeaves, [this] { COstrevaneApp::RenderLeaves(); });
    }
    void RenderHiddenObjects(const std::vector<GeomObject*>& objects) override
    {
        Timed(kHiddenObjects, [this, &objects] { COstrevaneApp::RenderHiddenObjects(objects); });
    }
    void RenderBats() override
    {
        Timed(kBats, [this] { COstrevaneApp::RenderBats(); });
    }
    void RenderGlow() override
    {
        Timed(kGlow, [this] { COstrevaneApp::RenderGlow(); });
    }
    void RenderLightHalos() override
    {
        Timed(kHalos, [this] { COstrevaneApp::RenderLightHalos(); });
    }
    void UpdateSounds() override
    {
        Timed(kSounds, [this] { COstrevaneApp::UpdateSounds(); });
    }

    void OnMonitorPower(bool on) override
    {
        COstrevaneApp::OnMonitorPower(on);
        if (!on)
            monitorsOffSeen = true;
    }

    double buildSeconds = 0.0;
    double catalogueLoadSeconds = 0.0;
    double starBufferSeconds = 0.0;
    size_t catalogueStars = 0;
    size_t catalogueBytes = 0;
    size_t starsInBuffer = 0;
    size_t starBufferBytes = 0;
    std::vector<double> frameSeconds;
    std::vector<double> frameStarts;
    std::vector<double> frameIntervals;
    // Whole replays, and their calls up to the present and their presents apart.
    std::vector<double> replaySeconds;
    std::vector<double> replayCalls;
    std::vector<double> replayPresents;
    // The frames after a replay: the render hook's start to the present, and the present.
    std::vector<double> frameCalls;
    std::vector<double> framePresents;
    // Per pass, its time in each frame after the capture; and the update's time outside the
    // passes it calls.
    std::vector<double> passSeconds[kPassCount];
    std::vector<double> updateRestSeconds;
    size_t capturedCalls = 0;
    HRESULT replayResult = S_OK;
    DeviceStateManager::VideoMemoryAccount account = {};
    // After the first frame: the busy bytes of every heap, Lua's share, the private bytes.
    size_t heapBytes = 0;
    int luaKilobytes = 0;
    size_t privateBytes = 0;
    std::atomic<unsigned> framesRendered{0};
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> mainThread{0};
    std::atomic<bool> monitorsOffSeen{false};
    // Set at the kFramesBeforePause-th frame, and when the run ends (whichever comes first).
    HANDLE framesBeforePause = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);

private:
    template <class Step> void Timed(Pass pass, Step step)
    {
        const double start = Seconds();
        ++m_Depth;
        step();
        --m_Depth;
        const double seconds = Seconds() - start;
        m_PassFrame[pass] += seconds;
        // A pass the update calls itself, not one inside another pass.
        if (pass != kUpdate && m_Depth == 1)
            m_UpdatePasses += seconds;
    }

    void ReplayCapturedFrame(RecordingDevice* device)
    {
        m_PresentAt = 0.0;
        const double start = Seconds();
        const HRESULT result = device->Replay();
        const double end = Seconds();
        replaySeconds.push_back(end - start);
        replayCalls.push_back(m_PresentAt - start);
        replayPresents.push_back(end - m_PresentAt);
        if (FAILED(result) && SUCCEEDED(replayResult))
            replayResult = result;
    }

    // When the first Present since the last reset reached the device (0: none yet).
    double m_PresentAt = 0.0;
    // The passes' times in the frame being rendered; how deep the passes being timed are
    // nested, and the time of the passes the update calls itself.
    double m_PassFrame[kPassCount] = {};
    int m_Depth = 0;
    double m_UpdatePasses = 0.0;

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

// The engine's CPU time per frame (render hook start to the Present call, so the device calls
// the frame makes included) over the replay's time to issue the same calls, pair by pair.
void PrintEngineCost(const std::vector<double>& frameCalls, const std::vector<double>& framePresents,
                     const std::vector<double>& replayCalls, const std::vector<double>& replayPresents)
{
    const size_t pairs = std::min(frameCalls.size(), replayCalls.size());
    if (pairs == 0) {
        std::printf("engine CPU cost: no frame followed a replay\n");
        return;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs; ++i)
        ratios.push_back(frameCalls[i] / replayCalls[i]);
    std::printf("engine CPU cost: %zu interleaved pairs; hook start to Present median %.2f ms, replay's calls to "
                "Present median %.2f ms; ratio median %.3f, interquartile range %.3f to %.3f (target at most "
                "1.10)\n",
                pairs, Percentile(frameCalls, 0.5) * 1000.0, Percentile(replayCalls, 0.5) * 1000.0,
                Percentile(ratios, 0.5), Percentile(ratios, 0.25), Percentile(ratios, 0.75));
    std::printf("present and driver: the frame's Present to the next render hook median %.2f ms, the replay's "
                "Present median %.2f ms\n",
                Percentile(framePresents, 0.5) * 1000.0, Percentile(replayPresents, 0.5) * 1000.0);
}

// Each pass's median time per frame after the capture (its mean in brackets: the machine's
// load shows in the means first), against the median time from the render hook's start to the
// Present call. What no timer covers comes last: the update's rest frame by frame, and the
// hook's time outside the update from the medians.
void PrintPasses(const std::vector<double> (&passes)[kPassCount], const std::vector<double>& updateRest,
                 const std::vector<double>& frameCalls)
{
    if (passes[kUpdate].empty() || frameCalls.empty())
        return;
    const double hook = Percentile(frameCalls, 0.5);
    std::printf("the render hook's passes, median (mean) per frame over %zu frames; hook start to Present median "
                "%.1f us:\n",
                passes[kUpdate].size(), hook * 1e6);
    const auto print = [hook](const char* name, const std::vector<double>& times) {
        const double median = Percentile(times, 0.5);
        std::printf("  %-44s %7.1f us (%7.1f us) %5.1f %%\n", name, median * 1e6, Mean(times) * 1e6,
                    median / hook * 100.0);
    };
    for (int pass = 0; pass < kPassCount; ++pass)
        print(kPassNames[pass], passes[pass]);
    print("rest of the update: scene tree, main scene", updateRest);
    const double outside = hook - Percentile(passes[kUpdate], 0.5) - Percentile(passes[kSounds], 0.5);
    std::printf("  %-44s %7.1f us               %5.1f %%\n", "outside the update: clear, text, fade", outside * 1e6,
                outside / hook * 100.0);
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
    std::vector<double> replayCalls;
    std::vector<double> replayPresents;
    std::vector<double> frameCalls;
    std::vector<double> framePresents;
    std::vector<double> passes[kPassCount];
    std::vector<double> updateRest;
    size_t capturedCalls = 0;
    HRESULT replayResult = S_OK;
    DeviceStateManager::VideoMemoryAccount account = {};
    {
        BenchApp app(commandLine, &platform);
        exitCode = app.RunToEnd(GetModuleHandleA(nullptr));
        build = app.buildSeconds;
        std::printf("star catalogue: %zu stars, load %.2f ms, %.2f MiB in memory; star buffer: %zu stars, build "
                    "%.2f ms, %.2f MiB of vertices and indices (medians of %d)\n",
                    app.catalogueStars, app.catalogueLoadSeconds * 1000.0, app.catalogueBytes / 1048576.0,
                    app.starsInBuffer, app.starBufferSeconds * 1000.0, app.starBufferBytes / 1048576.0, kStarRepeats);
        frames = app.frameSeconds;
        intervals = app.frameIntervals;
        replays = app.replaySeconds;
        replayCalls = app.replayCalls;
        replayPresents = app.replayPresents;
        frameCalls = app.frameCalls;
        framePresents = app.framePresents;
        std::copy(std::begin(app.passSeconds), std::end(app.passSeconds), std::begin(passes));
        updateRest = app.updateRestSeconds;
        capturedCalls = app.capturedCalls;
        replayResult = app.replayResult;
        account = app.account;
        // Wine's d3d9 keeps a system-memory copy of each managed resource (from its heaps) and the
        // software GL driver keeps its own (mapped apart); the rest of the private bytes is Wine's,
        // the GL driver's and the code's.
        const double mib = 1048576.0;
        std::printf("memory after the first frame: private bytes %.1f MiB; heaps in use %.1f MiB (ours, with Wine's "
                    "DLLs' allocations and the device's managed copies), of which the star catalogue %.1f MiB and "
                    "Lua %.1f MiB; device resources %.1f MiB; the rest %.1f MiB\n",
                    app.privateBytes / mib, app.heapBytes / mib, app.catalogueBytes / mib, app.luaKilobytes / 1024.0,
                    app.account.total / mib,
                    (static_cast<double>(app.privateBytes) - static_cast<double>(app.heapBytes)) / mib);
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
    std::printf("captured frame %zu: %zu device calls, replayed before each later frame (%zu times)%s\n",
                kCapturedFrame, capturedCalls, replays.size(),
                SUCCEEDED(replayResult) ? "" : " (a replayed call FAILED)");
    // Whole frames before the capture (hook start to hook start, present included) against the
    // replays of the frame's calls, present included; the screenshot frames are among the
    // intervals but the medians leave them out.
    PrintOverhead("engine overhead", intervals, replays);
    PrintEngineCost(frameCalls, framePresents, replayCalls, replayPresents);
    PrintPasses(passes, updateRest, frameCalls);
    return exitCode;
}

// The process's processor time in 100 ns units. Under Wine the host's own account of the process
// is read (its /proc/self/stat through the Z: drive, utime and stime in clock ticks of 10 ms):
// Wine's GetProcessTimes reads 0 on some hosts. Elsewhere GetProcessTimes.
ULONGLONG ProcessCpuHundredNanoseconds()
{
    if (FILE* stat = std::fopen("Z:\\proc\\self\\stat", "rb")) {
        char text[1024] = {};
        const size_t length = std::fread(text, 1, sizeof(text) - 1, stat);
        std::fclose(stat);
        // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
        const char* rest = std::strrchr(text, ')');
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        if (length > 0 && rest &&
            std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
            return (utime + stime) * 100000ull;
    }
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

// CPU time (100 ns units) of each thread of the process by thread id.
std::map<DWORD, ULONGLONG> ThreadCpuTimes()
{
    std::map<DWORD, ULONGLONG> times;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return times;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
            times[entry.th32ThreadID] = ((static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime) +
                                        ((static_cast<ULONGLONG>(user.dwHighDateTime) << 32) | user.dwLowDateTime);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return times;
}

// The module a thread started in (from its start address), or "?".
std::string ThreadModule(DWORD id)
{
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    // THREADINFOCLASS ThreadQuerySetWin32StartAddress
    constexpr int kStartAddress = 9;
    std::string name = "?";
    const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    void* start = nullptr;
    HMODULE module = nullptr;
    char path[MAX_PATH] = {};
    if (thread && query && query(thread, kStartAddress, &start, sizeof(start), nullptr) == 0 &&
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(start), &module) &&
        GetModuleFileNameA(module, path, MAX_PATH)) {
        name = path;
        name = name.substr(name.find_last_of('\\') + 1);
    }
    if (thread)
        CloseHandle(thread);
    return name;
}

// A bound, not a pace: the scene build and the first frames take minutes on a loaded machine.
constexpr DWORD kFirstFramesWaitMs = 600000;
// How long the paused wallpaper is watched.
constexpr DWORD kWatchMs = 30000;

// What a screensaver start does to a running wallpaper, then thirty seconds of watching.
void PauseAndWatch(BenchApp* app)
{
    const HANDLE waits[] = {app->framesBeforePause, app->ended};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kFirstFramesWaitMs);
    if (woken != WAIT_OBJECT_0) {
        if (woken == WAIT_OBJECT_0 + 1)
            std::printf("paused: NOT MEASURED, the wallpaper ended after %u of the %u frames before the pause\n",
                        app->framesRendered.load(), kFramesBeforePause);
        else
            std::printf("paused: NOT MEASURED, the wallpaper rendered %u of the %u frames before the pause in %lu "
                        "s\n",
                        app->framesRendered.load(), kFramesBeforePause, kFirstFramesWaitMs / 1000);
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
    const std::map<DWORD, ULONGLONG> threadsBefore = ThreadCpuTimes();
    const ULONGLONG cpuBefore = ProcessCpuHundredNanoseconds();
    const double start = Seconds();
    Sleep(kWatchMs);
    const double wall = Seconds() - start;
    const ULONGLONG cpu = ProcessCpuHundredNanoseconds() - cpuBefore;
    const std::map<DWORD, ULONGLONG> threadsAfter = ThreadCpuTimes();
    const unsigned frames = app->framesRendered.load() - framesBefore;

    std::printf("paused with the monitors off: %u frames rendered in %.1f s (must be 0), process CPU time %.1f ms "
                "(%.2f %% of one core)\n",
                frames, wall, static_cast<double>(cpu) / 10000.0,
                static_cast<double>(cpu) / 10000.0 / (wall * 1000.0) * 100.0);
    // Which threads woke: the main thread is the one that runs the application's loop.
    for (const auto& [id, after] : threadsAfter) {
        const auto before = threadsBefore.find(id);
        const ULONGLONG spent = after - (before == threadsBefore.end() ? 0 : before->second);
        if (spent >= 10000)
            std::printf("  thread %lu (started in %s)%s: %.1f ms\n", id, ThreadModule(id).c_str(),
                        id == app->mainThread.load() ? ", the main loop" : "", static_cast<double>(spent) / 10000.0);
    }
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
        SetEvent(app.ended);
        watcher.join();
        CloseHandle(app.framesBeforePause);
        CloseHandle(app.ended);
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

/*
 * Checks the test kit and the machine the tests run on. RealDevice supplies a Direct3D 9 device
 * whose render targets are cleared or drawn, then read back as row-major 32-bit pixels.
 * RecordingDevice wraps that device so calls can be recorded, captured, replayed and scripted, and
 * pixels drawn live are compared with those from a replay. Other tests read RCDATA resources and
 * the embedded manifest, create a DirectSound buffer, run test_launcher.exe on commands to compare
 * exit codes, and check that the desktop's process belongs to no job.
 */
#include "ProgramRun.h"
#include "RealDevice.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dsound.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Finds this module's RCDATA resource by name and copies its bytes; an unknown name or failed load
// gives an empty string.
std::string LoadRcData(const char* name)
{
    HRSRC res = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!res)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, res);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, res));
}

} // namespace

TEST(Device, ClearsRenderTargetAndReadsBackExactColour)
{
    RealDevice rd(64, 64);
    ASSERT_TRUE(rd.IsValid()) << "CreateDevice returned 0x" << std::hex << rd.Result();
    IDirect3DDevice9* dev = rd.Device();

    // A 32 by 16 target, so ReadPixels must return 512 values indexed y * 32 + x.
    IDirect3DSurface9* rt = rd.CreateRenderTarget(32, 16);
    ASSERT_NE(rt, nullptr);
    ASSERT_EQ(dev->SetRenderTarget(0, rt), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0), D3D_OK);
    // D3DRECT holds x1, y1, x2, y2 with the right and bottom edges excluded, so only x 8..11 on
    // rows 4 and 5 (eight pixels) turn green.
    const D3DRECT corner = {8, 4, 12, 6};
    ASSERT_EQ(dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);

    const std::vector<std::uint32_t> px = rd.ReadPixels(rt);
    ASSERT_EQ(px.size(), 32u * 16u);
    // Every pixel is compared with its exact colour, alpha included.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 32; ++x) {
            const bool inCorner = x >= 8 && x < 12 && y >= 4 && y < 6;
            ASSERT_EQ(px[y * 32 + x], inCorner ? 0xFF00FF00u : 0x80402010u) << "pixel " << x << "," << y;
        }
    rt->Release();
}

TEST(RecordingDevice, CapturedFrameReplaysToTheSamePixelsFromItsOwnCopies)
{
    RealDevice rd(64, 64);
    ASSERT_TRUE(rd.IsValid()) << "CreateDevice returned 0x" << std::hex << rd.Result();
    // Calls made through the wrapper reach the real device; those made during a capture are also
    // kept for Replay.
    RecordingDevice device(rd.Device());
    IDirect3DSurface9* rt = rd.CreateRenderTarget(32, 32);
    ASSERT_NE(rt, nullptr);
    IDirect3DSurface9* backBuffer = nullptr;
    // Fetched so that the captured frame ends by rebinding the back buffer, as its replay will
    // too.
    ASSERT_EQ(rd.Device()->GetRenderTarget(0, &backBuffer), D3D_OK);

    struct Vertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    // Pre-transformed (XYZRHW) vertices in pixels: a right triangle with its corner at (2,2) and
    // legs reaching 30.
    Vertex triangle[3] = {{2, 2, 0.5f, 1, 0xFFFF0000u}, {30, 2, 0.5f, 1, 0xFFFF0000u}, {2, 30, 0.5f, 1, 0xFFFF0000u}};
    // Height 16 limits drawing to rows 0..15 of the 32-row target, which the check at row 20
    // relies on.
    D3DVIEWPORT9 viewport = {0, 0, 32, 16, 0.0f, 1.0f};
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;

    device.CaptureCalls(true);
    device.SetRenderTarget(0, rt);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    device.SetViewport(&viewport);
    device.SetTransform(D3DTS_WORLD, &identity);
    device.SetRenderState(D3DRS_LIGHTING, FALSE);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device.SetTexture(0, nullptr);
    device.SetPixelShader(nullptr);
    device.SetVertexShader(nullptr);
    device.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device.BeginScene(), D3D_OK);
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
    device.EndScene();
    device.SetRenderTarget(0, backBuffer);
    device.CaptureCalls(false);
    const std::vector<std::uint32_t> drawn = rd.ReadPixels(rt);
    // (1,1) lies outside the triangle and (4,4) inside both triangle and viewport. (4,20) is
    // inside the triangle, since 4 + 20 < 32, but below the viewport.
    ASSERT_EQ(drawn[1 * 32 + 1], 0xFF102030u) << "outside the triangle: the clear colour";
    ASSERT_EQ(drawn[4 * 32 + 4], 0xFFFF0000u) << "inside the triangle and the viewport: drawn";
    ASSERT_EQ(drawn[20 * 32 + 4], 0xFF102030u) << "below the viewport: not drawn";

    // What the calls pointed to changes after the capture, and the target is cleared: the
    // replay draws the same frame from its own copies.
    for (Vertex& v : triangle)
        v.colour = 0xFF00FF00u;
    viewport.Height = 32;
    // These go straight to the real device, so they are not captured. The white clear leaves only
    // the replay to restore the pixels.
    ASSERT_EQ(rd.Device()->SetRenderTarget(0, rt), D3D_OK);
    ASSERT_EQ(rd.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    ASSERT_EQ(rd.Device()->SetRenderTarget(0, backBuffer), D3D_OK);
    // The record count before the replay, compared after it.
    const size_t records = device.Records().size();
    ASSERT_GT(device.CapturedCallCount(), 0u);
    ASSERT_EQ(device.Replay(), D3D_OK);
    EXPECT_EQ(rd.ReadPixels(rt), drawn) << "the replay draws the captured frame's pixels";
    EXPECT_EQ(device.Records().size(), records) << "the replay goes past the records";

    // AddRef then Release returns the current reference count without changing it. Comparing it
    // before and after ClearCapture shows the references the capture held on rt.
    rt->AddRef();
    const ULONG heldByCapture = rt->Release();
    device.ClearCapture();
    rt->AddRef();
    EXPECT_LT(rt->Release(), heldByCapture) << "ClearCapture releases the references it took";
    EXPECT_EQ(device.CapturedCallCount(), 0u);
    backBuffer->Release();
    rt->Release();
}

TEST(RecordingDevice, WithoutRecordsCallsStillReachTheDeviceTheCaptureAndTheScripts)
{
    RealDevice rd(64, 64);
    ASSERT_TRUE(rd.IsValid()) << "CreateDevice returned 0x" << std::hex << rd.Result();
    RecordingDevice device(rd.Device());
    IDirect3DSurface9* rt = rd.CreateRenderTarget(8, 8);
    ASSERT_NE(rt, nullptr);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(rd.Device()->GetRenderTarget(0, &backBuffer), D3D_OK);
    unsigned heard = 0;
    // The listener is called once for each record added.
    device.SetListener([&heard](const RecordingDevice::Record&) { ++heard; });

    // Records off, capture on: the calls below must still reach the device and the capture but add
    // no record.
    device.RecordCalls(false);
    device.CaptureCalls(true);
    device.SetRenderTarget(0, rt);
    device.SetRenderState(D3DRS_LIGHTING, FALSE);
    const float constants[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    device.SetVertexShaderConstantF(0, constants, 1);
    const D3DMATERIAL9 material = {};
    device.SetMaterial(&material);
    device.SetStreamSource(0, nullptr, 0, 0);
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    device.SetRenderTarget(0, backBuffer);
    device.CaptureCalls(false);
    device.ScriptResult(RecordingDevice::Call::Reset, D3DERR_DEVICELOST);
    EXPECT_EQ(device.Reset(nullptr), D3DERR_DEVICELOST) << "scripts still answer";

    EXPECT_TRUE(device.Records().empty());
    EXPECT_EQ(heard, 0u) << "the listener hears of no record";
    EXPECT_EQ(rd.ReadPixels(rt)[0], 0xFF336699u) << "the calls reached the real device";
    // Seven calls are made while capturing, from the first SetRenderTarget to the second.
    EXPECT_GE(device.CapturedCallCount(), 7u) << "the capture kept the calls";

    device.RecordCalls(true);
    device.SetRenderState(D3DRS_LIGHTING, TRUE);
    // Only this SetRenderState is counted, because the earlier one was made with records off.
    EXPECT_EQ(device.Count(RecordingDevice::Call::SetRenderState), 1u);
    EXPECT_EQ(heard, 1u);
    // Drops the capture's references before the surfaces are released below.
    device.ClearCapture();
    backBuffer->Release();
    rt->Release();
}

TEST(Resources, GeneratedDataIsFoundByNameWithoutRegardToCase)
{
    // 512 bytes: the first half runs from 0 up to 255, the second half back down from 255 to 0,
    // since index 511 - i holds i.
    std::string expected(512, '\0');
    for (int i = 0; i < 256; ++i) {
        expected[i] = static_cast<char>(i);
        expected[511 - i] = static_cast<char>(i);
    }
    // The three spellings differ only in case and must all find the same resource.
    for (const char* name : {"sample.bin", "SAMPLE.BIN", "Sample.Bin"})
        EXPECT_EQ(LoadRcData(name), expected) << name;
}

TEST(Resources, FileNameWithDashKeepsItsBytes)
{
    EXPECT_EQ(LoadRcData("FIXTURE-TEXT.TXT"), "A text file embedded as a resource.\r\nSecond line.\r\n");
}

TEST(Resources, UnknownNameIsNotFound)
{
    EXPECT_EQ(FindResourceA(nullptr, "MISSING.BIN", MAKEINTRESOURCEA(10)), nullptr);
}

TEST(Resources, ApplicationManifestIsEmbedded)
{
    // The manifest is found by numeric ID 1 of type 24, not by name.
    const HRSRC manifest = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(nullptr, manifest))),
                           SizeofResource(nullptr, manifest));
    EXPECT_NE(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 entry";
}

TEST(Sound, DirectSoundHasADeviceOnAHeadlessMachine)
{
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    // Priority level is set against the desktop window, as the test creates no window of its own.
    ASSERT_EQ(ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);

    // 16-bit mono at 22050 Hz gives a block align of 2 and 44100 bytes a second, so the 4410-byte
    // buffer holds a tenth of a second. DirectSound needs 3D buffers to be mono.
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 44100;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = 4410;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK) << "mono 3D buffer";
    if (buffer)
        buffer->Release();
    ds->Release();
}

namespace {

// Runs the test launcher beside this program on a command and gives its exit code.
DWORD RunThroughLauncher(const std::wstring& command)
{
    wchar_t self[MAX_PATH] = {};
    // The launcher is looked for beside this program: the path up to and including the last
    // backslash, plus test_launcher.exe.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring launcher = self;
    launcher = launcher.substr(0, launcher.find_last_of(L'\\') + 1) + L"test_launcher.exe";
    std::wstring commandLine = L"\"" + launcher + L"\" " + command;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets the string's own buffer. A
    // failure to start gives 0xFFFFFFFF.
    if (!CreateProcessW(launcher.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0xFFFFFFFF;
    // Waits up to ProgramRun::kDefaultWaitMs, then reads the exit code and closes both handles.
    WaitForSingleObject(process.hProcess, ProgramRun::kDefaultWaitMs);
    DWORD exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

} // namespace

TEST(TestLauncher, EndsWithTheStartedProgramsExitCode)
{
    struct Case
    {
        const wchar_t* command;
        DWORD expected;
    } cases[] = {
        {L"cmd.exe /c exit 0", 0},
        {L"cmd.exe /c exit 3", 3},
        // Only the low byte reaches the host, so a code ending in a zero byte stays a failure.
        {L"cmd.exe /c exit 256", 1},
        {L"", 2},
        {L"no-such-program.exe", 2},
    };
    // Each failure message carries the command, narrowed to char.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, RunThroughLauncher(c.command)) << std::string(c.command, c.command + wcslen(c.command));
}

// The desktop's process (Wine's explorer.exe) runs outside every test's job, so that no test's
// end takes it, and the X windows of the desktop, from under the tests still running: the test
// command starts it through desktop_keeper.exe before the tests.
TEST(TestRun, TheDesktopsProcessIsInNoTestsJob)
{
    DWORD desktopProcess = 0;
    // The process that owns the desktop window must exist and must not be this program.
    GetWindowThreadProcessId(GetDesktopWindow(), &desktopProcess);
    ASSERT_NE(desktopProcess, 0u);
    ASSERT_NE(desktopProcess, GetCurrentProcessId());
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, desktopProcess);
    ASSERT_NE(process, nullptr) << GetLastError();
    // inJob starts TRUE so that a failed IsProcessInJob cannot pass as not in a job. The null job
    // handle asks about any job.
    BOOL inJob = TRUE;
    EXPECT_TRUE(IsProcessInJob(process, nullptr, &inJob)) << GetLastError();
    EXPECT_FALSE(inJob) << "the desktop's process runs in a test's job";
    CloseHandle(process);
}

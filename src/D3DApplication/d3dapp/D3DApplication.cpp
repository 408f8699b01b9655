/*
 * Implements the parts of the base application that need no device. The constructor and destructor
 * register the one instance, parse the testing-mode switch and open the outside manager's events.
 * Alongside them are the default, do-nothing virtual operations and the window-procedure
 * trampoline to the current instance. Small helpers cover video memory, timed sleeps, the program
 * folder, fatal errors and monitor-to-adapter lookups.
 */
#include "d3dapp/D3DApplication.h"

#include "d3dapp/FrameworkPlatform.h"

#include "Engine/GlobalTimer.h"
#include "Engine/MultimediaTimer.h"
#include "Log.h"

#include <mmsystem.h>

#include <cctype>
#include <climits>
#include <cstring>

// Set by the constructor and cleared by the destructor of the same object. StaticWndProc and the
// analytics start read it.
CD3DApplication* g_pD3DApp = nullptr;
FrameworkErrorCallback g_pfnErrorCallback = nullptr;
HINSTANCE g_hD3DAppInstance = nullptr;

namespace {

// The events of the outside screensaver manager; the framework only opens them.
const char kManagerStopTimerEvent[] = "Tavrenik screensaver manager event stop timer";
const char kManagerStartTimerEvent[] = "Tavrenik screensaver manager event start timer";
const char kManagerRestartTimerEvent[] = "Tavrenik screensaver manager event restart timer";
const char kManagerMonitorPowerOffEvent[] = "Tavrenik screensaver manager event monitor power off";

// The framework's source path in fatal-error lines.
const char kFrameworkSourcePath[] = "src\\D3DApplication\\d3dapp";

// Reads one decimal number at text; advances text past it. False without a digit or when
// the number does not fit an int (text then stops at the first digit that overflowed).
bool ReadDecimal(const char*& text, int* value, bool* overflow)
{
    // Returns false without consuming anything when no digit is at text. The comma check in
    // ParseTestingMode relies on text stopping at the first non-digit.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    long long number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        number = number * 10 + (*text - '0');
        // The check runs after each digit, so number never exceeds INT_MAX before the next
        // multiply and the long long cannot overflow. "2147483648" trips it on its last digit.
        if (number > INT_MAX) {
            *overflow = true;
            return false;
        }
    }
    *value = static_cast<int>(number);
    return true;
}

// Nulls the handle after closing it, so a second call does nothing.
void CloseIfOpen(HANDLE& handle)
{
    if (handle) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

} // namespace

bool CD3DApplication::ParseTestingMode(const char* commandLine, int* shots, int* leadSeconds, int* intervalSeconds)
{
    static const char kSwitch[] = "/TESTINGMODE=";
    if (!commandLine)
        return false;
    // Each occurrence is tried in turn, searching again from one character past the last, so a
    // malformed switch does not hide a valid one later in the line.
    for (const char* at = std::strstr(commandLine, kSwitch); at; at = std::strstr(at + 1, kSwitch)) {
        const char* text = at + sizeof(kSwitch) - 1;
        int values[3];
        bool overflow = false;
        bool matched = true;
        for (int i = 0; i < 3 && matched; ++i) {
            // Every number after the first needs a comma right before it. "5,2,10" gives 5, 2 and
            // 10, while "5;2;10" fails at the semicolon and the next occurrence is tried.
            if (i > 0 && *text++ != ',') {
                matched = false;
                break;
            }
            matched = ReadDecimal(text, &values[i], &overflow);
        }
        // An overflow ends the whole search at once, even when a later occurrence would be valid.
        if (overflow) {
            LogPrintf(&g_Log, "Testing mode switch ignored: a number is out of range\n");
            return false;
        }
        // The outputs are written only on a full match, so partial matches leave them unchanged.
        if (matched) {
            *shots = values[0];
            *leadSeconds = values[1];
            *intervalSeconds = values[2];
            return true;
        }
    }
    return false;
}

CD3DApplication::CD3DApplication(const char* commandLine) : m_Adapters(kMaxAdapters)
{
    g_pD3DApp = this;

    if (ParseTestingMode(commandLine, &m_nTestShots, &m_nTestLeadSeconds, &m_nTestIntervalSeconds)) {
        m_bTestingMode = true;
        EnableDebugTime();
    }

    // The frame clock is the process-wide timer and is not owned. The application timer is created
    // here and deleted by the destructor.
    m_pFrameClock = GetGlobalTimer();
    m_pAppTimer = new CMultimediaTimer;

    // OpenEventA gives null when the manager has not created the event, and CloseIfOpen then skips
    // that handle. The first three handles are opened only to be set or reset; the power-off one
    // is opened only to be waited on.
    m_hMonitorPowerTimerStopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kManagerStopTimerEvent);
    m_hMonitorPowerTimerStartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kManagerStartTimerEvent);
    m_hMonitorPowerTimerRestartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kManagerRestartTimerEvent);
    m_hMonitorPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, kManagerMonitorPowerOffEvent);
}

CD3DApplication::~CD3DApplication()
{
    CloseIfOpen(m_hMonitorPowerTimerStopEvent);
    CloseIfOpen(m_hMonitorPowerTimerStartEvent);
    CloseIfOpen(m_hMonitorPowerTimerRestartEvent);
    CloseIfOpen(m_hMonitorPowerOffEvent);
    // The handle is cleared only when unregistering succeeds.
    if (m_hPowerNotify && GetFrameworkPlatform().UnregisterPowerNotification(m_hPowerNotify))
        m_hPowerNotify = nullptr;
    CloseIfOpen(m_hMonitorDevice);
    m_strScreenName.clear();
    m_pAnalytics.reset();
    delete m_pAppTimer;
    m_pAppTimer = nullptr;
    // The frame clock is the process's, not this object's: it is only let go.
    m_pFrameClock = nullptr;
    ReleaseWallpaperOutput();
    // Cleared only while it still points here, so another instance that registered itself stays
    // registered.
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// Default operations: each returns success, or nothing, without acting, so an application
// overrides only the steps it needs.
HRESULT CD3DApplication::PreCreateDevice()
{
    return S_OK;
}

HRESULT CD3DApplication::CheckDeviceCaps(D3DCAPS9*, DWORD, D3DFORMAT)
{
    return S_OK;
}

HRESULT CD3DApplication::InitBeforeDevice()
{
    return S_OK;
}

HRESULT CD3DApplication::InitDeviceObjects()
{
    return S_OK;
}

HRESULT CD3DApplication::RestoreDeviceObjects()
{
    return S_OK;
}

HRESULT CD3DApplication::UpdateFrame()
{
    return S_OK;
}

HRESULT CD3DApplication::Render()
{
    return S_OK;
}

HRESULT CD3DApplication::ReleaseDeviceObjects()
{
    return S_OK;
}

HRESULT CD3DApplication::DestroyDeviceObjects()
{
    return S_OK;
}

HRESULT CD3DApplication::FinalCleanup()
{
    return S_OK;
}

void CD3DApplication::ReservedHook() {}

void CD3DApplication::CheckControlEvents() {}

void CD3DApplication::SelectDisplayMode(DWORD) {}

void CD3DApplication::ReservedHook2(int) {}

std::string CD3DApplication::Translate(const std::string& text)
{
    return text;
}

void CD3DApplication::OnMonitorPower(bool) {}

void CD3DApplication::OnResumeSuspend() {}

std::string CD3DApplication::GetAppName()
{
    return "Undefined";
}

std::string CD3DApplication::GetAppTag()
{
    return "Undefined";
}

std::string CD3DApplication::GetAppVersion()
{
    return "0.0.0";
}

std::string CD3DApplication::GetLanguageCode()
{
    return "en";
}

std::string CD3DApplication::GetBuildHash()
{
    return "";
}

LRESULT CALLBACK CD3DApplication::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window can outlive the application object (a message sent while it is destroyed, a
    // window left to the process's end): such messages get the system's default answer.
    if (!g_pD3DApp)
        return DefWindowProcA(window, message, wParam, lParam);
    return g_pD3DApp->HandleWindowMessage(window, message, wParam, lParam);
}

DWORD CD3DApplication::GetFreeVideoMemory()
{
    // Neither 0xFFFFFFFF, the field's initial value, nor 0 is taken as a measurement; both fall
    // back to DirectDraw's total.
    if (m_dwVideoMemory != 0xFFFFFFFF && m_dwVideoMemory != 0)
        return m_dwVideoMemory;

    return GetFrameworkPlatform().GetDirectDrawVideoMemory();
}

void CD3DApplication::SleepMs(DWORD milliseconds)
{
    // The timer resolution is raised to m_dwTimerPeriod only around the sleep, so short sleeps are
    // not stretched to the default tick. timeBeginPeriod and timeEndPeriod must be paired with the
    // same value.
    timeBeginPeriod(m_dwTimerPeriod);
    GetFrameworkPlatform().Sleep(milliseconds);
    timeEndPeriod(m_dwTimerPeriod);
}

void CD3DApplication::GetProgramFolder(char* buffer, DWORD bufferSize)
{
    if (!buffer || bufferSize == 0)
        return;
    const DWORD length = GetModuleFileNameA(nullptr, buffer, bufferSize);
    // A length equal to the buffer size means the path was cut short, so the buffer is emptied
    // instead of returning a partial folder.
    if (length == 0 || length >= bufferSize) {
        buffer[0] = '\0';
        return;
    }
    char* lastBackslash = std::strrchr(buffer, '\\');
    // The cut is made after the backslash, so it is kept: "C:\Apps\Scene.scr" becomes "C:\Apps\".
    if (lastBackslash)
        lastBackslash[1] = '\0';
    else
        buffer[0] = '\0';
}

void CD3DApplication::RaiseFatalError(unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kFrameworkSourcePath, line);
    // Without a callback the error is only logged, and execution continues.
    if (g_pfnErrorCallback)
        g_pfnErrorCallback();
}

int CD3DApplication::MonitorIndexOfAdapter(DWORD adapter) const
{
    // Searches only the listed monitors; the first monitor with that adapter record wins.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].nAdapter == static_cast<int>(adapter))
            return static_cast<int>(i);
    return -1;
}

HWND CD3DApplication::MonitorWindowOfAdapter(DWORD adapter) const
{
    const int monitor = MonitorIndexOfAdapter(adapter);
    // A -1 from the search becomes a null window.
    return monitor < 0 ? nullptr : m_Monitors[monitor].hWnd;
}

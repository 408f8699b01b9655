// The minimal application as the main-loop, power and testing-mode tests drive it: every hook
// the loop calls is recorded in `calls` in order, the frame clock and the application timer
// are scripted clocks, and a test can script the limiter's answers and the inactive passes' wait
// and act at every idle pass.
#pragma once

#include "ClearScreenApp.h"
#include "ScriptedTimer.h"

#include <deque>
#include <functional>
#include <optional>

class LoopApp : public ClearScreenApp
{
public:
    explicit LoopApp(const char* commandLine = "");
    ~LoopApp() override;

    // Recorded as their names; PollMonitorPowerState and CanPresent run the framework's own.
    void CheckControlEvents() override;
    void PollMonitorPowerState() override;
    bool IsTimeToRender() override;
    bool CanPresent() override;
    // Recorded; resumes the frame clock as an application does after a successful reset.
    HRESULT RestoreDeviceObjects() override;
    // "OnMonitorPower on" / "OnMonitorPower off", "OnResumeSuspend".
    void OnMonitorPower(bool on) override;
    void OnResumeSuspend() override;
    // WM_USER is recorded as "WM_USER <wParam>"; then the framework's default.
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // idleWait when a test set it, else the framework's default.
    IdleWait GetIdleWait() override;

    // The limiter's next answers; the framework's limiter once they are used up.
    std::deque<bool> timeToRender;
    // Called at every idle pass with its number, from 1, before anything else of the pass.
    std::function<void(int)> onPass;
    int passes = 0;
    // What inactive passes wait for.
    std::optional<IdleWait> idleWait;

    ScriptedTimer frameClock;
    // Owned by the framework, which deletes it.
    ScriptedTimer* appTimer;

    using CD3DApplication::m_bDisableMonitorSleep;
    using CD3DApplication::m_bFrameMoving;
    using CD3DApplication::m_bMonitorOff;
    using CD3DApplication::m_bMonitorOn;
    using CD3DApplication::m_dwFrameCount;
    using CD3DApplication::m_dwMonitorOffTimeout;
    using CD3DApplication::m_dwSuspendTimeout;
    using CD3DApplication::m_FadeColor;
    using CD3DApplication::m_fFadeLevel;
    using CD3DApplication::m_fFPS;
    using CD3DApplication::m_FpsSample;
    using CD3DApplication::m_fLastHeartbeat;
    using CD3DApplication::m_fMonitorOffCountdown;
    using CD3DApplication::m_fSuspendCountdown;
    using CD3DApplication::m_hMonitorDevice;
    using CD3DApplication::m_hPowerNotify;
    using CD3DApplication::m_pAnalytics;
    using CD3DApplication::m_pSplash;
    using CD3DApplication::m_strScreenName;
};

/*
 * Implements the test application's hooks. Each hook appends its name to calls, then runs either
 * the framework's own version or a scripted answer, so a test can check the order of the loop's
 * steps. The constructor swaps the framework's application timer for a scripted one and points the
 * frame clock at the member timer. IsTimeToRender and GetIdleWait answer from scripted values
 * while any are set.
 */
#include "LoopApp.h"

LoopApp::LoopApp(const char* commandLine) : ClearScreenApp(commandLine), appTimer(new ScriptedTimer)
{
    // The base constructor made its own timer, so it is deleted before the scripted one takes its
    // place.
    delete m_pAppTimer;
    m_pAppTimer = appTimer;
    m_pFrameClock = &frameClock;
}

LoopApp::~LoopApp() = default;

void LoopApp::CheckControlEvents()
{
    ++passes;
    if (onPass)
        onPass(passes);
    calls.push_back("CheckControlEvents");
}

void LoopApp::PollMonitorPowerState()
{
    calls.push_back("PollMonitorPowerState");
    ClearScreenApp::PollMonitorPowerState();
}

bool LoopApp::IsTimeToRender()
{
    calls.push_back("IsTimeToRender");
    // Once the scripted answers run out, the framework's frame-rate limiter decides.
    if (timeToRender.empty())
        return ClearScreenApp::IsTimeToRender();
    const bool answer = timeToRender.front();
    timeToRender.pop_front();
    return answer;
}

bool LoopApp::CanPresent()
{
    calls.push_back("CanPresent");
    return ClearScreenApp::CanPresent();
}

HRESULT LoopApp::RestoreDeviceObjects()
{
    calls.push_back("RestoreDeviceObjects");
    m_pFrameClock->Resume();
    return S_OK;
}

void LoopApp::OnMonitorPower(bool on)
{
    calls.push_back(on ? "OnMonitorPower on" : "OnMonitorPower off");
}

void LoopApp::OnResumeSuspend()
{
    calls.push_back("OnResumeSuspend");
}

LRESULT LoopApp::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
        calls.push_back("WM_USER " + std::to_string(wParam));
    return ClearScreenApp::HandleWindowMessage(window, message, wParam, lParam);
}

CD3DApplication::IdleWait LoopApp::GetIdleWait()
{
    return idleWait ? *idleWait : ClearScreenApp::GetIdleWait();
}

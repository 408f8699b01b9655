/*
 * Runs the worker thread's life cycle. The constructor makes an auto-reset wake event, initially
 * unset, and asks the sound platform for a thread that enters ThreadStart. ThreadStart parks until
 * the first Wake and only then calls Run. EndThread raises the stop flag, wakes the thread and
 * joins it.
 */
#include "ThreadImpl.h"

#include "Log.h"
#include "SoundPlatform.h"

CThreadImpl::CThreadImpl()
{
    m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Without the event no thread is requested, so m_hThread stays null and EndThread returns at
    // once.
    if (!m_hWake) {
        LogPrintf(&g_Log, "CThreadImpl: CreateEvent FAILED: %u\n", static_cast<unsigned>(GetLastError()));
        return;
    }
    m_hThread = GetSoundPlatform().CreateWorkerThread(&CThreadImpl::ThreadStart, this);
}

CThreadImpl::~CThreadImpl()
{
    EndThread();
    if (m_hWake)
        CloseHandle(m_hWake);
}

void CThreadImpl::Wake()
{
    if (m_hWake)
        SetEvent(m_hWake);
}

void CThreadImpl::EndThread()
{
    if (!m_hThread)
        return;
    m_bStop.store(true);
    Wake();
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

bool CThreadImpl::Park()
{
    if (!IsStopping())
        WaitForSingleObject(m_hWake, INFINITE);
    return !IsStopping();
}

bool CThreadImpl::Rest(DWORD milliseconds)
{
    if (!IsStopping())
        WaitForSingleObject(m_hWake, milliseconds);
    return !IsStopping();
}

DWORD WINAPI CThreadImpl::ThreadStart(LPVOID self)
{
    CThreadImpl* const thread = static_cast<CThreadImpl*>(self);
    if (!thread->Park())
        return 0;
    return thread->Run();
}

// CThreadImpl: one worker thread owned by an object. The thread starts parked and runs the
// object's Run once first woken; the worker parks by waiting on its auto-reset wake event, so
// a wake that comes early is kept. The owner ends the thread (stop flag, wake, wait) before it
// releases anything the thread uses; nothing here suspends or terminates a thread. The thread
// comes from the sound platform, which may give none: the owner then runs the passes itself.
#pragma once

#include <windows.h>

#include <atomic>

class CThreadImpl
{
public:
    CThreadImpl();
    virtual ~CThreadImpl();
    CThreadImpl(const CThreadImpl&) = delete;
    CThreadImpl& operator=(const CThreadImpl&) = delete;

    HANDLE GetThreadHandle() const { return m_hThread; }
    // Lets a parked worker go on (or start); a wake while it works is kept for its next park.
    void Wake();
    // Sets the stop flag, wakes the worker and waits for its thread to end. Derived classes
    // call it first in their destructor; later calls do nothing.
    void EndThread();

protected:
    // The worker's body; its result is the thread's exit code.
    virtual DWORD Run() = 0;
    // Waits for a wake; false when the thread is to end.
    bool Park();
    // Waits the time unless woken earlier; false when the thread is to end.
    bool Rest(DWORD milliseconds);
    bool IsStopping() const { return m_bStop.load(); }

private:
    static DWORD WINAPI ThreadStart(LPVOID self);

    HANDLE m_hThread = nullptr;
    HANDLE m_hWake = nullptr;
    std::atomic<bool> m_bStop{false};
};

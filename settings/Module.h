// CModule: the module object of the screensaver module's small window layer: the instance the
// windows are made with and the message loop of the thread while one runs. It owns no window
// and no loop; WinMain brackets its use with Init and Term.
#pragma once

#include <windows.h>

class CMessageLoop;

class CModule
{
public:
    void Init(HINSTANCE instance) { m_hInstance = instance; }
    void Term()
    {
        m_hInstance = nullptr;
        m_pLoop = nullptr;
    }
    HINSTANCE GetInstance() const { return m_hInstance ? m_hInstance : GetModuleHandleA(nullptr); }

    // The thread's loop while it runs; false when one is registered already.
    bool AddMessageLoop(CMessageLoop* loop)
    {
        if (m_pLoop)
            return false;
        m_pLoop = loop;
        return true;
    }
    void RemoveMessageLoop() { m_pLoop = nullptr; }
    CMessageLoop* GetMessageLoop() const { return m_pLoop; }

private:
    HINSTANCE m_hInstance = nullptr;
    CMessageLoop* m_pLoop = nullptr;
};

extern CModule g_Module;

// Holds a Win32 critical section for one scope: entered on construction, left on destruction.
// It owns neither the section's storage nor its initialisation.
#pragma once

#include <windows.h>

class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CRITICAL_SECTION* lock) : m_pLock(lock) { EnterCriticalSection(m_pLock); }
    ~CriticalSectionLock() { LeaveCriticalSection(m_pLock); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION* m_pLock;
};

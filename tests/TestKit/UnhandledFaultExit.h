// UnhandledFaultExit: while one lives, a fault that no handler takes ends the test program at
// once with a line on the standard error and exit code 3. Under Wine such a fault would start
// the debugger and hang the run instead; the freed-memory guards use it, since a fault is how
// their poison shows a use after free.
#pragma once

#include <windows.h>

#include <cstdio>

class UnhandledFaultExit
{
public:
    UnhandledFaultExit() : m_Previous(SetUnhandledExceptionFilter(&Report)) {}
    ~UnhandledFaultExit() { SetUnhandledExceptionFilter(m_Previous); }
    UnhandledFaultExit(const UnhandledFaultExit&) = delete;
    UnhandledFaultExit& operator=(const UnhandledFaultExit&) = delete;

private:
    static LONG WINAPI Report(EXCEPTION_POINTERS* info)
    {
        std::fprintf(stderr, "Unhandled fault %08lX at %p (freed memory in use?)\n",
                     static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                     info->ExceptionRecord->ExceptionAddress);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
        return EXCEPTION_EXECUTE_HANDLER;
    }

    LPTOP_LEVEL_EXCEPTION_FILTER m_Previous;
};

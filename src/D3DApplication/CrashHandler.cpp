/*
 * Handles a crash of this process in stages. CrashExceptionFilter writes a minidump with
 * MiniDumpWriteDump, which is looked up at run time from DBGHELP.DLL, and then calls
 * g_CrashCallback. ReportCrash compares the LastErrorReportTime registry value with today's date.
 * Unless they match, it closes the log and relaunches the program with "/SHOWEXCEPTION", offering
 * the report dialog in this process if the launch fails. StampLastErrorReportTime writes that
 * value under the key built from g_CrashTitle, and both sides use FormatReportDate's "ddMMyy"
 * text, so a plain string comparison means "same day". LogExceptionContext is a separate path that
 * writes the exception, raw stack words and registers to the log.
 */
#include "CrashHandler.h"

#include "CrashReportDialog.h"
#include "Log.h"
#include "Registry.h"
#include "SystemLibrary.h"

#include <dbghelp.h>

#include <cstdint>

// Stays null until start-up assigns it; OfferCrashReport calls it only when it is set.
ReportStampCallback g_ReportStampCallback = nullptr;
// Must be set before ReportCrash or StampLastErrorReportTime runs, because it names the registry
// sub-key that both of them use.
std::string g_CrashTitle;

namespace {

// The value name shared by the read in ReportCrash and the write in StampLastErrorReportTime; both
// must use the same name.
const char kLastReportValue[] = "LastErrorReportTime";

// The local date as FormatReportDate text, so it is directly comparable with the stored stamp.
std::string Today()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatReportDate(now);
}

// DBGHELP.DLL beside the program, else the system's copy; never one found through the
// working folder or the search path.
HMODULE LoadDbgHelp()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of 0 means the call failed, and MAX_PATH means the path was truncated; in both
    // cases the copy beside the program is skipped.
    if (length > 0 && length < MAX_PATH) {
        std::string folder(path, length);
        // Keeps everything up to and including the last backslash, so the file name can be
        // appended directly.
        folder.erase(folder.find_last_of('\\') + 1);
        // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own dependencies
        // resolve from its folder as well.
        if (const HMODULE library = LoadLibraryExA((folder + "DBGHELP.DLL").c_str(), nullptr,
                                                   LOAD_WITH_ALTERED_SEARCH_PATH))
            return library;
    }
    return LoadSystemLibrary("DBGHELP.DLL");
}

// Returns false at the first step that fails: the library, the export or the output file. In that
// case no dump is written.
bool WriteMinidump(EXCEPTION_POINTERS* pointers)
{
    const HMODULE library = LoadDbgHelp();
    if (!library)
        return false;
    using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                                    PMINIDUMP_EXCEPTION_INFORMATION,
                                                    PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    // GetProcAddress yields a generic FARPROC; the pass through void* converts it to the real
    // signature.
    const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
    if (!writeDump)
        return false;
    // CREATE_ALWAYS overwrites an older dump, so the fixed path only ever holds the latest crash.
    const HANDLE file = CreateFileA(GetMinidumpPath().c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // FALSE tells the writer that the exception pointers belong to this process's own address
    // space.
    MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, FALSE};
    const BOOL written = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception,
                                   nullptr, nullptr);
    // The handle is closed before returning, so the file is complete before the callback reports
    // it.
    CloseHandle(file);
    return written != FALSE;
}

} // namespace

// GetTempPathA returns the length without the terminator. A length of 0 is a failure and MAX_PATH
// or more means the buffer was too small; either case falls back to the current folder. For
// example, a temp path of "C:\Temp\" gives "C:\Temp\minidump.dmp".
std::string GetMinidumpPath()
{
    char folder[MAX_PATH] = {};
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    return std::string(length > 0 && length < MAX_PATH ? folder : ".\\") + "minidump" + ".dmp";
}

std::string FormatReportDate(const SYSTEMTIME& date)
{
    char text[16] = {};
    // The picture pads each field to two digits: day 7 of month 11 gives "0711" followed by the
    // two-digit year. A 16-byte buffer leaves room for the six characters and the terminator.
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, &date, "ddMMyy", text, sizeof(text)))
        return std::string();
    return text;
}

std::string GetCrashReportKey()
{
    return "Software\\Tavrenik\\" + g_CrashTitle;
}

// The dump is written before the callback because the callback set at start-up (ReportCrash) ends
// the process. EXCEPTION_CONTINUE_SEARCH is returned only when no dump was written and the
// callback came back.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    const bool dumped = WriteMinidump(pointers);
    if (g_CrashCallback)
        g_CrashCallback();
    return dumped ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

void ReportCrash()
{
    std::string lastReport;
    // A stamp equal to today means a report was already sent today, so the process exits with code
    // 1 without relaunching. A failed read carries on to the relaunch.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, GetCrashReportKey(), kLastReportValue, lastReport, true)) &&
        lastReport == Today())
        TerminateProcess(GetCurrentProcess(), 1);

    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A failed or truncated path cannot be relaunched, so the process exits instead.
    if (length == 0 || length >= MAX_PATH)
        TerminateProcess(GetCurrentProcess(), 1);

    // The name is captured before Close, so the closed log file can still be attached, whether by
    // the new process or by the dialog below.
    const std::string logPath = g_Log.GetName();
    g_Log.Close();

    // The quotes keep a path with spaces as one argument. CreateProcessA may write into the
    // command line, which is why a mutable buffer is passed.
    std::string commandLine = "\"" + std::string(program) + "\" /SHOWEXCEPTION";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // The child is not waited on, so both handles are closed at once before this process ends.
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    // Reached only when the relaunch fails. The report is offered here with the log and the dump,
    // and the empty sender name selects the generated "crashreport" name.
    ShowCrashReportDialog({logPath, GetMinidumpPath()}, std::string());
}

void StampLastErrorReportTime()
{
    const std::string today = Today();
    HKEY key = nullptr;
    // The key is created when missing, and KEY_WOW64_64KEY keeps 32-bit and 64-bit builds on the
    // same registry view. If the key cannot be opened, nothing is stamped.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, GetCrashReportKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, kLastReportValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    // The flush pushes the stamp to disk, because a crashing process may end soon after.
    RegFlushKey(key);
    RegCloseKey(key);
}

LONG LogExceptionContext(EXCEPTION_POINTERS* pointers)
{
    g_Log.SetMaxLines(-1);
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const CONTEXT& context = *pointers->ContextRecord;
    LogPrintf(&g_Log, "Exception Address: <0x%llx>\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)));
    LogPrintf(&g_Log, "Exception Code: %lx\n", record.ExceptionCode);
    LogPrintf(&g_Log, "Stack:\n");

    // Words above the top of this thread's stack are never read.
    ULONG_PTR stackBottom = 0;
    ULONG_PTR stackTop = 0;
    GetCurrentThreadStackLimits(&stackBottom, &stackTop);
    // Reads 32-bit words upward from the faulting stack pointer: 40 rows of 10, at most 400 words
    // (1600 bytes).
    const auto* word = reinterpret_cast<const uint32_t*>(context.Rsp);
    for (int row = 0; row < 40; ++row) {
        for (int column = 0; column < 10; ++column, ++word) {
            // Stops a row when the next word would end past the top limit reported for this
            // thread's stack.
            if (reinterpret_cast<uintptr_t>(word + 1) > stackTop)
                break;
            LogPrintf(&g_Log, "0x%08x ", *word);
        }
        LogPrintf(&g_Log, "\n");
    }

    LogPrintf(&g_Log, "\n");
    LogPrintf(&g_Log, "Registers: \n");
    // The full 64-bit register values are printed, under the labels shown.
    LogPrintf(&g_Log, "EAX: 0x%llx\tEBX: 0x%llx\tECX: 0x%llx\tEDX: 0x%llx\n", context.Rax, context.Rbx, context.Rcx,
              context.Rdx);
    LogPrintf(&g_Log, "EDI: 0x%llx\tESI: 0x%llx\tEBP: 0x%llx\tEIP: 0x%llx\tESP: 0x%llx\n", context.Rdi, context.Rsi,
              context.Rbp, context.Rip, context.Rsp);
    LogPrintf(&g_Log, "SegCS: 0x%x\tSegDS: 0x%x\tFlags: 0x%lx\n", context.SegCs, context.SegDs, context.EFlags);
    // The callback runs after the log lines are written, so they are in the log before any report
    // step.
    if (g_CrashCallback)
        g_CrashCallback();
    return EXCEPTION_EXECUTE_HANDLER;
}

/*
 * Thin wrappers over Windows and C library calls, each turning one query or action into a plain
 * bool, size or number so callers need no Windows error handling.
 */
#include "SystemHelpers.h"

#include <windows.h>

#include <shellapi.h>

#include <cmath>
#include <cstdio>
#include <string>

bool LaunchProcess(const char* programPath, const char* arguments, bool useShell)
{
    const std::string program = programPath ? programPath : "";
    const std::string args = arguments ? arguments : "";

    if (useShell) {
        const HINSTANCE result = ShellExecuteA(nullptr, nullptr, program.c_str(), args.empty() ? nullptr : args.c_str(),
                                               nullptr, SW_SHOWNORMAL);
        // ShellExecuteA reports success with a value above 32; smaller values are error codes.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }

    // Nothing to start: Wine's CreateProcessA would read the missing command line.
    if (program.empty() && args.empty())
        return false;
    std::string commandLine = args;
    if (!program.empty())
        commandLine = "\"" + program + "\"" + (args.empty() ? "" : " " + args);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line, so it gets the string's own buffer rather
    // than c_str().
    if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), commandLine.empty() ? nullptr : &commandLine[0],
                        nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Nothing here waits on the process, so both handles are closed at once.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

uint32_t QueryFileSize(const char* path, bool* found)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        if (found)
            *found = false;
        return 0;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::fclose(file);
    if (found)
        *found = true;
    // ftell gives -1 on failure, which this check turns into 0.
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

bool Uses24HourClock()
{
    // LOCALE_ITIME is one digit, "0" or "1", so two chars hold it and its NUL.
    char format[2] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, format, sizeof(format)) == 0)
        return false;
    return format[0] == '1';
}

bool IsUserAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return checked && member;
}

bool IsGeoIdOutsideList()
{
    DWORD geoId = 0;
    // With LOCALE_RETURN_NUMBER the id arrives as a DWORD in the buffer, whose size is given in
    // characters.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IGEOID | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&geoId),
                       sizeof(geoId) / sizeof(CHAR)) == 0)
        return true;
    return geoId != 24 && geoId != 244;
}

float WrapAngle(float angle)
{
    const float fullTurn = 6.2831855f;
    float wrapped = std::fmod(angle, fullTurn);
    // fmod keeps the sign of angle: -1.0 gives -1.0, and adding a turn gives about 5.283.
    if (wrapped < 0.0f)
        wrapped += fullTurn;
    // A tiny negative remainder rounds up to a full turn, which is 0.
    return wrapped >= fullTurn ? 0.0f : wrapped;
}

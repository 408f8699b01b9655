#include "CommandLine.h"

#include <cctype>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The run of digits at text as a 32-bit number; 0 when it does not fit.
uint32_t ReadNumber(const char* text)
{
    uint64_t number = 0;
    for (; IsDigit(*text); ++text) {
        number = number * 10 + static_cast<uint64_t>(*text - '0');
        if (number > 0xFFFFFFFFull)
            return 0;
    }
    return static_cast<uint32_t>(number);
}

} // namespace

CommandLineRequest ParseCommandLine(const char* commandLine)
{
    CommandLineRequest request;
    const char* p = commandLine ? commandLine : "";
    // The program name: quoted up to its closing quote (or the end), else up to one blank.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p)
            ++p;
    } else {
        while (*p && *p != ' ')
            ++p;
        if (*p)
            ++p;
    }
    while (*p && *p != '/' && *p != '-')
        ++p;
    if (!*p)
        return request;

    const char selector = static_cast<char>(std::tolower(static_cast<unsigned char>(p[1])));
    switch (selector) {
    case 'a':
        request.mode = ChangePassword;
        break;
    case 'c':
        request.mode = Configure;
        break;
    case 'p':
        request.mode = Preview;
        break;
    case 't':
        request.mode = Ignore;
        return request;
    default:
        request.mode = Run;
        return request;
    }
    const char* digits = p + 2;
    while (*digits && !IsDigit(*digits))
        ++digits;
    request.window = ReadNumber(digits);
    return request;
}

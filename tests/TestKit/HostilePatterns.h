// HostilePatterns: the regular expressions that files and scripts have used to crash or stall
// the engine, a name long enough to show a matcher that recurses or backtracks per character,
// and a runner that does a test's compiling and matching on a thread with a small stack, so that
// anything recursing per character or per group ends the test rather than passing by luck.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace HostilePatterns
{

struct Pattern
{
    const char* rule;
    std::string text;
    // Whether RE2 takes it (then it must match the long name as `matchesLongName` says);
    // otherwise it is refused.
    bool compiles;
    bool matchesLongName;
};

// 100,000 characters of letters, digits and underscores, ending in "_Dummy01".
inline std::string LongName()
{
    std::string name;
    while (name.size() < 100000 - 8)
        name += "Fir01_a";
    name.resize(100000 - 8);
    return name + "_Dummy01";
}

inline std::string Repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

inline std::vector<Pattern> All()
{
    const std::string classes = "[[:alpha:](]*";
    return {
        {"a POSIX class holding a parenthesis, nested counted repeats",
         "(((((.*" + classes + "){6}" + classes + "){6}" + classes + "){6}" + classes + "){6}" + classes + "){6}",
         false, false},
        {"nested lookaheads", "(?=.*(?=.*(?=.*(?=.*(?=.*(?=.*))))))", false, false},
        {"42 nested lookaheads", Repeated("(?=.*", 42) + Repeated(")", 42), false, false},
        {"a negative lookahead", "(?!x).*", false, false},
        {"a repeat past 1,000", "(.*){12000}", false, false},
        {"a repeat of 1,000 is taken", "(.){0,1000}.*", true, true},
        {"a repeat of 1,001 is not", "(.){0,1001}.*", false, false},
        {"nested counted repeats", "((a{100}){100}){100}", false, false},
        {"a back-reference", "(F)ir\\1.*", false, false},
        {"a 20,000-character literal", std::string(20000, 'F'), true, false},
        {"5,000 nested groups", Repeated("(", 5000) + ".*" + Repeated(")", 5000), true, true},
        {"5,000 nested groups never closed", Repeated("(", 5000) + ".*", false, false},
        {"stacked stars", Repeated(".*", 200) + "x", true, false},
        {"a POSIX class holding a parenthesis", "[[:alpha:](_0-9]*_Dummy01", true, true},
        {"an alternation of 5,000 names", "(?:" + Repeated("Fir01_a|", 5000) + "Fir)[^$]*", true, true},
        {"a lazy middle", "Fir.*?_Dummy01", true, true},
    };
}

// Runs work on a new thread with a 256 KiB stack and waits for it; false when no thread started.
inline bool OnSmallStack(const std::function<void()>& work)
{
    struct Call
    {
        static DWORD WINAPI Run(void* argument)
        {
            (*static_cast<const std::function<void()>*>(argument))();
            return 0;
        }
    };
    const HANDLE thread = CreateThread(nullptr, 256 * 1024, &Call::Run, const_cast<std::function<void()>*>(&work),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

} // namespace HostilePatterns

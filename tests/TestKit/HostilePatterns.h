// HostilePatterns: the regular expressions that files and scripts have used to crash or stall
// the engine, or to cost it seconds, a name long enough to show a matcher that recurses or
// backtracks per character, and a runner that does a test's compiling and matching on a thread
// with a small stack, so that anything recursing per character or per group ends the test rather
// than passing by luck.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace HostilePatterns
{

// What a reader call makes of an outside pattern (CPatternAllowance, one call's work) matched
// against the long name: refused when compiled, answered as RE2 matches it, or cut because the
// match costs more than the call may spend.
enum class Outside
{
    Refused,
    Answered,
    Spent
};

struct Pattern
{
    const char* rule;
    std::string text;
    // Whether RE2 takes it as our own code's expression (then it must match the long name as
    // `matchesLongName` says); otherwise it is refused.
    bool compiles;
    bool matchesLongName;
    Outside outside;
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
    const Outside refused = Outside::Refused;
    const Outside answered = Outside::Answered;
    const Outside spent = Outside::Spent;
    return {
        {"a POSIX class holding a parenthesis, nested counted repeats",
         "(((((.*" + classes + "){6}" + classes + "){6}" + classes + "){6}" + classes + "){6}" + classes + "){6}",
         false, false, refused},
        {"nested lookaheads", "(?=.*(?=.*(?=.*(?=.*(?=.*(?=.*))))))", false, false, refused},
        {"42 nested lookaheads", Repeated("(?=.*", 42) + Repeated(")", 42), false, false, refused},
        {"a negative lookahead", "(?!x).*", false, false, refused},
        {"a repeat past 1,000", "(.*){12000}", false, false, refused},
        {"a repeat of 1,000 is taken, but not from outside", "(.){0,1000}.*", true, true, refused},
        {"a repeat of 1,001 is not", "(.){0,1001}.*", false, false, refused},
        {"nested counted repeats", "((a{100}){100}){100}", false, false, refused},
        {"a back-reference", "(F)ir\\1.*", false, false, refused},
        {"a 20,000-character literal", std::string(20000, 'F'), true, false, refused},
        {"5,000 nested groups", Repeated("(", 5000) + ".*" + Repeated(")", 5000), true, true, refused},
        {"5,000 nested groups never closed", Repeated("(", 5000) + ".*", false, false, refused},
        {"stacked stars, longer than an outside pattern may be", Repeated(".*", 200) + "x", true, false, refused},
        // Programs past a dozen instructions cost more than a call's work on the long name.
        {"a POSIX class holding a parenthesis", "[[:alpha:](_0-9]*_Dummy01", true, true, spent},
        // Its program is small, but the compiler passes the outside size on its way there.
        {"an alternation of 5,000 names", "(?:" + Repeated("Fir01_a|", 5000) + "Fir)[^$]*", true, true, refused},
        {"a lazy middle", "Fir.*?_Dummy01", true, true, spent},
        {"a short program reads the long name within one call", "Fir.*", true, true, answered},
    };
}

// A class of all but every other printable character that the long name does not hold: many
// ranges, so that each repeat of it is many instructions.
inline std::string SparseClass()
{
    const std::string name = LongName().substr(0, 64);
    std::string text = "[^";
    for (char c = '!'; c <= '~'; c += 2)
        if (std::string("\\]^-[").find(c) == std::string::npos && name.find(c) == std::string::npos)
            text += c;
    return text + "]";
}

// "(?i)\PL|\PL|...": 63 Unicode classes in 255 characters, each built from RE2's tables and
// folded, in both compiles.
inline std::string UnicodeAlternation()
{
    std::string text = "(?i)\\PL";
    while (text.size() + 4 <= 255)
        text += "|\\PL";
    return text;
}

// "(?i)\\W|\\W|...": 84 folded Perl classes in 255 characters, the dearest parse left once
// Unicode classes are refused.
inline std::string FoldedAlternation()
{
    std::string text = "(?i)\\W";
    while (text.size() + 3 <= 255)
        text += "|\\W";
    return text;
}

// Patterns that RE2 takes and that cost seconds as outside patterns without a bound on their
// work: programs past the fast matcher's memory, which the slow one runs at the subject's
// length times their size, one just within it that a long name makes costly, a line of Unicode
// classes whose parse a list repeats, and a text past the length of an outside pattern (which
// scripts could make megabytes long). Outside patterns only: as our own expressions they are
// not refused, and matching the first ones against the long name takes seconds.
inline std::vector<Pattern> Costly()
{
    return {
        {"a repeated optional any, past the outside program size", "(?:.?){1000}\\x01", true, false, Outside::Refused},
        {"a repeated optional class, past the outside program size", "(?:" + SparseClass() + "?){500}\\x01", true,
         false, Outside::Refused},
        {"a repeated class, past the outside program size", SparseClass() + "{500}", true, false,
         Outside::Refused},
        {"a program within the size that the long name makes costly", "(?:.?){660}\\x01", true, false,
         Outside::Spent},
        {"Unicode classes folded, whose tables cost milliseconds each", UnicodeAlternation(), true, false,
         Outside::Refused},
        {"a text one character longer than an outside pattern may be", Repeated("Fir01_a", 36) + "_Dum", true, false,
         Outside::Refused},
    };
}

// Every hostile and costly pattern: what a reader of outside patterns is tested against.
inline std::vector<Pattern> AllAndCostly()
{
    std::vector<Pattern> patterns = All();
    for (Pattern& costly : Costly())
        patterns.push_back(std::move(costly));
    return patterns;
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

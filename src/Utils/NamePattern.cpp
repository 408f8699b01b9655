#include "NamePattern.h"

#include "Log.h"

#include <algorithm>
#include <vector>

namespace Storage
{

namespace
{

const char* const kInvalidPattern = "Storage::FindFiles: invalid name pattern \"%s\": %s\n";

// What the library's compiler adds: the whole expression's frame and final state, a group's
// begin and end, an alternative, a repeat.
constexpr std::size_t kFrameStates = 4;
constexpr std::size_t kGroupStates = 3;
constexpr std::size_t kAlternativeStates = 3;
constexpr std::size_t kRepeatStates = 2;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A repeat count, saturated just above the bound.
std::size_t ReadCount(const std::string& pattern, std::size_t* position)
{
    std::size_t count = 0;
    while (*position < pattern.size() && IsDigit(pattern[*position])) {
        count = std::min(count * 10 + static_cast<std::size_t>(pattern[*position] - '0'),
                         CNamePattern::kMaxCompiledSize + 1);
        ++*position;
    }
    return count;
}

} // namespace

std::size_t CNamePattern::CompiledSize(const std::string& pattern)
{
    // One entry per open group: the states of its alternatives so far and of its last term,
    // which a quantifier repeats. Every size only grows as the text goes on, so the first
    // group past the bound decides.
    struct Group
    {
        std::size_t total = 0;
        std::size_t last = 0;
    };
    std::vector<Group> groups(1);
    bool afterQuantifier = false;
    std::size_t i = 0;
    const std::size_t length = pattern.size();
    while (i < length) {
        const char c = pattern[i];
        if (c == '(') {
            ++i;
            if (i + 1 < length && pattern[i] == '?' &&
                (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '!'))
                i += 2;
            groups.emplace_back();
            afterQuantifier = false;
            continue;
        }
        Group& group = groups.back();
        if (c == '?' && afterQuantifier) {
            // A lazy quantifier: no state of its own.
            ++i;
            afterQuantifier = false;
            continue;
        }
        if (c == '|') {
            ++i;
            group.total += kAlternativeStates;
            group.last = 0;
            afterQuantifier = false;
        } else if (c == '*' || c == '+' || c == '?' || c == '{') {
            // "*" and "?" add a repeat to their term; "+" is its term once and then repeated;
            // "{n,m}" the term n + 1 times (the original stays in the automaton) and m - n
            // optional copies; "{n,}" a repeated copy more.
            ++i;
            std::size_t low = c == '+' ? 1 : 0;
            std::size_t high = low;
            bool open = c != '?';
            if (c == '{') {
                low = ReadCount(pattern, &i);
                high = low;
                open = false;
                if (i < length && pattern[i] == ',') {
                    ++i;
                    open = i >= length || !IsDigit(pattern[i]);
                    if (!open)
                        high = ReadCount(pattern, &i);
                }
                if (i < length && pattern[i] == '}')
                    ++i;
            }
            std::size_t repeated = group.last * (c == '{' ? low + 1 : std::max<std::size_t>(low, 1)) + kRepeatStates;
            if (high > low)
                repeated += (high - low) * (group.last + kRepeatStates);
            if (open && (low > 0 || c == '{'))
                repeated += group.last + kRepeatStates;
            group.total += repeated - group.last;
            group.last = repeated;
            afterQuantifier = true;
        } else {
            std::size_t term = 1;
            if (c == '\\') {
                i += 2;
            } else if (c == '[') {
                // A class ends at its first unescaped "]", also right after "[" or "[^".
                ++i;
                if (i < length && pattern[i] == '^')
                    ++i;
                while (i < length && pattern[i] != ']')
                    i += pattern[i] == '\\' ? 2 : 1;
                ++i;
            } else if (c == ')' && groups.size() > 1) {
                term = group.total + kGroupStates;
                groups.pop_back();
                ++i;
            } else {
                ++i;
            }
            groups.back().total += term;
            groups.back().last = term;
            afterQuantifier = false;
        }
        if (groups.back().total + kFrameStates > kMaxCompiledSize)
            return kMaxCompiledSize + 1;
    }
    // Groups left open count as closed.
    std::size_t total = kFrameStates + groups.front().total;
    for (std::size_t g = 1; g < groups.size(); ++g)
        total += groups[g].total + kGroupStates;
    return std::min(total, kMaxCompiledSize + 1);
}

CNamePattern::CNamePattern(const std::string& pattern)
{
    if (CompiledSize(pattern) > kMaxCompiledSize) {
        LogPrintf(&g_Log, kInvalidPattern, pattern.c_str(), "more states than a name pattern may have");
        return;
    }
    try {
        // Matched breadth-first (time linear in the name for a given pattern): a pattern such as
        // ".*.*.*.*.*.*x" backtracks for ever on a long name in the depth-first matcher.
        // Back-references need the depth-first matcher, so a pattern with one does not compile.
        m_Regex.assign(pattern, std::regex::ECMAScript | std::regex::icase | std::regex_constants::__polynomial);
        m_bValid = true;
    } catch (const std::regex_error& e) {
        LogPrintf(&g_Log, kInvalidPattern, pattern.c_str(), e.what());
    }
}

bool CNamePattern::Matches(const std::string& name) const
{
    return m_bValid && std::regex_match(name, m_Regex);
}

} // namespace Storage

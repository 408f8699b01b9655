/*
 * Replaces string.find, match, gmatch and gsub with a pattern matcher that counts its steps and
 * charges them to the block's budget. It also wraps other string and table functions so that their
 * results, joined elements, comparisons or moved elements are charged. Each search works on one
 * MatchState: steps gather in it, Step charges them in batches, and ChargeRest charges the
 * remainder when the search ends. Callbacks into Lua from gsub, table indexing and sort go through
 * CallCounted, which counts nesting and passes errors on. Install changes only the string and
 * table library tables found in the globals.
 */
#include "Engine/LuaCheckedStrings.h"

#include "Engine/LuaBlockBudget.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Every function here holds plain data only: a Lua error raised in any of them (or in a
// replacement function that gsub calls) leaves no C++ object behind.

namespace {

// The pattern matcher of Lua 5.1 as LuaJIT 2.1 has it (classes from ASCII only, "%g" and
// "%f" known, at most 200 nested calls), with every step counted. It follows the matcher of
// Lua 5.1's string library (Copyright (C) 1994-2012 Lua.org, PUC-Rio; MIT licence). Steps are charged to the
// block's budget every kChargeSteps.
constexpr int kMaxCaptures = 32;
// Bounds Match's recursion depth per start position, so a deeply nested pattern raises instead of
// using up the native stack.
constexpr int kMaxNesting = 200;
// Steps gather in MatchState until this many, so Charge runs once per batch rather than once per
// step.
constexpr long kChargeSteps = 4096;
// Capture length markers: one for a capture opened but not yet closed, one for a () capture that
// records a position instead of text.
constexpr ptrdiff_t kCaptureUnfinished = -1;
constexpr ptrdiff_t kCapturePosition = -2;
constexpr char kEscape = '%';

// State of one search: the whole subject, the open and closed captures, and the uncharged step
// count. Callers reset level and depth before each start position.
struct MatchState
{
    const char* sourceInit;
    const char* sourceEnd;
    lua_State* state;
    // Number of captures opened so far, whether closed or not.
    int level;
    int depth;
    // Steps not yet charged; kept below kChargeSteps between calls to Step.
    long steps;
    struct
    {
        const char* init;
        ptrdiff_t length;
    } capture[kMaxCaptures];
};

void Step(MatchState* ms, long steps)
{
    // Example: with 4090 steps gathered, Step(ms, 10) charges all 4100 and starts again from 0. If
    // the budget refuses, RaiseSpent is called with the search's state.
    ms->steps += steps;
    if (ms->steps >= kChargeSteps) {
        const long charged = ms->steps;
        ms->steps = 0;
        if (!LuaBlockBudget::Charge(charged))
            LuaBlockBudget::RaiseSpent(ms->state);
    }
}

void ChargeRest(MatchState* ms)
{
    // Called once a search ends, whether it matched or not, so steps below a full batch are
    // charged too.
    const long charged = ms->steps;
    ms->steps = 0;
    if (!LuaBlockBudget::Charge(charged))
        LuaBlockBudget::RaiseSpent(ms->state);
}

int Raise(MatchState* ms, const char* message)
{
    // The message goes through %s, so a percent sign in it is not read as a format.
    return luaL_error(ms->state, "%s", message);
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsLower(int c)
{
    return c >= 'a' && c <= 'z';
}

bool IsUpper(int c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsAlpha(int c)
{
    return IsLower(c) || IsUpper(c);
}

bool IsGraph(int c)
{
    // ASCII only: printable characters other than space, codes 33 to 126, whatever the locale.
    return c > 32 && c < 127;
}

bool IsPunct(int c)
{
    return IsGraph(c) && !IsAlpha(c) && !IsDigit(c);
}

// The classes %a %c %d %g %l %p %s %u %w %x by their letter; upper case letters complement.
bool InClass(int c, int letter)
{
    // OR with 0x20 folds an upper-case letter to lower case. For x the same fold lets A to F
    // count, and no other byte folds into a to f.
    switch (letter | 0x20) {
    case 'a':
        return IsAlpha(c);
    case 'c':
        return c < 32 || c == 127;
    case 'd':
        return IsDigit(c);
    case 'g':
        return IsGraph(c);
    case 'l':
        return IsLower(c);
    case 'p':
        return IsPunct(c);
    case 's':
        // Space plus tab, newline, vertical tab, form feed and carriage return (codes 9 to 13).
        return c == ' ' || (c >= '\t' && c <= '\r');
    case 'u':
        return IsUpper(c);
    case 'w':
        return IsAlpha(c) || IsDigit(c);
    case 'x':
        return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    default:
        return false;
    }
}

bool IsClassLetter(int letter)
{
    switch (letter | 0x20) {
    case 'a':
    case 'c':
    case 'd':
    case 'g':
    case 'l':
    case 'p':
    case 's':
    case 'u':
    case 'w':
    case 'x':
        return true;
    default:
        return false;
    }
}

bool MatchClass(int c, int cl)
{
    // The library looks the class up by the low five bits of any byte from 0x40 to 0x7F.
    if ((cl & 0xC0) == 0x40) {
        // Only letters among 0x40 to 0x7F map to a class letter; the 0x20 bit tells lower case
        // (the class) from upper case (its complement). Example: %D with c = '5' gives letter d
        // and in = true, and D lacks 0x20, so the result is false.
        const int letter = (cl & 0x1F) | 0x60;
        if (IsClassLetter(letter)) {
            const bool in = InClass(c, letter);
            return (cl & 0x20) ? in : !in;
        }
        // %z and %Z stand for the zero byte and its complement. Any other byte, such as the dot in
        // %., matches only itself.
        if (cl == 'z')
            return c == 0;
        if (cl == 'Z')
            return c != 0;
    }
    return cl == c;
}

int CheckCapture(MatchState* ms, int l)
{
    // The escape digit becomes a 0-based index, so %1 is capture 0; that capture must already be
    // opened and closed.
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].length == kCaptureUnfinished)
        return Raise(ms, "invalid capture index");
    return l;
}

int CaptureToClose(MatchState* ms)
{
    // The innermost capture still open is the one a ')' closes.
    for (int level = ms->level - 1; level >= 0; --level)
        if (ms->capture[level].length == kCaptureUnfinished)
            return level;
    return Raise(ms, "invalid pattern capture");
}

const char* ClassEnd(MatchState* ms, const char* p)
{
    // Returns the pattern position just past one single-byte item: past the escaped byte after %,
    // past the closing ] of a set, or past the byte itself.
    switch (*p++) {
    case kEscape:
        if (*p == '\0')
            Raise(ms, "malformed pattern (ends with '%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        // The do-while takes the first byte after [ or ^ before looking for ], so in []] the first
        // ] is a member of the set. A % skips the byte it escapes.
        do {
            Step(ms, 1);
            if (*p == '\0')
                Raise(ms, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && *p != '\0')
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

bool MatchBracketClass(MatchState* ms, int c, const char* p, const char* ec)
{
    // p points at the [ and ec at the closing ]. sig starts true and ^ flips it, so a hit returns
    // sig and a miss returns !sig.
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        Step(ms, 1);
        if (*p == kEscape) {
            p++;
            if (MatchClass(c, static_cast<unsigned char>(*p)))
                return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p))
                return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool SingleMatch(MatchState* ms, int c, const char* p, const char* ep)
{
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[':
        // ep is just past the set, so ep - 1 is its closing ].
        return MatchBracketClass(ms, c, p, ep - 1);
    default:
        return static_cast<unsigned char>(*p) == c;
    }
}

const char* Match(MatchState* ms, const char* s, const char* p);

const char* MatchBalance(MatchState* ms, const char* s, const char* p)
{
    // %b needs two delimiter bytes. The match starts only on the opening byte and ends after the
    // closing byte that balances it, so %b() on (a(b))c takes (a(b)), and an unclosed text gives
    // no match.
    if (*p == 0 || *(p + 1) == 0)
        Raise(ms, "unbalanced pattern");
    if (s >= ms->sourceEnd || *s != *p)
        return nullptr;
    const int b = *p;
    const int e = *(p + 1);
    int open = 1;
    while (++s < ms->sourceEnd) {
        Step(ms, 1);
        if (*s == e) {
            if (--open == 0)
                return s + 1;
        } else if (*s == b) {
            open++;
        }
    }
    return nullptr;
}

const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // Greedy: counts how many bytes in a row the item takes, then tries the rest of the pattern
    // from the longest run back to none. Each retry is its own Match call with its own steps.
    ptrdiff_t i = 0;
    while (s + i < ms->sourceEnd && SingleMatch(ms, static_cast<unsigned char>(*(s + i)), p, ep)) {
        Step(ms, 1);
        i++;
    }
    while (i >= 0) {
        const char* result = Match(ms, s + i, ep + 1);
        if (result)
            return result;
        i--;
    }
    return nullptr;
}

const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // Lazy: tries the rest of the pattern first and takes one more byte only when that fails.
    for (;;) {
        const char* result = Match(ms, s, ep + 1);
        if (result)
            return result;
        if (s < ms->sourceEnd && SingleMatch(ms, static_cast<unsigned char>(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what)
{
    const int level = ms->level;
    if (level >= kMaxCaptures)
        Raise(ms, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].length = what;
    ms->level = level + 1;
    // If the match below fails, lowering level undoes the capture, so backtracking sees it as
    // never opened.
    const char* result = Match(ms, s, p);
    if (!result)
        ms->level--;
    return result;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p)
{
    const int l = CaptureToClose(ms);
    ms->capture[l].length = s - ms->capture[l].init;
    // On failure the capture is reopened, since another path may close it elsewhere.
    const char* result = Match(ms, s, p);
    if (!result)
        ms->capture[l].length = kCaptureUnfinished;
    return result;
}

const char* MatchCapture(MatchState* ms, const char* s, int l)
{
    l = CheckCapture(ms, l);
    // A position capture's length (negative) is larger than any text, as the library has it.
    const std::size_t length = static_cast<std::size_t>(ms->capture[l].length);
    if (static_cast<std::size_t>(ms->sourceEnd - s) < length)
        return nullptr;
    // Charges the bytes to compare, in units of kBytesPerUnit, before memcmp runs.
    Step(ms, static_cast<long>(length / LuaBlockBudget::kBytesPerUnit));
    return std::memcmp(ms->capture[l].init, s, length) == 0 ? s + length : nullptr;
}

const char* Match(MatchState* ms, const char* s, const char* p)
{
    // depth counts nested calls for this start position. Items matched one after another loop back
    // through init instead of recursing, so only captures, ? and the repetitions *, + and - go one
    // level deeper.
    if (++ms->depth > kMaxNesting)
        Raise(ms, "pattern too complex");
init:
    Step(ms, 1);
    switch (*p) {
    case '(':
        // () opens a position capture and skips both parentheses.
        if (*(p + 1) == ')')
            s = StartCapture(ms, s, p + 2, kCapturePosition);
        else
            s = StartCapture(ms, s, p + 1, kCaptureUnfinished);
        break;
    case ')':
        s = EndCapture(ms, s, p + 1);
        break;
    case kEscape:
        switch (*(p + 1)) {
        case 'b':
            s = MatchBalance(ms, s, p + 2);
            if (!s)
                break;
            // Skips %b and its two delimiter bytes.
            p += 4;
            goto init;
        case 'f': {
            p += 2;
            if (*p != '[')
                Raise(ms, "missing '[' after '%f' in pattern");
            const char* ep = ClassEnd(ms, p);
            // Frontier: the byte before s (zero at the text's start) must be outside the set and
            // the byte at s (zero at the end) inside it. For example, %f[%w] matches before the a
            // of ab but not between a and b.
            const char previous = s == ms->sourceInit ? '\0' : *(s - 1);
            const char current = s < ms->sourceEnd ? *s : '\0';
            if (MatchBracketClass(ms, static_cast<unsigned char>(previous), p, ep - 1) ||
                !MatchBracketClass(ms, static_cast<unsigned char>(current), p, ep - 1)) {
                s = nullptr;
                break;
            }
            p = ep;
            goto init;
        }
        default:
            if (IsDigit(static_cast<unsigned char>(*(p + 1)))) {
                s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                if (!s)
                    break;
                p += 2;
                goto init;
            }
            goto item;
        }
        break;
    case '\0':
        break;
    case '$':
        // $ anchors only as the pattern's last byte; anywhere else it is an ordinary item.
        if (*(p + 1) != '\0')
            goto item;
        if (s != ms->sourceEnd)
            s = nullptr;
        break;
    default:
    item: {
        const char* ep = ClassEnd(ms, p);
        const bool m = s < ms->sourceEnd && SingleMatch(ms, static_cast<unsigned char>(*s), p, ep);
        switch (*ep) {
        case '?': {
            const char* result = nullptr;
            // ? first tries the item once, then skips the item if that failed or the rest did not
            // match.
            if (m && (result = Match(ms, s + 1, ep + 1)) != nullptr) {
                s = result;
                break;
            }
            p = ep + 1;
            goto init;
        }
        case '*':
            s = MaxExpand(ms, s, p, ep);
            break;
        case '+':
            // + needs one byte taken before the greedy rest.
            s = m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
            break;
        case '-':
            s = MinExpand(ms, s, p, ep);
            break;
        default:
            // An item with no repetition takes one byte and goes on within the same call.
            if (m) {
                s++;
                p = ep;
                goto init;
            }
            s = nullptr;
            break;
        }
        break;
    }
    }
    ms->depth--;
    return s;
}

void StartMatch(MatchState* ms, lua_State* state, const char* source, std::size_t length)
{
    // level and depth are left to the callers, which reset them before each start position.
    ms->state = state;
    ms->sourceInit = source;
    ms->sourceEnd = source + length;
    ms->steps = 0;
}

void PushOneCapture(MatchState* ms, int i, const char* s, const char* e)
{
    // With no captures, index 0 stands for the whole match from s to e, and any other index
    // raises.
    if (i >= ms->level) {
        if (i == 0)
            lua_pushlstring(ms->state, s, static_cast<std::size_t>(e - s));
        else
            Raise(ms, "invalid capture index");
    } else {
        const ptrdiff_t l = ms->capture[i].length;
        if (l == kCaptureUnfinished)
            Raise(ms, "unfinished capture");
        if (l == kCapturePosition)
            lua_pushinteger(ms->state, ms->capture[i].init - ms->sourceInit + 1);
        else
            lua_pushlstring(ms->state, ms->capture[i].init, static_cast<std::size_t>(l));
    }
}

int PushCaptures(MatchState* ms, const char* s, const char* e)
{
    // find passes s as null, so a pattern without captures pushes nothing, while match and gmatch
    // push the whole match.
    const int levels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->state, levels, "too many captures");
    for (int i = 0; i < levels; i++)
        PushOneCapture(ms, i, s, e);
    return levels;
}

bool HasPatternCharacters(const char* p, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const int c = static_cast<unsigned char>(p[i]);
        // IsPunct first rules out the zero byte, which strchr would otherwise find as the list's
        // terminator.
        if (IsPunct(c) && std::strchr("^$*+?.([%-", c))
            return true;
    }
    return false;
}

// The first occurrence of the needle at or after from, each byte compared counted.
const char* FindPlain(MatchState* ms, const char* from, std::size_t length, const char* needle, std::size_t size)
{
    // An empty needle is found where the search starts.
    if (size == 0)
        return from;
    for (std::size_t start = 0; start + size <= length; ++start) {
        std::size_t i = 0;
        while (i < size && from[start + i] == needle[i])
            ++i;
        // Each start position costs one step, plus one per kBytesPerUnit of the leading bytes that
        // compared equal.
        Step(ms, static_cast<long>(1 + i / LuaBlockBudget::kBytesPerUnit));
        if (i == size)
            return from + start;
    }
    return nullptr;
}

int FindOrMatch(lua_State* state, bool find)
{
    std::size_t length = 0;
    std::size_t patternLength = 0;
    const char* s = luaL_checklstring(state, 1, &length);
    const char* p = luaL_checklstring(state, 2, &patternLength);
    lua_Integer start = luaL_optinteger(state, 3, 1);
    // Converts the 1-based start, where a negative value counts from the end, to an offset clamped
    // to 0..length. For a 10-byte text, 3 gives 2, -3 gives 7, 0 and -20 give 0, and 50 gives 10.
    if (start < 0)
        start += static_cast<lua_Integer>(length);
    else
        start--;
    if (start < 0)
        start = 0;
    std::size_t first = static_cast<std::size_t>(start);
    if (first > length)
        first = length;
    MatchState ms;
    StartMatch(&ms, state, s, length);
    // Uses a plain search when the fourth argument is true or the pattern has no special byte. The
    // results are the 1-based first and last byte, so a 3-byte needle found at offset 2 gives 3
    // and 5.
    if (find && (lua_toboolean(state, 4) || !HasPatternCharacters(p, patternLength))) {
        const char* found = FindPlain(&ms, s + first, length - first, p, patternLength);
        ChargeRest(&ms);
        if (found) {
            lua_pushinteger(state, found - s + 1);
            lua_pushinteger(state, found - s + static_cast<lua_Integer>(patternLength));
            return 2;
        }
    } else {
        const char* source = s + first;
        // A leading ^ anchors the search, so the loop then tries only the first start position.
        const bool anchor = *p == '^';
        if (anchor)
            p++;
        do {
            ms.level = 0;
            ms.depth = 0;
            const char* end = Match(&ms, source, p);
            if (end) {
                ChargeRest(&ms);
                if (find) {
                    lua_pushinteger(state, source - s + 1);
                    lua_pushinteger(state, end - s);
                    // find returns the start and end positions before any captures.
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, source, end);
            }
        } while (source++ < ms.sourceEnd && !anchor);
        ChargeRest(&ms);
    }
    lua_pushnil(state);
    return 1;
}

int Find(lua_State* state)
{
    return FindOrMatch(state, true);
}

int MatchFunction(lua_State* state)
{
    return FindOrMatch(state, false);
}

// The iterator gmatch returns: upvalues are the text, the pattern and the offset to go on from.
int GmatchNext(lua_State* state)
{
    std::size_t length = 0;
    const char* s = lua_tolstring(state, lua_upvalueindex(1), &length);
    const char* p = lua_tostring(state, lua_upvalueindex(2));
    // Each call resumes at the stored offset and stores where the next call begins. After an empty
    // match the offset moves one byte on, or the same empty match would repeat; for example, %a*
    // on 1a matches empty at 0, so the next search starts at 1.
    const std::size_t offset = static_cast<std::size_t>(lua_tointeger(state, lua_upvalueindex(3)));
    MatchState ms;
    StartMatch(&ms, state, s, length);
    // The start at the text's end is tried too; when no match is left the iterator returns
    // nothing, which ends a for loop.
    for (const char* source = s + offset; source <= ms.sourceEnd; source++) {
        ms.level = 0;
        ms.depth = 0;
        const char* end = Match(&ms, source, p);
        if (end) {
            ChargeRest(&ms);
            lua_Integer next = end - s;
            if (end == source)
                next++;
            lua_pushinteger(state, next);
            lua_replace(state, lua_upvalueindex(3));
            return PushCaptures(&ms, source, end);
        }
    }
    ChargeRest(&ms);
    return 0;
}

int Gmatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    // Trims extra arguments so the closure captures exactly the text, the pattern and a starting
    // offset of 0.
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, &GmatchNext, 3);
    return 1;
}

// table[key] for a replacement table: run as a counted call, since an __index function may
// call gsub again.
int GetField(lua_State* state)
{
    lua_gettable(state, 1);
    return 1;
}

// a < b as Lua compares them: run as a counted call, since an __lt function may sort again.
int LessThan(lua_State* state)
{
    lua_pushboolean(state, lua_lessthan(state, 1, 2));
    return 1;
}

void AddReplacementText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    std::size_t length = 0;
    // lua_tolstring also turns a number replacement into its string on the stack, and the text's
    // length is charged once up front.
    const char* text = lua_tolstring(ms->state, 3, &length);
    Step(ms, static_cast<long>(length / LuaBlockBudget::kBytesPerUnit));
    for (std::size_t i = 0; i < length; i++) {
        if (text[i] != kEscape) {
            luaL_addchar(b, text[i]);
            continue;
        }
        // After a %, a non-digit is added as it stands (so %% gives %), %0 adds the whole match,
        // and %1 to %9 add that capture.
        i++;
        if (!IsDigit(static_cast<unsigned char>(text[i]))) {
            luaL_addchar(b, text[i]);
        } else if (text[i] == '0') {
            Step(ms, static_cast<long>((e - s) / static_cast<ptrdiff_t>(LuaBlockBudget::kBytesPerUnit)));
            luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
        } else {
            PushOneCapture(ms, text[i] - '1', s, e);
            Step(ms, static_cast<long>(lua_objlen(ms->state, -1) / LuaBlockBudget::kBytesPerUnit));
            luaL_addvalue(b);
        }
    }
}

void AddReplacement(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    lua_State* state = ms->state;
    // Gsub has already rejected every other type, so one of these cases applies.
    switch (lua_type(state, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        AddReplacementText(ms, b, s, e);
        return;
    case LUA_TFUNCTION: {
        lua_pushvalue(state, 3);
        // A function receives the captures, or the whole match if there are none, in a counted
        // call.
        const int n = PushCaptures(ms, s, e);
        LuaCheckedStrings::CallCounted(state, n, 1);
        break;
    }
    case LUA_TTABLE:
        lua_pushcfunction(state, &GetField);
        lua_pushvalue(state, 3);
        // A table is indexed by the first capture, or by the whole match, through GetField so that
        // any __index runs counted.
        PushOneCapture(ms, 0, s, e);
        LuaCheckedStrings::CallCounted(state, 2, 1);
        break;
    }
    // false or nil keeps the matched text unchanged; any value other than a string or number
    // raises.
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, s, static_cast<std::size_t>(e - s));
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    // The added value's length is charged before the buffer takes it.
    Step(ms, static_cast<long>(lua_objlen(state, -1) / LuaBlockBudget::kBytesPerUnit));
    luaL_addvalue(b);
}

int Gsub(lua_State* state)
{
    std::size_t length = 0;
    const char* source = luaL_checklstring(state, 1, &length);
    const char* p = luaL_checkstring(state, 2);
    const int type = lua_type(state, 3);
    // The default bound on replacements equals the number of start positions in the text, offsets
    // 0 through length.
    const lua_Integer maxReplacements = luaL_optinteger(state, 4, static_cast<lua_Integer>(length) + 1);
    const bool anchor = *p == '^';
    if (anchor)
        p++;
    if (!(type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE))
        luaL_argerror(state, 3, "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(state, &b);
    MatchState ms;
    StartMatch(&ms, state, source, length);
    lua_Integer n = 0;
    // At each position a match is replaced. The source then jumps past a non-empty match, or else
    // one byte is copied unchanged and the search moves on. For example, x* on ab replaces the
    // empty matches before a, before b and at the end, so n is 3.
    while (n < maxReplacements) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, source, p);
        if (e) {
            n++;
            AddReplacement(&ms, &b, source, e);
        }
        if (e && e > source)
            source = e;
        else if (source < ms.sourceEnd)
            luaL_addchar(&b, *source++);
        else
            break;
        // With ^ only the first position is tried.
        if (anchor)
            break;
    }
    // The untouched tail is charged by its bytes before it is appended.
    Step(&ms, static_cast<long>((ms.sourceEnd - source) / static_cast<ptrdiff_t>(LuaBlockBudget::kBytesPerUnit)));
    ChargeRest(&ms);
    luaL_addlstring(&b, source, static_cast<std::size_t>(ms.sourceEnd - source));
    luaL_pushresult(&b);
    lua_pushinteger(state, n);
    return 2;
}

// The library's own function (upvalue 1) called with the same arguments; then the bytes of
// the strings it returned and one unit per value are charged.
int ChargedCall(lua_State* state)
{
    const int arguments = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    // Putting the original function under the arguments leaves exactly its results on the stack
    // after the call.
    lua_insert(state, 1);
    LuaCheckedStrings::CallCounted(state, arguments, LUA_MULTRET);
    const int results = lua_gettop(state);
    std::size_t bytes = 0;
    for (int i = 1; i <= results; ++i)
        if (lua_type(state, i) == LUA_TSTRING)
            bytes += lua_objlen(state, i);
    // Each returned value costs one unit and each string result also its bytes, charged after the
    // function has already run.
    if (!LuaBlockBudget::Charge(results) || !LuaBlockBudget::ChargeBytes(bytes))
        return LuaBlockBudget::RaiseSpent(state);
    return results;
}

// table.concat: the elements it joined charged as well as the bytes it made.
int ChargedConcat(lua_State* state)
{
    const int arguments = lua_gettop(state);
    // first and last are read before the call, since the call replaces the arguments; without a
    // fourth argument last is the table's length. For example, concat over 2 to 5 charges 4
    // elements.
    const lua_Integer first = luaL_optinteger(state, 3, 1);
    const lua_Integer last = lua_isnoneornil(state, 4) ? static_cast<lua_Integer>(lua_objlen(state, 1)) : luaL_checkinteger(state, 4);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    LuaCheckedStrings::CallCounted(state, arguments, 1);
    const long elements = last >= first ? static_cast<long>(last - first + 1) : 0;
    if (!LuaBlockBudget::Charge(elements) || !LuaBlockBudget::ChargeBytes(lua_objlen(state, -1)))
        return LuaBlockBudget::RaiseSpent(state);
    return 1;
}

// The order function table.sort uses: each comparison charged (with the bytes of two texts
// compared), then the caller's order function (upvalue 1) or Lua's own "<".
int ChargedLessThan(lua_State* state)
{
    std::size_t bytes = 0;
    // Two strings are charged the length of the shorter one.
    if (lua_type(state, 1) == LUA_TSTRING && lua_type(state, 2) == LUA_TSTRING)
        bytes = std::min(lua_objlen(state, 1), lua_objlen(state, 2));
    if (!LuaBlockBudget::Charge(1) || !LuaBlockBudget::ChargeBytes(bytes))
        return LuaBlockBudget::RaiseSpent(state);
    // Trimmed to the two values being compared before the order function is put beneath them.
    lua_settop(state, 2);
    if (lua_isnil(state, lua_upvalueindex(1)))
        lua_pushcfunction(state, &LessThan);
    else
        lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    LuaCheckedStrings::CallCounted(state, 2, 1);
    return 1;
}

// table.sort: the library's sort (upvalue 1) with an order function that charges every
// comparison, whether the caller gave one or not.
int ChargedSort(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    if (!lua_isnoneornil(state, 2))
        luaL_checktype(state, 2, LUA_TFUNCTION);
    // settop makes slot 2 exist, as nil when no order function was given, so the closure's upvalue
    // is nil and ChargedLessThan falls back to LessThan.
    lua_settop(state, 2);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, 1);
    lua_pushvalue(state, 2);
    lua_pushcclosure(state, &ChargedLessThan, 1);
    // The stack holds the library sort, the table and the charging order function.
    LuaCheckedStrings::CallCounted(state, 2, 0);
    return 0;
}

// table.insert: with a position, the elements it moves up one place are charged before the
// library's function (upvalue 1) moves them. It reads the position as a 32-bit integer, as
// the x64 conversion does (anything out of range is the lowest integer), so a position far
// below 1 moves some two billion absent elements in one call.
int ChargedInsert(lua_State* state)
{
    if (lua_gettop(state) == 3) {
        luaL_checktype(state, 1, LUA_TTABLE);
        const lua_Number number = luaL_checknumber(state, 2);
        const int64_t position = number >= -2147483648.0 && number < 2147483648.0
                                     ? static_cast<int64_t>(static_cast<int32_t>(number))
                                     : INT32_MIN;
        // Elements from the position to the end move up one. With 5 elements and position 2, next
        // is 6 and 4 are charged, and a position past the end moves none.
        const int64_t next = static_cast<int64_t>(lua_objlen(state, 1)) + 1;
        const int64_t moved = next > position ? next - position : 0;
        // A count beyond kMaxUnits is charged as kMaxUnits + 1, so it fits a long and still stays
        // above kMaxUnits.
        if (!LuaBlockBudget::Charge(moved > LuaBlockBudget::kMaxUnits ? LuaBlockBudget::kMaxUnits + 1
                                                                      : static_cast<long>(moved)))
            return LuaBlockBudget::RaiseSpent(state);
    }
    // With two arguments nothing is charged here, and the library appends as usual.
    const int arguments = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, arguments, 0);
    return 0;
}

void Replace(lua_State* state, const char* name, lua_CFunction function)
{
    // Expects the library table on top of the stack.
    lua_pushcfunction(state, function);
    lua_setfield(state, -2, name);
}

void WrapCharged(lua_State* state, const char* name, lua_CFunction charged)
{
    // A function the library lacks is left absent; otherwise the original becomes upvalue 1 of the
    // charging closure.
    lua_getfield(state, -1, name);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    lua_pushcclosure(state, charged, 1);
    lua_setfield(state, -2, name);
}

} // namespace

void LuaCheckedStrings::CallCounted(lua_State* state, int arguments, int results)
{
    // Nesting is entered before the call and left whatever the outcome. An error is caught only
    // long enough to leave, then raised again with its original value.
    if (!LuaBlockBudget::EnterNested())
        LuaBlockBudget::RaiseTooDeep(state);
    const int result = lua_pcall(state, arguments, results, 0);
    LuaBlockBudget::LeaveNested();
    if (result != 0)
        lua_error(state);
}

void LuaCheckedStrings::Install(lua_State* state)
{
    // find, match, gmatch and gsub are replaced outright because they count their own steps. The
    // listed string functions, along with concat, insert and sort, are wrapped so the originals
    // still do the work.
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    if (lua_istable(state, -1)) {
        Replace(state, "find", &Find);
        Replace(state, "match", &MatchFunction);
        Replace(state, "gmatch", &Gmatch);
        Replace(state, "gsub", &Gsub);
        for (const char* name : {"byte", "char", "dump", "format", "lower", "rep", "reverse", "sub", "upper"})
            WrapCharged(state, name, &ChargedCall);
    }
    lua_pop(state, 1);
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_TABLIBNAME);
    if (lua_istable(state, -1))
    {
        WrapCharged(state, "concat", &ChargedConcat);
        WrapCharged(state, "insert", &ChargedInsert);
        WrapCharged(state, "sort", &ChargedSort);
    }
    lua_pop(state, 1);
}

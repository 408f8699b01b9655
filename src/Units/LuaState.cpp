/*
 * Creates the characters' Lua states and runs script hooks in coroutines, through the Lua stack
 * API, with each function leaving the stack at the height it found. InitLuaState opens the
 * libraries and seeds math.random. CreateLuaCoroutine stores a fresh coroutine in a global, and
 * ResumeLuaCoroutine later resumes it by that name, telling a failed resume call apart from an
 * error the coroutine raised. FormatLuaError turns such an error into log lines that quote the
 * script around the line the message names. The Script functions are C functions for scripts, and
 * each returns zero Lua results.
 */
#include "LuaState.h"

#include "Engine/LuaSandbox.h"
#include "Log.h"
#include "LuaArguments.h"
#include "UnitController.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The error value on top of the stack as text.
const char* ErrorText(lua_State* state)
{
    // lua_tostring gives null for values that are neither strings nor numbers, such as a table
    // passed to error, so a fixed text is returned instead.
    const char* text = lua_tostring(state, -1);
    return text ? text : "(error object is not a string)";
}

// rand() spread over [minimum, maximum], as the scene's random helper spreads it.
float RandomInRange(float minimum, float maximum)
{
    return static_cast<float>(std::rand()) / 32767.0f * (maximum - minimum) + minimum;
}

void SeedRandomGenerator(lua_State* state)
{
    // Fetches math.randomseed and then removes the math table, so only the function sits below the
    // seed argument.
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_MATHLIBNAME);
    lua_getfield(state, -1, "randomseed");
    lua_remove(state, -2);
    lua_pushnumber(state, static_cast<double>(RandomInRange(-1.1754944e-38f, 3.4028235e38f)));
    // A failing call leaves its error value on the stack; it is popped after logging so the stack
    // ends balanced.
    if (lua_pcall(state, 1, 0, 0) != 0) {
        LogPrintf(&g_Log, "Error InitLuaState: math.randomseed failed: %s\n", ErrorText(state));
        lua_pop(state, 1);
    }
}

// Line i of the text (from 1): after the (i-1)-th "\r\n", before the i-th; empty past the end.
std::string LineOfText(const std::string& text, unsigned long long line)
{
    size_t start = 0;
    for (unsigned long long i = 1; i < line; ++i) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            return std::string();
        start = end + 2;
    }
    const size_t end = text.find("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The line number an error message names: what ".*:(\d+):.*" captures, found without a
// backtracking matcher, which a long message could drive out of stack. The first line of the
// message that holds ":digits:" counts, and in it the last such group. False when none.
bool FindErrorLine(const std::string& message, unsigned long long* line)
{
    size_t lineStart = 0;
    while (lineStart <= message.size()) {
        // A line ends at either \r or \n, so a CRLF leaves an empty line between them, which holds
        // no match and is passed over.
        size_t lineEnd = message.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = message.size();
        // Walks the colons from the line's end backwards, so the last ":digits:" group wins. In
        // "chunk:12: bad", the colon after 12 has no digits after it and is skipped; the colon
        // before 12 then finds 12 closed by a colon.
        for (size_t colon = lineEnd; colon-- > lineStart;) {
            if (message[colon] != ':')
                continue;
            size_t digitsEnd = colon + 1;
            while (digitsEnd < lineEnd && message[digitsEnd] >= '0' && message[digitsEnd] <= '9')
                ++digitsEnd;
            // At least one digit and a closing colon inside the same line are required, so a
            // trailing ":12" at the line end does not count.
            if (digitsEnd > colon + 1 && digitsEnd < lineEnd && message[digitsEnd] == ':') {
                *line = std::strtoull(message.substr(colon + 1, digitsEnd - colon - 1).c_str(), nullptr, 10);
                return true;
            }
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

} // namespace

lua_State* InitLuaState()
{
    lua_State* state = luaL_newstate();
    if (!state) {
        LogPrintf(&g_Log, "Error InitLuaState: luaL_newstate failed\n");
        return nullptr;
    }
    // The stack height before any library is opened is handed, with the function's name, to
    // CheckLuaStack at the end.
    const int top = lua_gettop(state);
    OpenLuaLibrary(state, luaopen_base, "");
    RemoveLuaFields(state, nullptr, {"dofile", "loadfile", "load", "loadstring"});
    OpenLuaLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLuaLibrary(state, luaopen_string, LUA_STRLIBNAME);
    RemoveLuaFields(state, LUA_STRLIBNAME, {"dump"});
    OpenLuaLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    OpenLuaLibrary(state, luaopen_bit, LUA_BITLIBNAME);
    OpenLuaLibrary(state, luaopen_os, LUA_OSLIBNAME);
    KeepOnlyLuaFields(state, LUA_OSLIBNAME, {"clock"});
    // Opening jit switches the compiler on; its table then leaves the scripts' reach.
    OpenLuaLibrary(state, luaopen_jit, LUA_JITLIBNAME);
    RemoveLuaFields(state, nullptr, {LUA_JITLIBNAME});
    SeedRandomGenerator(state);
    CheckLuaStack(state, "InitLuaState", top);
    return state;
}

bool CreateLuaCoroutine(lua_State* state, const char* globalName)
{
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_COLIBNAME);
    lua_getfield(state, -1, "create");
    lua_remove(state, -2);
    // The function was on top; create was pushed and the coroutine table removed. This insert puts
    // create below the function, so the pcall runs create(function).
    lua_insert(state, -2);
    const bool created = lua_pcall(state, 1, 1, 0) == 0;
    if (!created)
        LogPrintf(&g_Log, "LUA: %s\n", ErrorText(state));
    // setfield pops the single value pcall left, the coroutine or the error message, so the stack
    // is balanced on both outcomes.
    lua_setfield(state, LUA_GLOBALSINDEX, globalName);
    return created;
}

LuaResumeResult ResumeLuaCoroutine(lua_State* state, const char* globalName, int argumentCount,
                                   std::string* errorMessage)
{
    // top is the height below the arguments. resume goes in at top+1 and the coroutine at top+2,
    // shifting the arguments up, so the call is coroutine.resume(co, args...).
    const int top = lua_gettop(state) - argumentCount;
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_COLIBNAME);
    lua_getfield(state, -1, "resume");
    lua_remove(state, -2);
    lua_insert(state, top + 1);
    lua_getfield(state, LUA_GLOBALSINDEX, globalName);
    lua_insert(state, top + 2);
    LuaResumeResult result = LuaResumeResult::Resumed;
    // A global that is not a coroutine makes resume itself raise, which fails this pcall.
    if (lua_pcall(state, argumentCount + 1, LUA_MULTRET, 0) != 0) {
        LogPrintf(&g_Log, "LUA: %s\n", ErrorText(state));
        result = LuaResumeResult::CallFailed;
    } else if (lua_gettop(state) == top + 2 && lua_isboolean(state, top + 1) && !lua_toboolean(state, top + 1)) {
        const char* message = lua_tostring(state, top + 2);
        *errorMessage = message ? message : "(error object is not a string)";
        result = LuaResumeResult::Raised;
    }
    // Drops every result, an error value too, and restores the height below the arguments.
    lua_settop(state, top);
    return result;
}

void FormatLuaError(const std::string& scriptName, const std::string& scriptText, const std::string& message)
{
    LogPrintf(&g_Log, "[%s] %s\n", scriptName.c_str(), message.c_str());
    unsigned long long named = 0;
    if (!FindErrorLine(message, &named))
        return;
    // Far beyond any script's length: such lines are all empty.
    const unsigned long long errorLine = std::min(named, 0xFFFFFFF0ull);
    // The marker is the text after the message's last colon, so "x:12: nil value" gives " <<<---
    // nil value".
    const std::string marker = " <<<---" + message.substr(message.rfind(':') + 1);
    const unsigned long long first = errorLine > 2 ? errorLine - 2 : 1;
    for (unsigned long long line = first; line <= errorLine + 2; ++line)
        LogPrintf(&g_Log, "%u: %s%s\n", static_cast<unsigned>(line), LineOfText(scriptText, line).c_str(),
                  line == errorLine ? marker.c_str() : "");
}

int ScriptToLog(lua_State* state)
{
    std::string text;
    if (GetLuaString(state, -1, &text)) {
        LogPrintf(&g_Log, "%s\n", text.c_str());
        return 0;
    }
    // When the argument is not text, the top value is popped if there is one, and only the error
    // line is logged.
    if (lua_gettop(state) > 0)
        lua_pop(state, 1);
    LogPrintf(&g_Log, "Units Error: bad parameters at function _ToLog\n");
    return 0;
}

int ScriptDebugBreak(lua_State*)
{
    return 0;
}

int ScriptDofileFromStorage(lua_State* state)
{
    std::string fileName;
    if (GetLuaString(state, -1, &fileName)) {
        UnitController::RunLuaFiles(state, fileName);
        return 0;
    }
    if (lua_gettop(state) > 0)
        lua_pop(state, 1);
    LogPrintf(&g_Log, "Units Error: bad parameters at function dofileFromStorage\n");
    return 0;
}

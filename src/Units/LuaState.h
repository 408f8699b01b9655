// The characters' Lua states: creation with the library set their scripts may use, the start of
// script hooks in fresh coroutines, the error report that quotes the failing lines of a script,
// and the bodies of the engine's script functions, which the unit controller installs.
#pragma once

#include <lua.hpp>

#include <string>

// A new state, its random generator seeded, or null when the engine cannot make one. Scripts get
// base without dofile, loadfile, load and loadstring; table; string without dump; math;
// coroutine; bit; and of os only clock. Never io, package, ffi, jit or debug.
lua_State* InitLuaState();

// A script hook starts in a fresh coroutine made on every start. The function on top of the
// stack (popped) goes to coroutine.create and the result is stored as the global of that name.
// When create fails its message is stored there instead, logged "LUA: %s" and false returned.
bool CreateLuaCoroutine(lua_State* state, const char* globalName);

enum class LuaResumeResult
{
    Resumed,    // the coroutine ran until it returned or yielded
    CallFailed, // the resume call itself failed; logged "LUA: %s"
    Raised      // the coroutine raised an error: its message is for the caller to log
};
// Resumes the coroutine in that global with the argumentCount values on top of the stack. The
// stack ends as it was without the arguments; results and yielded values are dropped.
LuaResumeResult ResumeLuaCoroutine(lua_State* state, const char* globalName, int argumentCount,
                                   std::string* errorMessage);

// Logs "[name] message" and, when the message names a line, the lines around it from the script
// text (CRLF line ends), the failing one marked with the message's last part.
void FormatLuaError(const std::string& scriptName, const std::string& scriptText, const std::string& message);

// "_ToLog"(text): logs the text (numbers in their text form) and a line end.
int ScriptToLog(lua_State* state);
// "_DebugBreak"(): does nothing.
int ScriptDebugBreak(lua_State* state);
// "dofileFromStorage"(name): runs the script file of the main storage; failures only log.
int ScriptDofileFromStorage(lua_State* state);

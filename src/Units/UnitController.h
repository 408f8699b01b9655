// The owner of the characters' Lua state. So far its static part: running a script file of the
// main storage into a state, with the error report that quotes the failing lines.
#pragma once

#include <lua.hpp>

#include <string>

class UnitController
{
public:
    // Loads the file as source text (bytecode is refused) and runs it. With a text buffer, the
    // file's text is kept there for later error reports. False after a log line when the file
    // cannot be opened, loaded or run; the error message or the chunk's results stay on the stack.
    static bool RunLuaFiles(lua_State* state, const std::string& fileName, std::string* textBuffer = nullptr);
};

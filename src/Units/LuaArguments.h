// How bound script methods read their arguments and check their stack: readers that take the
// value at the top of the Lua stack and refuse a wrong type without raising a script error, the
// global readers, the stack-size check and a debug text for any value. None of them raises.
#pragma once

#include <lua.hpp>

#include <string>

// Each reads the value at the top of the stack (GetLuaString at the index given, -1 by callers);
// on success it stores the value and removes it from the stack, else it returns false and leaves
// the stack as it was (also when the stack is empty).
// Strings and numbers (lua_isstring).
bool GetLuaString(lua_State* state, int index, std::string* value);
// Numbers and numeric texts (lua_isnumber), as a 32-bit float.
bool GetLuaNumber(lua_State* state, float* value);
// Booleans only: nil and numbers are refused.
bool GetLuaBool(lua_State* state, bool* value);

// The global of that name by the same rules; the value read leaves the stack in either case.
bool GetGlobalLuaString(lua_State* state, const char* name, std::string* value);
bool GetGlobalLuaNumber(lua_State* state, const char* name, double* value);
bool GetGlobalLuaBool(lua_State* state, const char* name, bool* value);

// When the top is not the expected one, logs the two stack-size lines under the function's full
// name ("lua_Proxy::GetTime"); true when it is. It only reports.
bool CheckLuaStack(lua_State* state, const char* functionName, int expectedTop);

// A text for debug output: "(nil)", "(bool) TRUE", "(number) 1.500000", the string itself,
// "(table)", "(function)", "(thread)", else empty.
std::string LuaValueToString(lua_State* state, int index);

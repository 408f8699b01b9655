/*
 * Reads script arguments and globals off the Lua stack without ever raising. Each reader checks
 * the type through the Lua API before it converts, and removes the value only on success. A bound
 * method can therefore take its arguments from the last one down and stop at the first bad one.
 * The global readers push the global first and pop it again, so the caller's stack is unchanged.
 */
#include "LuaArguments.h"

#include "Log.h"

bool GetLuaString(lua_State* state, int index, std::string* value)
{
    // The empty-stack test comes first; lua_isstring is also true for numbers, so the number 12 is
    // read as the text "12".
    if (lua_gettop(state) == 0 || !lua_isstring(state, index))
        return false;
    size_t length = 0;
    // The length keeps embedded zero bytes. For a number, lua_tolstring turns the stack slot
    // itself into a string, which does not matter because the slot is removed next.
    const char* text = lua_tolstring(state, index, &length);
    value->assign(text, length);
    lua_remove(state, index);
    return true;
}

bool GetLuaNumber(lua_State* state, float* value)
{
    if (lua_gettop(state) == 0 || !lua_isnumber(state, -1))
        return false;
    *value = static_cast<float>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return true;
}

bool GetLuaBool(lua_State* state, bool* value)
{
    // A strict type test: lua_toboolean alone would take nil as false and 0 as true.
    if (lua_gettop(state) == 0 || lua_type(state, -1) != LUA_TBOOLEAN)
        return false;
    *value = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return true;
}

bool GetGlobalLuaString(lua_State* state, const char* name, std::string* value)
{
    lua_getfield(state, LUA_GLOBALSINDEX, name);
    // On success the reader has already removed the pushed value, so only a refused one is popped
    // below.
    if (GetLuaString(state, -1, value))
        return true;
    lua_pop(state, 1);
    return false;
}

bool GetGlobalLuaNumber(lua_State* state, const char* name, double* value)
{
    lua_getfield(state, LUA_GLOBALSINDEX, name);
    // Read as a double with no narrowing, and popped whatever its type.
    const bool isNumber = lua_isnumber(state, -1) != 0;
    if (isNumber)
        *value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return isNumber;
}

bool GetGlobalLuaBool(lua_State* state, const char* name, bool* value)
{
    lua_getfield(state, LUA_GLOBALSINDEX, name);
    if (GetLuaBool(state, value))
        return true;
    lua_pop(state, 1);
    return false;
}

bool CheckLuaStack(lua_State* state, const char* functionName, int expectedTop)
{
    const int top = lua_gettop(state);
    if (top == expectedTop)
        return true;
    LogPrintf(&g_Log, "Error: Stack size error at function \"%s\".\n", functionName);
    LogPrintf(&g_Log, "       Correct stack size: %d, current size: %d.\n", expectedTop, top);
    return false;
}

std::string LuaValueToString(lua_State* state, int index)
{
    switch (lua_type(state, index)) {
    case LUA_TNIL:
        return "(nil)";
    case LUA_TBOOLEAN:
        return FormatString("(bool) %s", lua_toboolean(state, index) ? "TRUE" : "FALSE");
    case LUA_TNUMBER:
        return FormatString("(number) %f", lua_tonumber(state, index));
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        // Unlike the other kinds, a string carries no tag, so the string "(nil)" prints the same
        // as nil.
        return std::string(text, length);
    }
    case LUA_TTABLE:
        return "(table)";
    case LUA_TFUNCTION:
        return "(function)";
    case LUA_TTHREAD:
        return "(thread)";
    default:
        return std::string();
    }
}

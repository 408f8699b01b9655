#include "LuaClass.h"

#include "Log.h"

namespace {

// The argument error noted by CheckLuaObject inside the running method. Plain values only: it
// outlives the method's frame and is read where the error is raised.
struct NotedArgumentError
{
    bool noted;
    int position; // in the method closure's own call, the receiver at 1
    const char* expectedClass;
    const char* actualType;
};

NotedArgumentError g_NotedError = {false, 0, nullptr, nullptr};

// Registry field holding the state's main thread.
const char kMainThreadKey[] = "Units.MainThread";

} // namespace

void NoteLuaArgumentError(lua_State* state, int index, const char* expectedClass)
{
    const int absolute = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(state) + index + 1;
    // The method runs with its receiver removed: its position n was n + 1 in the call.
    g_NotedError = {true, absolute + 1, expectedClass, lua_typename(state, lua_type(state, index))};
}

void ClearLuaArgumentError()
{
    g_NotedError.noted = false;
}

void RaiseNotedLuaArgumentError(lua_State* state)
{
    if (!g_NotedError.noted)
        return;
    const NotedArgumentError error = g_NotedError;
    g_NotedError.noted = false;
    // The wording of the engine's own argument errors: positions count from the first argument
    // after the receiver when the function was called as a method.
    lua_Debug frame;
    const char* function = "?";
    int position = error.position;
    if (lua_getstack(state, 0, &frame) && lua_getinfo(state, "n", &frame)) {
        if (frame.name)
            function = frame.name;
        if (frame.namewhat && frame.namewhat[0] == 'm')
            --position;
    }
    luaL_error(state, "bad argument #%d to '%s' (%s expected, got %s)", position, function, error.expectedClass,
               error.actualType);
}

void LogLuaObjectFailure(lua_State* state, const char* className, bool constructorFailed)
{
    if (constructorFailed) {
        const char* message = lua_tostring(state, -1);
        LogPrintf(&g_Log, "Error: the constructor of \"%s\" failed: %s\n", className,
                  message ? message : "(error object is not a string)");
    } else {
        LogPrintf(&g_Log, "Error: the constructor of \"%s\" gave a %s, not an object of the class\n", className,
                  luaL_typename(state, -1));
    }
}

void LogLuaDeletedObject(const char* message)
{
    LogPrintf(&g_Log, "%s", message);
}

void NoteLuaMainThread(lua_State* state)
{
    if (lua_pushthread(state) == 1)
        lua_setfield(state, LUA_REGISTRYINDEX, kMainThreadKey);
    else
        lua_pop(state, 1);
}

lua_State* GetLuaMainThread(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kMainThreadKey);
    lua_State* main = lua_tothread(state, -1);
    lua_pop(state, 1);
    return main ? main : state;
}

// The generic binding of a native class as a Lua userdata class: the class table of methods,
// the metatable with lookup, assignment, text form and collection, the constructor, the method
// closures, CheckLuaObject and NewLuaObject. Each bound class gives its Lua name, method table,
// construction and destruction in a LuaClassTraits specialisation; the state's owner registers
// it once per state.
#pragma once

#include <lua.hpp>

#include <cstdio>
#include <type_traits>

// One row of a class's method table: a static array ended by a row whose name is null. The rows
// are never copied: a method's closure carries the address of its row.
template <class T> struct LuaMethodEntry
{
    const char* name;
    // Called with the object's own userdata removed: the script arguments are at 1 to n.
    // Returns the number of results left on top of the stack.
    int (T::*method)(lua_State* state);
};

// The contents of the full userdata that stands for one bound object.
struct LuaObjectHandle
{
    void* object;
    // Registry reference of the object's own table of script fields.
    int instanceTable;
};

// Specialised by every bound class:
//   static constexpr const char* kName: the Lua name (class global and metatable name);
//   static const LuaMethodEntry<T>* Methods(): its method table;
//   static T* Create(lua_State*): the object a script constructor makes;
//   static void Destroy(T*): what collecting its userdata does to it.
template <class T> struct LuaClassTraits;

// Inside a bound method an argument that is not an object of the wanted class raises the
// engine's argument error only once the method has returned, from the method closure's own
// frame: under MinGW a Lua error skips the destructors of the raising frame's C++ objects.
void NoteLuaArgumentError(lua_State* state, int index, const char* expectedClass);
void ClearLuaArgumentError();
// Raises the noted error, if any; call only from a frame that holds no C++ objects.
void RaiseNotedLuaArgumentError(lua_State* state);

// The native object of the userdata at the index when it is an object of the class, else null.
template <class T> T* ToLuaObject(lua_State* state, int index)
{
    void* data = lua_touserdata(state, index);
    if (!data || !lua_getmetatable(state, index))
        return nullptr;
    luaL_getmetatable(state, LuaClassTraits<T>::kName);
    const bool ofClass = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    return ofClass ? static_cast<T*>(static_cast<LuaObjectHandle*>(data)->object) : nullptr;
}

// The native object of the userdata at the index. Any other value gives null; inside a bound
// method its argument error ("Unit expected, got table") is raised as soon as the method returns.
template <class T> T* CheckLuaObject(lua_State* state, int index)
{
    T* object = ToLuaObject<T>(state, index);
    if (!object)
        NoteLuaArgumentError(state, index, LuaClassTraits<T>::kName);
    return object;
}

// A class whose native objects may be destroyed while their userdata lives on (its traits give
// kDeletedMessage) answers every method call on such a userdata with that log line and no result.
template <class T, class = void> struct LuaDeletedObjectMessage
{
    static const char* Get() { return nullptr; }
};
template <class T> struct LuaDeletedObjectMessage<T, std::void_t<decltype(LuaClassTraits<T>::kDeletedMessage)>>
{
    static const char* Get() { return LuaClassTraits<T>::kDeletedMessage; }
};
void LogLuaDeletedObject(const char* message);

// Logs why NewLuaObject made nothing: the constructor's error on top of the stack, or a result
// of another kind.
void LogLuaObjectFailure(lua_State* state, const char* className, bool constructorFailed);

// The state's main thread, noted in its registry by the first class registered from it; the
// thread itself when none was. Native objects that outlive the call that made them (which may
// run in a script's coroutine, collected later) keep the main thread.
void NoteLuaMainThread(lua_State* state);
lua_State* GetLuaMainThread(lua_State* state);

// Makes an object from native code through the class's constructor in Lua, as scripts make them,
// stores its userdata as the global of that name (which keeps it alive) and returns the native
// object. Null after a log line when the class global does not make an object of the class.
template <class T> T* NewLuaObject(lua_State* state, const char* globalName)
{
    lua_getfield(state, LUA_GLOBALSINDEX, LuaClassTraits<T>::kName);
    if (lua_pcall(state, 0, 1, 0) != 0) {
        LogLuaObjectFailure(state, LuaClassTraits<T>::kName, true);
        lua_pop(state, 1);
        return nullptr;
    }
    T* object = ToLuaObject<T>(state, -1);
    if (!object) {
        LogLuaObjectFailure(state, LuaClassTraits<T>::kName, false);
        lua_pop(state, 1);
        return nullptr;
    }
    lua_setfield(state, LUA_GLOBALSINDEX, globalName);
    return object;
}

// The constructor, reached by calling the class table and as its "new". Position 1 (the class
// table, or the receiver of ":new") is dropped; further arguments are ignored.
template <class T> int LuaClassNew(lua_State* state)
{
    if (lua_gettop(state) > 0)
        lua_remove(state, 1);
    LuaObjectHandle* handle = static_cast<LuaObjectHandle*>(lua_newuserdata(state, sizeof(LuaObjectHandle)));
    handle->object = nullptr;
    handle->instanceTable = LUA_NOREF;
    luaL_getmetatable(state, LuaClassTraits<T>::kName);
    lua_setmetatable(state, -2);
    lua_newtable(state);
    handle->instanceTable = luaL_ref(state, LUA_REGISTRYINDEX);
    handle->object = LuaClassTraits<T>::Create(state);
    return 1;
}

template <class T> int LuaClassGc(lua_State* state)
{
    LuaObjectHandle* handle = static_cast<LuaObjectHandle*>(lua_touserdata(state, 1));
    if (!handle)
        return 0;
    luaL_unref(state, LUA_REGISTRYINDEX, handle->instanceTable);
    handle->instanceTable = LUA_NOREF;
    if (handle->object)
        LuaClassTraits<T>::Destroy(static_cast<T*>(handle->object));
    handle->object = nullptr;
    return 0;
}

// "Unit (0000000012345678)": the Lua name and the object address.
template <class T> int LuaClassToString(lua_State* state)
{
    const LuaObjectHandle* handle = static_cast<const LuaObjectHandle*>(lua_touserdata(state, 1));
    char address[32];
    std::snprintf(address, sizeof(address), "%p", handle ? handle->object : nullptr);
    lua_pushfstring(state, "%s (%s)", LuaClassTraits<T>::kName, address);
    return 1;
}

// A method of the class wins over an instance field of the same name, and functions added to
// the class table later are found through every object. The methods table is read through the
// metatable's "__metatable" field, so one class may live in several states at once.
template <class T> int LuaClassIndex(lua_State* state)
{
    lua_getmetatable(state, 1);
    lua_pushliteral(state, "__metatable");
    lua_rawget(state, -2);
    lua_pushvalue(state, 2);
    lua_gettable(state, -2);
    if (!lua_isnil(state, -1))
        return 1;
    const LuaObjectHandle* handle = static_cast<const LuaObjectHandle*>(lua_touserdata(state, 1));
    lua_rawgeti(state, LUA_REGISTRYINDEX, handle->instanceTable);
    lua_pushvalue(state, 2);
    lua_gettable(state, -2);
    return 1;
}

// Any field a script assigns goes to the object's instance table; the native object never sees it.
template <class T> int LuaClassNewIndex(lua_State* state)
{
    const LuaObjectHandle* handle = static_cast<const LuaObjectHandle*>(lua_touserdata(state, 1));
    lua_rawgeti(state, LUA_REGISTRYINDEX, handle->instanceTable);
    lua_pushvalue(state, 2);
    lua_pushvalue(state, 3);
    lua_settable(state, -3);
    lua_settop(state, 0);
    return 0;
}

// The one closure body of every method; upvalue 1 is the address of the method's row. A
// receiver that is not an object of the class raises the engine's argument error.
template <class T> int CallLuaMethod(lua_State* state)
{
    LuaObjectHandle* handle = static_cast<LuaObjectHandle*>(luaL_checkudata(state, 1, LuaClassTraits<T>::kName));
    T* object = static_cast<T*>(handle->object);
    if (!object) {
        if (const char* message = LuaDeletedObjectMessage<T>::Get()) {
            LogLuaDeletedObject(message);
            return 0;
        }
    }
    lua_remove(state, 1);
    const LuaMethodEntry<T>* row = static_cast<const LuaMethodEntry<T>*>(lua_touserdata(state, lua_upvalueindex(1)));
    ClearLuaArgumentError();
    const int results = (object->*(row->method))(state);
    RaiseNotedLuaArgumentError(state);
    return results;
}

// Leaves the methods table as the global of the class's Lua name and as the "__metatable" of
// the class's metatable (registered under that name), with "new", one closure per method row
// and a metatable whose "__call" constructs. The stack is left as it was.
template <class T> void RegisterLuaClass(lua_State* state)
{
    const char* name = LuaClassTraits<T>::kName;
    NoteLuaMainThread(state);
    lua_newtable(state);
    luaL_newmetatable(state, name);
    lua_pushvalue(state, -2);
    lua_setfield(state, LUA_GLOBALSINDEX, name);

    lua_pushvalue(state, -2);
    lua_setfield(state, -2, "__metatable");
    lua_pushcfunction(state, &LuaClassIndex<T>);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, &LuaClassNewIndex<T>);
    lua_setfield(state, -2, "__newindex");
    lua_pushcfunction(state, &LuaClassToString<T>);
    lua_setfield(state, -2, "__tostring");
    lua_pushcfunction(state, &LuaClassGc<T>);
    lua_setfield(state, -2, "__gc");

    lua_newtable(state);
    lua_pushcfunction(state, &LuaClassNew<T>);
    lua_pushvalue(state, -1);
    lua_setfield(state, -5, "new");
    lua_setfield(state, -2, "__call");
    lua_setmetatable(state, -3);

    for (const LuaMethodEntry<T>* row = LuaClassTraits<T>::Methods(); row->name; ++row) {
        lua_pushlightuserdata(state, const_cast<LuaMethodEntry<T>*>(row));
        lua_pushcclosure(state, &CallLuaMethod<T>, 1);
        lua_setfield(state, -3, row->name);
    }
    lua_pop(state, 2);
}

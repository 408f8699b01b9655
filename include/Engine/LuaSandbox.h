// The way the engine opens Lua libraries and trims them for its scripts: every state it makes
// (effect-text blocks, character scripts) opens only the libraries it names through these, one by
// one, and removes what its scripts must not reach. Nothing here opens io, package, ffi or debug.
#pragma once

#include <lua.hpp>

#include <initializer_list>

// Runs a library's open function under its name, as luaL_openlibs does.
void OpenLuaLibrary(lua_State* state, lua_CFunction open, const char* name);
// Sets each named field of a global table to nil; a null table name means the globals.
void RemoveLuaFields(lua_State* state, const char* table, std::initializer_list<const char*> names);
// Sets every field of a global table to nil but the ones kept. The table is the one the
// library registered, so no other reference to the dropped functions is left.
void KeepOnlyLuaFields(lua_State* state, const char* table, std::initializer_list<const char*> kept);

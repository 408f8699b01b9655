// LuaJIT's linker-enforced version check: a module built for this engine version calls it, and
// the player exports it with the rest of the Lua API. Our LuaJIT build leaves it out, so it is
// defined here.
#include <lua.hpp>

extern "C" void LUAJIT_VERSION_SYM() {}

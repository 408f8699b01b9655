// The engine classes that character scripts reach directly through luabind: objects, geometry
// objects, meshes, materials, the scene and the tuning tree. Scripts get non-owning wrappers of
// engine pointers and can create none of these objects; collecting a wrapper deletes nothing.
#pragma once

#include <lua.hpp>

// Opens luabind in the state and registers "Material", "Mesh", "Object", "GeomObject", "Scene"
// and "TuningControl" as globals. Tuning links that scripts make through the state go inert when
// the state is closed: a later change of their parameter calls nothing. Their owner in the tuning
// tree is the state, so RemoveLinksOf(state) takes them out of the tree.
void RegisterLuabindClasses(lua_State* state);

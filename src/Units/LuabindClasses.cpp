#include "LuabindClasses.h"

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <luabind/luabind.hpp>
#include <luabind/object.hpp>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One script function linked to a tuning parameter. state is where the function runs: the
// calling thread while the link is made, the main state afterwards, null once that is closed.
struct ScriptTuningLink
{
    lua_State* state;
    int function;
    std::string path;
    bool registering;
    std::string registrationError;
};

// The links made through one state, kept in a userdata of the state's registry: its collection,
// when the state closes, releases every link's function and makes the link inert.
struct ScriptTuningLinks
{
    lua_State* mainState;
    std::vector<std::shared_ptr<ScriptTuningLink>> links;
};

const char kLinksKey[] = "Units.ScriptTuningLinks";

int CloseScriptTuningLinks(lua_State* state)
{
    ScriptTuningLinks** data = static_cast<ScriptTuningLinks**>(lua_touserdata(state, 1));
    if (!data || !*data)
        return 0;
    for (const std::shared_ptr<ScriptTuningLink>& link : (*data)->links) {
        luaL_unref(state, LUA_REGISTRYINDEX, link->function);
        link->state = nullptr;
    }
    delete *data;
    *data = nullptr;
    return 0;
}

void CreateScriptTuningLinks(lua_State* state)
{
    ScriptTuningLinks** data = static_cast<ScriptTuningLinks**>(lua_newuserdata(state, sizeof(ScriptTuningLinks*)));
    *data = new ScriptTuningLinks{state, {}};
    lua_newtable(state);
    lua_pushcfunction(state, &CloseScriptTuningLinks);
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    lua_setfield(state, LUA_REGISTRYINDEX, kLinksKey);
}

ScriptTuningLinks* GetScriptTuningLinks(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kLinksKey);
    ScriptTuningLinks** data = static_cast<ScriptTuningLinks**>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return data ? *data : nullptr;
}

// The tuning tree's handler: calls the script function with the value, ignoring its results. An
// error is kept while the link is being made and logged afterwards; the tree never sees it.
class ScriptTuningHandler
{
public:
    explicit ScriptTuningHandler(std::shared_ptr<ScriptTuningLink> link) : m_pLink(std::move(link)) {}

    void operator()(float value) const
    {
        lua_State* state = m_pLink->state;
        if (!state)
            return;
        const int top = lua_gettop(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_pLink->function);
        lua_pushnumber(state, value);
        if (lua_pcall(state, 1, 0, 0) != 0) {
            const char* message = lua_tostring(state, -1);
            const std::string text = message ? message : "(error object is not a string)";
            if (m_pLink->registering)
                m_pLink->registrationError = text;
            else
                LogPrintf(&g_Log, "Error at TuningControl link \"%s\": %s\n", m_pLink->path.c_str(), text.c_str());
        }
        lua_settop(state, top);
    }

private:
    std::shared_ptr<ScriptTuningLink> m_pLink;
};

// "AddParameterLink"(path, function): the function is called at once with the current value and
// again on every change. An error of that first call fails the script call, and the link then
// stays inert.
void AddScriptParameterLink(TuningControl::TuningControl& tuning, const std::string& path,
                            const luabind::object& function, lua_State* state)
{
    ScriptTuningLinks* links = GetScriptTuningLinks(state);
    function.push(state);
    std::shared_ptr<ScriptTuningLink> link(
        new ScriptTuningLink{state, luaL_ref(state, LUA_REGISTRYINDEX), path, true, std::string()});
    // The links belong to the main state: its owner removes them before it closes the state.
    tuning.AddParameterLink(path, ScriptTuningHandler(link), links->mainState);
    link->registering = false;
    if (link->registrationError.empty()) {
        link->state = links->mainState;
        links->links.push_back(link);
        return;
    }
    luaL_unref(state, LUA_REGISTRYINDEX, link->function);
    link->state = nullptr;
    throw std::runtime_error(link->registrationError);
}

float GetScriptParameter(TuningControl::TuningControl& tuning, const std::string& path, float defaultValue)
{
    return tuning.GetParameterValue(defaultValue, path).GetFloat();
}

void StartMatrixAnimation(Object& object, unsigned from, unsigned to, float offset, float speed, int cycles,
                          bool withChildren, bool resetOnEnd)
{
    object.PlayAnimation(static_cast<int>(from), static_cast<int>(to), offset, speed, cycles, withChildren, resetOnEnd);
}

// Null past the last mesh, which scripts see as nil.
Mesh* GetMeshChecked(const GeomObject& object, unsigned index)
{
    return index < object.GetNumMeshes() ? object.GetMesh(index) : nullptr;
}

std::string AddressText(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%p", address);
    return text;
}

std::string ObjectText(const Object& object)
{
    return "Object(" + object.GetName() + ", 0x" + AddressText(&object) + ")";
}

std::string GeomObjectText(const GeomObject& object)
{
    return "GeomObject(" + object.GetName() + ", 0x" + AddressText(&object) + ")";
}

std::string MeshText(const Mesh& mesh)
{
    return "Mesh(0x" + AddressText(&mesh) + ")";
}

std::string MaterialText(const Material& material)
{
    return "Object(" + material.name + ", 0x" + AddressText(&material) + ")";
}

std::string SceneText(const Scene& scene)
{
    return "Scene(0x" + AddressText(&scene) + ")";
}

} // namespace

void RegisterLuabindClasses(lua_State* state)
{
    luabind::open(state);
    CreateScriptTuningLinks(state);
    using luabind::class_;
    luabind::module_ classes = luabind::module(state);
    classes[class_<Material>("Material")
                .def("SetEffectNameTemplate", &Material::SetEffectNameTemplate)
                .def("__tostring", &MaterialText),
            class_<Mesh>("Mesh")
                .def("GetMaterial", &Mesh::GetMaterial)
                .def("SetEnableHardwareSkinning", &Mesh::SetEnableHardwareSkinning)
                .def("__tostring", &MeshText),
            class_<Object>("Object")
                .def("GetName", &Object::GetName)
                .def("StartMatrixAnimation", &StartMatrixAnimation)
                .def("__tostring", &ObjectText),
            class_<GeomObject, Object>("GeomObject")
                .def("GetNumMeshes", &GeomObject::GetNumMeshes)
                .def("GetMesh", &GetMeshChecked)
                .def("SetEnableHardwareSkinning", &GeomObject::SetEnableHardwareSkinning)
                .def("SetVisible", &GeomObject::SetVisible)
                .def("EnableAmbient", &GeomObject::EnableAmbient)
                .def("__tostring", &GeomObjectText),
            class_<Scene>("Scene").def("GetGeomObject", &Scene::FindGeomObject).def("__tostring", &SceneText),
            class_<TuningControl::TuningControl>("TuningControl")
                .def("AddParameterLink", &AddScriptParameterLink)
                .def("Get", &GetScriptParameter)];
}

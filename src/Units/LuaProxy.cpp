/*
 * Implements the proxy object the character scripts talk to. Its bound methods hand out scenes as
 * lua_Scene views kept as globals, and give the clock times, tuning values and whether a value
 * changed; they also pass text to message receivers. The hooks Init, Render and CameraChanged are
 * looked up on the global "Proxy" and run in a coroutine stored as "Proxy_Coroutine", with "Proxy"
 * as their one argument. Render runs once per frame and then clears the changed-value list, so
 * ValueChanged sees only names added since the last Render.
 */
#include "LuaProxy.h"

#include "Engine/GlobalTimer.h"
#include "Log.h"
#include "LuaArguments.h"
#include "LuaCtrlValue.h"
#include "LuaState.h"
#include "TuningControl/TuningControl.h"
#include "lua_Object.h"
#include "lua_Scene.h"

#include <algorithm>

namespace {

// The names are the script method names; the null row ends the table for RegisterLuaClass.
const LuaMethodEntry<lua_Proxy> kProxyMethods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

// Looks up the hook named by the light userdata argument on the global "Proxy"; run protected,
// since a script may have bound "Proxy" to anything, something that raises when indexed too.
int LookUpProxyHook(lua_State* state)
{
    // The hook name travels as a light userdata, so its text must outlive the call; the callers
    // pass literals.
    const char* hook = static_cast<const char*>(lua_touserdata(state, 1));
    lua_getfield(state, LUA_GLOBALSINDEX, "Proxy");
    lua_getfield(state, -1, hook);
    return 1;
}

// Pushes the hook of that name as "Proxy" finds it (its class table's function, or nil); nil,
// logged, when "Proxy" cannot be indexed.
void PushProxyHook(lua_State* state, const char* hook)
{
    lua_pushcfunction(state, &LookUpProxyHook);
    lua_pushlightuserdata(state, const_cast<char*>(hook));
    // On failure the message is replaced by nil, so the stack grows by exactly one either way.
    if (lua_pcall(state, 1, 1, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        LogPrintf(&g_Log, "LUA: Proxy.%s: %s\n", hook, message ? message : "(error object is not a string)");
        lua_pop(state, 1);
        lua_pushnil(state);
    }
}

} // namespace

const LuaMethodEntry<lua_Proxy>* LuaClassTraits<lua_Proxy>::Methods()
{
    return kProxyMethods;
}

lua_Proxy::lua_Proxy(lua_State* state) : m_pState(state), m_Clock(1.0f, 0.0f, GetGlobalTimer()) {}

lua_Proxy::~lua_Proxy()
{
    // The scene goes before the control values; DeleteScene uses m_pState, so the state must still
    // be open when the proxy is destroyed.
    DeleteScene();
    m_CtrlValues.clear();
    LogPrintf(&g_Log, "Lua proxy deleted.\n");
}

void lua_Proxy::AddScene(Scene* scene, const std::string& name)
{
    // Names are not checked for duplicates. The wrapper stays null until GetSceneByName first
    // makes a view.
    m_NamedScenes.push_back(std::unique_ptr<NamedScene>(new NamedScene{scene, nullptr, name}));
}

void lua_Proxy::AddChangedValue(const std::string& name)
{
    // Past kMaxChangedValues, further names are dropped until Render clears the list.
    if (m_ChangedValues.size() < kMaxChangedValues)
        m_ChangedValues.push_back(name);
}

bool lua_Proxy::IsValueChanged(const std::string& name) const
{
    return std::find(m_ChangedValues.begin(), m_ChangedValues.end(), name) != m_ChangedValues.end();
}

void lua_Proxy::RemoveMessageReceiver(MessageReceiver* receiver)
{
    const auto found = std::find(m_Receivers.begin(), m_Receivers.end(), receiver);
    // Only the first matching pointer is erased.
    if (found != m_Receivers.end())
        m_Receivers.erase(found);
}

bool lua_Proxy::StartInit()
{
    const int top = lua_gettop(m_pState);
    PushProxyHook(m_pState, "Init");
    if (!CreateLuaCoroutine(m_pState, "Proxy_Coroutine"))
        return false;
    lua_getfield(m_pState, LUA_GLOBALSINDEX, "Proxy");
    std::string message;
    // The "Proxy" value pushed after the create is the hook's one argument. Only Resumed returns
    // true; Raised is logged, and any other result returns false without a log line.
    const LuaResumeResult result = ResumeLuaCoroutine(m_pState, "Proxy_Coroutine", 1, &message);
    if (result == LuaResumeResult::Raised)
        LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
    lua_settop(m_pState, top);
    return result == LuaResumeResult::Resumed;
}

void lua_Proxy::Render(lua_State* state)
{
    if (m_pMainWrapper)
        for (lua_Object* object : m_pMainWrapper->GetLuaObjects())
            object->DrawDebug();

    const int top = lua_gettop(state);
    // 2147483647 is the largest int. While m_nPreviousTop holds it, there is no earlier frame to
    // compare, and the check is skipped.
    if (m_nPreviousTop != 2147483647 && m_nPreviousTop != top)
        LogPrintf(&g_Log, "ERROR stack size is changing.");
    m_nPreviousTop = top;

    // A failed create leaves its message in "Proxy_Coroutine"; the resume then fails and logs too.
    PushProxyHook(state, "Render");
    CreateLuaCoroutine(state, "Proxy_Coroutine");
    lua_getfield(state, LUA_GLOBALSINDEX, "Proxy");
    std::string message;
    if (ResumeLuaCoroutine(state, "Proxy_Coroutine", 1, &message) == LuaResumeResult::Raised)
        LogPrintf(&g_Log, "Proxy:Render() failed : %s\n", message.c_str());
    // Drops whatever the hook or a failed resume left, then clears the changed values, so a name
    // counts as changed for one Render only.
    lua_settop(state, top);
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* state)
{
    const int top = lua_gettop(state);
    PushProxyHook(state, "CameraChanged");
    // Unlike Render, a missing hook is skipped without creating a coroutine.
    if (lua_isnil(state, -1)) {
        lua_settop(state, top);
        return;
    }
    CreateLuaCoroutine(state, "Proxy_Coroutine");
    lua_getfield(state, LUA_GLOBALSINDEX, "Proxy");
    std::string message;
    if (ResumeLuaCoroutine(state, "Proxy_Coroutine", 1, &message) == LuaResumeResult::Raised)
        LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
    // The stack is not reset here, so anything the create or resume left shows up as a logged size
    // error.
    CheckLuaStack(state, "lua_Proxy::OnCameraChanged", top);
}

void lua_Proxy::UpdateCtrlValues(lua_State* state)
{
    for (const std::unique_ptr<LuaCtrlValue>& value : m_CtrlValues)
        value->Update(state);
}

void lua_Proxy::DeleteScene()
{
    // Only the view made by GetScene is deleted here; views from GetSceneByName are left to Lua.
    if (!m_bMainWrapperMade || !m_pMainWrapper)
        return;
    const int top = lua_gettop(m_pState);
    m_pMainWrapper->DeleteLuaObjects(m_pState);
    delete m_pMainWrapper;
    m_pMainWrapper = nullptr;
    lua_getfield(m_pState, LUA_GLOBALSINDEX, m_strMainSceneName.c_str());
    lua_pushnil(m_pState);
    // Without its metatable, the global userdata runs no __gc when collected, so LuaClassGc cannot
    // destroy the view deleted above again. Script calls on it then find no methods.
    lua_setmetatable(m_pState, -2);
    lua_pop(m_pState, 1);
    CheckLuaStack(m_pState, "lua_Proxy::DeleteScene", top);
}

lua_Scene* lua_Proxy::PushNewSceneView(lua_State* state, const std::string& globalName, Scene* scene)
{
    // NewLuaObject stores the userdata as the global and pops it, so it is fetched again below as
    // the method's result.
    lua_Scene* view = NewLuaObject<lua_Scene>(state, globalName.c_str());
    if (!view)
        return nullptr;
    lua_getfield(state, LUA_GLOBALSINDEX, globalName.c_str());
    view->SetScene(scene);
    return view;
}

int lua_Proxy::GetScene(lua_State* state)
{
    // Once made, the view is returned as the global stands, even if a script has reassigned it.
    if (m_bMainWrapperMade) {
        lua_getfield(state, LUA_GLOBALSINDEX, m_strMainSceneName.c_str());
        return 1;
    }
    m_pMainWrapper = PushNewSceneView(state, m_strMainSceneName, m_pMainScene);
    if (!m_pMainWrapper) {
        // The flag stays false, so the next call tries to make the view again.
        lua_pushnil(state);
        return 1;
    }
    m_bMainWrapperMade = true;
    return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* state)
{
    const int entryTop = lua_gettop(state);
    std::string coroutineFunction;
    // Arguments are read from the last one down. For Proxy:RegisterInCtrl("speed", "Speed", true,
    // "OnSpeed"), the reads take "OnSpeed", true, "Speed" and then "speed". That gives the global
    // speed, the path "LuaVariables.Speed" and the coroutine "OnSpeed_coroutine". After a bad one,
    // the arguments already read are gone.
    if (!GetLuaString(state, -1, &coroutineFunction)) {
        LogPrintf(&g_Log, "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    bool runCoroutine = false;
    if (!GetLuaBool(state, &runCoroutine)) {
        LogPrintf(&g_Log, "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    std::string controlName;
    if (!GetLuaString(state, -1, &controlName)) {
        LogPrintf(&g_Log, "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    std::string variableName;
    if (!GetLuaString(state, -1, &variableName)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!m_pTuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
        return 0;
    }
    m_CtrlValues.emplace_back(new LuaCtrlValue(variableName, controlName, coroutineFunction, runCoroutine, m_pTuning));
    // Updated at once, so the global exists as soon as the call returns.
    m_CtrlValues.back()->Update(state);
    // Four arguments were consumed; any extra argument shows up as a logged size error.
    CheckLuaStack(state, "lua_Proxy::RegisterInCtrl", entryTop - 4);
    return 0;
}

int lua_Proxy::GetTime(lua_State* state)
{
    const int entryTop = lua_gettop(state);
    lua_pushnumber(state, static_cast<float>(m_Clock.GetTime()));
    CheckLuaStack(state, "lua_Proxy::GetTime", entryTop + 1);
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* state)
{
    const int entryTop = lua_gettop(state);
    lua_pushnumber(state, static_cast<float>(m_Clock.GetFrameTime()));
    CheckLuaStack(state, "lua_Proxy::GetElapsedTime", entryTop + 1);
    return 1;
}

int lua_Proxy::GetCtrlValue(lua_State* state)
{
    // The one argument is popped and one result pushed, so a correct call ends at the entry top.
    const int entryTop = lua_gettop(state);
    std::string path;
    if (!GetLuaString(state, -1, &path)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    if (!m_pTuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
        lua_pushnil(state);
        return 1;
    }
    // The path is used as given, without the "LuaVariables." prefix that LuaCtrlValue adds.
    lua_pushnumber(state, *m_pTuning->GetLiveValue(path));
    CheckLuaStack(state, "lua_Proxy::GetCtrlValue", entryTop);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* state)
{
    const int entryTop = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    if (!m_pTuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
        lua_pushnil(state);
        return 1;
    }
    // True only when the name was added since the last Render cleared the list.
    lua_pushboolean(state, IsValueChanged(name));
    CheckLuaStack(state, "lua_Proxy::ValueChanged", entryTop);
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* state)
{
    const int entryTop = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, &name)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    bool found = false;
    // Every entry of the name is visited: the first call makes its view, later calls fetch the
    // global.
    for (const std::unique_ptr<NamedScene>& entry : m_NamedScenes) {
        if (entry->name != name)
            continue;
        found = true;
        if (entry->wrapper) {
            lua_getfield(state, LUA_GLOBALSINDEX, entry->name.c_str());
            continue;
        }
        // The view becomes the global under the scene's name, replacing any script value of that
        // name.
        entry->wrapper = PushNewSceneView(state, entry->name, entry->scene);
        // The wrapper stays null, so the next call tries again.
        if (!entry->wrapper)
            lua_pushnil(state);
    }
    // An unknown name gives the script nil.
    if (!found)
        lua_pushnil(state);
    CheckLuaStack(state, "lua_Proxy::GetSceneByName", entryTop);
    return 1;
}

int lua_Proxy::SendMessage(lua_State* state)
{
    const int entryTop = lua_gettop(state);
    std::string text;
    if (!GetLuaString(state, -1, &text)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    CheckLuaStack(state, "lua_Proxy::SendMessage", entryTop - 1);
    // Receivers are raw pointers called in order; each must be removed before it is destroyed.
    for (MessageReceiver* receiver : m_Receivers)
        receiver->OnMessage(text);
    return 0;
}

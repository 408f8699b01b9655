/*
 * Builds the Lua state that runs the unit scripts and drives it for its whole life. Init records
 * the scenes, tuning tree and file names, then Start registers the script classes, creates the
 * Proxy and Manager objects with registry references of their own, runs UnitUtil.lua and then the
 * user script, builds the surface net and resumes the manager's Init as a coroutine. If any step
 * fails, CloseFailedStart frees both objects and closes the state, and every later call does
 * nothing. Each frame, Update runs the manager, renders through the proxy and then deletes the
 * units scheduled for deletion. The destructor runs the script's UnitManager.Destroy, detaches
 * both objects and closes the state.
 */
#include "UnitController.h"

#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "GeomObjectSurface.h"
#include "Log.h"
#include "LuaArguments.h"
#include "LuaClass.h"
#include "LuaProxy.h"
#include "LuaState.h"
#include "LuabindClasses.h"
#include "TuningControl/TuningControl.h"
#include "Unit.h"
#include "UnitManager.h"
#include "lua_GeomObject.h"
#include "lua_Object.h"
#include "lua_Scene.h"

#include <luabind/luabind.hpp>

#include <vector>

namespace {

// A registry reference of our own to the userdata the global of that name holds now, so that a
// script rebinding the global cannot take it from us.
int ReferenceGlobal(lua_State* state, const char* globalName)
{
    // luaL_ref pops the pushed value, so the stack is left as it was; a nil global gives
    // LUA_REFNIL instead of a new slot.
    lua_getfield(state, LUA_GLOBALSINDEX, globalName);
    return luaL_ref(state, LUA_REGISTRYINDEX);
}

// Takes the object out of its referenced userdata, so that closing the state does not collect
// it; false when that userdata no longer holds the object.
template <class T> bool DetachObject(lua_State* state, int reference, T* object)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    // The pointer check stops this code from stripping a userdata that the registry slot holds but
    // that no longer wraps this object.
    const bool held = ToLuaObject<T>(state, -1) == object;
    if (held) {
        lua_pushnil(state);
        // With no metatable, the userdata loses its finaliser, so the caller decides whether the
        // object is deleted.
        lua_setmetatable(state, -2);
    }
    lua_pop(state, 1);
    return held;
}

} // namespace

UnitController::UnitController() = default;

UnitController::~UnitController()
{
    // After a failed start, CloseFailedStart has already closed the state and cleared m_pState, so
    // there is nothing left to tear down here.
    if (m_bInitialised) {
        // Pending deletions run first, while the manager and its script are still intact.
        m_pManager->DeleteScheduledUnits();
        DeleteUnitManager();
        DeleteLuaProxy();
        // The tree must not keep functions of a closed state, nor links under its address.
        if (m_pTuning)
            m_pTuning->RemoveLinksOf(m_pState);
        // Closing collects every other bound object.
        lua_close(m_pState);
        m_pState = nullptr;
    }
    LogPrintf(&g_Log, "Unit controller deleted.\n");
}

void UnitController::Init(Scene* scene, TuningControl::TuningControl* tuning, GeomObject* surface,
                          const std::string& scriptName)
{
    m_pSurfaceObject = surface;
    // With a surface named "Ground", the file is "Ground.bin"; with no surface object, the name is
    // just ".bin".
    Init(scene, tuning, scriptName, FormatString("%s.bin", surface ? surface->GetName().c_str() : ""));
}

void UnitController::Init(Scene* scene, TuningControl::TuningControl* tuning, const std::string& scriptName,
                          const std::string& surfaceFileName)
{
    m_pScene = scene;
    // The unit scene falls back to the main scene only if SetUnitScene has not chosen one before
    // Init.
    if (!m_pUnitScene)
        m_pUnitScene = scene;
    m_strScriptName = scriptName;
    m_strSurfaceFileName = surfaceFileName;
    m_pTuning = tuning;
    m_bInitialised = Start(scene, tuning);
    if (!m_bInitialised)
        CloseFailedStart();
}

bool UnitController::Start(Scene* scene, TuningControl::TuningControl* tuning)
{
    m_pState = InitLuaState();
    if (!m_pState)
        return false;

    RegisterLuaClass<lua_Proxy>(m_pState);
    m_pProxy = NewLuaObject<lua_Proxy>(m_pState, "Proxy");
    RegisterLuaClass<lua_Scene>(m_pState);
    RegisterLuaClass<lua_Object>(m_pState);
    RegisterLuaClass<lua_GeomObject>(m_pState);
    // The check comes after the other class registrations, so those are made even when the proxy
    // could not be created.
    if (!m_pProxy)
        return false;
    m_ProxyReference = ReferenceGlobal(m_pState, "Proxy");
    m_pProxy->SetMainScene(scene);
    m_pProxy->SetTuning(tuning);

    RegisterLuabindClasses(m_pState);
    // With no scene, UnitScene is set to nil rather than left unset.
    if (m_pUnitScene)
        luabind::globals(m_pState)["UnitScene"] = m_pUnitScene;
    else
        luabind::globals(m_pState)["UnitScene"] = luabind::object();
    if (tuning)
        luabind::globals(m_pState)["Ctrl"] = tuning;
    else
        luabind::globals(m_pState)["Ctrl"] = luabind::object();

    // Only scenes added before Init reach the proxy; AddScene only stores the pair and never
    // passes it to a running proxy.
    for (const auto& named : m_NamedScenes)
        m_pProxy->AddScene(named.second, named.first);

    RegisterLuaClass<CUnit>(m_pState);
    RegisterLuaClass<UnitManager>(m_pState);
    m_pManager = NewLuaObject<UnitManager>(m_pState, "Manager");
    if (!m_pManager)
        return false;
    m_ManagerReference = ReferenceGlobal(m_pState, "Manager");
    m_pManager->SetScene(m_pUnitScene);
    m_pManager->SetNet(&m_SurfaceNet);

    lua_register(m_pState, "_ToLog", &ScriptToLog);
    lua_register(m_pState, "_DebugBreak", &ScriptDebugBreak);
    lua_register(m_pState, "dofileFromStorage", &ScriptDofileFromStorage);

    const int top = lua_gettop(m_pState);
    const bool libraryRan = RunLuaFiles(m_pState, "UnitUtil.lua");
    // Resetting the top throws away any values the chunk returned, because RunLuaFiles calls it
    // with LUA_MULTRET; it also drops an error message left on the stack.
    lua_settop(m_pState, top);
    if (!libraryRan)
        return false;
    // The script text is kept so that later error reports from Init and Destroy can quote its
    // lines.
    const bool scriptRan = RunLuaFiles(m_pState, m_strScriptName, &m_strScriptText);
    lua_settop(m_pState, top);
    if (!scriptRan)
        return false;
    if (!m_pProxy->StartInit())
        return false;
    if (m_bInitSurfaceNet)
        InitRegularNet(m_pState);
    return StartUnitManager();
}

void UnitController::CloseFailedStart()
{
    if (!m_pState)
        return;
    // The manager goes first, while the state is open: it deletes the units it made and empties
    // their script objects, so that closing collects none of them a second time.
    if (m_pManager && DetachObject(m_pState, m_ManagerReference, m_pManager))
        delete m_pManager;
    m_pManager = nullptr;
    if (m_pProxy && DetachObject(m_pState, m_ProxyReference, m_pProxy))
        delete m_pProxy;
    m_pProxy = nullptr;
    // The tree must not keep functions of a closed state.
    if (m_pTuning)
        m_pTuning->RemoveLinksOf(m_pState);
    lua_close(m_pState);
    m_pState = nullptr;
    // The references pointed into the closed registry, so they are reset to LUA_NOREF.
    m_ManagerReference = LUA_NOREF;
    m_ProxyReference = LUA_NOREF;
}

void UnitController::AddScene(Scene* scene, const std::string& name)
{
    m_NamedScenes.emplace_back(name, scene);
}

void UnitController::SetUnitScene(Scene* scene)
{
    m_pUnitScene = scene;
    // Before Start has made the state, the scene is only stored; Start publishes it later.
    if (m_pState) {
        if (scene)
            luabind::globals(m_pState)["UnitScene"] = scene;
        else
            luabind::globals(m_pState)["UnitScene"] = luabind::object();
    }
}

void UnitController::Update()
{
    if (!m_bInitialised)
        return;
    m_pManager->Update();
    m_pProxy->Render(m_pState);
    // Deletion comes after render, so a unit marked by a coroutine during the manager update is
    // still valid while the frame is drawn.
    m_pManager->DeleteScheduledUnits();
}

void UnitController::OnCtrlValueChanged(const std::string& name)
{
    if (!m_bInitialised)
        return;
    m_pProxy->AddChangedValue(name);
    m_pProxy->UpdateCtrlValues(m_pState);
}

void UnitController::OnCameraChanged()
{
    // This checks the pointers rather than m_bInitialised; a failed start has cleared both of them
    // anyway.
    if (m_pState && m_pProxy)
        m_pProxy->OnCameraChanged(m_pState);
}

bool UnitController::InitRegularNet(lua_State* state)
{
    // A surface object passed to Init takes priority: its name overwrites any UnitSurface value
    // the script set.
    if (m_pSurfaceObject) {
        lua_pushstring(state, m_pSurfaceObject->GetName().c_str());
        lua_setfield(state, LUA_GLOBALSINDEX, "UnitSurface");
    } else {
        // A global that is missing or not a text counts as no surface object.
        lua_getfield(state, LUA_GLOBALSINDEX, "UnitSurface");
        const bool isText = lua_type(state, -1) == LUA_TSTRING;
        const std::string name = isText ? lua_tostring(state, -1) : "";
        lua_pop(state, 1);
        if (isText && m_pScene)
            m_pSurfaceObject = m_pScene->FindGeomObject(name);
    }
    if (m_pSurfaceObject) {
        m_pSurfaceObject->SetVisible(false, false);
        m_pSurface.reset(new GeomObjectSurface(m_pSurfaceObject));
    }

    bool loadSurface = false;
    lua_getfield(state, LUA_GLOBALSINDEX, "LoadSurface");
    // Only a real boolean true turns loading on; a value such as 1 or "yes" leaves it off.
    loadSurface = lua_isboolean(state, -1) && lua_toboolean(state, -1);
    lua_pop(state, 1);
    // A failed load is not an error here; the code goes on to generate the net instead.
    if (loadSurface && m_SurfaceNet.Load(m_strSurfaceFileName, m_pSurface.get(), 0, 0))
        return true;

    double widthValue = 0.0;
    double heightValue = 0.0;
    // A missing size global counts as 0, and a fractional one is truncated, so 12.9 becomes 12.
    const int width0 = GetGlobalLuaNumber(state, "WidthCells", &widthValue) ? static_cast<int>(widthValue) : 0;
    const int height0 = GetGlobalLuaNumber(state, "HeightCells", &heightValue) ? static_cast<int>(heightValue) : 0;
    int width = width0;
    int height = height0;

    if (!m_pSurfaceObject) {
        LogPrintf(&g_Log, "Error while initializing units. \"UnitSurface\" was not set.\n");
        LogPrintf(&g_Log, "\tSet value like UnitSurface = \"Plane01\";.\n");
        return false;
    }
    // If either size is not positive, both are derived from the object's box. For example, x
    // running from -50 to 150 with the default CellSize of 10 gives width 20. A CellSize of zero
    // or less keeps the values that were read.
    if (width <= 0 || height <= 0) {
        double cellSize = 10.0;
        lua_getfield(state, LUA_GLOBALSINDEX, "CellSize");
        if (lua_type(state, -1) == LUA_TNUMBER)
            cellSize = lua_tonumber(state, -1);
        lua_pop(state, 1);
        D3DXVECTOR3 minimum;
        D3DXVECTOR3 maximum;
        m_pSurfaceObject->GetBoundingBoxMin(&minimum, false);
        m_pSurfaceObject->GetBoundingBoxMax(&maximum, false);
        if (cellSize > 0.0) {
            width = static_cast<int>((maximum.x - minimum.x) * (1.0 / cellSize));
            height = static_cast<int>((maximum.y - minimum.y) * (1.0 / cellSize));
        }
    }
    LogPrintf(&g_Log, "Generating surface %s at UnitController::InitRegularNet.\n", m_strSurfaceFileName.c_str());
    return m_SurfaceNet.Generate(m_pSurface.get(), width, height);
}

bool UnitController::StartUnitManager()
{
    const int top = lua_gettop(m_pState);
    lua_getfield(m_pState, LUA_GLOBALSINDEX, "Manager");
    // This leaves Manager.Init alone on the stack as the coroutine body; the Manager table pushed
    // next becomes its self argument.
    lua_getfield(m_pState, -1, "Init");
    lua_remove(m_pState, -2);
    if (!CreateLuaCoroutine(m_pState, "Manager_Coroutine"))
        return false;
    lua_getfield(m_pState, LUA_GLOBALSINDEX, "Manager");
    std::string message;
    const LuaResumeResult result = ResumeLuaCoroutine(m_pState, "Manager_Coroutine", 1, &message);
    lua_settop(m_pState, top);
    if (result == LuaResumeResult::Raised) {
        LogPrintf(&g_Log, "Error in UnitManager:Init()\n");
        FormatLuaError(m_strScriptName, m_strScriptText, message);
    }
    // Only Resumed counts as success; every other result fails, but only Raised writes a log line.
    return result == LuaResumeResult::Resumed;
}

void UnitController::DeleteUnitManager()
{
    const int top = lua_gettop(m_pState);
    lua_getfield(m_pState, LUA_GLOBALSINDEX, "UnitManager");
    // Destroy is looked up on the UnitManager table, not on the Manager instance; if it is not a
    // function, the script step is skipped and the manager is only detached.
    lua_getfield(m_pState, -1, "Destroy");
    lua_remove(m_pState, -2);
    if (lua_isfunction(m_pState, -1)) {
        lua_getfield(m_pState, LUA_GLOBALSINDEX, LUA_COLIBNAME);
        lua_getfield(m_pState, -1, "create");
        lua_remove(m_pState, -2);
        lua_insert(m_pState, -2);
        if (lua_pcall(m_pState, 1, 1, 0) != 0) {
            const char* text = lua_tostring(m_pState, -1);
            LogPrintf(&g_Log, "[lua] Manager_Coroutine_Destroy = coroutine.create(UnitManager::Destroy): %s\n",
                      text ? text : "(error object is not a string)");
            lua_settop(m_pState, top);
            return;
        }
        lua_setfield(m_pState, LUA_GLOBALSINDEX, "Manager_Coroutine_Destroy");
        lua_getfield(m_pState, LUA_GLOBALSINDEX, LUA_COLIBNAME);
        lua_getfield(m_pState, -1, "resume");
        lua_remove(m_pState, -2);
        lua_getfield(m_pState, LUA_GLOBALSINDEX, "Manager_Coroutine_Destroy");
        // The manager comes from its registry reference, so a script that rebinds the Manager
        // global still gets the real object.
        lua_rawgeti(m_pState, LUA_REGISTRYINDEX, m_ManagerReference);
        // callTop is the top from before the resume function, the coroutine and the manager were
        // pushed. With a top of 3 it is 3, and the results of resume start at index 4.
        const int callTop = lua_gettop(m_pState) - 3;
        if (lua_pcall(m_pState, 2, LUA_MULTRET, 0) != 0) {
            const char* text = lua_tostring(m_pState, -1);
            LogPrintf(&g_Log, "[lua] coroutine.resume(Manager_Coroutine_Destroy, Manager): %s\n",
                      text ? text : "(error object is not a string)");
            lua_settop(m_pState, top);
            return;
        }
        // Exactly two results with a false first one means Destroy raised an error; true, or a
        // yield, counts as success.
        if (lua_gettop(m_pState) == callTop + 2 && lua_isboolean(m_pState, callTop + 1) &&
            !lua_toboolean(m_pState, callTop + 1)) {
            const char* text = lua_tostring(m_pState, callTop + 2);
            LogPrintf(&g_Log, "Error in UnitManager:Destroy()\n");
            FormatLuaError(m_strScriptName, m_strScriptText, text ? text : "(error object is not a string)");
            lua_settop(m_pState, top);
            return;
        }
        // All results of resume are dropped, so the stack goes back to the height it had before
        // the call.
        lua_settop(m_pState, callTop);
    } else {
        lua_pop(m_pState, 1);
    }
    DetachObject(m_pState, m_ManagerReference, m_pManager);
    CheckLuaStack(m_pState, "UnitController::DeleteUnitManager", top);
}

void UnitController::DeleteLuaProxy()
{
    // The proxy is never destroyed, so its main scene view is released here, through the main
    // state: the view was made in the Init hook's coroutine, which is gone by now.
    m_pProxy->DeleteScene();
    const int top = lua_gettop(m_pState);
    DetachObject(m_pState, m_ProxyReference, m_pProxy);
    CheckLuaStack(m_pState, "UnitController::DeleteLuaProxy", top);
}

bool UnitController::RunLuaFiles(lua_State* state, const std::string& fileName, std::string* textBuffer)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file) {
        LogPrintf(&g_Log, "Error at UnitController::RunLuaFiles failed to open file '%s'\n", fileName.c_str());
        return false;
    }
    // The extra zero byte ends the text, so a file that contains a NUL byte is cut off there.
    std::vector<char> buffer(static_cast<size_t>(file->GetSize()) + 1, '\0');
    file->Read(buffer.data(), file->GetSize());
    storage->CloseFile(file);
    const std::string text(buffer.data());
    if (textBuffer)
        *textBuffer = text;

    // The text itself is the chunk name, as luaL_loadstring names a chunk: messages then start
    // with its first line.
    if (luaL_loadbufferx(state, text.c_str(), text.size(), text.c_str(), "t") != 0 ||
        lua_pcall(state, 0, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        // The error message stays on the stack; Start resets the top after each call.
        FormatLuaError(fileName, text, message ? message : "(error object is not a string)");
        return false;
    }
    return true;
}

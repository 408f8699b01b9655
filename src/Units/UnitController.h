// The owner of the characters' scripting: one Lua state with every bound class registered, the
// script proxy ("Proxy"), the unit manager ("Manager"), the surface net the units may walk and the
// two scripts that define the characters. The scene application makes one, initialises it once
// and drives it every frame; it never owns the scenes, the surface object or the tuning tree.
#pragma once

#include "RegularNet.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class GeomObjectSurface;
class Scene;
class UnitManager;
class lua_Proxy;

namespace TuningControl {
class TuningControl;
}

class UnitController
{
public:
    UnitController();
    // An initialised controller runs the manager's Destroy hook on its manager, detaches the
    // manager and the proxy from their userdata (even when scripts rebound "Manager" or "Proxy"),
    // removes the scripts' tuning links and closes the state; a failed start has closed it
    // already. The tuning tree given to Init must outlive the controller.
    ~UnitController();
    UnitController(const UnitController&) = delete;
    UnitController& operator=(const UnitController&) = delete;

    // The whole set-up; success shows as IsInitialised. Stops at the first failing step and then
    // deletes the manager with its units and the proxy, removes the scripts' tuning links and
    // closes the state, without running the manager's Destroy hook; a later Init starts afresh.
    void Init(Scene* scene, TuningControl::TuningControl* tuning, const std::string& scriptName,
              const std::string& surfaceFileName);
    // With the surface object given: the surface file is "<object name>.bin".
    void Init(Scene* scene, TuningControl::TuningControl* tuning, GeomObject* surface, const std::string& scriptName);

    // Scenes scripts fetch by name; only those added before Init reach the proxy.
    void AddScene(Scene* scene, const std::string& name);
    void SetUnitScene(Scene* scene);
    void ClearInitSurfaceNet() { m_bInitSurfaceNet = false; }

    // Per frame, when initialised: the manager's update, then the proxy's Render hook.
    void Update();
    // When initialised: lists the name for the scripts' ValueChanged (at most 100 a frame) and
    // pushes every control value to Lua.
    void OnCtrlValueChanged(const std::string& name);
    // The proxy's CameraChanged hook; nothing without a state and a proxy.
    void OnCameraChanged();

    bool InitRegularNet(lua_State* state);
    bool StartUnitManager();
    void DeleteUnitManager();
    void DeleteLuaProxy();

    bool IsInitialised() const { return m_bInitialised; }
    lua_State* GetLuaState() const { return m_pState; }
    UnitManager* GetUnitManager() const { return m_pManager; }
    lua_Proxy* GetProxy() const { return m_pProxy; }
    RegularNet* GetSurfaceNet() { return &m_SurfaceNet; }
    GeomObject* GetSurfaceObject() const { return m_pSurfaceObject; }

    // Loads the file as source text (bytecode is refused) and runs it. With a text buffer, the
    // file's text is kept there for later error reports. False after a log line when the file
    // cannot be opened, loaded or run; the error message or the chunk's results stay on the stack.
    static bool RunLuaFiles(lua_State* state, const std::string& fileName, std::string* textBuffer = nullptr);

private:
    // The steps of Init up to the manager's start; false at the first that fails.
    bool Start(Scene* scene, TuningControl::TuningControl* tuning);
    // After a failed start: what the start made goes, the state last.
    void CloseFailedStart();

    Scene* m_pScene = nullptr;
    Scene* m_pUnitScene = nullptr;
    // The net's view of the surface object, made before the net and released after it.
    std::unique_ptr<GeomObjectSurface> m_pSurface;
    RegularNet m_SurfaceNet;
    lua_State* m_pState = nullptr;
    // The tree given to Init: the scripts' links in it name the state as their owner.
    TuningControl::TuningControl* m_pTuning = nullptr;
    UnitManager* m_pManager = nullptr;
    lua_Proxy* m_pProxy = nullptr;
    // Registry references to the manager's and the proxy's userdata: the teardown detaches and
    // the Destroy hook gets these, whatever the scripts have bound to "Manager" and "Proxy".
    int m_ManagerReference = LUA_NOREF;
    int m_ProxyReference = LUA_NOREF;
    bool m_bInitialised = false;
    std::string m_strScriptText;
    std::string m_strScriptName;
    std::string m_strSurfaceFileName;
    GeomObject* m_pSurfaceObject = nullptr;
    std::vector<std::pair<std::string, Scene*>> m_NamedScenes;
    bool m_bInitSurfaceNet = true;
};

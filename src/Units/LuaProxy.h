// The scripts' window on the engine outside the characters ("lua_Proxy"): the main scene and the
// scenes registered by name as scene views, a clock, the tuning values (control values) and the
// three hooks the engine runs in the script: Init once, Render every frame, CameraChanged. The
// unit controller makes one in its state and drives it; it never owns the scenes or the tree.
#pragma once

#include "Engine/LocalTimer.h"
#include "LuaClass.h"

// The platform headers make SendMessage a macro: every user of this header sees the same name.
#include <windows.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

class LuaCtrlValue;
class Scene;
class lua_Scene;

namespace TuningControl {
class TuningControl;
}

class lua_Proxy
{
public:
    // What SendMessage hands each text to.
    class MessageReceiver
    {
    public:
        virtual ~MessageReceiver() = default;
        virtual void OnMessage(const std::string& text) = 0;
    };

    // The controller keeps at most this many changed names per frame.
    static constexpr size_t kMaxChangedValues = 100;

    explicit lua_Proxy(lua_State* state);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    void SetMainScene(Scene* scene) { m_pMainScene = scene; }
    Scene* GetMainScene() const { return m_pMainScene; }
    void SetTuning(TuningControl::TuningControl* tuning) { m_pTuning = tuning; }
    void AddScene(Scene* scene, const std::string& name);
    size_t GetNumCtrlValues() const { return m_CtrlValues.size(); }

    // Runs the script's lua_Proxy:Init once in a coroutine; false after a log line.
    bool StartInit();
    // The per-frame hook: the listed objects' debug output, lua_Proxy:Render in a fresh
    // coroutine (one that yields is abandoned), then the changed names are forgotten.
    void Render(lua_State* state);
    // lua_Proxy:CameraChanged, when the script has one.
    void OnCameraChanged(lua_State* state);
    // Pushes every control value to Lua, in registration order.
    void UpdateCtrlValues(lua_State* state);

    void AddChangedValue(const std::string& name);
    bool IsValueChanged(const std::string& name) const;
    void ClearChangedValues() { m_ChangedValues.clear(); }
    const std::vector<std::string>& GetChangedValues() const { return m_ChangedValues; }

    void AddMessageReceiver(MessageReceiver* receiver) { m_Receivers.push_back(receiver); }
    void RemoveMessageReceiver(MessageReceiver* receiver);

    // Releases the main scene's view and its object views; part of the destruction.
    void DeleteScene();

    // Script methods.
    int GetScene(lua_State* state);
    int RegisterInCtrl(lua_State* state);
    int GetTime(lua_State* state);
    int GetElapsedTime(lua_State* state);
    int GetCtrlValue(lua_State* state);
    int ValueChanged(lua_State* state);
    int GetSceneByName(lua_State* state);
    int SendMessage(lua_State* state);

private:
    struct NamedScene
    {
        Scene* scene;
        lua_Scene* wrapper;
        std::string name;
    };

    // Makes a scene view through its Lua constructor as the global of that name, pushes it
    // again and points it at the scene; null (nothing pushed) when it cannot be made.
    lua_Scene* PushNewSceneView(lua_State* state, const std::string& globalName, Scene* scene);

    Scene* m_pMainScene = nullptr;
    std::string m_strMainSceneName = "MainScene";
    bool m_bMainWrapperMade = false;
    std::vector<std::unique_ptr<LuaCtrlValue>> m_CtrlValues;
    TuningControl::TuningControl* m_pTuning = nullptr;
    lua_Scene* m_pMainWrapper = nullptr;
    lua_State* m_pState;
    CLocalTimer m_Clock;
    int m_nPreviousTop = 2147483647;
    std::vector<std::string> m_ChangedValues;
    std::vector<std::unique_ptr<NamedScene>> m_NamedScenes;
    std::vector<MessageReceiver*> m_Receivers;
};

template <> struct LuaClassTraits<lua_Proxy>
{
    static constexpr const char* kName = "lua_Proxy";
    static const LuaMethodEntry<lua_Proxy>* Methods();
    static lua_Proxy* Create(lua_State* state) { return new lua_Proxy(state); }
    static void Destroy(lua_Proxy* proxy) { delete proxy; }
};

// One link between a tuning value and the character scripts: a Lua global kept equal to the
// value under "LuaVariables.", and optionally a script function run with it on every push. Made
// by the script proxy's RegisterInCtrl and owned by the proxy; it never owns the tuning tree.
#pragma once

#include <lua.hpp>

#include <string>

namespace TuningControl {
class TuningControl;
}

class LuaCtrlValue
{
public:
    // The control path is "LuaVariables." + the control name; the tree must not be null.
    LuaCtrlValue(const std::string& variableName, const std::string& controlName, const std::string& coroutineFunction,
                 bool runCoroutine, TuningControl::TuningControl* tuning);

    const std::string& GetVariableName() const { return m_strVariableName; }
    const std::string& GetControlPath() const { return m_strControlPath; }

    // Sets the global to the live value (created when missing) and, when asked, runs the
    // function with it in a fresh coroutine stored as "<function>_coroutine". The stack is kept.
    void Update(lua_State* state);

private:
    std::string m_strVariableName;
    std::string m_strControlPath;
    std::string m_strCoroutineFunction;
    bool m_bRunCoroutine;
    TuningControl::TuningControl* m_pTuning;
};

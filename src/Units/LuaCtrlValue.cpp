/*
 * Keeps one Lua global equal to a live tuning value. Update reads the value under the prefixed
 * control path and writes it as a number global. When asked, it then resumes the named script
 * function with that value as its one argument, logging a script error without stopping.
 */
#include "LuaCtrlValue.h"

#include "Log.h"
#include "LuaArguments.h"
#include "LuaState.h"
#include "TuningControl/TuningControl.h"

LuaCtrlValue::LuaCtrlValue(const std::string& variableName, const std::string& controlName,
                           const std::string& coroutineFunction, bool runCoroutine,
                           TuningControl::TuningControl* tuning)
    : m_strVariableName(variableName), m_strControlPath("LuaVariables." + controlName),
      m_strCoroutineFunction(coroutineFunction), m_bRunCoroutine(runCoroutine), m_pTuning(tuning)
{
}

void LuaCtrlValue::Update(lua_State* state)
{
    const int top = lua_gettop(state);
    const float value = *m_pTuning->GetLiveValue(m_strControlPath);
    lua_pushnumber(state, value);
    lua_setfield(state, LUA_GLOBALSINDEX, m_strVariableName.c_str());

    if (m_bRunCoroutine) {
        const std::string coroutineName = m_strCoroutineFunction + "_coroutine";
        // The function is pushed before the create and the value after it; the resume passes that
        // value as its single argument.
        lua_getfield(state, LUA_GLOBALSINDEX, m_strCoroutineFunction.c_str());
        if (CreateLuaCoroutine(state, coroutineName.c_str())) {
            lua_pushnumber(state, value);
            std::string message;
            if (ResumeLuaCoroutine(state, coroutineName.c_str(), 1, &message) == LuaResumeResult::Raised) {
                LogPrintf(&g_Log, "Error while updating ctrl values (coroutine %s).\n", coroutineName.c_str());
                LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
            }
        }
        // Restores the entry top whatever the create or resume left, so the check below holds on
        // this path too.
        lua_settop(state, top);
    }
    CheckLuaStack(state, "LuaCtrlValue::Update", top);
}

// StateValueBlender: one number per state of a TimedStateCycler and, during a transition, the
// blend of the two handed to a callback. It holds the values only; the callback does the rest.
#pragma once

#include "TimedStateListener.h"

#include <functional>
#include <map>

class StateValueBlender : public TimedStateListener
{
public:
    using Callback = std::function<void(float)>;

    void SetValue(int state, float value) { m_Values[state] = value; }
    void SetCallback(const Callback& callback) { m_Callback = callback; }

    void OnStateEntered(int) override {}
    // Hands (1 - progress) value(from) + progress value(to); a state without a value counts 0.
    void OnTransition(int from, int to, float progress) override;

private:
    Callback m_Callback;
    std::map<int, float> m_Values;
};

// TimedStateCycler: a list of named states shown in turn, each held for its own time, with a
// timed transition to the next (after the last, back to the first), told to its listeners. It
// owns neither the listeners nor the tuning values; it needs at least two states to run.
#pragma once

#include "TimedStateListener.h"

#include "Engine/LocalTimer.h"

#include <string>
#include <vector>

namespace TuningControl {
class TuningControl;
}

struct TimedState
{
    std::string name;
    float holdTime; // seconds
};

class TimedStateCycler
{
public:
    // The timer runs over the parent (the global frame clock by default) from time 0.
    TimedStateCycler();
    explicit TimedStateCycler(CTimer* parent);
    TimedStateCycler(const TimedStateCycler&) = delete;
    TimedStateCycler& operator=(const TimedStateCycler&) = delete;

    // Appends a state held for 10 s.
    void AddState(const std::string& name);
    void AddListener(TimedStateListener* listener);
    // Links the transition time and every state's hold time (20 s unless stored) under the
    // prefix; call after the states are added.
    void LoadTuning(TuningControl::TuningControl& tuning, const std::string& prefix);
    // The per-frame step; nothing while fewer than two states are held.
    void Update();

    int GetCurrentState() const { return m_nCurrent; }
    bool IsTransitioning() const { return m_bTransitioning; }
    const std::vector<TimedState>& GetStates() const { return m_States; }
    float GetTransitionTime() const { return m_fTransitionTime; }

private:
    int m_nCurrent = -1;
    std::vector<TimedState> m_States;
    bool m_bTransitioning = false;
    CLocalTimer m_Timer;
    float m_fHoldTime = 0.0f;
    float m_fTransitionTime = 0.0f;
    std::vector<TimedStateListener*> m_Listeners;
};

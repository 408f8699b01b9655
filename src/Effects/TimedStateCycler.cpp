/*
 * Drives a ring of states from one local timer that is reset to 0 at the start of each hold and of
 * each transition. Update first waits out the hold, then reports progress each frame until the
 * transition time is reached, then enters the next state. The first Update picks state 0 or 1 at
 * random and tells the listeners. A tuned hold time counts from that state's next entry, because
 * it is copied at entry; a tuned transition time counts from the next frame.
 */
#include "TimedStateCycler.h"

#include "Engine/GlobalTimer.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <cstdlib>

TimedStateCycler::TimedStateCycler() : TimedStateCycler(GetGlobalTimer()) {}

TimedStateCycler::TimedStateCycler(CTimer* parent) : m_Timer(1.0f, 0.0f, parent) {}

void TimedStateCycler::AddState(const std::string& name)
{
    m_States.push_back({name, 10.0f});
}

void TimedStateCycler::AddListener(TimedStateListener* listener)
{
    m_Listeners.push_back(listener);
}

void TimedStateCycler::LoadTuning(TuningControl::TuningControl& tuning, const std::string& prefix)
{
    std::string base = prefix;
    if (base.empty() || base.back() != '.')
        base += ".";
    // TransitionTime is linked but not registered, so it stays 0 until a value arrives; with 0,
    // the first transition frame enters the next state at once.
    tuning.AddParameterLink(base + "TransitionTime", [this](float value) { m_fTransitionTime = value; });
    for (size_t index = 0; index < m_States.size(); ++index) {
        const std::string key = base + "States." + m_States[index].name + ".Time";
        tuning.RegisterParameter(20.0f, key);
        tuning.AddParameterLink(key, [this, index](float value) { m_States[index].holdTime = value; });
    }
}

void TimedStateCycler::Update()
{
    if (m_States.size() < 2)
        return;
    if (m_nCurrent == -1) {
        m_nCurrent = std::rand() % 2;
        for (TimedStateListener* listener : m_Listeners)
            listener->OnStateEntered(m_nCurrent);
        // Half a hold, counted from the cycler's creation.
        m_fHoldTime = m_States[m_nCurrent].holdTime * 0.5f;
    }
    if (!m_bTransitioning) {
        if (m_Timer.GetTime() >= static_cast<double>(m_fHoldTime)) {
            m_bTransitioning = true;
            m_Timer.SetTime(0.0f);
        }
        return;
    }
    // Wraps after the last state: with three states, state 2 goes to 0.
    const int next = (m_nCurrent + 1) % static_cast<int>(m_States.size());
    const double time = m_Timer.GetTime();
    if (time >= static_cast<double>(m_fTransitionTime)) {
        m_bTransitioning = false;
        m_Timer.SetTime(0.0f);
        m_fHoldTime = m_States[next].holdTime;
        m_nCurrent = next;
        for (TimedStateListener* listener : m_Listeners)
            listener->OnStateEntered(next);
        return;
    }
    const float progress = static_cast<float>(std::min(1.0, time / static_cast<double>(m_fTransitionTime)));
    for (TimedStateListener* listener : m_Listeners)
        listener->OnTransition(m_nCurrent, next, progress);
}

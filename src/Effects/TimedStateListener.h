// TimedStateListener: what hears a TimedStateCycler: the state entered and how far a
// transition has come. The cycler does not own its listeners.
#pragma once

class TimedStateListener
{
public:
    virtual ~TimedStateListener() = default;

    virtual void OnStateEntered(int index) = 0;
    // progress in [0, 1); the end of a transition is told by OnStateEntered alone.
    virtual void OnTransition(int from, int to, float progress) = 0;
};

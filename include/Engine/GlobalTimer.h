// The process-wide frame clock and the testing-mode switch. The clocks are created on first
// use and belong to this module: they live until the process ends, and no caller deletes one.
// Main thread only; the first call must come before any other thread could make one.
#pragma once

#include "Engine/Timer.h"

// The debug clock in testing mode, otherwise the real frame clock (over the performance
// counter when there is one, else over timeGetTime). The mode is checked at every call.
CTimer* GetGlobalTimer();

// Switches the process into testing mode; call it before the first GetGlobalTimer.
void EnableDebugTime();
bool IsDebugTime();

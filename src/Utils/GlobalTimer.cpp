/*
 * Returns the process-wide timer, created on first use. Once debug time is enabled it is the
 * stepped debug timer. Otherwise it is a real timer over the performance counter when one exists,
 * or over the multimedia timer. Both timers are kept, so the choice can change between calls.
 */
#include "Engine/GlobalTimer.h"

#include "Engine/GlobalDebugTimer.h"
#include "Engine/GlobalRealTimer.h"
#include "Engine/MultimediaTimer.h"
#include "Engine/QueryPerformanceTimer.h"

#include <windows.h>

namespace {

int g_nDebugTime = 0;
CTimer* g_pRealTimer = nullptr;
CTimer* g_pDebugTimer = nullptr;

} // namespace

CTimer* GetGlobalTimer()
{
    if (g_nDebugTime) {
        if (!g_pDebugTimer)
            g_pDebugTimer = new CGlobalDebugTimer;
        return g_pDebugTimer;
    }
    if (!g_pRealTimer) {
        LARGE_INTEGER frequency;
        // The call succeeds only when the machine has a performance counter.
        if (QueryPerformanceFrequency(&frequency))
            g_pRealTimer = new CGlobalRealTimer<CQueryPerformanceTimer>;
        else
            g_pRealTimer = new CGlobalRealTimer<CMultimediaTimer>;
    }
    return g_pRealTimer;
}

void EnableDebugTime()
{
    g_nDebugTime = 1;
}

bool IsDebugTime()
{
    return g_nDebugTime != 0;
}

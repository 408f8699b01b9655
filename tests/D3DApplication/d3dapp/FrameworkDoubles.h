// Stand-ins for the framework operations that are built with the application's analytics, so
// that the framework's own start-up, device, loop and shutdown code links and runs here. Each
// does the least its callers rely on and records that it ran. They go away as the real
// operations arrive.
#pragma once

#include <windows.h>

struct FrameworkDoubles
{
    // IsAnalyticsDisabled's answer.
    bool analyticsDisabled = true;
    int startAnalyticsCalls = 0;
    // Whether the application had a device when StartAnalytics ran.
    bool deviceAtAnalyticsStart = false;
};

// Reset by every test fixture of this program.
FrameworkDoubles& Doubles();

/*
 * Holds one FrameworkDoubles record for the program and answers the analytics calls from it,
 * counting StartAnalytics calls.
 */
#include "FrameworkDoubles.h"

#include "ScreensaverServices.h"
#include "d3dapp/D3DApplication.h"

FrameworkDoubles& Doubles()
{
    static FrameworkDoubles doubles;
    return doubles;
}

bool IsAnalyticsDisabled()
{
    return Doubles().analyticsDisabled;
}

void CD3DApplication::StartAnalytics()
{
    ++Doubles().startAnalyticsCalls;
    Doubles().deviceAtAnalyticsStart = m_pd3dDevice != nullptr;
}

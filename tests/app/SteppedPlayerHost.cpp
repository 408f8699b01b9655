#include "SteppedPlayerHost.h"

#include "Engine/GlobalTimer.h"
#include "Engine/Timer.h"

#include <utility>

namespace {

// The command line unchanged, with the process on the stepped clock: the framework's constructor
// takes the frame clock, and every scene object its local timers over it, from then on.
std::string OnSteppedClock(std::string commandLine)
{
    EnableDebugTime();
    return commandLine;
}

} // namespace

CSteppedPlayerHost::CSteppedPlayerHost(std::string commandLine) : COstrevaneApp(OnSteppedClock(std::move(commandLine)))
{
    m_pFrameClock->SetSpeed(1.0f / static_cast<float>(kTestingFramesPerSecond));
}

bool CSteppedPlayerHost::IsTimeToRender()
{
    return true;
}

double CSteppedPlayerHost::SceneSeconds()
{
    return m_pFrameClock->GetTime();
}

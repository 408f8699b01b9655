// The run's analytics transport, as the screensaver platform makes it from the settings, waits at
// its end for the hits under way as long as the registry says: one second as shipped, longer where
// a test gives a slow machine the time. The transport's WinINet is scripted; nothing is sent.
#include "ScreensaverRegistry.h"

#include "AnalyticsTransport.h"
#include "ScreensaverApp/ScreensaverPlatform.h"
#include "ScriptedAnalyticsHttpPlatform.h"
#include "ServiceSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(ScreensaverAnalyticsTransport, WaitsAtItsEndForTheHitsUnderWayAsLongAsTheRegistrySays)
{
    struct Case
    {
        const char* rule;
        const char* endWait;
        DWORD waited;
    };
    const Case cases[] = {
        {"as shipped the end gives the hits one second", "", 1000},
        {"AnalyticsEndWait gives them longer", "120000", 120000},
    };
    RegistryValueGuard endWait(kMakerKey, "AnalyticsEndWait");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        endWait.Set(c.endWait);
        ScriptedAnalyticsHttpPlatform http;
        {
            SystemScreensaverPlatform platform;
            const std::unique_ptr<AnalyticsTransport> transport =
                platform.CreateAnalyticsTransport("TestAgent/1.0", ReadAnalyticsSettings());
            transport->Request("POST", "/g/collect?v=2&en=end", "", "Application");
        }
        EXPECT_EQ(http.waits, std::vector<DWORD>{c.waited});
        http.CompletePending(ERROR_INTERNET_OPERATION_CANCELLED);
    }
}

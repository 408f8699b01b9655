// How long the run's end waits for its analytics hits, as the settings read it: one second as
// shipped, the registry value AnalyticsEndWait in milliseconds instead, and a value that is not
// a wait logged and replaced by the shipped second.
#include "LogWatch.h"
#include "ServiceSettings.h"

#include "../../settings/RegistryValueGuard.h"

#include <gtest/gtest.h>

#include <string>

TEST(AnalyticsSettings, TheEndWaitIsOneSecondUnlessTheRegistryGivesAnotherInMilliseconds)
{
    struct Case
    {
        const char* rule;
        const char* value;
        unsigned wait;
        bool logged;
    };
    const Case cases[] = {
        {"without the value the end waits one second", "", 1000, false},
        {"a test gives a slow machine two minutes", "120000", 120000, false},
        {"zero does not wait at all", "0", 0, false},
        {"ten minutes is the longest wait", "600000", 600000, false},
        {"longer than ten minutes is refused", "600001", 1000, true},
        {"a sign is refused", "-5", 1000, true},
        {"a fraction is refused", "1.5", 1000, true},
        {"a word is refused", "long", 1000, true},
    };
    RegistryValueGuard endWait("Software\\Tavrenik", "AnalyticsEndWait");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        endWait.Set(c.value);
        const LogWatch log;
        EXPECT_EQ(ReadAnalyticsSettings().endWaitMilliseconds, c.wait);
        const std::string line = std::string("ReadServiceSettings: AnalyticsEndWait \"") + c.value +
                                 "\" is not a wait in milliseconds, using 1000";
        EXPECT_EQ(log.Contains(line), c.logged) << log.Text();
    }
}

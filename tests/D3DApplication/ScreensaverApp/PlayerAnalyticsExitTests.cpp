// The run's last analytics hit as the real scene player sends it: a short testing-mode run whose
// hits go to a loopback peer of the test, once a peer that answers (the end hit has arrived when
// the player's process has ended) and once a peer that never answers (the player still ends).
// Every wait is a bound, not a pace; the shipped one-second bound of the end's wait is pinned on
// a scripted clock in the client's own tests. A run is judged on the player's own log, whose
// last line it writes as it ends: Wine records 0 for a process that died without exiting.
#include <winsock2.h>

#include "LoopbackHttpServer.h"
#include "LoopbackListener.h"
#include "ProgramRun.h"
#include "ScreensaverRegistry.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kPlayerFile[] = "Ostrevane 3D Screensaver.exe";

class PlayerAnalyticsExit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_LogsRoot.Set(m_Folder.Path());
        m_DisableLogging.Delete();
        m_Disable.Delete();
        m_EndWait.Delete();
        m_Host.Set("127.0.0.1");
        m_Secure.Set("0");
    }
    // The player of this build in testing mode, its hits sent to the port; its exit code.
    int RunPlayer(int port)
    {
        m_Port.Set(std::to_string(port));
        return ProgramRun::Run(kPlayerFile, "/s /TESTINGMODE=1,1,1", m_Folder.Path());
    }
    // Whether the player's log ends as a player that ended by itself; the log otherwise.
    ::testing::AssertionResult EndedByItself() const
    {
        const std::string log = ProgramRun::FileText(m_Folder.Path() + "Ostrevane.log");
        if (log.find(" - Deleting resources completed") != std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the player's log does not end its run:\n" << log;
    }

    TempFolder m_Folder{"osv_analytics_exit_"};
    RegistryValueGuard m_LogsRoot{kMakerKey, "LogsRootDir"};
    RegistryValueGuard m_DisableLogging{kMakerKey, "DisableLogging"};
    RegistryValueGuard m_Host{kMakerKey, "AnalyticsHost"};
    RegistryValueGuard m_Port{kMakerKey, "AnalyticsPort"};
    RegistryValueGuard m_Secure{kMakerKey, "AnalyticsSecure"};
    RegistryValueGuard m_Disable{kMakerKey, "DisableAnalytics"};
    RegistryValueGuard m_EndWait{kMakerKey, "AnalyticsEndWait"};
    RegistryValueGuard m_ClientId{kMakerKey, "ClientGuid"};
    RegistryValueGuard m_Sessions{kMakerKey, "SessionCount"};
};

} // namespace

TEST_F(PlayerAnalyticsExit, TheEndHitHasArrivedWhenThePlayersProcessHasEnded)
{
    LoopbackHttpServer server;
    ASSERT_NE(server.Port(), 0);
    // Two minutes for the end hit to travel, however busy the machine: whether the player waits
    // for it is the question here, not how fast it goes.
    m_EndWait.Set("120000");

    ASSERT_EQ(RunPlayer(server.Port()), 0);
    ASSERT_TRUE(EndedByItself());

    // Read at once: the peer records a hit before it answers, and the player waited for the
    // answer before it ended.
    const std::vector<LoopbackHttpServer::Request> requests = server.Requests();
    std::string lines;
    bool endHit = false;
    for (const LoopbackHttpServer::Request& request : requests) {
        lines += request.line + "\n";
        endHit = endHit || request.line.find("&en=end&") != std::string::npos;
    }
    EXPECT_TRUE(endHit) << "no end hit among the hits received by the player's end:\n" << lines;
}

TEST_F(PlayerAnalyticsExit, APeerThatNeverAnswersDoesNotKeepThePlayerFromEnding)
{
    // Connections wait in its backlog; nothing reads or answers them.
    int port = 0;
    const SOCKET silent = OpenLoopbackListener(16, &port);
    ASSERT_NE(silent, INVALID_SOCKET);

    // The run's bound is minutes; the player's own wait for its hits is a second.
    EXPECT_EQ(RunPlayer(port), 0) << "the player did not end by itself";
    EXPECT_TRUE(EndedByItself());
    closesocket(silent);
}

// A GoogleTest program whose tests end in the ways the test host must judge from the result
// file alone (TestVerdicts.sh runs each through scripts/wine-run.sh as CTest does). A test that
// waits to be killed first makes the file "probe-waits.txt" in the working folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

void WaitToBeKilled()
{
    CloseHandle(CreateFileA("probe-waits.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    Sleep(INFINITE);
}

} // namespace

TEST(VerdictProbe, Passes) {}

TEST(VerdictProbe, Fails)
{
    ADD_FAILURE() << "the failing case";
}

TEST(VerdictProbe, PassesThenWaitsToBeKilled)
{
    // Runs after main has returned, when the result is recorded.
    std::atexit(&WaitToBeKilled);
}

TEST(VerdictProbe, WaitsToBeKilledBeforeItsResult)
{
    WaitToBeKilled();
}

TEST(VerdictProbe, EndsWithZeroBeforeItsResult)
{
    std::fflush(stdout);
    ExitProcess(0);
}

class VerdictProbeSuite : public testing::Test
{
public:
    static void SetUpTestSuite() { ADD_FAILURE() << "the suite's set-up fails"; }
};

// Skipped after its suite's set-up failed: no test fails, yet the program does.
TEST_F(VerdictProbeSuite, IsSkippedAfterTheSetUpFailed) {}

// The analytics client on a scripted WinINet: what each way a send can end leaves under way, the
// end's wait for the requests under way against its bound on a clock only the wait moves, and a
// request that the session's close cuts off. Every handle the client opens must be closed once.
#include "AnalyticsHttpClient.h"
#include "ScriptedAnalyticsHttpPlatform.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Send = ScriptedAnalyticsHttpPlatform::Send;

std::unique_ptr<AnalyticsHttpClient> MakeClient(DWORD endWait)
{
    // The shipped bound is tested through the constructor that takes no wait argument, so its
    // default is what is checked. Any other bound is passed explicitly.
    return endWait == AnalyticsHttpClient::kEndWaitMilliseconds
               ? std::make_unique<AnalyticsHttpClient>("TestAgent/1.0", "127.0.0.1", 80u, false)
               : std::make_unique<AnalyticsHttpClient>("TestAgent/1.0", "127.0.0.1", 80u, false, endWait);
}

} // namespace

TEST(AnalyticsHttpClientEnd, EachWayASendEndsFreesWhatTheRequestHeldWhenItIsOver)
{
    // result and lastError are what Request and GetLastErrorCode report. underWay says whether the
    // request handle is still open after Request returns.
    struct Case
    {
        const char* rule;
        Send send;
        bool result;
        DWORD lastError;
        bool underWay;
    };
    const Case cases[] = {
        {"a send completed at once is over: its handle and context go at once", Send::AtOnce, true, 0, false},
        {"a send that fails at once is over: its handle and context go at once", Send::Fails, false,
         static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT), false},
        {"a send going on asynchronously stays under way until its completion", Send::Pending, false,
         static_cast<DWORD>(ERROR_IO_PENDING), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // LiveRequests is a count kept across all clients, so each check is made relative to its
        // value before the case.
        const long before = AnalyticsHttpClient::LiveRequests();
        ScriptedAnalyticsHttpPlatform platform;
        platform.send = c.send;
        {
            const auto client = MakeClient(AnalyticsHttpClient::kEndWaitMilliseconds);
            EXPECT_EQ(client->Request("POST", "/g/collect?v=2&en=end", "payload", "Application"), c.result);
            EXPECT_EQ(client->GetLastErrorCode(), c.lastError);
            ASSERT_EQ(platform.requests.size(), 1u);
            EXPECT_EQ(platform.IsOpen(platform.requests[0]), c.underWay);
            EXPECT_EQ(AnalyticsHttpClient::LiveRequests(), before + (c.underWay ? 1 : 0));
            // In the pending case this delivers the completion. The checks after it hold for all
            // three ways a send can end.
            platform.CompletePending();
            EXPECT_FALSE(platform.IsOpen(platform.requests[0])) << "the completion closes the request";
            EXPECT_EQ(AnalyticsHttpClient::LiveRequests(), before);
        }
        // platform.now is the scripted clock, and only the end's wait moves it. A value of 0 means
        // destroying the client did not wait.
        EXPECT_EQ(platform.now, 0u) << "with nothing under way the end does not wait";
        EXPECT_EQ(platform.OpenHandles(), 0);
        // closesOfGoneHandles counts closes of handles that were already closed, so any double
        // close shows up here.
        EXPECT_EQ(platform.closesOfGoneHandles, 0);
    }
}

TEST(AnalyticsHttpClientEnd, WaitsForTheRequestsUnderWayUpToItsBoundAndThenClosesTheSession)
{
    constexpr DWORD kNever = ScriptedAnalyticsHttpPlatform::kNever;
    constexpr DWORD kShipped = AnalyticsHttpClient::kEndWaitMilliseconds;
    struct Case
    {
        const char* rule;
        DWORD bound;
        DWORD completeAt;
        DWORD endsAt;
    };
    // For example, with a bound of 1000 a completion scheduled at 1001 never arrives during the
    // wait, so the clock stops at 1000. A completion at 300 stops it at 300. kNever is a
    // completion time the wait never reaches.
    const Case cases[] = {
        {"as shipped, a request that never completes is given up after one second", kShipped, kNever, 1000},
        {"a request that completes within the bound ends the wait as it completes", kShipped, 300, 300},
        {"a request that completes just after the bound is given up at the bound", kShipped, 1001, 1000},
        {"a longer bound for a slow machine is waited out in full", 120000, kNever, 120000},
        {"under a longer bound a late request is still waited for", 120000, 90000, 90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const long before = AnalyticsHttpClient::LiveRequests();
        ScriptedAnalyticsHttpPlatform platform;
        platform.completeAt = c.completeAt;
        {
            const auto client = MakeClient(c.bound);
            client->Request("POST", "/g/collect?v=2&en=end", "", "Application");
        }
        // In every case the end is the earlier of the completion time and the bound.
        EXPECT_EQ(platform.now, c.endsAt);
        EXPECT_EQ(platform.OpenHandles(), 0) << "the session and the connection are closed after the wait";
        // What the close cut off completes afterwards, as WinINet completes it.
        platform.CompletePending(ERROR_INTERNET_OPERATION_CANCELLED);
        EXPECT_EQ(platform.closesOfGoneHandles, 0);
        EXPECT_EQ(AnalyticsHttpClient::LiveRequests(), before);
    }
}

TEST(AnalyticsHttpClientEnd, ARequestCutOffByTheSessionsCloseLeavesItsHandleToTheClose)
{
    const long before = AnalyticsHttpClient::LiveRequests();
    ScriptedAnalyticsHttpPlatform platform;
    {
        AnalyticsHttpClient client("TestAgent/1.0", "127.0.0.1", 80u, false);
        client.Request("POST", "/g/collect?v=2&en=timing", "", "Application");
        client.Request("POST", "/g/collect?v=2&en=end", "", "Application");
        // Both requests are still pending when the client is destroyed, so the session's close has
        // two requests to cut off.
        ASSERT_EQ(platform.PendingRequests(), 2);
    }
    ASSERT_EQ(platform.requests.size(), 2u);
    EXPECT_FALSE(platform.IsOpen(platform.requests[0])) << "the session's close took the requests with it";
    EXPECT_FALSE(platform.IsOpen(platform.requests[1]));
    // The contexts outlive their handles until the completions arrive.
    EXPECT_EQ(AnalyticsHttpClient::LiveRequests(), before + 2) << "their contexts wait for the completions";

    // The late completions release the two contexts and leave their handles to the session's
    // close.
    platform.CompletePending(ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_EQ(platform.closesOfGoneHandles, 0) << "a completion closed a handle the session's close had taken";
    EXPECT_EQ(AnalyticsHttpClient::LiveRequests(), before);
}

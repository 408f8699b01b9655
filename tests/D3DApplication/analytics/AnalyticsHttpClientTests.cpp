// The analytics hits through WinINet against the test kit's loopback HTTP server: the request
// as the server sees it, the analytics client's start-up hits delivered, a request to a closed
// port that still completes and frees what it held, a secure request refusing a peer whose
// certificate nobody vouches for, and the client's end, which waits for what is under way and
// closes its handles. Waits are bounded polls.
#include <winsock2.h>

#include "AnalyticsHttpClient.h"
#include "GoogleAnalytics4.h"
#include "LoopbackHttpServer.h"
#include "LoopbackListener.h"
#include "LoopbackTlsServer.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Polls until no request is under way; false after the tests' hang bound.
bool WaitForCompletions()
{
    for (DWORD waited = 0; waited < ProgramRun::kDefaultWaitMs; waited += 20) {
        if (AnalyticsHttpClient::LiveRequests() == 0)
            return true;
        Sleep(20);
    }
    return false;
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort()
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(probe);
    WSACleanup();
    return ntohs(address.sin_port);
}

// False, with ERROR_INVALID_HANDLE, once WinINet closed the handle.
bool IsOpenInternetHandle(HINTERNET handle)
{
    DWORD type = 0;
    DWORD size = sizeof(type);
    if (InternetQueryOptionA(handle, INTERNET_OPTION_HANDLE_TYPE, &type, &size))
        return true;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return false;
}

} // namespace

TEST(AnalyticsHttpClient, PostsThePathWithAnEmptyBodyAndTheHeaderBlockToTheConfiguredPort)
{
    LoopbackHttpServer server;
    ASSERT_NE(server.Port(), 0);
    AnalyticsHttpClient client("TestAgent/1.0", "127.0.0.1", static_cast<unsigned>(server.Port()), false);
    client.SetHeaders("Content-Length: 0\nContent-Type: text/plain; charset=utf-8\nOrigin: https://www.maker.test\n"
                      "sec-fetch-site: cross-site\nConnection: close\n");

    EXPECT_FALSE(client.Request("POST", "/g/collect?v=2&en=timing", "", "Application"));
    EXPECT_EQ(client.GetLastErrorCode(), static_cast<DWORD>(ERROR_IO_PENDING)) << "the request runs asynchronously";
    ASSERT_TRUE(server.WaitForRequests(1, ProgramRun::kDefaultWaitMs));
    EXPECT_TRUE(WaitForCompletions());

    const LoopbackHttpServer::Request request = server.Requests()[0];
    EXPECT_EQ(request.line, "POST /g/collect?v=2&en=timing HTTP/1.1");
    EXPECT_EQ(request.body, "");
    for (const char* header : {"Content-Length: 0\r\n", "Content-Type: text/plain; charset=utf-8\r\n",
                               "Origin: https://www.maker.test\r\n", "sec-fetch-site: cross-site\r\n",
                               "Referer: Application\r\n", "User-Agent: TestAgent/1.0\r\n"})
        EXPECT_NE(request.headers.find(header), std::string::npos) << header << " in\n" << request.headers;
}

TEST(AnalyticsHttpClient, DeliversTheAnalyticsClientsHits)
{
    LoopbackHttpServer server;
    AnalyticsHttpClient client("TestAgent/1.0", "127.0.0.1", static_cast<unsigned>(server.Port()), false);
    {
        GoogleAnalytics4 analytics(1, "CID-1", true, client, "G-QW7RTZ4KP1", "https://www.maker.test");
        analytics.Timing(1500);
        analytics.ScreenView("Ostrevane/Screensaver");
    }
    ASSERT_TRUE(server.WaitForRequests(4, ProgramRun::kDefaultWaitMs)) << "timing, page view, screen view and end";
    EXPECT_TRUE(WaitForCompletions());
    std::string events;
    for (const LoopbackHttpServer::Request& request : server.Requests()) {
        EXPECT_EQ(request.line.rfind("POST /g/collect?v=2&tid=G-QW7RTZ4KP1&cid=CID-1&seg=1&", 0), 0u) << request.line;
        const size_t name = request.line.find("&en=");
        events += request.line.substr(name + 4, request.line.find('&', name + 4) - name - 4) + " ";
    }
    // Each hit has a connection of its own, so they may arrive in any order.
    for (const char* event : {"timing ", "page_view ", "ScreenView ", "end "})
        EXPECT_NE(events.find(event), std::string::npos) << event << " among " << events;
}

TEST(AnalyticsHttpClient, ARequestToAClosedPortStillCompletesAndFreesItsContext)
{
    AnalyticsHttpClient client("TestAgent/1.0", "127.0.0.1", static_cast<unsigned>(ClosedPort()), false);
    EXPECT_FALSE(client.Request("POST", "/g/collect?v=2", "payload", "Application"));
    EXPECT_TRUE(WaitForCompletions()) << AnalyticsHttpClient::LiveRequests() << " requests never completed";
}

TEST(AnalyticsHttpClient, ASecureRequestRefusesASelfSignedPeerAfterTheHandshake)
{
    LoopbackTlsServer server;
    ASSERT_NE(server.Port(), 0);
    AnalyticsHttpClient client("TestAgent/1.0", "127.0.0.1", static_cast<unsigned>(server.Port()), true);
    client.Request("POST", "/g/collect?v=2", "", "Application");
    EXPECT_TRUE(WaitForCompletions()) << AnalyticsHttpClient::LiveRequests() << " requests never completed";
    ASSERT_TRUE(server.WaitForConnections(1, ProgramRun::kDefaultWaitMs));
    // The handshake went through, so what stopped the request was the certificate check.
    EXPECT_GE(server.Handshakes(), 1) << server.LastFailure();
    EXPECT_EQ(server.ApplicationDataConnections(), 0);
}

TEST(AnalyticsHttpClient, ItsEndWaitsForTheRequestUnderWayAndThenClosesItsHandles)
{
    LoopbackHttpServer server;
    ASSERT_NE(server.Port(), 0);
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    {
        // A bound no loaded machine reaches, so that only the wait's presence is tested here.
        AnalyticsHttpClient client("TestAgent/1.0", "127.0.0.1", static_cast<unsigned>(server.Port()), false, 120000);
        client.Request("POST", "/g/collect?v=2&en=end", "", "Application");
        session = client.Session();
        connection = client.Connection();
        ASSERT_NE(session, nullptr);
        ASSERT_NE(connection, nullptr);
        EXPECT_TRUE(IsOpenInternetHandle(session));
        EXPECT_TRUE(IsOpenInternetHandle(connection));
    }
    // Read at once: the server records a request before it answers, and the client's end
    // returned only after the answer completed the request.
    const std::vector<LoopbackHttpServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u) << "the request had not arrived when the client ended";
    EXPECT_EQ(requests[0].line, "POST /g/collect?v=2&en=end HTTP/1.1");
    EXPECT_EQ(AnalyticsHttpClient::LiveRequests(), 0);
    EXPECT_FALSE(IsOpenInternetHandle(connection)) << "the connection was left open";
    EXPECT_FALSE(IsOpenInternetHandle(session)) << "the session was left open";
}

TEST(AnalyticsHttpClient, ItsEndGivesUpOnAPeerThatNeverAnswersAndStillClosesItsHandles)
{
    // A peer that takes the connection into its backlog and never reads or answers.
    int port = 0;
    const SOCKET silent = OpenLoopbackListener(4, &port);
    ASSERT_NE(silent, INVALID_SOCKET);
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    {
        AnalyticsHttpClient client("TestAgent/1.0", "127.0.0.1", static_cast<unsigned>(port), false);
        client.Request("POST", "/g/collect?v=2&en=end", "", "Application");
        session = client.Session();
        connection = client.Connection();
    }
    // Reaching this line at all is the point: the end's wait is bounded.
    EXPECT_FALSE(IsOpenInternetHandle(connection));
    EXPECT_FALSE(IsOpenInternetHandle(session));
    closesocket(silent);
    // The request cut off by the close still completes and frees its context.
    EXPECT_TRUE(WaitForCompletions()) << AnalyticsHttpClient::LiveRequests() << " requests never completed";
}

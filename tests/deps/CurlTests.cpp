// libcurl as built for the engine: version 7.88, SMTP (and SMTPS through Schannel), and a
// real SMTP conversation with a small server on the loopback interface.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool HasProtocol(const curl_version_info_data* info, const char* name)
{
    for (const char* const* p = info->protocols; p && *p; ++p) {
        if (std::strcmp(*p, name) == 0)
            return true;
    }
    return false;
}

// A one-connection SMTP server: accepts one client, answers every command positively and
// records the commands and the message body. Every wait is bounded by a receive timeout.
class SmtpServer
{
public:
    SmtpServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        int len = sizeof addr;
        if (m_listen == INVALID_SOCKET || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_listen, 1) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SmtpServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen != INVALID_SOCKET)
            closesocket(m_listen);
    }
    int Port() const { return m_port; }
    // Valid once the client has gone (after Join).
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<std::string>& Commands() const { return m_commands; }
    const std::string& Body() const { return m_body; }

private:
    void Serve()
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listen, &readable);
        timeval wait = {20, 0};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1)
            return;
        SOCKET c = accept(m_listen, nullptr, nullptr);
        if (c == INVALID_SOCKET)
            return;
        const DWORD timeoutMs = 20000;
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
        Talk(c);
        closesocket(c);
    }

    void Talk(SOCKET c)
    {
        Send(c, "220 smoke.test ESMTP\r\n");
        std::string line;
        while (ReadLine(c, line)) {
            m_commands.push_back(line);
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO" || verb == "HELO") {
                Send(c, "250 smoke.test\r\n");
            } else if (verb == "DATA") {
                Send(c, "354 end with <CRLF>.<CRLF>\r\n");
                while (ReadLine(c, line) && line != ".")
                    m_body += line + "\n";
                Send(c, "250 queued\r\n");
            } else if (verb == "QUIT") {
                Send(c, "221 bye\r\n");
                return;
            } else {
                Send(c, "250 OK\r\n");
            }
        }
    }

    static void Send(SOCKET c, const char* text) { send(c, text, static_cast<int>(std::strlen(text)), 0); }

    // One CRLF-terminated line without its CRLF; false when the peer closed or went quiet.
    bool ReadLine(SOCKET c, std::string& line)
    {
        for (;;) {
            const size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 2);
                return true;
            }
            char buf[512];
            const int got = recv(c, buf, sizeof buf, 0);
            if (got <= 0)
                return false;
            m_pending.append(buf, static_cast<size_t>(got));
        }
    }

    SOCKET m_listen = INVALID_SOCKET;
    int m_port = 0;
    std::thread m_thread;
    std::string m_pending;
    std::vector<std::string> m_commands;
    std::string m_body;
};

struct Upload
{
    std::string text;
    size_t pos = 0;
};

size_t ReadUpload(char* dst, size_t size, size_t count, void* user)
{
    auto* u = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, u->text.size() - u->pos);
    std::memcpy(dst, u->text.data() + u->pos, n);
    u->pos += n;
    return n;
}

class Curl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
    }
    void TearDown() override
    {
        curl_global_cleanup();
        WSACleanup();
    }
};

} // namespace

TEST_F(Curl, IsVersion788WithSmtpAndSchannel)
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->version).rfind("7.88.", 0), 0u) << info->version;
    EXPECT_TRUE(HasProtocol(info, "smtp"));
    EXPECT_TRUE(HasProtocol(info, "smtps"));
    EXPECT_FALSE(HasProtocol(info, "ldap")) << "built without LDAP";
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos) << info->ssl_version;
    EXPECT_FALSE(info->features & CURL_VERSION_LIBZ) << "built without zlib";
}

TEST_F(Curl, SendsAMailOverSmtpOnLoopback)
{
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);

    Upload mail;
    mail.text = "From: <saver@client.test>\r\n"
                "To: <admin@smoke.test>\r\n"
                "Subject: smoke\r\n"
                "\r\n"
                "Hello from the screensaver.\r\n";

    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    const std::string url = "smtp://127.0.0.1:" + std::to_string(server.Port()) + "/client.test";
    curl_slist* rcpt = curl_slist_append(nullptr, "<admin@smoke.test>");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, "<saver@client.test>");
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &mail);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
    const CURLcode rc = curl_easy_perform(easy);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(easy);
    server.Join();

    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    const std::vector<std::string> expected = {"EHLO client.test", "MAIL FROM:<saver@client.test>",
                                               "RCPT TO:<admin@smoke.test>", "DATA", "QUIT"};
    EXPECT_EQ(server.Commands(), expected);
    EXPECT_NE(server.Body().find("Subject: smoke\n"), std::string::npos);
    EXPECT_NE(server.Body().find("Hello from the screensaver.\n"), std::string::npos);
}

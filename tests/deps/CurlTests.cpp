// libcurl as built for the engine: version 7.88, SMTP (and SMTPS through Schannel), and a
// real SMTP conversation with the test kit's loopback SMTP server.
#include "LoopbackSmtpServer.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks the null-terminated protocols array from curl's version info. A null array counts as
// having no protocols, so the lookup answers false instead of reading through it.
bool HasProtocol(const curl_version_info_data* info, const char* name)
{
    for (const char* const* p = info->protocols; p && *p; ++p) {
        if (std::strcmp(*p, name) == 0)
            return true;
    }
    return false;
}

struct Upload
{
    std::string text;
    size_t pos = 0;
};

// Copies at most size * count bytes from pos onward and advances pos. Once pos reaches text.size()
// it returns 0, which curl takes as the end of the message body.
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
    // Winsock is started before curl_global_init, and TearDown undoes the two in reverse order.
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
    // rfind with a start of 0 can only match at the front, so this checks that the version string
    // begins with "7.88.".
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
    LoopbackSmtpServer server;
    ASSERT_NE(server.Port(), 0);

    Upload mail;
    mail.text = "From: <saver@client.test>\r\n"
                "To: <admin@smoke.test>\r\n"
                "Subject: smoke\r\n"
                "\r\n"
                "Hello from the screensaver.\r\n";

    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    // The URL path becomes the EHLO domain, which is why the expected commands below begin with
    // "EHLO client.test".
    const std::string url = "smtp://127.0.0.1:" + std::to_string(server.Port()) + "/client.test";
    curl_slist* rcpt = curl_slist_append(nullptr, "<admin@smoke.test>");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, "<saver@client.test>");
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(easy, CURLOPT_READDATA, &mail);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // A stalled conversation fails after 20 seconds instead of hanging the run.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
    const CURLcode rc = curl_easy_perform(easy);
    // The list and handle are freed and the server joined before any assertion. A failing ASSERT
    // then returns without leaking them, and the server's commands and message are complete when
    // read.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(easy);
    server.Join();

    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    const std::vector<std::string> expected = {"EHLO client.test", "MAIL FROM:<saver@client.test>",
                                               "RCPT TO:<admin@smoke.test>", "DATA", "QUIT"};
    EXPECT_EQ(server.Commands(), expected);
    EXPECT_NE(server.Message().find("Subject: smoke\r\n"), std::string::npos);
    EXPECT_NE(server.Message().find("Hello from the screensaver.\r\n"), std::string::npos);
}

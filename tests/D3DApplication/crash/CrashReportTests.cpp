// The crash report in this process: the offer answered through the platform seam, the mail at
// the loopback SMTP peer (STARTTLS asked for when offered), the date stamp only after the
// server took the mail, the service settings' checks, the report date and the context log.
#include "CrashHandler.h"
#include "CrashReportDialog.h"
#include "LogWatch.h"
#include "LoopbackSmtpServer.h"
#include "ReportRegistry.h"
#include "ServiceSettings.h"
#include "TempFolder.h"
#include "d3dapp/FrameworkPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The system's platform, but the report dialog answers as scripted (after checking that the
// program holds the dialog's template).
class AnsweringPlatform : public SystemFrameworkPlatform
{
public:
    // Stands in for the modal dialog and only records the call: it counts it, checks with
    // FindResourceA that the given module holds a dialog template under that resource name, and
    // checks that the procedure is CrashReportDialogProc. It then returns the scripted answer as
    // if that button had been pressed.
    INT_PTR ShowDialog(HINSTANCE instance, const char* resource, DLGPROC procedure) override
    {
        ++dialogs;
        templateFound = FindResourceA(instance, resource, RT_DIALOG) != nullptr;
        procedureGiven = procedure == &CrashReportDialogProc;
        return answer;
    }

    // Each case sets this before OfferCrashReport runs; "Don't send" is the answer until a case
    // changes it.
    INT_PTR answer = kDontSendButtonId;
    int dialogs = 0;
    bool templateFound = false;
    bool procedureGiven = false;
};

// Counts calls to the stamp callback; the test sets it back to zero after each case.
int g_Stamps = 0;
// Counts the call and then still stamps for real, so the test can check both the count and the
// date in the registry.
void CountStamp()
{
    ++g_Stamps;
    StampLastErrorReportTime();
}

class CrashReportOffer : public ::testing::Test
{
protected:
    // Installs the scripted platform so OfferCrashReport's dialog goes through it, and installs
    // the counting stamp callback. It also writes the two attachments with fixed bytes, whose
    // base64 the mail checks expect.
    void SetUp() override
    {
        SetFrameworkPlatform(&m_Platform);
        g_ReportStampCallback = &CountStamp;
        g_Stamps = 0;
        std::ofstream(m_Folder.Path() + "Player.log", std::ios::binary) << "log text";
        std::ofstream(m_Folder.Path() + "minidump.dmp", std::ios::binary) << "MDMP dump";
    }
    // Clears both globals, so they no longer point at this fixture's platform or counter once the
    // fixture is destroyed.
    void TearDown() override
    {
        g_ReportStampCallback = nullptr;
        SetFrameworkPlatform(nullptr);
    }

    std::vector<std::string> Attachments() const
    {
        return {m_Folder.Path() + "Player.log", m_Folder.Path() + "minidump.dmp"};
    }

    AnsweringPlatform m_Platform;
    ReportRegistry m_Registry;
    TempFolder m_Folder{"offer"};
};

} // namespace

TEST_F(CrashReportOffer, MailsBothFilesAndStampsTodayOnlyWhenSentAndAccepted)
{
    struct Case
    {
        const char* rule;
        INT_PTR answer;
        bool rejectMessage;
        bool mailed;
        bool stamped;
    };
    // IDCANCEL stands for any answer other than the two buttons. The last case answers "Send" but
    // the server refuses the message, so there is no mail and no stamp.
    const Case cases[] = {
        {"\"Don't send\" sends nothing and leaves no stamp", kDontSendButtonId, false, false, false},
        {"Esc or the close box (any other answer) sends nothing", IDCANCEL, false, false, false},
        {"\"Send Error Report\" mails and stamps today", kSendReportButtonId, false, true, true},
        {"a message the server rejects leaves no stamp", kSendReportButtonId, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Starts each case with no last-report date, so a stamp can only come from this case.
        ReportRegistry::SetLastReport("");
        LoopbackSmtpServer::Options options;
        options.rejectMessage = c.rejectMessage;
        LoopbackSmtpServer server(options);
        ASSERT_NE(server.Port(), 0);
        // Sends the mail to this case's loopback server.
        ReportRegistry::PointMailAt(server.Port());
        m_Platform.answer = c.answer;
        // Created before the offer, so it catches what the offer and the mail code log.
        LogWatch log;

        // True only when the server took the message; a rejected DATA gives false even though the
        // user chose to send.
        EXPECT_EQ(OfferCrashReport(Attachments(), "Jo Doe"), c.mailed);
        // Waits for the server's session to end before its commands and message are read.
        server.Join();

        EXPECT_TRUE(m_Platform.templateFound) << "dialog 199 is compiled into the program";
        EXPECT_TRUE(m_Platform.procedureGiven);
        // The server sees a connection whenever "Send" was answered, even in the case where it
        // then rejects the message.
        EXPECT_EQ(server.Connected(), c.answer == kSendReportButtonId);
        EXPECT_EQ(g_Stamps, c.stamped ? 1 : 0);
        EXPECT_EQ(ReportRegistry::LastReport(), c.stamped ? ReportRegistry::Today() : "");
        if (c.rejectMessage) {
            EXPECT_TRUE(log.Contains("MimeMessage::Send error: curl_easy_perform to smtp://127.0.0.1:")) << log.Text();
        }
        if (c.mailed) {
            const std::vector<std::string> commands = {"MAIL FROM:<support@maker.test>",
                                                       "RCPT TO:<support@maker.test>", "DATA", "QUIT"};
            // The session holds five commands; the first one is not compared.
            ASSERT_EQ(server.Commands().size(), 5u);
            EXPECT_EQ(std::vector<std::string>(server.Commands().begin() + 1, server.Commands().end()), commands);
            const std::string& mail = server.Message();
            // The mail must start with these headers. The sender address is made from "Jo Doe"
            // with its space replaced by an underscore, at the report domain.
            EXPECT_EQ(mail.find("To: <support@maker.test>\r\nFrom: Jo Doe <Jo_Doe@reports.test>\r\n"
                                "Subject: Crash report data\r\n"
                                "Content-Type: multipart/mixed;"),
                      0u)
                << mail;
            // "Player.log" goes out as "Player.txt", and its data is the base64 of the "log text"
            // written in SetUp.
            EXPECT_NE(mail.find("filename=\"Player.txt\"\r\n\r\nbG9nIHRleHQ=\r\n"), std::string::npos);
            EXPECT_NE(mail.find("filename=\"minidump.dmp\"\r\n\r\nTURNUCBkdW1w\r\n"), std::string::npos);
        }
        g_Stamps = 0;
    }
}

TEST_F(CrashReportOffer, AsksForStartTlsOnlyWhenOfferedAndStillSendsAfterARefusal)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "STARTTLS offered, then refused with 454" : "STARTTLS not offered");
        LoopbackSmtpServer::Options options;
        options.offerStartTls = offered;
        LoopbackSmtpServer server(options);
        ReportRegistry::PointMailAt(server.Port());
        m_Platform.answer = kSendReportButtonId;

        // An empty sender name still sends.
        EXPECT_TRUE(OfferCrashReport(Attachments(), ""));
        server.Join();

        const auto& commands = server.Commands();
        // STARTTLS is sent only when the server offers it. When the server refuses it, the mail
        // still goes out, as the dump's part in the message shows.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STARTTLS"), offered ? 1 : 0);
        EXPECT_NE(server.Message().find("filename=\"minidump.dmp\""), std::string::npos);
    }
}

TEST(ServiceSettings, RefuseBadHostsAndPortsAndFallBackToTheDefaults)
{
    ReportRegistry registry;
    // The defaults are whatever the settings read before this test writes a host or a port.
    const MailSettings defaults = ReadMailSettings();
    ASSERT_TRUE(IsValidHostName(defaults.host));

    struct Case
    {
        const char* host;
        const char* port;
        bool hostTaken;
        unsigned takenPort;
    };
    // Host and port are judged separately. "evil.test/path" is refused while its port 1 is kept,
    // and "host" is kept while its empty port falls back. Port 65535 is taken, but 0, 65536, "abc"
    // and "-25" fall back.
    const Case cases[] = {
        {"127.0.0.1", "2525", true, 2525},        {"mx-1.reports.test", "65535", true, 65535},
        {"evil.test/path", "1", false, 1},        {"user@evil.test", "0", false, defaults.port},
        {"evil.test:26", "65536", false, defaults.port}, {"", "abc", false, defaults.port},
        {"a b", "-25", false, defaults.port},    {"host", "", true, defaults.port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("host \"") + c.host + "\", port \"" + c.port + "\"");
        ReportRegistry::Set("ErrorReportHost", c.host);
        ReportRegistry::Set("ErrorReportPort", c.port);
        LogWatch log;
        const MailSettings settings = ReadMailSettings();
        EXPECT_EQ(settings.host, c.hostTaken ? std::string(c.host) : defaults.host);
        EXPECT_EQ(settings.port, c.takenPort);
        // Only a refused host has to be logged; a refused port is not checked in the log.
        if (!c.hostTaken) {
            EXPECT_TRUE(log.Contains("ErrorReportHost")) << "a refused host is logged";
        }
    }
}

// Day, month and year modulo 100, each in two digits: 1 March 2025 gives "010325".
TEST(CrashReportDate, IsDayMonthAndTwoDigitYear)
{
    SYSTEMTIME date = {};
    date.wYear = 2025;
    date.wMonth = 3;
    date.wDay = 1;
    EXPECT_EQ(FormatReportDate(date), "010325");
    date.wYear = 2031;
    date.wMonth = 12;
    date.wDay = 24;
    EXPECT_EQ(FormatReportDate(date), "241231");
}

namespace {

int g_CrashCalls = 0;
void CountCrash()
{
    ++g_CrashCalls;
}

} // namespace

TEST(LogExceptionContext, LogsAddressCodeStackAndRegistersThenCallsTheCrashCallback)
{
    // A stack of 400 words below a marker, as a crashed thread's stack would hold them.
    volatile uint32_t stack[400];
    // Word i holds 0xA0000000 + i, so each row of the dump shows where it begins.
    for (uint32_t i = 0; i < 400; ++i)
        stack[i] = 0xA0000000u + i;
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    // The expected log prints this address in lowercase hex without leading zeros, inside angle
    // brackets.
    record.ExceptionAddress = reinterpret_cast<void*>(0x12345678ABCull);
    CONTEXT context = {};
    context.Rax = 0x1122334455667788ull;
    context.Rip = 0x7FF612345678ull;
    // Points the stack pointer at the array, so the stack dump reads these 400 words.
    context.Rsp = reinterpret_cast<DWORD64>(&stack[0]);
    context.SegCs = 0x33;
    context.SegDs = 0x2B;
    context.EFlags = 0x246;
    EXCEPTION_POINTERS pointers = {&record, &context};

    // Cleared again right after the call, so no later test calls this counter.
    g_CrashCallback = &CountCrash;
    g_CrashCalls = 0;
    LogWatch log;
    EXPECT_EQ(LogExceptionContext(&pointers), EXCEPTION_EXECUTE_HANDLER);
    g_CrashCallback = nullptr;

    EXPECT_EQ(g_CrashCalls, 1);
    const std::vector<std::string> lines = log.Messages();
    ASSERT_GE(lines.size(), 47u);
    EXPECT_EQ(lines[0], "Exception Address: <0x12345678abc>");
    EXPECT_EQ(lines[1], "Exception Code: c0000005");
    EXPECT_EQ(lines[2], "Stack:");
    EXPECT_EQ(lines[3].substr(0, 22), "0xa0000000 0xa0000001 ");
    EXPECT_EQ(lines[42].substr(0, 11), "0xa0000186 ") << "40 rows of ten words";
    // The labels are the 32-bit names, but the values are the full 64-bit registers; EBX shows 0
    // because the context was zeroed.
    EXPECT_NE(log.Text().find("EAX: 0x1122334455667788\tEBX: 0x0"), std::string::npos);
    EXPECT_NE(log.Text().find("EIP: 0x7ff612345678\tESP: 0x"), std::string::npos);
    EXPECT_NE(log.Text().find("SegCS: 0x33\tSegDS: 0x2b\tFlags: 0x246"), std::string::npos);
}

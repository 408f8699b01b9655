// The error-report mail as text: base64, the line layout for 0, 1 and 2 attachments, the
// 72-character data lines, and the attachment and sender names.
#include "CrashReportDialog.h"
#include "MimeMessage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Joins NextLine results until HasMoreLines is false; each line carries its own CRLF, as the
// expected texts show.
std::string WholeMail(MimeMessage& message)
{
    std::string text;
    while (message.HasMoreLines())
        text += message.NextLine();
    return text;
}

// Binary mode writes the bytes exactly; the temporary stream closes the file at the end of the
// statement.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(Base64Encode, GivesTheRfc4648TestVectors)
{
    // The last vector is built with an explicit length of 3, so its zero byte stays in the input
    // instead of ending the string.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, text] : vectors) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(Base64Encode(data, bytes.size()), text) << "input \"" << bytes << "\"";
    }
}

TEST(MimeMessage, IsSentExactlyAsLaidOutForZeroOneAndTwoAttachments)
{
    TempFolder folder("mime");
    WriteFile(folder.Path() + "Player.log", "log");
    WriteFile(folder.Path() + "minidump.dmp", "MDMP");
    const std::string head = "To: <support@maker.test>\r\n"
                             "From: Jo Doe <Jo_Doe@maker.test>\r\n"
                             "Subject: Crash report data\r\n";
    // "bG9n" is the base64 of the three bytes "log". Each part ends with its data line followed by
    // two empty lines.
    const std::string logPart = "Content-Type: application/x-msdownload; name=\"Player.txt\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n"
                                "Content-Disposition: attachment; filename=\"Player.txt\"\r\n\r\n"
                                "bG9n\r\n"
                                "\r\n\r\n";
    // Four bytes "MDMP" need one padded group, hence "==".
    const std::string dumpPart = "Content-Type: application/x-msdownload; name=\"minidump.dmp\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=\"minidump.dmp\"\r\n\r\n"
                                 "TURNUA==\r\n"
                                 "\r\n\r\n";
    const std::string boundary = "==cd42448edf10bca4640bc7d6365e1961==";
    struct Case
    {
        const char* rule;
        std::vector<std::string> files;
        std::string mail;
    };
    // With one attachment there is no multipart wrapper, and the part's headers follow the message
    // headers directly. A missing file is dropped, which leaves the single-part layout. With two
    // attachments a boundary line comes before each part and a closing "--boundary--" line ends
    // the mail.
    const std::vector<Case> cases = {
        {"no attachment: the three header lines only", {}, head},
        {"one attachment: its part headers are the message's own", {"Player.log"}, head + logPart},
        {"a missing file is left out", {"Player.log", "absent.dmp"}, head + logPart},
        {"two attachments: multipart with the boundary lines",
         {"Player.log", "minidump.dmp"},
         head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n" + "--" + boundary + "\r\n" +
             logPart + "--" + boundary + "\r\n" + dumpPart + "--" + boundary + "--\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh message for each case, so no attachment carries over from the case before.
        MimeMessage message;
        message.SetTo("support@maker.test");
        message.SetFrom("Jo_Doe@maker.test", "Jo Doe");
        message.SetSubject("Crash report data");
        for (const std::string& file : c.files)
            message.AddAttachment(folder.Path() + file, ReportAttachmentName(folder.Path() + file));
        EXPECT_EQ(WholeMail(message), c.mail) << c.rule;
    }
}

TEST(MimeMessage, SplitsTheDataIntoLinesOf72Characters)
{
    TempFolder folder("mime");
    struct Case
    {
        size_t bytes;
        std::vector<size_t> lineLengths;
    };
    // Every 3 bytes become 4 characters, so 54 bytes fill one 72-character line. At 55 bytes the
    // one byte left over makes a padded 4-character line, and 108 bytes fill exactly two lines.
    for (const Case& c : std::vector<Case>{{54, {72}}, {55, {72, 4}}, {108, {72, 72}}}) {
        WriteFile(folder.Path() + "data.bin", std::string(c.bytes, 'x'));
        MimeMessage message;
        message.AddAttachment(folder.Path() + "data.bin", "");
        std::vector<size_t> lengths;
        bool inData = false;
        while (message.HasMoreLines()) {
            const std::string line = message.NextLine();
            // Data lines are those after the Content-Disposition line and before the "\r\n\r\n"
            // line that ends the part; 2 is subtracted for each line's CRLF.
            if (line.find("Content-Disposition") == 0) {
                EXPECT_NE(line.find("filename=\"data.bin\""), std::string::npos) << "an empty name takes the file's";
                inData = true;
            } else if (line == "\r\n\r\n") {
                inData = false;
            } else if (inData) {
                lengths.push_back(line.size() - 2);
            }
        }
        EXPECT_EQ(lengths, c.lineLengths) << c.bytes << " bytes";
    }
}

TEST(MimeMessage, ReadCallbackCopiesOneLineAtATimeAndEndsWithZero)
{
    MimeMessage message;
    message.SetTo("a@b");
    message.SetSubject("s");
    char buffer[64];
    // With size 0 nothing is copied, and the next call still gets the To line, so nothing was used
    // up.
    EXPECT_EQ(MimeMessage::ReadCallback(buffer, 0, 64, &message), 0u);
    ASSERT_EQ(MimeMessage::ReadCallback(buffer, 1, 64, &message), 11u);
    EXPECT_EQ(std::string(buffer, 11), "To: <a@b>\r\n");
    // One call copies at most size × count bytes, here 4 × 2 = 8.
    ASSERT_EQ(MimeMessage::ReadCallback(buffer, 4, 2, &message), 8u) << "at most size x count bytes";
    EXPECT_EQ(std::string(buffer, 8), "Subject:");
    // A return of 0 marks the end of the message.
    EXPECT_EQ(MimeMessage::ReadCallback(buffer, 1, 64, &message), 0u);
}

TEST(CrashReportNames, FollowTheAttachmentAndSenderRules)
{
    // Only a final lowercase ".log" becomes ".txt": ".LOG", ".logs" and ".log.old" are kept, a
    // ".log" in a folder name has no effect, and the folder part is dropped.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"C:\\logs\\Player.log", "Player.txt"},     {"C:\\logs\\Player.LOG", "Player.LOG"},
        {"C:\\temp\\minidump.dmp", "minidump.dmp"}, {"Player.log", "Player.txt"},
        {"C:\\a.log\\Player.logs", "Player.logs"},  {"C:\\logs\\Player.log.old", "Player.log.old"}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(ReportAttachmentName(path), name) << path;

    EXPECT_EQ(ReportSenderName("Jo Doe", 1700000000), "Jo Doe");
    // With no name given, the sender name ends with the 10-digit time, is longer than 10
    // characters and has no space.
    const std::string anonymous = ReportSenderName("", 1700000000);
    ASSERT_GT(anonymous.size(), 10u);
    EXPECT_EQ(anonymous.substr(anonymous.size() - 10), "1700000000") << "the prefix, then the time";
    EXPECT_EQ(anonymous.find(' '), std::string::npos);
}

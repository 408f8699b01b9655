/*
 * Tests CLogFile, its free helpers LogPrintf, FormatString and FormatToRingBuffer, and CExternLog.
 * Each log is built on the stack and written through LogPrintf or Write, and its memory text is
 * read back with GetText or GetTextSince. Opened logs write to a file in the temp folder, which is
 * read back raw and deleted at the end. The tests cover line stamping, truncation, the line
 * budget, the bound on the memory text, use from several threads and the lifetime of the ring
 * buffers.
 */
#include "Log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The stamp is 16 characters: "hh:mm:ss:" followed by four digits and " - ". Other tests rely on
// that length as an offset.
const std::string kStamp = R"(\d\d:\d\d:\d\d:\d\d\d\d - )";

// GetTempPathA returns the folder with a trailing backslash, so the name is appended directly.
std::string TempPath(const char* name)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + name;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the CR LF pairs the log writes, so tests can see the line breaks exactly
    // as written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Matches(const std::string& text, const std::string& pattern)
{
    // regex_match must cover the whole text, so stray or missing characters fail the match.
    return std::regex_match(text, std::regex(pattern));
}

} // namespace

TEST(Log, StampsEveryLineAndContinuesUnfinishedLines)
{
    struct Case
    {
        const char* rule;
        std::vector<const char*> messages;
        std::string pattern;
    };
    const Case cases[] = {
        {"two lines in one message each get the stamp", {"a\nb\n"}, kStamp + "a\n" + kStamp + "b\n"},
        {"a message without newline is continued by the next", {"a", "b\n"}, kStamp + "ab\n"},
        {"an empty line between two lines is stamped", {"a\n\nb\n"}, kStamp + "a\n" + kStamp + "\n" + kStamp + "b\n"},
        {"the message after a finished line starts with a stamp", {"a\n", "b\n"}, kStamp + "a\n" + kStamp + "b\n"},
        {"an empty message at line start is a bare stamp", {""}, kStamp},
        {"carriage returns are ordinary characters", {"a\r\nb\r\n"}, kStamp + "a\r\n" + kStamp + "b\r\n"},
    };
    for (const Case& c : cases) {
        CLogFile log;
        for (const char* m : c.messages)
            LogPrintf(&log, "%s", m);
        EXPECT_TRUE(Matches(log.GetText(), c.pattern)) << c.rule << ": got \"" << log.GetText() << "\"";
    }
}

TEST(Log, OneStampPerCallForAllItsLines)
{
    CLogFile log;
    LogPrintf(&log, "x\ny\nz\n");
    const std::string text = log.GetText();
    // "x\n" after a 16-character stamp puts the second stamp at 18 and the third at 36, so all
    // three must read the same time.
    EXPECT_EQ(text.substr(0, 16), text.substr(18, 16));
    EXPECT_EQ(text.substr(0, 16), text.substr(36, 16));
}

TEST(Log, OverlongMessageIsCutAndTerminated)
{
    CLogFile log;
    const std::string big(20000, 'x');
    LogPrintf(&log, "%s", big.c_str());
    const std::string text = log.GetText();
    // The 16-character stamp plus 14,980 'x' characters, with no newline added.
    EXPECT_EQ(text.size(), 14996u);
    EXPECT_TRUE(Matches(text.substr(0, 16), kStamp));
    EXPECT_EQ(text.find_first_not_of('x', 16), std::string::npos);
}

TEST(Log, TextsBeforeOpenStayInMemoryOnly)
{
    const std::string path = TempPath("osv_log_test.log");
    {
        CLogFile log;
        LogPrintf(&log, "before\n");
        ASSERT_TRUE(log.Open(path.c_str()));
        EXPECT_TRUE(log.m_bFileOpen);
        LogPrintf(&log, "after %d\n", 42);
        // The file is in text mode, so '\n' arrives there as CR LF, and "before" never reaches the
        // file.
        EXPECT_TRUE(Matches(ReadFile(path), kStamp + "after 42\r\n")) << "flushed after each write, in text mode";
        EXPECT_TRUE(Matches(log.GetText(), kStamp + "before\n" + kStamp + "after 42\n"));
        EXPECT_EQ(log.GetName().back(), 'g');
        // A drive letter and colon at the start shows that the relative-looking temp path was
        // stored in full form.
        EXPECT_EQ(log.GetName().find(':'), 1u) << "name is a full path: " << log.GetName();
        EXPECT_TRUE(log.Close());
        EXPECT_FALSE(log.m_bFileOpen);
        LogPrintf(&log, "closed\n");
    }
    // The write after Close only reaches memory, so the file still holds the one line.
    EXPECT_TRUE(Matches(ReadFile(path), kStamp + "after 42\r\n"));
    DeleteFileA(path.c_str());
}

TEST(Log, OpenFailureKeepsLogInMemory)
{
    CLogFile log;
    // A path on a drive and folder that do not exist makes Open fail.
    EXPECT_FALSE(log.Open("Z:\\no\\such\\folder\\x.log"));
    EXPECT_FALSE(log.m_bFileOpen);
    EXPECT_EQ(log.GetName(), "");
    LogPrintf(&log, "still here\n");
    EXPECT_TRUE(Matches(log.GetText(), kStamp + "still here\n"));
}

TEST(Log, LineBudgetSuspendsAndKeepsLastTenTexts)
{
    CLogFile log;
    // With a budget of 2, the second text reaches it and the warning line is appended at once.
    log.SetMaxLines(2);
    log.Write("t1\n");
    log.Write("t2\n");
    const std::string warning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
    EXPECT_EQ(log.GetText(), "t1\nt2\n" + warning);
    for (int i = 3; i <= 15; ++i)
        log.Write(("t" + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(log.GetText(), "t1\nt2\n" + warning) << "suspended texts are only queued";
    // Lifting the budget with -1 writes out the queued texts. Of t3 through t15 (13 texts), only
    // the last ten, t6 to t15, remain.
    log.SetMaxLines(-1);
    std::string expected = "t1\nt2\n" + warning;
    for (int i = 6; i <= 15; ++i)
        expected += "t" + std::to_string(i) + "\n";
    EXPECT_EQ(log.GetText(), expected) << "the last ten, oldest first";
    log.Write("t16\n");
    EXPECT_EQ(log.GetText(), expected + "t16\n");
}

// A run that logs for weeks: memory holds the newest part of the text, from a line's start where
// there is one, within the bound, while the file receives every text.
TEST(Log, MemoryKeepsTheNewestTextWithinItsBoundAndTheFileKeepsAll)
{
    const std::size_t bound = CLogFile::kKeptTextBytes;
    // Texts of a thousand numbered lines each, and one line longer than the bound.
    std::vector<std::string> lines;
    // Each line is 64 bytes (21 of prefix, 42 zeros and a newline), so each text is 64,000 bytes.
    // Texts are added until they exceed 2.5 times the bound.
    for (int text = 0; text * 64000u < 5 * bound / 2; ++text) {
        std::string lineTexts;
        for (int line = 0; line < 1000; ++line) {
            char buffer[80];
            std::snprintf(buffer, sizeof buffer, "text %05d line %04d %042d\n", text, line, 0);
            lineTexts += buffer;
        }
        lines.push_back(lineTexts);
    }
    const struct
    {
        const char* rule;
        std::vector<std::string> texts;
        bool fromLineStart;
    } cases[] = {
        {"numbered lines", lines, true},
        {"one line longer than the bound", {"first\n", std::string(bound + 100, 'x') + "end"}, false},
    };
    const std::string path = TempPath("osv_log_bound.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string all;
        std::size_t beforeLast = 0;
        {
            CLogFile log;
            ASSERT_TRUE(log.Open(path.c_str()));
            for (const std::string& text : c.texts) {
                // Taken before each write, this mark ends up being the log's total length just
                // before the last text.
                beforeLast = log.GetTextEnd();
                log.Write(text.c_str());
                all += text;
            }
            const std::string kept = log.GetText();
            EXPECT_LE(kept.size(), bound);
            EXPECT_GE(kept.size(), bound / 2) << "the newest part, not a scrap";
            ASSERT_LT(kept.size(), all.size());
            EXPECT_EQ(all.compare(all.size() - kept.size(), kept.size(), kept), 0) << "the newest text, whole";
            // The byte just before the kept part is a newline exactly when memory was cut at a
            // line start. The single overlong line has no such start.
            EXPECT_EQ(all[all.size() - kept.size() - 1] == '\n', c.fromLineStart);
            EXPECT_EQ(log.GetTextEnd(), all.size());
            EXPECT_TRUE(log.GetTextSince(0) == kept) << "a mark in the dropped part gives what is kept";
            // The last text, or what memory holds of it: a mark counts the bytes dropped.
            const std::size_t keptFrom = all.size() - kept.size();
            EXPECT_TRUE(log.GetTextSince(beforeLast) == all.substr(std::max(beforeLast, keptFrom)));
            EXPECT_EQ(log.GetTextSince(all.size()), "");
        }
        // The file is written in text mode: each line break is CR LF there.
        std::string file;
        // Dropping the CRs undoes text mode, so the file can be compared with the texts byte for
        // byte.
        for (const char c : ReadFile(path))
            if (c != '\r')
                file += c;
        EXPECT_TRUE(file == all) << "the file has every text: " << file.size() << " bytes of " << all.size();
    }
    DeleteFileA(path.c_str());
}

TEST(Log, ExternalTextIsNeverAFormat)
{
    CLogFile target;
    CExternLog extern_log(&target);
    // The text contains % sequences that would be conversions in a format, so it is expected to
    // reach the target verbatim.
    extern_log.Print(1, 2, 3, "100% %s %n done\n");
    EXPECT_TRUE(Matches(target.GetText(), kStamp + "100% %s %n done\n"));
    // The text is forwarded to the target log and is expected to leave none in the external log's
    // own text.
    EXPECT_EQ(extern_log.GetText(), "");
}

TEST(Log, ConcurrentTextsAreNeverInterleaved)
{
    CLogFile log;
    std::vector<std::thread> threads;
    // Four threads of 200 calls each give 800 lines. Every line must match a whole
    // stamp-and-message pattern, so a text split by another thread's output would fail.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                LogPrintf(&log, "thread %d line %d\n", t, i);
        });
    for (std::thread& th : threads)
        th.join();
    std::istringstream lines(log.GetText());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(Matches(line, kStamp + R"(thread \d line \d+)")) << line;
    }
    EXPECT_EQ(count, 800);
}

TEST(FormatString, ReturnsWholeTextsUpTo4090Characters)
{
    const std::string fits(4090, 'a');
    const std::string tooLong(4091, 'a');
    EXPECT_EQ(FormatString("%s", fits.c_str()), fits);
    // One character over 4090 yields an empty string rather than a cut text.
    EXPECT_EQ(FormatString("%s", tooLong.c_str()), "") << "dropped whole, not cut";
    EXPECT_EQ(FormatString("%s", ""), "");
    EXPECT_EQ(FormatString("%d-%s", 7, "x"), "7-x");
}

TEST(FormatToRingBuffer, TextsStayValidForNineMoreCalls)
{
    char* first = FormatToRingBuffer("first %d", 1);
    std::vector<char*> next;
    for (int i = 0; i < 9; ++i)
        next.push_back(FormatToRingBuffer("n%d", i));
    EXPECT_STREQ(first, "first 1");
    char* eleventh = FormatToRingBuffer("wrapped");
    // The eleventh call returns the first call's buffer, which shows ten buffers in rotation.
    EXPECT_EQ(eleventh, first);
    EXPECT_STREQ(first, "wrapped");
}

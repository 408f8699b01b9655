/*
 * Table-driven checks that ParseCommandLine turns a screensaver command line into a mode and an
 * owner window number. The program name, quoted or bare, is skipped. The first switch letter, of
 * either case and after either a slash or a dash, picks the mode. The /c, /p and /a switches read
 * the digits after a colon, a blank or nothing, while /s and /t ignore any that follow.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace {

// One table row. The rule text is printed when the row fails, followed by the input line and the
// expected mode and window number.
struct CommandLineCase
{
    const char* rule;
    const char* commandLine;
    ScreensaverMode mode;
    uint32_t window;
};

// A number that does not fit 32 bits gives 0, not its low bits: 4294967296 gives 0 while
// 4294967295 is kept. An unclosed quote swallows the rest of the line, so no switch is seen and
// the result matches the empty line.
const CommandLineCase kCases[] = {
    {"an empty line configures without owner", "", Configure, 0},
    {"the program name alone configures without owner", "ssaver.scr", Configure, 0},
    {"a colon before the number", "ssaver.scr /c:4711", Configure, 4711},
    {"a blank before the number", "ssaver.scr /c 4711", Configure, 4711},
    {"a dash and a capital letter", "ssaver.scr -C4711", Configure, 4711},
    {"the number right after the letter", "ssaver.scr /c4711", Configure, 4711},
    {"the service's /s runs", "ssaver.scr /s", Run, 0},
    {"a capital /S runs", "ssaver.scr /S", Run, 0},
    {"an unknown switch runs", "ssaver.scr -x", Run, 0},
    {"a lone slash at the end runs", "ssaver.scr /", Run, 0},
    {"/t ignores", "ssaver.scr /t", Ignore, 0},
    {"/t carries no number", "ssaver.scr /t 55", Ignore, 0},
    {"/s carries no number", "ssaver.scr /s 55", Run, 0},
    {"a quoted program path with blanks is skipped whole", "\"C:\\My Files\\a-b\\ssaver.scr\" /p 123", Preview, 123},
    {"text before the switch is passed over", "ssaver.scr abc /p 5", Preview, 5},
    {"/a reads its number too", "ssaver.scr /a 77", ChangePassword, 77},
    {"a switch without digits gives 0", "ssaver.scr /p", Preview, 0},
    {"the largest 32-bit number is kept", "ssaver.scr /p 4294967295", Preview, 4294967295u},
    {"a number beyond 32 bits gives 0", "ssaver.scr /p 4294967296", Preview, 0},
    {"a very long number gives 0", "ssaver.scr /p 123456789012345678901234567890", Preview, 0},
    {"an unclosed quote takes the whole line as the program name", "\"C:\\a b\\ssaver.scr /p 9", Configure, 0},
};

// This empty fixture exists only to bind CommandLineCase as the parameter type.
class ParseCommandLineTable : public ::testing::TestWithParam<CommandLineCase>
{
};

TEST_P(ParseCommandLineTable, GivesModeAndWindow)
{
    const CommandLineCase& c = GetParam();
    const CommandLineRequest request = ParseCommandLine(c.commandLine);
    // Streaming the rule and the input makes a failing row name itself.
    EXPECT_EQ(request.mode, c.mode) << c.rule << ": " << c.commandLine;
    EXPECT_EQ(request.window, c.window) << c.rule << ": " << c.commandLine;
}

// ValuesIn turns each row of kCases into its own test instance.
INSTANTIATE_TEST_SUITE_P(CommandLine, ParseCommandLineTable, ::testing::ValuesIn(kCases));

} // namespace

// DirectShow playback and the player's fallback behind our "bass.dll", run in the child
// program music_child (a process that played DirectShow media may crash at exit under Wine)
// and judged by its printed lines.
#include "LogWatch.h"
#include "ProgramRun.h"
#include "SoundPlatform.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

// Runs the child on the test data and returns its findings by name.
std::map<std::string, double> RunChild(std::string* output)
{
    TempFolder folder("osv_music_child");
    const std::string outputPath = folder.Path() + "output.txt";
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    const HANDLE file =
        CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    std::string commandLine = "\"" + GetProgramFolder() + "music_child.exe\" \"" + current + "\\data\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(file);
    std::map<std::string, double> findings;
    if (!started)
        return findings;
    if (WaitForSingleObject(process.hProcess, ProgramRun::kDefaultWaitMs) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            findings[line.substr(0, colon)] = std::atof(line.c_str() + colon + 2);
        else if (line == "done")
            findings["done"] = 1;
    }
    return findings;
}

} // namespace

TEST(MusicChild, DirectShowPlaybackAndThePlayersFallback)
{
    std::string output;
    std::map<std::string, double> f = RunChild(&output);
    ASSERT_EQ(f["done"], 1) << output;

    // A once-played file stops and rewinds at its end.
    EXPECT_EQ(f["once.opened"], 1) << output;
    EXPECT_EQ(f["once.play"], 1);
    EXPECT_EQ(f["once.stopped"], 1);
    EXPECT_EQ(f["once.playing"], 0);
    EXPECT_EQ(f["once.position"], 0);

    // A looping one returns to the start and keeps playing.
    EXPECT_GT(f["loop.duration"], 0.3);
    EXPECT_EQ(f["loop.returned"], 1) << output;
    EXPECT_EQ(f["loop.playing"], 1);
    EXPECT_EQ(f["loop.stop"], 1);

    // Stop in state 1 answers true; a level set while muted waits for the unmute.
    EXPECT_EQ(f["ready.stop"], 1);
    EXPECT_EQ(f["ready.state"], 1);
    EXPECT_EQ(f["mute.set"], 1);
    EXPECT_EQ(f["mute.muted"], 0);
    EXPECT_EQ(f["mute.store"], 1);
    EXPECT_EQ(f["mute.still"], 0);
    EXPECT_NEAR(f["mute.applied"], 70, 1);

    // Our "bass.dll" refuses the WAV (error 41) and the player makes it a DirectShow track.
    EXPECT_EQ(f["bass.inuse"], 1);
    EXPECT_EQ(f["bass.added"], 1);
    EXPECT_EQ(f["bass.directshow"], 1);
    EXPECT_EQ(f["bass.stream"], 0);
}

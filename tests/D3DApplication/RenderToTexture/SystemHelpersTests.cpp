/*
 * Tests the system helpers: text-line loading through the main storage, overlay previews placed
 * from tuning values, angle wrapping, file sizes, breadth-first subtree collection, Lua globals by
 * name, and process launching. Files are written into a StorageFolder, so loaders that take a bare
 * name find them through the main storage. The overlay test draws on the shared device into a 64 ×
 * 64 target and checks every pixel that comes back. The launch tests copy a probe program into a
 * folder with blanks in its name, wait for a named event, then read the report the probe left
 * beside it.
 */
#include "LuaGlobals.h"
#include "OverlayPreview.h"
#include "ProgramRun.h"
#include "StorageFolder.h"
#include "SystemHelpers.h"
#include "TestDevice.h"
#include "TextLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(TextLines, EveryLineEndEndsOneLine)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    // Each case checks one line-end rule: CRLF, LF and a lone CR all end a line, a line end at the
    // very end adds no empty line, and two line ends in a row give one empty line.
    const Case cases[] = {
        {"CrLf.txt", "a\r\nb", {"a", "b"}},
        {"CrLfAtEnd.txt", "a\r\nb\r\n", {"a", "b"}},
        {"Lf.txt", "Leaf01\nLeaf02\n\nLeaf03", {"Leaf01", "Leaf02", "", "Leaf03"}},
        {"Cr.txt", "a\rb\r", {"a", "b"}},
        {"EmptyLine.txt", "a\r\n\r\nb", {"a", "", "b"}},
        {"OneLine.txt", "Bush", {"Bush"}},
    };
    StorageFolder folder;
    for (const Case& c : cases)
        folder.Write(c.name, c.bytes);
    for (const Case& c : cases) {
        // Starting from "old" shows that a successful load replaces the list rather than adding to
        // it.
        Lines lines = {"old"};
        LoadTextLines(c.name, &lines);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(TextLines, MissingOrEmptyFileLeavesTheListAsItWas)
{
    StorageFolder folder;
    // An empty file is handled like a missing one: the list is kept and the same open error is
    // logged.
    folder.Write("Empty.txt", "");
    for (const char* name : {"Empty.txt", "Missing.txt"}) {
        LogWatch log;
        Lines lines = {"kept"};
        LoadTextLines(name, &lines);
        EXPECT_EQ(lines, Lines{"kept"});
        EXPECT_EQ(log.Messages().front(), std::string("Error: Failed to open strings file name \"") + name + "\".");
    }
}

class OverlayPreview : public DeviceTest
{
};

TEST_F(OverlayPreview, TuningValuesPlaceTheTexture)
{
    StorageFolder folder;
    // Water has no Alpha value and so uses the default, Pond is switched off, Faded is at alpha
    // 128, and Loud's alpha of 300 still draws at full strength.
    folder.Write("Preview.txt", "Water.Preview.Enable 1\nWater.Preview.X 10\nWater.Preview.Y 20\n"
                                "Water.Preview.Width 8\nWater.Preview.Height 4\n"
                                "Pond.Preview.Enable 0\nFaded.Preview.Enable 1\nFaded.Preview.Alpha 128\n"
                                "Faded.Preview.X 0\nFaded.Preview.Y 0\nFaded.Preview.Width 4\nFaded.Preview.Height 4\n"
                                "Loud.Preview.Enable 1\nLoud.Preview.Alpha 300\nLoud.Preview.X 40\n"
                                "Loud.Preview.Y 40\nLoud.Preview.Width 2\nLoud.Preview.Height 2\n");
    TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromFile(folder.Path("Preview.txt").c_str(), TuningControl::KeepDisabled));
    // A single texel of 0xFFF0A050 is stretched over each preview rectangle.
    IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFFF0A050});

    IDirect3DSurface9* target = SharedRealDevice().CreateRenderTarget(64, 64);
    ASSERT_NE(target, nullptr);
    Real()->SetRenderTarget(0, target);
    Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Real()->BeginScene();
    // The prefix without its trailing dot still finds the Water values, as the rectangle drawn at
    // 10,20 shows.
    LoadOverlayElementSettings(&tuning, texture, "Water.Preview");
    LoadOverlayElementSettings(&tuning, texture, "Pond.Preview.");
    LoadOverlayElementSettings(&tuning, texture, "Missing.Preview.");
    LoadOverlayElementSettings(&tuning, texture, "Faded.Preview.");
    LoadOverlayElementSettings(&tuning, texture, "Loud.Preview.");
    Real()->EndScene();
    const std::vector<std::uint32_t> pixels = Pixels(target);
    target->Release();

    for (UINT y = 0; y < 64; ++y) {
        for (UINT x = 0; x < 64; ++x) {
            const bool water = x >= 10 && x < 18 && y >= 20 && y < 24;
            const bool loud = x >= 40 && x < 42 && y >= 40 && y < 42;
            const bool faded = x < 4 && y < 4;
            // The alpha byte of the read-back pixel is masked off, so only colour is compared.
            const std::uint32_t pixel = pixels[y * 64 + x] & 0xFFFFFF;
            if (water || loud)
                ASSERT_EQ(pixel, 0xF0A050u) << x << ", " << y;
            else if (faded)
                ASSERT_NEAR(Channel(pixel, 2), 0xF0 * 128 / 255.0, 1.0) << x << ", " << y;
            else
                ASSERT_EQ(pixel, 0u) << x << ", " << y;
        }
    }

    // Missing placement values were created with their defaults; nothing of a switched-off
    // preview was.
    EXPECT_EQ(*tuning.GetLiveValue("Water.Preview.Alpha"), 255.0f);
    // A prefix with no values gets an Enable value created, which is off by default, since nothing
    // is drawn for it.
    EXPECT_TRUE(tuning.HasParameter("Missing.Preview.Enable"));
    EXPECT_FALSE(tuning.HasParameter("Pond.Preview.X"));
    EXPECT_FALSE(tuning.HasParameter("Missing.Preview.X"));
    texture->Release();
}

TEST(SystemHelpers, AnglesWrapIntoOneTurn)
{
    // A full turn, 2π, rounded to float.
    const float turn = 6.2831855f;
    // Several turns below zero still come out in [0, turn). An exact turn maps to 0. -1e-9 must
    // give 0, because -1e-9 + turn rounds to turn in float and would break the "< turn" bound.
    const float cases[][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, turn - 1.0f}, {turn + 0.5f, 0.5f},
                              {-3.0f * turn - 0.25f, turn - 0.25f}, {turn, 0.0f}, {-1e-9f, 0.0f}};
    for (const auto& c : cases) {
        const float wrapped = WrapAngle(c[0]);
        EXPECT_NEAR(wrapped, c[1], 1e-5f) << c[0];
        EXPECT_GE(wrapped, 0.0f) << c[0];
        EXPECT_LT(wrapped, turn) << c[0];
    }
}

TEST(SystemHelpers, FileSizeAndWhetherTheFileWasFound)
{
    StorageFolder folder;
    folder.Write("Sized.bin", std::string(1234, 'x'));
    bool found = false;
    EXPECT_EQ(QueryFileSize(folder.Path("Sized.bin").c_str(), &found), 1234u);
    EXPECT_TRUE(found);
    // A missing file gives a size of 0 and sets found to false.
    EXPECT_EQ(QueryFileSize(folder.Path("Absent.bin").c_str(), &found), 0u);
    EXPECT_FALSE(found);
    // A null found pointer is accepted.
    EXPECT_EQ(QueryFileSize(folder.Path("Sized.bin").c_str(), nullptr), 1234u);
}

struct TreeNode
{
    int id;
    std::vector<TreeNode*> children;
};

TEST(SystemHelpers, SubtreeIsCollectedBreadthFirst)
{
    TreeNode leaf3{3, {}}, leaf4{4, {}}, leaf5{5, {}};
    TreeNode inner1{1, {&leaf3, &leaf4}}, inner2{2, {&leaf5}};
    TreeNode root{0, {&inner1, &inner2}};
    // The count covers what was already in the list: leaf5 plus inner1, leaf3 and leaf4 gives 4.
    std::vector<TreeNode*> nodes = {&leaf5};
    const auto children = [](TreeNode* node) { return node->children; };
    EXPECT_EQ(CollectSubtree(&inner1, &nodes, children), 4u);
    nodes.clear();
    EXPECT_EQ(CollectSubtree(&root, &nodes, children), 6u);
    std::vector<int> order;
    for (TreeNode* node : nodes)
        order.push_back(node->id);
    // Breadth-first from the root: the root, then its children 1 and 2, then their children 3, 4
    // and 5.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SystemHelpers, LuaGlobalsByName)
{
    lua_State* state = luaL_newstate();
    lua_pushnumber(state, 42);
    SetLuaGlobal(state, "answer");
    // SetLuaGlobal pops the value it stores, which leaves the stack empty.
    EXPECT_EQ(lua_gettop(state), 0);
    GetLuaGlobal(state, "answer");
    EXPECT_EQ(lua_tonumber(state, -1), 42.0);
    GetLuaGlobal(state, "missing");
    // An unknown name pushes nil rather than failing.
    EXPECT_TRUE(lua_isnil(state, -1));
    lua_close(state);
}

std::string ReadText(const std::string& path)
{
    // Reads the whole file in binary, so CRLF pairs are kept; a file that cannot be opened gives
    // an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The probe copied to a path with blanks, where an unquoted start would try "...\dir.exe".
class LaunchedProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string probe = self;
        // The probe program is expected next to the test program.
        probe = probe.substr(0, probe.find_last_of('\\')) + "\\launch_probe.exe";
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // A folder of each test's own: the previous test's probe may still be leaving and hold
        // its program file.
        static int s_Tests = 0;
        // For example, "<temp>osv rtt dir 4120-1". The blanks are what make quoting necessary.
        m_strFolder = std::string(temp) + "osv rtt dir " + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(++s_Tests);
        CreateDirectoryA(m_strFolder.c_str(), nullptr);
        m_strProgram = m_strFolder + "\\launch probe.exe";
        ASSERT_TRUE(CopyFileA(probe.c_str(), m_strProgram.c_str(), FALSE)) << probe;
        // Auto-reset, so each wait consumes one signal; Report waits on it before reading
        // probe.txt.
        m_hDone = CreateEventA(nullptr, FALSE, FALSE, "OsvLaunchProbeDone");
        ASSERT_NE(m_hDone, nullptr);
    }
    void TearDown() override
    {
        if (m_hDone)
            CloseHandle(m_hDone);
        // Deletes the probe's report before the program and the folder, because RemoveDirectoryA
        // only removes an empty folder.
        DeleteFileA((m_strFolder + "\\probe.txt").c_str());
        DeleteFileA(m_strProgram.c_str());
        RemoveDirectoryA(m_strFolder.c_str());
    }
    // The probe's command line, path and working folder, once it has run.
    std::vector<std::string> Report()
    {
        std::vector<std::string> lines;
        // On a timeout the list comes back empty, so the three-line size check fails instead of a
        // half-written file being read.
        if (WaitForSingleObject(m_hDone, ProgramRun::kDefaultWaitMs) != WAIT_OBJECT_0)
            return lines;
        std::stringstream text(ReadText(m_strFolder + "\\probe.txt"));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    std::string m_strFolder;
    std::string m_strProgram;
    HANDLE m_hDone = nullptr;
};

TEST_F(LaunchedProbe, ProgramPathWithBlanksIsStartedQuoted)
{
    ASSERT_TRUE(LaunchProcess(m_strProgram.c_str(), "first \"second arg\"", false));
    const std::vector<std::string> report = Report();
    ASSERT_EQ(report.size(), 3u);
    // The program path is quoted and the arguments follow unchanged, including their own quotes.
    EXPECT_EQ(report[0], "\"" + m_strProgram + "\" first \"second arg\"");
    // The path is compared without regard to letter case.
    EXPECT_EQ(_stricmp(report[1].c_str(), m_strProgram.c_str()), 0) << report[1];
}

TEST_F(LaunchedProbe, ShellStartsTheSameProgram)
{
    ASSERT_TRUE(LaunchProcess(m_strProgram.c_str(), "", true));
    const std::vector<std::string> report = Report();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(_stricmp(report[1].c_str(), m_strProgram.c_str()), 0) << report[1];
}

TEST(SystemHelpers, MissingProgramIsNotStarted)
{
    // A program that does not exist and an empty path both report failure.
    EXPECT_FALSE(LaunchProcess("C:\\no such folder\\nothing.exe", "x", false));
    EXPECT_FALSE(LaunchProcess("", "", false));
}

} // namespace

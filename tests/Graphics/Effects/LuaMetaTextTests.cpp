#include "BoundedExpression.h"
#include "Engine/DiskStorage.h"
#include "Engine/IStorageFile.h"
#include "Engine/LuaBlockBudget.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaHost.h"
#include "Engine/LuaMetaText.h"
#include "Engine/NativeStack.h"
#include "Engine/ProcessorClock.h"
#include "Engine/ResourceStorage.h"
#include "HostilePatterns.h"
#include "LogWatch.h"
#include "PatternAllowance.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// The blocks' processor clock, stopped until a block starts it with AdvanceClock(ms[, share]):
// from then on every reading of the wall clock moves it on by that step, and the thread's time
// by the given share of it (all of it by default, as for a thread that does nothing but run the
// blocks). A block thus reaches the time limit after a known number of readings, however fast
// the machine runs it.
class SteppedClock : public ProcessorClock
{
public:
    uint64_t GetThreadTime() const override
    {
        ++m_nThreadReadings;
        return m_nThread;
    }
    uint64_t GetWallTime() const override
    {
        m_nWall += m_nStep;
        m_nThread += m_nStep * m_nShareTenths / 10;
        return m_nWall;
    }

    static SteppedClock& Instance()
    {
        static SteppedClock clock;
        return clock;
    }
    void Stop()
    {
        m_nStep = 0;
        m_nShareTenths = 10;
        m_nSlowCalls = 0;
        m_nThreadReadings = 0;
        m_nWall = 0;
        m_nThread = 0;
    }
    static int Advance(lua_State* state)
    {
        Instance().m_nStep = static_cast<uint64_t>(luaL_checknumber(state, 1) * 10000);
        Instance().m_nShareTenths = static_cast<uint64_t>(std::lround(luaL_optnumber(state, 2, 1.0) * 10));
        return 0;
    }
    // A library call that takes the given milliseconds (10 by default) on the wall clock, and the
    // given share of them (all by default) of the thread's processor time; with a share of 0 it
    // stands for the thread taken off its core meanwhile.
    static int SlowCall(lua_State* state)
    {
        const uint64_t taken = static_cast<uint64_t>(std::llround(luaL_optnumber(state, 1, 10) * 10000));
        Instance().m_nWall += taken;
        Instance().m_nThread += static_cast<uint64_t>(std::llround(taken * luaL_optnumber(state, 2, 1.0)));
        ++Instance().m_nSlowCalls;
        return 0;
    }
    double ThreadMilliseconds() const { return static_cast<double>(m_nThread) / 10000.0; }
    int m_nSlowCalls = 0;
    // The readings of the thread's time since Stop().
    mutable int m_nThreadReadings = 0;

private:
    uint64_t m_nStep = 0;
    uint64_t m_nShareTenths = 10;
    mutable uint64_t m_nWall = 0;
    mutable uint64_t m_nThread = 0;
};

// The native stack the blocks' guard reads: the thread's own until a block sets the bytes left
// with SetStackLeft(bytes).
class ScriptedStack : public NativeStack
{
public:
    std::size_t GetBytesLeft() const override { return m_nLeft ? m_nLeft : NativeStack::GetBytesLeft(); }

    static ScriptedStack& Instance()
    {
        static ScriptedStack stack;
        return stack;
    }
    static int SetLeft(lua_State* state)
    {
        Instance().m_nLeft = static_cast<std::size_t>(luaL_checknumber(state, 1));
        return 0;
    }
    std::size_t m_nLeft = 0;
};

// The instructions between two calls of the budget's count hook, as HookStep() in a block.
int HookStep(lua_State* state)
{
    lua_pushinteger(state, lua_gethookcount(state));
    return 1;
}

// A Lua host set up as the effect manager sets up its own: the variable table "Variable",
// then PrintToLog, require and print; modules searched as "?.lua" then "?" in the given storage.
// The blocks' time is read from the stepped clock.
class LuaBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Host.SetVariableTableName("Variable");
        m_Host.RegisterFunction(&LuaBlockEnvironment::PrintToLog, "PrintToLog");
        m_Host.RegisterFunction(&LuaBlockEnvironment::LoadLuaLibraries, "require");
        m_Host.RegisterFunction(&LuaBlockEnvironment::Print, "print");
        m_Host.RegisterFunction(&SteppedClock::Advance, "AdvanceClock");
        m_Host.RegisterFunction(&SteppedClock::SlowCall, "SlowCall");
        m_Host.RegisterFunction(&ScriptedStack::SetLeft, "SetStackLeft");
        m_Host.RegisterFunction(&HookStep, "HookStep");
        LuaBlockEnvironment& environment = LuaBlockEnvironment::Instance();
        environment.ClearSearchPatterns();
        environment.AddSearchPattern("?.lua");
        environment.AddSearchPattern("?");
        environment.SetModuleStorage(nullptr);
        environment.SetSourceName("Test.xml");
        SteppedClock::Instance().Stop();
        LuaBlockBudget::SetClock(&SteppedClock::Instance());
        ScriptedStack::Instance().m_nLeft = 0;
        LuaBlockBudget::SetNativeStack(&ScriptedStack::Instance());
    }
    void TearDown() override
    {
        LuaBlockEnvironment::Instance().SetModuleStorage(nullptr);
        LuaBlockBudget::SetClock(nullptr);
        LuaBlockBudget::SetNativeStack(nullptr);
    }

    void SetText(const std::string& text)
    {
        m_Text.SetLuaHost(&m_Host);
        m_Text.SetText(text.data(), text.size());
        m_Text.Parse();
    }
    std::string Generate(const LuaStaticVariables& variables = {}, std::set<std::string>* accessed = nullptr)
    {
        const std::set<std::string> names = m_Text.Update(variables);
        if (accessed)
            *accessed = names;
        return m_Text.GetGeneratedText();
    }

    LuaHost m_Host;
    CLuaMetaText m_Text;
};

const int32_t kFortyTwo = 42;

// Whether the text logged since the watch began, its time stamps ("hh:mm:ss:mmmm - " at the
// start of a line) taken out, holds the text.
bool MessagesContain(const LogWatch& log, const std::string& text)
{
    const std::string logged = log.Text();
    std::string messages;
    std::size_t start = 0;
    while (start < logged.size()) {
        std::size_t end = logged.find('\n', start);
        end = end == std::string::npos ? logged.size() : end + 1;
        const std::string line = logged.substr(start, end - start);
        const bool stamped =
            line.size() >= 16 && line.compare(13, 3, " - ") == 0 && line[2] == ':' && line[5] == ':' && line[8] == ':';
        messages += stamped ? line.substr(16) : line;
        start = end;
    }
    return messages.find(text) != std::string::npos;
}

struct TextCase
{
    const char* rule;
    std::string text;
    std::string generated;
    std::set<std::string> accessed;
    std::vector<std::string> logged; // pieces the log must hold
};

TEST_F(LuaBlockTest, TextsAndTheirGeneratedOutput)
{
    const LuaStaticVariables variables = {{"Mapped", &kFortyTwo}, {"Null", nullptr}};
    const std::vector<TextCase> cases = {
        {"static pieces and block output joined in order",
         "a<lua>print('x')</lua>b<lua>print(1, 2)</lua>",
         "axb12",
         {},
         {}},
        {"a printed line feed becomes CR LF", "<lua>print('p\\nq')</lua>", "p\r\nq", {}, {}},
        {"a printed CR LF stays", "<lua>print('p\\r\\nq')</lua>", "p\r\nq", {}, {}},
        {"static text keeps its own line ends", "s\nt<lua>print('x')</lua>\n", "s\ntx\n", {}, {}},
        {"blocks span lines and end at the first close tag", "<lua>\nprint('a')\n</lua>-</lua>", "a-</lua>", {}, {}},
        {"a close tag before a block's open tag is static text",
         "a</lua>b<lua>print('x')</lua>c",
         "a</lua>bxc",
         {},
         {}},
        {"a mapped variable reads its value", "<lua>print(Variable.Mapped)</lua>", "42", {}, {}},
        {"an absent variable reads 0 and is reported", "<lua>print(Variable.Foo)</lua>", "0", {"Foo"}, {}},
        {"a variable mapped to nothing reads 0 and is not reported", "<lua>print(Variable.Null)</lua>", "0", {}, {}},
        {"a number key is looked up as its text", "<lua>print(Variable[7])</lua>", "0", {"7"}, {}},
        {"a key that is no text comes back itself", "<lua>print(tostring(Variable[true]))</lua>", "true", {}, {}},
        {"print of a table fails the block, keeping what it printed",
         "<lua>print('a') print({})</lua>z",
         "az",
         {},
         {"Error CLuaMetaText::Update in block:\nprint('a') print({})\n",
          "Error message: [string \"print('a') print({})\"]:1: incorrect argument\n"}},
        {"print of nil fails the block",
         "<lua>print(nil)</lua>",
         "",
         {},
         {"Error message: [string \"print(nil)\"]:1: incorrect argument\n"}},
        {"PrintToLog of a table fails the block",
         "<lua>PrintToLog({})</lua>",
         "",
         {},
         {"Error message: [string \"PrintToLog({})\"]:1: incorrect argument\n"}},
        {"a syntax error is logged with the code and gives no output",
         "x<lua>print('a' </lua>y",
         "xy",
         {},
         {"Error CLuaMetaText::Update in block:\nprint('a' \n", "Error message: [string \"print('a' \"]:1:"}},
        {"a failed block does not stop the next",
         "<lua>error('stop')</lua><lua>print('on')</lua>",
         "on",
         {},
         {"Error message: [string \"error('stop')\"]:1: stop\n"}},
        {"an unterminated open tag is static text", "a<lua>print('x')", "a<lua>print('x')", {}, {}},
        {"PrintToLog writes the source name and block index per argument",
         "<lua>print('-')</lua><lua>PrintToLog('hello', 3)</lua>",
         "-",
         {},
         {"Test.xml(1) - hello \n", "Test.xml(1) - 3 \n"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const LogWatch watch;
        SetText(c.text);
        std::set<std::string> accessed;
        EXPECT_EQ(Generate(variables, &accessed), c.generated);
        EXPECT_EQ(accessed, c.accessed);
        EXPECT_TRUE(m_Text.HasRun());
        for (const std::string& piece : c.logged)
            EXPECT_TRUE(watch.Contains(piece)) << "log lacks: " << piece << "\nlog:\n" << watch.Text();
        if (c.logged.empty()) {
            EXPECT_EQ(watch.Text(), "");
        }
    }
}

TEST_F(LuaBlockTest, TextWithoutBlocksHasNone)
{
    SetText("<Effect><Name>Plain</Name></Effect>");
    EXPECT_FALSE(m_Text.HasBlocks());
    EXPECT_EQ(Generate(), "<Effect><Name>Plain</Name></Effect>");

    SetText("a<lua>print('x')</lua>");
    EXPECT_TRUE(m_Text.HasBlocks());
    m_Text.ClearGeneratedText();
    EXPECT_FALSE(m_Text.HasRun());
    EXPECT_EQ(m_Text.GetGeneratedText(), "");
    EXPECT_EQ(m_Text.GetSourceText(), "a<lua>print('x')</lua>");
}

// A block far longer than a regular expression with a lazy middle could match without
// running out of stack is found whole, and refused before it compiles (longer than a compile
// takes); the log shows its start and its length, not the whole text, and the text after it
// is read on.
TEST_F(LuaBlockTest, LongBlock)
{
    const std::string code = "local s = [[" + std::string(200000, 'x') + "]] print(#s)";
    SetText("a<lua>" + code + "</lua>b<lua>print('next')</lua>");
    LogWatch log;
    EXPECT_EQ(Generate(), "abnext");
    EXPECT_TRUE(
        MessagesContain(log, "Error CLuaMetaText::Update in block:\nlocal s = [[" + std::string(188, 'x') +
                                 " ...\n(the block has " + std::to_string(code.size()) +
                                 " bytes)\n"
                                 "Error message: compile limit: a text compiled at once has at most 65536 bytes\n"))
        << log.Text().substr(0, 2000);
    EXPECT_LT(log.Text().size(), 1000u);
}

// A failed block is logged by its first 200 bytes and its length.
TEST_F(LuaBlockTest, AFailedBlockIsLoggedByItsStartAndLength)
{
    const std::string whole = "error('x')" + std::string(190, ' ');
    const std::string longer = "error('y')" + std::string(191, ' ');
    SetText("<lua>" + whole + "</lua><lua>" + longer + "</lua>");
    LogWatch log;
    Generate();
    EXPECT_TRUE(
        MessagesContain(log, "Error CLuaMetaText::Update in block:\n" + whole + "\n(the block has 200 bytes)\n"))
        << log.Text();
    EXPECT_TRUE(MessagesContain(log, "Error CLuaMetaText::Update in block:\n" + longer.substr(0, 200) +
                                         " ...\n(the block has 201 bytes)\n"))
        << log.Text();
}

TEST_F(LuaBlockTest, GlobalsLiveAcrossTheBlocksOfOneRunOnly)
{
    SetText("<lua>print(tostring(counter)) counter = 5</lua>|<lua>print(counter)</lua>");
    EXPECT_EQ(Generate(), "nil|5");
    EXPECT_EQ(Generate(), "nil|5") << "a new run starts in a fresh state";
}

// The names a text reads through the variable table that the map lacks are bounded in count and
// bytes: from a name past either on, every read of the table fails its block with a Lua error,
// logged once a run; names the map holds, and names read again, are not counted.
TEST_F(LuaBlockTest, NamesReadThroughTheVariableTableAreBoundedInCountAndBytes)
{
    const char* const kLogLine = "Error LuaBlockEnvironment: the blocks of Test.xml read more than 1024 variable "
                                 "names the material lacks, or more than 65536 bytes of them; each further read "
                                 "fails its block\n";
    const char* const kError = "too many variable names: the blocks of a text read at most 1024 names the material "
                               "lacks, of 65536 bytes together";
    const struct
    {
        const char* rule;
        std::string code;
        std::string generated;
        size_t names;
        bool bounded;
    } cases[] = {
        {"1024 names pass", "for i = 1, 1024 do local _ = Variable['n' .. i] end print('done')", "done|after", 1024,
         false},
        {"the 1025th fails the block", "for i = 1, 1025 do local _ = Variable['n' .. i] end print('done')", "|after",
         1024, true},
        {"names read again and mapped names are not counted",
         "for r = 1, 2 do for i = 1, 1024 do local _ = Variable['n' .. i] end end "
         "for i = 1, 5 do local _ = Variable.Mapped end print('done')",
         "done|after", 1024, false},
        {"names of 65536 bytes together pass",
         "for i = 1, 4 do local _ = Variable[string.rep(string.char(96 + i), 16384)] end print('done')", "done|after",
         4, false},
        {"one byte more fails the block",
         "for i = 1, 3 do local _ = Variable[string.rep(string.char(96 + i), 16384)] end "
         "local _ = Variable[string.rep('z', 16385)] print('done')",
         "|after", 3, true},
        {"a caught error lets no further name in",
         "for i = 1, 3000 do pcall(function() return Variable['n' .. i] end) end print('done')", "done|after", 1024,
         true},
        {"a new name on every step of a long loop", "local V = Variable for i = 1, 1e8 do local _ = V[i] end", "|after",
         1024, true},
    };
    const LuaStaticVariables variables = {{"Mapped", &kFortyTwo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetText("<lua>" + c.code + "</lua>|<lua>print('after')</lua>");
        const LogWatch watch;
        std::set<std::string> accessed;
        EXPECT_EQ(Generate(variables, &accessed), c.generated) << watch.Text().substr(0, 2000);
        EXPECT_EQ(accessed.size(), c.names);
        EXPECT_EQ(LuaBlockEnvironment::Instance().RanIntoBound(), c.bounded);
        std::string text = watch.Text();
        size_t logged = 0;
        for (size_t at = text.find(kLogLine); at != std::string::npos; at = text.find(kLogLine, at + 1))
            ++logged;
        EXPECT_EQ(logged, c.bounded ? 1u : 0u) << "logged once a run";
        if (c.bounded && c.generated != "done|after") {
            EXPECT_TRUE(watch.Contains(kError)) << text.substr(0, 2000);
        }
    }
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

TEST_F(LuaBlockTest, RequireRunsAModuleOncePerRun)
{
    const TempFolder folder("osv_lua_modules");
    WriteFile(folder.Path() + "util.lua", "loads = (loads or 0) + 1\nfunction twice(x) return 2 * x end\n");
    WriteFile(folder.Path() + "broken.lua", "error('broken module')\n");
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    LuaBlockEnvironment::Instance().SetModuleStorage(&storage);

    SetText("<lua>require('util') require('util', 'missing') print(loads, twice(4))</lua>");
    EXPECT_EQ(Generate(), "18");
    EXPECT_EQ(Generate(), "18") << "the next run loads the module again into its fresh state";

    const LogWatch watch;
    SetText("<lua>require('broken') print('after')</lua><lua>require('util', {}) print('not reached')</lua>"
            "<lua>print(loads)</lua>");
    EXPECT_EQ(Generate(), "after1");
    EXPECT_TRUE(watch.Contains("Error LoadLuaLibraries in file 'broken.lua' = 1 \n")) << watch.Text();
    EXPECT_TRUE(watch.Contains("]:1: incorrect argument\n")) << watch.Text();
}

// Module names are file names: the longest loads, a longer one ends its block with the block's
// error line before any storage takes it as a pattern. The reader campaign's meta effect, whose
// first block requires a name of 16,776 characters, overflowed the stack in that pattern.
TEST_F(LuaBlockTest, RequireRefusesNamesLongerThanAFileName)
{
    const TempFolder folder("osv_lua_long_name");
    const std::string longest(LuaBlockEnvironment::kMaxModuleNameBytes, 'm');
    WriteFile(folder.Path() + longest, "loads = (loads or 0) + 1\n");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    LuaBlockEnvironment::Instance().SetModuleStorage(&disk);
    SetText("<lua>require('" + longest + "') print(loads)</lua>|<lua>require('" + longest +
            "m') print('not reached')</lua>|<lua>print('after')</lua>");
    LogWatch log;
    EXPECT_EQ(Generate(), "1||after");
    EXPECT_TRUE(log.Contains("Error CLuaMetaText::Update in block:\n")) << log.Text();
    EXPECT_TRUE(log.Contains("module name too long: require takes names of at most 255 characters\n")) << log.Text();
    // The search "?.lua" around the longest name is longer than an outside pattern may be, and
    // still searched.
    EXPECT_FALSE(log.Contains("invalid name pattern")) << log.Text();

    Storage::CResourceStorage resources;
    Storage::IStorageFile* file = resources.OpenFile("LongModuleName.txt");
    ASSERT_NE(file, nullptr);
    const uint32_t size = file->GetSize();
    const std::string text(static_cast<const char*>(file->GetData(size)), size);
    resources.CloseFile(file);
    LuaBlockEnvironment::Instance().SetModuleStorage(&resources);
    SetText(text);
    LogWatch found;
    const std::string generated = Generate();
    EXPECT_NE(generated.find("<Name>MatDiffMix.Diffuse</Name>"), std::string::npos);
    EXPECT_TRUE(found.Contains("module name too long")) << found.Text().substr(0, 2000);
}

// A module name is a name pattern: the ones that crashed the player (a POSIX class holding a
// parenthesis inside nested counted repeats) or stalled it (nested lookaheads) are refused by
// every storage with the log line of a pattern that does not compile, and the block goes on; a
// pattern RE2 takes loads.
TEST_F(LuaBlockTest, RequireOfAPatternRe2RefusesLoadsNothing)
{
    const TempFolder folder("osv_lua_pattern_name");
    WriteFile(folder.Path() + "util.lua", "loads = (loads or 0) + 1\n");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    LuaBlockEnvironment::Instance().SetModuleStorage(&disk);
    const std::string refused[] = {
        "(((((.*[[:alpha:](]*){6}[[:alpha:](]*){6}[[:alpha:](]*){6}[[:alpha:](]*){6}[[:alpha:](]*){6}",
        "(?=.*(?=.*(?=.*(?=.*(?=.*(?=.*))))))",
        "(.*){12000}",
        "(u)til\\1",
        // Taken as our own code's expression, but larger than a pattern from outside may be.
        "(.){0,1000}util",
    };
    std::string text;
    for (const std::string& pattern : refused)
        text += "<lua>require([==[" + pattern + "]==]) print(loads or 'none')</lua>|";
    SetText(text + "<lua>require('(.){0,300}util') print(loads)</lua>");
    const LogWatch log;
    EXPECT_EQ(Generate(), "none|none|none|none|none|1");
    for (const std::string& pattern : refused)
        for (const std::string& name : {pattern + ".lua", pattern})
            EXPECT_TRUE(log.Contains("Storage::FindFiles: invalid name pattern \"" + name + "\": ")) << name;
}

// A require of a costly pattern over a folder of 2,000 modules: its searches ("?.lua", then "?")
// share one call's allowance, so the first is cut where that is spent (after about 590 names of
// 35 characters), logged once, and the second searches nothing; the block goes on. A cheap
// pattern over the same folder loads what it names.
TEST_F(LuaBlockTest, RequireOfACostlyPatternStopsWhereItsAllowanceIsSpent)
{
    const TempFolder folder("osv_lua_costly_require");
    for (int i = 0; i < 2000; ++i)
        WriteFile(folder.Path() + "module_with_a_longer_name_" + std::to_string(10000 + i) + ".lua",
                  "loads = (loads or 0) + 1\n");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    LuaBlockEnvironment::Instance().SetModuleStorage(&disk);
    SetText("<lua>require([==[(?:.?){600}x]==]) print(loads or 'none')</lua>");
    {
        const LogWatch log;
        EXPECT_EQ(Generate(), "none");
        EXPECT_EQ(log.Messages(),
                  std::vector<std::string>{"Error LoadLuaLibraries: require has spent the work allowed for one call "
                                           "at its name 1 of 1, \"(?:.?){600}x\"; the modules found before are "
                                           "loaded, the rest is not searched"})
            << log.Text().substr(0, 2000);
    }
    SetText("<lua>require([==[module_with_a_longer_name_1000\\d]==]) print(loads)</lua>");
    EXPECT_EQ(Generate(), "10");
}

// The names of one require call share one call's allowance, however many there are: a call of
// 40 costly names (each two compiles of about 1,960 instructions, 250 units an instruction, and
// their matches of the folder's few names: about 1.1 million units) stops at the sixth of them,
// whose first compile the 6 million cannot pay for, with one line; the modules it loaded before
// stay loaded, the names after it are not searched. The next call, and a module's own call, have
// a call's work of their own. Once a module has spent the block's time, the call's later names
// are not searched at all.
TEST_F(LuaBlockTest, TheNamesOfOneRequireShareOneCallsAllowance)
{
    const TempFolder folder("osv_lua_require_names");
    for (const std::string name : {"first", "last"})
        WriteFile(folder.Path() + name + ".lua", "loaded = (loaded or '') .. '" + name + " '\n");
    WriteFile(folder.Path() + "slow.lua", "AdvanceClock(500) while true do end\n");
    const auto costlyName = [](int i) { return "(?:.?){650}x" + std::to_string(i); };
    std::string costly;
    for (int i = 1; i <= 40; ++i)
        costly += ", '" + costlyName(i) + "'";
    costly = costly.substr(2);
    std::string fiveCostly;
    for (int i = 1; i <= 5; ++i)
        fiveCostly += "'" + costlyName(i) + "', ";
    const std::string costlyLast = "(?:.?){650}last";
    WriteFile(folder.Path() + "outer.lua", "loaded = (loaded or '') .. 'outer ' require(" + costly + ")\n");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    LuaBlockEnvironment::Instance().SetModuleStorage(&disk);

    const auto spentAt = [](int name, int names, const std::string& pattern) {
        return "Error LoadLuaLibraries: require has spent the work allowed for one call at its name " +
               std::to_string(name) + " of " + std::to_string(names) + ", \"" + pattern +
               "\"; the modules found before are loaded, the rest is not searched";
    };
    const struct
    {
        const char* rule;
        std::string code;
        std::string generated;
        std::string spent; // the one line of the call that spent its allowance; empty: none
        std::string error; // what the block's error says; empty: the block goes on
    } rows[] = {
        {"40 costly names stop within one call's work, what was loaded before kept",
         "require('first', " + costly + ", 'last') print(loaded)", "first ", spentAt(7, 42, costlyName(6)), ""},
        {"the next call has its own", "require(" + costly + ") require('last') print(loaded)", "last ",
         spentAt(6, 40, costlyName(6)), ""},
        {"a name the call could not pay to search at all is searched by the next",
         "require(" + fiveCostly + "'" + costlyLast + "') require('" + costlyLast + "') print(loaded)", "last ",
         spentAt(6, 6, costlyLast), ""},
        {"a module's own call has its own", "require('outer', 'last') print(loaded)", "outer last ",
         spentAt(6, 40, costlyName(6)), ""},
        {"no name after a module that spent the block's time is searched",
         "require('first', 'slow', " + costly + ", 'last') print(loaded)", "", "",
         "time limit: the blocks of a text run for at most 1250 ms of processor time"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        SteppedClock::Instance().Stop();
        SetText("<lua>" + row.code + "</lua>");
        const LogWatch log;
        EXPECT_EQ(Generate(), row.generated) << log.Text().substr(0, 2000);
        const std::vector<std::string> messages = log.Messages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& line) {
                                    return line.find("has spent the work allowed") != std::string::npos;
                                }),
                  row.spent.empty() ? 0 : 1)
            << log.Text().substr(0, 2000);
        if (row.error.empty()) {
            EXPECT_EQ(messages, std::vector<std::string>{row.spent}) << log.Text().substr(0, 2000);
        } else {
            EXPECT_TRUE(MessagesContain(log, "Error CLuaMetaText::Update in block:\n")) << log.Text().substr(0, 2000);
            EXPECT_TRUE(MessagesContain(log, "Error message: " + row.error + "\n")) << log.Text().substr(0, 2000);
        }
    }
}

// Tags that crashed, stalled or cost a matcher seconds are searched in a text of 100,000
// characters on a small stack: refused ones are logged and leave the text as it is; so do the
// ones whose search costs more than the text's allowance, with a line of their own; the others
// find no close tag.
TEST_F(LuaBlockTest, HostileTagsAreRefusedOrSearchedOnASmallStack)
{
    const std::string longText = HostilePatterns::LongName();
    const std::vector<HostilePatterns::Pattern> patterns = HostilePatterns::AllAndCostly();
    for (const HostilePatterns::Pattern& hostile : patterns) {
        SCOPED_TRACE(hostile.rule);
        const LogWatch log;
        m_Text.SetTags(hostile.text, "</lua>");
        m_Text.SetLuaHost(&m_Host);
        m_Text.SetText(longText.data(), longText.size());
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] { m_Text.Parse(); }));
        EXPECT_EQ(Generate(), longText);
        const std::string start = "Error CLuaMetaText::Parse: the tags \"" + hostile.text.substr(0, 255) + "\" and \"</lua>\" ";
        EXPECT_EQ(log.Contains(start + "are no regular expressions"),
                  hostile.outside == HostilePatterns::Outside::Refused);
        // The tags get more than a call's work, kTagUnitsPerCharacter for each character of the
        // text: of the patterns a call cannot pay for on the long name, only the larger programs
        // spend that.
        const std::int64_t tagUnits = CPatternAllowance::kCallUnits +
                                      CLuaMetaText::kTagUnitsPerCharacter * std::int64_t(longText.size());
        const bool spent =
            hostile.outside == HostilePatterns::Outside::Spent &&
            CPatternAllowance::MatchUnits(CBoundedExpression(hostile.text).ProgramSize(), longText.size()) > tagUnits;
        EXPECT_EQ(log.Contains(start + "have spent the work allowed for its text; the text from offset 0 on is kept"),
                  spent);
    }
}

// A text whose blocks filled more than a kept heap holds gives it back when it ends, not when the
// next text starts; one that stayed small keeps its heap for the next.
TEST_F(LuaBlockTest, ATextThatFilledTheHeapGivesItBackWhenItEnds)
{
    const struct
    {
        const char* rule;
        int strings;
        bool released;
    } cases[] = {
        {"200,000 strings of 64-byte blocks: 13 MB", 200000, true},
        {"40,000 of them: about 3 MB", 40000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetText("<lua>local t = {} for i = 1, " + std::to_string(c.strings) +
                " do t[i] = ('x'):rep(30) .. i end t = nil print('ok')</lua>");
        EXPECT_EQ(Generate(), "ok");
        const std::size_t held = m_Host.GetHeap().GetSystemBytes();
        EXPECT_EQ(held < 1024 * 1024, c.released) << held;
        EXPECT_LE(held, LuaHost::kReusedHeapBytes);
    }
}

// Many blocks in a long text: each search pays for what it reads up to its match, so that 2,000
// blocks are found within one text's allowance; an open tag of 233 instructions can pay for
// reading the text once but not for twice what each block's search reads, so it spends the
// allowance about a tenth of the way in: the blocks before run, and the text from the block
// it stopped at is kept as it is.
TEST_F(LuaBlockTest, TagSearchesShareOneAllowance)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "<lua>print(" + std::to_string(i % 10) + ")</lua>" + std::string(40, '.');
    m_Text.SetLuaHost(&m_Host);
    m_Text.SetText(text.data(), text.size());
    {
        const LogWatch log;
        m_Text.Parse();
        const std::string generated = Generate();
        EXPECT_EQ(generated.size(), 2000u * 41u);
        EXPECT_EQ(generated.substr(0, 83), "0" + std::string(40, '.') + "1" + std::string(40, '.') + "2");
        EXPECT_FALSE(log.Contains("have spent")) << log.Text().substr(0, 1000);
    }
    const LogWatch log;
    ASSERT_EQ(CBoundedExpression("<lua>(?:x?){112}").ProgramSize(), 233);
    m_Text.SetTags("<lua>(?:x?){112}", "</lua>");
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    const std::string spent = "have spent the work allowed for its text; the text from offset ";
    ASSERT_TRUE(log.Contains(spent)) << log.Text();
    const std::string logged = log.Text();
    const std::size_t offset = std::stoul(logged.substr(logged.find(spent) + spent.size()));
    // Kept from the end of the last block found: its close tag ends 19 characters into it.
    EXPECT_EQ(offset % 59, 19u);
    const std::size_t blocks = offset / 59 + 1;
    EXPECT_GT(blocks, 100u);
    EXPECT_LT(blocks, 400u);
    const std::string generated = Generate();
    EXPECT_EQ(generated.substr(0, 83), "0" + std::string(40, '.') + "1" + std::string(40, '.') + "2");
    ASSERT_EQ(generated.size(), blocks * 41 - 40 + text.size() - offset);
    EXPECT_EQ(generated.substr(blocks * 41 - 40), text.substr(offset));
}

// Blocks that would run for ever, fill memory or print without end fail with their error line.
// The blocks after them still run, with what the text's budget has left: nothing after work or
// printing without end, everything after memory, which the failed block gives back.
TEST_F(LuaBlockTest, BlocksAreBoundedInInstructionsMemoryAndPrintedText)
{
    const struct
    {
        const char* rule;
        const char* code;
        const char* error; // the end of the logged error message
        bool nextRuns;     // whether the block after it still prints
    } cases[] = {
        {"an endless loop", "while true do end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a loop to 2^32", "local n = 0 for i = 1, 4294967296 do n = n + 1 end print(n)",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a 1 GiB string", "local s = string.rep('x', 1073741824) print(#s)", "not enough memory\n", true},
        {"a table that grows without end", "local t = {} for i = 1, 1e9 do t[i] = {i} end", "not enough memory\n",
         true},
        {"printing 5 MB", "local s = string.rep('y', 1048576) for i = 1, 5 do print(s) end",
         "print buffer full: the blocks of a text print at most 4194304 bytes\n", false},
        // Work done inside library functions, where no instruction is counted.
        {"a pattern that backtracks without end",
         "local s = string.rep('a', 30) return s:find(string.rep('a*', 30) .. 'b')",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a million bytes made a billion times", "for i = 1, 1e9 do local s = string.rep('x', 1e6) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a long text upper-cased without end", "local s = string.rep('a', 100000) for i = 1, 1e9 do s:upper() end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a long text substituted without end",
         "local s = string.rep('a', 100000) for i = 1, 1e9 do s:gsub('a', 'b') end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a plain search that nearly matches everywhere",
         "local s = string.rep('a', 1000000) for i = 1, 1e9 do s:find(string.rep('a', 1000) .. 'b', 1, true) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"an unbalanced text searched for balance",
         "local s = string.rep('(', 100000) for i = 1, 1e9 do s:find('%b()') end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a long list joined without end",
         "local t = {} for i = 1, 100000 do t[i] = 'abc' end for i = 1, 1e9 do table.concat(t) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a pcall that catches the limit", "while true do pcall(function() while true do end end) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a pcall around a string function", "while true do pcall(string.rep, 'x', 1e7) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"an error handler that loops", "xpcall(function() while true do end end, function() while true do end end)",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a long text joined by the operator into new texts without end",
         "local s = string.rep('x', 1000000) for i = 1, 1e9 do local t = s .. i end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a long list sorted without end",
         "local t = {} for i = 1, 100000 do t[i] = i end for i = 1, 1e9 do table.sort(t) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a long list sorted by a library function without end",
         "local t = {} for i = 1, 100000 do t[i] = i end for i = 1, 1e9 do table.sort(t, rawequal) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"a long text compiled without end", "local s = string.rep(' ', 10000000) for i = 1, 1e9 do load(s) end",
         "compile limit: a text compiled at once has at most 65536 bytes\n", true},
        {"a reader function that gives the compiler 1 MB without end",
         "local s = string.rep(' ', 1048576) load(function() return s end)",
         "compile limit: a text compiled at once has at most 65536 bytes\n", true},
        {"a text of 60 KB compiled without end", "local s = string.rep(' ', 61440) for i = 1, 1e9 do load(s) end",
         "compile limit: the blocks of a text compile at most 1048576 bytes together\n", true},
        {"a list grown at its front without end", "local t = {} for i = 1, 1e9 do table.insert(t, 1, i) end",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"an insert at a position far below the first, which moves two billion absent elements",
         "local t = {} table.insert(t, 99999999999999999999, 0)",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n", false},
        {"14 KB written to the log 20,000 times",
         "local s = string.rep('z', 14000) for i = 1, 20000 do PrintToLog(s) end",
         "log full: the blocks of a text write at most 65536 bytes to the log\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetText(std::string("[<lua>") + c.code + "</lua>|<lua>print('after')</lua>]");
        LogWatch log;
        const std::string generated = Generate();
        const std::string end = c.nextRuns ? "|after]" : "|]";
        EXPECT_TRUE(generated.size() >= end.size() &&
                    generated.compare(generated.size() - end.size(), end.size(), end) == 0)
            << "the next block " << (c.nextRuns ? "runs" : "fails too") << ": " << generated.substr(0, 100) << "\n"
            << log.Text().substr(0, 2000);
        EXPECT_TRUE(log.Contains("Error CLuaMetaText::Update in block:\n")) << log.Text();
        EXPECT_TRUE(log.Contains(c.error)) << log.Text().substr(0, 2000);
        EXPECT_LE(m_Host.GetAllocatedBytes(), LuaHost::kMemoryLimit);
    }
    SetText("<lua>local n = 0 for i = 1, 1000000 do n = n + i end print(n)</lua>");
    EXPECT_EQ(Generate(), "500000500000") << "a million loop steps stay within the bound";
}

// The bounds hold for the whole text: more blocks get no more work or output than one.
TEST_F(LuaBlockTest, ManyBlocksShareTheBoundsOfOneText)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "<lua>print(('\\n'):rep(4194304))</lua>";
    SetText(text);
    LogWatch log;
    EXPECT_EQ(Generate().size(), 2u * LuaBlockEnvironment::kMaxPrintBytes) << "only the first block's lines";
    EXPECT_TRUE(log.Contains("print buffer full: the blocks of a text print at most 4194304 bytes\n"))
        << log.Text().substr(0, 2000);

    text.clear();
    for (int i = 0; i < 3; ++i)
        text += "<lua>local n = 0 while true do n = n + 1 end</lua>";
    SetText(text + "[<lua>print('after')</lua>]");
    LogWatch spent;
    EXPECT_EQ(Generate(), "[]") << "the first loop spent the budget of every block after it";
    EXPECT_TRUE(spent.Contains("instruction limit: the blocks of a text run at most 20000000 instructions\n"));

    SetText("<lua>print('again')</lua>");
    EXPECT_EQ(Generate(), "again") << "the next text has the whole budget";
}

// A block can give no object a finaliser, and the native calls that run Lua (xpcall and its
// handler, coroutines) nest only so deep: none of these ends the program or hangs it, and the
// blocks after them run.
TEST_F(LuaBlockTest, FinalisersAndDeepNativeNestingEndOnlyTheirBlock)
{
    const char* const kTooDeep = "nesting limit: calls that run Lua from native code nest at most 200 deep";
    const struct
    {
        const char* rule;
        const char* code;
        std::string printed; // a piece of what the block printed
        const char* error;   // logged by the block, or null
    } cases[] = {
        {"a finaliser that raises, dropped before its block fails",
         "local p = newproxy(true) getmetatable(p).__gc = function() error('x') end p = nil error('fail')", "",
         "attempt to call global 'newproxy' (a nil value)\n"},
        {"a finaliser that never ends",
         "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil collectgarbage()",
         "", "attempt to call global 'newproxy' (a nil value)\n"},
        {"an xpcall handler that calls xpcall",
         "local function h(m) local ok, e = xpcall(error, h) return e end local ok, e = xpcall(error, h) print(e)",
         kTooDeep, nullptr},
        {"coroutines that resume one another without end",
         "local function f() return assert(coroutine.resume(coroutine.create(f))) end f()", "", kTooDeep},
        {"functions of coroutine.wrap that call one another without end",
         "local function f() return coroutine.wrap(f)() end f()", "", kTooDeep},
        {"gsub with a function that calls gsub again without end",
         "local function f(c) return (('ab'):gsub('.', f)) end f('x')", "", kTooDeep},
        {"gsub with a table whose __index calls gsub again without end",
         "local t = {} setmetatable(t, {__index = function(t, k) return (('a'):gsub('a', t)) end}) "
         "local x = ('a'):gsub('a', t)",
         "", kTooDeep},
        {"sort with an order function that sorts again without end",
         "local function lt(a, b) table.sort({2, 1}, lt) return a < b end table.sort({2, 1}, lt)", "", kTooDeep},
        {"sort of values whose __lt sorts again without end",
         "local m = {} m.__lt = function(a, b) table.sort({setmetatable({}, m), setmetatable({}, m)}) return false end "
         "table.sort({setmetatable({}, m), setmetatable({}, m)})",
         "", kTooDeep},
        {"string.format of a value whose __tostring formats it again without end",
         "local t = setmetatable({}, {__tostring = function(x) return string.format('%s', x) end}) "
         "print(string.format('%s', t))",
         "", kTooDeep},
        {"a load reader that calls load again without end",
         "local function r() load(r) return nil end print(type(load(r)))", "function", nullptr},
        {"xpcall 150 deep, after a nesting that hit the limit",
         "local function f(n) if n == 0 then return 'deep' end local ok, v = xpcall(f, error, n - 1) return v end "
         "local function g() return coroutine.wrap(g)() end print(tostring(pcall(g)), f(150))",
         "falsedeep", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetText(std::string("[<lua>") + c.code + "</lua>|<lua>print('after')</lua>]");
        LogWatch log;
        const std::string generated = Generate();
        EXPECT_TRUE(generated.size() > 7 && generated.compare(generated.size() - 7, 7, "|after]") == 0)
            << generated << "\n"
            << log.Text().substr(0, 2000);
        EXPECT_NE(generated.find(c.printed), std::string::npos) << generated;
        if (c.error)
            EXPECT_TRUE(log.Contains(c.error)) << log.Text().substr(0, 2000);
        else
            EXPECT_EQ(log.Text(), "");
    }
}

// Library functions that are slow but not charged, called in a loop: the loop ends at the text's
// processor-time limit, read from the clock whatever the instructions and bytes counted. Each
// block starts the stepped clock once its set-up is done.
TEST_F(LuaBlockTest, LoopsOfLibraryCallsEndAtTheTimeLimit)
{
    const struct
    {
        const char* rule;
        const char* code;
    } cases[] = {
        {"two 10 MB texts compared",
         "local a, b = ('x'):rep(1e7), ('x'):rep(1e7 - 1) .. 'y' AdvanceClock(500) while true do local c = a < b end"},
        {"a 10 MB text converted to a number",
         "local s = ('1'):rep(1e7) AdvanceClock(500) while true do local n = tonumber(s) end"},
        {"7,990 values unpacked and counted", "local t = {} for i = 1, 7990 do t[i] = i end AdvanceClock(500) "
                                              "while true do local n = select('#', unpack(t)) end"},
        {"a list grown at its front", "local t = {} AdvanceClock(500) while true do table.insert(t, 1, #t) end"},
        {"500,000 tables collected",
         "local t = {} for i = 1, 500000 do t[i] = {} end AdvanceClock(500) while true do collectgarbage() end"},
        {"an error raised a level up, caught", "AdvanceClock(500) while true do pcall(error, 'x', 2) end"},
        {"a long date format", "local f = ('%c'):rep(10000) AdvanceClock(500) while true do local d = os.date(f) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SteppedClock::Instance().Stop();
        SetText(std::string("[<lua>") + c.code + "</lua>|<lua>print('after')</lua>]");
        LogWatch log;
        EXPECT_EQ(Generate(), "[|]") << log.Text().substr(0, 2000);
        EXPECT_TRUE(log.Contains("time limit: the blocks of a text run for at most 1250 ms of processor time\n"))
            << log.Text().substr(0, 2000);
    }
}

// A loop of library calls that each take long stops one call past the time limit: the time is
// checked before every call.
TEST_F(LuaBlockTest, ALoopOfSlowCallsStopsOneCallPastTheTimeLimit)
{
    SetText("<lua>local n = 0 while true do SlowCall() n = n + 1 end</lua>");
    LogWatch log;
    EXPECT_EQ(Generate(), "");
    EXPECT_TRUE(log.Contains("time limit: the blocks of a text run for at most 1250 ms of processor time\n"))
        << log.Text();
    const int limitCalls = LuaBlockBudget::kMaxProcessorMilliseconds / 10;
    EXPECT_GE(SteppedClock::Instance().m_nSlowCalls, limitCalls);
    EXPECT_LE(SteppedClock::Instance().m_nSlowCalls, limitCalls + 1);
}

// A long wait on the wall clock between two checks of the hook is a slow call, or the thread
// taken off its core by a busy machine: the hook runs after every instruction only when a
// reading of the thread's own time shows that the wait was its work, by more than the 16 ms
// such a reading may be off. A busy machine thus leaves a block's processor time, and so which
// blocks run into the time limit, as they are on a quiet one.
TEST_F(LuaBlockTest, OnlyTheThreadsOwnTimeMakesTheHookRunAfterEveryInstruction)
{
    const struct
    {
        const char* rule;
        const char* code; // then a short loop, and the hook's step printed
        int step;
    } cases[] = {
        {"no wait", "", 100},
        {"off its core for 5 ms before every check", "AdvanceClock(5, 0) for i = 1, 1000 do end", 100},
        {"off its core for 500 ms before every check", "AdvanceClock(500, 0) for i = 1, 1000 do end", 100},
        {"off its core for 5 ms after 50 ms of its own work since the last reading",
         "AdvanceClock(0.5) for i = 1, 10000 do end SlowCall(5, 0)", 100},
        {"a call of 17 ms of its own: no more than the reading's grain and 1 ms", "SlowCall(17)", 100},
        {"a call of 17.0001 ms of its own", "SlowCall(17.0001)", 1},
        {"17 ms of its own in a wait of 34 ms", "SlowCall(34, 0.5)", 100},
        {"17.0001 ms of its own in a wait of 34.0002 ms", "SlowCall(34.0002, 0.5)", 1},
        {"a call of 500 ms of its own", "SlowCall(500)", 1},
        {"a call of 20 ms of its own after waits off its core",
         "AdvanceClock(5, 0) for i = 1, 1000 do end AdvanceClock(0) SlowCall(20)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SteppedClock::Instance().Stop();
        SetText(std::string("<lua>") + c.code + " for i = 1, 1000 do end print(HookStep())</lua>");
        LogWatch log;
        EXPECT_EQ(Generate(), std::to_string(c.step)) << log.Text().substr(0, 2000);
    }
}

// The thread's time is costly to read: a quiet block, whose hook finds every wait since the last
// check short and the deadline farther than the wall clock has moved since the last reading,
// reads it at its start and end alone, not at each of its thousand checks.
TEST_F(LuaBlockTest, AQuietBlockReadsTheThreadsTimeOnlyAtItsEnds)
{
    SetText("<lua>AdvanceClock(0.01) for i = 1, 100000 do end print(HookStep())</lua>");
    LogWatch log;
    EXPECT_EQ(Generate(), "100") << log.Text().substr(0, 2000);
    EXPECT_LE(SteppedClock::Instance().m_nThreadReadings, 5) << "a handful, not one for each of 1,000 checks";
}

// The string and table functions that count their work give the library's own results and
// errors (the expected texts are what LuaJIT's own functions give).
TEST_F(LuaBlockTest, CheckedStringFunctionsGiveTheLibrarysResults)
{
    const struct
    {
        const char* call;
        const char* shown;
    } cases[] = {
        {"show(('hello world'):find('o w'))", "5,7"},
        {"show(('hello world'):find('l+'))", "3,4"},
        {"show(('a.b'):find('.', 1, true))", "2,2"},
        {"show(('a+b'):find('+b'))", "2,3"},
        {"show(('key = value'):match('^(%w+)%s*=%s*(%w+)$'))", "key,value"},
        {"show(('a(b(c)d)e'):match('%b()'))", "(b(c)d)"},
        {"show(('THE (quick) fox'):find('%f[%a]%a+', 5))", "6,10"},
        {"show(('hello'):match('()ll()'))", "3,5"},
        {"show(('abcabc'):find('(abc)%1'))", "1,6,abc"},
        {"show(('  trim  '):match('^%s*(.-)%s*$'))", "trim"},
        {"show(('hello world'):gsub('o', '0'))", "hell0 w0rld,2"},
        {"show(('abc'):gsub('%w', '%0%0'))", "aabbcc,3"},
        {"show(('hello world'):gsub('(%w+)', '<%1>'))", "<hello> <world>,2"},
        {"show(('abc'):gsub('', '-'))", "-a-b-c-,4"},
        {"show(('$name is $age'):gsub('%$(%w+)', {name = 'Ann', age = 7}))", "Ann is 7,2"},
        {"show(('x y z'):gsub('%a', function(c) return c:upper() end, 2))", "X Y z,2"},
        {"show(('x1y22z'):gsub('%d+', '#'))", "x#y#z,2"},
        {"show((function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end "
         "return table.concat(t, ';') end)())",
         "a1;b2"},
        {"show((function() local t = {} for w in ('one two  three'):gmatch('%a+') do t[#t + 1] = w end "
         "return #t, t[3] end)())",
         "3,three"},
        {"show(string.rep('ab', 3, '-'), ('%5.2f|%d|%s'):format(3.14159, 42, 'x'), string.byte('AB', 1, 2))",
         "ab-ab-ab, 3.14|42|x,65,66"},
        {"show(('Hello'):upper(), ('Hello'):lower(), ('abc'):reverse(), ('hello'):sub(2, -2), string.char(72, 105))",
         "HELLO,hello,cba,ell,Hi"},
        {"show(table.concat({1, 2, 3}, '+'), table.concat({'a', 'b', 'c'}, '', 2, 3))", "1+2+3,bc"},
        {"show(pcall(string.find, 'a', '%'))", "false,malformed pattern (ends with '%')"},
        {"show(pcall(string.match, 'a', '[a'))", "false,malformed pattern (missing ']')"},
        {"show(pcall(string.gsub, 'a', '(', 'x'))", "true,xax,2"},
        {"show(pcall(string.gsub, 'abc', '(a)', '%2'))", "false,invalid capture index"},
        {"local t = {3, 1, 2} table.sort(t) local u = {'b', 'c', 'a'} table.sort(u, function(a, b) return a > b end) "
         "show(table.concat(t), table.concat(u))",
         "123,cba"},
        {"local t = {1, 2, 3} table.insert(t, 1, 0) table.insert(t, 9) table.insert(t, 3, 7) table.insert(t, 7, 8) "
         "show(table.concat(t, ' '))",
         "0 1 7 2 3 9 8"},
        {"show(pcall(table.sort, {1, 'x'}))", "false,attempt to compare string with number"},
        {"show(pcall(table.sort, nil))", "false,bad argument #1 to '?' (table expected, got nil)"},
        {"show(xpcall(function(a, b) return a + b, a * b end, error, 3, 4))", "true,7,12"},
        {"show(xpcall(function() error('stop', 0) end, function(m) return 'handled ' .. m end))", "false,handled stop"},
        {"show(xpcall(function() error('stop', 0) end, function(m) error('again', 0) end))", "false,again"},
        // Pattern work past one charge of steps.
        {"local s, n = string.rep('a', 100000):gsub('a', 'b') show(#s, n, s:sub(1, 3), s:find('a'))",
         "100000,100000,bbb,nil"},
        {"local s = string.rep('ab', 50000) show(select(2, s:gsub('(a)(b)', '%2%1')), #s:match('^[ab]*$'))",
         "50000,100000"},
        {"show(coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)(1))", "2"},
        {"local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
         "show(coroutine.resume(co, 1)) show(coroutine.resume(co, 5)) show(coroutine.resume(co))",
         "true,2true,10false,cannot resume dead coroutine"},
        {"show(pcall(coroutine.wrap(function() error('inside', 0) end)))", "false,inside"},
        {"local parts = {'return ', '4', '2'} local i = 0 show(load(function() i = i + 1 return parts[i] end)())",
         "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        SetText(std::string("<lua>local function show(...) local t = {} for i = 1, select('#', ...) do "
                            "t[i] = tostring((select(i, ...))) end print(table.concat(t, ',')) end ") +
                c.call + "</lua>");
        LogWatch log;
        EXPECT_EQ(Generate(), c.shown) << log.Text();
    }
}

// Effect files may come from folders on disk: their Lua sees no way to run commands or touch
// files, after every reset alike.
TEST_F(LuaBlockTest, Sandbox)
{
    SetText(
        "<lua>print(type(os.execute), type(os.remove), type(os.rename), type(os.exit), type(os.getenv),"
        " type(os.tmpname), type(io), type(dofile), type(loadfile), type(package), type(jit), type(ffi),"
        " type(newproxy))</lua>"
        "|<lua>print(type(os.clock()), type(os.time()), type(os.date('%Y')), os.difftime(5, 2))</lua>"
        "|<lua>print(string.rep('a', 2), math.floor(2.5), table.concat({1, 2}))</lua>"
        "|<lua>local code = string.dump(function() return 1 end)"
        " print(tostring(loadstring(code)), tostring(load(code)), loadstring('return 7')(), load('return 8')())</lua>");
    const std::string expected = "nilnilnilnilnilnilnilnilnilnilnilnilnil|numbernumberstring3|aa212|nilnil78";
    EXPECT_EQ(Generate(), expected);
    EXPECT_EQ(Generate(), expected);
}

// The shipped meta effect, run for every combination of its static variables on the thread's
// own processor clock: it generates its passes without a logged error, and the processor time
// it takes is written out beside the text's time limit (a figure for the benchmark notes, not a
// bound this test checks).
TEST_F(LuaBlockTest, ShippedMetaEffectProcessorTime)
{
    Storage::CResourceStorage resources;
    Storage::IStorageFile* file = resources.OpenFile("MatDiffMix.Diffuse.xml");
    ASSERT_NE(file, nullptr);
    const uint32_t size = file->GetSize();
    const std::string text(static_cast<const char*>(file->GetData(size)), size);
    resources.CloseFile(file);
    LuaBlockEnvironment::Instance().SetModuleStorage(&resources);
    LuaBlockBudget::SetClock(nullptr);
    SetText(text);

    const ProcessorClock clock;
    LogWatch log;
    int runs = 0;
    const uint64_t start = clock.GetThreadTime();
    for (int repeat = 0; repeat < 20; ++repeat)
        for (int32_t type = 0; type <= 5; ++type)
            for (int32_t index = 0; index <= 1; ++index)
                for (int32_t texCoord = 0; texCoord <= 1; ++texCoord) {
                    const LuaStaticVariables variables = {
                        {"MatDiffMixType", &type}, {"MatDiffMixIndex", &index}, {"DiffuseTexCoordIndex", &texCoord}};
                    const std::string generated = Generate(variables);
                    ASSERT_NE(generated.find("<PixelShader>"), std::string::npos) << generated;
                    ++runs;
                }
    const double milliseconds = static_cast<double>(clock.GetThreadTime() - start) / 10000.0 / runs;
    EXPECT_EQ(log.Text(), "");
    std::printf("MatDiffMix.Diffuse.xml: %d runs, %.3f ms of processor time each; the limit is %d ms\n", runs,
                milliseconds, LuaBlockBudget::kMaxProcessorMilliseconds);
}

// The compiler cannot be stopped, and the time it takes grows with the square of a chain of
// "and": a text compiles only when it is no longer than one compile takes, the blocks of the
// text have compiled less than their share together, and the time is not up.
TEST_F(LuaBlockTest, CompilesAreBoundedInBytesAndTime)
{
    const std::string kOnce = "compile limit: a text compiled at once has at most 65536 bytes\n";
    const std::string kTogether = "compile limit: the blocks of a text compile at most 1048576 bytes together\n";
    const std::string kTime = "time limit: the blocks of a text run for at most 1250 ms of processor time\n";
    // A block of exactly the given length that prints what it is given.
    const auto block = [](const std::string& printed, std::size_t length) {
        const std::string code = "print('" + printed + "')";
        return "<lua>" + code + std::string(length - code.size(), ' ') + "</lua>";
    };
    std::string sixteenOfTheMost;
    for (int i = 0; i < 16; ++i)
        sixteenOfTheMost += block(std::to_string(i % 10), LuaBlockBudget::kMaxCompileBytes);
    const struct
    {
        const char* rule;
        std::string text;
        std::string generated;
        std::string error; // the end of a logged error message, or empty for none
    } cases[] = {
        {"load of a chain of 100,000 terms made by 79 bytes",
         "<lua>local s = \"x = a\" .. (\" and a\"):rep(100000) load(s)</lua>|<lua>print('on')</lua>", "|on", kOnce},
        {"the chain as a block's text",
         "<lua>x = a" +
             [] {
                 std::string chain;
                 for (int i = 0; i < 100000; ++i)
                     chain += " and a";
                 return chain;
             }() +
             "</lua>|<lua>print('on')</lua>",
         "|on", kOnce},
        {"a block of the most bytes compiles", block("fits", LuaBlockBudget::kMaxCompileBytes), "fits", ""},
        {"a block one byte longer does not", block("fits", LuaBlockBudget::kMaxCompileBytes + 1), "", kOnce},
        {"load of the most bytes compiles", "<lua>print(load('return 7' .. (' '):rep(65528))())</lua>", "7", ""},
        {"load of one byte more does not",
         "<lua>local ok, e = pcall(load, 'return 7' .. (' '):rep(65529)) print(tostring(ok), e)</lua>",
         "false" + kOnce.substr(0, kOnce.size() - 1), ""},
        {"a reader's pieces together past the most bytes",
         "<lua>local n = 0 local ok, e = pcall(load, function() n = n + 1 if n < 3 then return (' '):rep(32768) end "
         "if n == 3 then return ' ' end end) print(tostring(ok), e)</lua>",
         "false" + kOnce.substr(0, kOnce.size() - 1), ""},
        {"a reader's pieces up to the most bytes",
         "<lua>local n = 0 print(load(function() n = n + 1 if n == 1 then return 'return 7' end "
         "if n < 4 then return (' '):rep(32764) end end)())</lua>",
         "7", ""},
        {"sixteen blocks of the most bytes compile, not one byte more", sixteenOfTheMost + "<lua> </lua>",
         "0123456789012345", kTogether},
        {"a block after the time limit is not compiled",
         "[<lua>AdvanceClock(500) while true do end</lua>|<lua>print(</lua>]", "[|]", kTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SteppedClock::Instance().Stop();
        SetText(c.text);
        LogWatch log;
        EXPECT_EQ(Generate(), c.generated) << log.Text().substr(0, 2000);
        if (c.error.empty())
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_TRUE(log.Contains(c.error)) << log.Text().substr(0, 2000);
        EXPECT_FALSE(log.Contains("<eof>")) << "a block after the time limit was compiled\n" << log.Text();
    }
}

// A load reader that loads again while the first text would be compiling: its pieces are read
// whole before the compiler starts, so each load nests only as a counted call and the nesting
// stops at its limit (not deep in the native stack, 95 parser levels a load).
TEST_F(LuaBlockTest, ALoadReaderThatLoadsAgainNestsOnlyToTheLimit)
{
    SetText("<lua>local depth, first = 0, nil "
            "local function reader() depth = depth + 1 local n = 0 return function() n = n + 1 "
            "if n == 1 then return 'return ' .. ('function() return '):rep(95) end "
            "if n == 2 then local f, e = load(reader()) first = first or e end end end "
            "local f = load(reader()) print(depth, ' ', first)</lua>|<lua>print('after')</lua>");
    LogWatch log;
    const std::string generated = Generate();
    // The nesting limit stops the 200th reader, in the string function that makes its text.
    EXPECT_EQ(generated.substr(0, 4), "200 ") << generated;
    EXPECT_NE(generated.find("]:1: nesting limit: calls that run Lua from native code nest at most 200 deep|after"),
              std::string::npos)
        << generated;
    EXPECT_EQ(log.Text(), "");
}

// A module that requires a new name matching itself again: each module's run is a counted
// nested call, so the chain stops at the nesting limit and the block goes on.
TEST_F(LuaBlockTest, AModuleRequiringItselfNestsOnlyToTheLimit)
{
    const TempFolder folder("osv_lua_evil_module");
    WriteFile(folder.Path() + "evil.lua", "n = (n or 0) + 1 require('evil.lua|' .. n)\n");
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    LuaBlockEnvironment& environment = LuaBlockEnvironment::Instance();
    environment.SetModuleStorage(&storage);
    // One pattern: with "?.lua" beside it each module would run two more, a tree the time
    // limit ends.
    environment.ClearSearchPatterns();
    environment.AddSearchPattern("?");
    SetText("<lua>require('evil.lua') print(n)</lua>|<lua>print('after')</lua>");
    LogWatch log;
    EXPECT_EQ(Generate(), "200|after") << log.Text().substr(0, 2000);
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 2u) << log.Text().substr(0, 2000);
    EXPECT_EQ(messages[0], "Error LoadLuaLibraries in file 'evil.lua' = 1 ");
    EXPECT_EQ(messages[1],
              "Error message: evil.lua:1: nesting limit: calls that run Lua from native code nest at most 200 deep");
}

// The guard of the native stack: every call, and every compile, is refused once less than the
// reserve is left, and the block fails with its error line. A native function that calls Lua
// back through a metamethod (os.time reading its table's fields) is no call any count sees:
// the guard alone ends it before the stack overflows.
TEST_F(LuaBlockTest, TheNativeStackGuardRefusesBelowItsReserve)
{
    const std::string kLow = "native stack low: native code enters Lua or the compiler only while " +
                             std::to_string(LuaBlockBudget::kStackReserve / 1024) + " KB of stack are left\n";
    for (const std::size_t left : {LuaBlockBudget::kStackReserve, LuaBlockBudget::kStackReserve - 1}) {
        SCOPED_TRACE(left);
        ScriptedStack::Instance().m_nLeft = 0;
        SetText("<lua>SetStackLeft(" + std::to_string(left) + ") print('called')</lua>|<lua>local x = 1</lua>");
        LogWatch log;
        const bool enough = left >= LuaBlockBudget::kStackReserve;
        EXPECT_EQ(Generate(), enough ? "called|" : "|") << log.Text();
        if (enough) {
            EXPECT_EQ(log.Text(), "");
        } else {
            EXPECT_TRUE(log.Contains("]:1: " + kLow)) << "the call of print\n" << log.Text();
            EXPECT_TRUE(
                MessagesContain(log, "Error CLuaMetaText::Update in block:\nlocal x = 1\n(the block has 11 bytes)\n"
                                     "Error message: " +
                                         kLow))
                << "the compile of the next block\n"
                << log.Text();
        }
    }
    ScriptedStack::Instance().m_nLeft = 0;

    SetText("<lua>local t = setmetatable({}, {__index = function(t, k) return os.time(t) end}) "
            "local ok, e = pcall(os.time, t) print(tostring(ok), e)</lua>|<lua>print('after')</lua>");
    LogWatch log;
    const std::string generated = Generate();
    EXPECT_EQ(generated.substr(0, 5), "false") << generated;
    EXPECT_NE(generated.find(kLow.substr(0, kLow.size() - 1) + "|after"), std::string::npos) << generated;
}

// Calls that run Lua from native code nest to the limit and not one deeper, whichever native
// call it is.
TEST_F(LuaBlockTest, NativeCallsNestToTheLimitAndNotDeeper)
{
    const struct
    {
        const char* rule;
        const char* nest; // defines nest(n), which opens n native calls inside one another
    } cases[] = {
        {"xpcall", "local function nest(n) if n == 0 then return 'deep' end "
                   "local ok, v = xpcall(nest, function(m) return m end, n - 1) if not ok then error(v, 0) end "
                   "return v end"},
        {"gsub with a function", "local function nest(n) if n == 0 then return 'deep' end "
                                 "return (('x'):gsub('x', function() return nest(n - 1) end)) end"},
        {"coroutine.wrap", "local function nest(n) if n == 0 then return 'deep' end "
                           "return coroutine.wrap(nest)(n - 1) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const int limit = LuaBlockBudget::kMaxNestedCalls;
        SetText(std::string("<lua>") + c.nest + " print(nest(" + std::to_string(limit) + "))</lua>|<lua>" + c.nest +
                " print(nest(" + std::to_string(limit + 1) + "))</lua>");
        LogWatch log;
        EXPECT_EQ(Generate(), "deep|") << log.Text().substr(0, 2000);
        EXPECT_TRUE(log.Contains("nesting limit: calls that run Lua from native code nest at most 200 deep\n"))
            << log.Text().substr(0, 2000);
    }
}

// The time limit read from a thread clock slower than the wall clock, in steps that do not
// divide it: the block ends at the first reading past the limit of the thread's own time,
// neither before it nor a step after.
TEST_F(LuaBlockTest, TheTimeLimitIsTheThreadsTimeInStepsThatDoNotDivideIt)
{
    const struct
    {
        double step;  // milliseconds of wall clock per reading
        double share; // of it, the thread's
    } cases[] = {{7, 0.5}, {7, 1}, {11, 0.3}, {0.7, 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " ms, share " + std::to_string(c.share));
        SteppedClock::Instance().Stop();
        char code[80];
        std::snprintf(code, sizeof(code), "<lua>AdvanceClock(%g, %g) while true do end</lua>", c.step, c.share);
        SetText(code);
        LogWatch log;
        EXPECT_EQ(Generate(), "");
        EXPECT_TRUE(log.Contains("time limit: the blocks of a text run for at most 1250 ms of processor time\n"))
            << log.Text();
        const double used = SteppedClock::Instance().ThreadMilliseconds();
        EXPECT_GE(used, 1250.0);
        EXPECT_LT(used, 1250.0 + c.step * c.share + 0.01);
    }
}

// A loop of library calls that each take long ends at the time limit plus one call, whatever
// the function: the time is read before every call, and inside a sort between comparisons.
TEST_F(LuaBlockTest, LibraryCallsEndAtTheTimeLimitPlusOneCall)
{
    SetText("<lua>local n = 0 while true do SlowCall(400) n = n + 1 end</lua>");
    LogWatch log;
    EXPECT_EQ(Generate(), "");
    EXPECT_TRUE(log.Contains("time limit: the blocks of a text run for at most 1250 ms of processor time\n"))
        << log.Text();
    EXPECT_EQ(SteppedClock::Instance().m_nSlowCalls, 4) << "1,600 ms: the call after the limit is refused";

    // Each reading of the clock takes 100 ms: a hundred calls, or a sort's comparisons, reach
    // the limit whatever the instructions between them.
    const struct
    {
        const char* rule;
        const char* code;
    } cases[] = {
        {"a text converted to a number in base 16",
         "local s = ('f'):rep(1e5) AdvanceClock(100) for i = 1, 100 do local n = tonumber(s, 16) end"},
        {"a text converted to a number in base 36",
         "local s = ('z'):rep(1e5) AdvanceClock(100) for i = 1, 100 do local n = tonumber(s, 36) end"},
        {"tables collected", "local t = {} for i = 1, 1000 do t[i] = {} end AdvanceClock(100) "
                             "for i = 1, 100 do collectgarbage() end"},
        {"numbers sorted", "local t = {} for i = 1, 3000 do t[i] = (i * 7919) % 3001 end AdvanceClock(100) "
                           "table.sort(t)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SteppedClock::Instance().Stop();
        SetText(std::string("[<lua>") + c.code + " print('done')</lua>]");
        LogWatch spent;
        EXPECT_EQ(Generate(), "[]") << spent.Text().substr(0, 2000);
        EXPECT_TRUE(spent.Contains("time limit: the blocks of a text run for at most 1250 ms of processor time\n"))
            << spent.Text().substr(0, 2000);
        EXPECT_LT(SteppedClock::Instance().ThreadMilliseconds(), 1700.0);
    }
}

// A collection walks every object the state holds and cannot be interrupted: each one but a
// count is charged the bytes the state holds, so a loop of them over a full state ends after a
// few, however little time the clock shows.
TEST_F(LuaBlockTest, CollectionsAreChargedTheMemoryTheStateHolds)
{
    SteppedClock::Instance().Stop();
    SetText("[<lua>local t = {} for i = 1, 100000 do t[i] = {} end "
            "for i = 1, 200 do collectgarbage() end print('collected')</lua>]");
    LogWatch log;
    EXPECT_EQ(Generate(), "[]") << log.Text().substr(0, 2000);
    EXPECT_TRUE(log.Contains("instruction limit: the blocks of a text run at most 20000000 instructions\n"))
        << log.Text().substr(0, 2000);

    // Counting walks nothing and is not charged; a few collections of a small state pass.
    SetText("[<lua>local t = {} for i = 1, 100000 do t[i] = {} end "
            "for i = 1, 200 do collectgarbage('count') end t = nil "
            "for i = 1, 20 do collectgarbage() end print('collected')</lua>]");
    LogWatch passed;
    EXPECT_EQ(Generate(), "[collected]") << passed.Text().substr(0, 2000);
}

// A block that fails at the memory ceiling while globals keep what it made: the collection
// after it runs at the ceiling (it allocates nothing to start) and frees what the block left
// unreachable, and the next block runs in what that gave back.
TEST_F(LuaBlockTest, ABlockAfterOneThatFilledMemoryInAGlobalRuns)
{
    // Memory filled by texts of a megabyte, then by small tables, then by texts of a few bytes:
    // the block fails with a few bytes left, too few for a new function object.
    SetText("<lua>held = {0, 0, 0, 0, 0, 0, 0, 0} kept = {} "
            "pcall(function() for i = 1, 1e9 do kept[i] = ('x'):rep(1e6 + i) end end) "
            "pcall(function() while true do chain = {chain} end end) "
            "for i = 1, 8 do held[i] = 'k' .. (1e6 + i) end</lua>|<lua>print('next')</lua>");
    LogWatch log;
    const std::string generated = Generate();
    EXPECT_EQ(generated, "|next");
    EXPECT_TRUE(log.Contains("Error message: not enough memory\n")) << log.Text().substr(0, 2000);
    EXPECT_FALSE(log.Contains("Error LuaHost::CollectGarbage")) << log.Text().substr(0, 2000);
    SetText("<lua>print('again')</lua>");
    EXPECT_EQ(Generate(), "again");
}

// The state is collected after a failed block with the budget's hook off: the hook is back on
// before the next block, which is bounded as any other. Its loop stands for one without end: it
// passes the instruction limit many times over before it prints, so with no hook it would print
// (where a loop without end would hang the test).
TEST_F(LuaBlockTest, TheBlockAfterAFailedOneIsBoundedAsAnyOther)
{
    const std::string loop =
        "<lua>local n = 0 while true do n = n + 1 if n == 1e7 then print('past the limit') break end end</lua>";
    const struct
    {
        const char* rule;
        const char* failing;
        const char* error;
    } cases[] = {
        {"an error", "error('x')", "]:1: x\n"},
        {"a text that does not compile", "print(", "<eof>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SteppedClock::Instance().Stop();
        SetText(std::string("<lua>") + c.failing + "</lua>|" + loop);
        LogWatch log;
        EXPECT_EQ(Generate(), "|") << log.Text().substr(0, 2000);
        EXPECT_TRUE(log.Contains(c.error)) << log.Text().substr(0, 2000);
        EXPECT_TRUE(log.Contains("instruction limit: the blocks of a text run at most 20000000 instructions\n"))
            << log.Text().substr(0, 2000);
    }
}

// A text is taken up to 2 MiB; a longer one is refused whole with one log line, before it is
// split.
TEST_F(LuaBlockTest, ATextIsTakenUpToItsBound)
{
    const auto text = [](std::size_t bytes) {
        const std::string first = "<lua>print('a')</lua>";
        const std::string last = "<lua>print('b')</lua>";
        return first + std::string(bytes - first.size() - last.size(), ' ') + last;
    };
    const std::string atTheBound = text(2097152);
    const struct
    {
        const char* rule;
        std::size_t bytes;
        bool taken;
        std::string generated;
    } cases[] = {
        {"a text at the bound is split and run", 2097152, true, "a" + std::string(2097152 - 42, ' ') + "b"},
        {"a text one byte longer is refused", 2097153, false, ""},
        {"a text of 16 MiB is refused", 16777216, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetText(atTheBound);
        LogWatch log;
        const std::string given = text(c.bytes);
        EXPECT_EQ(m_Text.SetText(given.data(), given.size()), c.taken);
        m_Text.Parse();
        EXPECT_EQ(m_Text.HasBlocks(), c.taken);
        const std::string generated = Generate();
        EXPECT_TRUE(generated == c.generated) << generated.size() << " bytes: " << generated.substr(0, 100);
        const std::vector<std::string> refusal = {"Error CLuaMetaText::SetText: the text has " +
                                                  std::to_string(c.bytes) +
                                                  " bytes, more than the 2097152 a meta text may have; refused"};
        EXPECT_EQ(log.Messages(), c.taken ? std::vector<std::string>() : refusal);
    }
}

// Once the blocks of a text have spent their work or time, the blocks after the one that spent
// it are not visited; once a compile was refused for the bytes they compiled together, the blocks
// that no longer fit are not tried. One line logs how many are left out, and their output stays
// empty; the blocks before give theirs, and a later block that still fits runs.
TEST_F(LuaBlockTest, TheBlocksPastTheBoundsAreLeftOutWithOneLine)
{
    // A block of the given length that prints what it is given.
    const auto block = [](const std::string& printed, std::size_t length) {
        const std::string code = "print('" + printed + "')";
        return "<lua>" + code + std::string(length - code.size(), ' ') + "</lua>";
    };
    const auto blocks = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "<lua>print(" + std::to_string(i % 10) + ")</lua>";
        return text;
    };
    // Sixteen blocks leave 100 bytes of what the blocks compile together: a block of the most
    // bytes is refused, and the three after it are left out; a short block still runs.
    std::string sixteenBlocks = "[";
    for (int i = 0; i < 15; ++i)
        sixteenBlocks += block(std::to_string(i % 10), LuaBlockBudget::kMaxCompileBytes);
    sixteenBlocks += block("5", LuaBlockBudget::kMaxCompileBytes - 100);
    std::string pastTheCompileLimit = sixteenBlocks;
    for (int i = 0; i < 4; ++i)
        pastTheCompileLimit += block("x", LuaBlockBudget::kMaxCompileBytes);
    pastTheCompileLimit += "<lua>print('z')</lua>]";
    // After the refused block, one a byte longer than the 100 bytes left is left out, alone, and
    // one of exactly those bytes still runs.
    const std::string atTheCompileLimit =
        sixteenBlocks + block("x", LuaBlockBudget::kMaxCompileBytes) + block("y", 101) + block("b", 100) + "]";
    const struct
    {
        const char* rule;
        std::string text;
        std::string generated;
        std::string failed;  // the error of the one block logged as failed
        std::string leftOut; // the line of the blocks left out
    } cases[] = {
        {"blocks past what the blocks compile together", pastTheCompileLimit, "[0123456789012345z]",
         "compile limit: the blocks of a text compile at most 1048576 bytes together\n",
         "Error CLuaMetaText::Update: 3 blocks left out, the first block 17: they pass what the blocks may compile "
         "together\n"},
        {"one block left out is logged too; a block of exactly the bytes left runs", atTheCompileLimit,
         "[0123456789012345b]", "compile limit: the blocks of a text compile at most 1048576 bytes together\n",
         "Error CLuaMetaText::Update: 1 block left out, the first block 17: it passes what the blocks may compile "
         "together\n"},
        {"a block that spent the instructions", "[<lua>while true do end</lua>" + blocks(30) + "]", "[]",
         "instruction limit: the blocks of a text run at most 20000000 instructions\n",
         "Error CLuaMetaText::Update: 30 blocks left out, the first block 1: the blocks' work or time is spent\n"},
        {"a block that spent the time", "[<lua>print('x') AdvanceClock(500) while true do end</lua>" + blocks(30) + "]",
         "[x]", "time limit: the blocks of a text run for at most 1250 ms of processor time\n",
         "Error CLuaMetaText::Update: 30 blocks left out, the first block 1: the blocks' work or time is spent\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SteppedClock::Instance().Stop();
        SetText(c.text);
        LogWatch log;
        EXPECT_EQ(Generate(), c.generated) << log.Text().substr(0, 2000);
        const std::string text = log.Text();
        const auto count = [&text](const std::string& piece) {
            std::size_t found = 0;
            for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
                ++found;
            return found;
        };
        EXPECT_EQ(count("Error CLuaMetaText::Update in block:\n"), 1u) << text.substr(0, 2000);
        EXPECT_EQ(count(c.failed), 1u) << text.substr(0, 2000);
        EXPECT_EQ(count(c.leftOut), 1u) << text.substr(0, 2000);
    }
    SteppedClock::Instance().Stop();
    SetText("<lua>print('again')</lua>");
    EXPECT_EQ(Generate(), "again") << "the next text runs";
}

// A module file is one compile: it runs when it is no longer than one compile takes and fits in
// what the text's blocks have left of their bytes together; else it is not read, its require is
// logged and the block goes on.
TEST_F(LuaBlockTest, ModuleFilesAreBoundedInBytesAsEveryCompile)
{
    const TempFolder folder("osv_lua_module_sizes");
    // A module of exactly the given length that runs the given code.
    const auto module = [&](const std::string& name, const std::string& code, std::size_t length) {
        WriteFile(folder.Path() + name, code + std::string(length - code.size(), ' '));
    };
    module("most.lua", "print('most')", LuaBlockBudget::kMaxCompileBytes);
    module("over.lua", "print('over')", LuaBlockBudget::kMaxCompileBytes + 1);
    for (int i = 1; i <= 15; ++i)
        module("m" + std::to_string(i) + ".lua", "n = (n or 0) + 1", LuaBlockBudget::kMaxCompileBytes);
    // The block's own text and fifteen modules of the most bytes leave this much of the text's
    // bytes together.
    const std::string together = "for i = 1, 15 do require('m' .. i) end require('last') print(n)";
    const std::size_t left =
        LuaBlockBudget::kMaxTextCompileBytes - together.size() - 15 * LuaBlockBudget::kMaxCompileBytes;
    Storage::CDiskStorage storage;
    storage.SetPath(folder.Path());
    LuaBlockEnvironment::Instance().SetModuleStorage(&storage);

    const std::string kOnce = "compile limit: a text compiled at once has at most 65536 bytes";
    const std::string kTogether = "compile limit: the blocks of a text compile at most 1048576 bytes together";
    const struct
    {
        const char* rule;
        std::size_t lastLength; // of last.lua; 0: none written
        std::string text;
        std::string generated;
        std::string refused; // the module not read and why; empty: none
        std::string error;
    } cases[] = {
        {"a module of the most bytes runs", 0, "<lua>require('most') print('|after')</lua>", "most|after", "", ""},
        {"one byte longer is not read", 0, "<lua>require('over') print('|after')</lua>", "|after", "over.lua", kOnce},
        {"a module up to the text's bytes together runs", left, "<lua>" + together + "</lua>", "16", "", ""},
        {"one byte more is not read", left + 1, "<lua>" + together + "</lua>", "15", "last.lua", kTogether},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        if (c.lastLength)
            module("last.lua", "n = n + 1", c.lastLength);
        SetText(c.text);
        LogWatch log;
        EXPECT_EQ(Generate(), c.generated) << log.Text().substr(0, 2000);
        if (c.refused.empty()) {
            EXPECT_EQ(log.Text(), "");
        } else {
            const std::vector<std::string> expected = {"Error LoadLuaLibraries in file '" + c.refused + "' = 1 ",
                                                       "Error message: " + c.error};
            EXPECT_EQ(log.Messages(), expected) << log.Text().substr(0, 2000);
        }
    }
}

// The stack below this depth is painted, then the work runs; the lowest byte it changed tells
// how deep it went.
constexpr std::size_t kPaintedBytes = 1280 * 1024;
constexpr unsigned char kPaint = 0xA5;

__attribute__((noinline)) void PaintStackBelow(uintptr_t top)
{
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(top);
    // From the top down, so that every page is touched after the one above it.
    for (std::size_t i = 4096; i < kPaintedBytes; ++i)
        bytes[-static_cast<std::ptrdiff_t>(i)] = kPaint;
}

template <typename Work> __attribute__((noinline)) std::size_t StackTakenBy(Work work)
{
    const uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    PaintStackBelow(top);
    work();
    const volatile unsigned char* bytes = reinterpret_cast<const volatile unsigned char*>(top);
    std::size_t depth = kPaintedBytes - 1;
    while (depth > 4096 && bytes[-static_cast<std::ptrdiff_t>(depth)] == kPaint)
        --depth;
    return depth;
}

// The guard's reserve holds the deepest parse the compiler allows (each text below nests to its
// syntax limit) with room to spare for the error that unwinds it: the stack each takes is
// measured, and written out.
TEST_F(LuaBlockTest, TheDeepestParseFitsTheStackReserve)
{
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    ASSERT_GT(here - low, kPaintedBytes + 64 * 1024) << "the test thread's stack is too small to paint";
    lua_State* state = m_Host.GetState();
    ASSERT_NE(state, nullptr);
    const struct
    {
        const char* rule;
        std::string text;
    } texts[] = {
        {"nested functions", "return " +
                                 [] {
                                     std::string text;
                                     for (int i = 0; i < 200; ++i)
                                         text += "function() return ";
                                     return text;
                                 }()},
        {"nested parentheses", "return " + std::string(300, '(')},
        {"nested tables", "return " + std::string(300, '{')},
        {"nested negations", "return " +
                                 [] {
                                     std::string text;
                                     for (int i = 0; i < 300; ++i)
                                         text += "not ";
                                     return text;
                                 }()},
        {"nested blocks",
         [] {
             std::string text;
             for (int i = 0; i < 300; ++i)
                 text += "do ";
             return text;
         }()},
        {"nested ifs",
         [] {
             std::string text;
             for (int i = 0; i < 300; ++i)
                 text += "if x then ";
             return text;
         }()},
        {"a chain of right-associative operators", "return a" +
                                                       [] {
                                                           std::string text;
                                                           for (int i = 0; i < 300; ++i)
                                                               text += " .. a ^ a";
                                                           return text;
                                                       }()},
    };
    std::size_t deepest = 0;
    for (const auto& t : texts) {
        SCOPED_TRACE(t.rule);
        const int top = lua_gettop(state);
        const std::size_t taken =
            StackTakenBy([&] { EXPECT_NE(luaL_loadbufferx(state, t.text.data(), t.text.size(), "=deep", "t"), 0); });
        const char* message = lua_tostring(state, -1);
        EXPECT_NE(std::string(message ? message : "").find("syntax levels"), std::string::npos) << message;
        lua_settop(state, top);
        std::printf("%s: %zu bytes of native stack\n", t.rule, taken);
        deepest = std::max(deepest, taken);
    }
    std::printf("the deepest parse takes %zu bytes; the reserve is %zu\n", deepest, LuaBlockBudget::kStackReserve);
    EXPECT_LT(deepest, LuaBlockBudget::kStackReserve / 2);
}

} // namespace

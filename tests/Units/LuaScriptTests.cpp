// Script files run from the main storage, the error report that quotes the failing lines, the
// engine's script functions and the library set a character state opens.
#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"
#include "LogWatch.h"
#include "LuaTestState.h"
#include "TempFolder.h"
#include "UnitController.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// Fixture whose disk storage is rooted at a fresh temporary folder and added to the main storage,
// so that RunLuaFiles and dofileFromStorage find the files WriteScript puts there. It also
// registers the three engine functions as globals of the test state.
class LuaScriptTest : public LuaTestState
{
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        // The path is set before the storage is added, so the main storage sees a storage that
        // already points into the temporary folder.
        m_Storage.SetPath(m_Folder.Path());
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
        lua_register(L, "_ToLog", ScriptToLog);
        lua_register(L, "_DebugBreak", ScriptDebugBreak);
        lua_register(L, "dofileFromStorage", ScriptDofileFromStorage);
    }
    void TearDown() override
    {
        LuaTestState::TearDown();
        // The main storage is reached through a global accessor and outlives the fixture, so it
        // must not keep a pointer to this fixture's member storage after the test ends.
        Storage::GetMainStorage()->RemoveStorage(&m_Storage);
    }

    void WriteScript(const std::string& name, const std::string& text)
    {
        // Binary mode keeps the CRLF endings from Script byte for byte, because a text-mode stream
        // on Windows would write each "\r\n" as "\r\r\n".
        std::ofstream file(m_Folder.Path() + name, std::ios::binary);
        file << text;
    }

    // A script of that many CRLF lines "-- line i", with the given line replaced.
    static std::string Script(int lines, int special, const std::string& specialText)
    {
        std::string text;
        for (int i = 1; i <= lines; ++i)
            text += (i == special ? specialText : "-- line " + std::to_string(i)) + "\r\n";
        return text;
    }

    TempFolder m_Folder{"osv_lua_scripts"};
    Storage::CDiskStorage m_Storage;
};

TEST_F(LuaScriptTest, ScriptRunsAndKeepsItsTextAndResults)
{
    const std::string text = "ran = true\r\nreturn 1, 'two'\r\n";
    WriteScript("Good.lua", text);
    std::string kept;
    // The third argument receives the file's text exactly as it was read, CRLF endings included.
    ASSERT_TRUE(UnitController::RunLuaFiles(L, "Good.lua", &kept));
    EXPECT_EQ(kept, text);
    // The chunk returns 1 and 'two', so the stack holds two values with 'two' on top.
    ASSERT_EQ(lua_gettop(L), 2) << "the chunk's results stay on the stack";
    EXPECT_EQ(TextOf(-1), "two");
    EXPECT_EQ(Eval("return ran"), "true");
}

TEST_F(LuaScriptTest, ErrorReportQuotesTheLinesAroundTheFailingOne)
{
    // Each case gives the script length, the line that raises, and the quoted lines expected after
    // the header. The window runs from two lines before the failing line to two lines after it.
    const struct
    {
        const char* rule;
        int lines, errorLine;
        std::vector<std::string> quoted;
    } cases[] = {
        {"an error on line 40 quotes lines 38 to 42",
         45,
         40,
         {"38: -- line 38", "39: -- line 39", "40: error('boom') <<<--- boom", "41: -- line 41", "42: -- line 42"}},
        {"on line 1 nothing is quoted before it",
         45,
         1,
         {"1: error('boom') <<<--- boom", "2: -- line 2", "3: -- line 3"}},
        {"on line 2 only line 1 before it",
         45,
         2,
         {"1: -- line 1", "2: error('boom') <<<--- boom", "3: -- line 3", "4: -- line 4"}},
        {"lines past the end are empty",
         5,
         5,
         {"3: -- line 3", "4: -- line 4", "5: error('boom') <<<--- boom", "6: ", "7: "}},
    };
    for (const auto& c : cases) {
        WriteScript("Broken.lua", Script(c.lines, c.errorLine, "error('boom')"));
        // The watch collects log messages only from the moment it is built, so each case sees its
        // own report alone.
        const LogWatch log;
        EXPECT_FALSE(UnitController::RunLuaFiles(L, "Broken.lua")) << c.rule;
        // The stack is cleared after each run so that every case starts from an empty stack.
        lua_settop(L, 0);
        std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), c.quoted.size() + 1) << c.rule << "\n" << log.Text();
        const std::string header = messages[0];
        const std::string ending = ":" + std::to_string(c.errorLine) + ": boom";
        // rfind starting at position 0 works as a starts-with check: the header names the file and
        // then the chunk, which was loaded as a string.
        EXPECT_EQ(header.rfind("[Broken.lua] [string \"", 0), 0u) << c.rule << ": " << header;
        // This is an ends-with check. For the first case the header must end in ":40: boom", the
        // position and text the error carries.
        EXPECT_EQ(header.compare(header.size() - ending.size(), ending.size(), ending), 0) << c.rule << ": " << header;
        // With the header removed, the rest must equal the quoted lines in order.
        messages.erase(messages.begin());
        EXPECT_EQ(messages, c.quoted) << c.rule;
    }
}

TEST_F(LuaScriptTest, SyntaxErrorsAreReportedTheSameWay)
{
    WriteScript("Syntax.lua", Script(6, 3, "x = = 1"));
    const LogWatch log;
    EXPECT_FALSE(UnitController::RunLuaFiles(L, "Syntax.lua"));
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 6u) << log.Text();
    EXPECT_NE(messages[0].find(":3: unexpected symbol near '='"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[3], "3: x = = 1 <<<--- unexpected symbol near '='");
}

TEST_F(LuaScriptTest, MessageWithoutALineNumberLogsOneLine)
{
    // Level 0 gives the error no position prefix, so only the header line is logged.
    WriteScript("Plain.lua", "error('plain failure', 0)\r\n");
    const LogWatch log;
    EXPECT_FALSE(UnitController::RunLuaFiles(L, "Plain.lua"));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"[Plain.lua] plain failure"});

    // These cases call the formatter directly with source name "S" and a three-line text. A line
    // is quoted only when the message holds ":number:".
    const struct
    {
        const char* rule;
        const char* message;
        std::vector<std::string> logged;
    } cases[] = {
        {"no colon", "no colon here", {"[S] no colon here"}},
        {"a colon but no number", "where: what", {"[S] where: what"}},
        {"a number without a colon after it", "line:12 what", {"[S] line:12 what"}},
        {"line 0 quotes only lines 1 and 2", "x:0: zero", {"[S] x:0: zero", "1: first", "2: second"}},
    };
    for (const auto& c : cases) {
        const LogWatch each;
        FormatLuaError("S", "first\r\nsecond\r\nthird", c.message);
        EXPECT_EQ(each.Messages(), c.logged) << c.rule;
    }
}

TEST_F(LuaScriptTest, MissingFileLogsTheOpenError)
{
    const LogWatch log;
    EXPECT_FALSE(UnitController::RunLuaFiles(L, "Missing.lua"));
    // When a file is missing, only the open failure is logged and no error report follows.
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"Error at UnitController::RunLuaFiles failed to open file 'Missing.lua'"});
}

TEST_F(LuaScriptTest, DofileFromStorageRunsFilesAndReturnsToTheScriptOnFailure)
{
    WriteScript("Library.lua", "libraryValue = 42\r\n");
    // The library runs in the same state, so its globals are visible to the calling chunk.
    EXPECT_EQ(Eval("dofileFromStorage('Library.lua') return libraryValue"), "42");

    const LogWatch log;
    // A failed load is logged, and control returns to the calling script, which then goes on.
    EXPECT_EQ(Eval("dofileFromStorage('Missing.lua') return 'went on'"), "went on");
    EXPECT_TRUE(log.Contains("Error at UnitController::RunLuaFiles failed to open file 'Missing.lua'"));
    EXPECT_EQ(Eval("dofileFromStorage({}) return 'went on'"), "went on");
    EXPECT_TRUE(log.Contains("Units Error: bad parameters at function dofileFromStorage"));
}

TEST_F(LuaScriptTest, ToLogWritesTextsAsWritten)
{
    const struct
    {
        const char* rule;
        const char* chunk;
        const char* logged;
    } cases[] = {
        {"format characters come out as written", "_ToLog('%s%n')", "%s%n"},
        {"a number logs its text form", "_ToLog(42)", "42"},
        {"a table is a bad argument", "_ToLog({})", "Units Error: bad parameters at function _ToLog"},
        {"no argument is a bad argument", "_ToLog()", "Units Error: bad parameters at function _ToLog"},
    };
    for (const auto& c : cases) {
        const LogWatch log;
        // Run returning "" shows that neither a bad _ToLog argument nor _DebugBreak raises a Lua
        // error. The single expected message shows that _DebugBreak adds no log line.
        EXPECT_EQ(Run(std::string(c.chunk) + " _DebugBreak()"), "") << c.rule;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{c.logged}) << c.rule;
    }
}

TEST_F(LuaScriptTest, ScriptsSeeOnlyTheSafeLibraries)
{
    const char* const absent[] = {"io",        "package",   "require", "ffi",        "jit",         "debug",
                                  "dofile",    "loadfile",  "load",    "loadstring", "string.dump", "os.execute",
                                  "os.getenv", "os.remove", "os.exit", "os.time"};
    for (const char* name : absent)
        EXPECT_EQ(Eval(std::string("return ") + name + " == nil"), "true") << name;
    const struct
    {
        const char* chunk;
        const char* expected;
    } present[] = {
        {"return type(os.clock())", "number"},
        {"return bit.band(6, 3)", "2"},
        {"return table.concat({'a', 'b'})", "ab"},
        {"return ('x'):rep(3)", "xxx"},
        {"return math.floor(2.5)", "2"},
        {"local r = math.random() return r >= 0 and r < 1", "true"},
        {"return coroutine.resume(coroutine.create(function() return 1 end))", "1"},
    };
    for (const auto& c : present)
        EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
}

TEST_F(LuaScriptTest, BytecodeFilesAreRefused)
{
    // Bytecode from an unrestricted state, where string.dump exists.
    lua_State* full = luaL_newstate();
    luaL_openlibs(full);
    // On success, luaL_dostring returns 0 and leaves the dumped string on the stack.
    ASSERT_EQ(luaL_dostring(full, "return string.dump(function() compiled = true end)"), 0);
    size_t length = 0;
    // The length is taken because bytecode can hold zero bytes, which a C-string copy would cut
    // short.
    const char* bytes = lua_tolstring(full, -1, &length);
    WriteScript("Compiled.lua", std::string(bytes, length));
    // The bytes point into the full state's memory, so they are copied before that state is
    // closed.
    lua_close(full);

    EXPECT_FALSE(UnitController::RunLuaFiles(L, "Compiled.lua"));
    lua_settop(L, 0);
    // Loading the dump would make the inner function the main chunk, so a nil global shows the
    // file never ran.
    EXPECT_EQ(Eval("return compiled"), "(nil)");
}

TEST_F(LuaScriptTest, HooksStartInFreshCoroutines)
{
    // Hook records its arguments and then yields, so finished is set only if that same coroutine
    // is resumed again.
    ASSERT_EQ(Run("function Hook(who, n) seen = who .. n coroutine.yield() finished = true end "
                  "function Failing() error('hook failed', 0) end"),
              "");
    // A marker value below the work shows that creating and resuming a coroutine leave the
    // caller's stack as they found it.
    lua_pushstring(L, "kept below");
    std::string error;
    // Both starts store their coroutine under the same global name. If the second start resumed
    // the first coroutine, finished would be set and seen would not change.
    for (int start = 1; start <= 2; ++start) {
        lua_getfield(L, LUA_GLOBALSINDEX, "Hook");
        ASSERT_TRUE(CreateLuaCoroutine(L, "Hook_Coroutine")) << "start " << start;
        lua_pushstring(L, "unit");
        lua_pushnumber(L, start);
        // The two arguments are pushed after creation, and the resume consumes them along with the
        // results.
        EXPECT_EQ(ResumeLuaCoroutine(L, "Hook_Coroutine", 2, &error), LuaResumeResult::Resumed) << "start " << start;
        ASSERT_EQ(lua_gettop(L), 1) << "the arguments and results are gone";
        EXPECT_EQ(TextOf(1), "kept below");
        lua_getfield(L, LUA_GLOBALSINDEX, "Hook_Coroutine");
        EXPECT_EQ(lua_type(L, -1), LUA_TTHREAD);
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    EXPECT_EQ(Eval("return seen"), "unit2");
    EXPECT_EQ(Eval("return finished"), "(nil)") << "a yielded hook runs on only when resumed again";

    const LogWatch log;
    lua_getfield(L, LUA_GLOBALSINDEX, "Failing");
    ASSERT_TRUE(CreateLuaCoroutine(L, "Failing_Coroutine"));
    EXPECT_EQ(ResumeLuaCoroutine(L, "Failing_Coroutine", 0, &error), LuaResumeResult::Raised);
    EXPECT_EQ(error, "hook failed");
    // A raised error comes back through error instead of going to the log.
    EXPECT_TRUE(log.Messages().empty()) << "the caller logs a raised error with its own text";

    // With nil in place of a function, creation fails and so does resuming the name that was never
    // set. Each failure logs one "LUA:" line and leaves the stack empty.
    lua_pushnil(L);
    EXPECT_FALSE(CreateLuaCoroutine(L, "Absent_Coroutine"));
    EXPECT_EQ(ResumeLuaCoroutine(L, "Absent_Coroutine", 0, &error), LuaResumeResult::CallFailed);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"LUA: bad argument #1 to '?' (function expected, got nil)",
                                                        "LUA: bad argument #1 to '?' (coroutine expected)"}));
}

} // namespace

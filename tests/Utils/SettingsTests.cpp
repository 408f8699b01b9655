/*
 * Tests the settings tree: walking slash-separated paths, the fallback lookup, the kind-specific
 * accessors, and saving to and loading from the registry below the fixture's root. A Setting
 * describes one leaf together with what all three value accessors must return. Put stores it and
 * ExpectHolds checks its kind and every accessor. SampleSettings is saved once and loaded back in
 * this process and in a second process. That process is this test program itself, started with a
 * filter that runs only the disabled child test and given the key through an environment variable.
 * Each test frees its tree with DeleteTree at the end.
 */
#include "LogWatch.h"
#include "Node.h"
#include "ProgramRun.h"
#include "RegistryFixture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{

// The fields for other kinds stay 0, 0.0f and "", because each accessor answers those defaults for
// a value not of its own kind, so ExpectHolds can compare all three.
struct Setting
{
    std::string path;
    uint32_t kind;
    float number;
    int integer;
    std::string text;
};

Setting Float(const std::string& path, float value)
{
    return {path, SettingsNode::KIND_FLOAT, value, 0, ""};
}
Setting Int(const std::string& path, int value)
{
    return {path, SettingsNode::KIND_INT, 0.0f, value, ""};
}
Setting Text(const std::string& path, const std::string& value)
{
    return {path, SettingsNode::KIND_TEXT, 0.0f, 0, value};
}

// GetOrAdd creates any missing subtrees along the path; the Init call then gives the leaf its kind
// and value.
void Put(Node& tree, const Setting& s)
{
    SettingsNode& value = tree.GetOrAdd(s.path);
    if (s.kind == SettingsNode::KIND_FLOAT)
        value.InitFloat(s.number);
    else if (s.kind == SettingsNode::KIND_INT)
        value.InitInt(s.integer);
    else
        value.InitText(s.text);
}

void ExpectHolds(Node& tree, const Setting& s)
{
    // Asserting first returns before GetOrAdd, which would otherwise add a missing entry or throw
    // for a path that runs through a leaf.
    ASSERT_TRUE(tree.Exists(s.path, s.kind)) << s.path << " of kind " << s.kind;
    const SettingsNode& value = tree.GetOrAdd(s.path);
    EXPECT_EQ(value.GetFloat(), s.number) << s.path;
    EXPECT_EQ(value.GetInt(), s.integer) << s.path;
    EXPECT_EQ(value.GetString(), s.text) << s.path;
}

// One of every kind the tree holds, including the extremes the registry form must carry.
std::vector<Setting> SampleSettings()
{
    // INT_MIN and INT_MAX test the signed text form at both ends. The title holds characters
    // special to command lines and format strings, "Emptied" must save and load an empty text, and
    // the paths with slashes become nested sub-keys.
    return {
        Int("Volume", 60),
        Int("Lowest", INT_MIN),
        Int("Highest", INT_MAX),
        Float("Gamma", 0.5f),
        Float("Offset", -3.25f),
        Float("Big", 1234.5f),
        Text("Title", "Night: fire & water, 100% \"quoted\""),
        Text("Emptied", ""),
        Text("Long", std::string(5000, 'L') + "end"),
        Int("Monitors/0/Width", 1920),
        Float("Monitors/0/Refresh", 59.75f),
        Text("Monitors/1/Device", "\\\\.\\DISPLAY2"),
        Text("Deep/A/B/C/D", "deep"),
    };
}

// The parent sets this to the saved key before starting the child, which inherits the environment
// because CreateProcessA is given no environment block.
const char* const kChildKeyVariable = "OSV_SETTINGS_CHILD_KEY";

// Runs a command line, collecting what it writes to its output; returns its exit code.
DWORD RunAndCollect(std::string commandLine, std::string& output)
{
    // The pipe handles are inheritable so the child can take the write end as its output and
    // error.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return DWORD(-1);
    // The read end alone is made non-inheritable, so the child never holds a copy of it.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process;
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent's copy of the write end is closed at once; otherwise ReadFile below would never
    // see the pipe end, since one writer would still be open.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        output = "CreateProcess failed: " + std::to_string(GetLastError());
        return DWORD(-1);
    }
    char buffer[4096];
    DWORD read;
    // Reading to the end before waiting lets a child with a lot of output keep writing instead of
    // blocking on a full pipe. The loop stops when the child's write ends close.
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read)
        output.append(buffer, read);
    CloseHandle(readEnd);
    // The wait is bounded. A child still running when it ends reports the still-active code, not
    // 0, and GetExitCodeProcess failing leaves -1, so either case fails the caller's check.
    WaitForSingleObject(process.hProcess, ProgramRun::kDefaultWaitMs);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

} // namespace

TEST(SettingsTree, PathWalkCreatesSubtreesAndNotSetLeaves)
{
    Node tree;
    // Walking "A/B" creates A as a subtree and B as a not-set leaf.
    EXPECT_EQ(tree.GetOrAdd("A/B").GetKind(), uint32_t(SettingsNode::KIND_NOT_SET));
    EXPECT_TRUE(tree.Exists("A", SettingsNode::KIND_NODE));
    EXPECT_TRUE(tree.Exists("A/B", SettingsNode::KIND_NOT_SET));
    EXPECT_FALSE(tree.Exists("A/B", SettingsNode::KIND_INT));
    EXPECT_FALSE(tree.Exists("A/C", SettingsNode::KIND_NOT_SET));
    EXPECT_FALSE(tree.GetOrAdd("A").GetNode()->Exists("C", SettingsNode::KIND_NOT_SET)) << "Exists creates nothing";

    tree.GetOrAdd("A/B").InitInt(5);
    EXPECT_EQ(&tree.GetOrAdd("A/B"), &tree.GetOrAdd("A/B")) << "the same entry each time";
    EXPECT_EQ(tree.GetOrAdd("A").GetNode()->GetOrAdd("B").GetInt(), 5);

    tree.GetOrAdd("Y").InitInt(3);
    tree.GetOrAdd("Empty").InitNotSet();
    // Each path runs through a leaf: Y holds an int, A/B holds an int, and Empty is not set. Kinds
    // 0 to 4 cover every kind, so Exists must deny all of them.
    for (const char* path : {"Y/B", "Y/B/C", "A/B/C", "Empty/B"}) {
        EXPECT_THROW(tree.GetOrAdd(path), Node::KeyNotFound) << path;
        for (uint32_t kind = 0; kind <= 4; ++kind)
            EXPECT_FALSE(tree.Exists(path, kind)) << path << " of kind " << kind;
    }
    EXPECT_TRUE(tree.Exists("Y", SettingsNode::KIND_INT)) << "a failing walk changes nothing";
    EXPECT_TRUE(tree.Exists("A/B", SettingsNode::KIND_INT));
    EXPECT_TRUE(tree.Exists("Empty", SettingsNode::KIND_NOT_SET));
    tree.DeleteTree();
}

TEST(SettingsTree, FallbackServesWhileThePathIsNotSet)
{
    Node tree;
    tree.GetOrAdd("Width").InitInt(800);
    // Monitor1/Width is not set yet, so the entry at Width answers with 800.
    EXPECT_EQ(tree.GetOrAddWithFallback("Monitor1/Width", "Width").GetInt(), 800);
    EXPECT_TRUE(tree.Exists("Monitor1/Width", SettingsNode::KIND_NOT_SET)) << "the walk leaves its entry";
    tree.GetOrAdd("Monitor1/Width").InitInt(1024);
    EXPECT_EQ(tree.GetOrAddWithFallback("Monitor1/Width", "Width").GetInt(), 1024);
    tree.DeleteTree();
}

TEST(SettingsTree, AccessorsAnswerOnlyForTheirOwnKind)
{
    Node child;
    // The index equals the kind: 0 subtree, 1 float, 2 int, 3 text, 4 not set, as the GetKind
    // check in the loop confirms.
    SettingsNode values[5];
    values[0].InitNode(&child);
    values[1].InitFloat(0.5f);
    values[2].InitInt(3);
    values[3].InitText("abc");
    values[4].InitNotSet();
    for (uint32_t kind = 0; kind < 5; ++kind) {
        const SettingsNode& v = values[kind];
        EXPECT_EQ(v.GetKind(), kind);
        EXPECT_EQ(v.GetNode(), kind == 0 ? &child : nullptr) << kind;
        EXPECT_EQ(v.GetFloat(), kind == 1 ? 0.5f : 0.0f) << kind;
        EXPECT_EQ(v.GetInt(), kind == 2 ? 3 : 0) << kind;
        // GetBool answers only for an int. Here 3 gives true, and after InitInt(0) below it gives
        // false.
        EXPECT_EQ(v.GetBool(), kind == 2) << kind;
        EXPECT_EQ(v.GetString(), kind == 3 ? "abc" : "") << kind;
    }

    values[3].InitInt(0);
    EXPECT_EQ(values[3].GetString(), "") << "a new kind clears the text";
    EXPECT_FALSE(values[3].GetBool());

    SettingsNode text;
    text.InitText("moved");
    // Move assignment replaces the subtree kind with the text kind and empties the source.
    values[0] = std::move(text);
    EXPECT_EQ(values[0].GetString(), "moved");
    EXPECT_EQ(values[0].GetNode(), nullptr);
    EXPECT_EQ(text.GetString(), "") << "the source's text is taken";
}

class SettingsRegistry : public RegistryFixture
{
};

TEST_F(SettingsRegistry, SavesOneKindPrefixedStringValuePerLeafAndOneKeyPerSubtree)
{
    Node tree;
    tree.GetOrAdd("X").InitFloat(0.5f);
    tree.GetOrAdd("Y").InitInt(3);
    tree.GetOrAdd("Negative").InitInt(-12);
    // InitText with no argument gives empty text, which is still saved as "3: ".
    tree.GetOrAdd("Z").InitText();
    tree.GetOrAdd("S/T").InitText("abc");
    // A leaf left not set is not written at all.
    tree.GetOrAdd("Unset");
    tree.GetOrAdd("Case").InitText("upper");
    tree.GetOrAdd("case").InitText("lower");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, Key("Form")));

    struct Case
    {
        const char* key;
        const char* name;
        bool exists;
        std::string data;
    };
    // Each value is its kind number, a colon, a space and the value. Floats use six decimals, so
    // 0.5 is "0.500000". The subtree S becomes the sub-key Form\S, not a value.
    const Case cases[] = {
        {"Form", "X", true, "1: 0.500000"},
        {"Form", "Y", true, "2: 3"},
        {"Form", "Negative", true, "2: -12"},
        {"Form", "Z", true, "3: "},
        {"Form\\S", "T", true, "3: abc"},
        {"Form", "Unset", false, ""},
        {"Form", "S", false, ""},
        // Registry names ignore case: the entry later in byte order ("case") wins.
        {"Form", "CASE", true, "3: lower"},
    };
    for (const Case& c : cases) {
        const RawValue value = ReadRaw(Key(c.key), c.name);
        EXPECT_EQ(value.exists, c.exists) << c.name;
        if (!c.exists)
            continue;
        EXPECT_EQ(value.type, DWORD(REG_SZ)) << c.name;
        EXPECT_EQ(WithoutTerminator(value.bytes), c.data) << c.name;
    }
    EXPECT_FALSE(KeyExists(Key("Form"), KEY_WOW64_32KEY)) << "the native view, not the redirected one";
    tree.DeleteTree();
}

TEST_F(SettingsRegistry, LoadReadsTheKindPrefixAndMergesIntoTheDefaults)
{
    const std::string key = Key("Load");
    const std::string longText = std::string(5000, 'x') + "end";
    const std::string longName(3000, 'N');
    WriteRaw(key, "Y", REG_SZ, "2: 3");
    WriteRaw(key, "Hex", REG_SZ, "2: 0x10");
    WriteRaw(key, "Octal", REG_SZ, "2: 010");
    WriteRaw(key, "Quarter", REG_SZ, "1: 0.250000");
    WriteRaw(key, "Spaces", REG_SZ, "3:   ab");
    WriteRaw(key, "Tab", REG_SZ, "3: a\tb");
    WriteRaw(key, "Empty", REG_SZ, "3: ");
    WriteRaw(key, "WithNul", REG_SZ, std::string("2: 7\0 9", 7));
    WriteRaw(key, "Binary", REG_BINARY, "2: 5");
    WriteRaw(key, "Kind4", REG_SZ, "4: 1");
    WriteRaw(key, "NoSpace", REG_SZ, "1:5");
    WriteRaw(key, "NotANumber", REG_SZ, "2: abc");
    WriteRaw(key, "Long", REG_SZ, "3: " + longText);
    WriteRaw(key, longName, REG_SZ, "2: 42");
    WriteRaw(key + "\\Both", "Inner", REG_SZ, "2: 1");
    WriteRaw(key, "Both", REG_SZ, "2: 9");
    WriteRaw(key + "\\Sub", "V", REG_SZ, "3: v");
    WriteRaw(key + "\\Nested\\Deeper", "X", REG_SZ, "1: 1.5");

    Node tree;
    // Defaults set before the load; W has no registry value and must keep 7.
    for (const Setting& s : {Int("Y", 60), Int("W", 7), Int("Kind4", 1), Float("NoSpace", 2.0f),
                             Int("NotANumber", 3), Text("Empty", "old"), Int("Sub", 5)})
        Put(tree, s);
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key));

    // Integers take their base from the prefix, so "0x10" is 16 and "010" is 8. Text starts after
    // the leading blanks and stops at the next whitespace, and "7\0 9" reads as 7. The binary
    // value is read like a string. Values with kind 4, no space after the colon, or a non-numeric
    // int are ignored, so their defaults stay. The value "Both" is kept beside the sub-key of the
    // same name, and the sub-key Sub replaces the int default 5 with a subtree.
    const Setting expected[] = {
        Int("Y", 3),
        Int("W", 7),
        Int("Hex", 16),
        Int("Octal", 8),
        Float("Quarter", 0.25f),
        Text("Spaces", "ab"),
        Text("Tab", "a"),
        Text("Empty", ""),
        Int("WithNul", 7),
        Int("Binary", 5),
        Int("Kind4", 1),
        Float("NoSpace", 2.0f),
        Int("NotANumber", 3),
        Text("Long", longText),
        Int(longName, 42),
        Int("Both", 9),
        Text("Sub/V", "v"),
        Float("Nested/Deeper/X", 1.5f),
    };
    for (const Setting& s : expected)
        ExpectHolds(tree, s);
    tree.DeleteTree();

    Node missing;
    // Loading from a key that does not exist reports failure.
    EXPECT_FALSE(missing.LoadFromRegistry(HKEY_LOCAL_MACHINE, Key("Missing")));
}

TEST_F(SettingsRegistry, LoadMergesIntoTheDefaultsOfEverySubGroup)
{
    const std::string key = Key("Groups");
    WriteRaw(key + "\\Monitors\\0", "Width", REG_SZ, "2: 1920");
    WriteRaw(key + "\\Monitors\\1\\Mode", "Refresh", REG_SZ, "1: 59.750000");
    WriteRaw(key + "\\Monitors\\2", "Device", REG_SZ, "3: \\\\.\\DISPLAY3");

    Node tree;
    // Defaults at several depths. The load must overwrite only the values present in the registry
    // and keep every other default in the same groups.
    for (const Setting& s : {Int("Monitors/0/Width", 1024), Int("Monitors/0/Height", 768), Int("Monitors/Count", 2),
                             Float("Monitors/1/Mode/Refresh", 60.0f), Int("Monitors/1/Mode/Bits", 32)})
        Put(tree, s);
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key));

    const Setting expected[] = {
        Int("Monitors/0/Width", 1920),   Int("Monitors/0/Height", 768),
        Int("Monitors/Count", 2),        Float("Monitors/1/Mode/Refresh", 59.75f),
        Int("Monitors/1/Mode/Bits", 32), Text("Monitors/2/Device", "\\\\.\\DISPLAY3"),
    };
    for (const Setting& s : expected)
        ExpectHolds(tree, s);
    tree.DeleteTree();
}

TEST_F(SettingsRegistry, NamesThatWouldBePathsAreSkippedWithALogLineAndNeverThrow)
{
    const std::string key = Key("Odd");
    WriteRaw(key, "Volume", REG_SZ, "2: 40");
    WriteRaw(key, "Volume/Left", REG_SZ, "2: 1");
    WriteRaw(key + "\\Sub", "V", REG_SZ, "3: v");
    WriteRaw(key, "Sub/", REG_SZ, "2: 2");
    WriteRaw(key, "Sub/V", REG_SZ, "3: replaced");
    WriteRaw(key + "\\Volume/Right", "X", REG_SZ, "2: 3");
    WriteRaw(key + "\\Sub", "Inner/", REG_SZ, "2: 4");

    Node tree;
    Put(tree, Int("Volume", 100));
    // Watches the log so the skip lines can be counted below.
    const LogWatch log;
    bool loaded = false;
    try {
        loaded = tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key);
    } catch (const Node::KeyNotFound&) {
        ADD_FAILURE() << "the load threw Node::KeyNotFound";
    }
    EXPECT_TRUE(loaded);
    // The plain value "Volume" loads while "Volume/Left" is skipped, so the slash in a name never
    // reaches the path walk.
    ExpectHolds(tree, Int("Volume", 40));
    // The value named "Sub/V" does not replace the text loaded from the sub-key Sub.
    ExpectHolds(tree, Text("Sub/V", "v"));
    EXPECT_FALSE(tree.Exists("Sub/Inner", SettingsNode::KIND_INT));
    tree.DeleteTree();

    const std::vector<std::string> messages = log.Messages();
    const auto skipped = [](const std::string& what, const std::string& name) {
        return "Node::LoadFromRegistry: skipped the " + what + " \"" + name + "\": a setting's name holds no \"/\"";
    };
    for (const std::string& line :
         {skipped("value", "Volume/Left"), skipped("value", "Sub/"), skipped("value", "Sub/V"),
          skipped("sub-key", "Volume/Right"), skipped("value", "Inner/")})
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line << " in\n" << log.Text();
}

TEST_F(SettingsRegistry, EveryKindRoundTripsThroughTheRegistry)
{
    const std::string key = Key("RoundTrip");
    // An earlier save with other values under the same key, so the second save must overwrite
    // them, including an old text with an empty one.
    Node previous;
    Put(previous, Text("Emptied", "old text"));
    Put(previous, Int("Volume", 10));
    ASSERT_TRUE(previous.SaveToRegistry(HKEY_LOCAL_MACHINE, key));
    previous.DeleteTree();

    Node saved;
    for (const Setting& s : SampleSettings())
        Put(saved, s);
    ASSERT_TRUE(saved.SaveToRegistry(HKEY_LOCAL_MACHINE, key));
    saved.DeleteTree();

    Node loaded;
    // The defaults differ from the saved values, so a value that failed to load would show.
    Put(loaded, Int("Volume", 100));
    Put(loaded, Text("Emptied", "default"));
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, key));
    for (const Setting& s : SampleSettings())
        ExpectHolds(loaded, s);
    loaded.DeleteTree();
}

TEST_F(SettingsRegistry, ASecondProcessReadsTheSavedTree)
{
    const std::string key = Key("CrossProcess");
    Node saved;
    for (const Setting& s : SampleSettings())
        Put(saved, s);
    ASSERT_TRUE(saved.SaveToRegistry(HKEY_LOCAL_MACHINE, key));
    saved.DeleteTree();

    std::string listing;
    // reg.exe lists the key from another process. Its listing puts four spaces around the type,
    // and the title is checked only up to its first comma.
    ASSERT_EQ(RunAndCollect("reg.exe query \"HKLM\\" + key + "\" /s", listing), 0u) << listing;
    for (const char* line : {"Volume    REG_SZ    2: 60", "Gamma    REG_SZ    1: 0.500000",
                             "Title    REG_SZ    3: Night: fire & water", "Emptied    REG_SZ    3: ",
                             "\\CrossProcess\\Monitors\\0", "Width    REG_SZ    2: 1920"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << " in\n" << listing;

    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    SetEnvironmentVariableA(kChildKeyVariable, key.c_str());
    std::string childOutput;
    // DISABLED_ tests run only when asked for, so the flag together with the exact filter runs the
    // child test and nothing else.
    const DWORD code = RunAndCollect(std::string("\"") + program +
                                         "\" --gtest_also_run_disabled_tests"
                                         " --gtest_filter=SettingsChildProcess.DISABLED_LoadsTheTreeItsParentSaved",
                                     childOutput);
    // Clearing the variable afterwards lets the child test skip when the whole program runs
    // normally.
    SetEnvironmentVariableA(kChildKeyVariable, nullptr);
    EXPECT_EQ(code, 0u) << childOutput;
    // A skipped child would also exit with 0, so the output must report one passed test.
    EXPECT_NE(childOutput.find("[  PASSED  ] 1 test"), std::string::npos) << childOutput;
}

// Run by ASecondProcessReadsTheSavedTree in a process of its own.
TEST(SettingsChildProcess, DISABLED_LoadsTheTreeItsParentSaved)
{
    char key[512];
    // GetEnvironmentVariableA returns 0 when the variable is not set.
    if (!GetEnvironmentVariableA(kChildKeyVariable, key, sizeof key))
        GTEST_SKIP() << "started only by SettingsRegistry.ASecondProcessReadsTheSavedTree";
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, key));
    for (const Setting& s : SampleSettings())
        ExpectHolds(loaded, s);
    loaded.DeleteTree();
}

// The generic bound-class mechanism with two small test classes: construction, class tables
// and metatables, instance fields, the text form, receivers of the wrong class, the argument
// readers, the stack check, errors raised after a method made C++ objects, and collection.
#include "Log.h"
#include "LogWatch.h"
#include "LuaArguments.h"
#include "LuaClass.h"
#include "LuaTestState.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts its live instances, so a skipped destructor shows.
struct Tracked
{
    // s_Live counts constructions minus destructions. Label makes one Tracked on its stack, so a
    // frame left without unwinding leaves the count at 1.
    static int s_Live;
    Tracked() { ++s_Live; }
    ~Tracked() { --s_Live; }
    // Copying is deleted, so each counted instance matches exactly one construction.
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
};
int Tracked::s_Live = 0;

class Counter
{
public:
    // Tests compare s_Live against the value they read first, so counters left by other tests do
    // not matter.
    static int s_Live;
    Counter() { ++s_Live; }
    ~Counter() { --s_Live; }

    // Add(n): adds the number, returns the new value; false for a non-number.
    int Add(lua_State* state)
    {
        // GetLuaNumber reads the top value, and a numeric text such as "2.5" is accepted. When no
        // argument is given nothing is read, so c:Add() answers false.
        float amount = 0.0f;
        if (!GetLuaNumber(state, &amount)) {
            lua_pushboolean(state, 0);
            return 1;
        }
        // The value accumulates across calls. In the field test, Add(2) gives 2, Add(3) then gives
        // 5, and Twice gives Add(0) × 2 = 10.
        m_fValue += amount;
        lua_pushnumber(state, m_fValue);
        return 1;
    }
    // SetLabel(text) and SetFlag(on): true when the argument was taken.
    int SetLabel(lua_State* state)
    {
        // The last argument is read. A number is taken as its text, so 12 becomes "12", while
        // tables and nil are refused. A refusal leaves m_strLabel as it was, which is why "twelve"
        // survives the later calls.
        lua_pushboolean(state, GetLuaString(state, -1, &m_strLabel));
        return 1;
    }
    int SetFlag(lua_State* state)
    {
        // Only a real boolean is taken; nil and 0 are refused and leave m_bFlag unchanged.
        lua_pushboolean(state, GetLuaBool(state, &m_bFlag));
        return 1;
    }
    // Leaves two values but reports one.
    int Unbalanced(lua_State* state)
    {
        // The logged sizes (correct 1, current 2) show that top is 0 here. The receiver is
        // therefore not on the stack when the method runs.
        const int top = lua_gettop(state);
        lua_pushnumber(state, 1);
        lua_pushnumber(state, 2);
        // The mismatch is only logged. The method still returns 1, and the script call raises no
        // error.
        CheckLuaStack(state, "Counter::Unbalanced", top + 1);
        return 1;
    }
    // Label(other, text): gives the other counter this text; the text is read, and C++ objects
    // made, before the other counter is checked.
    int Label(lua_State* state)
    {
        const Tracked tracked;
        std::string text;
        // Once the text is read, the other counter is the value at -1, as the passing calls
        // a:Label(b, ...) show.
        if (!GetLuaString(state, -1, &text))
            return 0;
        // When the value is no Counter, an argument error is raised here. The test expects "bad
        // argument #1 to 'Label'" and still finds Tracked::s_Live at 0.
        Counter* other = CheckLuaObject<Counter>(state, -1);
        if (!other)
            return 0;
        lua_pop(state, 1);
        other->m_strLabel = text;
        return 0;
    }

    float m_fValue = 0.0f;
    std::string m_strLabel;
    bool m_bFlag = false;
};
int Counter::s_Live = 0;

// The table ends with a null entry.
const LuaMethodEntry<Counter> kCounterMethods[] = {
    {"Add", &Counter::Add},         {"SetLabel", &Counter::SetLabel},
    {"SetFlag", &Counter::SetFlag}, {"Unbalanced", &Counter::Unbalanced},
    {"Label", &Counter::Label},     {nullptr, nullptr},
};

// Other exists only as a second registered class, so a receiver of the wrong class can be passed.
class Other
{
};

const LuaMethodEntry<Other> kOtherMethods[] = {{nullptr, nullptr}};

} // namespace

// kName is the name of the global class table and of the text form. Create serves Counter(),
// Counter:new() and Counter.new(). Destroy runs for every object the state still owns when it
// closes.
template <> struct LuaClassTraits<Counter>
{
    static constexpr const char* kName = "Counter";
    static const LuaMethodEntry<Counter>* Methods() { return kCounterMethods; }
    static Counter* Create(lua_State*) { return new Counter(); }
    static void Destroy(Counter* counter) { delete counter; }
};

template <> struct LuaClassTraits<Other>
{
    static constexpr const char* kName = "Other";
    static const LuaMethodEntry<Other>* Methods() { return kOtherMethods; }
    static Other* Create(lua_State*) { return new Other(); }
    static void Destroy(Other* other) { delete other; }
};

namespace {

class LuaClassTest : public LuaTestState
{
protected:
    // Both classes are registered afresh in each test's state.
    void SetUp() override
    {
        LuaTestState::SetUp();
        const int top = lua_gettop(L);
        RegisterLuaClass<Counter>(L);
        RegisterLuaClass<Other>(L);
        ASSERT_EQ(lua_gettop(L), top) << "registration leaves the stack as it was";
    }

    // The counter a script left in the global of that name.
    Counter* GlobalCounter(const char* name)
    {
        // The global is popped after the check, so the tests can expect an empty stack afterwards.
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        Counter* counter = CheckLuaObject<Counter>(L, -1);
        lua_pop(L, 1);
        return counter;
    }
};

TEST_F(LuaClassTest, CallingTheClassTableAndNewBothConstruct)
{
    const struct
    {
        const char* rule;
        const char* chunk;
    } cases[] = {
        {"calling the class table", "made = Counter()"},
        {"new with the colon", "made = Counter:new()"},
        {"extra arguments are ignored", "made = Counter(5, 'x', {})"},
        {"extra arguments to :new are ignored", "made = Counter:new(1, 2)"},
        {"new without any argument", "made = Counter.new()"},
    };
    for (const auto& c : cases) {
        // Each form must make exactly one Counter, whatever extra arguments it is given.
        const int before = Counter::s_Live;
        ASSERT_EQ(Run(c.chunk), "") << c.rule;
        EXPECT_EQ(Counter::s_Live, before + 1) << c.rule;
        const Counter* made = GlobalCounter("made");
        ASSERT_NE(made, nullptr) << c.rule;
        EXPECT_EQ(made->m_fValue, 0.0f) << c.rule;
        EXPECT_EQ(Eval("return getmetatable(made) == Counter"), "true") << c.rule;
        EXPECT_EQ(lua_gettop(L), 0) << c.rule;
    }
}

TEST_F(LuaClassTest, FieldsMethodsAndTheClassTable)
{
    ASSERT_EQ(Run("c = Counter()"), "");
    const struct
    {
        const char* rule;
        const char* chunk;
        const char* expected;
    } cases[] = {
        {"getmetatable gives the methods table", "return getmetatable(c) == Counter", "true"},
        {"a new field reads back", "c.note = 'kept' return c.note", "kept"},
        {"an absent field is nil", "return c.absent", "(nil)"},
        {"a field named like a method still reads the method", "c.Add = 5 return type(c.Add)", "function"},
        {"fields belong to one object", "c.note = 'kept' return Counter().note", "(nil)"},
        {"a method called with the colon", "return c:Add(2)", "2"},
        {"the same method through the class table", "return Counter.Add(c, 3)", "5"},
        {"a function added to the class later works on existing objects",
         "function Counter:Twice() return self:Add(0) * 2 end return c:Twice()", "10"},
    };
    // The cases run in order on the same c, so the values accumulate from case to case.
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.chunk), c.expected) << c.rule;
}

TEST_F(LuaClassTest, TextFormNamesTheClassAndTheAddress)
{
    ASSERT_EQ(Run("c = Counter()"), "");
    char address[32];
    // The text form is the class name followed by the object's address as %p prints it, in
    // parentheses.
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(GlobalCounter("c")));
    EXPECT_EQ(Eval("return tostring(c)"), std::string("Counter (") + address + ")");
}

TEST_F(LuaClassTest, WrongReceiverRaisesTheArgumentErrorNamingTheClass)
{
    const struct
    {
        const char* rule;
        const char* chunk;
        const char* expected;
    } cases[] = {
        {"another class's object", "Counter.Add(Other(), 1)", "Counter expected, got userdata"},
        {"a number", "Counter.Add(5)", "Counter expected, got number"},
        {"no receiver at all", "Counter.Add()", "Counter expected, got no value"},
        {"a dot call on an object", "local c = Counter() c.Add(1)", "Counter expected, got number"},
    };
    for (const auto& c : cases) {
        const std::string error = Run(c.chunk);
        EXPECT_NE(error.find("bad argument #1"), std::string::npos) << c.rule << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.rule << ": " << error;
    }
}

TEST_F(LuaClassTest, ReadersTakeTheirTypesAndRefuseOthersWithoutRaising)
{
    ASSERT_EQ(Run("c = Counter()"), "");
    const struct
    {
        const char* rule;
        const char* chunk;
        const char* accepted;
    } cases[] = {
        {"a number passes as text", "return c:SetLabel(12)", "true"},
        {"a text passes as text", "return c:SetLabel('twelve')", "true"},
        {"a table is no text", "return c:SetLabel({})", "false"},
        {"nil is no text", "return c:SetLabel(nil)", "false"},
        {"a numeric text passes as number", "return c:Add('2.5')", "2.5"},
        {"other text is no number", "return c:Add('2.5x')", "false"},
        {"a missing number", "return c:Add()", "false"},
        {"a boolean passes", "return c:SetFlag(true)", "true"},
        {"nil is no boolean", "return c:SetFlag(nil)", "false"},
        {"0 is no boolean", "return c:SetFlag(0)", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.chunk), c.accepted) << c.rule;
    EXPECT_EQ(GlobalCounter("c")->m_strLabel, "twelve");
    EXPECT_TRUE(GlobalCounter("c")->m_bFlag);
}

TEST_F(LuaClassTest, UnbalancedMethodLogsTheTwoStackLines)
{
    const LogWatch log;
    // A stack mismatch is logged on two lines, and the call itself succeeds.
    ASSERT_EQ(Run("Counter():Unbalanced()"), "");
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Error: Stack size error at function \"Counter::Unbalanced\".",
                                                        "       Correct stack size: 1, current size: 2."}));
}

TEST_F(LuaClassTest, ObjectArgumentErrorAfterCppObjectsLeaksNothing)
{
    ASSERT_EQ(Run("a = Counter() b = Counter()"), "");
    ASSERT_EQ(Run("a:Label(b, 'named')"), "");
    EXPECT_EQ(GlobalCounter("b")->m_strLabel, "named");

    // Here 7 stands where the other counter should be. The text is read first and the Tracked
    // object already exists, so the error is raised partway through the method.
    const std::string error = Run("a:Label(7, 'text')");
    EXPECT_NE(error.find("bad argument #1 to 'Label' (Counter expected, got number)"), std::string::npos) << error;
    EXPECT_EQ(Tracked::s_Live, 0) << "the method's C++ objects were destroyed before the error";

    EXPECT_EQ(Run("a:Label(b, 'again')"), "") << "an earlier error is not raised again";
    EXPECT_EQ(GlobalCounter("b")->m_strLabel, "again");
    EXPECT_EQ(Tracked::s_Live, 0);
}

TEST_F(LuaClassTest, ClosingTheStateDestroysEveryObjectItStillOwns)
{
    const int before = Counter::s_Live;
    ASSERT_EQ(Run("kept = Counter() also = Counter() detached = Counter()"), "");
    EXPECT_EQ(Counter::s_Live, before + 3);
    // Native code that keeps an object beyond the state removes the userdata's metatable first.
    Counter* detached = GlobalCounter("detached");
    // Without its metatable the userdata is no longer destroyed when the state closes. The test
    // therefore deletes the object itself.
    lua_getfield(L, LUA_GLOBALSINDEX, "detached");
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);

    Close();
    EXPECT_EQ(Counter::s_Live, before + 1) << "only the detached object outlives the state";
    delete detached;
}

TEST_F(LuaClassTest, NativeCodeMakesObjectsThroughTheScriptConstructor)
{
    const int before = Counter::s_Live;
    ASSERT_EQ(Run("function Counter:Tag() return 'tagged' end"), "");
    // The object is made by calling the global Counter, so methods a script added, such as Tag,
    // apply to it. It is stored in the global "Made", and the stack is left empty.
    Counter* made = NewLuaObject<Counter>(L, "Made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Counter::s_Live, before + 1);
    EXPECT_EQ(GlobalCounter("Made"), made) << "the global keeps the userdata";
    EXPECT_EQ(Eval("return Made:Tag()"), "tagged");

    const LogWatch log;
    // A constructor that returns anything other than an object of the class gives nullptr. A log
    // line names the type it returned, and no global is set.
    ASSERT_EQ(Run("setmetatable(Counter, {__call = function() return 5 end})"), "");
    EXPECT_EQ(NewLuaObject<Counter>(L, "Five"), nullptr);
    // Level 0 in error() adds no position, so the logged reason is exactly "no counters".
    ASSERT_EQ(Run("Counter = function() error('no counters', 0) end"), "");
    EXPECT_EQ(NewLuaObject<Counter>(L, "Failed"), nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Eval("return Five == nil and Failed == nil"), "true");
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "Error: the constructor of \"Counter\" gave a number, not an object of the class",
                                  "Error: the constructor of \"Counter\" failed: no counters"}));
}

TEST_F(LuaClassTest, ValueTextsForDebugOutput)
{
    // The returned values stay on the stack, eight of them, one of each kind of value.
    ASSERT_EQ(Run("return nil, true, false, 1.5, 'text', {}, print, coroutine.create(function() end)"), "");
    const std::vector<std::string> expected = {"(nil)", "(bool) TRUE", "(bool) FALSE", "(number) 1.500000",
                                               "text",  "(table)",     "(function)",   "(thread)"};
    ASSERT_EQ(lua_gettop(L), static_cast<int>(expected.size()));
    for (int i = 1; i <= lua_gettop(L); ++i)
        EXPECT_EQ(LuaValueToString(L, i), expected[i - 1]) << "value " << i;
    // A light userdata has no text form and gives an empty string.
    lua_pushlightuserdata(L, nullptr);
    EXPECT_EQ(LuaValueToString(L, -1), "");
}

TEST_F(LuaClassTest, GlobalReadersFollowTheReaderRulesAndLeaveTheStack)
{
    ASSERT_EQ(Run("text = 'name' number = '2.5' flag = true zero = 0"), "");
    std::string text;
    double number = 0.0;
    bool flag = false;
    EXPECT_TRUE(GetGlobalLuaString(L, "text", &text));
    EXPECT_EQ(text, "name");
    EXPECT_TRUE(GetGlobalLuaNumber(L, "number", &number));
    EXPECT_EQ(number, 2.5);
    EXPECT_TRUE(GetGlobalLuaBool(L, "flag", &flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(GetGlobalLuaBool(L, "zero", &flag)) << "0 is no boolean";
    EXPECT_FALSE(GetGlobalLuaString(L, "absent", &text));
    // "name" is no number. The failed read, like the failed read of "absent" before it, leaves its
    // output unchanged.
    EXPECT_FALSE(GetGlobalLuaNumber(L, "text", &number));
    EXPECT_EQ(text, "name");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaClassTest, ReadersOnAnEmptyStackRefuse)
{
    std::string text;
    float number = 0.0f;
    bool flag = false;
    // With nothing on the stack every reader refuses, and none of them raises an error.
    EXPECT_FALSE(GetLuaString(L, -1, &text));
    EXPECT_FALSE(GetLuaNumber(L, &number));
    EXPECT_FALSE(GetLuaBool(L, &flag));
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace

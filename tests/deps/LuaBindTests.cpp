// LuaJIT runs Lua code that calls back into C++ bound through luabind.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <luabind/luabind.hpp>
#include <luabind/object.hpp>

#include <stdexcept>
#include <string>

namespace {

// Plain C++ class that SetUp binds to Lua as Counter, with add and a value property backed by
// Value and SetValue.
class Counter
{
public:
    Counter() = default;
    explicit Counter(int start) : m_value(start) {}
    void Add(int n) { m_value += n; }
    int Value() const { return m_value; }
    void SetValue(int v) { m_value = v; }

private:
    int m_value = 0;
};

int Twice(int n)
{
    return 2 * n;
}

// Throws so that the pcall test can see a C++ exception arrive in Lua as an error carrying this
// text.
void Refuse(const std::string& why)
{
    throw std::runtime_error("refused: " + why);
}

class LuaState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        // luaL_openlibs supplies the jit table that the first test reads. luabind::open runs
        // before the module registration below.
        luaL_openlibs(L);
        luabind::open(L);
        luabind::module(L)[luabind::class_<Counter>("Counter")
                               .def(luabind::constructor<>())
                               .def(luabind::constructor<int>())
                               .def("add", &Counter::Add)
                               .property("value", &Counter::Value, &Counter::SetValue),
                           luabind::def("twice", &Twice), luabind::def("refuse", &Refuse)];
    }
    void TearDown() override
    {
        // An ASSERT in SetUp can return with L still null, so the state is closed only when it was
        // made.
        if (L)
            lua_close(L);
    }

    // Runs a chunk; returns the Lua error text, empty on success.
    std::string Run(const char* chunk)
    {
        // On failure luaL_dostring leaves the error value on the stack. It is read, with a
        // fallback when it is not a string, then popped so the stack stays balanced across runs.
        if (luaL_dostring(L, chunk) == 0)
            return {};
        std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return err;
    }

    lua_State* L = nullptr;
};

} // namespace

TEST_F(LuaState, RunsUnderLuaJit21WithTheCompilerOn)
{
    // For i from 1 to 100000, i % 7 cycles 1..6,0. The 14285 full cycles sum to 14285 * 21 =
    // 299985, and the last five values 1..5 add 15, giving 300000.
    ASSERT_EQ(Run("version = jit.version; on = jit.status()"
                  "local s = 0 for i = 1, 100000 do s = s + i % 7 end sum = s"),
              "");
    const luabind::object g = luabind::globals(L);
    EXPECT_EQ(luabind::object_cast<std::string>(g["version"]).rfind("LuaJIT 2.1", 0), 0u);
    EXPECT_TRUE(luabind::object_cast<bool>(g["on"]));
    EXPECT_EQ(luabind::object_cast<int>(g["sum"]), 300000);
}

TEST_F(LuaState, LuaCallsBoundFunctionsAndClasses)
{
    // 10 plus twice(15) = 30 gives 40, and add(2) gives 42. The property write and read go through
    // SetValue and Value without changing it.
    ASSERT_EQ(Run("local c = Counter(10) c:add(twice(15)) c:add(2) c.value = c.value * 1 result = c.value"), "");
    EXPECT_EQ(luabind::object_cast<int>(luabind::globals(L)["result"]), 42);
}

TEST_F(LuaState, LuaChangesAnObjectOwnedByCpp)
{
    Counter counter(5);
    // Lua gets a pointer to the stack object, so its changes land in counter: 5 + 7 = 12, then +
    // 100 = 112.
    luabind::globals(L)["shared"] = &counter;
    ASSERT_EQ(Run("shared:add(7) shared.value = shared.value + 100"), "");
    EXPECT_EQ(counter.Value(), 112);
}

TEST_F(LuaState, CppExceptionBecomesALuaErrorThatPcallCatches)
{
    ASSERT_EQ(Run("ok, message = pcall(refuse, 'no fuel')"), "");
    const luabind::object g = luabind::globals(L);
    EXPECT_FALSE(luabind::object_cast<bool>(g["ok"]));
    EXPECT_NE(luabind::object_cast<std::string>(g["message"]).find("refused: no fuel"), std::string::npos);
    // The state is still usable afterwards.
    EXPECT_EQ(Run("after = twice(4)"), "");
    EXPECT_EQ(luabind::object_cast<int>(g["after"]), 8);
}

TEST_F(LuaState, CppCallsALuaFunction)
{
    ASSERT_EQ(Run("function scale(x, k) return x * k + 1 end"), "");
    // Calls the global scale defined above: 6 * 7 + 1 = 43.
    const int scaled = luabind::call_function<int>(L, "scale", 6, 7);
    EXPECT_EQ(scaled, 43);
}

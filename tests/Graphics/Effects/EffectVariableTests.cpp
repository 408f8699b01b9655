/*
 * Checks how EffectVariable types itself and how it bounds arrays, then how a copy shares storage
 * and how each type is dumped to the log. The typing and dump tests are tables of cases: each case
 * gets a fresh variable, runs its own assignment lambda and compares the results. Messages are
 * read from a LogWatch started just before the step under test, so earlier set-up logs nothing
 * into the comparison.
 */
#include "Engine/EffectVariable.h"
#include "Log.h"
#include "LogWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The x components are 1, 5, 9, 13 and 17, so a case that ends on kVectors[2] expects a vectorX of
// 9.
const D3DXVECTOR4 kVectors[5] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}};
// The cases only pass these as a source and compare counts, never element values.
D3DXMATRIX g_Matrices[5];

// The log messages since the watch started, each without its time stamp.
std::vector<std::string> Logged(const LogWatch& watch)
{
    std::vector<std::string> messages = watch.Messages();
    // A log that ends in a line feed, as the dump test's final "\n" makes it, would otherwise
    // compare with one extra empty string.
    if (!messages.empty() && messages.back().empty())
        messages.pop_back();
    return messages;
}

// One row of expected results: type, DWORD payload, vector x, both array counts, the setter's
// return and the exact log lines.
struct TypingCase
{
    const char* rule;
    // Applied with SetMaxArrayLength before the watch starts, so only the assignment's messages
    // are compared.
    uint32_t maxArrayLength;
    std::function<uint32_t(EffectVariable&)> assign; // returns what SetVectorArray returned, else 0
    EffectVariable::Type type;
    DWORD value;
    float vectorX;
    uint32_t vectorCount;
    uint32_t matrixCount;
    uint32_t returned;
    std::vector<std::string> log;
};

TEST(EffectVariable, TypingAndArrayRules)
{
    const std::vector<TypingCase> cases = {
        {"a fresh variable is undefined with zero payloads",
         0,
         [](EffectVariable&) { return 0u; },
         EffectVariable::TVUndefined,
         0,
         0.0f,
         0,
         0,
         0,
         {}},
        {"the first typed assignment fixes the type; another type is dropped",
         0,
         [](EffectVariable& v) {
             v.SetDWORD(7);
             // The type is already TVDWORD, so this vector is dropped and vectorX stays 0.
             v.SetVector(kVectors[1]);
             return 0u;
         },
         EffectVariable::TVDWORD,
         7,
         0.0f,
         0,
         0,
         0,
         {}},
        {"an assignment of the same type replaces the value",
         0,
         [](EffectVariable& v) {
             v.SetVector(kVectors[0]);
             v.SetVector(kVectors[2]);
             // The DWORD is of another type and is dropped, so the value stays 0.
             v.SetDWORD(3);
             return 0u;
         },
         EffectVariable::TVVector,
         0,
         9.0f,
         0,
         0,
         0,
         {}},
        {"an array assignment retypes a DWORD variable",
         3,
         [](EffectVariable& v) {
             v.SetDWORD(7);
             // The earlier 7 survives the retyping: the case expects value 7 beside two vectors,
             // and a return of 2.
             return v.SetVectorArray(kVectors, 2);
         },
         EffectVariable::TVVectorArray,
         7,
         0.0f,
         2,
         0,
         2,
         {}},
        {"five vectors into room for three: logged, three applied",
         3,
         [](EffectVariable& v) { return v.SetVectorArray(kVectors, 5); },
         EffectVariable::TVVectorArray,
         0,
         0.0f,
         3,
         0,
         3,
         {"Error: constant float4 vector array too big (5 > 3) [Water: Colors]"}},
        {"exactly three vectors fit without a message",
         3,
         [](EffectVariable& v) { return v.SetVectorArray(kVectors, 3); },
         EffectVariable::TVVectorArray,
         0,
         0.0f,
         3,
         0,
         3,
         {}},
        {"no array room: every non-empty array is logged and nothing applied",
         0,
         [](EffectVariable& v) { return v.SetVectorArray(kVectors, 1); },
         EffectVariable::TVVectorArray,
         0,
         0.0f,
         0,
         0,
         0,
         {"Error: constant float4 vector array too big (1 > 0) [Water: Colors]"}},
        {"five matrices into room for three: logged, three applied",
         3,
         [](EffectVariable& v) {
             // The return value is not checked, so the lambda returns 0 to match the case's
             // expected value.
             v.SetMatrixArray(g_Matrices, 5);
             return 0u;
         },
         EffectVariable::TVMatrixArray,
         0,
         0.0f,
         0,
         3,
         0,
         {"Error: constant float4x4 matrix array too big (5 > 3) [Water: Colors]"}},
        {"a matrix array of 0: no message, retyped, nothing applied",
         0,
         [](EffectVariable& v) {
             // Unlike a vector array of 1 with no room, a count of 0 logs nothing, yet the type
             // still changes to TVMatrixArray.
             v.SetMatrixArray(g_Matrices, 0);
             return 0u;
         },
         EffectVariable::TVMatrixArray,
         0,
         0.0f,
         0,
         0,
         0,
         {}},
        {"an array of the other kind retypes again",
         4,
         [](EffectVariable& v) {
             v.SetVectorArray(kVectors, 2);
             // The vector count of 2 is kept when the type moves to TVMatrixArray, so both counts
             // are checked.
             v.SetMatrixArray(g_Matrices, 1);
             return 0u;
         },
         EffectVariable::TVMatrixArray,
         0,
         0.0f,
         2,
         1,
         0,
         {}},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // A fresh variable for each case keeps one row's fixed type from reaching the next.
        EffectVariable variable("Colors", "Water");
        variable.SetMaxArrayLength(c.maxArrayLength);
        const LogWatch watch;
        EXPECT_EQ(c.assign(variable), c.returned);
        EXPECT_EQ(variable.GetType(), c.type);
        // The value pointer is dereferenced even when the variable is undefined, so GetValue must
        // return a valid pointer there too.
        EXPECT_EQ(*variable.GetValue(), c.value);
        EXPECT_EQ(variable.GetVector()->x, c.vectorX);
        EXPECT_EQ(variable.GetVectorArrayCount(), c.vectorCount);
        EXPECT_EQ(variable.GetMatrixArrayCount(), c.matrixCount);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // No case sets a plain matrix, so every row expects the identity default.
        EXPECT_TRUE(*variable.GetMatrix() == identity) << "the matrix stays the identity";
        EXPECT_EQ(Logged(watch), c.log);
    }
}

TEST(EffectVariable, CopySharesTheArrayStorageOfItsSource)
{
    D3DXVECTOR4 storage[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
    EffectVariable source("Lights", "Basic");
    source.SetMaxArrayLength(2);
    source.SetVectorArray(storage, 2);

    const EffectVariable copy = source;
    // The change is made after the copy, so the copy reading 42 shows that it points at the
    // caller's array rather than holding its own elements; storage must outlive both variables.
    storage[1].y = 42.0f;

    EXPECT_EQ(copy.GetName(), "Lights");
    EXPECT_EQ(copy.GetEffectName(), "Basic");
    EXPECT_EQ(copy.GetType(), EffectVariable::TVVectorArray);
    ASSERT_EQ(copy.GetVectorArrayCount(), 2u);
    EXPECT_EQ(copy.GetVectorArray()[1].y, 42.0f);
}

struct DumpCase
{
    const char* layout;
    std::function<void(EffectVariable&)> assign;
    std::vector<std::string> lines;
};

TEST(EffectVariable, DumpLayouts)
{
    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2.0f, 3.0f, 4.0f);
    // Static, so the capture-less lambda in the last case can name it, and it outlives the
    // variable that points at it.
    static D3DXMATRIX matrices[1];
    matrices[0] = scaled;
    const std::vector<DumpCase> cases = {
        {"undefined", [](EffectVariable&) {}, {"TVUndefined:?;"}},
        {"a DWORD as a signed number", [](EffectVariable& v) { v.SetDWORD(static_cast<DWORD>(-5)); }, {"TVDWORD:-5"}},
        {"a vector",
         [](EffectVariable& v) { v.SetVector(kVectors[0]); },
         {"TVVector:(1.000000, 2.000000, 3.000000, 4.000000)"}},
        {"a matrix on four lines",
         [&](EffectVariable& v) { v.SetMatrix(scaled); },
         {"TVMatrix:(2.000000, 0.000000, 0.000000, 0.000000", "          0.000000, 3.000000, 0.000000, 0.000000",
          "          0.000000, 0.000000, 4.000000, 0.000000", "          0.000000, 0.000000, 0.000000, 1.000000)"}},
        {"a texture", [](EffectVariable& v) { v.SetTexture(nullptr); }, {"TVTexture:(-----)"}},
        {"two vectors of an array on one line",
         [](EffectVariable& v) {
             v.SetMaxArrayLength(2);
             // The two elements form one log line: the expected strings are adjacent literals
             // joined into a single string.
             v.SetVectorArray(kVectors, 2);
         },
         {"TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
          "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)"}},
        {"a matrix of an array on four lines",
         [](EffectVariable& v) {
             v.SetMaxArrayLength(1);
             v.SetMatrixArray(matrices, 1);
         },
         {"TVMatrixArray[0]:(2.000000, 0.000000, 0.000000, 0.000000",
          "                  0.000000, 3.000000, 0.000000, 0.000000",
          "                  0.000000, 0.000000, 4.000000, 0.000000",
          "                  0.000000, 0.000000, 0.000000, 1.000000)"}},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.layout);
        EffectVariable variable("V", "E");
        // The assignment runs before the watch starts, so any message from SetMaxArrayLength is
        // not part of the layout.
        c.assign(variable);
        const LogWatch watch;
        variable.Dump();
        // Ends the dump's last line; Logged then drops any trailing empty entry this leaves.
        LogPrintf(&g_Log, "\n");
        EXPECT_EQ(Logged(watch), c.lines);
    }
}

} // namespace

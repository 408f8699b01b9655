/*
 * Tests the effect loader. EffectLoader::LoadFromText turns an XML text into an Effect; the tests
 * then check its techniques, passes, variable bindings, the loader's messages and the bounds past
 * which a text is refused whole. The fixture binds the process-wide DeviceStateManager to the
 * shared recording device, which sits over the real one. Applying a pass through the manager
 * leaves a list of recorded calls, which the tests compare with what the XML declared. Scripted
 * device results and lowered caps drive the failure and fallback paths. The shipped effect set is
 * loaded from resource storage to check every file, its shaders and how the manager chooses among
 * them.
 */
#include "EffectTestDevice.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/DiskStorage.h"
#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/EffectManager.h"
#include "Engine/EffectShaderNames.h"
#include "Engine/EffectStateNames.h"
#include "Engine/IStorageFile.h"
#include "Engine/ResourceStorage.h"
#include "HostilePatterns.h"
#include "LogWatch.h"
#include "ReaderStressTexts.h"
#include "TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;
using Record = RecordingDevice::Record;
using ::testing::IsSupersetOf;

// Builds a readable dump of recorded calls, one per line, for failure output. The call enum is
// printed as its integer because Record holds no name for it.
std::string Describe(const std::vector<Record>& records)
{
    std::ostringstream text;
    for (const Record& r : records)
        text << "\n  call " << static_cast<int>(r.call) << " index " << r.index << " type " << r.type << " value "
             << r.value << " object " << r.object;
    return text.str();
}

// Builds the record that a SetRenderState call leaves. The braces fill call, index, type and value
// in that order. Render states have no stage, so the index is 0, and any later members keep their
// defaults so the record compares equal to a recorded one.
Record Rs(D3DRENDERSTATETYPE type, DWORD value)
{
    return {Call::SetRenderState, 0, static_cast<DWORD>(type), value};
}
// Builds the expected record of a texture-stage state, with the stage carried in the index field
// where Rs puts 0.
Record Tss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    return {Call::SetTextureStageState, stage, static_cast<DWORD>(type), value};
}

// What one load produced, kept together so a single call can return it. The messages are copied
// out because the loader that held them is gone once Load returns.
struct Loaded
{
    bool result = false;
    Effect effect;
    std::vector<std::string> messages;
};

// Uses a fresh loader for each text so messages from one case never carry into the next. The text
// is passed as a pointer and a length, so it need not end in a NUL.
Loaded Load(const std::string& text)
{
    Loaded loaded;
    EffectLoader loader;
    loaded.result = loader.LoadFromText(text.data(), text.size(), loaded.effect);
    loaded.messages = loader.GetMessages();
    return loaded;
}

// "name:passes" for every technique.
std::vector<std::string> Techniques(const Effect& effect)
{
    // Yields for example "T:1" for a technique named T with one pass, and ":1" for an unnamed one.
    std::vector<std::string> names;
    for (size_t i = 0; i < effect.GetTechniqueCount(); ++i)
        names.push_back(effect.GetTechnique(i).GetName() + ":" + std::to_string(effect.GetTechnique(i).GetPassCount()));
    return names;
}

// "name@pass,pass" for every variable of the technique, sorted.
std::vector<std::string> Variables(const Technique& technique)
{
    // Only passes 0 to 7 are probed, so use in a higher pass would not show. Sorting makes the
    // result independent of the order in which GetVariables yields its entries. A variable linked
    // from pass 0 alone reads "Filter@0,", and one used by no probed pass reads "Name@".
    std::vector<std::string> names;
    for (const auto& entry : technique.GetVariables()) {
        std::string text = entry.first + "@";
        for (uint32_t pass = 0; pass < 8; ++pass)
            if (technique.IsVariableUsedInPass(pass, entry.first))
                text += std::to_string(pass) + ",";
        names.push_back(text);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every shader and state test binds the manager to the recording device over the shared one.
class EffectLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the shared real device. A failed assertion here stops the test before
        // BindFresh touches the manager.
        ASSERT_TRUE(SharedRealDevice().IsValid());
        BindFresh();
    }
    void TearDown() override
    {
        // Drops scripted device results so a failure injected in one test cannot reach the next.
        // It also unbinds any shaders that applied passes left set on the real device.
        Device().ClearScripts();
        Real()->SetPixelShader(nullptr);
        Real()->SetVertexShader(nullptr);
    }
    void BindFresh()
    {
        // The manager is one instance for the whole process. A test that returns through a failed
        // ASSERT between PushStates and PopStates leaves its save level raised, so the stack is
        // unwound to level 0 first.
        while (Manager().GetSaveLevel() > 0)
            Manager().PopStates();
        Manager().SetDevice(&Device());
        // Primes COLOROP and ALPHAOP of all 8 stages to MODULATE through the manager, so every
        // test starts from the same cached value for these states.
        for (DWORD stage = 0; stage < 8; ++stage) {
            Manager().SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            Manager().SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        }
        // Drops the priming calls, so the records that follow hold only what the code under test
        // sends.
        Device().ClearRecords();
    }
    // What applying the pass sends, from a freshly bound cache.
    std::vector<Record> Sent(Technique& technique, int pass)
    {
        // Each call starts from the same primed cache, so what one pass sends does not depend on
        // passes applied before it.
        BindFresh();
        // The push and pop around ApplyPass undo the pass's changes. Any calls PopStates makes
        // while restoring are recorded as well, which is why the cases test with a superset and a
        // zero count rather than an exact list.
        Manager().PushStates();
        technique.ApplyPass(pass);
        Manager().PopStates();
        std::vector<Record> records;
        // Keeps the three state calls only. Shader, constant and texture calls are left out of the
        // comparison.
        for (const Record& record : Device().Records())
            if (record.call == Call::SetRenderState || record.call == Call::SetTextureStageState ||
                record.call == Call::SetSamplerState)
                records.push_back(record);
        return records;
    }

    // All three accessors reach shared objects that outlive the test, so anything they hold must
    // be reset by BindFresh and TearDown.
    RecordingDevice& Device() { return SharedRecordingDevice(); }
    IDirect3DDevice9* Real() { return SharedRealDevice().Device(); }
    DeviceStateManager& Manager() { return DeviceStateManager::Instance(); }
};

// Wraps a body in an XML declaration and an Effect root named Test. That name is what later
// messages show, as in "Effect Test: ...".
std::string InEffect(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<Effect><Name>Test</Name>" + body + "</Effect>";
}

// One row of the table-driven load test. The rule labels the failure trace. The sent records must
// appear among what the first pass sends, and the notSent records must not appear at all.
struct LoadCase
{
    const char* rule;
    std::string text;
    bool result;
    std::vector<std::string> techniques;
    std::vector<std::string> variables; // of the first technique
    std::vector<std::string> messages;
    std::vector<Record> sent = {}; // among what the first pass of the first technique sends
    std::vector<Record> notSent = {};
};

TEST_F(EffectLoaderTest, ReadsTechniquesPassesAndBindingsAndReportsFaultyElements)
{
    // The transform names the loader lists when it meets an unknown one. WORLD is not among them,
    // which the transform case relies on.
    const std::string transforms = "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, "
                                   "TEXTURE6, TEXTURE7, VIEW";
    // Each case gives a text together with the result, the technique list, the variables, the
    // messages and the state calls that loading and applying it must yield.
    const std::vector<LoadCase> cases = {
        {"element names in any case; literal and linked states",
         InEffect("<technique><Name>T</Name><PASS><RenderState State=\"CullMode\" Value=\"None\"/>"
                  "<Stage><TextureStageState State=\"colorop\" Value=\"Modulate2x\"/>"
                  "<SamplerState State=\"MinFilter\" Value=\"Variable:Filter\"/></Stage></PASS></technique>"),
         true,
         {"T:1"},
         {"Filter@0,"},
         {},
         {Rs(D3DRS_CULLMODE, D3DCULL_NONE), Tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X)}},
        {"Variable:TextureFactor binds ColorOp to that variable; a bare Variable: binds the empty name",
         InEffect("<Technique><Pass><Stage><TextureStageState State=\"ColorOp\" Value=\"variable:TextureFactor\"/>"
                  "<TextureStageState State=\"AlphaOp\" Value=\"Variable:\"/></Stage></Pass></Technique>"),
         true,
         {":1"},
         {"@0,", "TextureFactor@0,"},
         {}},
        {"an attribute written state is not found; a missing Value is reported",
         InEffect("<Technique><Pass><RenderState state=\"CullMode\" Value=\"None\"/>"
                  "<RenderState State=\"CullMode\"/><Stage><Texture/></Stage></Pass></Technique>"),
         true,
         {":1"},
         {},
         {"Error: RenderState without attribute State: skipped.",
          "Error: RenderState without attribute Value: skipped.", "Error: Texture without attribute Value: skipped."},
         {},
         {Rs(D3DRS_CULLMODE, D3DCULL_NONE)}},
        {"unknown state and rejected value name what was expected; nothing is bound",
         InEffect("<Technique><Pass><RenderState State=\"NoSuchState\" Value=\"1\"/>"
                  "<RenderState State=\"CullMode\" Value=\"Sideways\"/></Pass></Technique>"),
         true,
         {":1"},
         {},
         {"Error: Find: NoSuchState; expected: " +
              [] {
                  // The expected description is taken from RenderStateFromName itself, so the case
                  // follows whatever list of names that function reports rather than a copy of it.
                  std::string description;
                  RenderStateFromName("NoSuchState", description);
                  return description;
              }() +
              ".",
          "Error: Find: Sideways; expected: " +
              [] {
                  std::string description;
                  // In the same way, the list of values CullMode accepts comes from
                  // RenderStateValue.
                  RenderStateValue("Sideways", D3DRS_CULLMODE, description);
                  return description;
              }() +
              "."}},
        {"a Disabled technique after a pass is dropped with its passes",
         InEffect(
             "<Technique><Name>A</Name><Pass/><Disabled/></Technique><Technique><Name>B</Name><Pass/></Technique>"),
         true,
         {"B:1"},
         {},
         {}},
        {"a pass whose first child is Disabled is dropped; the next pass takes its index",
         InEffect("<Technique><Pass><Disabled/><RenderState State=\"FogEnable\" Value=\"Variable:A\"/></Pass>"
                  "<Pass><RenderState State=\"FogEnable\" Value=\"Variable:B\"/></Pass></Technique>"),
         true,
         {":1"},
         {"B@0,"},
         {}},
        {"Disabled in a stage keeps what was read before it",
         InEffect("<Technique><Pass><Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate4x\"/><Disabled/>"
                  "<Texture Value=\"Variable:Diffuse\"/></Stage></Pass></Technique>"),
         true,
         {":1"},
         {},
         {},
         {Tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X)}},
        {"the second Stage is stage 1 even when the first is empty",
         InEffect("<Technique><Pass><Stage/><Stage><TextureStageState State=\"ColorOp\" Value=\"Add\"/></Stage>"
                  "</Pass></Technique>"),
         true,
         {":1"},
         {},
         {},
         {Tss(1, D3DTSS_COLOROP, D3DTOP_ADD)}},
        {"a ninth Stage is refused whole",
         InEffect("<Technique><Pass><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/>"
                  "<Stage><Texture Value=\"Variable:Ninth\"/></Stage></Pass></Technique>"),
         true,
         {":1"},
         {},
         {"Error: Stage 8: only stages 0 to 7 exist."}},
        {"a texture value that is no link warns and binds nothing",
         InEffect("<Technique><Pass><Stage><Texture Value=\"0\"/></Stage></Pass></Technique>"),
         true,
         {":1"},
         {},
         {"Warning: Texture value is not a variable(\"0\")."}},
        {"transforms: WORLD is unknown, a literal is refused, a link binds",
         InEffect("<Technique><Pass><Transform State=\"WORLD\" Value=\"Variable:W\"/>"
                  "<Transform State=\"TEXTURE0\" Value=\"1\"/><Transform State=\"texture1\" Value=\"Variable:T\"/>"
                  "</Pass></Technique>"),
         true,
         {":1"},
         {"T@0,"},
         {"Error: Find WORLD; Expected: " + transforms + "\n", "Transformation value must be variable\n"}},
        {"a root other than Effect yields false and adds nothing", "<Other><Name>X</Name></Other>", false, {}, {}, {}},
        {"an empty text yields false without a message", "", false, {}, {}, {}},
        {"a text that is not well-formed XML is refused whole",
         "<Effect><Name>Cut</Name><Technique><Pass><RenderState State=\"CullMode\" Value=\"None\"/>",
         false,
         {},
         {},
         {"Error: effect text is not well-formed XML: Error reading Element value. (row 0, column 0)."}},
        {"two Effect elements: both techniques, the last name",
         "<Effect><Name>First</Name><Technique><Name>A</Name></Technique></Effect>"
         "<Effect><Name>Second</Name><Technique><Name>B</Name></Technique></Effect>",
         true,
         {"A:0", "B:0"},
         {},
         {}},
    };
    // Every case is checked in stages: result, techniques and messages first. Variables and sent
    // states are checked only when the effect has a technique, and a pass, to examine.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Loaded loaded = Load(c.text);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(Techniques(loaded.effect), c.techniques);
        EXPECT_EQ(loaded.messages, c.messages);
        // Texts refused or holding no technique stop here, because GetTechnique(0) would have
        // nothing to return.
        if (loaded.effect.GetTechniqueCount() == 0)
            continue;
        Technique& technique = loaded.effect.GetTechnique(0);
        EXPECT_EQ(Variables(technique), c.variables);
        if (technique.GetPassCount() == 0)
            continue;
        // Only the first pass of the first technique is applied. In the case where a Disabled pass
        // is dropped, this is the pass that took index 0.
        const std::vector<Record> sent = Sent(technique, 0);
        EXPECT_THAT(sent, IsSupersetOf(c.sent)) << Describe(sent);
        // A record must be absent outright. For example, the lower-case "state" attribute must
        // leave CullMode None unsent, because that RenderState element is skipped.
        for (const Record& record : c.notSent)
            EXPECT_EQ(std::count(sent.begin(), sent.end(), record), 0) << Describe(sent);
    }
}

// An Effect whose deepest element, a technique's name, lies depth levels down: Effect, then
// depth - 3 levels of Group elements, the Technique and its Name.
std::string NestedEffect(int depth)
{
    // Depth counts Effect, the Group levels, Technique and its Name. For a depth of 256 that is 1
    // + 253 + 1 + 1 levels. The newline after the effect's Name puts every Group on row 2 of the
    // text.
    std::string text = "<Effect><Name>Deep</Name>\n";
    for (int i = 0; i < depth - 3; ++i)
        text += "<Group a=\"x>y\">";
    text += "<Technique><Name>T</Name></Technique>";
    for (int i = 0; i < depth - 3; ++i)
        text += "</Group>";
    return text + "</Effect>";
}

TEST_F(EffectLoaderTest, TextsNestedDeeperThanTheBoundAreRefusedBeforeParsing)
{
    // 20,000 levels are far beyond the bound. The refusal reports the row and column where the
    // nesting first passes 256, on row 2, where the Groups begin.
    const Loaded deepest = Load(NestedEffect(20000));
    EXPECT_FALSE(deepest.result);
    EXPECT_EQ(deepest.messages, (std::vector<std::string>{"Error: effect text is not well-formed XML: elements "
                                                          "nested deeper than 256 (row 2, column 3826)."}));
    // One level past the bound gives exactly one message.
    const Loaded justTooDeep = Load(NestedEffect(257));
    EXPECT_FALSE(justTooDeep.result);
    EXPECT_EQ(justTooDeep.messages.size(), 1u);
    // Exactly at the bound the text loads, and the effect's name is read from its Name element.
    const Loaded atTheBound = Load(NestedEffect(256));
    EXPECT_TRUE(atTheBound.result) << "a bound of 256 levels, comments and empty elements not counted";
    EXPECT_TRUE(atTheBound.messages.empty());
    EXPECT_EQ(atTheBound.effect.GetName(), "Deep");

    // The parser ends a "<?" section at its first ">" (a declaration at the first ">" outside
    // its quoted values), so must the scan before it.
    for (const char* opening : {"<?x>", "<?xml version=\"1.0\">"}) {
        SCOPED_TRACE(opening);
        const Loaded loaded = Load(opening + NestedEffect(20000));
        EXPECT_FALSE(loaded.result);
        ASSERT_EQ(loaded.messages.size(), 1u);
        // An rfind at position 0 tests for a prefix, leaving the column unchecked.
        EXPECT_EQ(loaded.messages[0].rfind("Error: effect text is not well-formed XML: elements nested deeper than "
                                           "256 (row 2, column ",
                                           0),
                  0u)
            << loaded.messages[0];
    }
}

// An element with more attributes than any file of ours has is refused before the parser
// compares them pair by pair; at the bound the effect loads.
TEST_F(EffectLoaderTest, AnElementWithMoreThan256AttributesIsRefusedBeforeParsing)
{
    // The two spaces before "<Technique" on row 2 put its "<" at column 3 when counting from 1,
    // the position the refusal names.
    const auto effect = [](int attributes) {
        return "<Effect><Name>Many</Name>\n  <Technique" + ReaderStressTexts::Attributes(attributes) +
               "><Name>T</Name></Technique></Effect>";
    };
    // 256 attributes sit at the bound and load. 257 and up are refused, including the very large
    // counts.
    const struct
    {
        int attributes;
        bool loads;
    } cases[] = {{256, true}, {257, false}, {30000, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const Loaded loaded = Load(effect(c.attributes));
        EXPECT_EQ(loaded.result, c.loads);
        if (c.loads) {
            EXPECT_TRUE(loaded.messages.empty());
            EXPECT_EQ(Techniques(loaded.effect), (std::vector<std::string>{"T:0"}));
        } else {
            EXPECT_EQ(loaded.messages,
                      (std::vector<std::string>{"Error: effect text is not well-formed XML: an element "
                                                "with more than 256 attributes (row 2, column 3)."}));
            // A refused text leaves the effect without any technique.
            EXPECT_EQ(loaded.effect.GetTechniqueCount(), 0u);
        }
    }
}

TEST_F(EffectLoaderTest, ConditionsAndNames)
{
    // The Name's leading and trailing white space is dropped and the inner run of a newline and a
    // space becomes one space: "  Two\n words " gives "Two words".
    Loaded loaded = Load("<Effect><Name>  Two\n words </Name><Condition><Texture>Diffuse</Texture><Texture/>"
                         "<Texture Type=\"Cube\">Environment</Texture></Condition>"
                         "<Condition><Texture>Light</Texture></Condition></Effect>");
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.effect.GetName(), "Two words") << "plain text is condensed";
    // The first Condition gives Diffuse and Environment, since its empty Texture adds nothing. The
    // second Condition appends Light after them, so Environment is index 1.
    ASSERT_EQ(loaded.effect.GetConditions().size(), 3u) << "the empty Texture adds nothing; Conditions add up";
    EXPECT_EQ(loaded.effect.GetConditions()[1].textureName, "Environment");
    EXPECT_EQ(loaded.effect.GetConditions()[1].type, "Cube");
    // A Texture without a Type attribute gets an empty type.
    EXPECT_EQ(loaded.effect.GetConditions()[0].type, "");
}

// What an effect holds that every material's copy of it holds too.
struct Declared
{
    // The five counts that the bounds test compares. A value-initialised Declared, all zero, is
    // what a refused text must leave behind.
    size_t techniques;
    size_t passes;
    size_t bindings;
    size_t variables;
    size_t conditions;
    bool operator==(const Declared& other) const
    {
        return techniques == other.techniques && passes == other.passes && bindings == other.bindings &&
               variables == other.variables && conditions == other.conditions;
    }
};

std::ostream& operator<<(std::ostream& out, const Declared& d)
{
    return out << d.techniques << " techniques, " << d.passes << " passes, " << d.bindings << " bindings, "
               << d.variables << " variables, " << d.conditions << " conditions";
}

// Passes and variables are summed technique by technique, so a variable name read by two
// techniques counts twice. This is the counting that the "512 variables" case and its limit use.
Declared DeclaredBy(const Effect& effect)
{
    Declared declared = {effect.GetTechniqueCount(), 0, 0, 0, effect.GetConditions().size()};
    for (size_t t = 0; t < effect.GetTechniqueCount(); ++t) {
        const Technique& technique = effect.GetTechnique(t);
        declared.passes += technique.GetPassCount();
        declared.variables += technique.GetVariables().size();
        // Bindings are summed over every pass of every technique, the total the 4,096 limit
        // applies to.
        for (size_t p = 0; p < technique.GetPassCount(); ++p)
            declared.bindings += technique.GetPass(p).GetBindingCount();
    }
    return declared;
}

std::string Repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A technique named T of the passes given.
std::string TechniqueOf(const std::vector<std::string>& passes)
{
    // Wraps each given string in its own Pass element, so the pass count equals the vector's size.
    std::string text = "<Technique><Name>T</Name>";
    for (const std::string& pass : passes)
        text += "<Pass>" + pass + "</Pass>";
    return text + "</Technique>";
}

// One binding with a literal value. It adds a binding but no variable.
const char kLiteral[] = "<RenderState State=\"TextureFactor\" Value=\"1\"/>";

// Render states reading the variables V<first> to V<last>.
std::string LinkedStates(int first, int last)
{
    // Each state adds one binding and one variable. LinkedStates(0, 255) yields 256 of each, V0 to
    // V255.
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "<RenderState State=\"TextureFactor\" Value=\"Variable:V" + std::to_string(i) + "\"/>";
    return text;
}

// Condition textures D<first> to D<last> in one Condition element.
std::string ConditionOf(int first, int last)
{
    // Each Texture adds one condition texture, D<first> to D<last> inclusive.
    std::string text = "<Condition>";
    for (int i = first; i <= last; ++i)
        text += "<Texture>D" + std::to_string(i) + "</Texture>";
    return text + "</Condition>";
}

// A pass of every kind of binding once: a texture-stage state, a sampler state, a texture, a
// transform, a vertex and a pixel shader constant, a vertex and a pixel shader and a render state;
// the texture and the transform read the variables Map and Matrix.
std::string EveryKindOfBinding()
{
    // Nine bindings in all, of which only Map and Matrix are variables. Adding 1015 literals fills
    // its pass to 1,024 bindings.
    return "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/><SamplerState State=\"MinFilter\" "
           "Value=\"Linear\"/><Texture Value=\"Variable:Map\"/></Stage>"
           "<Transform State=\"View\" Value=\"Variable:Matrix\"/>"
           "<VertexShaderConstant Type=\"Float4\" Register=\"0\" Value=\"(1, 2, 3, 4)\"/>"
           "<PixelShaderConstant Type=\"Float4\" Register=\"0\" Value=\"(1, 2, 3, 4)\"/>"
           "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"Position\"/>"
           "</Stream></Declaration><Code>vs_1_1\ndcl_position v0\nmov oPos, v0</Code></VertexShader>"
           "<PixelShader><Code>ps_1_1\nmov r0, v0</Code></PixelShader>" +
           std::string(kLiteral);
}

// Each limit of what one effect may declare at it and one past, by fixed counts: 16 techniques,
// 16 passes in a technique, 4,096 bindings and 512 variables over all the techniques, 16
// condition textures, names of 255 bytes. Past a limit the text is refused whole with one message
// naming the count and the limit, and the effect keeps no technique and no condition.
TEST_F(EffectLoaderTest, WhatAnEffectMayDeclareIsBoundedAndATextPastABoundRefusedWhole)
{
    // Bounds are tested at 255 and 256 bytes so that each name kind is checked exactly at its
    // limit and one past it.
    const std::string name255(255, 'n');
    const std::string name256(256, 'n');
    const std::string onePass = TechniqueOf({kLiteral});
    const std::vector<std::string> sixteenPasses(16, kLiteral);
    const std::vector<std::string> seventeenPasses(17, kLiteral);
    // 1,024 literal bindings, a quarter of the 4,096 allowed.
    const std::string most = Repeated(kLiteral, 1024);
    // Worked count: the first technique has (9 + 1015) + 1024 bindings and the second 1024 + 1024,
    // so 4,096 over four passes, with the two variables Map and Matrix.
    const std::string bindings4096 =
        TechniqueOf({EveryKindOfBinding() + Repeated(kLiteral, 1015), most}) + TechniqueOf({most, most});
    // The same text with one extra literal in the last pass, which makes 4,097.
    const std::string bindings4097 =
        TechniqueOf({EveryKindOfBinding() + Repeated(kLiteral, 1015), most}) + TechniqueOf({most, most + kLiteral});
    // Not wrapped by InEffect, because that wrapper's own Name would come first.
    const auto effectNamed = [](const std::string& name) { return "<Effect><Name>" + name + "</Name></Effect>"; };
    // ParamX names the tuning of the constant's linked variable V, so the name length is checked
    // on the tuning name. The constant adds one binding and one variable.
    const auto tuned = [](const std::string& name) {
        return TechniqueOf({"<VertexShaderConstant Type=\"Float4\" Value=\"Variable:V\" ParamX=\"" + name + "\"/>"});
    };
    // Puts the long string into a condition texture's Type rather than its name.
    const auto typed = [](const std::string& type) {
        return "<Condition><Texture Type=\"" + type + "\">Diffuse</Texture></Condition>";
    };
    // A refusal message is the prefix, the case's text and the suffix. A case with an empty
    // refusal expects a load with no messages.
    const std::string prefix = "Error EffectLoader::LoadFromText: the effect text has ";
    const std::string suffix = "; refused";
    const struct
    {
        const char* rule;
        std::string text;
        Declared loaded;     // when the text loads
        std::string refusal; // when it is refused, between the prefix and the suffix
    } cases[] = {
        {"16 techniques", InEffect(Repeated(onePass, 16)), {16, 16, 16, 0, 0}, ""},
        {"17 techniques", InEffect(Repeated(onePass, 17)), {}, "17 techniques, more than the 16 an effect may have"},
        {"16 passes in each technique",
         InEffect(TechniqueOf(sixteenPasses) + TechniqueOf(sixteenPasses)),
         {2, 32, 32, 0, 0},
         ""},
        {"17 passes in a technique",
         InEffect(TechniqueOf(sixteenPasses) + TechniqueOf(seventeenPasses)),
         {},
         "17 passes in a technique, more than the 16 a technique may have"},
        {"4,096 bindings of every kind over the passes of two techniques",
         InEffect(bindings4096),
         {2, 4, 4096, 2, 0},
         ""},
        {"4,097 bindings",
         InEffect(bindings4097),
         {},
         "4097 bindings (states, textures, transforms, shader constants and shaders), more than the 4096 an effect "
         "may have"},
        {"512 variables, the names both techniques read counted in each",
         InEffect(TechniqueOf({LinkedStates(0, 255)}) + TechniqueOf({LinkedStates(0, 255)})),
         {2, 2, 512, 512, 0},
         ""},
        {"513 variables",
         InEffect(TechniqueOf({LinkedStates(0, 255)}) + TechniqueOf({LinkedStates(0, 256)})),
         {},
         "513 variables, more than the 512 an effect may have"},
        {"16 condition textures over two Condition elements",
         InEffect(ConditionOf(1, 8) + ConditionOf(9, 16)),
         {0, 0, 0, 0, 16},
         ""},
        {"17 condition textures",
         InEffect(ConditionOf(1, 8) + ConditionOf(9, 17)),
         {},
         "17 condition textures, more than the 16 an effect may have"},
        {"an effect name of 255 bytes", effectNamed(name255), {0, 0, 0, 0, 0}, ""},
        {"an effect name of 256 bytes",
         effectNamed(name256),
         {},
         "an effect name of 256 bytes, more than the 255 a name may have"},
        {"a technique name of 255 bytes",
         InEffect("<Technique><Name>" + name255 + "</Name></Technique>"),
         {1, 0, 0, 0, 0},
         ""},
        {"a technique name of 256 bytes",
         InEffect("<Technique><Name>" + name256 + "</Name></Technique>"),
         {},
         "a technique name of 256 bytes, more than the 255 a name may have"},
        {"a variable name of 255 bytes",
         InEffect(TechniqueOf({"<RenderState State=\"TextureFactor\" Value=\"Variable:" + name255 + "\"/>"})),
         {1, 1, 1, 1, 0},
         ""},
        {"a variable name of 256 bytes",
         InEffect(TechniqueOf({"<RenderState State=\"TextureFactor\" Value=\"Variable:" + name256 + "\"/>"})),
         {},
         "a variable name of 256 bytes, more than the 255 a name may have"},
        {"a tuning name of 255 bytes", InEffect(tuned(name255)), {1, 1, 1, 1, 0}, ""},
        {"a tuning name of 256 bytes",
         InEffect(tuned(name256)),
         {},
         "a tuning name of 256 bytes, more than the 255 a name may have"},
        {"a condition texture name of 255 bytes",
         InEffect(ConditionOf(1, 1) + "<Condition><Texture>" + name255 + "</Texture></Condition>"),
         {0, 0, 0, 0, 2},
         ""},
        {"a condition texture name of 256 bytes",
         InEffect(ConditionOf(1, 1) + "<Condition><Texture>" + name256 + "</Texture></Condition>"),
         {},
         "a condition texture name of 256 bytes, more than the 255 a name may have"},
        {"a condition texture type of 255 bytes", InEffect(typed(name255)), {0, 0, 0, 0, 1}, ""},
        {"a condition texture type of 256 bytes",
         InEffect(typed(name256)),
         {},
         "a condition texture type of 256 bytes, more than the 255 a name may have"},
    };
    // The result is true exactly when the case expects no refusal, and a refused text must leave
    // every count at zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const Loaded loaded = Load(c.text);
        EXPECT_EQ(loaded.result, c.refusal.empty());
        EXPECT_EQ(DeclaredBy(loaded.effect), c.loaded);
        EXPECT_EQ(loaded.messages, c.refusal.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{prefix + c.refusal + suffix});
    }

    // A meta effect's name comes from its Name block before its generated text is read, and every
    // variable the text declares holds it.
    for (const std::string& name : {name255, name256}) {
        SCOPED_TRACE(name.size());
        // The name is set on the effect before loading, and the text holds no Name element, so the
        // preset name is the one the loader checks.
        Effect effect;
        effect.SetName(name);
        EffectLoader loader;
        const std::string text = "<Effect>" + TechniqueOf({LinkedStates(0, 0)}) + "</Effect>";
        // LinkedStates(0, 0) declares the variable V0. With the 256-byte preset name the load
        // fails with one message and keeps no technique.
        EXPECT_EQ(loader.LoadFromText(text.data(), text.size(), effect), name.size() == 255);
        EXPECT_EQ(effect.GetTechniqueCount(), name.size() == 255 ? 1u : 0u);
        EXPECT_EQ(loader.GetMessages().size(), name.size() == 255 ? 0u : 1u);
    }
}

// A loader kept alive with the effect it filled, for the shader state it holds after the load.
struct KeptLoad
{
    // Members are built in declaration order, so the effect and the loader exist before the
    // initialiser of result passes them to LoadFromText. The loader is kept because the Build and
    // Get calls below read state it holds after the load.
    Effect effect;
    EffectLoader loader;
    bool result;
    explicit KeptLoad(const std::string& text) : result(loader.LoadFromText(text.data(), text.size(), effect)) {}
};

// One stream with a FLOAT3 position in register 0, for vertex shaders that read dcl_position v0.
const char* const kPositionDeclaration =
    "<Declaration><Stream><Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"Position\"/></Stream></Declaration>";

TEST_F(EffectLoaderTest, ConstantRegistersFollowTheirTypesAndSizes)
{
    // The skinned layout: none of these constants names its register.
    KeptLoad skinned(
        InEffect("<Technique><Pass>"
                 "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:ViewProjectionMatrix\"/>"
                 "<VertexShaderConstant Type=\"Float4Array\" Value=\"Variable:LightPosition\" ArraySize=\"8\"/>"
                 "<VertexShaderConstant Type=\"Float4Array\" Value=\"Variable:LightMaterialDiffuse\" ArraySize=\"8\"/>"
                 "<VertexShaderConstant Type=\"Float4Array\" Value=\"Variable:LightRangeValues\" ArraySize=\"8\"/>"
                 "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:LightMaterialAmbient\"/>"
                 "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:DiffuseLevel\"/>"
                 "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:FogDensity\"/>"
                 "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:FogLinearParameters\"/>"
                 "<VertexShaderConstant Type=\"float4\" Value=\"Variable:EyePosition\"/>"
                 "<VertexShaderConstant Type=\"MatrixArray4x3\" Value=\"Variable:BoneMatrices\" ArraySize=\"62\"/>"
                 "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Next\"/>"
                 "</Pass></Technique>"));
    // The lower-case "float4" of EyePosition is accepted, as no message appears.
    EXPECT_TRUE(skinned.loader.GetMessages().empty());
    // Registers are handed out in order, by size. The Matrix takes c0 to c3 and each 8-entry
    // Float4Array takes 8 registers (c4, c12, c20). The float4s take c28 to c32. The 62 4x3
    // matrices take 3 registers each, 186 from c33 to c218, so Next lands at c219.
    EXPECT_EQ(skinned.loader.BuildVertexShaderSource("code"), "float4x4 ViewProjectionMatrix : register(c0);\n"
                                                              "float4 LightPosition[8] : register(c4);\n"
                                                              "float4 LightMaterialDiffuse[8] : register(c12);\n"
                                                              "float4 LightRangeValues[8] : register(c20);\n"
                                                              "float4 LightMaterialAmbient : register(c28);\n"
                                                              "float4 DiffuseLevel : register(c29);\n"
                                                              "float4 FogDensity : register(c30);\n"
                                                              "float4 FogLinearParameters : register(c31);\n"
                                                              "float4 EyePosition : register(c32);\n"
                                                              "float4x3 BoneMatrices[62] : register(c33);\n"
                                                              "float4 Next : register(c219);\n"
                                                              "code");
    Technique& technique = skinned.effect.GetTechnique(0);
    // 186 = 62 × 3, the array length in float4 rows rather than in matrices.
    EXPECT_EQ(technique.GetVariable("BoneMatrices")->GetMaxArrayLength(), 186u);
    EXPECT_EQ(technique.GetVariable("BoneMatrices")->GetType(), EffectVariable::TVVectorArray);
    EXPECT_EQ(technique.GetVariable("LightPosition")->GetMaxArrayLength(), 8u);

    // Named registers, literals, rejected elements and the register counter each leaves.
    KeptLoad mixed(InEffect(
        "<Technique><Pass>"
        "<VertexShaderConstant Type=\"Matrix\" Register=\"4\" ArraySize=\"2\" Value=\"Variable:M\"/>"
        "<VertexShaderConstant Type=\"Float4\" Register=\"x\" Value=\"Variable:Bad\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:A\"/>"
        "<VertexShaderConstant Type=\"Vector\" Value=\"Variable:Unknown\"/>"
        "<VertexShaderConstant Value=\"Variable:NoType\"/>"
        "<VertexShaderConstant Type=\"Float4\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"(1, 4000, 0.001, 0)\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"(0,0,1,1)\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"(1, 2, 3)\"/>"
        "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"1\" Value=\"Variable:B\" Params=\"P\" ParamY=\"Q\"/>"
        "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:PixelFirst\"/>"
        "<VertexShader>" +
        std::string(kPositionDeclaration) +
        "<Code>vs_1_1\ndcl_position v0\nmov oPos, v0\n</Code></VertexShader>"
        "</Pass></Technique>"));
    // M at the named c4 is a Matrix array of 2, taking c4 to c11, so A takes c12. The two literals
    // fill c13 and c14, and B lands at c16. Bad, Unknown, NoType and the one without a Value add
    // no declaration.
    EXPECT_EQ(mixed.loader.BuildVertexShaderSource(""),
              "float4x4 M : register(c4);\nfloat4 A : register(c12);\nfloat4 B : register(c16);\n");
    // The pixel source opens with the sampler section, empty here, and a blank line. Pixel
    // constants are counted apart from vertex ones, so PixelFirst takes c0.
    EXPECT_EQ(mixed.loader.BuildPixelShaderSource(""), "\nfloat4 PixelFirst : register(c0);\n\n");
    // One message per rejected element, in the order the elements appear. The elements without
    // Type and without Value are reported by the same "skipped" form used for states.
    EXPECT_EQ(mixed.loader.GetMessages(),
              (std::vector<std::string>{
                  "Error in VertexShaderConstant->Register: Find x; Expected Integer\n",
                  "Error in VertexShaderConstant->Type: Find Vector; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
                  "\"MatrixArray4x3\" or \"Float4Array\"\n",
                  "Error: VertexShaderConstant without attribute Type: skipped.",
                  "Error: VertexShaderConstant without attribute Value: skipped.",
                  "Error in VertexShaderConstant->Value: Find (1, 2, 3); Expected variable or vector\n"}));
    // Params gives a tuning name to every component and ParamY then replaces the second, so
    // components 0 and 3 read P and component 1 reads Q.
    const TechniqueVariable& b = mixed.effect.GetTechnique(0).GetVariables().at("B");
    EXPECT_EQ(b.tuningNames[0], "P");
    EXPECT_EQ(b.tuningNames[1], "Q");
    EXPECT_EQ(b.tuningNames[3], "P");

    // The literal constants reach their registers.
    BindFresh();
    mixed.effect.GetTechnique(0).ApplyPass(0);
    std::vector<std::vector<float>> literals;
    for (const Record& record : Device().Records())
        if (record.call == Call::SetVertexShaderConstantF && (record.index == 13 || record.index == 14))
            literals.push_back(record.floats);
    EXPECT_EQ(literals, (std::vector<std::vector<float>>{{1, 4000, 0.001f, 0}, {0, 0, 1, 1}}));
}

TEST_F(EffectLoaderTest, GeneratedPixelSourceDeclaresSamplersThenConstants)
{
    KeptLoad loaded(InEffect("<Technique><Pass>"
                             "<Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
                             "<Stage><Texture Value=\"Variable:Bump\"/></Stage>"
                             "<PixelShaderConstant Type=\"Float4\" Register=\"0\" Value=\"Variable:MaterialDiffuse\"/>"
                             "<VertexShaderConstant Type=\"Float4\" Register=\"4\" Value=\"Variable:EyePosition\"/>"
                             "</Pass></Technique>"));
    // Samplers are numbered by stage, so Diffuse on the first Stage is s0 and Bump s1. A blank
    // line follows the samplers and another follows the constants. The vertex constant is kept out
    // of the pixel source, and the pixel one out of the vertex source.
    EXPECT_EQ(loaded.loader.BuildPixelShaderSource("float4 main() : COLOR { return 0; }"),
              "sampler Diffuse : register(s0);\nsampler Bump : register(s1);\n\n"
              "float4 MaterialDiffuse : register(c0);\n\nfloat4 main() : COLOR { return 0; }");
    EXPECT_EQ(loaded.loader.BuildVertexShaderSource("x"), "float4 EyePosition : register(c4);\nx");
}

TEST_F(EffectLoaderTest, DeclarationsCountOffsetsPerStreamAndUsagesAcrossStreams)
{
    KeptLoad loaded(InEffect("<Technique><Pass><VertexShader><Declaration>"
                             "<Stream><Register Number=\"0\" Type=\"Float3\" Semantics=\"Position\"/>"
                             "<Register Number=\"1\" Type=\"FLOAT3\" Semantics=\"Normal\"/>"
                             "<Register Number=\"2\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/>"
                             "<Register Number=\"x\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/>"
                             "<Register Number=\"3\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/></Stream>"
                             "<Stream><Register Number=\"4\" Type=\"FLOAT3\" Semantics=\"Tangent\"/>"
                             "<Register Number=\"5\" Type=\"HALF\" Semantics=\"Binormal\"/>"
                             "<Register Number=\"6\" Type=\"UBYTE4\" Semantics=\"TexCoord\"/>"
                             "<Register Number=\"7\" Semantics=\"Color\"/></Stream>"
                             "</Declaration></VertexShader></Pass></Technique>"));
    // Each element as stream/offset/type/usage/usage index, using the D3D9 enum values. For
    // example FLOAT3 is 2, FLOAT2 1, NORMAL 3, TEXCOORD 5 and TANGENT 6. The final element is the
    // terminator with stream 255 and type 17.
    std::vector<std::string> elements;
    for (const D3DVERTEXELEMENT9& e : loaded.loader.GetVertexElements())
        elements.push_back(std::to_string(e.Stream) + "/" + std::to_string(e.Offset) + "/" + std::to_string(e.Type) +
                           "/" + std::to_string(e.Usage) + "/" + std::to_string(e.UsageIndex));
    // Offsets restart at 0 in each stream, and rejected registers add none, so UBYTE4 sits at 12
    // right after the tangent. Usage indices run on across streams: the three accepted TexCoords
    // get indices 0, 1 and 2.
    EXPECT_EQ(elements, (std::vector<std::string>{"0/0/2/0/0", "0/12/2/3/0", "0/24/1/5/0", "0/32/1/5/1", "1/0/2/6/0",
                                                  "1/12/5/5/2", "255/0/17/0/0"}));
    std::string names;
    // The list of accepted type names comes from DeclTypeFromName, so the message is compared
    // against whatever it reports.
    DeclTypeFromName("HALF", names);
    EXPECT_EQ(loaded.loader.GetMessages(),
              (std::vector<std::string>{
                  "Error in Declaration->Stream->Register->Number: Find x; Expected Integer\n",
                  "Error in Declaration->Stream->Register->Type: Find HALF; Expected one of: " + names + "\n",
                  "Error: Register without attribute Type: skipped."}));
}

TEST(FormatShaderErrors, ShowsTheNamedSourceLineWithACaret)
{
    // Three lines, the second ending in CRLF.
    const std::string source = "line1\nline2\r\nline3\n";
    EXPECT_EQ(FormatShaderErrors(source, "memory(2,3): error X1: bad\r\nno position here\n"
                                         "a(1,1): b(3,5): error X2: twice\n"),
              "memory(2,3): error X1: bad\nline2\n   ^\na(1,1): b(3,5): error X2: twice\nline3\n     ^\n");
    // Rows count from 1. Rows 0 and 9 fall outside the three-line source, so each error line
    // appears without a source line or caret.
    EXPECT_EQ(FormatShaderErrors(source, "memory(0,2): zero\nmemory(9,1): past\n"),
              "memory(0,2): zero\nmemory(9,1): past\n")
        << "a line outside the source shows the error line alone";
    // Text with no position at all yields an empty result.
    EXPECT_EQ(FormatShaderErrors(source, "nothing to place"), "");

    // An error line as long as the compiler makes it is placed on a small stack.
    const std::string longLine = "memory(1,2): " + HostilePatterns::LongName();
    std::string placed;
    // OnSmallStack reports whether the call completed. The result must still hold the whole long
    // line, followed by line1 and a caret after two spaces.
    ASSERT_TRUE(HostilePatterns::OnSmallStack([&] { placed = FormatShaderErrors(source, longLine); }));
    EXPECT_EQ(placed, longLine + "\nline1\n  ^\n");
}

TEST_F(EffectLoaderTest, AssemblyFailureLosesTheVariantAndCreationFailureTheTechnique)
{
    const std::string vertexCode = "<Code><![CDATA[vs_1_1\ndcl_position v0\nmov oPos, v0\n]]></Code>";
    const std::string pixelCode = "<Code><![CDATA[ps_2_0\nmov oC0, c0\n]]></Code>";
    {
        // A pixel shader that fails to assemble gives one message and loses only that shader. The
        // technique keeps its pass.
        KeptLoad bad(InEffect("<Technique><Pass><PixelShader><Code>ps_2_0\nnot_an_instruction r0</Code>"
                              "</PixelShader></Pass></Technique>"));
        ASSERT_EQ(bad.loader.GetMessages().size(), 1u);
        EXPECT_EQ(bad.loader.GetMessages()[0].rfind("Error in pixel shader: \n", 0), 0u) << bad.loader.GetMessages()[0];
        EXPECT_EQ(Techniques(bad.effect), (std::vector<std::string>{":1"})) << "the technique continues";
    }

    // Dropped defines the named vertex shader Shared along with a pixel shader. Kept only links to
    // Shared, so whether Kept survives shows whether the shared shader outlived its technique.
    const std::string text =
        InEffect("<Name>Failing</Name>"
                 "<Technique><Name>Dropped</Name><Pass><VertexShader Name=\"Shared\">" +
                 std::string(kPositionDeclaration) + vertexCode + "</VertexShader><PixelShader>" + pixelCode +
                 "</PixelShader></Pass></Technique>"
                 "<Technique><Name>Kept</Name><Pass><VertexShader Link=\"Shared\"/></Pass></Technique>");
    // Creating the pixel shader fails, so Dropped loses its technique while Shared has already
    // been created for Kept's link.
    Device().ScriptResult(Call::CreatePixelShader, D3DERR_OUTOFVIDEOMEMORY);
    KeptLoad loaded(text);
    EXPECT_EQ(loaded.loader.GetMessages(),
              (std::vector<std::string>{"Effect Failing: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"}));
    ASSERT_EQ(Techniques(loaded.effect), (std::vector<std::string>{"Kept:1"}));

    // The link hands out the dropped technique's shader, still alive.
    BindFresh();
    loaded.effect.GetTechnique(0).ApplyPass(0);
    const void* bound = nullptr;
    for (const Record& record : Device().Records())
        if (record.call == Call::SetVertexShader)
            bound = record.object;
    ASSERT_NE(bound, nullptr);
    IDirect3DVertexShader9* shader = static_cast<IDirect3DVertexShader9*>(const_cast<void*>(bound));
    UINT size = 0;
    EXPECT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_GT(size, 0u);

    // With no declaration, Shared is never registered, so the link is reported as missing. Kept
    // still loads with its one pass.
    Device().ScriptResult(Call::CreateVertexDeclaration, D3DERR_INVALIDCALL);
    KeptLoad noDeclaration(text);
    EXPECT_EQ(noDeclaration.loader.GetMessages(),
              (std::vector<std::string>{"Effect Failing: Failed to create vertex declaration: D3DERR_INVALIDCALL\n",
                                        "Can't find link to vertex shader Shared\n"}));
    EXPECT_EQ(Techniques(noDeclaration.effect), (std::vector<std::string>{"Kept:1"}));

    // A failed vertex shader creation is reported first, under the effect's name.
    Device().ScriptResult(Call::CreateVertexShader, D3DERR_NOTAVAILABLE);
    KeptLoad noShader(text);
    EXPECT_EQ(noShader.loader.GetMessages()[0],
              "Effect Failing: Failed to create vertex shader: D3DERR_NOTAVAILABLE\n");
}

// A card below a technique's vertex shader model refuses its shader (the kit's device does with
// lowered caps), and the technique gives way to the next, written for older cards: the choice a
// file with such a fallback expects, logged as a plain line naming both techniques and the two
// versions, apart from the load's messages. Only an effect left without any technique reports the
// refused shader as the failure it is.
TEST_F(EffectLoaderTest, ATechniqueAboveTheDevicesVertexShaderGivesWayToTheNextOneAsAChoice)
{
    // A vs_3_0 shader must declare its output register, so it writes o0 instead of oPos.
    const auto technique = [](const char* name, const std::string& version) {
        const std::string output = version == "vs_3_0" ? "dcl_position o0\nmov o0, v0\n" : "mov oPos, v0\n";
        return std::string("<Technique><Name>") + name + "</Name><Pass><VertexShader>" + kPositionDeclaration +
               "<Code><![CDATA[" + version + "\ndcl_position v0\n" + output + "]]></Code></VertexShader></Pass>" +
               "</Technique>";
    };
    // Eight needs vertex shader 2.0 and comes first; Four runs on 1.1.
    const std::string eightThenFour = technique("Eight", "vs_2_0") + technique("Four", "vs_1_1");
    const std::string threeEightFour = technique("Three", "vs_3_0") + eightThenFour;
    // Each case names the device's version, the techniques that must remain, the logged choices
    // and the load's own messages.
    const struct
    {
        const char* rule;
        DWORD device;
        std::string techniques;
        std::vector<std::string> kept;
        std::vector<std::string> choices;
        std::vector<std::string> messages;
        // The device's answer to the first vertex shader, when it refuses it for a reason of its
        // own (S_OK: only for a version above its own).
        HRESULT refusal = S_OK;
    } cases[] = {
        {"a vertex shader 1.1 card draws with the second technique",
         D3DVS_VERSION(1, 1),
         eightThenFour,
         {"Four:1"},
         {"Effect Test: using technique Four; technique Eight needs vertex shader 2.0, the device has 1.1"},
         {}},
        {"a 2.0 card keeps both", D3DVS_VERSION(2, 0), eightThenFour, {"Eight:1", "Four:1"}, {}, {}},
        {"two newer techniques give way, each with its line",
         D3DVS_VERSION(1, 1),
         threeEightFour,
         {"Four:1"},
         {"Effect Test: using technique Four; technique Three needs vertex shader 3.0, the device has 1.1",
          "Effect Test: using technique Four; technique Eight needs vertex shader 2.0, the device has 1.1"},
         {}},
        {"on a 2.0 card only the 3.0 technique gives way",
         D3DVS_VERSION(2, 0),
         threeEightFour,
         {"Eight:1", "Four:1"},
         {"Effect Test: using technique Eight; technique Three needs vertex shader 3.0, the device has 2.0"},
         {}},
        {"a newer technique after the one used",
         D3DVS_VERSION(1, 1),
         technique("Four", "vs_1_1") + technique("Eight", "vs_2_0"),
         {"Four:1"},
         {"Effect Test: using technique Four; technique Eight needs vertex shader 2.0, the device has 1.1"},
         {}},
        {"no technique left: the refused shader is a failure",
         D3DVS_VERSION(1, 1),
         technique("Eight", "vs_2_0"),
         {},
         {},
         {"Effect Test: Failed to create vertex shader: D3DERR_INVALIDCALL\n"}},
        // A shader at the device's own version that the device refuses all the same is no
        // choice: the next technique is used, and the refusal is a failure.
        {"a 2.0 card refusing a 2.0 shader of its own accord",
         D3DVS_VERSION(2, 0),
         eightThenFour,
         {"Four:1"},
         {},
         {"Effect Test: Failed to create vertex shader: E_OUTOFMEMORY\n"},
         E_OUTOFMEMORY},
        {"a 1.1 card refusing a 1.1 shader of its own accord",
         D3DVS_VERSION(1, 1),
         technique("Four", "vs_1_1") + technique("Other", "vs_1_1"),
         {"Other:1"},
         {},
         {"Effect Test: Failed to create vertex shader: E_OUTOFMEMORY\n"},
         E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Caps are lowered only around the load, and then scripts and caps are restored, so later
        // cases and tests see the device as it is.
        Device().OverrideCaps().VertexShaderVersion = c.device;
        if (c.refusal != S_OK)
            Device().ScriptResult(RecordingDevice::Call::CreateVertexShader, c.refusal);
        KeptLoad loaded(InEffect(c.techniques));
        Device().ClearScripts();
        Device().RestoreCaps();
        EXPECT_EQ(Techniques(loaded.effect), c.kept);
        EXPECT_EQ(loaded.loader.GetTechniqueChoices(), c.choices);
        EXPECT_EQ(loaded.loader.GetMessages(), c.messages);
    }

    // Each reader logs the choice as it stands, with no "Messages on load" report: the shipped
    // bump effect's eight-light technique on a vertex shader 1.1 card, as the player loads it, ...
    const std::string choice =
        "Effect BasicDiffuseBump: using technique DiffuseBump1_1; technique DiffuseBump needs vertex shader 2.0, "
        "the device has 1.1";
    {
        // Loads the shipped file through the same resource storage and EffectManager path the
        // player uses.
        Storage::CResourceStorage storage;
        EffectManager manager(&storage);
        manager.LoadEffectFileList();
        const auto file = std::find_if(manager.GetFiles().begin(), manager.GetFiles().end(),
                                       [](const auto& f) { return f->GetEffectName() == "BasicDiffuseBump"; });
        ASSERT_NE(file, manager.GetFiles().end());
        // The LogWatch is created just before the load, so it sees only the lines logged from here
        // on.
        const LogWatch log;
        // Caps are lowered only for the GetEffect call and restored right after.
        Device().OverrideCaps().VertexShaderVersion = D3DVS_VERSION(1, 1);
        const std::shared_ptr<Effect> effect = (*file)->GetEffect();
        Device().RestoreCaps();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(Techniques(*effect), (std::vector<std::string>{"DiffuseBump1_1:2"}));
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{choice})) << log.Text();
    }
    // ... an effect file read on its own, and a meta effect's generated text.
    TempFolder folder("osv_effect_choice");
    const std::string plain = "<Effect><Name>Plain</Name>" + eightThenFour + "</Effect>";
    const std::string meta = "<Effect>\n<Name>Meta</Name>\n<lua>print('')</lua>" + eightThenFour + "</Effect>";
    for (const auto& file : {std::make_pair("plain.xml", plain), std::make_pair("meta.xml", meta)}) {
        // Written in binary mode so the bytes read back are the text's own.
        std::FILE* out = std::fopen((folder.Path() + file.first).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.second.data(), 1, file.second.size(), out);
        std::fclose(out);
    }
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    EffectManager manager(&disk);
    manager.LoadEffectFileList();
    // Both files are read on a 1.1 device; the caps are restored at the end of the test.
    Device().OverrideCaps().VertexShaderVersion = D3DVS_VERSION(1, 1);
    {
        const LogWatch log;
        const std::shared_ptr<Effect> effect = manager.LoadEffect("plain.xml");
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(Techniques(*effect), (std::vector<std::string>{"Four:1"}));
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                      "Effect Plain: using technique Four; technique Eight needs vertex shader 2.0, "
                                      "the device has 1.1"}))
            << log.Text();
    }
    {
        // The lua element makes this a meta effect, whose techniques come from its generated text.
        const std::shared_ptr<Effect> source = manager.LoadEffect("meta.xml");
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->IsMeta());
        // The generated text is read into a copy, and the LogWatch opened after the copy sees only
        // what that call logs.
        Effect compiled(*source);
        const LogWatch log;
        MakeMetaEffectWithoutStaticVariables(&compiled, nullptr);
        EXPECT_EQ(Techniques(compiled), (std::vector<std::string>{"Four:1"}));
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                      "Effect Meta: using technique Four; technique Eight needs vertex shader 2.0, "
                                      "the device has 1.1"}))
            << log.Text();
    }
    Device().RestoreCaps();
}

TEST_F(EffectLoaderTest, MatchChoosesVariantsAndLinkReusesNamedShaders)
{
    const std::string vertexCode = "<Code><![CDATA[vs_1_1\ndcl_position v0\nmov oPos, v0\n]]></Code>";
    KeptLoad loaded(
        InEffect("<Technique><Pass><VertexShader Name=\"BumpVS\">" + std::string(kPositionDeclaration) + vertexCode +
                 "</VertexShader>"
                 "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"3\" Default=\"3\"/>"
                 "<Code>ps_2_0\nmov oC0, c0\n</Code></PixelShader>"
                 "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"4\"/><Code>ps_2_0\nmov oC0, "
                 "c1\n</Code></PixelShader>"
                 "<PixelShader><Match Value=\"SpecularPow\"/></PixelShader>"
                 "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"many\"/></PixelShader>"
                 "</Pass><Pass><VertexShader Link=\"BumpVS\"/><VertexShader Link=\"bumpvs\"/></Pass></Technique>"));
    // Value without "Variable:" and a non-integer Equal each give their message. Link names are
    // matched case-sensitively, so "bumpvs" does not find BumpVS.
    EXPECT_EQ(loaded.loader.GetMessages(), (std::vector<std::string>{"Expected variable in 'Value' attribute\n",
                                                                     "Expected integer in 'Equal' attribute\n",
                                                                     "Can't find link to vertex shader bumpvs\n"}));
    Technique& technique = loaded.effect.GetTechnique(0);
    EXPECT_EQ(technique.GetVariable("SpecularPow")->GetType(), EffectVariable::TVDWORD);
    // The Match's Default of 3 is written into the variable at load, and the variable is typed as
    // a DWORD.
    EXPECT_EQ(*technique.GetVariable("SpecularPow")->GetValue(), 3u) << "the Default is written at load";

    // Applies one pass from a freshly bound cache and gathers the objects of the given shader
    // call.
    auto boundShaders = [&](int pass, Call call) {
        BindFresh();
        technique.ApplyPass(pass);
        std::vector<const void*> objects;
        for (const Record& record : Device().Records())
            if (record.call == call)
                objects.push_back(record.object);
        return objects;
    };
    const std::vector<const void*> first = boundShaders(0, Call::SetVertexShader);
    const std::vector<const void*> second = boundShaders(1, Call::SetVertexShader);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0], nullptr);
    EXPECT_EQ(second, first) << "the linked pass binds the same shader object";
    // The linking pass also takes the shader's vertex elements, here the position.
    EXPECT_TRUE(loaded.effect.GetTechnique(0).GetPass(1).UsesVertexElement(Pass::Position));

    const std::vector<const void*> pow3 = boundShaders(0, Call::SetPixelShader);
    // Changing the matched variable to 4 selects the other variant on the next apply, so a
    // different pixel shader object is bound.
    technique.GetVariable("SpecularPow")->SetDWORD(4);
    const std::vector<const void*> pow4 = boundShaders(0, Call::SetPixelShader);
    ASSERT_EQ(pow3.size(), 1u);
    ASSERT_EQ(pow4.size(), 1u);
    EXPECT_NE(pow3[0], nullptr);
    EXPECT_NE(pow4[0], nullptr);
    EXPECT_NE(pow3[0], pow4[0]);
}

// Returns an empty text when the resource is missing, which the callers assert against.
std::string ResourceText(const char* name)
{
    Storage::CResourceStorage storage;
    Storage::IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return std::string();
    const uint32_t size = file->GetSize();
    // The whole file is copied out before CloseFile, so the text does not depend on the file's
    // memory afterwards.
    const std::string text(static_cast<const char*>(file->GetData(size)), size);
    storage.CloseFile(file);
    return text;
}

// The HLSL path runs for real: generated declarations, then D3DXCompileShader, drawn and read back.
TEST_F(EffectLoaderTest, HlslShaderGetsItsGeneratedConstantAndDraws)
{
    const std::string text = ResourceText("HlslColour.txt");
    ASSERT_FALSE(text.empty());
    KeptLoad loaded(text);
    EXPECT_EQ(loaded.loader.GetMessages(), std::vector<std::string>());
    // The generated declaration of Colour at c0 comes first, followed directly by the file's own
    // code, which begins with its Output struct.
    EXPECT_EQ(loaded.loader.GetLastShaderSource().rfind("float4 Colour : register(c0);\nstruct Output\n", 0), 0u)
        << loaded.loader.GetLastShaderSource();
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    Technique& technique = loaded.effect.GetTechnique(0);

    // Draws into a 64×64 target of its own and restores the previous target afterwards.
    IDirect3DSurface9* target = SharedRealDevice().CreateRenderTarget(64, 64);
    ASSERT_NE(target, nullptr);
    IDirect3DSurface9* previous = nullptr;
    Real()->GetRenderTarget(0, &previous);
    Real()->SetRenderTarget(0, target);
    // Four positions of x, y, z and w covering clip space from -1 to 1, drawn as a two-triangle
    // strip with a 16-byte stride so the quad fills the target.
    const float quad[4][4] = {{-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}};
    std::vector<std::uint32_t> centres;
    // Green and then magenta. Each draw must show the colour set on the variable just before it,
    // so a stale constant would show.
    for (const D3DXVECTOR4& colour : {D3DXVECTOR4(0, 1, 0, 1), D3DXVECTOR4(1, 0, 1, 1)}) {
        technique.GetVariable("Colour")->SetVector(colour);
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Manager().PushStates();
        Real()->BeginScene();
        technique.ApplyPass(0);
        Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        Real()->EndScene();
        Manager().PopStates();
        const std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(target);
        ASSERT_EQ(pixels.size(), 64u * 64u);
        // The centre pixel, with alpha forced to 0xFF so only the colour channels are compared.
        centres.push_back(pixels[32 * 64 + 32] | 0xFF000000);
    }
    EXPECT_EQ(centres, (std::vector<std::uint32_t>{0xFF00FF00, 0xFFFF00FF}));
    // Undoes what ApplyPass and the drawing changed on the real device before releasing the
    // target.
    Real()->SetVertexShader(nullptr);
    Real()->SetRenderTarget(0, previous);
    if (previous)
        previous->Release();
    target->Release();
}

// Our effect set, as the player embeds it: every file loads without a message and every
// technique's shaders and declarations are created on the real device.
TEST_F(EffectLoaderTest, ShippedEffectsLoadAndCreateTheirShaders)
{
    Storage::CResourceStorage storage;
    EffectManager manager(&storage);
    const LogWatch watch;
    manager.LoadEffectFileList();
    // At least eight files are expected in the embedded set.
    ASSERT_GE(manager.GetFiles().size(), 8u);
    unsigned shaders = 0;
    for (const auto& file : manager.GetFiles()) {
        SCOPED_TRACE(file->GetFileName());
        // Records are cleared per file, so the shader count taken below counts creations made
        // while this file is loaded and compiled.
        Device().ClearRecords();
        Effect* effect = file->GetEffect().get();
        ASSERT_NE(effect, nullptr);
        EXPECT_FALSE(effect->GetName().empty());
        std::vector<Effect> compiled;
        // A meta effect is compiled for each MatDiffMixType from 1 to 5 and index 0 or 1, ten
        // copies, with the texture-coordinate index fixed at 1.
        if (effect->IsMeta()) {
            for (int32_t type = 1; type <= 5; ++type) {
                for (int32_t index = 0; index <= 1; ++index) {
                    const int32_t texCoordIndex = 1;
                    // The table holds pointers to the loop's locals, which stay valid for the
                    // compile call that reads them.
                    const LuaStaticVariables variables = {{"MatDiffMixType", &type},
                                                          {"MatDiffMixIndex", &index},
                                                          {"DiffuseTexCoordIndex", &texCoordIndex}};
                    compiled.push_back(*effect);
                    MakeMetaEffectWithoutStaticVariables(&compiled.back(), &variables);
                }
            }
        } else {
            compiled.push_back(*effect);
        }
        // Every compiled result needs at least one technique, and every technique at least one
        // pass.
        for (const Effect& result : compiled) {
            ASSERT_GE(result.GetTechniqueCount(), 1u);
            for (size_t t = 0; t < result.GetTechniqueCount(); ++t)
                EXPECT_GE(result.GetTechnique(t).GetPassCount(), 1u);
        }
        shaders += Device().Count(Call::CreateVertexShader) + Device().Count(Call::CreatePixelShader);
    }
    // Every file's messages reach the log, so an empty log text means none of the files produced
    // one.
    EXPECT_EQ(watch.Text(), "") << "no effect file may have messages";
    EXPECT_GE(shaders, 10u);

    // With the material's name templates each condition set finds its effect; where a template
    // also matches others (the shader-2.0 effects start with "Basic" too), the first in file
    // order is taken.
    struct Choice
    {
        // The condition textures of a material, a regular expression over effect names, the effect
        // expected and how many files match both.
        std::vector<std::string> maps;
        std::string pattern;
        std::string effect;
        unsigned matches;
    };
    const std::vector<Choice> choices = {
        {{}, "Basic.*", "BasicEmpty", 1},
        {{"Diffuse"}, "Basic.*", "BasicDiffuse", 1},
        {{"Diffuse", "Alpha"}, "Basic.*", "BasicDiffuseAlpha", 1},
        {{"Light", "Diffuse"}, "Basic.*", "BasicDiffuseLight", 1},
        {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBump", 3},
        {{"Diffuse"}, "Omni.*", "OmniDiffuse", 1},
        {{"Diffuse"}, "Skin.*", "SkinDiffuse", 1},
        {{"Diffuse"}, "DiffuseSkinShadow", "DiffuseSkinShadow", 1},
        {{"Diffuse"}, "DiffuseSkin", "DiffuseSkin", 1},
        {{"Diffuse"}, "Diffuse2x", "Diffuse2x", 1},
        {{"Diffuse"}, "MatDiffMix.*", "MatDiffMix.Diffuse", 1},
        {{"Diffuse", "Bump"}, "Basic.*2\\.0", "BasicDiffuseBump2.0", 2},
        {{"Diffuse", "Bump"}, "Basic.*Glow2\\.0", "BasicDiffuseBumpGlow2.0", 1},
        {{"Diffuse", "Bump", "Environment"}, "Basic.*2\\.0", "BasicDiffuseBumpEnv2.0", 2},
        {{"Diffuse", "Bump", "Environment"}, "Basic.*Glow2\\.0", "BasicDiffuseBumpEnvGlow2.0", 1},
        {{"Diffuse", "Environment", "Bump"}, "Ambient.*2\\.0", "AmbientDiffuseBumpEnv2.0", 1},
        {{"Diffuse"}, "Ambient.*Glow2\\.0", "AmbientDiffuseGlow2.0", 1},
        {{"Diffuse", "Environment", "Specular"}, "Basic.*", "BasicDiffuseEnvSpecular", 1},
        {{"Diffuse", "Bump", "Environment", "Specular"}, "Basic.*", "BasicDiffuseBumpEnvSpecular2.0", 1},
        {{"Diffuse", "Environment"}, "Glass2\\.0", "Glass2.0", 1},
    };
    // Counts matching files independently of FindEffect, so a pattern that matches more than one
    // file is visible through matches.
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.effect);
        const std::regex pattern(choice.pattern);
        unsigned matches = 0;
        for (const auto& file : manager.GetFiles())
            matches += std::regex_match(file->GetEffectName(), pattern) && file->MatchesCondition(choice.maps);
        EXPECT_EQ(matches, choice.matches);
        Effect* effect = manager.FindEffect(choice.maps, choice.pattern);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetName(), choice.effect);
    }
    ASSERT_NE(manager.GetWaterDepthEffect(), nullptr);
    EXPECT_EQ(manager.GetWaterDepthEffect()->GetName(), "WaterDepth");
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Omni.*")->GetTechnique(0).GetName(), "OmniPass");
    // The bump effect chosen for Diffuse and Bump asks for tangents in its first technique.
    EXPECT_TRUE(manager.FindEffect({"Diffuse", "Bump"}, "Basic.*")->GetTechnique(0).NeedsTangents());
}

// Every assembly vertex shader of our effect files that writes a colour output writes all four of
// its components: what a shader leaves out is undefined on a card, the diffuse alpha that a stage
// may take among them. Counted over the shader's lines whose destination is oD0 or oD1.
TEST(ShippedEffectShaders, WriteTheirColourOutputsWhole)
{
    // Reads the raw text of each shipped file, not the loaded effect, so every assembly vertex
    // shader in the text is checked.
    Storage::CResourceStorage storage;
    EffectManager manager(&storage);
    manager.LoadEffectFileList();
    unsigned shaders = 0;
    for (const auto& file : manager.GetFiles()) {
        SCOPED_TRACE(file->GetFileName());
        Storage::IStorageFile* opened = storage.OpenFile(file->GetFileName());
        ASSERT_NE(opened, nullptr);
        const uint32_t size = opened->GetSize();
        const std::string text(static_cast<const char*>(opened->GetData(size)), size);
        storage.CloseFile(opened);
        const std::string open = "<![CDATA[vs_", close = "]]>";
        for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const size_t end = text.find(close, at);
            ASSERT_NE(end, std::string::npos);
            // Starting 3 bytes before the end of the opening keeps its "vs_", so the first line
            // read is the shader's version, for example "vs_1_1".
            std::istringstream code(text.substr(at + open.size() - 3, end - at - open.size() + 3));
            std::string line, version;
            std::getline(code, version);
            std::string written[2];
            while (std::getline(code, line)) {
                std::istringstream words(line);
                std::string operation, destination;
                words >> operation >> destination;
                // The destination keeps its trailing comma, so "oD0," has 4 characters and passes,
                // while other registers are skipped.
                if (destination.rfind("oD", 0) != 0 || destination.size() < 4)
                    continue;
                const int colour = destination[2] - '0';
                // Only oD0 and oD1 exist, so any other digit fails the shader.
                ASSERT_TRUE(colour == 0 || colour == 1) << line;
                const size_t dot = destination.find('.');
                // A bare "oD0," counts as all of "xyzw". For "oD1.w," the dot is at 3 and the
                // comma at 5, so the mask is "w". With no comma, find yields npos and the
                // substring runs to the end.
                const std::string mask =
                    dot == std::string::npos ? "xyzw" : destination.substr(dot + 1, destination.find(',') - dot - 1);
                written[colour] += mask;
            }
            // Counts each vertex shader found, whether or not it writes a colour.
            ++shaders;
            for (int colour = 0; colour < 2; ++colour) {
                // A colour output the shader never writes is not checked; only partly written ones
                // fail.
                if (written[colour].empty())
                    continue;
                for (char component : std::string("xyzw"))
                    EXPECT_NE(written[colour].find(component), std::string::npos)
                        << version << " at " << at << ": oD" << colour << "." << component << " is never written";
            }
        }
    }
    // At least ten vertex shaders must be found, so a scan that finds too few fails rather than
    // passing with nothing checked.
    EXPECT_GE(shaders, 10u);
}

} // namespace

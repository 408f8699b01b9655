/*
 * These tests drive techniques and effects while the shared recording device is bound to the
 * device state manager. The fixture checks which calls reach that device, so it can test that
 * copies of a technique own their variables, that tuning links write one vector component, and
 * that FindValidTechnique validates pass by pass. The EffectMetaHeader tests need no device: they
 * feed SetSource meta-effect texts and check which Name and Condition blocks are taken and which
 * log lines result. SetUp binds the device and clears its records, and TearDown drops unconsumed
 * scripted results so none reach the next test.
 */
#include "EffectTestDevice.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "LogWatch.h"
#include "ReaderStressTexts.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;
using Record = RecordingDevice::Record;

// Wraps the body in an Effect element named "Test", so every technique loaded here reports effect
// name "Test". The later expectations on GetEffectName and the "in effect Test" log line depend on
// that name.
Effect Load(const std::string& body)
{
    Effect effect;
    EffectLoader loader;
    const std::string text = "<Effect><Name>Test</Name>" + body + "</Effect>";
    loader.LoadFromText(text.data(), text.size(), effect);
    // A non-fatal check: loader messages fail the test, but the effect built so far is still
    // returned and used.
    EXPECT_EQ(loader.GetMessages(), std::vector<std::string>());
    return effect;
}

class TechniqueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a valid
        // real device.
        ASSERT_TRUE(SharedRealDevice().IsValid());
        // Binding before each test routes the manager's device calls into the recording device.
        // Clearing the records makes counts such as Count(Call::ValidateDevice) start from zero.
        DeviceStateManager::Instance().SetDevice(&Device());
        Device().ClearRecords();
    }
    void TearDown() override { Device().ClearScripts(); }

    // The values of the render state that applying the pass sends, from a freshly bound cache.
    std::vector<DWORD> SentRenderStates(Technique& technique, D3DRENDERSTATETYPE state)
    {
        // Rebinding gives the manager a fresh cache, so a value sent by an earlier apply cannot
        // keep this apply from sending the state again.
        DeviceStateManager::Instance().SetDevice(&Device());
        Device().ClearRecords();
        // Only pass 0 is applied. The loop keeps the SetRenderState records of the one state, in
        // the order they were sent, and the vector stays empty if the pass never sent that state.
        technique.ApplyPass(0);
        std::vector<DWORD> values;
        for (const Record& record : Device().Records())
            if (record.call == Call::SetRenderState && record.type == static_cast<DWORD>(state))
                values.push_back(record.value);
        return values;
    }
    RecordingDevice& Device() { return SharedRecordingDevice(); }
};

TEST_F(TechniqueTest, CopyOwnsItsVariablesAndKeepsTheLiterals)
{
    // FogColor takes its value from the variable Fog and AlphaRef from the literal 0x33, so the
    // test covers both kinds of pass value.
    Effect effect = Load("<Technique><Name>T</Name><Pass><RenderState State=\"FogColor\" Value=\"Variable:Fog\"/>"
                         "<RenderState State=\"AlphaRef\" Value=\"0x33\"/></Pass></Technique>");
    Technique& source = effect.GetTechnique(0);
    source.GetVariable("Fog")->SetDWORD(0x11);
    // The copy gets a new id and its own Fog variable object, still tagged with the effect name
    // "Test".
    Technique copy(source);
    EXPECT_NE(copy.GetId(), source.GetId());
    EXPECT_NE(copy.GetVariable("Fog").get(), source.GetVariable("Fog").get());
    EXPECT_EQ(copy.GetVariable("Fog")->GetEffectName(), "Test");
    // Writing 0x22 through the copy leaves the source's Fog at 0x11. The two applies below then
    // send 0x22 and 0x11 respectively, while the literal 0x33 is carried over unchanged.
    copy.SetDWORD("Fog", 0x22);
    EXPECT_EQ(*source.GetVariable("Fog")->GetValue(), 0x11u);
    EXPECT_EQ(SentRenderStates(copy, D3DRS_FOGCOLOR), std::vector<DWORD>{0x22}) << "the copy's pass reads the copy";
    EXPECT_EQ(SentRenderStates(source, D3DRS_FOGCOLOR), std::vector<DWORD>{0x11});
    EXPECT_EQ(SentRenderStates(copy, D3DRS_ALPHAREF), std::vector<DWORD>{0x33});

    // A default-constructed technique already has an id, and assigning from copy replaces it with
    // a larger one rather than taking copy's id.
    Technique assigned;
    const uint32_t before = assigned.GetId();
    assigned = copy;
    EXPECT_GT(assigned.GetId(), before);
    EXPECT_EQ(assigned.GetName(), "T");
    // Clear empties the passes and the name, but the effect name set by the load remains.
    assigned.Clear();
    EXPECT_EQ(assigned.GetPassCount(), 0u);
    EXPECT_EQ(assigned.GetName(), "");
    EXPECT_EQ(assigned.GetEffectName(), "Test") << "the effect name stays";
}

TEST_F(TechniqueTest, SettingAnUndeclaredNameLogsAndCreatesNothing)
{
    Technique technique;
    technique.SetEffectName("Fx");
    const LogWatch watch;
    // The name was never declared, so SetVector logs an error naming the effect "Fx" and creates
    // no variable.
    technique.SetVector("Missing", D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(watch.Messages(), (std::vector<std::string>{"Error: Can't find variable \"Missing\" in effect \"Fx\""}));
    EXPECT_TRUE(technique.GetVariables().empty());
    // GetVariable differs from SetVector: it creates an undefined variable on lookup, so the count
    // goes from 0 to 1. The variable still counts as unused because no pass references it.
    EXPECT_EQ(technique.GetVariable("Missing")->GetType(), EffectVariable::TVUndefined);
    EXPECT_EQ(technique.GetVariables().size(), 1u) << "GetVariable creates it";
    EXPECT_FALSE(technique.IsVariableUsed("Missing"));
}

TEST_F(TechniqueTest, TuningLinksWriteTheirComponentByTheTypedRule)
{
    // Both constants link their z component to "Z", which LinkTuningValues combines with the
    // prefix "Fx." into the registered name "Fx.Z".
    Effect effect = Load("<Technique><Pass>"
                         "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Counted\" ParamZ=\"Z\"/>"
                         "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Fresh\" ParamZ=\"Z\"/>"
                         "</Pass></Technique>");
    Technique& technique = effect.GetTechnique(0);
    // Counted is defined as a DWORD before linking, and the link leaves it a DWORD holding 5.
    // Fresh is undefined, so the first write defines it as a vector with only z set: (0, 0, 7, 0)
    // from the registered 7.0.
    technique.GetVariable("Counted")->SetDWORD(5);
    ::TuningControl::TuningControl tuning;
    tuning.RegisterParameter(7.0f, "Fx.Z");
    technique.LinkTuningValues(tuning, "Fx.");
    EXPECT_EQ(technique.GetVariable("Counted")->GetType(), EffectVariable::TVDWORD);
    EXPECT_EQ(*technique.GetVariable("Counted")->GetValue(), 5u);
    EXPECT_EQ(technique.GetVariable("Fresh")->GetType(), EffectVariable::TVVector) << "the first call defines it";
    EXPECT_EQ(*technique.GetVariable("Fresh")->GetVector(), D3DXVECTOR4(0, 0, 7, 0));
    tuning.NotifyEdited(9.0f, "Fx.Z");
    EXPECT_EQ(*technique.GetVariable("Fresh")->GetVector(), D3DXVECTOR4(0, 0, 9, 0));

    // Through a source, the link follows whatever technique the source gives now.
    Technique replacement(technique);
    // The replacement is copied after z became 9. Linking through a source makes each edit go to
    // whichever technique the lambda returns at the time of that edit.
    Technique* current = &replacement;
    ::TuningControl::TuningControl other;
    technique.LinkTuningValues(other, "Fx.", [&current] { return current; });
    // The edit 3.0 lands in the replacement, and the original technique keeps its 9.
    other.NotifyEdited(3.0f, "Fx.Z");
    EXPECT_EQ(replacement.GetVariable("Fresh")->GetVector()->z, 3.0f);
    EXPECT_EQ(technique.GetVariable("Fresh")->GetVector()->z, 9.0f);
    // With a null source the edit 4.0 is written nowhere, and the replacement keeps its 3.
    current = nullptr;
    other.NotifyEdited(4.0f, "Fx.Z");
    EXPECT_EQ(replacement.GetVariable("Fresh")->GetVector()->z, 3.0f);
}

TEST(EffectMetaHeader, NameAndConditionComeFromOneLineBlocks)
{
    const LogWatch watch;
    Effect plain;
    plain.SetName("Kept");
    // The name and condition set here show what a failed SetSource leaves in place.
    plain.AddCondition("Diffuse", nullptr);
    const std::string noLua = "<Effect><Name>Other</Name></Effect>";
    // Without a lua block, SetSource returns false and leaves the name and the condition
    // untouched; the effect stays non-meta.
    EXPECT_FALSE(plain.SetSource(noLua.data(), noLua.size()));
    EXPECT_EQ(plain.GetName(), "Kept");
    EXPECT_EQ(plain.GetConditions().size(), 1u);
    EXPECT_FALSE(plain.IsMeta());

    Effect spanning;
    // The Name block closes on its own line and is read. The Condition block's close is on the
    // next line, so no conditions are taken.
    const std::string twoLines = "<Effect><Name>Meta</Name>\n<Condition><Texture>Diffuse</Texture>\n</Condition>"
                                 "<lua>print('')</lua></Effect>";
    EXPECT_TRUE(spanning.SetSource(twoLines.data(), twoLines.size()));
    EXPECT_TRUE(spanning.IsMeta());
    EXPECT_EQ(spanning.GetName(), "Meta");
    EXPECT_TRUE(spanning.GetConditions().empty()) << "a block spanning two lines is not found";

    Effect twice;
    // Only the first Condition block is taken, with its textures in declared order. The second
    // block produces one error line and is ignored.
    const std::string twoBlocks = "<Name>Twice</Name>\n<Condition><Texture>Light</Texture><Texture>Diffuse</Texture>"
                                  "</Condition>\n<Condition><Texture>Bump</Texture></Condition>\n<lua></lua>";
    EXPECT_TRUE(twice.SetSource(twoBlocks.data(), twoBlocks.size()));
    std::vector<std::string> names;
    twice.GetConditionNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Light", "Diffuse"}));
    // Matching ignores order but needs the same set: adding "Alpha" makes the match fail.
    EXPECT_TRUE(twice.MatchesCondition({"Diffuse", "Light"})) << "order free";
    EXPECT_FALSE(twice.MatchesCondition({"Diffuse", "Light", "Alpha"}));
    // No source name was set, so the message ends with an empty name after "meta effect ".
    EXPECT_EQ(watch.Messages(), (std::vector<std::string>{"Error: second Condition block in meta effect "}));
}

// Where the header blocks are found: the first opening whose close follows on its own line (a
// line ends at "\n" or "\r"), as the pattern "(<N>)(.*?)(</N>)" finds it.
TEST(EffectMetaHeader, TheFirstBlockClosedOnItsLineIsRead)
{
    const struct
    {
        const char* rule;
        std::string header;
        std::string name;
        std::vector<std::string> conditions;
        // Tells whether the case must log the second-Condition-block error.
        bool secondCondition;
    } cases[] = {
        {"an opening without a close on its line is passed over", "<Name>\n<Name>A</Name>", "A", {}, false},
        {"so is one closed on a later line", "<Name>x\n</Name><Name>B</Name>", "B", {}, false},
        {"a carriage return ends a line too", "<Name>\r<Name>C</Name>", "C", {}, false},
        {"another block's close closes nothing", "<Name>x</Condition>\n<Name>D</Name>", "D", {}, false},
        {"the first of two blocks is read", "<Name>E</Name>\n<Name>F</Name>", "E", {}, false},
        {"no close anywhere reads nothing", "<Name>G\n<Name>H\n<Condition>", "", {}, false},
        {"conditions alike, a later unclosed one is no second block",
         "<Condition>\n<Condition><Texture>Bump</Texture></Condition>\n<Condition><Texture>Light</Texture>\n"
         "</Condition>",
         "",
         {"Bump"},
         false},
        {"a later closed one is",
         "<Condition>\n<Condition><Texture>Bump</Texture></Condition>\n<Condition>\n<Condition></Condition>",
         "",
         {"Bump"},
         true},
    };
    // Each case gets a fresh effect and log watch. The appended lua block makes SetSource return
    // true. For example, in "<Name>\n<Name>A</Name>" the first opening has no close before the
    // newline, so "A" is read from the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const LogWatch watch;
        Effect effect;
        const std::string text = c.header + "\n<lua></lua>";
        EXPECT_TRUE(effect.SetSource(text.data(), text.size()));
        EXPECT_EQ(effect.GetName(), c.name);
        std::vector<std::string> conditions;
        effect.GetConditionNames(conditions);
        EXPECT_EQ(conditions, c.conditions);
        EXPECT_EQ(watch.Contains("Error: second Condition block in meta effect \n"), c.secondCondition);
    }
}

// Openings never closed on their line once made every opening search the rest of the text for
// its close: 100,000 of them took minutes. They are passed over in one pass.
TEST(EffectMetaHeader, ThousandsOfUnclosedOpeningsBeforeTheHeader)
{
    const LogWatch watch;
    Effect effect;
    // The stress text puts 100000 unclosed openings before a header named "Meta" with the
    // condition texture "Diffuse". Reading it must take both blocks and log nothing.
    const std::string text = ReaderStressTexts::UnclosedMetaHeader(100000);
    EXPECT_TRUE(effect.SetSource(text.data(), text.size()));
    EXPECT_EQ(effect.GetName(), "Meta");
    std::vector<std::string> conditions;
    effect.GetConditionNames(conditions);
    EXPECT_EQ(conditions, (std::vector<std::string>{"Diffuse"}));
    EXPECT_EQ(watch.Messages(), std::vector<std::string>());

    Effect headless;
    // Cutting just before "<Name>Meta" leaves only the openings, so nothing is read and the effect
    // stays nameless.
    const std::string openingsOnly = text.substr(0, text.find("<Name>Meta")) + "<lua></lua>";
    EXPECT_TRUE(headless.SetSource(openingsOnly.data(), openingsOnly.size()));
    EXPECT_EQ(headless.GetName(), "");
    EXPECT_TRUE(headless.GetConditions().empty());
}

// A block the XML limits refuse is not read, with a log line that says where.
TEST(EffectMetaHeader, ABlockOverTheXmlLimitsIsNotReadAndIsLogged)
{
    // The 20000 nested openings go far past the depth bound of 256 that the log lines name.
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "<Texture>";
    const std::string attributes = "<b" + ReaderStressTexts::Attributes(30000) + "/>";
    // Where the first element over the limit starts: the 256th Texture under a block's element.
    const auto deepColumn = [](const std::string& before) {
        // Gives a 1-based column. For the prefix "<Name>" it is 1 + 6 + 255 × 9 = 2302, the start
        // of the 256th "<Texture>".
        return std::to_string(1 + before.size() + 255 * std::string("<Texture>").size());
    };
    const struct
    {
        const char* rule;
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"nested without bound",
         "<Name>" + nested + "Deep</Name>\n<Condition>" + nested + "Diffuse</Condition>\n<lua></lua>",
         {"Error: Name block of meta effect \"Over.xml\" not read: elements nested deeper than 256 (row 1, column " +
              deepColumn("<Name>") + ").",
          "Error: Condition block of meta effect \"Over.xml\" not read: elements nested deeper than 256 (row 2, "
          "column " +
              deepColumn("<Condition>") + ")."}},
        // The parser ends a "<?" section at its first ">" (a declaration at the first ">" outside
        // its quoted values).
        {"nested behind an unknown section",
         "<Name><?x>" + nested + "Deep</Name>\n<Condition><?x>" + nested + "Diffuse</Condition>\n<lua></lua>",
         {"Error: Name block of meta effect \"Over.xml\" not read: elements nested deeper than 256 (row 1, column " +
              deepColumn("<Name><?x>") + ").",
          "Error: Condition block of meta effect \"Over.xml\" not read: elements nested deeper than 256 (row 2, "
          "column " +
              deepColumn("<Condition><?x>") + ")."}},
        {"nested behind a declaration",
         "<Name><?xml version=\"1.0\">" + nested + "Deep</Name>\n<Condition><?xml version=\"1.0\">" + nested +
             "Diffuse</Condition>\n<lua></lua>",
         {"Error: Name block of meta effect \"Over.xml\" not read: elements nested deeper than 256 (row 1, column " +
              deepColumn("<Name><?xml version=\"1.0\">") + ").",
          "Error: Condition block of meta effect \"Over.xml\" not read: elements nested deeper than 256 (row 2, "
          "column " +
              deepColumn("<Condition><?xml version=\"1.0\">") + ")."}},
        {"thousands of attributes",
         "<lua></lua>\n<Name>" + attributes + "Many</Name>\n<Condition><Texture>Diffuse</Texture>" + attributes +
             "</Condition>",
         {"Error: Name block of meta effect \"Over.xml\" not read: an element with more than 256 attributes (row 2, "
          "column 7).",
          "Error: Condition block of meta effect \"Over.xml\" not read: an element with more than 256 attributes "
          "(row 3, column 38)."}},
    };
    // Each refused block yields one log line with its row and column, and SetSource still
    // succeeds. In the attributes case the lua block comes first, so Name is on row 2 at column 7,
    // right after "<Name>". Condition is on row 3 at column 38, after the 11 characters of
    // "<Condition>" and the 26 of the Diffuse texture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const LogWatch watch;
        Effect effect;
        effect.SetSourceName("Over.xml");
        EXPECT_TRUE(effect.SetSource(c.text.data(), c.text.size()));
        EXPECT_EQ(effect.GetName(), "");
        EXPECT_TRUE(effect.GetConditions().empty());
        EXPECT_EQ(watch.Messages(), c.messages);
    }
}

// Every material's copy of a meta effect holds its name and conditions: a Name block of more
// than 255 bytes, or a Condition block of more than 16 textures or with a name or type of more
// than 255 bytes, is not taken, with one line; at the limits they are.
TEST(EffectMetaHeader, BlocksPastWhatAnEffectMayDeclareAreNotTaken)
{
    // These are the lengths at the 255-byte name limit and one byte past it.
    const std::string name255(255, 'n');
    const std::string name256(256, 'n');
    // Builds one Condition block of count textures named D1, D2 and so on, to test the 16-texture
    // bound.
    const auto textures = [](int count) {
        std::string text = "<Condition>";
        for (int i = 1; i <= count; ++i)
            text += "<Texture>D" + std::to_string(i) + "</Texture>";
        return text + "</Condition>";
    };
    // Builds a block of two textures, so a taken block counts 2 conditions. The second texture
    // carries the name and Type value under test.
    const auto texture = [](const std::string& name, const std::string& type) {
        return "<Condition><Texture>Diffuse</Texture><Texture Type=\"" + type + "\">" + name + "</Texture></Condition>";
    };
    const std::string prefix = "Error Effect::SetSource: meta effect file Over.xml has ";
    const struct
    {
        const char* rule;
        std::string block;
        std::string name;
        size_t conditions;
        std::string over; // what the line names, between the prefix and "; its ... block is not taken"
    } cases[] = {
        {"a name of 255 bytes", "<Name>" + name255 + "</Name>", name255, 0, ""},
        {"a name of 256 bytes", "<Name>" + name256 + "</Name>", "", 0,
         "an effect name of 256 bytes, more than the 255 a name may have; its Name"},
        {"16 condition textures", textures(16), "", 16, ""},
        {"17 condition textures", textures(17), "", 0,
         "17 condition textures, more than the 16 an effect may have; its Condition"},
        {"a condition texture name of 255 bytes", texture(name255, ""), "", 2, ""},
        {"a condition texture name of 256 bytes", texture(name256, ""), "", 0,
         "a condition texture name of 256 bytes, more than the 255 a name may have; its Condition"},
        {"a condition texture type of 255 bytes", texture("Bump", name255), "", 2, ""},
        {"a condition texture type of 256 bytes", texture("Bump", name256), "", 0,
         "a condition texture type of 256 bytes, more than the 255 a name may have; its Condition"},
    };
    // A block within its limits is taken and logs nothing. A block over a limit is dropped with
    // the single line prefix + over + " block is not taken".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const LogWatch watch;
        Effect effect;
        effect.SetSourceName("Over.xml");
        const std::string text = c.block + "\n<lua></lua>";
        EXPECT_TRUE(effect.SetSource(text.data(), text.size()));
        EXPECT_EQ(effect.GetName(), c.name);
        EXPECT_EQ(effect.GetConditions().size(), c.conditions);
        EXPECT_EQ(watch.Messages(), c.over.empty() ? std::vector<std::string>()
                                                   : std::vector<std::string>{prefix + c.over + " block is not taken"});
    }
}

TEST_F(TechniqueTest, FindValidTechniqueAsksTheDevicePassByPass)
{
    const std::string twoPasses = "<Technique><Name>First</Name><Pass><RenderState State=\"CullMode\" Value=\"None\"/>"
                                  "</Pass><Pass/></Technique><Technique><Name>Second</Name><Pass/></Technique>";
    // The first technique has no passes, so it is returned without any validation call.
    Effect empty = Load("<Technique><Name>Empty</Name></Technique>" + twoPasses);
    EXPECT_EQ(empty.FindValidTechnique().GetName(), "Empty");
    EXPECT_EQ(Device().Count(Call::ValidateDevice), 0u) << "a technique without passes needs no device call";

    Effect effect = Load(twoPasses);
    // Two ValidateDevice results are queued. First's first pass passes and its second fails, then
    // Second's single pass passes, which makes three calls in all.
    Device().ScriptValidateDevice(D3D_OK, 1);
    Device().ScriptValidateDevice(D3DERR_UNSUPPORTEDCOLOROPERATION, 0);
    EXPECT_EQ(effect.FindValidTechnique().GetName(), "Second") << "the first failed in its second pass";
    EXPECT_EQ(Device().Count(Call::ValidateDevice), 3u);
    // First's trial applied CullMode None. The manager must report the value it held before the
    // trials, CCW.
    EXPECT_EQ(DeviceStateManager::Instance().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW))
        << "every trial's states are restored";

    const LogWatch watch;
    Device().ScriptResult(Call::ValidateDevice, D3DERR_CONFLICTINGRENDERSTATE, 2);
    // When no technique validates, an empty technique is returned and an error naming the effect
    // is logged.
    Technique& none = effect.FindValidTechnique();
    EXPECT_EQ(none.GetPassCount(), 0u);
    // The reference from a temporary Effect has the same address, so every effect hands out the
    // same shared empty technique, and the reference outlives the temporary.
    EXPECT_EQ(&none, &Effect().FindValidTechnique()) << "one shared empty technique";
    EXPECT_TRUE(watch.Contains("Error: Can't find valid technique in effect Test\n")) << watch.Text();
}

} // namespace

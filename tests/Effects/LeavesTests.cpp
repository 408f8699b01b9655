// Leaves in the wind: the leaves list's sections, adding objects, the wind scale, the far-to-near
// order, the frustum cut, our leaves vertex programs on the Wine device, the older loader's tuning
// links and their end with the collection, and by pixels a quad whose tips sway while its base
// stays, or that stands still without its program.
#include "Leaves.h"
#include "LeavesCollection.h"
#include "LeavesSection.h"

#include "BoundedExpression.h"
#include "Engine/Camera.h"
#include "Engine/DiskStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "FreedMemoryPoison.h"
#include "HostilePatterns.h"
#include "LogWatch.h"
#include "ManualClock.h"
#include "NameListBounds.h"
#include "PatternAllowance.h"
#include "PackQuad.h"
#include "SharedDeviceTest.h"
#include "TempFolder.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Width and height of the LeavesDrawing back buffer; Draw returns exactly kSize × kSize pixels.
constexpr UINT kSize = 64;

// Sections as "name: object object" texts, for comparing with a table.
std::vector<std::string> Describe(const std::vector<LeavesSection>& sections)
{
    std::vector<std::string> texts;
    for (const LeavesSection& section : sections) {
        // A section without a name gives ": Oak01"; objects keep the order the section holds them
        // in.
        std::string text = section.name + ":";
        for (GeomObject* object : section.objects)
            text += " " + object->GetName();
        texts.push_back(text);
    }
    return texts;
}

// Parses in-memory lines into sections against three meshes and one plain Object, then splits raw
// text into lines.
TEST(LeavesList, SectionsFollowTheHeadersAndKeepOnlyThoseWithObjects)
{
    // A scene without a device is enough for matching names.
    Scene scene(nullptr);
    for (const char* name : {"Fir01", "Fir02", "Oak01"})
        scene.AddObject(new GeomObject(std::string(name)));
    // A plain Object whose name matches "Fir.*"; the second row shows it is not taken.
    scene.AddObject(new Object(std::string("FirLight")));
    struct Row
    {
        const char* rule;
        std::vector<std::string> lines;
        std::vector<std::string> sections;
        bool logged;
    };
    const Row rows[] = {
        {"two sections", {"[Tree]", "Oak01", "[Fir]", "Fir0."}, {"Tree: Oak01", "Fir: Fir01 Fir02"}, false},
        {"entries in order, matches in name order, other kinds skipped",
         {"[Fir]", "Oak01", "Fir.*"},
         {"Fir: Oak01 Fir01 Fir02"},
         false},
        {"\"[]\" is ignored: its entries join the section before",
         {"[Fir]", "Fir01", "[]", "Oak01"},
         {"Fir: Fir01 Oak01"},
         false},
        {"sections without objects are dropped",
         {"[Tree]", "[Fir]", "Fir01", "Pine", "[Grass]"},
         {"Fir: Fir01"},
         false},
        {"entries before the first header form a section without a name",
         {"Oak01", "[Fir]", "Fir02"},
         {": Oak01", "Fir: Fir02"},
         false},
        {"an entry that is no expression matches nothing", {"[Fir]", "Fir(", "Fir01"}, {"Fir: Fir01"}, true},
        {"an expression matches whole names only", {"[Fir]", "Fir"}, {}, false},
    };
    // A fresh LogWatch per row, so each row's logged error is checked alone.
    for (const Row& row : rows) {
        LogWatch log;
        EXPECT_EQ(Describe(ParseLeavesSections("Leaves.txt", row.lines, scene)), row.sections) << row.rule;
        EXPECT_EQ(log.Contains("is not a valid expression"), row.logged) << row.rule << "\n" << log.Text();
    }
    // "\r\n\r\n" yields an empty line that is dropped, and a lone "\r" ends "[Fir]".
    EXPECT_EQ(SplitLeavesListText("[Tree]\r\n\r\n[Fir]\rFir01\nOak01\r\n"),
              (std::vector<std::string>{"[Tree]", "[Fir]", "Fir01", "Oak01"}))
        << "CR, LF or both end a line; empty lines are left out";
}

// Entries that crashed or stalled a matcher, on a small stack over a scene holding an object of a
// 100,000-character name: an entry RE2 refuses matches nothing, with its line, and one longer
// than a name is ignored with its line; the others take what RE2 matches.
TEST(LeavesList, HostileEntriesAreRefusedOrMatchedOnASmallStack)
{
    Scene scene(nullptr);
    const std::string longName = HostilePatterns::LongName();
    // The 100,000-character name is far longer than any line the list reads.
    scene.AddObject(new GeomObject(longName));
    for (const HostilePatterns::Pattern& hostile : HostilePatterns::All()) {
        // A line that starts with "[" names a class.
        if (hostile.text[0] == '[')
            continue;
        SCOPED_TRACE(hostile.rule);
        LogWatch log;
        std::vector<std::string> described;
        ASSERT_TRUE(HostilePatterns::OnSmallStack(
            [&] { described = Describe(ParseLeavesSections("Leaves.txt", {"[Fir]", hostile.text}, scene)); }));
        // A section lists the long name only if its text is longer than the name, as "Fir: " plus
        // the name is.
        const bool listed = !described.empty() && described[0].size() > longName.size();
        // 255 is the line-length bound; longer lines are logged as too long and never compiled.
        const bool fits = hostile.text.size() <= 255;
        const bool refused = hostile.outside == HostilePatterns::Outside::Refused;
        EXPECT_EQ(listed, fits && !refused && hostile.matchesLongName);
        // For an entry that fits, substr(0, 255) is the whole entry, so the refusal quotes it in
        // full.
        EXPECT_EQ(log.Contains("Error in leaves list: \"" + hostile.text.substr(0, 255) + "\" is not a valid expression"),
                  fits && refused);
        EXPECT_EQ(log.Contains("Error in leaves list: a line of \"Leaves.txt\" is longer than 255 characters"), !fits);
    }
}

// A list of 1,024 entries within every bound whose patterns cost seconds without a bound on their
// work, over a scene of 300 objects: the entries share one list's allowance, so the list is cut
// where that is spent, logged once with the entry, and the sections found before are kept: the
// one being filled when it runs out too.
TEST(LeavesList, ACostlyListIsCutWhereItsAllowanceIsSpent)
{
    // 300 names give the costly entries something to try; Fir01 is the one object every row must
    // find.
    Scene scene(nullptr);
    for (int i = 0; i < 300; ++i)
        scene.AddObject(new GeomObject("Window_Frame_" + std::to_string(1000 + i)));
    scene.AddObject(new GeomObject(std::string("Fir01")));
    const struct
    {
        const char* rule;
        std::vector<std::string> lines;
    } rows[] = {
        {"a section of the costly entries of its own", {"[Fir]", "Fir\\d+", "[Costly]"}},
        {"the costly entries in the section being filled", {"[Fir]", "Fir\\d+"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        std::vector<std::string> lines = row.lines;
        // Filled to the line bound with an entry that matches none of the names yet costs much to
        // try on each.
        while (lines.size() < NameListBounds::kMaxLines)
            lines.push_back("(?:.?){660}\\x01");
        LogWatch log;
        // Only the Fir section survives whether the costly entries have a header of their own or
        // sit in Fir, and exactly one message names the entry where the allowance ran out.
        EXPECT_EQ(Describe(ParseLeavesSections("Leaves.txt", lines, scene)), (std::vector<std::string>{"Fir: Fir01"}));
        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), 1u) << log.Text().substr(0, 2000);
        EXPECT_EQ(messages[0], "Error in leaves list: the entries of \"Leaves.txt\" have spent the work allowed for "
                               "one list at \"(?:.?){660}\\x01\"; the objects found before are kept and the rest of "
                               "the list is not read.");
    }
}

// Entries of Unicode classes, whose parse once cost the list tens of seconds, are refused one by
// one for what they name, each logged, and the list is read to its end.
TEST(LeavesList, EntriesOfUnicodeClassesAreRefusedEach)
{
    Scene scene(nullptr);
    for (const char* name : {"Fir01", "Oak01"})
        scene.AddObject(new GeomObject(std::string(name)));
    std::vector<std::string> lines = {"[Fir]", "Fir\\d+"};
    // The list is exactly kMaxLines long: two Fir lines, kMaxLines − 4 Unicode entries and two Oak
    // lines; with 1,024 lines that makes 1,020 refusals.
    while (lines.size() < NameListBounds::kMaxLines - 2)
        lines.push_back(HostilePatterns::UnicodeAlternation());
    lines.push_back("[Oak]");
    lines.push_back("Oak\\d+");
    LogWatch log;
    EXPECT_EQ(Describe(ParseLeavesSections("Leaves.txt", lines, scene)),
              (std::vector<std::string>{"Fir: Fir01", "Oak: Oak01"}));
    const std::vector<std::string> messages = log.Messages();
    // One message per Unicode entry and no other; the Oak section at the end shows the list was
    // read through.
    EXPECT_EQ(messages.size(), NameListBounds::kMaxLines - 4);
    const std::string refused =
        "Error in leaves list: \"" + HostilePatterns::UnicodeAlternation() + "\" is not a valid expression; it matches nothing.";
    EXPECT_EQ(std::count(messages.begin(), messages.end(), refused), static_cast<long>(messages.size()));
}

// What one entry costs: its compile and its match of the name.
std::int64_t EntryUnits(const std::string& entry, const std::string& name)
{
    // A fresh file allowance pays for one compile and one failed match; what it has left gives the
    // entry's cost in units.
    CPatternAllowance allowance(CPatternAllowance::kFileUnits);
    CBoundedExpression expression;
    std::string reason;
    EXPECT_TRUE(allowance.Compile(entry, &expression, &reason)) << reason;
    EXPECT_FALSE(allowance.Matches(expression, name));
    return CPatternAllowance::kFileUnits - allowance.Left();
}

// The whole list shares one list file's allowance, not one call's: a list that costs more than a
// call and less than a file is read to its end without a word; one that costs more is cut at the
// compile that cannot be paid, which is logged as the allowance spent, never as an invalid entry.
TEST(LeavesList, TheEntriesShareOneListFilesAllowance)
{
    Scene scene(nullptr);
    for (const char* name : {"Fir01", "Oak01", "Ash01"})
        scene.AddObject(new GeomObject(std::string(name)));
    const std::string costly = "(?:.?){665}\\x01";
    const std::int64_t entryUnits = EntryUnits(costly, "Ash01");
    // The smallest count of costly entries that costs more than one call allows: if a call allowed
    // 1,000 units and an entry cost 300, 4 entries would cost 1,200.
    const std::int64_t pastACall = CPatternAllowance::kCallUnits / entryUnits + 1;
    // With one more entry the list must still fit a file's allowance, so the first list can be
    // read to its end.
    ASSERT_LT(pastACall * entryUnits + entryUnits, CPatternAllowance::kFileUnits);
    // Against an empty name an entry costs its compile and one match on nothing; one more than the
    // file allowance divided by that cost is enough to spend it.
    const std::int64_t pastAFile = CPatternAllowance::kFileUnits / EntryUnits(costly, "") + 1;
    // The five other lines, [Tree], the first entry, [Costly], [Last] and the last entry, must fit
    // the line bound alongside them.
    ASSERT_LT(pastAFile + 5, static_cast<std::int64_t>(NameListBounds::kMaxLines));

    const auto list = [&](const std::string& first, std::int64_t count, const std::string& last) {
        // "[Tree]" and one entry, then count costly entries under "[Costly]", then "[Last]" and
        // one entry.
        std::vector<std::string> lines = {"[Tree]", first, "[Costly]"};
        lines.insert(lines.end(), static_cast<std::size_t>(count), costly);
        lines.push_back("[Last]");
        lines.push_back(last);
        return lines;
    };
    {
        LogWatch log;
        // The costly entries pass a call's units but not a file's: nothing is logged, [Costly]
        // matches nothing and is dropped, and [Last] still gets Ash01.
        EXPECT_EQ(Describe(ParseLeavesSections("Leaves.txt", list("Fir01|Oak01", pastACall, "Ash01"), scene)),
                  (std::vector<std::string>{"Tree: Fir01 Oak01", "Last: Ash01"}));
        EXPECT_TRUE(log.Messages().empty()) << log.Text().substr(0, 2000);
    }
    // The first entry takes every object: the costly ones are compiled only.
    LogWatch log;
    // Past a file's units the list stops before [Last]; ".*" had already taken all three objects
    // in name order.
    EXPECT_EQ(Describe(ParseLeavesSections("Leaves.txt", list(".*", pastAFile, "Fir01"), scene)),
              (std::vector<std::string>{"Tree: Ash01 Fir01 Oak01"}));
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"Error in leaves list: the entries of \"Leaves.txt\" have spent the work "
                                        "allowed for one list at \"" +
                                        costly +
                                        "\"; the objects found before are kept and the rest of the list is not "
                                        "read."}));
}

// Each object joins one section only, that of the first entry that matches it: a second leaves
// cannot be made for an object the first one took out of the scene.
TEST(LeavesList, EachObjectJoinsTheSectionOfTheFirstEntryThatMatchesIt)
{
    // Each row parses against the same scene and the rows expect the same objects each time, so
    // parsing leaves the scene as it was.
    Scene scene(nullptr);
    for (const char* name : {"Fir01", "Fir02", "Oak01"})
        scene.AddObject(new GeomObject(std::string(name)));
    const struct
    {
        const char* rule;
        std::vector<std::string> lines;
        std::vector<std::string> sections;
    } rows[] = {
        {"within a section, in the order of the first entry that matches",
         {"[Fir]", "Fir02", "Fir.*", "Fir01", ".*"},
         {"Fir: Fir02 Fir01 Oak01"}},
        {"a later section gets only what the earlier left",
         {"[Tree]", "Fir01", "[Fir]", "Fir.*"},
         {"Tree: Fir01", "Fir: Fir02"}},
        {"a section whose objects were all taken before is dropped",
         {"[Tree]", ".*", "[Fir]", "Fir0.", "[Grass]", "Oak01"},
         {"Tree: Fir01 Fir02 Oak01"}},
        {"entries before the first header take their objects first",
         {"Oak01", "[Tree]", ".*"},
         {": Oak01", "Tree: Fir01 Fir02"}},
        {"an entry repeated in every line of a list gives each object once",
         std::vector<std::string>(NameListBounds::kMaxLines, ".*"),
         {": Fir01 Fir02 Oak01"}},
    };
    // In the last row the first ".*" takes every object and the other 1,023 find nothing left;
    // with no header the section has no name.
    for (const auto& row : rows)
        EXPECT_EQ(Describe(ParseLeavesSections("Leaves.txt", row.lines, scene)), row.sections) << row.rule;
}

// The list is read within the name lists' bounds, each at its value and one past it: lines
// (empty ones not counted), the length of a header and of an entry, and the bytes read from the
// file, where the line the bound cuts is left out. Each passing is logged with the file's name.
TEST(LeavesList, ListsAreReadWithinTheLineCountLineLengthAndByteBounds)
{
    // The list is read from a temporary folder through disk storage placed in the main storage.
    TempFolder folder("osv_leaves_bounds_");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, true);
    // kMaxLineLength, 255 by the messages, gives a fitting entry; one 'a' more gives a too-long
    // one, and both names exist, so only the bound decides.
    const std::size_t length = NameListBounds::kMaxLineLength;
    const std::string longName(length, 'a');
    Scene scene(nullptr);
    for (const std::string& name : {std::string("Fir01"), std::string("Fir02"), longName, longName + "a"})
        scene.AddObject(new GeomObject(name));

    // count lines in all: "[Fir]", fillers that match nothing (two empty lines between each
    // pair), then last.
    const auto list = [](std::size_t count, const std::string& last) {
        // list(4, "Fir01") gives "[Fir]", two "Nothing" lines each followed by an empty one, and
        // "Fir01": four counted lines.
        std::string text = "[Fir]\r\n";
        for (std::size_t i = 2; i < count; ++i)
            text += "Nothing\r\n\r\n";
        return text + last + "\r\n";
    };
    // One line of filler that makes the file, ending in "\n" + last, exactly bytes long.
    const auto sized = [](std::size_t bytes, const std::string& last) {
        // 6 bytes for "[Fir]\n" and 1 for the newline before last: sized(20, "Fir.*") has 8 x's
        // and is 20 bytes long.
        return "[Fir]\n" + std::string(bytes - 6 - 1 - last.size(), 'x') + "\n" + last;
    };
    const std::string tooMany = "Error in leaves list: \"Leaves.txt\" has more than 1024 lines; the rest are ignored.";
    const std::string tooLarge = "Error in leaves list: \"Leaves.txt\" is larger than 263168 bytes; only the lines in "
                                 "its first 263168 are read.";
    // A too-long line is logged with its first 32 characters; the byte-bound rows' filler is far
    // past 255 characters and so is always logged this way.
    const std::string tooLong =
        "Error in leaves list: a line of \"Leaves.txt\" is longer than 255 characters; it is ignored: ";
    // In the last row the final byte of "Fir.*1" lies past the bound; cut there it would read
    // "Fir.*" and match both firs, so the empty result shows the whole line is left out.
    const struct
    {
        const char* rule;
        std::string text;
        std::vector<std::string> sections;
        std::vector<std::string> messages;
    } rows[] = {
        {"the line at the count bound is read", list(NameListBounds::kMaxLines, "Fir01"), {"Fir: Fir01"}, {}},
        {"the line past it is not", list(NameListBounds::kMaxLines + 1, "Fir01"), {}, {tooMany}},
        {"an entry at the length bound", "[Fir]\r\n" + longName + "\r\n", {"Fir: " + longName}, {}},
        {"an entry past it", "[Fir]\r\n" + longName + "a\r\n", {}, {tooLong + std::string(32, 'a')}},
        {"a header at the length bound",
         "[" + std::string(length - 2, 'T') + "]\r\nFir01\r\n",
         {std::string(length - 2, 'T') + ": Fir01"},
         {}},
        {"a header past it is ignored: its entries join the section before",
         "[Fir]\r\nFir01\r\n[" + std::string(length - 1, 'T') + "]\r\nFir02\r\n",
         {"Fir: Fir01 Fir02"},
         {tooLong + "[" + std::string(31, 'T')}},
        {"a file of exactly the byte bound is read to its end",
         sized(NameListBounds::kMaxBytes, "Fir.*"),
         {"Fir: Fir01 Fir02"},
         {tooLong + std::string(32, 'x')}},
        {"one byte past it, the line the bound cuts is left out",
         sized(NameListBounds::kMaxBytes + 1, "Fir.*1"),
         {},
         {tooLarge, tooLong + std::string(32, 'x')}},
    };
    for (const auto& row : rows) {
        // Each row rewrites the same file from scratch in binary, keeping "\r\n" exactly as
        // written.
        std::ofstream(folder.Path() + "Leaves.txt", std::ios::binary) << row.text;
        LogWatch log;
        std::vector<LeavesSection> sections;
        // Loading succeeds even when a bound is passed; each passing shows only in the log.
        EXPECT_TRUE(LoadLeavesSections("Leaves.txt", scene, &sections)) << row.rule;
        EXPECT_EQ(Describe(sections), row.sections) << row.rule;
        EXPECT_EQ(log.Messages(), row.messages) << row.rule;
    }
    Storage::GetMainStorage()->RemoveStorage(&disk);
}

// Program names by lighting and fog mode, for the plain program and for its projected-shadow twin.
TEST(LeavesShaders, TheProgramFileNameFollowsLightingAndFogMode)
{
    struct Row
    {
        bool lighting;
        int fogMode;
        const char* plain;
        const char* twin;
    };
    const Row rows[] = {
        {true, D3DFOG_EXP, "LeavesFogExp.vsh", "LeavesProjShadowsFogExp.vsh"},
        {true, D3DFOG_EXP2, "LeavesFogExp2.vsh", "LeavesProjShadowsFogExp2.vsh"},
        {true, D3DFOG_LINEAR, "LeavesFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"},
        {true, D3DFOG_NONE, "LeavesFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"},
        {false, D3DFOG_EXP, "LeavesNoLightingFogExp.vsh", "LeavesProjShadowsFogExp.vsh"},
        {false, D3DFOG_EXP2, "LeavesNoLightingFogExp2.vsh", "LeavesProjShadowsFogExp2.vsh"},
        {false, D3DFOG_NONE, "LeavesNoLightingFogLinear.vsh", "LeavesProjShadowsFogLinear.vsh"},
    };
    // D3DFOG_NONE takes the linear programs, and the projected-shadow name does not depend on
    // lighting.
    for (const Row& row : rows) {
        EXPECT_EQ(LeavesCollection::ShaderFileName(row.lighting, row.fogMode), row.plain);
        EXPECT_EQ(LeavesCollection::ProjectionShaderFileName(row.fogMode), row.twin);
    }
}

// Without a change frequency the wind scale stays at its minimum whatever the time; with one it
// varies.
TEST(LeavesWind, WithoutChangeTheWindIsTheMinimumScale)
{
    ManualClock clock;
    Leaves leaves(nullptr, &clock);
    leaves.SetWaveDistortX(D3DXVECTOR4(1, 2, 3, 4));
    leaves.SetWaveDistort(0.0f, 5.0f, 0.0f);
    // X is set again after SetWaveDistort, so the X values are 1, 2, 3 and 4 whatever
    // SetWaveDistort wrote to them.
    leaves.SetWaveDistortX(D3DXVECTOR4(1, 2, 3, 4));
    leaves.SetWindMinScale(0.6f);
    leaves.SetWindMaxScale(1.0f);
    // At every time the scale is the minimum 0.6: 1 × 0.6, 4 × 0.6 = 2.4 and 5 × 0.6 = 3.
    for (double time : {0.0, 1.7, 123.4}) {
        clock.Set(time);
        leaves.UpdateWind();
        const D3DXVECTOR4 x = leaves.GetScaledDistort(0);
        const D3DXVECTOR4 y = leaves.GetScaledDistort(1);
        EXPECT_FLOAT_EQ(x.x, 0.6f) << time;
        EXPECT_FLOAT_EQ(x.w, 2.4f) << time;
        EXPECT_FLOAT_EQ(y.z, 3.0f) << time;
    }
    // With a change frequency of 0.37 the scale must move off 0.6 at one of three times at least.
    leaves.SetWindChangeFrequency(0.37f);
    bool varies = false;
    for (double time : {1.3, 2.9, 4.1}) {
        clock.Set(time);
        leaves.UpdateWind();
        varies = varies || leaves.GetScaledDistort(0).x != 0.6f;
    }
    EXPECT_TRUE(varies) << "with a change frequency the wind wanders";
}

// Fixture of a 64 × 64 device, a camera looking at the origin and a leaves collection on a manual
// clock, so each test sets the wave time itself.
class LeavesDrawing : public SharedDeviceTest
{
protected:
    LeavesDrawing() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        m_pScene = std::make_unique<Scene>(&Device());
        m_pCamera = std::make_unique<Camera>(std::string("Eye"));
        m_pCamera->SetFov(0.8f);
        m_pCamera->SetAspect(1.0f);
        m_pCamera->SetNearPlane(1.0f);
        m_pCamera->SetFarPlane(100.0f);
        m_pCamera->UpdateProjection();
        D3DXMATRIX place, identity;
        // The camera stands at (0, −10, 0) aimed at the origin, so objects farther along +Y are
        // farther from the eye.
        D3DXMatrixTranslation(&place, 0, -10, 0);
        D3DXMatrixIdentity(&identity);
        m_pCamera->SetLocalMatrix(place);
        m_pCamera->UpdateTransform(identity);
        m_pCamera->SetTargetPoint(0, 0, 0);
        m_pCamera->SetUseTargetPoint(true);
        m_pCamera->Apply();
        m_pScene->SetCamera(m_pCamera.get());
        // The collection reads the same manual clock the tests set.
        m_pCollection = std::make_unique<LeavesCollection>(m_pScene.get(), &m_Clock);
    }

    void TearDown() override
    {
        // The collection goes first, since it deletes the objects it took while the scene still
        // exists; the camera goes after the scene that points to it.
        m_pCollection.reset();
        m_pScene.reset();
        m_pCamera.reset();
        SharedDeviceTest::TearDown();
    }

    GeomObject* AddQuad(const std::string& name, const D3DXVECTOR3& position, float size = 4.0f)
    {
        GeomObject* object = new GeomObject(PackQuad(name, position, size), *m_pScene);
        EXPECT_TRUE(m_pScene->AddObject(object));
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        object->UpdateTransform(identity);
        // Mesh materials are removed so pixels show only the vertex colour through Draw's stage
        // setup.
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            object->GetMesh(i)->SetMaterial(nullptr);
        return object;
    }

    // The collection's frame on a black back buffer, lit by nothing but the vertex colour.
    std::vector<std::uint32_t> Draw(const FogSettings& fog = FogSettings())
    {
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // Every state change of the frame is pushed and popped, and the vertex shader is unset
        // after it, so one frame leaves no state to the next.
        Manager().PushStates();
        Manager().SetRenderState(D3DRS_ZENABLE, FALSE);
        Manager().SetRenderState(D3DRS_LIGHTING, FALSE);
        Manager().SetRenderState(D3DRS_FOGENABLE, FALSE);
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Manager().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Manager().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        Manager().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        EXPECT_EQ(Real()->BeginScene(), D3D_OK);
        m_pCollection->SetFog(fog);
        m_pCollection->Render();
        Real()->EndScene();
        Manager().PopStates();
        Real()->SetVertexShader(nullptr);
        // One read of the whole back buffer (a read per pixel takes minutes on a busy machine).
        IDirect3DSurface9* backBuffer = nullptr;
        EXPECT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        // Without a back buffer, or with a size that disagrees, a black image comes back and the
        // test's own checks fail instead of reading out of range.
        if (!backBuffer)
            return std::vector<std::uint32_t>(kSize * kSize, 0);
        D3DSURFACE_DESC desc = {};
        backBuffer->GetDesc(&desc);
        const std::vector<std::uint32_t> all = SharedRealDevice().ReadPixels(backBuffer);
        backBuffer->Release();
        EXPECT_EQ(all.size(), static_cast<size_t>(desc.Width) * desc.Height);
        if (all.size() != static_cast<size_t>(desc.Width) * desc.Height || desc.Width < kSize || desc.Height < kSize)
            return std::vector<std::uint32_t>(kSize * kSize, 0);
        // The top-left kSize × kSize block is copied with the surface's own row stride, colour
        // bits only.
        std::vector<std::uint32_t> pixels;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                pixels.push_back(all[y * desc.Width + x] & 0xFFFFFF);
        return pixels;
    }

    // The lit columns of a row: first and last, or (-1, -1).
    static std::pair<int, int> Span(const std::vector<std::uint32_t>& pixels, UINT y)
    {
        int first = -1, last = -1;
        for (UINT x = 0; x < kSize; ++x)
            if (Channel(pixels[y * kSize + x], 1) > 128) {
                if (first < 0)
                    first = static_cast<int>(x);
                last = static_cast<int>(x);
            }
        return {first, last};
    }

    ManualClock m_Clock;
    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<Camera> m_pCamera;
    std::unique_ptr<LeavesCollection> m_pCollection;
};

// A second AddLeaves on the same name fails, as does one on an object without meshes, which stays
// in the scene.
TEST_F(LeavesDrawing, AddingTheSameObjectTwiceFailsTheSecondTime)
{
    AddQuad("Fir01", D3DXVECTOR3(0, 0, 0));
    Leaves* leaves = m_pCollection->AddLeaves("Fir01");
    ASSERT_NE(leaves, nullptr);
    // AddLeaves takes the object out of the scene's name lookup, so the second call finds no
    // object of that name and logs it.
    EXPECT_EQ(m_pScene->FindGeomObject("Fir01"), nullptr) << "taken out of the scene";
    LogWatch log;
    EXPECT_EQ(m_pCollection->AddLeaves("Fir01"), nullptr);
    EXPECT_TRUE(log.Contains("Error while adding leaves. No object with name \"Fir01\"\n")) << log.Text();
    EXPECT_EQ(m_pCollection->GetCount(), 1u);
    EXPECT_EQ(m_pCollection->FindLeaves("Fir01"), leaves);

    m_pScene->AddObject(new GeomObject(std::string("Empty01")));
    EXPECT_EQ(m_pCollection->AddLeaves("Empty01"), nullptr);
    EXPECT_TRUE(log.Contains("Error while initializing leaves. Leaves object contain 0 meshes. \n"));
    EXPECT_TRUE(log.Contains("Error while adding leaves. Failed to init leaves based on object \"Empty01\"\n"));
    EXPECT_NE(m_pScene->FindGeomObject("Empty01"), nullptr) << "it stays in the scene";
}

// Objects taken by the collection stay in the tree until the collection is destroyed; then they
// leave it, and the fir's child moves under the fir's parent.
TEST_F(LeavesDrawing, TheCollectionDeletesTheObjectsItTookFromTheTree)
{
    Object* root = m_pScene->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 0);
    GeomObject* fir = AddQuad("Fir01", D3DXVECTOR3(0, 0, 0));
    GeomObject* bush = AddQuad("Bush01", D3DXVECTOR3(2, 0, 0));
    ASSERT_TRUE(root->AddChild(fir));
    ASSERT_TRUE(root->AddChild(bush));
    Object* trunk = new Object("Fir01_trunk");
    ASSERT_TRUE(fir->AddChild(trunk));
    // The trunk is both the fir's child and in the scene's name map.
    ASSERT_TRUE(m_pScene->AddObject(trunk));
    ASSERT_NE(m_pCollection->AddLeaves("Fir01"), nullptr);
    ASSERT_NE(m_pCollection->AddLeaves("Bush01"), nullptr);
    EXPECT_EQ(root->GetChildCount(), 2) << "taken out of the object map, still in the tree";

    m_pCollection.reset();
    ASSERT_EQ(root->GetChildCount(), 1) << "the fir and the bush left the tree with the collection";
    EXPECT_EQ(root->GetChild(0), trunk) << "the fir's child stays, under the fir's parent";
    EXPECT_EQ(trunk->GetParent(), root);
    EXPECT_EQ(m_pScene->FindObject("Fir01_trunk", Object::TypeObject), trunk);
}

TEST_F(LeavesDrawing, TheFartherLeavesAreDrawnFirst)
{
    AddQuad("Near", D3DXVECTOR3(0, 0, 0));
    AddQuad("Far", D3DXVECTOR3(0, 10, 0));
    ASSERT_NE(m_pCollection->AddLeaves("Near"), nullptr);
    ASSERT_NE(m_pCollection->AddLeaves("Far"), nullptr);
    Device().ClearRecords();
    Draw();
    EXPECT_EQ(m_pCollection->GetLeaves(0)->GetName(), "Far");
    // Sort keys are minus the distance from the eye at y = −10: Far at y = 10 gives −20 and Near
    // at 0 gives −10, so ascending order draws Far first.
    EXPECT_FLOAT_EQ(m_pCollection->GetLeaves(0)->GetSortKey(), -20.0f);
    EXPECT_FLOAT_EQ(m_pCollection->GetLeaves(1)->GetSortKey(), -10.0f);
    // One indexed draw per leaves object.
    EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 2u);
}

TEST_F(LeavesDrawing, LeavesOutsideTheFrustumAreNotDrawnAndKeepTheirWind)
{
    // 20 units behind the camera, which looks along +Y.
    AddQuad("Behind", D3DXVECTOR3(0, -30, 0));
    Leaves* leaves = m_pCollection->AddLeaves("Behind");
    ASSERT_NE(leaves, nullptr);
    leaves->SetWaveDistortX(D3DXVECTOR4(1, 1, 1, 1));
    Device().ClearRecords();
    Draw();
    EXPECT_EQ(Count(RecordingDevice::Call::DrawIndexedPrimitive), 0u);
    // A distortion was set, yet the scaled value is still 0: leaves left out of the frame have
    // their wind not updated.
    EXPECT_EQ(leaves->GetScaledDistort(0).x, 0.0f) << "the wind was not updated";
}

// Each of the nine program files must load with its declaration; a name no storage holds, or caps
// below vertex shader 1.1, must fail and leave the shader null.
TEST_F(LeavesDrawing, OurLeavesProgramsAssembleAndCreate)
{
    const char* const files[] = {"LeavesFogExp.vsh",
                                 "LeavesFogExp2.vsh",
                                 "LeavesFogLinear.vsh",
                                 "LeavesNoLightingFogExp.vsh",
                                 "LeavesNoLightingFogExp2.vsh",
                                 "LeavesNoLightingFogLinear.vsh",
                                 "LeavesProjShadowsFogExp.vsh",
                                 "LeavesProjShadowsFogExp2.vsh",
                                 "LeavesProjShadowsFogLinear.vsh"};
    // References are released at once; only the success and the log matter here.
    for (const char* file : files) {
        LogWatch log;
        IDirect3DVertexShader9* shader = nullptr;
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_TRUE(m_pCollection->LoadLeavesShader(file, &shader, &declaration)) << file << "\n" << log.Text();
        if (shader)
            shader->Release();
        if (declaration)
            declaration->Release();
    }

    LogWatch log;
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // A name no storage holds logs the shader-file error.
    EXPECT_FALSE(m_pCollection->LoadLeavesShader("LeavesMissing.vsh", &shader, &declaration));
    EXPECT_TRUE(log.Contains("Error while initializing leafs. No file with shader.\n")) << log.Text();
    // The caps are overridden only for this call and restored right after.
    Device().OverrideCaps().VertexShaderVersion = D3DVS_VERSION(1, 0);
    EXPECT_FALSE(m_pCollection->LoadLeavesShader("LeavesFogLinear.vsh", &shader, &declaration))
        << "below vertex shader 1.1";
    Device().RestoreCaps();
    EXPECT_EQ(shader, nullptr);
}

// With its program, a quad's top row shifts between time 0 and 0.3 while its bottom row stays.
TEST_F(LeavesDrawing, TheTipsSwayWhileTheBaseStays)
{
    AddQuad("Fir01", D3DXVECTOR3(0, 0, 0));
    // Lighting is off before AddLeaves so the unlit program is the one loaded.
    m_pCollection->SetLighting(false);
    Leaves* leaves = m_pCollection->AddLeaves("Fir01");
    ASSERT_NE(leaves, nullptr);
    // Only the first X distortion component and the first speed are set.
    leaves->SetWaveDistortX(D3DXVECTOR4(1.5f, 0, 0, 0));
    leaves->SetWaveSpeed(D3DXVECTOR4(1, 0, 0, 0));

    m_Clock.Set(0.0);
    const std::vector<std::uint32_t> first = Draw();
    // Fog mode none loads the linear program; without a program there is no wave to see.
    ASSERT_NE(leaves->GetShader(), nullptr) << "the linear program is loaded for fog mode none";
    m_Clock.Set(0.3);
    const std::vector<std::uint32_t> second = Draw();

    // The square spans rows 17 to 46: near its top edge and its bottom edge.
    const UINT tipRow = 18, baseRow = 46;
    const std::pair<int, int> tipBefore = Span(first, tipRow), tipAfter = Span(second, tipRow);
    const std::pair<int, int> baseBefore = Span(first, baseRow), baseAfter = Span(second, baseRow);
    ASSERT_NE(tipBefore.first, -1) << "the quad is drawn";
    // Between time 0 and 0.3 both ends of the tip row must move at least 4 columns, both ends of
    // the base row at most 1.
    EXPECT_GE(std::abs(tipAfter.first - tipBefore.first), 4) << "the tips moved";
    EXPECT_GE(std::abs(tipAfter.second - tipBefore.second), 4) << "the tips moved";
    EXPECT_LE(std::abs(baseAfter.first - baseBefore.first), 1) << "the base stayed";
    EXPECT_LE(std::abs(baseAfter.second - baseBefore.second), 1) << "the base stayed";
}

// Without vertex programs the quad draws unwaved in its own vertex format.
TEST_F(LeavesDrawing, WithoutItsProgramTheQuadDrawsUnwavedInItsOwnFormat)
{
    AddQuad("Fir01", D3DXVECTOR3(0, 0, 0));
    Leaves* leaves = m_pCollection->AddLeaves("Fir01");
    ASSERT_NE(leaves, nullptr);
    leaves->SetWaveDistortX(D3DXVECTOR4(1.5f, 0, 0, 0));
    leaves->SetWaveSpeed(D3DXVECTOR4(1, 0, 0, 0));
    // Version 0.0 caps: no program can be loaded.
    Device().OverrideCaps().VertexShaderVersion = D3DVS_VERSION(0, 0);

    m_Clock.Set(0.0);
    const std::vector<std::uint32_t> first = Draw();
    EXPECT_EQ(leaves->GetShader(), nullptr);
    m_Clock.Set(0.3);
    const std::vector<std::uint32_t> second = Draw();
    Device().RestoreCaps();

    ASSERT_NE(Span(first, 18).first, -1) << "the quad is drawn";
    EXPECT_EQ(first, second) << "nothing moves";
    // Equal spans on the top and bottom rows: an upright square, unwaved.
    EXPECT_EQ(Span(first, 18), Span(first, 46)) << "an upright square";
    // The mesh still sets its own vertex format after drawing.
    EXPECT_TRUE(leaves->GetGeomObject()->GetMesh(0)->SetsVertexFormat()) << "its own format after the draw too";
}

// The collection built from a list file and a tuning prefix takes the listed objects and links
// their values under prefix, section name and parameter.
TEST_F(LeavesDrawing, TheOlderLoaderAddsTheListedObjectsAndBindsTheirSectionKeys)
{
    for (const char* name : {"Fir01", "Fir02", "Oak01"})
        AddQuad(name, D3DXVECTOR3(0, 0, 0));
    TempFolder folder("osv_leaves_");
    // [Tree] has no entries and is dropped; "Fir0." takes Fir01 and Fir02, leaving Oak01 in the
    // scene.
    std::ofstream(folder.Path() + "OldLeaves.txt", std::ios::binary) << "[Tree]\r\n[Fir]\r\nFir0.\r\n";
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, false);
    ::TuningControl::TuningControl tuning;
    // Values under "Old.Fir" reach the leaves of the Fir section.
    ASSERT_TRUE(
        tuning.LoadFromText("Old.Fir.Wind.MinScale 0.5\nOld.Fir.WaveDistort.X 2\n", TuningControl::KeepDisabled));
    {
        LeavesCollection old(m_pScene.get(), &tuning, "Old", "OldLeaves.txt", &m_Clock);
        ASSERT_EQ(old.GetCount(), 2u);
        EXPECT_EQ(old.GetLeaves(0)->GetName(), "Fir01");
        EXPECT_EQ(old.GetLeaves(1)->GetName(), "Fir02");
        ASSERT_EQ(old.GetSections().size(), 1u);
        EXPECT_EQ(old.GetSections()[0].name, "Fir");
        EXPECT_NE(m_pScene->FindGeomObject("Oak01"), nullptr) << "not listed";

        Leaves* leaves = old.GetLeaves(1);
        leaves->UpdateWind();
        // 2 × 0.5 = 1; after the change 4 × 0.5 = 2.
        EXPECT_FLOAT_EQ(leaves->GetScaledDistort(0).w, 1.0f) << "distortion 2 at the minimum scale 0.5";
        *tuning.GetLiveValue("Old.Fir.WaveDistort.X") = 4.0f;
        tuning.NotifyChanged("Old.Fir.WaveDistort.X");
        leaves->UpdateWind();
        EXPECT_FLOAT_EQ(leaves->GetScaledDistort(0).x, 2.0f) << "a change reaches the leaves";
        // Each leaves also registers its ambient colour under its object's name.
        EXPECT_TRUE(tuning.HasParameter("Ambient.Leaves.Fir02.G"));

        LogWatch log;
        // A list file no storage holds is logged and gives an empty collection.
        LeavesCollection missing(m_pScene.get(), &tuning, "Old", "NoSuchLeaves.txt", &m_Clock);
        EXPECT_EQ(missing.GetCount(), 0u);
        EXPECT_TRUE(log.Contains("Error while loading leaves. No list file \"NoSuchLeaves.txt\".\n")) << log.Text();
    }
    // Both collections are gone here; writing and notifying the linked path afterwards must reach
    // no freed leaves.
    Storage::GetMainStorage()->RemoveStorage(&disk);
    *tuning.GetLiveValue("Old.Fir.WaveDistort.X") = 3.0f;
    tuning.NotifyChanged("Old.Fir.WaveDistort.X");
    SUCCEED() << "the links went with the collection";
}

// The older loader's links name the collection as their owner and go with it, however many
// leaves it linked: once a collection of 1,000 leaves objects is gone (its freed memory
// poisoned), none of its links is left and a changed value writes into no freed leaves, while
// another link on one of its paths stays.
TEST_F(LeavesDrawing, NoLinkOfTheOlderLoaderOutlivesItsCollection)
{
    // Destroying a collection of 1,000 leaves must remove all of its links and leave a link the
    // test made itself on one of the collection's paths.
    constexpr unsigned kObjects = 1000;
    for (unsigned i = 0; i < kObjects; ++i)
        AddQuad("Leaf" + std::to_string(i), D3DXVECTOR3(0, 0, 0));
    TempFolder folder("osv_many_leaves_");
    std::ofstream(folder.Path() + "ManyLeaves.txt", std::ios::binary) << "[Leaf]\r\nLeaf.*\r\n";
    Storage::CDiskStorage disk;
    disk.SetPath(folder.Path());
    Storage::GetMainStorage()->AddStorage(&disk, false);
    ::TuningControl::TuningControl tuning;
    float kept = 0.0f;
    // The test's own link on a path the collection also uses.
    tuning.AddParameterLink("Many.Leaf.WaveFrequency", [&kept](float value) { kept = value; });
    auto many = std::make_unique<LeavesCollection>(m_pScene.get(), &tuning, "Many", "ManyLeaves.txt", &m_Clock);
    // The list is read while the collection is built, so the disk storage can leave at once.
    Storage::GetMainStorage()->RemoveStorage(&disk);
    ASSERT_EQ(many->GetCount(), kObjects);
    // 30 paths for each leaves: 1 + 30 × 1,000 = 30,001 links.
    ASSERT_EQ(tuning.GetLinkCount(), 1 + 30 * kObjects) << "every leaves is linked under 30 paths";

    // Freed blocks are poisoned from here, so a write through a stale link would be counted.
    FreedMemoryPoison poison;
    const LogWatch log;
    many.reset();
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(tuning.GetLinkCount(), 1u) << "a link of the collection is left";
    *tuning.GetLiveValue("Many.Leaf.WaveFrequency") = 2.0f;
    tuning.NotifyChanged("Many.Leaf.WaveFrequency");
    // A single notification and a notification of all values both run over the links left.
    tuning.NotifyAll();
    EXPECT_EQ(poison.WrittenBlocks(), 0u) << "a link wrote into freed leaves";
    EXPECT_FLOAT_EQ(kept, 2.0f) << "the other link on the collection's path stays";
}

// Which vertex constants each frame uploads, depending on lighting and projected shadows.
TEST_F(LeavesDrawing, TheProgramRegistersCarryFogFrequencyAmbientAndLightingOnlyWhenLit)
{
    AddQuad("Fir01", D3DXVECTOR3(0, 0, 0));
    Leaves* leaves = m_pCollection->AddLeaves("Fir01");
    ASSERT_NE(leaves, nullptr);
    leaves->SetWaveFrequency(0.5f);
    leaves->SetCustomAmbient(D3DXVECTOR4(0.2f, 0.4f, 0.6f, 1.0f));
    leaves->SetLightingWaveScale(D3DXVECTOR4(1, 2, 3, 4));
    FogSettings fog;
    fog.mode = D3DFOG_LINEAR;
    fog.start = 10.0f;
    fog.end = 30.0f;
    fog.density = 0.25f;

    // The last upload of each register, as four floats; empty when never set.
    const auto registers = [this]() {
        // For each SetVertexShaderConstantF the record's value is the register count and its
        // floats hold four per register; later uploads replace earlier ones in the map.
        std::map<DWORD, std::vector<float>> uploaded;
        for (const RecordingDevice::Record& record : Device().Records())
            if (record.call == RecordingDevice::Call::SetVertexShaderConstantF)
                for (DWORD i = 0; i < record.value; ++i)
                    uploaded[record.index + i] =
                        std::vector<float>(record.floats.begin() + 4 * i, record.floats.begin() + 4 * i + 4);
        return uploaded;
    };
    struct Row
    {
        bool lighting;
        bool projection;
        DWORD reg;
        std::vector<float> value;
    };
    // 0.05 is 1 / (30 − 10); c25 begins with the frequency 0.5; lit, c26 holds the custom ambient
    // and c18 the lighting wave scale; unlit, c18 comes only with projected shadows, where c26
    // holds (1, 0, 0, 0).
    const Row rows[] = {
        {true, false, 20, {10.0f, 30.0f, 0.05f, 0.25f}},
        {true, false, 25, {0.5f, 0.01f, 0.001f, 0.0001f}},
        {true, false, 26, {0.2f, 0.4f, 0.6f, 1.0f}},
        {true, false, 18, {1, 2, 3, 4}},
        {false, false, 18, {}},
        {false, true, 18, {1, 2, 3, 4}},
        {false, true, 26, {1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        // The rows run in order on one leaves object, each frame after setting lighting and
        // projected shadows and clearing the records.
        leaves->SetLighting(row.lighting);
        leaves->SetUseProjectionShadows(row.projection);
        Device().ClearRecords();
        Draw(fog);
        // The program for the row's case must exist before its registers are checked.
        ASSERT_NE(row.projection ? leaves->GetProjectionShadowShader() : leaves->GetShader(), nullptr);
        const std::map<DWORD, std::vector<float>> uploaded = registers();
        const auto found = uploaded.find(row.reg);
        const std::vector<float> value = found == uploaded.end() ? std::vector<float>() : found->second;
        ASSERT_EQ(value.size(), row.value.size())
            << "c" << row.reg << (row.lighting ? " lit" : " unlit") << (row.projection ? " projected" : "");
        for (std::size_t i = 0; i < value.size(); ++i)
            EXPECT_FLOAT_EQ(value[i], row.value[i]) << "c" << row.reg << "[" << i << "]";
    }
}

} // namespace

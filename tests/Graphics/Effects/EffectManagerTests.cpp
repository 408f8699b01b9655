#include "AllocationWatch.h"
#include "Engine/DiskStorage.h"
#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/EffectUpdateObserver.h"
#include "Engine/LuaMetaText.h"
#include "HostilePatterns.h"
#include "LogWatch.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void WriteFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string Header(const std::string& name, const std::vector<std::string>& conditions, const char* root = "Effect")
{
    std::string text = std::string("<") + root + "><Name>" + name + "</Name>";
    if (!conditions.empty()) {
        text += "<Condition>";
        for (const std::string& condition : conditions)
            text += "<Texture>" + condition + "</Texture>";
        text += "</Condition>";
    }
    return text + "<Technique><Name>Only</Name></Technique></" + root + ">";
}

// A folder of effect files whose headers are all that matters, read through a disk storage.
class EffectManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteFile(m_Folder.Path() + "twin_a.xml", Header("BasicTwinA", {"Diffuse"}));
        WriteFile(m_Folder.Path() + "twin_b.xml", Header("BasicTwinB", {"Diffuse"}));
        WriteFile(m_Folder.Path() + "light.xml", Header("BasicLight", {"Light", "Diffuse"}));
        WriteFile(m_Folder.Path() + "winter.XML", Header("Winter.BasicLight", {"Diffuse", "Light"}));
        WriteFile(m_Folder.Path() + "alpha.xml", Header("BasicAlpha", {"Diffuse", "Light", "Alpha"}));
        WriteFile(m_Folder.Path() + "none.xml",
                  "<?xml version=\"1.0\"?>\n<!-- before the root -->\n" + Header("BasicNone", {}));
        WriteFile(m_Folder.Path() + "lower.xml", Header("basiclower", {}));
        WriteFile(m_Folder.Path() + "root.xml", Header("OtherRoot", {"Bump"}, "Other"));
        WriteFile(m_Folder.Path() + "water.xml", Header("WaterDepth", {}));
        WriteFile(m_Folder.Path() + "notes.txt", Header("BasicText", {}));
        m_Storage.SetPath(m_Folder.Path());
    }

    TempFolder m_Folder{"osv_effect_manager"};
    Storage::CDiskStorage m_Storage;
};

struct FindCase
{
    const char* rule;
    std::vector<std::string> maps;
    std::string pattern;
    std::string setName;
    std::string expected; // the file of the effect found; empty: none
};

TEST_F(EffectManagerTest, FindEffectMatchesNamePatternAndExactlyTheMaps)
{
    const std::vector<FindCase> cases = {
        {"the same maps in another order match; one map more does not",
         {"Diffuse", "Light"},
         "Basic.*",
         "",
         "light.xml"},
        {"three maps find the effect made for three", {"Alpha", "Light", "Diffuse"}, "Basic.*", "", "alpha.xml"},
        {"no maps match only an effect without conditions; a declaration and comment do not disturb the header",
         {},
         "Basic.*",
         "",
         "none.xml"},
        {"effect names are matched case-sensitively", {}, "basic.*", "", "lower.xml"},
        {"a set-specific effect later in the list wins; upper-case XML files are listed",
         {"Light", "Diffuse"},
         "Basic.*",
         "Winter",
         "winter.XML"},
        {"without a set-specific match the plain pattern applies", {}, "Basic.*", "Winter", "none.xml"},
        {"a root other than Effect is still read for the header", {"Bump"}, "Other.*", "", "root.xml"},
        {"only .xml files are listed", {}, "BasicText", "", ""},
        {"the whole name must match", {"Diffuse", "Light"}, "Basic", "", ""},
        {"an invalid pattern matches nothing", {"Diffuse"}, "Basic(", "", ""},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.rule);
        EffectManager manager(&m_Storage);
        if (!c.setName.empty())
            manager.SetMaterialSetName(c.setName);
        Effect* effect = manager.FindEffect(c.maps, c.pattern);
        EXPECT_EQ(effect ? effect->GetSourceName() : std::string(), c.expected);
    }

    EffectManager manager(&m_Storage);
    Effect* twin = manager.FindEffect({"Diffuse"}, "BasicTwin.");
    ASSERT_NE(twin, nullptr);
    std::string first;
    for (const auto& file : manager.GetFiles())
        if (first.empty() && file->GetEffectName().rfind("BasicTwin", 0) == 0)
            first = file->GetEffectName();
    EXPECT_EQ(twin->GetName(), first) << "of two matches the earlier in the storage's list wins";
}

TEST_F(EffectManagerTest, AnInvalidPatternIsReportedOnce)
{
    EffectManager manager(&m_Storage);
    const LogWatch watch;
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic(.*"), nullptr);
    EXPECT_EQ(manager.FindEffect({}, "Basic(.*"), nullptr);
    const std::vector<std::string> messages = watch.Messages();
    ASSERT_EQ(messages.size(), 1u) << watch.Text();
    EXPECT_EQ(messages[0].rfind("EffectManager::FindEffect: invalid name pattern \"Basic(.*\": ", 0), 0u)
        << messages[0];
}

// Name patterns that crashed, stalled or cost a matcher seconds, on a small stack: a refused one
// is reported as an invalid pattern and finds nothing; the others find what RE2 matches (the
// effects' short names cost none of them a lookup's allowance).
TEST_F(EffectManagerTest, HostileNamePatternsAreRefusedOrAnsweredOnASmallStack)
{
    const std::vector<HostilePatterns::Pattern> patterns = HostilePatterns::AllAndCostly();
    for (const HostilePatterns::Pattern& hostile : patterns) {
        SCOPED_TRACE(hostile.rule);
        EffectManager manager(&m_Storage);
        const LogWatch watch;
        Effect* effect = nullptr;
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] { effect = manager.FindEffect({"Light", "Diffuse"}, hostile.text); }));
        const bool refused = hostile.outside == HostilePatterns::Outside::Refused;
        if (refused) {
            EXPECT_EQ(effect, nullptr);
        }
        EXPECT_EQ(watch.Contains("EffectManager::FindEffect: invalid name pattern \"" + hostile.text.substr(0, 255)),
                  refused);
        EXPECT_FALSE(watch.Contains("has spent the work allowed"));
    }
    EffectManager manager(&m_Storage);
    Effect* effect = manager.FindEffect({"Light", "Diffuse"}, "(?:x|" + std::string(230, 'y') + "|BasicLight)");
    EXPECT_EQ(effect ? effect->GetSourceName() : std::string(), "light.xml") << "a long alternation still finds";
}

// A template is compiled on its first lookup only: 100 lookups of the largest program over the
// folder's short names cost less than all lookups may spend (compiling it each time would cost
// more), and a cheap template is still found after them. A template of a megabyte is refused
// once, at no cost.
TEST_F(EffectManagerTest, ATemplateIsCompiledOnce)
{
    EffectManager manager(&m_Storage);
    const LogWatch watch;
    for (int material = 0; material < 100; ++material)
        EXPECT_EQ(manager.FindEffect({"Light", "Diffuse"}, "(?:.?){665}\\x01"), nullptr) << material;
    const std::string huge(1 << 20, 'B');
    for (int material = 0; material < 20; ++material)
        EXPECT_EQ(manager.FindEffect({"Light", "Diffuse"}, huge), nullptr) << material;
    EXPECT_EQ(watch.Messages(), std::vector<std::string>{"EffectManager::FindEffect: invalid name pattern \"" +
                                                         std::string(255, 'B') + "\": longer than 255 characters"});
    Effect* effect = manager.FindEffect({"Light", "Diffuse"}, "BasicL.*");
    EXPECT_EQ(effect ? effect->GetSourceName() : std::string(), "light.xml");
}

// The compiled templates kept are bounded: an invalid one is reported once while it is kept,
// and again after 64 other templates filled the store, which starts empty at the 65th.
TEST_F(EffectManagerTest, AtMost64TemplatesAreKept)
{
    EffectManager manager(&m_Storage);
    const auto reports = [&manager](const std::string& pattern) {
        const LogWatch watch;
        manager.FindEffect({"Diffuse"}, pattern);
        return watch.Messages().size();
    };
    EXPECT_EQ(reports("Basic(.*"), 1u);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(reports("Basic" + std::to_string(i)), 0u);
    EXPECT_EQ(reports("Basic(.*"), 0u) << "64 templates kept, this one among them";
    EXPECT_EQ(reports("Basic63"), 0u);
    EXPECT_EQ(reports("Basic(.*"), 1u) << "the 65th emptied the store";
}

// Costly templates, each written another way, looked up by 20 materials over effects of
// 500-character names: each lookup ends where its own allowance is spent, and the lookups of
// every template together within one list file's, after which every lookup finds nothing at
// once, a cheap one too. Each cut is logged once.
TEST_F(EffectManagerTest, TemplateLookupsAreBoundedOneByOneAndAllTogether)
{
    for (int i = 0; i < 8; ++i)
        WriteFile(m_Folder.Path() + "long" + std::to_string(i) + ".xml",
                  Header("Basic" + std::string(500, static_cast<char>('a' + i)), {"Light", "Diffuse"}));
    EffectManager manager(&m_Storage);
    for (int material = 0; material < 20; ++material) {
        Effect* effect = manager.FindEffect({"Light", "Diffuse"}, "BasicL.*");
        EXPECT_EQ(effect ? effect->GetSourceName() : std::string(), "light.xml") << material;
    }
    const LogWatch watch;
    std::vector<std::string> spellings;
    for (int material = 0; material < 20; ++material) {
        std::string spelling = "(?:.?){660}\\x01";
        for (int group = 0; group < material; ++group)
            spelling = "(?:)" + spelling;
        spellings.push_back(spelling);
        EXPECT_EQ(manager.FindEffect({"Light", "Diffuse"}, spelling), nullptr) << material;
    }
    const std::vector<std::string> messages = watch.Messages();
    const std::string start = "EffectManager::FindEffect: the name ";
    std::size_t lookup = 0;
    std::size_t all = 0;
    for (const std::string& message : messages) {
        lookup += message == start + "pattern \"" + spellings[lookup] +
                                 "\" has spent the work allowed for one lookup; its lookups end there";
        all += message.rfind(start + "templates have spent the work allowed for all their lookups at \"", 0) == 0;
    }
    EXPECT_EQ(all, 1u) << watch.Text().substr(0, 3000);
    // A costly lookup spends between 5 and 6 million units (its compile, about half a million, and
    // five or so of the 500-character names, about a million each): the templates' 48 million pay
    // for eight, and the ninth has less than a call's work left.
    EXPECT_EQ(lookup, 8u) << watch.Text().substr(0, 3000);
    EXPECT_EQ(lookup + all, messages.size()) << watch.Text().substr(0, 3000);
    EXPECT_LT(messages.size(), 20u);

    EXPECT_EQ(manager.FindEffect({"Light", "Diffuse"}, "BasicL.*"), nullptr);
    EXPECT_EQ(watch.Messages().size(), messages.size());
}

TEST_F(EffectManagerTest, AnEffectIsParsedOnceAndDroppedWhenItsHeaderIsReadAgain)
{
    EffectManager manager(&m_Storage);
    Effect* first = manager.FindEffect({"Light", "Diffuse"}, "BasicLight");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.FindEffect({"Diffuse", "Light"}, "BasicLight"), first);
    EXPECT_EQ(first->GetTechniqueCount(), 1u);
    EXPECT_EQ(first->GetSourceName(), "light.xml");

    // The folder goes away: the header read again is empty and there is no effect.
    const TempFolder empty("osv_effect_manager_empty");
    m_Storage.SetPath(empty.Path());
    for (const auto& file : manager.GetFiles()) {
        if (file->GetFileName() != "light.xml")
            continue;
        const LogWatch watch;
        file->ReadHeader();
        EXPECT_EQ(file->GetEffectName(), "");
        EXPECT_TRUE(file->GetConditionTextures().empty());
        EXPECT_EQ(file->GetEffect(), nullptr);
        EXPECT_EQ(watch.Messages(),
                  std::vector<std::string>{"EffectFile::ReadHeader: cannot open effect file light.xml"});
    }
    m_Storage.SetPath(m_Folder.Path());
}

TEST_F(EffectManagerTest, LoadEffectReadsOneFileByName)
{
    EffectManager manager(&m_Storage);
    const std::shared_ptr<Effect> light = manager.LoadEffect("light.xml");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetName(), "BasicLight");
    EXPECT_EQ(light->GetSourceName(), "light.xml");
    EXPECT_EQ(manager.LoadEffect("root.xml"), nullptr) << "no Effect element: the loader failed";
    const std::shared_ptr<Effect> missing = manager.LoadEffect("missing.xml");
    ASSERT_NE(missing, nullptr) << "a file that does not open gives a new, empty effect";
    EXPECT_EQ(missing->GetTechniqueCount(), 0u);
}

// An effect file of exactly that many bytes named BasicBig, with a technique in the file or
// printed by a Lua block.
std::string LongEffect(std::size_t bytes, bool meta)
{
    const std::string technique = "<Technique><Name>Only</Name></Technique>";
    const std::string head =
        "<Effect><Name>BasicBig</Name>\n" + (meta ? "<lua>print('" + technique + "')</lua>" : technique);
    const std::string tail = "</Effect>";
    return head + std::string(bytes - head.size() - tail.size(), ' ') + tail;
}

// Every effect file's text may be a meta text: a file longer than a meta text may be, 2 MiB, is
// refused with one line before it is read, by the effect manager's lookups and LoadEffect alike,
// and never goes to the effect loader: no buffer of its size is made. A file at the bound is read.
TEST_F(EffectManagerTest, AFileLongerThanAMetaTextIsRefusedBeforeItIsRead)
{
    const struct
    {
        const char* rule;
        std::size_t bytes;
        bool meta;
    } cases[] = {
        {"a meta effect at the bound", 2097152, true},    {"a plain effect at the bound", 2097152, false},
        {"a meta effect one byte longer", 2097153, true}, {"a plain effect one byte longer", 2097153, false},
        {"a meta effect of 16 MiB", 16777216, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        WriteFile(m_Folder.Path() + "big.xml", LongEffect(c.bytes, c.meta));
        const bool taken = c.bytes <= 2097152;
        const std::string refusal = " effect file big.xml has " + std::to_string(c.bytes) +
                                    " bytes, more than the 2097152 a meta text may "
                                    "have; refused";
        {
            const LogWatch watch;
            const AllocationWatch allocations;
            EffectManager manager(&m_Storage);
            const std::shared_ptr<Effect> loaded = manager.LoadEffect("big.xml");
            EXPECT_EQ(loaded != nullptr, taken);
            if (loaded) {
                EXPECT_EQ(loaded->IsMeta(), c.meta);
                EXPECT_EQ(loaded->IsMeta() ? loaded->GetMetaText().HasBlocks() : loaded->GetTechniqueCount() == 1u,
                          true);
            }
            EXPECT_EQ(watch.Messages(), taken ? std::vector<std::string>()
                                              : std::vector<std::string>{"Error EffectManager::LoadEffect:" + refusal});
            EXPECT_EQ(allocations.Largest() >= c.bytes, taken) << "the file is read only when taken";
        }
        const LogWatch watch;
        const AllocationWatch allocations;
        EffectManager manager(&m_Storage);
        Effect* found = manager.FindEffect({}, "BasicBig");
        EXPECT_EQ(found != nullptr, taken);
        if (found) {
            EXPECT_EQ(found->IsMeta(), c.meta);
        }
        EXPECT_EQ(watch.Messages(), taken ? std::vector<std::string>()
                                          : std::vector<std::string>{"Error EffectFile::ReadHeader:" + refusal});
        EXPECT_EQ(allocations.Largest() >= c.bytes, taken) << "the file is read only when taken";
    }
}

// A file that grew past the bound after its header was read is refused when its effect is
// parsed: an effect without techniques, not the text read as a plain effect.
TEST_F(EffectManagerTest, AFileThatGrewPastTheBoundIsNotReadAsAPlainEffect)
{
    WriteFile(m_Folder.Path() + "big.xml", LongEffect(1000, false));
    EffectManager manager(&m_Storage);
    manager.LoadEffectFileList();
    WriteFile(m_Folder.Path() + "big.xml", LongEffect(2097153, false));
    const LogWatch watch;
    Effect* found = manager.FindEffect({}, "BasicBig");
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->IsMeta());
    EXPECT_EQ(found->GetTechniqueCount(), 0u);
    EXPECT_EQ(watch.Messages(), std::vector<std::string>{"Error Effect::ReadSource: effect file big.xml has 2097153 "
                                                         "bytes, more than the 2097152 a meta text may have; refused"});
}

TEST_F(EffectManagerTest, WaterDepthPrefersTheSetSpecificName)
{
    {
        EffectManager manager(&m_Storage);
        ASSERT_NE(manager.GetWaterDepthEffect(), nullptr);
        EXPECT_EQ(manager.GetWaterDepthEffect()->GetName(), "WaterDepth");
    }
    WriteFile(m_Folder.Path() + "dotwater.xml", Header(".WaterDepth", {}));
    EffectManager manager(&m_Storage);
    ASSERT_NE(manager.GetWaterDepthEffect(), nullptr);
    EXPECT_EQ(manager.GetWaterDepthEffect()->GetName(), ".WaterDepth") << "an empty set name gives a dot first";
}

TEST_F(EffectManagerTest, CompiledMetaEffectsAreKeptByNameAndValues)
{
    EffectManager manager(&m_Storage);
    Effect compiled;
    compiled.SetName("Mixed");
    manager.AddCompiledMetaEffect("mix.xml", {{"MatDiffMixType", 2}}, compiled);
    ASSERT_NE(manager.FindCompiledMetaEffect("mix.xml", {{"MatDiffMixType", 2}}), nullptr);
    EXPECT_NE(manager.FindCompiledMetaEffect("mix.xml", {{"MatDiffMixType", 2}}), &compiled) << "a copy is kept";
    EXPECT_EQ(manager.FindCompiledMetaEffect("mix.xml", {{"MatDiffMixType", 3}}), nullptr);
    EXPECT_EQ(manager.FindCompiledMetaEffect("other.xml", {{"MatDiffMixType", 2}}), nullptr);

    const LogWatch watch;
    manager.SetMaterialSetName("Winter");
    manager.SetMaterialSetName("Summer");
    EXPECT_EQ(manager.GetMaterialSetName(), "Summer");
    EXPECT_EQ(watch.Messages().size(), 1u) << watch.Text();
}

class CountingObserver : public EffectUpdateObserver
{
public:
    void OnEffectsUpdated(const std::shared_ptr<Effect>& effect) override { m_Names.push_back(effect->GetName()); }
    std::vector<std::string> m_Names;
};

TEST(EffectUpdateObserver, RegistersForItsLifetimeAndOutlivesTheManager)
{
    EffectManager::DestroyInstance();
    {
        CountingObserver observer;
        EffectManager* manager = EffectManager::GetExistingInstance();
        ASSERT_NE(manager, nullptr) << "the first observer creates the manager";
        auto effect = std::make_shared<Effect>();
        effect->SetName("Updated");
        {
            CountingObserver other;
            EXPECT_EQ(manager->GetObserverCount(), 2u);
            manager->NotifyAll(effect);
            EXPECT_EQ(other.m_Names, std::vector<std::string>{"Updated"});
        }
        EXPECT_EQ(manager->GetObserverCount(), 1u);
        manager->NotifyAll(effect);
        EXPECT_EQ(observer.m_Names, (std::vector<std::string>{"Updated", "Updated"}));
        EffectManager::DestroyInstance();
    }
    EXPECT_EQ(EffectManager::GetExistingInstance(), nullptr) << "a late observer creates no manager again";
}

} // namespace

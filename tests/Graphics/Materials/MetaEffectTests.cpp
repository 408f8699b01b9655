#include "AllocationWatch.h"
#include "Engine/EffectManager.h"
#include "Engine/LuaBlockBudget.h"
#include "Engine/Material.h"
#include "Engine/ProcessorClock.h"
#include "LogWatch.h"
#include "MaterialTestSupport.h"

#include <sys/stat.h>
#include <sys/utime.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class MetaEffectTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        UseShippedEffects();
        m_Images["grey.bmp"] = MakeImage(4, 4, 0xFF808080);
    }

    // A pack material with one diffuse map on the channel and the metadata text (none: empty).
    std::unique_ptr<Material> Make(const std::string& metadata, int texCoordChannel = 0)
    {
        MaterialDescription description;
        description.name = "Mixed";
        description.hasMetadata = !metadata.empty();
        description.metadata = metadata;
        MaterialTextureMap map;
        map.typeName = "Diffuse";
        map.entry.texCoordChannel = texCoordChannel;
        map.entry.textures = {"grey.bmp"};
        description.maps = {map};
        return std::make_unique<Material>(description, m_Images, m_Context);
    }
    int32_t Static(const Material& material, const char* name)
    {
        const auto& variables = material.GetStaticVariables();
        const auto it = variables.find(name);
        return it == variables.end() ? -1 : it->second.value;
    }

    TextureImages m_Images;
    TestSceneContext m_Context{SharedRecordingDevice().Real()};
};

TEST_F(MetaEffectTest, ColourMixReadsModeAndIndexFromTheMetadata)
{
    struct Case
    {
        const char* rule;
        const char* metadata;
        int32_t type;
        int32_t index;
        const char* log; // a line that must be logged; null: no mix error
    };
    const Case cases[] = {
        {"an upper-case mode and an integer index", R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 1})", 2, 1,
         nullptr},
        {"a lower-case mode is unknown and multiplies", R"({"diffuseMixMode": "overlay"})", 1, 0,
         "Error: Unknown color mix mode: overlay in material Mixed.\n"},
        {"a float index is truncated", R"({"diffuseMixMode": "ADD", "diffuseMixIndex": 2.9})", 3, 2, nullptr},
        {"true is index 1", R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": true})", 5, 1, nullptr},
        {"no index is index 0", R"({"diffuseMixMode": "COLOR"})", 4, 0, nullptr},
        {"a mode that is not text is unknown", R"({"diffuseMixMode": 3})", 1, 0,
         "Error: Unknown color mix mode: 3 in material Mixed.\n"},
        {"an index that is not a number is 0, logged", R"({"diffuseMixMode": "ADD", "diffuseMixIndex": "one"})", 3, 0,
         "Material Mixed: diffuseMixIndex is not a number: \"one\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const LogWatch watch;
        std::unique_ptr<Material> material = Make(c.metadata);
        EXPECT_EQ(material->GetPassCount(), 1);
        EXPECT_EQ(material->GetEffectName(), "MatDiffMix.Diffuse");
        EXPECT_EQ(material->GetEffect().GetEffectNameTemplate(), "MatDiffMix.*");
        EXPECT_EQ(Static(*material, "MatDiffMixType"), c.type);
        EXPECT_EQ(Static(*material, "MatDiffMixIndex"), c.index);
        if (c.log) {
            EXPECT_TRUE(watch.Contains(c.log)) << watch.Text();
        } else {
            EXPECT_FALSE(watch.Contains("Error")) << watch.Text();
        }
    }

    std::unique_ptr<Material> plain = Make(R"({"other": 1})");
    EXPECT_EQ(plain->GetPassCount(), 1);
    EXPECT_EQ(plain->GetEffectName(), "BasicDiffuse") << "no mix mode, no mix effect";
}

TEST_F(MetaEffectTest, EqualValuesShareOneCompileAndEachModeGivesAValidTechnique)
{
    EffectManager* manager = EffectManager::GetExistingInstance();
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<Material> first = Make(R"({"diffuseMixMode": "SCREEN"})");
    std::unique_ptr<Material> second = Make(R"({"diffuseMixMode": "SCREEN"})");
    EXPECT_EQ(first->GetPassCount(), 1);
    EXPECT_EQ(second->GetPassCount(), 1);
    EXPECT_EQ(manager->GetCompiledMetaEffectCount(), 1u) << "one parse for equal values";
    std::unique_ptr<Material> third = Make(R"({"diffuseMixMode": "ADD"})");
    EXPECT_EQ(third->GetPassCount(), 1);
    EXPECT_EQ(manager->GetCompiledMetaEffectCount(), 2u) << "another mix type gets its own";

    for (const char* mode : {"MULTIPLY", "OVERLAY", "ADD", "COLOR", "SCREEN"}) {
        SCOPED_TRACE(mode);
        const LogWatch watch;
        std::unique_ptr<Material> material = Make(std::string(R"({"diffuseMixMode": ")") + mode + "\"}");
        ASSERT_EQ(material->GetPassCount(), 1);
        ASSERT_NE(material->GetTechnique(), nullptr);
        EXPECT_EQ(material->GetTechnique()->GetName(), "DiffuseMix");
        Device().ClearRecords();
        EXPECT_EQ(material->SetPass(&Device(), 0), S_OK);
        bool shader = false;
        for (const RecordingDevice::Record& record : Device().Records())
            shader |= record.call == RecordingDevice::Call::SetPixelShader && record.object != nullptr;
        EXPECT_TRUE(shader) << "the generated pass binds its pixel shader";
        EXPECT_EQ(watch.Text(), "");
    }
}

TEST_F(MetaEffectTest, AChangedTexCoordIndexRecompiles)
{
    EffectManager* manager = EffectManager::GetExistingInstance();
    std::unique_ptr<Material> material = Make(R"({"diffuseMixMode": "ADD"})");
    ASSERT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(manager->GetCompiledMetaEffectCount(), 1u);
    EXPECT_EQ(material->GetEffect().GetWatchedTexCoords().count(MapDiffuse), 1u);
    EXPECT_NE(material->GetEffect().GetMetaText().GetGeneratedText().find("State=\"TexCoordIndex\" Value=\"0\""),
              std::string::npos);

    TextureMapEntry entry;
    entry.texCoordChannel = 1;
    entry.textures = {"grey.bmp"};
    material->GetEffect().GetMap(MapDiffuse)->Load(entry, m_Images, m_Context, std::string());
    ASSERT_EQ(material->SetPass(&Device(), 0), S_OK);
    EXPECT_TRUE(material->IsDirty()) << "the pass saw the new index";
    ASSERT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(manager->GetCompiledMetaEffectCount(), 2u);
    EXPECT_NE(material->GetEffect().GetMetaText().GetGeneratedText().find("State=\"TexCoordIndex\" Value=\"1\""),
              std::string::npos);
}

TEST_F(MetaEffectTest, APlainEffectLeavesNoStaticVariables)
{
    std::unique_ptr<Material> material = Make("");
    material->SetStaticVariable("Free", 3);
    ASSERT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(material->GetEffectName(), "BasicDiffuse");
    EXPECT_TRUE(material->GetStaticVariables().empty());
    EXPECT_TRUE(material->GetLuaVariables().empty());
}

TEST_F(MetaEffectTest, TheDumpSwitchWritesTheGeneratedTextIntoItsFolder)
{
    const std::string path = "CompiledMetaEffects\\MatDiffMix.Diffuse.xml";
    DeleteFileA(path.c_str());
    std::unique_ptr<Material> quiet = Make(R"({"diffuseMixMode": "ADD"})");
    ASSERT_EQ(quiet->GetPassCount(), 1);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "off unless switched on";

    SetDumpCompiledMetaEffects(true);
    std::unique_ptr<Material> dumped = Make(R"({"diffuseMixMode": "ADD"})");
    ASSERT_EQ(dumped->GetPassCount(), 1);
    SetDumpCompiledMetaEffects(false);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, read);
    std::fclose(file);
    EXPECT_EQ(text, dumped->GetEffect().GetMetaText().GetGeneratedText());
    DeleteFileA(path.c_str());
    RemoveDirectoryA("CompiledMetaEffects");
}

// A compile runs the text again while it reads new static variables: a text that reads a new
// one on every run ends all the same, within one budget for all its runs.
TEST_F(MetaEffectTest, ATextThatReadsNewVariablesOnEveryRunEndsWithinOneBudget)
{
    struct Case
    {
        const char* rule;
        const char* block;
        const char* log;       // must be logged
        const char* absentLog; // must not be
        int blockErrors;
    };
    const Case cases[] = {
        {"a name from the clock on every cheap run: the runs are counted",
         "local t = os.clock() while os.clock() == t do end print(Variable['v' .. os.clock()])",
         "still reads new static variables after 16 runs; using its last text\n", "Error CLuaMetaText::Update in block",
         0},
        // The second run ends at the instruction limit, or at the time limit on a slow machine.
        {"a costly run with a new name each time: the second run finds the budget spent",
         "for i = 1, 15000000 do end print(Variable['v' .. os.clock()])",
         "Error message: ", "still reads new static variables", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        UseEffectTexts(
            {{"diffuse.xml", EffectText("BasicDiffuse", {"Diffuse"},
                                        std::string("<lua>") + c.block + "</lua>" + TechniqueText("One", {""}))}});
        const LogWatch watch;
        std::unique_ptr<Material> material = Make("");
        material->GetPassCount();
        EXPECT_TRUE(material->GetEffect().IsMeta()) << material->GetEffectName() << watch.Text();
        EXPECT_TRUE(watch.Contains(c.log)) << watch.Text();
        EXPECT_FALSE(watch.Contains(c.absentLog)) << watch.Text();
        int errors = 0;
        for (const std::string& line : watch.Messages())
            errors += line.find("Error CLuaMetaText::Update in block") != std::string::npos ? 1 : 0;
        EXPECT_EQ(errors, c.blockErrors) << watch.Text();
    }
}

size_t Occurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

std::string RefusedLine(const std::string& material, const std::string& file)
{
    return "Material " + material + ": effect file " + file +
           " refused without running its Lua blocks: they ran into a bound before\n";
}

// A file whose Lua blocks ran into a bound in one material's compile is refused by every later
// compile of it without running again, so that many materials on it cost one run, not one each.
// The material that ran it goes on with what the blocks printed, and takes no names from the run
// the bound cut short.
TEST_F(MetaEffectTest, AFileWhoseBlocksRanIntoABoundIsRefusedByEveryLaterMaterial)
{
    const struct
    {
        const char* rule;
        const char* block;
        size_t runs; // of the first material's compile
    } cases[] = {
        {"the instruction budget", "while true do end", 1},
        {"the printed bytes", "print(string.rep('x', 4194305))", 1},
        {"the bytes written to the log", "PrintToLog(string.rep('x', 65537))", 1},
        {"the names read", "local V = Variable for i = 1, 1e8 do local _ = V[i] end", 1},
        {"the memory held, a refusal the block caught",
         "pcall(function() local s = 'x' while true do s = s .. s end end)", 1},
        {"the runs of a compile, for a text that reads a new name on every run",
         "local t = os.clock() while os.clock() == t do end print(Variable['v' .. os.clock()])", 16},
    };
    const std::string bounded =
        "Material Mixed0: the Lua blocks of effect file diffuse.xml ran into a bound; the file is refused for every "
        "later material\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        UseEffectTexts({{"diffuse.xml", EffectText("BasicDiffuse", {"Diffuse"},
                                                   std::string("<lua>PrintToLog('ran') ") + c.block + "</lua>" +
                                                       TechniqueText("One", {""}))}});
        const LogWatch watch;
        std::vector<std::unique_ptr<Material>> materials;
        for (int i = 0; i < 3; ++i) {
            materials.push_back(Make(""));
            materials.back()->name = "Mixed" + std::to_string(i);
            materials.back()->GetPassCount();
        }
        materials[1]->SetEffectNameTemplate("Basic.*");
        EXPECT_EQ(materials[1]->GetPassCount(), 0) << "a later compile of the same material is refused too";
        const std::string text = watch.Text();
        EXPECT_EQ(Occurrences(text, "diffuse.xml(0) - ran \n"), c.runs) << "only the first material ran the blocks";
        EXPECT_EQ(Occurrences(text, bounded), 1u) << text.substr(0, 3000);
        EXPECT_EQ(materials[0]->GetPassCount(), 1) << "the first goes on with what the blocks printed";
        EXPECT_LE(materials[0]->GetStaticVariables().size(), 15u);
        for (int i = 1; i < 3; ++i) {
            SCOPED_TRACE("material " + std::to_string(i));
            EXPECT_EQ(Occurrences(text, RefusedLine("Mixed" + std::to_string(i), "diffuse.xml")), 1u)
                << "logged once per material";
            EXPECT_EQ(materials[i]->GetPassCount(), 0);
            EXPECT_EQ(materials[i]->GetTechnique(), nullptr);
            EXPECT_TRUE(materials[i]->GetEffect().IsMeta());
        }
    }

    // A block that fails with an ordinary error ran into no bound: every material runs it.
    UseEffectTexts(
        {{"diffuse.xml", EffectText("BasicDiffuse", {"Diffuse"},
                                    "<lua>PrintToLog('ran') error('plain')</lua>" + TechniqueText("One", {""}))}});
    const LogWatch watch;
    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < 3; ++i) {
        materials.push_back(Make(""));
        EXPECT_EQ(materials.back()->GetPassCount(), 1);
    }
    EXPECT_EQ(Occurrences(watch.Text(), "diffuse.xml(0) - ran \n"), 3u);
    EXPECT_FALSE(watch.Contains("ran into a bound")) << watch.Text();
}

// The compiles' clock on a script: it stands still but for the blocks' calls of Spend(ms), a
// library call that takes that many milliseconds of processor time. In use for the effect
// manager made last while the object lives.
class SpendingClock : public ProcessorClock
{
public:
    SpendingClock()
    {
        s_nTime = 0;
        EffectManager::GetExistingInstance()->SetProcessorClock(this);
        EffectManager::GetExistingInstance()->GetLuaHost().RegisterFunction(&Spend, "Spend");
    }
    ~SpendingClock() override
    {
        if (EffectManager* manager = EffectManager::GetExistingInstance())
            manager->SetProcessorClock(nullptr);
        LuaBlockBudget::SetClock(nullptr);
    }
    uint64_t GetThreadTime() const override { return s_nTime; }
    uint64_t GetWallTime() const override { return s_nTime; }
    // What the blocks' calls of Spend took together.
    static double Milliseconds() { return static_cast<double>(s_nTime) / 10000; }

private:
    static int Spend(lua_State* state)
    {
        s_nTime += static_cast<uint64_t>(luaL_checknumber(state, 1) * 10000);
        return 0;
    }
    static uint64_t s_nTime;
};

uint64_t SpendingClock::s_nTime = 0;

std::string BoundedLine(const std::string& material, const std::string& file)
{
    return "Material " + material + ": the Lua blocks of effect file " + file +
           " ran into a bound; the file is refused for every later material\n";
}

// Every compile of an effect file, whichever material makes it, shares the blocks' time limit: a
// block that stays under every bound of one compile but takes its time again in each runs only
// until the file's compiles have used the limit together. The compile that reaches it ends there,
// at its next call or at its end, and keeps its text; every later material refuses the file as
// one that ran into a bound. A material's own effect and the ambient effect it runs under an
// OmniPass effect share the limit alike, and a compile that runs its text twice spends both runs.
TEST_F(MetaEffectTest, TheCompilesOfAFileShareOneTimeLimit)
{
    constexpr int kMaterials = 20;
    const struct
    {
        const char* rule;
        const char* file;
        const char* material; // the materials' names, before their index
        bool ambient;
    } paths[] = {
        {"a material's own effect", "diffuse.xml", "Mixed", false},
        {"the ambient effect of an OmniPass material", "ambient.xml", "Omni", true},
    };
    struct Outcome
    {
        int bounded; // the material whose compile ran into the bound; -1: none
        int ran;     // runs of the text logged "ran", all materials together
        int spent;   // blocks that logged "spent"
    };
    // Twenty materials compiled one after another on a file whose block follows PrintToLog('ran'),
    // on the spending clock; what they logged matches the outcome.
    const auto compileTwenty = [&](const auto& path, const std::string& block, const Outcome& outcome) {
        const std::string lua = "<lua>PrintToLog('ran') " + block + "</lua>";
        if (path.ambient)
            UseEffectTexts({{"ambient.xml", EffectText("BasicAmbient", {}, lua + TechniqueText("Ambient", {""}))},
                            {"omni.xml", EffectText("Omni.One", {}, TechniqueText("OmniPass", {""}))}});
        else
            UseEffectTexts(
                {{"diffuse.xml", EffectText("BasicDiffuse", {"Diffuse"}, lua + TechniqueText("One", {""}))}});
        const SpendingClock clock;
        const LogWatch watch;
        std::vector<std::unique_ptr<Material>> materials;
        for (int i = 0; i < kMaterials; ++i) {
            materials.push_back(path.ambient ? std::make_unique<Material>() : Make(""));
            materials.back()->name = path.material + std::to_string(i);
            if (path.ambient)
                materials.back()->SetEffectNameTemplate("Omni\\.One");
            materials.back()->GetPassCount();
        }
        const std::string text = watch.Text();
        const std::string file = path.file;
        EXPECT_EQ(Occurrences(text, file + "(0) - ran \n"), static_cast<size_t>(outcome.ran)) << text.substr(0, 3000);
        EXPECT_EQ(Occurrences(text, file + "(0) - spent \n"), static_cast<size_t>(outcome.spent));
        EXPECT_EQ(Occurrences(text, "ran into a bound; the file is refused"), outcome.bounded < 0 ? 0u : 1u);
        for (int i = 0; i < kMaterials; ++i) {
            SCOPED_TRACE("material " + std::to_string(i));
            const std::string name = path.material + std::to_string(i);
            const bool refused = outcome.bounded >= 0 && i > outcome.bounded;
            if (i == outcome.bounded) {
                EXPECT_EQ(Occurrences(text, BoundedLine(name, file)), 1u) << text.substr(0, 3000);
            }
            EXPECT_EQ(Occurrences(text, RefusedLine(name, file)), refused ? 1u : 0u);
            EXPECT_EQ(materials[i]->GetPassCount(), refused ? 0 : 1);
        }
    };

    const struct
    {
        const char* rule;
        const char* block;
        Outcome outcome;
    } cases[] = {
        {"twenty compiles of 62 ms fit in 1,250 ms", "Spend(62) PrintToLog('spent')", {-1, 20, 20}},
        {"the twentieth of 62.5 ms reaches it, its next call is refused",
         "Spend(62.5) PrintToLog('spent')",
         {19, 20, 19}},
        {"the thirteenth of 100 ms passes it, its next call is refused",
         "Spend(100) PrintToLog('spent')",
         {12, 13, 12}},
        {"the tenth of 125 ms reaches it at its end", "Spend(125)", {9, 10, 0}},
        {"the thirteenth of 100 ms passes it at its end", "Spend(100)", {12, 13, 0}},
    };
    for (const auto& path : paths) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path.rule) + ", " + c.rule);
            compileTwenty(path, c.block, c.outcome);
        }
    }

    // The first run reads a static variable the material lacks, so every compile runs the text
    // twice: two runs of 50 ms reach the limit at the same material as one run of 100 ms, in its
    // first run.
    SCOPED_TRACE("two runs of 50 ms in every compile");
    compileTwenty(paths[0], "local _ = Variable.Twice Spend(50)", {12, 25, 0});
}

// A meta effect file of 2 MiB, the most an effect file may have, of small blocks that each take
// 0.01 ms, over 64 materials: every material holds the one text the effect manager read and its
// one split, no copy; and all their compiles together run the blocks for the 1,250 ms of the
// file's time limit, not for 64 times that. The first material runs every block (953 ms), the
// second until the limit, and the other 62 refuse the file without running it.
TEST_F(MetaEffectTest, AFileAtTheBoundOverSixtyFourMaterialsIsHeldOnceAndRunForOneTimeLimit)
{
    constexpr std::size_t kFileBytes = 2097152;
    constexpr int kMaterials = 64;
    const std::string technique = TechniqueText("One", {""});
    std::string blocks;
    const std::string block = "<lua>Spend(0.01)</lua>";
    const std::size_t frame = EffectText("BasicDiffuse", {"Diffuse"}, technique).size();
    while (frame + blocks.size() + block.size() <= kFileBytes)
        blocks += block;
    const std::string text = EffectText("BasicDiffuse", {"Diffuse"},
                                        blocks + std::string(kFileBytes - frame - blocks.size(), ' ') + technique);
    ASSERT_EQ(text.size(), kFileBytes);
    blocks = std::string();
    UseEffectTexts({{"diffuse.xml", text}});
    const SpendingClock clock;
    const LogWatch watch;
    std::vector<std::unique_ptr<Material>> materials;
    materials.push_back(Make(""));
    materials.back()->name = "Mixed0";
    EXPECT_EQ(materials.back()->GetPassCount(), 1);
    EXPECT_NEAR(SpendingClock::Milliseconds(), 953.18, 0.001) << "the first material ran all 95,318 blocks";
    const AllocationWatch allocations;
    for (int i = 1; i < kMaterials; ++i) {
        materials.push_back(Make(""));
        materials.back()->name = "Mixed" + std::to_string(i);
        materials.back()->GetPassCount();
    }
    EXPECT_LT(allocations.Largest(), std::size_t{1} << 20)
        << "no material after the first copies the text (2 MiB) or its split (95,320 pieces)";

    const Effect* read = EffectManager::GetExistingInstance()->FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetMetaText().GetSourceText().size(), kFileBytes);
    const std::string log = watch.Text();
    for (int i = 0; i < kMaterials; ++i) {
        SCOPED_TRACE("material " + std::to_string(i));
        EXPECT_EQ(&materials[i]->GetEffect().GetMetaText().GetSourceText(), &read->GetMetaText().GetSourceText())
            << "one text for every material";
        const std::string name = "Mixed" + std::to_string(i);
        EXPECT_EQ(Occurrences(log, BoundedLine(name, "diffuse.xml")), i == 1 ? 1u : 0u) << log.substr(0, 3000);
        EXPECT_EQ(Occurrences(log, RefusedLine(name, "diffuse.xml")), i > 1 ? 1u : 0u);
        EXPECT_EQ(materials[i]->GetPassCount(), i > 1 ? 0 : 1);
    }
    EXPECT_DOUBLE_EQ(SpendingClock::Milliseconds(), 1250.0) << "the blocks of all compiles ran for the limit";
    EXPECT_EQ(EffectManager::GetExistingInstance()->GetMetaEffectTimeUsed("diffuse.xml"), 12500000u);
}

// A meta effect file of 2 MiB whose one-line Condition block, in a comment after the header's
// condition that spans two lines, holds condition textures up to the size, and whose block takes
// past the time limit, over 64 materials: the first material's compile reaches the limit and the
// other 63 refuse the file, each keeping its copy of the effect as selected. The block is past
// the 16 condition textures an effect may have and is not taken, so no copy holds its 104,847
// textures: together the materials hold the file's data, its text and the text the first compile
// generated (6 MiB), and themselves.
TEST_F(MetaEffectTest, AMetaFileAtTheBoundOfConditionTexturesIsCopiedWithoutThem)
{
    constexpr std::size_t kFileBytes = 2097152;
    constexpr int kMaterials = 64;
    const std::string head = "<Effect><Name>BasicDiffuse</Name><Condition><Texture>Diffuse</Texture>\n</Condition>"
                             "<lua>Spend(2000)</lua>";
    const std::string tail = "</Condition>-->" + TechniqueText("One", {""}) + "</Effect>";
    const std::string texture = "<Texture>a</Texture>";
    std::string textures;
    int count = 0;
    for (; head.size() + 15 + textures.size() + texture.size() + tail.size() <= kFileBytes; ++count)
        textures += texture;
    const std::string text = head + std::string(kFileBytes - head.size() - 15 - textures.size() - tail.size(), ' ') +
                             "<!--<Condition>" + textures + tail;
    ASSERT_EQ(text.size(), kFileBytes);
    ASSERT_EQ(count, 104847);
    textures = std::string();
    UseEffectTexts({{"diffuse.xml", text}});
    const SpendingClock clock;
    const LogWatch watch;
    const AllocationWatch allocations;
    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < kMaterials; ++i) {
        materials.push_back(Make(""));
        materials.back()->name = "Mixed" + std::to_string(i);
        EXPECT_EQ(materials.back()->GetPassCount(), i == 0 ? 1 : 0);
    }
    EXPECT_LT(allocations.Held(), 8ll << 20)
        << "the file's data the storage holds, the text the effect keeps and the text the first compile generated "
           "(6 MiB), and 64 materials of under 32 KiB each; no copy of 104,847 condition textures";
    for (int i = 1; i < kMaterials; ++i)
        EXPECT_TRUE(materials[i]->GetEffect().GetConditions().empty()) << i;
    const Effect* read = EffectManager::GetExistingInstance()->FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->GetConditions().empty());
    EXPECT_EQ(Occurrences(watch.Text(), "Error Effect::SetSource: meta effect file diffuse.xml has 17 condition "
                                        "textures, more than the 16 an effect may have; its Condition block is not "
                                        "taken\n"),
              1u);
    EXPECT_EQ(Occurrences(watch.Text(), RefusedLine("Mixed63", "diffuse.xml")), 1u);
}

// The compiles' clock on a script: processor time passes only while the log is written, 100 ms
// for each line. In use for the effect manager made last while the object lives.
class LoggingClock : public ProcessorClock
{
public:
    LoggingClock() { EffectManager::GetExistingInstance()->SetProcessorClock(this); }
    ~LoggingClock() override
    {
        if (EffectManager* manager = EffectManager::GetExistingInstance())
            manager->SetProcessorClock(nullptr);
        LuaBlockBudget::SetClock(nullptr);
    }
    uint64_t GetThreadTime() const override { return 1000000 * m_Log.Messages().size(); }
    uint64_t GetWallTime() const override { return GetThreadTime(); }

private:
    const LogWatch m_Log;
};

// A compile's time is the whole compile's: its runs and the reading of the text they generated,
// which the effect loader reads into techniques. Each material here has its own mix index, so its
// text is its own and read anew, and the reading logs its two lines of messages (200 ms); the
// runs log nothing. Six compiles use 1,200 ms of the file's 1,250; the seventh reaches the limit
// in its reading and keeps its text, and the file is refused for every later material.
TEST_F(MetaEffectTest, TheReadingOfTheGeneratedTextCountsTowardsTheFilesTimeLimit)
{
    constexpr int kMaterials = 10;
    const std::string printed = "print('<Technique><Name>Mix' .. Variable.MatDiffMixIndex .. '</Name><Pass>"
                                "<RenderState State=\"NoSuchState\" Value=\"1\"/></Pass></Technique>')";
    UseEffectTexts({{"mix.xml", EffectText("MatDiffMix.Diffuse", {"Diffuse"}, "<lua>" + printed + "</lua>")}});
    const LoggingClock clock;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::string> logs;
    for (int i = 0; i < kMaterials; ++i) {
        const LogWatch watch;
        materials.push_back(Make(R"({"diffuseMixMode": "ADD", "diffuseMixIndex": )" + std::to_string(i) + "}"));
        materials.back()->name = "Mixed" + std::to_string(i);
        materials.back()->GetPassCount();
        logs.push_back(watch.Text());
    }
    const std::string reachedLine =
        ": the compiles of effect file mix.xml have used the 1250 ms of processor time they "
        "may take together, the reading of the texts their blocks generated included\n";
    for (int i = 0; i < kMaterials; ++i) {
        SCOPED_TRACE("material " + std::to_string(i));
        const std::string name = "Mixed" + std::to_string(i);
        const std::string& log = logs[i];
        EXPECT_EQ(Occurrences(log, "Messages on load meta effect MatDiffMix.Diffuse:\n"), i > 6 ? 0u : 1u) << log;
        EXPECT_EQ(Occurrences(log, "Material " + name + reachedLine), i == 6 ? 1u : 0u) << log;
        EXPECT_EQ(Occurrences(log, BoundedLine(name, "mix.xml")), i == 6 ? 1u : 0u);
        EXPECT_EQ(Occurrences(log, RefusedLine(name, "mix.xml")), i > 6 ? 1u : 0u);
        EXPECT_EQ(materials[i]->GetPassCount(), i > 6 ? 0 : 1);
        if (i <= 6) {
            ASSERT_NE(materials[i]->GetTechnique(), nullptr);
            EXPECT_EQ(materials[i]->GetTechnique()->GetName(), "Mix" + std::to_string(i));
        }
    }
    EXPECT_EQ(EffectManager::GetExistingInstance()->GetMetaEffectTimeUsed("mix.xml"), 14000000u)
        << "seven readings of 200 ms";
}

// The process's working folder, set to another for the object's life.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& path)
    {
        GetCurrentDirectoryA(MAX_PATH, m_Previous);
        SetCurrentDirectoryA(path.c_str());
    }
    ~WorkingFolder() { SetCurrentDirectoryA(m_Previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    char m_Previous[MAX_PATH] = {};
};

// A changed file is run again: UpdateChangedEffectFiles clears its refusal and the time its
// compiles used, both kept under the file's name, which is not its effect's.
TEST_F(MetaEffectTest, AChangedFileThatWasRefusedRunsAgain)
{
    const auto effect = [](const std::string& block) {
        return EffectText("BasicDiffuse", {"Diffuse"}, "<lua>" + block + "</lua>" + TechniqueText("One", {""}));
    };
    const struct
    {
        const char* rule;
        const char* block;
        int materials; // before the file is refused
    } cases[] = {
        {"refused at the instruction limit", "PrintToLog('ran') while true do end", 1},
        {"refused when its compiles used the time limit together", "PrintToLog('ran') Spend(625)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        UseEffectTexts({{"diffuse.xml", effect(c.block)}});
        // Effect files tell a change by the time of their name as the working folder holds it.
        const WorkingFolder working(EffectFolder());
        const SpendingClock clock;
        std::vector<std::unique_ptr<Material>> materials;
        for (int i = 0; i <= c.materials; ++i) {
            materials.push_back(Make(""));
            materials.back()->name = "Mixed" + std::to_string(i);
            materials.back()->GetPassCount();
        }
        EXPECT_EQ(materials.back()->GetPassCount(), 0) << "refused";

        const std::string path = EffectFolder() + "diffuse.xml";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string changed = effect("PrintToLog('changed')");
        std::fwrite(changed.data(), 1, changed.size(), file);
        std::fclose(file);
        struct _stat64 status = {};
        ASSERT_EQ(_stat64(path.c_str(), &status), 0);
        struct __utimbuf64 times = {status.st_atime, status.st_mtime + 60};
        ASSERT_EQ(_utime64(path.c_str(), &times), 0);

        const LogWatch watch;
        EffectManager::GetExistingInstance()->UpdateChangedEffectFiles();
        materials.push_back(Make(""));
        materials.back()->name = "Changed";
        EXPECT_EQ(materials.back()->GetPassCount(), 1);
        const std::string text = watch.Text();
        EXPECT_TRUE(watch.Contains("Update effect file: diffuse.xml\n")) << text;
        EXPECT_EQ(Occurrences(text, "diffuse.xml(0) - changed \n"), 1u) << text;
        EXPECT_FALSE(watch.Contains("refused")) << text;
        EXPECT_FALSE(watch.Contains("ran into a bound")) << text;
    }
}

// The ambient effect of an OmniPass material runs on its own, outside the material's compile:
// a meta ambient effect that ran into a bound is refused by every later material too.
TEST_F(MetaEffectTest, AnAmbientEffectWhoseBlocksRanIntoABoundIsRefusedByEveryLaterMaterial)
{
    UseEffectTexts(
        {{"ambient.xml", EffectText("BasicAmbient", {},
                                    "<lua>PrintToLog('ran') while true do end</lua>" + TechniqueText("Ambient", {""}))},
         {"omni.xml", EffectText("Omni.One", {}, TechniqueText("OmniPass", {""}))}});
    const LogWatch watch;
    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < 3; ++i) {
        materials.push_back(std::make_unique<Material>());
        materials.back()->name = "Omni" + std::to_string(i);
        materials.back()->SetEffectNameTemplate("Omni\\.One");
        EXPECT_EQ(materials.back()->GetPassCount(), i == 0 ? 1 : 0) << "no lights: the ambient passes alone";
        EXPECT_TRUE(materials.back()->IsOmniPass());
    }
    const std::string text = watch.Text();
    EXPECT_EQ(Occurrences(text, "ambient.xml(0) - ran \n"), 1u) << "only the first material ran the blocks";
    EXPECT_EQ(Occurrences(text, "Material Omni0: the Lua blocks of effect file ambient.xml ran into a bound; the "
                                "file is refused for every later material\n"),
              1u)
        << text.substr(0, 3000);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(Occurrences(text, "Material Omni" + std::to_string(i) +
                                        ": effect file ambient.xml refused without running its Lua blocks: they ran "
                                        "into a bound before\n"),
                  1u);
    EXPECT_EQ(materials[2]->GetAmbientTechnique()->GetPassCount(), 0u);
}

TEST(CompiledMetaEffectDump, FileNamesStayInsideTheirFolder)
{
    struct Case
    {
        const char* rule;
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"a plain name", "MatDiffMix.Diffuse", "CompiledMetaEffects\\MatDiffMix.Diffuse.xml"},
        {"parent references collapse and separators are replaced", "..\\..\\evil", "CompiledMetaEffects\\._._evil.xml"},
        {"forward slashes and drive colons too", "C:/x/../y", "CompiledMetaEffects\\C__x_._y.xml"},
        {"control characters", std::string("a\nb\tc"), "CompiledMetaEffects\\a_b_c.xml"},
        {"runs of dots become one", "a...b", "CompiledMetaEffects\\a.b.xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompiledMetaEffectDumpPath(c.name), c.path) << c.rule;
}

} // namespace

// The graphics library's readers: the values file with the editor's draw and save, effect XML
// through the effect manager (and the Lua blocks of its meta effect), the BMFont description,
// the "fnt0" glyph font and the language table.
#include "CampaignContext.h"
#include "CampaignReader.h"
#include "LuaBlockSeeds.h"
#include "NullCanvas.h"
#include "ReaderStressTexts.h"

#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/MainStorage.h"
#include "Font.h"
#include "GlyphFont.h"
#include "LanguageTable.h"
#include "TuningControl/TuningControl.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

// The costly texts' seeds. The meta header behind 15,000 openings of each block without a close
// on their line cost the effect reader over three seconds of processor time before it was mended.
// An element with thousands of attributes is refused, so those seeds hold elements at the bound of
// 256 attributes, with names unique in the text, that cuts and splices join into longer ones.
const int kUnclosedOpenings = 15000;
const int kAttributeElements = 16;

CampaignVerdict LoadValues(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    const std::string text(input.bytes.begin(), input.bytes.end());
    TuningControl::TuningControl tuning;
    const bool loaded = tuning.LoadFromText(text, TuningControl::KeepDisabled);
    // The editor opened on the whole tree, drawn once and saved, as a user would.
    tuning.SetAllOpened(true);
    NullCanvas canvas;
    tuning.Draw(canvas, tuning.BuildDrawSettings("Tuning."));
    tuning.Save((CampaignContext::Get().Folder() + "values.txt").c_str());
    return loaded ? CampaignVerdict::Load() : CampaignVerdict::Refuse();
}

Mutator::Seed TextSeed(const std::string& name, const std::string& text)
{
    return {name, std::vector<unsigned char>(text.begin(), text.end())};
}

// Our effects, a meta header behind openings never closed on their line, and elements of many
// attributes.
std::vector<Mutator::Seed> EffectSeeds()
{
    std::vector<std::string> names;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    storage->FindFiles(".*\\.xml", &names);
    std::vector<std::string> effects;
    for (const std::string& name : names)
        if (_stricmp(name.c_str(), "Languages.xml") != 0)
            effects.push_back(name);
    std::vector<Mutator::Seed> seeds = SeedsFromData(effects);
    seeds.push_back(TextSeed("CampaignUnclosedHeader.xml", ReaderStressTexts::UnclosedMetaHeader(kUnclosedOpenings)));
    seeds.push_back(TextSeed("CampaignManyAttributes.xml",
                             "<Effect><Name>Many</Name>\n" +
                                 ReaderStressTexts::AttributeElements("Spread", kAttributeElements, 256) +
                                 "<Technique><Name>T</Name></Technique></Effect>"));
    return seeds;
}

// The shipped table, and the same with elements of many attributes at the start of its root.
std::vector<Mutator::Seed> LanguageSeeds()
{
    std::vector<Mutator::Seed> seeds = SeedsFromData({"Languages.xml"});
    if (seeds.empty())
        return seeds;
    std::string text(seeds[0].bytes.begin(), seeds[0].bytes.end());
    const std::size_t root = text.find("<Root>");
    if (root != std::string::npos)
        text.insert(root + 6, "\n" + ReaderStressTexts::AttributeElements("Spread", kAttributeElements, 256));
    seeds.push_back(TextSeed("ManyAttributes.Languages.xml", text));
    return seeds;
}

// The static variables the scene's materials give the mixed-diffuse meta effect.
const int32_t kMixType = 2;
const int32_t kMixIndex = 1;
const int32_t kTexCoordIndex = 0;

CampaignVerdict LoadEffectFile(const std::string& name, const std::vector<unsigned char>& bytes)
{
    if (!CampaignContext::Get().Device())
        return CampaignVerdict::Broken("no device");
    EffectManager* manager = EffectManager::GetExistingInstance();
    const std::shared_ptr<Effect> effect = manager->LoadEffect(name);
    if (!effect)
        return CampaignVerdict::Refuse();
    if (effect->IsMeta()) {
        const LuaStaticVariables variables = {
            {"MatDiffMixType", &kMixType}, {"MatDiffMixIndex", &kMixIndex}, {"DiffuseTexCoordIndex", &kTexCoordIndex}};
        MakeMetaEffectWithoutStaticVariables(effect.get(), &variables);
    }
    const std::string text(bytes.begin(), bytes.end());
    if (effect->GetTechniqueCount() > 0 && text.find("Technique") == std::string::npos && !effect->IsMeta())
        return CampaignVerdict::Broken("techniques from a text without any");
    return CampaignVerdict::Load();
}

CampaignVerdict LoadEffect(const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds)
{
    const std::string& name = seeds[input.seed].name;
    CampaignContext::Get().Files().SetFile(name, input.bytes);
    return LoadEffectFile(name, input.bytes);
}

const char kMetaEffect[] = "MatDiffMix.Diffuse.xml";

CampaignVerdict RunLuaBlocks(const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds)
{
    MemoryStorage& files = CampaignContext::Get().Files();
    for (std::size_t i = 0; i < seeds.size(); ++i)
        files.SetFile(seeds[i].name, i == input.seed ? input.bytes : seeds[i].bytes);
    return LoadEffectFile(kMetaEffect, input.seed == 0 ? input.bytes : seeds[0].bytes);
}

CampaignVerdict ParseTextFont(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    Font font;
    std::istringstream description(std::string(input.bytes.begin(), input.bytes.end()));
    font.Parse(description);
    std::string everyCode;
    for (int code = 1; code < 256; ++code)
        everyCode.push_back(static_cast<char>(code));
    font.MeasureText(everyCode.c_str());
    return CampaignVerdict::Load();
}

CampaignVerdict LoadGlyphFont(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    if (!CampaignContext::Get().Device())
        return CampaignVerdict::Broken("no device");
    GlyphFont font;
    if (!font.LoadFromMemory(input.bytes.data(), input.bytes.size()))
        return CampaignVerdict::Refuse();
    // The header's sizes are taken as they are (texture coordinates, line height): what a load
    // must give is the texture.
    if (!font.GetTexture())
        return CampaignVerdict::Broken("loaded without its texture");
    return CampaignVerdict::Load();
}

CampaignVerdict LoadLanguages(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    const std::string path = CampaignContext::Get().WriteFile("Languages.xml", input.bytes);
    // A resource number the program does not hold: a refused file must not fall back.
    LanguageTable table(0x7F01);
    if (!table.Load(path.c_str()))
        return CampaignVerdict::Refuse();
    if (table.GetLanguageCount() == 0)
        return CampaignVerdict::Broken("loaded without a language");
    for (const char* tag : {"en", "ru", "de", "fr"}) {
        table.SetLanguage(tag);
        table.GetLanguageName();
        table.GetCodepage();
        table.SetTextBlock("Screensaver Settings Dialog");
        table.Translate("Settings");
        table.LookupWide("Video mode selection");
        table.ClearTextBlock();
        table.Translate("Settings");
    }
    return CampaignVerdict::Load();
}

} // namespace

void AddGraphicsReaders(std::vector<CampaignReader>& readers)
{
    readers.push_back({"values", "TuningControl::LoadFromText, Draw, Save",
                       [] { return SeedsFromData({"values.txt"}); }, &LoadValues});
    readers.push_back({"effect", "EffectManager::LoadEffect", &EffectSeeds, &LoadEffect});
    readers.push_back({"lua_blocks", "EffectManager::LoadEffect of the meta effect, its blocks run",
                       [] { return WithLuaBlockSeeds(SeedsFromData({kMetaEffect, "MatDiffMix.lua"})); },
                       [](const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds) {
                           return RunLuaBlocks(AsMetaEffectInput(input, seeds), seeds);
                       }});
    readers.push_back({"bmfont", "Font::Parse", [] { return SeedsFromData({"TextFont.fnt"}); }, &ParseTextFont});
    readers.push_back({"glyph_font", "GlyphFont::LoadFromMemory",
                       [] {
                           return SeedsFromData({"NEWFONT.FNT", "RUSFONT.FNT"});
                       },
                       &LoadGlyphFont});
    readers.push_back({"language", "LanguageTable::Load", &LanguageSeeds, &LoadLanguages});
}

/*
 * Builds and holds an effect: its name, texture conditions, techniques and, for meta effects, a
 * Lua meta text. ReadSource first tries the text as a meta text. If it has blocks, only the
 * one-line Name and Condition blocks are read, with TinyXML, and the techniques wait until
 * MakeMetaEffectWithoutStaticVariables has run the meta text and ParseGeneratedText loads its
 * output. Otherwise EffectLoader reads the text as plain XML. FindValidTechnique picks the first
 * technique whose passes the device validates.
 */
#include "Engine/Effect.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/EffectLoader.h"
#include "Log.h"
#include "XmlNesting.h"

#include <tinyxml.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The first "<N>...</N>" at or after from whose tags and content stand on one line, as the
// pattern "(<N>)(.*?)(</N>)" finds it; npos when there is none. One pass over the text: the line
// end and the close tag found after one opening serve every later opening that lies before them,
// so openings without a close on their line cost no rescan of the text behind them.
size_t FindOneLineBlock(const std::string& text, const std::string& name, size_t from, size_t* end)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    // The first line break and the first close tag at or after an earlier opening's content (0
    // before the first opening: searched anew).
    size_t lineEnd = 0;
    size_t closeAt = 0;
    // One pass over the text. For "<N>a\n<N>b</N>", the first opening's line ends at 4 but the
    // close is at 9, so it is skipped. At the second opening, lineEnd is searched again from 8 and
    // finds no break, closeAt 9 is reused, and the block 5..13 is returned.
    for (size_t start = text.find(open, from); start != std::string::npos; start = text.find(open, start + 1)) {
        const size_t contentStart = start + open.size();
        // Once no line break is left, lineEnd stays npos, and every later opening counts as lying
        // on the last line.
        if (lineEnd != std::string::npos && lineEnd < contentStart)
            lineEnd = text.find_first_of("\r\n", contentStart);
        if (closeAt < contentStart)
            closeAt = text.find(close, contentStart);
        // No close tag after this opening: none after any later one either.
        if (closeAt == std::string::npos)
            return std::string::npos;
        // The block counts only when its close tag comes before the line break, or when there is
        // no break left.
        if (lineEnd == std::string::npos || closeAt < lineEnd) {
            *end = closeAt + close.size();
            return start;
        }
    }
    return std::string::npos;
}

// The loader's messages under a heading naming what it read, then its technique choices.
void LogLoaderMessages(const EffectLoader& loader, const char* what, const std::string& name)
{
    // The heading is written only when there are messages; technique choices are logged either
    // way.
    if (!loader.GetMessages().empty()) {
        LogPrintf(&g_Log, "Messages on load %s %s:\n", what, name.c_str());
        for (const std::string& message : loader.GetMessages())
            LogPrintf(&g_Log, "%s\n", message.c_str());
    }
    for (const std::string& choice : loader.GetTechniqueChoices())
        LogPrintf(&g_Log, "%s\n", choice.c_str());
}

} // namespace

Effect& Effect::Assign(const Effect& other)
{
    // Self-assignment returns at once; otherwise exactly the listed fields are copied.
    if (this == &other)
        return *this;
    m_Techniques = other.m_Techniques;
    m_strName = other.m_strName;
    m_Conditions = other.m_Conditions;
    m_MetaText = other.m_MetaText;
    m_bIsMeta = other.m_bIsMeta;
    m_bCompiled = other.m_bCompiled;
    m_strSourceName = other.m_strSourceName;
    return *this;
}

bool Effect::ReadSource(const char* text, size_t length)
{
    // The length is checked before anything is parsed; a null text counts as zero length.
    if (!CLuaMetaText::AcceptsLength(text ? length : 0, "Effect::ReadSource", "effect file " + m_strSourceName))
        return false;
    // A meta text with blocks is handled here. Anything else is loaded as plain XML, and the
    // loader's messages are logged under the source name.
    if (SetSource(text, length))
        return true;
    EffectLoader loader;
    const bool loaded = loader.LoadFromText(text, text ? length : 0, *this);
    LogLoaderMessages(loader, "effect file", m_strSourceName);
    return loaded;
}

bool Effect::SetSource(const char* text, size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Parse();
    // Without blocks, m_MetaText keeps the new text, but the name, techniques and conditions are
    // left as they were for the XML fallback.
    if (!m_MetaText.HasBlocks())
        return false;
    // Techniques stay empty until the generated text is parsed; only Name and Condition are read
    // now.
    m_strName.clear();
    m_Techniques.clear();
    m_Conditions.clear();
    m_bIsMeta = true;
    ReadMetaBlock("Name");
    ReadMetaBlock("Condition");
    return true;
}

void Effect::ReadMetaBlock(const std::string& blockName)
{
    const std::string& source = m_MetaText.GetSourceText();
    size_t end = 0;
    // Only the first one-line block of that name is read.
    const size_t start = FindOneLineBlock(source, blockName, 0, &end);
    if (start == std::string::npos)
        return;

    const std::string block = source.substr(start, end - start);
    TiXmlDocument document;
    std::string reason;
    // A text past the nesting limits is never parsed, so the document stays empty and element
    // below is null.
    const size_t overLimit = XmlNesting::FindOverLimit(block.data(), block.size(), &reason);
    if (overLimit == std::string::npos) {
        document.Parse(XmlNesting::ParserText(block.data(), block.size()).c_str());
    } else {
        int row = 0;
        int column = 0;
        // The offset is taken from the start of the whole source, so row and column point into the
        // file rather than into the block.
        XmlNesting::RowAndColumn(source.data(), start + overLimit, &row, &column);
        LogPrintf(&g_Log, "Error: %s block of meta effect \"%s\" not read: %s (row %d, column %d).\n",
                  blockName.c_str(), m_strSourceName.c_str(), reason.c_str(), row, column);
    }
    const TiXmlElement* element = document.RootElement();
    // Every material's copy of the effect holds its name and conditions: a block past the limits
    // of what an effect may declare is not taken.
    std::string over;
    if (blockName == "Name") {
        // A missing element gives an empty name. A name over the limit leaves m_strName as
        // SetSource cleared it.
        const std::string name = element ? EffectLoader::GetElementText(element) : std::string();
        over = EffectLoader::NameOverLimit(name, "an effect name");
        if (over.empty())
            m_strName = name;
    } else if (blockName == "Condition") {
        if (element)
            over = EffectLoader::ReadCondition(element, *this);
        // ReadCondition may have added some textures before it stopped, so the partial set is
        // dropped.
        if (!over.empty())
            m_Conditions.clear();
    } else {
        LogPrintf(&g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
    }
    if (!over.empty())
        LogPrintf(&g_Log, "Error Effect::SetSource: meta effect file %.255s has %s; its %s block is not taken\n",
                  m_strSourceName.c_str(), over.c_str(), blockName.c_str());

    size_t secondEnd = 0;
    // The search resumes after the first block. A second Condition block is reported; a second
    // Name block is passed over without a message.
    if (FindOneLineBlock(source, blockName, end, &secondEnd) != std::string::npos && blockName == "Condition")
        LogPrintf(&g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::ParseGeneratedText()
{
    EffectLoader loader;
    // Conditions and techniques are replaced by the generated text's. m_bCompiled is set whether
    // or not loading succeeded.
    m_Conditions.clear();
    m_Techniques.clear();
    const std::string& text = m_MetaText.GetGeneratedText();
    loader.LoadFromText(text.data(), text.size(), *this);
    LogLoaderMessages(loader, "meta effect", m_strName);
    m_bCompiled = true;
}

bool Effect::LoadFromFile(const std::string& path)
{
    // Reads the whole file as bytes. Unlike ReadSource, the loader's messages are not logged here.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EffectLoader loader;
    return loader.LoadFromText(text.data(), text.size(), *this);
}

void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    // Each stored copy is stamped with the effect's name at the time it is added.
    m_Techniques.back().SetEffectName(m_strName.c_str());
}

void Effect::AddCondition(const char* textureName, const char* type)
{
    // Null arguments become empty strings.
    m_Conditions.push_back({textureName ? textureName : "", type ? type : ""});
}

void Effect::GetConditionNames(std::vector<std::string>& names) const
{
    // Appends to names without clearing it.
    for (const Condition& condition : m_Conditions)
        names.push_back(condition.textureName);
}

// Both sides must have the same count, and every condition name must occur among mapNames. With
// conditions {a, a} and names {a, b}, the result is true.
bool Effect::MatchesCondition(const std::vector<std::string>& mapNames) const
{
    if (mapNames.size() != m_Conditions.size())
        return false;
    for (const Condition& condition : m_Conditions) {
        bool found = false;
        for (const std::string& name : mapNames)
            found = found || name == condition.textureName;
        if (!found)
            return false;
    }
    return true;
}

Technique& Effect::FindValidTechnique()
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    for (Technique& technique : m_Techniques) {
        // A technique with no passes is taken at once, without validation.
        if (technique.GetPassCount() == 0)
            return technique;
        bool valid = true;
        for (size_t i = 0; valid && i < technique.GetPassCount(); ++i) {
            // Each pass is applied inside a save level, so validation leaves the device states as
            // they were. A non-negative HRESULT counts as valid.
            states.PushStates();
            technique.ApplyPass(static_cast<int>(i));
            DWORD passes = 0;
            valid = states.GetDevice()->ValidateDevice(&passes) >= 0;
            states.PopStates();
        }
        if (valid)
            return technique;
    }
    LogPrintf(&g_Log, "Error: Can't find valid technique in effect %s\n", m_strName.c_str());
    // When no technique is valid, every call returns the same shared empty technique.
    static Technique empty;
    return empty;
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const LuaStaticVariables* variables)
{
    if (!effect || !effect->IsMeta())
        return;
    CLuaMetaText& metaText = effect->GetMetaText();
    // The meta text is run only once. The compiled flag is cleared first so that the generated
    // text is parsed again below.
    if (!metaText.HasRun()) {
        effect->ClearCompiled();
        const LuaStaticVariables none;
        // The source name is set before Update so that it is in place for the run.
        LuaBlockEnvironment::Instance().SetSourceName(effect->GetSourceName());
        // Update returns the variables newly accessed in the run; any at all are logged as an
        // error.
        if (!metaText.Update(variables ? *variables : none).empty())
            LogPrintf(&g_Log, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsCompiled())
        effect->ParseGeneratedText();
}

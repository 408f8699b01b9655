/*
 * Reads the languages document, from a file when one parses and otherwise from the module's
 * raw-data resource, after a scan that refuses text TinyXML could not parse within its stack or in
 * reasonable time. Each parsed document is kept in m_Documents, because the language and
 * text-block lists hold pointers into its elements. A lookup re-encodes the program's ANSI text as
 * UTF-8 to match an entry's Tag, takes the String of the current language, and converts its UTF-8
 * Text into that language's code page. Until Init or Load has made a language and a block current,
 * every text comes back unchanged.
 */
#include "LanguageTable.h"

#include "Log.h"
#include "XmlNesting.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

namespace {

// Whole-text conversions sized by the converter itself, so no text is too long for them.
std::wstring ToWide(const std::string& text, UINT codePage)
{
    // An empty text returns at once, since the converter fails on a zero length.
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    // The first call, with no output buffer, only asks for the needed length; zero or less means
    // the bytes cannot be converted, and the result is empty.
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], length);
    return wide;
}

// converted tells an empty translation (true, "") apart from a failed conversion (false, "").
std::string FromWide(const std::wstring& wide, UINT codePage, bool* converted = nullptr)
{
    if (converted)
        *converted = true;
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    // Zero means the call failed, for instance on a code page Windows does not know.
    if (length <= 0) {
        if (converted)
            *converted = false;
        return std::string();
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, &text[0], length, nullptr, nullptr);
    return text;
}

bool AttributeEquals(const TiXmlElement* element, const char* name, const char* value)
{
    const char* attribute = element->Attribute(name);
    return attribute && std::strcmp(attribute, value) == 0;
}

int FindByTag(const std::vector<const TiXmlElement*>& elements, const char* tag)
{
    // The loop condition tests tag first, so a null tag never reaches strcmp and gives -1.
    for (std::size_t i = 0; tag && i < elements.size(); ++i)
        if (AttributeEquals(elements[i], "Tag", tag))
            return static_cast<int>(i);
    return -1;
}

// TinyXML parses and frees elements recursively and compares each attribute of an element with
// all before it: a document nested without bound would overflow the stack, and an element with
// tens of thousands of attributes would take seconds, so both are refused before parsing, with a
// log line.
bool WithinXmlLimits(const std::string& text, const char* source)
{
    std::string reason;
    if (XmlNesting::FindOverLimit(text.data(), text.size(), &reason) == std::string::npos)
        return true;
    LogPrintf(&g_Log, "Language table %s: %s, not read\n", source, reason.c_str());
    return false;
}

std::string ReadWholeFile(const char* path)
{
    std::string text;
    // A file that does not open gives an empty text, which Load treats like no file at all.
    if (std::FILE* file = std::fopen(path, "rb")) {
        char buffer[4096];
        std::size_t read;
        while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, read);
        std::fclose(file);
    }
    return text;
}

// A file's text as TinyXML's own LoadFile gives it to the parser: up to its first zero byte,
// with every CR LF pair and every lone CR made one LF. The file is read and parsed here, so that
// the nesting scan reads exactly the bytes the parser reads.
std::string WithLineFeeds(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    // Stops at the first zero byte. For example, "a\r\nb\rc" becomes "a\nb\nc".
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
        if (bytes[i] != '\r') {
            text += bytes[i];
            continue;
        }
        text += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
    }
    return text;
}

} // namespace

LanguageTable::LanguageTable(int resourceId) : m_nResourceId(resourceId) {}

LanguageTable::~LanguageTable() = default;

void LanguageTable::Init(const char* path)
{
    // The lists point into the documents, so they are emptied together before Load appends. If
    // Load fails or no language is tagged "en", m_nLanguage stays -1 and lookups return their text
    // unchanged.
    m_Languages.clear();
    m_Documents.clear();
    m_TextBlocks.clear();
    m_nLanguage = -1;
    m_nTextBlock = -1;
    Load(path);
    SetLanguage("en");
}

bool LanguageTable::Load(const char* path)
{
    auto document = std::make_unique<TiXmlDocument>("Languages.xml");
    bool fromFile = false;
    // A path that does not exist is never read. An empty file, one over the limits or one that
    // fails to parse falls through to the resource.
    if (path && *path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        const std::string text = WithLineFeeds(ReadWholeFile(path));
        if (!text.empty() && WithinXmlLimits(text, path)) {
            document->Parse(XmlNesting::ParserText(text.data(), text.size()).c_str(), nullptr, TIXML_DEFAULT_ENCODING);
            fromFile = !document->Error();
        }
    }
    if (!fromFile) {
        // A fresh document, so that nothing from a failed file parse carries into the resource
        // parse.
        document = std::make_unique<TiXmlDocument>("Languages.xml");
        const HMODULE module = GetModuleHandleA(nullptr);
        // MAKEINTRESOURCE takes a 16-bit id, hence the cast to WORD.
        const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(static_cast<WORD>(m_nResourceId)), RT_RCDATA);
        if (!found)
            return false;
        const HGLOBAL loaded = LoadResource(module, found);
        const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        // A resource whose data cannot be loaded or locked counts as size zero and is refused.
        const DWORD size = data ? SizeofResource(module, found) : 0;
        if (size == 0) {
            if (loaded)
                FreeResource(loaded);
            return false;
        }
        // The resource bytes are copied into an owned, sized text, since they need not end in a
        // zero byte.
        const std::string text(data, size);
        if (!WithinXmlLimits(text, "resource")) {
            FreeResource(loaded);
            return false;
        }
        // An exception from parsing is swallowed so that the resource is still freed below.
        try {
            document->Parse(XmlNesting::ParserText(text.data(), text.size()).c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        } catch (...) {
        }
        FreeResource(loaded);
        if (document->Error())
            return false;
    }

    const TiXmlElement* root = document->FirstChildElement("Root");
    const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    const TiXmlElement* language = languages ? languages->FirstChildElement("Language") : nullptr;
    if (!language)
        return false;
    // The first language of this document becomes current: with three languages already loaded, it
    // is index 3.
    m_nLanguage = static_cast<int>(m_Languages.size());
    for (; language; language = language->NextSiblingElement("Language"))
        m_Languages.push_back(language);
    const int firstBlock = static_cast<int>(m_TextBlocks.size());
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
        m_TextBlocks.push_back(block);
    // A document without text blocks leaves the current block as it was.
    if (static_cast<int>(m_TextBlocks.size()) > firstBlock)
        m_nTextBlock = firstBlock;
    // Moved in only after the pointers are taken; the unique_ptr keeps the document, and so its
    // elements, at the same address.
    m_Documents.push_back(std::move(document));
    return true;
}

bool LanguageTable::SetLanguage(const char* tag)
{
    const int index = FindByTag(m_Languages, tag);
    if (index < 0)
        return false;
    m_nLanguage = index;
    return true;
}

bool LanguageTable::SetTextBlock(const char* tag)
{
    const int index = FindByTag(m_TextBlocks, tag);
    if (index < 0)
        return false;
    m_nTextBlock = index;
    return true;
}

std::string LanguageTable::GetLanguageTag() const
{
    const char* tag = m_nLanguage >= 0 ? m_Languages[m_nLanguage]->Attribute("Tag") : nullptr;
    return tag ? tag : "";
}

std::string LanguageTable::GetLanguageName() const
{
    const char* name = m_nLanguage >= 0 ? m_Languages[m_nLanguage]->Attribute("Name") : nullptr;
    return name ? name : "";
}

unsigned LanguageTable::GetCodepage() const
{
    const char* codepage = m_nLanguage >= 0 ? m_Languages[m_nLanguage]->Attribute("Codepage") : nullptr;
    unsigned value = 0;
    // "%u" reads leading digits: "1252" gives 1252. A missing or non-numeric attribute gives 0,
    // for which FindTranslation finds nothing.
    if (!codepage || std::sscanf(codepage, "%u", &value) != 1)
        return 0;
    return value;
}

bool LanguageTable::FindTranslation(const std::string& key, std::string* translation) const
{
    const std::string language = GetLanguageTag();
    const unsigned codePage = GetCodepage();
    if (codePage == 0)
        return false;
    // m_nTextBlock is used unchecked here; Lookup calls this only when it is non-negative.
    for (const TiXmlElement* entry = m_TextBlocks[m_nTextBlock]->FirstChildElement("Var"); entry;
         entry = entry->NextSiblingElement("Var")) {
        if (!AttributeEquals(entry, "Tag", key.c_str()))
            continue;
        // A later String of the same language replaces an earlier one.
        const char* text = nullptr;
        for (const TiXmlElement* string = entry->FirstChildElement("String"); string;
             string = string->NextSiblingElement("String"))
            if (AttributeEquals(string, "Lang", language.c_str()))
                text = string->Attribute("Text");
        if (!text)
            continue;
        // A failed conversion does not end the search: a later Var with the same tag may still
        // give the translation.
        bool converted = false;
        const std::string result = FromWide(ToWide(text, CP_UTF8), codePage, &converted);
        if (!converted)
            continue;
        *translation = result;
        return true;
    }
    return false;
}

bool LanguageTable::Lookup(const char* text, std::string* out) const
{
    // out holds the original text first, so every false return leaves the caller with the
    // untranslated text.
    const std::string original = text ? text : "";
    *out = original;
    if (m_nLanguage < 0 || m_nTextBlock < 0)
        return false;
    try {
        // The key is the text converted from the ANSI code page into UTF-8 before Tags are
        // compared byte for byte.
        const std::string key = FromWide(ToWide(original, CP_ACP), CP_UTF8);
        std::string translation;
        if (FindTranslation(key, &translation)) {
            *out = translation;
            return true;
        }
    } catch (...) {
        // An exception thrown during conversion or search returns the untranslated text without a
        // log line.
        return false;
    }
    LogPrintf(&g_Log, "Can't translate string \"%s\"\n", original.c_str());
    return false;
}

std::string LanguageTable::Translate(const char* text) const
{
    std::string result;
    Lookup(text, &result);
    return result;
}

void LanguageTable::TranslateOneWindow(HWND window) const
{
    const int length = GetWindowTextLengthA(window);
    // The buffer is one longer than the reported length for the terminating zero. It is then cut
    // to the count actually copied, since the reported length may exceed it.
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    const int copied = GetWindowTextA(window, &text[0], static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    std::string translation;
    // Only a translated text is set, so untranslated windows are left untouched.
    if (Lookup(text.c_str(), &translation))
        SetWindowTextA(window, translation.c_str());
}

void LanguageTable::TranslateWindow(HWND window) const
{
    TranslateOneWindow(window);
    // GetTopWindow gives the first child and GW_HWNDNEXT its siblings. Grandchildren are not
    // visited.
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
        TranslateOneWindow(child);
}

std::wstring LanguageTable::LookupWide(const char* key) const
{
    const std::wstring notFound = L"translate me!";
    // Unlike Lookup, the key's bytes are compared as given, with no conversion from the ANSI code
    // page.
    if (!key || m_nLanguage < 0 || m_nTextBlock < 0)
        return notFound;
    const std::string language = GetLanguageTag();
    for (const TiXmlElement* entry = m_TextBlocks[m_nTextBlock]->FirstChildElement("Var"); entry;
         entry = entry->NextSiblingElement("Var")) {
        if (!AttributeEquals(entry, "Tag", key))
            continue;
        for (const TiXmlElement* string = entry->FirstChildElement("String"); string;
             string = string->NextSiblingElement("String")) {
            // The first String of the language is taken, whereas FindTranslation keeps the last.
            if (!AttributeEquals(string, "Lang", language.c_str()))
                continue;
            const char* text = string->Attribute("Text");
            std::wstring wide = ToWide(text ? text : "", CP_UTF8);
            // For example, 300 units become 255, or 254 if unit 255 is the first half of a
            // surrogate pair.
            if (wide.size() > kMaxWideLookup) {
                wide.resize(kMaxWideLookup);
                // Never end on the first half of a surrogate pair.
                if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
                    wide.pop_back();
            }
            return wide;
        }
        // The first Var with the tag decides: if it lacks the language, a later Var with the same
        // tag is never tried.
        return notFound;
    }
    return notFound;
}

std::string LanguageTable::LookupInLanguage(const char* key) const
{
    // With no code page GetCodepage gives 0, which is CP_ACP, so the text is converted into the
    // ANSI code page. "translate me!" is converted too.
    return FromWide(LookupWide(key), GetCodepage());
}

// Translation of user-visible texts: a languages document (a list of interface languages
// with their Windows code pages, and text blocks whose entries hold one translation per
// language) looked up by the English text as the program writes it, with the answer in the
// current language's code page. It reads the document and never writes it; one per process.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class LanguageTable
{
public:
    // The raw-data resource that holds the document: the scene player's and the module's.
    static constexpr int kPlayerResourceId = 111;
    static constexpr int kModuleResourceId = 11;

    explicit LanguageTable(int resourceId = kPlayerResourceId);
    ~LanguageTable();
    LanguageTable(const LanguageTable&) = delete;
    LanguageTable& operator=(const LanguageTable&) = delete;

    // Empties the table, loads the document and selects English ("en").
    void Init(const char* path);
    // The document from the file when path names one that parses, else from the resource;
    // appends its languages and text blocks and makes the first of each current. False when
    // nothing usable was found: the table then stays as it was.
    bool Load(const char* path);

    // The first language or text block whose tag matches exactly becomes current; false (and
    // no change) when none does.
    bool SetLanguage(const char* tag);
    bool SetTextBlock(const char* tag);
    // No text block is current afterwards: every text translates to itself.
    void ClearTextBlock() { m_nTextBlock = -1; }
    // The current language's tag, name and code page ("" and 0 while there is none).
    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    unsigned GetCodepage() const;
    std::size_t GetLanguageCount() const { return m_Languages.size(); }
    std::size_t GetTextBlockCount() const { return m_TextBlocks.size(); }

    // out = the text, then its translation from the current block in the current language's
    // code page when one is found. A text the block lacks is logged; nothing is logged while
    // no language or block is current.
    bool Lookup(const char* text, std::string* out) const;
    // The translation, or the text itself.
    std::string Translate(const char* text) const;
    // The window's own text and that of each of its direct children, replaced by their
    // translations where there are any.
    void TranslateWindow(HWND window) const;
    // The first translation whose entry's tag is the key's bytes, as UTF-16 of at most 255
    // units; "translate me!" when there is none.
    std::wstring LookupWide(const char* key) const;
    // LookupWide in the current language's code page; "" for an empty translation.
    std::string LookupInLanguage(const char* key) const;

    static constexpr std::size_t kMaxWideLookup = 255;

private:
    bool FindTranslation(const std::string& key, std::string* translation) const;
    void TranslateOneWindow(HWND window) const;

    int m_nResourceId;
    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<const TiXmlElement*> m_Languages;
    std::vector<const TiXmlElement*> m_TextBlocks;
    int m_nLanguage = -1;
    int m_nTextBlock = -1;
};

#include "XmlNesting.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

// Where the parser stops: on an error, or at the end of its text.
constexpr std::size_t kStop = std::string::npos;

// How the parser steps over characters of text and attribute values: in UTF-8 documents a
// lead byte takes its whole sequence, whatever the bytes that follow are.
enum class Encoding
{
    Unknown,
    Utf8,
    Legacy
};

int Utf8Length(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 1;
}

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The parser takes every byte from 127 up for a letter.
bool IsNameStart(char c)
{
    return static_cast<unsigned char>(c) >= 127 || IsAsciiLetter(c) || c == '_';
}

bool IsNameCharacter(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a zero-terminated text starts with the tag, letters in any case.
bool StartsWithIgnoringCase(const char* text, const char* tag)
{
    for (; *tag; ++text, ++tag)
        if (!*text || Lower(*text) != Lower(*tag))
            return false;
    return true;
}

// One pass over a text as TinyXML parses it, non-recursive, keeping the names of the open
// elements. Bytes past the end read as zero, as in the parser's zero-padded copy.
class Scanner
{
public:
    Scanner(const char* text, std::size_t length) : m_pText(text), m_nLength(length) {}

    // The offset of the first start tag over a limit, or npos; reason says which limit.
    std::size_t Run(unsigned depthLimit, unsigned attributeLimit, std::string* reason);

private:
    enum class Node
    {
        Declaration,
        Comment,
        CData,
        Unknown,
        Element
    };

    char At(std::size_t at) const { return at < m_nLength ? m_pText[at] : '\0'; }
    unsigned char ByteAt(std::size_t at) const { return static_cast<unsigned char>(At(at)); }
    bool Equal(std::size_t at, const char* tag, bool ignoreCase) const;
    std::size_t SkipSpace(std::size_t at) const;
    std::size_t SkipPast(std::size_t at, const char* terminator) const;
    std::size_t ReadName(std::size_t at) const;
    std::size_t ReadReference(std::size_t at, std::string* value) const;
    std::size_t ReadCharacter(std::size_t at, std::string* value) const;
    std::size_t ReadText(std::size_t at, const char* end, bool trim, std::string* value) const;
    std::size_t ReadAttribute(std::size_t at, std::string* name, std::string* value) const;
    std::size_t ReadDeclaration(std::size_t at, std::string* encoding) const;
    std::size_t ReadStartTag(std::size_t at, unsigned attributeLimit, std::pair<std::size_t, std::size_t>* name,
                             bool* empty, bool* tooManyAttributes) const;
    Node Identify(std::size_t at) const;

    const char* m_pText;
    std::size_t m_nLength;
    Encoding m_Encoding = Encoding::Unknown;
};

bool Scanner::Equal(std::size_t at, const char* tag, bool ignoreCase) const
{
    for (; *tag; ++at, ++tag) {
        const char c = At(at);
        if (!c || (ignoreCase ? Lower(c) != Lower(*tag) : c != *tag))
            return false;
    }
    return true;
}

// Spaces; in UTF-8 documents also byte-order marks and the two non-characters U+FFFE, U+FFFF.
std::size_t Scanner::SkipSpace(std::size_t at) const
{
    while (At(at)) {
        if (m_Encoding == Encoding::Utf8 && ByteAt(at) == 0xEF &&
            ((ByteAt(at + 1) == 0xBB && ByteAt(at + 2) == 0xBF) ||
             (ByteAt(at + 1) == 0xBF && (ByteAt(at + 2) == 0xBE || ByteAt(at + 2) == 0xBF)))) {
            at += 3;
            continue;
        }
        if (!IsSpace(At(at)))
            break;
        ++at;
    }
    return at;
}

// Byte by byte up to the terminator: comments, CDATA sections and unknown sections.
std::size_t Scanner::SkipPast(std::size_t at, const char* terminator) const
{
    while (At(at) && !Equal(at, terminator, false))
        ++at;
    return At(at) ? at + std::strlen(terminator) : kStop;
}

std::size_t Scanner::ReadName(std::size_t at) const
{
    if (!IsNameStart(At(at)))
        return kStop;
    while (IsNameCharacter(At(at)))
        ++at;
    return at;
}

// A character reference "&#...;" runs to the first ";" and is valid when the characters
// before it, back to the last "x" (hexadecimal) or "#", are digits: whatever lies between
// "&#x" and that "x" is passed over. Named references are the five of XML; any other "&"
// stands for nothing.
std::size_t Scanner::ReadReference(std::size_t at, std::string* value) const
{
    if (At(at + 1) == '#' && At(at + 2)) {
        const bool hexadecimal = At(at + 2) == 'x';
        const std::size_t from = at + (hexadecimal ? 3 : 2);
        if (!At(from))
            return kStop;
        std::size_t semicolon = from;
        while (At(semicolon) && At(semicolon) != ';')
            ++semicolon;
        if (At(semicolon) != ';')
            return kStop;
        uint32_t code = 0;
        uint32_t weight = 1;
        for (std::size_t digit = semicolon - 1; At(digit) != (hexadecimal ? 'x' : '#'); --digit) {
            const char c = At(digit);
            uint32_t number = 0;
            if (c >= '0' && c <= '9')
                number = static_cast<uint32_t>(c - '0');
            else if (hexadecimal && c >= 'a' && c <= 'f')
                number = static_cast<uint32_t>(c - 'a' + 10);
            else if (hexadecimal && c >= 'A' && c <= 'F')
                number = static_cast<uint32_t>(c - 'A' + 10);
            else
                return kStop;
            code += weight * number;
            weight *= hexadecimal ? 16 : 10;
        }
        if (value)
            value->push_back(static_cast<char>(code));
        return semicolon + 1;
    }
    static const std::pair<const char*, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& named : kNamed)
        if (Equal(at, named.first, false)) {
            if (value)
                value->push_back(named.second);
            return at + std::strlen(named.first);
        }
    return at + 1;
}

std::size_t Scanner::ReadCharacter(std::size_t at, std::string* value) const
{
    const int length = m_Encoding == Encoding::Utf8 ? Utf8Length(ByteAt(at)) : 1;
    if (length == 1 && At(at) == '&')
        return ReadReference(at, value);
    if (value)
        for (int i = 0; i < length && At(at + i); ++i)
            value->push_back(At(at + i));
    return at + static_cast<std::size_t>(length);
}

// Text up to the end mark; the offset past the mark, or a stop when the text ends first or
// right after it.
std::size_t Scanner::ReadText(std::size_t at, const char* end, bool trim, std::string* value) const
{
    if (trim)
        at = SkipSpace(at);
    while (At(at) && !Equal(at, end, false)) {
        if (trim && IsSpace(At(at))) {
            ++at;
            continue;
        }
        at = ReadCharacter(at, value);
        if (at == kStop)
            return kStop;
    }
    if (!At(at))
        return kStop;
    at += std::strlen(end);
    return At(at) ? at : kStop;
}

// name = value, the value quoted or (leniently) bare.
std::size_t Scanner::ReadAttribute(std::size_t at, std::string* name, std::string* value) const
{
    at = SkipSpace(at);
    const std::size_t start = at;
    at = ReadName(at);
    if (at == kStop || !At(at))
        return kStop;
    if (name)
        name->assign(m_pText + start, at - start);
    at = SkipSpace(at);
    if (At(at) != '=')
        return kStop;
    at = SkipSpace(at + 1);
    const char quote = At(at);
    if (!quote)
        return kStop;
    if (quote == '"' || quote == '\'') {
        const char end[2] = {quote, '\0'};
        return ReadText(at + 1, end, false, value);
    }
    for (; At(at) && !IsSpace(At(at)) && At(at) != '/' && At(at) != '>'; ++at) {
        if (At(at) == '"' || At(at) == '\'')
            return kStop;
        if (value)
            value->push_back(At(at));
    }
    return at;
}

// "<?xml" up to the first ">" outside its version, encoding and standalone values.
std::size_t Scanner::ReadDeclaration(std::size_t at, std::string* encoding) const
{
    at += 5;
    while (At(at)) {
        if (At(at) == '>')
            return at + 1;
        at = SkipSpace(at);
        if (!At(at))
            return kStop;
        if (Equal(at, "version", true) || Equal(at, "standalone", true)) {
            at = ReadAttribute(at, nullptr, nullptr);
        } else if (Equal(at, "encoding", true)) {
            std::string value;
            at = ReadAttribute(at, nullptr, &value);
            *encoding = value.c_str();
        } else {
            while (At(at) && At(at) != '>' && !IsSpace(At(at)))
                ++at;
        }
        if (at == kStop)
            return kStop;
    }
    return kStop;
}

// The parser compares each attribute with all before it in the tag: past the limit the scan
// stops before the parser would spend its time on them.
std::size_t Scanner::ReadStartTag(std::size_t at, unsigned attributeLimit, std::pair<std::size_t, std::size_t>* name,
                                  bool* empty, bool* tooManyAttributes) const
{
    at = SkipSpace(at + 1);
    const std::size_t start = at;
    at = ReadName(at);
    if (at == kStop || !At(at))
        return kStop;
    *name = {start, at - start};
    std::set<std::string> attributes;
    while (At(at)) {
        at = SkipSpace(at);
        if (!At(at))
            return kStop;
        if (At(at) == '/') {
            *empty = true;
            return At(at + 1) == '>' ? at + 2 : kStop;
        }
        if (At(at) == '>') {
            *empty = false;
            return at + 1;
        }
        std::string attribute;
        at = ReadAttribute(at, &attribute, nullptr);
        if (at == kStop || !At(at) || !attributes.insert(attribute).second)
            return kStop;
        if (attributes.size() > attributeLimit) {
            *tooManyAttributes = true;
            return kStop;
        }
    }
    return kStop;
}

Scanner::Node Scanner::Identify(std::size_t at) const
{
    if (Equal(at, "<?xml", true))
        return Node::Declaration;
    if (Equal(at, "<!--", false))
        return Node::Comment;
    if (Equal(at, "<![CDATA[", false))
        return Node::CData;
    if (Equal(at, "<!", false))
        return Node::Unknown;
    return IsNameStart(At(at + 1)) ? Node::Element : Node::Unknown;
}

std::size_t Scanner::Run(unsigned depthLimit, unsigned attributeLimit, std::string* reason)
{
    if (ByteAt(0) == 0xEF && ByteAt(1) == 0xBB && ByteAt(2) == 0xBF)
        m_Encoding = Encoding::Utf8;
    // Offset and length of the name of every element open.
    std::vector<std::pair<std::size_t, std::size_t>> open;
    std::size_t at = 0;
    while (at != kStop) {
        at = SkipSpace(at);
        const char c = At(at);
        if (!c)
            return std::string::npos;
        if (c != '<') {
            // Text inside an element runs to the next "<"; outside any, it ends the document.
            if (open.empty())
                return std::string::npos;
            at = ReadText(at, "<", true, nullptr);
            if (at != kStop)
                --at;
            continue;
        }
        if (!open.empty() && Equal(at, "</", false)) {
            const std::pair<std::size_t, std::size_t>& name = open.back();
            if (name.second > m_nLength - at - 2 || std::memcmp(m_pText + at + 2, m_pText + name.first, name.second) != 0)
                return std::string::npos;
            at = SkipSpace(at + 2 + name.second);
            if (At(at) != '>')
                return std::string::npos;
            ++at;
            open.pop_back();
            continue;
        }
        switch (Identify(at)) {
        case Node::Declaration: {
            std::string encoding;
            at = ReadDeclaration(at, &encoding);
            // The first declaration of the document names its encoding.
            if (open.empty() && m_Encoding == Encoding::Unknown)
                m_Encoding = encoding.empty() || StartsWithIgnoringCase(encoding.c_str(), "UTF-8") ||
                                     StartsWithIgnoringCase(encoding.c_str(), "UTF8")
                                 ? Encoding::Utf8
                                 : Encoding::Legacy;
            break;
        }
        case Node::Comment:
            at = SkipPast(at + 4, "-->");
            break;
        case Node::CData:
            at = SkipPast(at + 9, "]]>");
            if (!At(at))
                at = kStop;
            break;
        case Node::Unknown:
            at = SkipPast(at + 1, ">");
            break;
        case Node::Element: {
            const std::size_t start = at;
            std::pair<std::size_t, std::size_t> name;
            bool empty = false;
            bool tooManyAttributes = false;
            at = ReadStartTag(at, attributeLimit, &name, &empty, &tooManyAttributes);
            if (tooManyAttributes) {
                if (reason)
                    *reason = "an element with more than " + std::to_string(attributeLimit) + " attributes";
                return start;
            }
            if (at != kStop && !empty) {
                open.push_back(name);
                if (open.size() > depthLimit) {
                    if (reason)
                        *reason = "elements nested deeper than " + std::to_string(depthLimit);
                    return start;
                }
            }
            break;
        }
        }
    }
    return std::string::npos;
}

} // namespace

std::size_t XmlNesting::FindOverLimit(const char* text, std::size_t length, std::string* reason, unsigned depthLimit,
                                      unsigned attributeLimit)
{
    return Scanner(text, length).Run(depthLimit, attributeLimit, reason);
}

std::string XmlNesting::ParserText(const char* text, std::size_t length)
{
    std::string padded(text, length);
    padded.append(kParserPadding, '\0');
    return padded;
}

void XmlNesting::RowAndColumn(const char* text, std::size_t offset, int* row, int* column)
{
    *row = 1;
    *column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++*row;
            *column = 1;
        } else {
            ++*column;
        }
    }
}

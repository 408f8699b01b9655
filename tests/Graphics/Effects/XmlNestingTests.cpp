#include "ReaderStressTexts.h"
#include "XmlNesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace {

std::string Repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

bool TooDeep(const std::string& text, unsigned limit)
{
    return XmlNesting::FindOverLimit(text.data(), text.size(), nullptr, limit) != std::string::npos;
}

// Refused for its attributes (the depth bound out of reach).
bool TooManyAttributes(const std::string& text, unsigned limit)
{
    std::string reason;
    return XmlNesting::FindOverLimit(text.data(), text.size(), &reason, 1000, limit) != std::string::npos &&
           reason.rfind("an element with more than ", 0) == 0;
}

// The levels of elements the parser went down through: elements holding anything count, and
// with leaves also the innermost ones.
int ParsedDepth(const TiXmlNode* node, bool leaves)
{
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        int depth = ParsedDepth(child, leaves);
        if (child->ToElement() && (leaves || child->FirstChild()))
            ++depth;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// The most attributes the parser gave one element.
int ParsedAttributes(const TiXmlNode* node)
{
    int most = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlElement* element = child->ToElement()) {
            int count = 0;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
                ++count;
            most = std::max(most, count);
        }
        most = std::max(most, ParsedAttributes(child));
    }
    return most;
}

// Sections the parser reads as text, or ends sooner than a plain scan would, with elements
// around and inside them; the bound is 3. Each text the parser nests deeper than 3 must be
// refused, each it nests no deeper must pass.
TEST(XmlNesting, SectionsEndWhereTheParserEndsThem)
{
    const struct
    {
        const char* rule;
        std::string text;
        bool tooDeep;
    } cases[] = {
        {"an unknown \"<?\" section ends at its first \">\"", "<?x>" + Repeated("<a>", 5), true},
        {"a declaration without \"?>\" ends at its \">\"", "<?xml version=\"1.0\">" + Repeated("<a>", 5), true},
        {"a declaration in capitals is one too", "<?XML version='1.0'>" + Repeated("<a>", 5), true},
        {"a declaration's quoted version may hold \">\"", "<?xml version=\"<a><a><a><a>\"?><r></r>", false},
        {"an unknown section's quotes hide nothing", "<r><?x \"?>" + Repeated("<a>", 4) + "\"?>", true},
        {"\"<\" before a digit starts an unknown section, quotes and all", "<r><1 \">" + Repeated("<a>", 4) + "\">",
         true},
        {"\"<!\" sections end at their first \">\"", "<r><!DOCTYPE r [<!ENTITY e \">" + Repeated("<a>", 4), true},
        {"a quoted attribute value hides elements", "<r x=\"<a><a><a><a>\"/>", false},
        {"so does a comment", "<r><!-- <a><a><a><a> --></r>", false},
        {"and a CDATA section", "<r><![CDATA[<a><a><a><a>]]></r>", false},
        {"a comment runs to \"-->\", not to the \">\" in it", "<r><!-- > <a><a><a><a> --></r>", false},
        {"a character reference runs to its \";\" back to its last \"x\"",
         "<r><a><a>&#x</a></a></a>x1;<a><a></a></a></a></a></r>", true},
        {"a decimal one back to its last \"#\"", "<r><a><a>&#</a></a></a>#1;<a><a></a></a></a></a></r>", true},
        {"an attribute value's reference alike", "<r><a><a x=\"&#x\"></a></a>x1;\"><a><a>", true},
        {"in UTF-8 a lead byte takes the bytes after it",
         "<?xml version=\"1.0\"?><r><a><a>" + Repeated("\xE0</a>", 3) + "<a><a>", true},
        {"UTF-8 is also the declaration's default", "<?xml?><r><a><a>" + Repeated("\xE0</a>", 3) + "<a><a>", true},
        {"and a byte-order mark's", "\xEF\xBB\xBF<r><a><a>" + Repeated("\xE0</a>", 3) + "<a><a>", true},
        {"a lead byte may even take a zero byte", "<?xml?><r><a>\xE0" + std::string(1, '\0') + "x<a><a><a>", true},
        {"in another encoding each byte stands alone",
         "<?xml encoding=\"ISO-8859-1\"?><r><a><a>" + Repeated("\xE0</a>", 3) + "<a><a>", false},
        {"the parser stops at a zero byte", "<r>" + std::string(1, '\0') + "<a><a><a><a>", false},
        {"and at text outside any element", "x<a><a><a><a>", false},
        {"and at an end tag that does not match", "<r><a></b><a><a><a>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(TooDeep(c.text, 3), c.tooDeep);
    }
}

// The scan against the parser itself on many small texts of the tokens that matter: wherever
// the parser nests deeper than the bound the text is refused, and nowhere else.
TEST(XmlNesting, AgreesWithTheParserOnGeneratedTexts)
{
    const std::string tokens[] = {"<a>", "</a>", "<b x='1'>", "</b>", "<a/>", "<?x>", "<?xml version=\"1.0\">",
                                  "<?xml version=\"1.0\"?>", "<?xml encoding=\"latin1\"?>", "\xEF\xBB\xBF", "<!--",
                                  "-->", "<![CDATA[", "]]>", "<!DOCTYPE a [", "]>", "\"", "'", ">", "<", "&#x", "&#",
                                  "x", ";", "#", "&amp;", "\xE0", "\xF0", "\xC3", " ", "\r\n", "text", "<a b=\"",
                                  "<a b='x>y'>", "=", "/", "<1", std::string(1, '\0'), "</a >", "<_a>", "</_a>",
                                  "<?XML version='1' ?>"};
    const std::size_t count = sizeof tokens / sizeof tokens[0];
    std::mt19937 random(20261215);
    int missed = 0;
    int refusedNeedlessly = 0;
    for (int i = 0; i < 30000; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 40);
        for (int t = 0; t < length; ++t)
            text += tokens[random() % count];
        TiXmlDocument document;
        document.Parse(XmlNesting::ParserText(text.data(), text.size()).c_str());
        const int inner = ParsedDepth(&document, false);
        const int all = ParsedDepth(&document, true);
        for (unsigned limit = 1; limit <= 3; ++limit) {
            const bool refused = TooDeep(text, limit);
            if (inner > static_cast<int>(limit) && !refused && ++missed <= 3)
                ADD_FAILURE() << "bound " << limit << ", parsed " << inner << " deep, not refused: " << text;
            if (all <= static_cast<int>(limit) && refused && ++refusedNeedlessly <= 3)
                ADD_FAILURE() << "bound " << limit << ", parsed " << all << " deep, refused: " << text;
        }
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(refusedNeedlessly, 0);
}

// Attributes count where the parser reads them as attributes: in start tags, each element its
// own; the bound is 2.
TEST(XmlNesting, AttributesCountInStartTagsOnly)
{
    const struct
    {
        const char* rule;
        std::string text;
        bool refused;
    } cases[] = {
        {"three attributes of one start tag are over the bound", "<r a='1' b=\"2\" c='3'></r>", true},
        {"so they are in an empty-element tag", "<r><s a='1' b='2' c='3'/></r>", true},
        {"and as bare values, which the parser reads too", "<r a=1 b=2 c=3/>", true},
        {"two are within it", "<r a='1' b='2'/>", false},
        {"each element counts its own", "<r a='1' b='2'><s c='3' d='4'/><s e='5' f='6'/></r>", false},
        {"a quoted value holds no attributes", "<r a=\"b='1' c='2' d='3'\"/>", false},
        {"nor does a comment", "<r><!-- <s a='1' b='2' c='3'/> --></r>", false},
        {"nor a CDATA section", "<r><![CDATA[<s a='1' b='2' c='3'/>]]></r>", false},
        {"nor a declaration", "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><r/>", false},
        {"nor an unknown section", "<!DOCTYPE r a='1' b='2' c='3'><r/>", false},
        {"nor text", "<r>a='1' b='2' c='3'</r>", false},
        {"the parser stops at a repeated name before the bound", "<r a='1' a='2' b='3' c='4'/>", false},
        {"and at a start tag that breaks off", "<r a='1' b='2' <s c='3' d='4' e='5'/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(TooManyAttributes(c.text, 2), c.refused);
    }
}

// The parser compares each attribute with all before it in its element: thousands of attributes
// cost it seconds, so the scan refuses the element at its start tag, past 256 attributes.
TEST(XmlNesting, AnElementWithThousandsOfAttributesIsRefusedAtItsStartTag)
{
    const struct
    {
        int attributes;
        std::size_t offset;
    } cases[] = {{256, std::string::npos}, {257, 3}, {30000, 3}, {100000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string text = "<r><e" + ReaderStressTexts::Attributes(c.attributes) + "/></r>";
        std::string reason;
        EXPECT_EQ(XmlNesting::FindOverLimit(text.data(), text.size(), &reason), c.offset);
        EXPECT_EQ(reason, c.offset != std::string::npos ? "an element with more than 256 attributes" : "");
    }
}

// As above for attributes: wherever the parser gives an element more attributes than the bound
// the text is refused; a text refused for its attributes is one the parser fails on or that has
// such an element.
TEST(XmlNesting, AgreesWithTheParserOnAttributeCounts)
{
    const std::string tokens[] = {"<a", "<b", " x='1'", " y=\"2\"", " z=3", "<a x='1' y='2' z='3'>", "<b x='1' y='2'/>",
                                  ">", "/>", "</a>", "</b>", "<!--", "-->", "<![CDATA[", "]]>",
                                  "<?xml version='1.0'", "?>", "<!DOCTYPE a", "'", "\"", "=", " ", "text", "&#x", ";",
                                  "\xE0", "\xEF\xBB\xBF", "<?x", "<a>", "\r\n"};
    const std::size_t count = sizeof tokens / sizeof tokens[0];
    std::mt19937 random(20261216);
    int missed = 0;
    int refusedNeedlessly = 0;
    for (int i = 0; i < 30000; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 40);
        for (int t = 0; t < length; ++t)
            text += tokens[random() % count];
        TiXmlDocument document;
        document.Parse(XmlNesting::ParserText(text.data(), text.size()).c_str());
        const int most = ParsedAttributes(&document);
        for (unsigned limit = 1; limit <= 3; ++limit) {
            const bool refused = TooManyAttributes(text, limit);
            if (most > static_cast<int>(limit) && !refused && ++missed <= 3)
                ADD_FAILURE() << "bound " << limit << ", parsed " << most << " attributes, not refused: " << text;
            if (refused && !document.Error() && most <= static_cast<int>(limit) && ++refusedNeedlessly <= 3)
                ADD_FAILURE() << "bound " << limit << ", parsed at most " << most << " attributes, refused: " << text;
        }
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(refusedNeedlessly, 0);
}

} // namespace

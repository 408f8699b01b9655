// XmlNesting: how deep the elements of an XML text nest, found by a flat scan before a
// recursive parser sees the text, so that a document nested without bound can be refused.
// The scan reads the text token by token as our XML parser (TinyXML) does, so that no section
// the parser reads as markup is skipped as text; it builds no tree and reports nothing else.
#pragma once

#include <cstddef>
#include <string>

class XmlNesting
{
public:
    // The deepest nesting the readers of our XML documents accept.
    static constexpr unsigned kMaxDepth = 256;

    // The offset of the first start tag that opens an element deeper than limit, or
    // std::string::npos when there is none. The text is read as the parser reads it: up to its
    // first zero byte; declarations ("<?xml" in any case) up to the first ">" outside their
    // quoted version, encoding and standalone values; other "<?" and "<!" sections, and "<"
    // followed by no name, up to the first ">"; comments and CDATA sections to their ends;
    // attribute values and text with their character references, and in UTF-8 documents their
    // multi-byte characters, taken whole. Where the parser stops on an error the scan stops too.
    static std::size_t FindTooDeep(const char* text, std::size_t length, unsigned limit = kMaxDepth);

    // Zero bytes the parser may step onto past the end of its text: it takes a multi-byte
    // character at the very end whole.
    static constexpr std::size_t kParserPadding = 3;
    // The text as the parser is to be given it, followed by kParserPadding zero bytes, so that
    // it never reads past its copy and reads the bytes the scan read.
    static std::string ParserText(const char* text, std::size_t length);

    // The 1-based row and column of an offset, as parsers report positions.
    static void RowAndColumn(const char* text, std::size_t offset, int* row, int* column);
};

// XmlNesting: how deep the elements of an XML text nest and how many attributes each has, found
// by a flat scan before the recursive parser (TinyXML) sees the text, so that a document nested
// without bound, or an element of thousands of attributes, can be refused. The scan reads the text
// token by token as the parser does, so that no markup is skipped as text; it builds no tree.
#pragma once

#include <cstddef>
#include <string>

class XmlNesting
{
public:
    // The deepest nesting the readers of our XML documents accept.
    static constexpr unsigned kMaxDepth = 256;
    // The most attributes they accept on one element (our files have at most a handful).
    static constexpr unsigned kMaxAttributes = 256;

    // The offset of the first start tag that opens an element deeper than depthLimit or with
    // more than attributeLimit attributes, or std::string::npos when there is none; reason, when
    // given, then says which: "elements nested deeper than 256" or "an element with more than 256
    // attributes". The text is read as the parser reads it: up to its first zero byte;
    // declarations ("<?xml" in any case) up to the first ">" outside their quoted version,
    // encoding and standalone values; other "<?" and "<!" sections, and "<" followed by no name,
    // up to the first ">"; comments and CDATA sections to their ends; attribute values and text
    // with their character references, and in UTF-8 documents their multi-byte characters, taken
    // whole. Attributes count in start tags only. Where the parser stops on an error the scan
    // stops too.
    static std::size_t FindOverLimit(const char* text, std::size_t length, std::string* reason = nullptr,
                                     unsigned depthLimit = kMaxDepth, unsigned attributeLimit = kMaxAttributes);

    // Zero bytes the parser may step onto past the end of its text: it takes a multi-byte
    // character at the very end whole.
    static constexpr std::size_t kParserPadding = 3;
    // The text as the parser is to be given it, followed by kParserPadding zero bytes, so that
    // it never reads past its copy and reads the bytes the scan read.
    static std::string ParserText(const char* text, std::size_t length);

    // The 1-based row and column of an offset, as parsers report positions.
    static void RowAndColumn(const char* text, std::size_t offset, int* row, int* column);
};

// XmlNesting: how deep the elements of an XML text nest, found by a flat scan before a
// recursive parser sees the text, so that a document nested without bound can be refused.
// It checks nothing else about the document and builds no tree.
#pragma once

#include <cstddef>
#include <string>

class XmlNesting
{
public:
    // The deepest nesting the readers of our XML documents accept.
    static constexpr unsigned kMaxDepth = 256;

    // The offset of the first start tag that opens an element deeper than limit, or
    // std::string::npos when there is none. Comments, CDATA sections, processing instructions,
    // declarations and quoted attribute values are skipped; the text need not be well-formed.
    static std::size_t FindTooDeep(const char* text, std::size_t length, unsigned limit = kMaxDepth);

    // The 1-based row and column of an offset, as parsers report positions.
    static void RowAndColumn(const char* text, std::size_t offset, int* row, int* column);
};

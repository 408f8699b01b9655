#include "XmlNesting.h"

#include <cstring>

namespace {

// The offset just past the first occurrence of terminator at or after from, or length.
std::size_t SkipPast(const char* text, std::size_t length, std::size_t from, const char* terminator)
{
    const std::size_t size = std::strlen(terminator);
    for (std::size_t i = from; i + size <= length; ++i)
        if (std::memcmp(text + i, terminator, size) == 0)
            return i + size;
    return length;
}

bool StartsWith(const char* text, std::size_t length, std::size_t at, const char* prefix)
{
    const std::size_t size = std::strlen(prefix);
    return at + size <= length && std::memcmp(text + at, prefix, size) == 0;
}

} // namespace

std::size_t XmlNesting::FindTooDeep(const char* text, std::size_t length, unsigned limit)
{
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < length) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (StartsWith(text, length, i, "<!--")) {
            i = SkipPast(text, length, i + 4, "-->");
        } else if (StartsWith(text, length, i, "<![CDATA[")) {
            i = SkipPast(text, length, i + 9, "]]>");
        } else if (StartsWith(text, length, i, "<?")) {
            i = SkipPast(text, length, i + 2, "?>");
        } else if (StartsWith(text, length, i, "<!")) {
            i = SkipPast(text, length, i + 2, ">");
        } else if (StartsWith(text, length, i, "</")) {
            if (depth > 0)
                --depth;
            i = SkipPast(text, length, i + 2, ">");
        } else {
            const std::size_t start = i;
            char quote = 0;
            bool empty = false;
            for (++i; i < length; ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    empty = text[i - 1] == '/';
                    ++i;
                    break;
                }
            }
            if (!empty && ++depth > limit)
                return start;
        }
    }
    return std::string::npos;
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

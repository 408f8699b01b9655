/*
 * Turns names in effect sources into Direct3D 9 vertex declaration types and usages and shader
 * constant type indices, gives each declaration type's size in bytes, parses a four-float vector,
 * and formats shader compiler errors. Name lookups upper-case the input and go through
 * FindNamedValue, which on a miss returns 0 and appends the accepted names to the caller's
 * description. FormatShaderErrors pairs each error line that carries a position with the source
 * line it names and a caret line.
 */
#include "Engine/EffectShaderNames.h"

#include "BoundedExpression.h"
#include "Engine/EffectStateNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Characters go through unsigned char, so bytes above 127 reach toupper as valid non-negative
// values.
std::string UpperCase(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

const NamedValueTable& DeclTypes()
{
    static const NamedValueTable table = {{"FLOAT1", D3DDECLTYPE_FLOAT1},  {"FLOAT2", D3DDECLTYPE_FLOAT2},
                                          {"FLOAT3", D3DDECLTYPE_FLOAT3},  {"FLOAT4", D3DDECLTYPE_FLOAT4},
                                          {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
                                          {"SHORT2", D3DDECLTYPE_SHORT2},  {"SHORT4", D3DDECLTYPE_SHORT4}};
    return table;
}

const NamedValueTable& DeclUsages()
{
    static const NamedValueTable table = {
        {"POSITION", D3DDECLUSAGE_POSITION},         {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},         {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL},         {"COLOR", D3DDECLUSAGE_COLOR}};
    return table;
}

std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of(separators, start);
        // Empty pieces are kept: "a\n\nb" gives "a", "", "b"; empty text gives one empty piece;
        // "\r\n" splits into two pieces.
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

// The result is the index in the list, so "matrix" gives 1 and "Float4Array" gives 4; an unknown
// name gives -1. Reordering the list changes the returned values.
int ShaderConstantTypeFromName(const std::string& name)
{
    static const char* const names[] = {"FLOAT4", "MATRIX", "MATRIXARRAY", "MATRIXARRAY4X3", "FLOAT4ARRAY"};
    const std::string upper = UpperCase(name);
    for (int i = 0; i < 5; ++i)
        if (upper == names[i])
            return i;
    return -1;
}

bool ParseVector4(const std::string& text, float values[4])
{
    // "(1, 2.5, 0, -1)" parses; white space around the numbers is free, but the parentheses and
    // commas are required. On failure the leading values may already have been written.
    return std::sscanf(text.c_str(), "(%f, %f, %f, %f)", &values[0], &values[1], &values[2], &values[3]) == 4;
}

DWORD DeclTypeFromName(const std::string& name, std::string& description)
{
    return FindNamedValue(DeclTypes(), UpperCase(name), description);
}

DWORD DeclUsageFromName(const std::string& name, std::string& description)
{
    return FindNamedValue(DeclUsages(), UpperCase(name), description);
}

// Four bytes per float or per packed 4-byte value, two per short: FLOAT3 is 3 × 4 = 12 and SHORT4
// is 4 × 2 = 8. An unknown type gives 0.
uint32_t DeclTypeSize(DWORD type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
        return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

std::string FormatShaderErrors(const std::string& source, const std::string& errors)
{
    // Captures the line and column from text such as "shader(12,5): error ...".
    static const CBoundedExpression position(".*\\((\\d+),(\\d+)\\):.*");
    const std::vector<std::string> sourceLines = Split(source, "\n");
    std::string result;
    for (const std::string& line : Split(errors, "\n\r")) {
        std::vector<std::string> match;
        // Lines without a position are dropped from the result entirely.
        if (!position.Matches(line, &match))
            continue;
        const unsigned long number = std::strtoul(match[1].c_str(), nullptr, 10);
        const unsigned long column = std::strtoul(match[2].c_str(), nullptr, 10);
        result += line + "\n";
        // Line numbers count from 1; a line number of 0 or one past the source keeps only the
        // error line.
        if (number == 0 || number > sourceLines.size())
            continue;
        std::string sourceLine = sourceLines[number - 1];
        // Trailing carriage returns are removed so the echoed source line ends where the caret
        // line starts.
        while (!sourceLine.empty() && sourceLine.back() == '\r')
            sourceLine.pop_back();
        result += sourceLine + "\n";
        // A column no source line reaches is a broken position: the caret stops at the limit.
        result += std::string(std::min<unsigned long>(column, 4096), ' ') + "^\n";
    }
    return result;
}

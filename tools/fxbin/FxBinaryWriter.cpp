/*
 * Serialises a parsed effect document into a D3DX effect binary: a tag word, the size of a data
 * block, the data block, a header of word tables, then a list of resources. A DataBlock collects
 * names, type definitions and initial values, and the header tables point into it by offsets
 * counted from the block's start. Write walks the parameters, then each technique's passes and
 * states. It checks every state against StateOperation's table and its expected kind, assembles
 * shader text through m_Assembler, and gives each shader a constant table for the matrices its
 * pass assigns to registers. Object indices are handed out during that walk, so the object count
 * is known only at its end.
 */
#include "FxBinaryWriter.h"

#include <d3dx9.h>

#include <cstring>
#include <map>

namespace {

constexpr uint32_t kTag = 0xFEFF0901;
// Written in every resource record, in the slot between the pass index and the state index.
constexpr uint32_t kNoIndex = 0xFFFFFFFF;

// The states our passes use, by their position in the effect reader's state table.
const std::map<std::string, int>& StateTable()
{
    // The numbers are positions in the reader's table, not Direct3D render-state values; a state
    // missing here makes Write fail with "unknown state".
    static const std::map<std::string, int> table = {
        {"ZEnable", 0},          {"ZWriteEnable", 3},  {"AlphaTestEnable", 4},       {"SrcBlend", 6},
        {"DestBlend", 7},        {"CullMode", 8},      {"AlphaBlendEnable", 13},      {"FogEnable", 14},
        {"VertexShader", 146},   {"PixelShader", 147}, {"VertexShaderConstantF", 148}, {"PixelShaderConstantF", 156},
        {"Texture", 164},        {"AddressU", 165},    {"AddressV", 166},             {"AddressW", 167},
        {"MagFilter", 169},      {"MinFilter", 170},   {"MipFilter", 171},
    };
    return table;
}

// The data block: everything the header points into, at offsets from its start.
class DataBlock
{
public:
    // The offset of the next write, which is also the block's size so far.
    uint32_t Offset() const { return static_cast<uint32_t>(m_Bytes.size()); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

    void Word(uint32_t value)
    {
        uint8_t bytes[4];
        // The word is copied byte for byte, so it is stored in the host's byte order.
        std::memcpy(bytes, &value, 4);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + 4);
    }
    // A size-prefixed block, padded to whole words.
    void Sized(const void* data, uint32_t size)
    {
        Word(size);
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
        // The padding only aligns the block; the size word keeps the unpadded length.
        while (m_Bytes.size() % 4)
            m_Bytes.push_back(0);
    }
    // Returns the offset of the size word. "World" becomes 6 (counting the terminator), its 6
    // bytes and 2 padding bytes, 12 bytes in all; an empty name is a single zero word with no
    // terminator.
    uint32_t Name(const std::string& text)
    {
        const uint32_t offset = Offset();
        if (text.empty())
            Word(0);
        else
            Sized(text.c_str(), static_cast<uint32_t>(text.size() + 1));
        return offset;
    }
    // Returns where the zeros start; zero words leaves the block unchanged and returns its current
    // size.
    uint32_t Zeros(uint32_t words)
    {
        const uint32_t offset = Offset();
        for (uint32_t i = 0; i < words; ++i)
            Word(0);
        return offset;
    }

private:
    std::vector<uint8_t> m_Bytes;
};

struct TypeInfo
{
    D3DXPARAMETER_TYPE type;
    D3DXPARAMETER_CLASS cls;
    uint32_t rows;
    uint32_t columns;
};

// Any type not named here, including an unknown spelling, is written as a float scalar.
TypeInfo TypeOf(const std::string& type)
{
    if (type == "texture")
        return {D3DXPT_TEXTURE, D3DXPC_OBJECT, 0, 0};
    if (type == "textureCUBE")
        return {D3DXPT_TEXTURECUBE, D3DXPC_OBJECT, 0, 0};
    if (type == "float4")
        return {D3DXPT_FLOAT, D3DXPC_VECTOR, 1, 4};
    if (type == "float4x4")
        return {D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, 4, 4};
    return {D3DXPT_FLOAT, D3DXPC_SCALAR, 1, 1};
}

// A type definition: type, class, name, semantic, no elements, then the shape.
uint32_t WriteTypedef(DataBlock& data, const TypeInfo& info, const std::string& name, const std::string& semantic)
{
    const uint32_t nameOffset = data.Name(name);
    const uint32_t semanticOffset = data.Name(semantic);
    // The name and semantic strings are written first, so the returned offset points past them, at
    // the type word.
    const uint32_t offset = data.Offset();
    data.Word(info.type);
    data.Word(info.cls);
    data.Word(nameOffset);
    data.Word(semanticOffset);
    data.Word(0);
    // Vectors store columns before rows, and other numeric classes store rows before columns;
    // objects get no shape words. A float4 writes 4 then 1, a float4x4 writes 4 then 4.
    if (info.cls == D3DXPC_VECTOR)
    {
        data.Word(info.columns);
        data.Word(info.rows);
    }
    else if (info.cls != D3DXPC_OBJECT)
    {
        data.Word(info.rows);
        data.Word(info.columns);
    }
    return offset;
}

// An object gets one word holding the next object index, which then advances; a number gets rows
// times columns zero words, 16 for a float4x4.
uint32_t WriteValue(DataBlock& data, const TypeInfo& info, uint32_t& nextObject)
{
    if (info.cls == D3DXPC_OBJECT)
    {
        const uint32_t offset = data.Offset();
        data.Word(nextObject++);
        return offset;
    }
    return data.Zeros(info.rows * info.columns);
}

// A constant the shader's own table names, so that D3DX sets every register of it: Wine sets
// only the first register of a many-register value assigned through a constant state.
struct TableEntry
{
    std::string name;
    uint16_t registerIndex;
    uint16_t registerCount;
};

// The byte code with a constant table ("CTAB" comment) of the entries after its version token.
std::vector<uint8_t> WithConstantTable(const std::vector<uint8_t>& code, const std::vector<TableEntry>& entries)
{
    // With no entries, or with code too short for a version token, the code comes back unchanged.
    if (entries.empty() || code.size() < 4)
        return code;
    const uint32_t count = static_cast<uint32_t>(entries.size());
    // Offsets in the table count from its header, just after the FOURCC. With one entry the header
    // takes 28 bytes and the entry 20, so the shared type info sits at 48 and the strings start at
    // 64.
    const uint32_t headerSize = sizeof(D3DXSHADER_CONSTANTTABLE);
    const uint32_t infoSize = sizeof(D3DXSHADER_CONSTANTINFO);
    const uint32_t typeOffset = headerSize + count * infoSize;
    const uint32_t stringsOffset = typeOffset + sizeof(D3DXSHADER_TYPEINFO);
    std::vector<uint8_t> strings;
    // Each string lands after the previous ones, terminator included, and its offset in the table
    // is returned.
    auto addString = [&strings, stringsOffset](const std::string& text) {
        const uint32_t offset = stringsOffset + static_cast<uint32_t>(strings.size());
        strings.insert(strings.end(), text.begin(), text.end());
        strings.push_back(0);
        return offset;
    };
    std::vector<uint32_t> nameOffsets;
    for (const TableEntry& entry : entries)
        nameOffsets.push_back(addString(entry.name));
    const uint32_t creatorOffset = addString("fxbin");
    uint32_t version = 0;
    std::memcpy(&version, code.data(), 4);
    // A version token with 0xFFFF in its high half is a pixel shader, so it gets the pixel target;
    // any other is written with the vertex target.
    const uint32_t targetOffset = addString((version & 0xFFFF0000) == 0xFFFF0000 ? "ps_2_0" : "vs_1_1");
    // Padding keeps the body a whole number of words, which the comment token's word count needs.
    while (strings.size() % 4)
        strings.push_back(0);

    // Fields: size, creator string, version, constant count, offset of the first entry (right
    // after the header), flags, target string.
    D3DXSHADER_CONSTANTTABLE header = {headerSize, creatorOffset, version, count, headerSize, 0, targetOffset};
    std::vector<uint8_t> body(reinterpret_cast<const uint8_t*>(&header), reinterpret_cast<const uint8_t*>(&header) + headerSize);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Each entry is a range of float4 registers with no default value, and all entries point
        // at the same type info.
        D3DXSHADER_CONSTANTINFO info = {nameOffsets[i], static_cast<WORD>(D3DXRS_FLOAT4), entries[i].registerIndex,
                                        entries[i].registerCount, 0, typeOffset, 0};
        const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
        body.insert(body.end(), bytes, bytes + infoSize);
    }
    // One 4x4 row-major float type, shared by every entry.
    D3DXSHADER_TYPEINFO type = {static_cast<WORD>(D3DXPC_MATRIX_ROWS), static_cast<WORD>(D3DXPT_FLOAT), 4, 4, 0, 0, 0};
    const auto* typeBytes = reinterpret_cast<const uint8_t*>(&type);
    body.insert(body.end(), typeBytes, typeBytes + sizeof(type));
    body.insert(body.end(), strings.begin(), strings.end());

    // The body is already word-aligned: 28-, 20- and 16-byte structures plus padded strings.
    const uint32_t words = 1 + static_cast<uint32_t>(body.size() / 4); // the FOURCC and the table
    // A comment token carries its length in words in its high half, above the 0xFFFE opcode.
    const uint32_t comment = 0xFFFE | (words << 16);
    const uint32_t fourcc = MAKEFOURCC('C', 'T', 'A', 'B');
    // The comment goes right after the version token and before the first instruction.
    std::vector<uint8_t> result(code.begin(), code.begin() + 4);
    const auto* commentBytes = reinterpret_cast<const uint8_t*>(&comment);
    const auto* fourccBytes = reinterpret_cast<const uint8_t*>(&fourcc);
    result.insert(result.end(), commentBytes, commentBytes + 4);
    result.insert(result.end(), fourccBytes, fourccBytes + 4);
    result.insert(result.end(), body.begin(), body.end());
    result.insert(result.end(), code.begin() + 4, code.end());
    return result;
}

// One record after the header: the technique, pass and state it belongs to, and its bytes.
struct Resource
{
    uint32_t technique;
    uint32_t pass;
    uint32_t state;
    uint32_t usage; // 0 shader byte code, 1 the name of a parameter
    std::vector<uint8_t> data;
};

} // namespace

int FxBinaryWriter::StateOperation(const std::string& name)
{
    const auto found = StateTable().find(name);
    // Returns -1 for a state that is not in the table.
    return found == StateTable().end() ? -1 : found->second;
}

bool FxBinaryWriter::Write(const FxDocument& document, std::vector<uint8_t>& binary, std::string& error)
{
    DataBlock data;
    std::vector<uint32_t> header;
    // Object 0 is the reader's scratch slot for the names of referenced numeric parameters.
    uint32_t nextObject = 1;

    // Four words per parameter: the typedef offset, the value offset and two zeros.
    std::vector<uint32_t> parameterWords;
    for (const FxParameter& parameter : document.parameters)
    {
        const TypeInfo info = TypeOf(parameter.type);
        // Parameters are written first, so their texture objects take the lowest indices, counting
        // up from 1, before any shader or referenced state.
        const uint32_t typedefOffset = WriteTypedef(data, info, parameter.name, parameter.semantic);
        const uint32_t valueOffset = WriteValue(data, info, nextObject);
        parameterWords.insert(parameterWords.end(), {typedefOffset, valueOffset, 0u, 0u});
    }

    std::vector<uint32_t> techniqueWords;
    std::vector<Resource> resources;
    for (size_t t = 0; t < document.techniques.size(); ++t)
    {
        const FxTechnique& technique = document.techniques[t];
        // Each technique gets its name offset, a zero word and its pass count, then its passes.
        // Each pass gets the same three words, followed by four words per state.
        techniqueWords.push_back(data.Name(technique.name));
        techniqueWords.push_back(0);
        techniqueWords.push_back(static_cast<uint32_t>(technique.passes.size()));
        for (size_t p = 0; p < technique.passes.size(); ++p)
        {
            const FxPass& pass = technique.passes[p];
            // The pass's matrices in shader constants, for the tables of its shaders.
            std::vector<TableEntry> vertexTable, pixelTable;
            // This pre-scan is needed because a shader state may come before the constant states,
            // and the tables must be complete before the shader is assembled.
            for (const FxState& state : pass.states)
            {
                const FxParameter* parameter =
                    state.kind == FxState::Kind::Reference ? document.FindParameter(state.text) : nullptr;
                // Only references to float4x4 parameters go in a table, each spanning 4 registers
                // from the state's index; other parameters and unresolved names are skipped here.
                if (!parameter || parameter->type != "float4x4")
                    continue;
                const TableEntry entry{parameter->name, static_cast<uint16_t>(state.index), 4};
                if (state.name == "VertexShaderConstantF")
                    vertexTable.push_back(entry);
                else if (state.name == "PixelShaderConstantF")
                    pixelTable.push_back(entry);
            }
            techniqueWords.push_back(data.Name(pass.name));
            techniqueWords.push_back(0);
            techniqueWords.push_back(static_cast<uint32_t>(pass.states.size()));
            for (size_t s = 0; s < pass.states.size(); ++s)
            {
                const FxState& state = pass.states[s];
                const std::string where = technique.name + "." + pass.name + "." + state.name + " (line " +
                                          std::to_string(state.line) + ")";
                const int operation = StateOperation(state.name);
                if (operation < 0)
                {
                    error = where + ": unknown state";
                    return false;
                }
                const bool shaderState = state.name == "VertexShader" || state.name == "PixelShader";
                const bool textureState = state.name == "Texture";
                const bool constantState = state.name.find("ShaderConstantF") != std::string::npos;
                // Shader states and asm blocks must go together, and Texture and constant states
                // must name a parameter.
                if (shaderState != (state.kind == FxState::Kind::Shader) ||
                    ((textureState || constantState) && state.kind != FxState::Kind::Reference))
                {
                    error = where + ": this state takes " +
                            (shaderState ? "an asm block" : (textureState || constantState) ? "<parameter>" : "a value");
                    return false;
                }
                uint32_t typedefOffset = 0;
                uint32_t valueOffset = 0;
                if (state.kind == FxState::Kind::Shader)
                {
                    const TypeInfo info = {state.name == "VertexShader" ? D3DXPT_VERTEXSHADER : D3DXPT_PIXELSHADER,
                                           D3DXPC_OBJECT, 0, 0};
                    // Shader and referenced states get a nameless typedef and their own object
                    // index; their bytes go into a resource.
                    typedefOffset = WriteTypedef(data, info, std::string(), std::string());
                    valueOffset = WriteValue(data, info, nextObject);
                    Resource resource{static_cast<uint32_t>(t), static_cast<uint32_t>(p), static_cast<uint32_t>(s), 0, {}};
                    std::string assemblerError;
                    if (!m_Assembler(state.text, resource.data, assemblerError))
                    {
                        error = where + ": " + assemblerError;
                        return false;
                    }
                    // The constant table is added after assembly, taking the pass's vertex or
                    // pixel table according to the state.
                    resource.data =
                        WithConstantTable(resource.data, state.name == "VertexShader" ? vertexTable : pixelTable);
                    resources.push_back(resource);
                }
                else if (state.kind == FxState::Kind::Reference)
                {
                    const FxParameter* parameter = document.FindParameter(state.text);
                    const TypeInfo info = TypeOf(parameter->type);
                    // Texture must name an object-class parameter, and the constant states must
                    // name a numeric one.
                    if (textureState != (info.cls == D3DXPC_OBJECT))
                    {
                        error = where + ": <" + state.text + "> is not a " + (textureState ? "texture" : "number");
                        return false;
                    }
                    typedefOffset = WriteTypedef(data, info, std::string(), std::string());
                    valueOffset = WriteValue(data, info, nextObject);
                    Resource resource{static_cast<uint32_t>(t), static_cast<uint32_t>(p), static_cast<uint32_t>(s), 1, {}};
                    // A usage-1 resource holds the parameter's name with its terminator, for the
                    // reader to resolve.
                    resource.data.assign(state.text.begin(), state.text.end());
                    resource.data.push_back(0);
                    resources.push_back(resource);
                }
                else
                {
                    // A plain value is an int scalar whose value word follows its typedef.
                    typedefOffset = WriteTypedef(data, {D3DXPT_INT, D3DXPC_SCALAR, 1, 1}, std::string(), std::string());
                    valueOffset = data.Offset();
                    data.Word(state.value);
                }
                // Each state's four words: table position, index, typedef offset, value offset.
                techniqueWords.insert(techniqueWords.end(),
                                      {static_cast<uint32_t>(operation), state.index, typedefOffset, valueOffset});
            }
        }
    }

    // The third header word is left at 0, and the fourth is the object count, one past the last
    // index handed out.
    header.push_back(static_cast<uint32_t>(document.parameters.size()));
    header.push_back(static_cast<uint32_t>(document.techniques.size()));
    header.push_back(0);
    header.push_back(nextObject);
    header.insert(header.end(), parameterWords.begin(), parameterWords.end());
    header.insert(header.end(), techniqueWords.begin(), techniqueWords.end());
    header.push_back(0); // no string objects
    header.push_back(static_cast<uint32_t>(resources.size()));

    DataBlock out;
    out.Word(kTag);
    // Offsets count from the data block's start, so its size is also the header's offset.
    out.Word(data.Offset()); // the header follows the data block
    binary = out.Bytes();
    binary.insert(binary.end(), data.Bytes().begin(), data.Bytes().end());
    DataBlock tail;
    for (uint32_t word : header)
        tail.Word(word);
    for (const Resource& resource : resources)
    {
        tail.Word(resource.technique);
        tail.Word(resource.pass);
        tail.Word(kNoIndex);
        tail.Word(resource.state);
        tail.Word(resource.usage);
        // Resource bytes are size-prefixed and padded to whole words, the same way as names.
        tail.Sized(resource.data.data(), static_cast<uint32_t>(resource.data.size()));
    }
    binary.insert(binary.end(), tail.Bytes().begin(), tail.Bytes().end());
    return true;
}

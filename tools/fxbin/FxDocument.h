// FxDocument: the parsed form of one preprocessed effect text of ours: parameters declared with
// a semantic, and techniques whose passes assign states, shader constants, textures and
// shader-assembly blocks. It parses only that subset of the effect language and assembles
// nothing; FxBinaryWriter turns it into the binary container.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FxParameter
{
    std::string type; // "texture", "textureCUBE", "float", "float4", "float4x4"
    std::string name;
    std::string semantic;
};

struct FxState
{
    enum class Kind
    {
        Value,     // a number or a named constant
        Reference, // <parameter>
        Shader     // asm { ... }
    };
    std::string name;
    uint32_t index = 0;
    Kind kind = Kind::Value;
    uint32_t value = 0;
    std::string text; // the parameter name, or the shader's assembly text
    int line = 0;
};

struct FxPass
{
    std::string name;
    std::vector<FxState> states;
};

struct FxTechnique
{
    std::string name;
    std::vector<FxPass> passes;
};

class FxDocument
{
public:
    // Parses a preprocessed text; false with a message naming the line on anything outside
    // the subset.
    bool Parse(const std::string& text, std::string& error);

    const FxParameter* FindParameter(const std::string& name) const;

    std::vector<FxParameter> parameters;
    std::vector<FxTechnique> techniques;
};

// FxBinaryWriter: writes one parsed effect as an fx_2_0 effect binary, the container that
// D3DXCreateEffect accepts in place of text: parameters with their types and semantics, the
// techniques' passes with their states, and the shaders' byte code as resources.
// It assembles nothing itself: the caller gives the assembler, so the writer also runs where
// the shaders are already assembled.
#pragma once

#include "FxDocument.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FxBinaryWriter
{
public:
    // Assembles one shader-assembly text into byte code; false with a message on failure.
    using Assembler = std::function<bool(const std::string& text, std::vector<uint8_t>& code, std::string& error)>;

    explicit FxBinaryWriter(Assembler assembler) : m_Assembler(std::move(assembler)) {}

    // The binary of the document; false with a message naming the pass and state on an
    // unknown state name, a reference of the wrong kind or a shader that does not assemble.
    bool Write(const FxDocument& document, std::vector<uint8_t>& binary, std::string& error);

    // The position of a state name in the effect reader's table of states; -1 when unknown.
    static int StateOperation(const std::string& name);

private:
    Assembler m_Assembler;
};

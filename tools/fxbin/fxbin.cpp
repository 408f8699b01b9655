// fxbin: writes the prebuilt effect binaries of one effect text, one for every combination of
// the defines named on the command line (bit i of the mask = the i-th define), as
// "<text's file name>.<mask>.fxo". A Windows program: the shaders are assembled by D3DX.
// Usage: fxbin EFFECT.fx OUTPUT_FOLDER DEFINE...
#include "FxBinaryWriter.h"
#include "FxDocument.h"
#include "FxPreprocessor.h"

#include <d3dx9.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// This is the assembler handed to FxBinaryWriter: D3DXAssembleShader with no defines, no include
// handler and no flags. Both buffers are released on every path, and the message buffer is copied
// by its size.
bool Assemble(const std::string& text, std::vector<uint8_t>& code, std::string& error)
{
    ID3DXBuffer* shader = nullptr;
    ID3DXBuffer* messages = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &shader,
                                          &messages);
    if (FAILED(hr) || !shader)
    {
        error = "D3DXAssembleShader failed (0x" + std::to_string(static_cast<unsigned long>(hr)) + ")";
        if (messages)
            error += ": " + std::string(static_cast<const char*>(messages->GetBufferPointer()),
                                        messages->GetBufferSize());
    }
    else
    {
        const auto* bytes = static_cast<const uint8_t*>(shader->GetBufferPointer());
        code.assign(bytes, bytes + shader->GetBufferSize());
    }
    if (shader)
        shader->Release();
    if (messages)
        messages->Release();
    // The result is true only when assembly succeeded and produced bytes.
    return SUCCEEDED(hr) && !code.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: fxbin EFFECT.fx OUTPUT_FOLDER DEFINE...\n");
        return 2;
    }
    const std::string input = argv[1];
    const std::string folder = argv[2];
    // With no defines, only mask 0 is written.
    std::vector<std::string> defines(argv + 3, argv + argc);
    std::ifstream file(input, std::ios::binary);
    if (!file)
    {
        std::fprintf(stderr, "fxbin: cannot read %s\n", input.c_str());
        return 1;
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Either separator counts, so "fx\\water.fx" gives "water.fx" and outputs such as
    // "water.fx.0.fxo".
    const size_t slash = input.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);

    FxBinaryWriter writer(Assemble);
    // Example: with defines A and B, masks 0 to 3 are written, and mask 2 sets only bit 1, so only
    // B is defined.
    for (unsigned mask = 0; mask < (1u << defines.size()); ++mask)
    {
        std::set<std::string> set;
        for (size_t i = 0; i < defines.size(); ++i)
            if (mask & (1u << i))
                set.insert(defines[i]);
        std::string text, error;
        FxDocument document;
        std::vector<uint8_t> binary;
        // Each mask starts from the whole original text. The first failure ends the program with
        // 1, and the files of earlier masks stay written.
        if (!FxPreprocessor::Resolve(content.str(), set, text, error) || !document.Parse(text, error) ||
            !writer.Write(document, binary, error))
        {
            std::fprintf(stderr, "fxbin: %s, mask %u: %s\n", input.c_str(), mask, error.c_str());
            return 1;
        }
        const std::string output = folder + "/" + name + "." + std::to_string(mask) + ".fxo";
        std::ofstream out(output, std::ios::binary);
        out.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
        // Checked after the write, this catches both a file that cannot be opened and a short
        // write.
        if (!out)
        {
            std::fprintf(stderr, "fxbin: cannot write %s\n", output.c_str());
            return 1;
        }
    }
    return 0;
}

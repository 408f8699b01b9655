// EffectLoader: reads one effect text (XML) into an Effect: conditions, techniques, passes with
// their state bindings, shader constants, declarations and shaders, which it assembles or
// compiles and creates on the device-state cache's device, within the limits of what one effect
// may declare. It collects messages and never logs; it is made for one text and discarded with
// the named shaders it holds.
#pragma once

#include "Engine/Effect.h"
#include "Engine/Pass.h"
#include "Engine/Technique.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// Thrown when a shader or vertex-declaration object cannot be created: leaves the technique.
class ErrorShaderLoading
{
};
class ErrorVertexShaderLoading : public ErrorShaderLoading
{
};
class ErrorPixelShaderLoading : public ErrorShaderLoading
{
};

class EffectLoader
{
public:
    struct ShaderConstantDeclaration
    {
        int32_t reg;
        std::string type;
        std::string name;
        // Element count; 3 per element for MatrixArray4x3.
        uint32_t count;
    };
    struct SamplerDeclaration
    {
        uint32_t stage;
        std::string name;
    };

    // What one effect may declare. Every material holds its own copy of its effect's techniques,
    // passes and variables, so a text that declares more is refused whole, with one message naming
    // its source, the count and the limit: the effect is left without techniques and conditions.
    // A meta effect's Name or Condition block past them is not taken (Effect::SetSource).
    // Our effect files declare at most 2 techniques, 2 passes in a technique, 120 bindings, 32
    // variables, 4 condition textures and names of at most 30 bytes.
    static constexpr std::size_t kMaxTechniques = 16;
    static constexpr std::size_t kMaxPassesPerTechnique = 16;
    // The states, textures, transforms, shader constants and shader variants of all the passes.
    static constexpr std::size_t kMaxBindings = 4096;
    // The entries of all the techniques' variable tables: a name two techniques read counts twice.
    static constexpr std::size_t kMaxVariables = 512;
    static constexpr std::size_t kMaxConditions = 16;
    // Effect, technique, variable, tuning and condition texture names, in bytes.
    static constexpr std::size_t kMaxNameLength = 255;

    EffectLoader() = default;
    // Releases the references the named shaders hold.
    ~EffectLoader();
    EffectLoader(const EffectLoader&) = delete;
    EffectLoader& operator=(const EffectLoader&) = delete;

    // True when the text is well-formed XML with at least one top-level Effect element and within
    // the limits.
    bool LoadFromText(const char* text, size_t length, Effect& effect);
    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    // Lines naming the technique the effect draws with where the device's vertex shader version
    // is below what an earlier technique needs: the expected choice on such a device, kept apart
    // from the messages for the caller to log as it stands. When no technique is left, the
    // refused shaders are reported among the messages instead.
    const std::vector<std::string>& GetTechniqueChoices() const { return m_TechniqueChoices; }

    static std::string GetElementText(const TiXmlElement* element);
    // Appends the condition textures of a Condition element to the effect. Returns what is past a
    // limit, the textures after it left unread: a name or type longer than kMaxNameLength, or more
    // than kMaxConditions in the effect; empty when nothing is.
    static std::string ReadCondition(const TiXmlElement* element, Effect& effect);
    // What is past the limit when the name is longer than kMaxNameLength; else empty.
    static std::string NameOverLimit(const std::string& name, const char* what);

    // The generated HLSL: declarations of what the pass read so far, then the code.
    std::string BuildVertexShaderSource(const std::string& code) const;
    std::string BuildPixelShaderSource(const std::string& code) const;
    // The source of the last shader assembled or compiled, and the last declaration read.
    const std::string& GetLastShaderSource() const { return m_strLastShaderSource; }
    const std::vector<D3DVERTEXELEMENT9>& GetVertexElements() const { return m_VertexElements; }

private:
    // A technique left because its vertex shader's version is above the device's.
    struct TechniqueAboveDevice
    {
        std::string technique;
        DWORD shaderVersion;
        DWORD deviceVersion;
        // The creation failure's message, for when no technique is left.
        std::string failure;
    };
    struct LinkedVertexShader
    {
        IDirect3DVertexDeclaration9* declaration;
        std::vector<std::string> semantics;
        IDirect3DVertexShader9* shader;
    };
    enum class StateKind
    {
        TextureStage,
        Sampler,
        Render
    };

    bool ReadDocument(const TiXmlDocument& document);
    void ReadEffectElement(const TiXmlElement* element);
    void ReadTechnique(const TiXmlElement* element);
    void ReadPass(const TiXmlElement* element);
    void ReadStage(const TiXmlElement* element, uint32_t stage);
    void ReadState(const TiXmlElement* element, StateKind kind, uint32_t stage);
    void ReadTexture(const TiXmlElement* element, uint32_t stage);
    void ReadTransform(const TiXmlElement* element);
    void ReadShaderConstant(const TiXmlElement* element, bool pixel);
    void ReadVertexShader(const TiXmlElement* element);
    void ReadPixelShader(const TiXmlElement* element);
    void ReadMatch(const TiXmlElement* element);
    void ReadDeclaration(const TiXmlElement* element);
    void ReadRegister(const TiXmlElement* element, uint16_t streamIndex, uint16_t& streamOffset);
    void CompileVertexShaderCode(const TiXmlElement* element);
    void CompilePixelShaderCode(const TiXmlElement* element);
    // Assembles or compiles the code element; null (with the message) on failure.
    ID3DXBuffer* BuildShader(const TiXmlElement* element, bool pixel);
    // The match variable of the shader element being read (declared and defaulted), or none.
    Pass::VariablePtr MatchVariable();
    // The attribute, or null after a message naming the element and the missing attribute.
    const char* RequiredAttribute(const TiXmlElement* element, const char* name);
    // The variable a Value attribute links, declared for the current pass, or null for a literal.
    Pass::VariablePtr LinkedVariable(const char* value, const std::string tuningNames[4] = nullptr);
    void AddMessage(const std::string& message) { m_Messages.push_back(message); }
    // Refuses the text (once) with a message naming the source and what it has over which limit.
    void Refuse(const std::string& what);
    // False, after refusing the text, when the name is longer than kMaxNameLength.
    bool AcceptsName(const std::string& name, const char* what);
    // False, after refusing the text, when the bindings or variables read so far are over their
    // limits; false too once the text is refused.
    bool WithinLimits();

    std::vector<std::string> m_Messages;
    std::vector<std::string> m_TechniqueChoices;
    std::vector<TechniqueAboveDevice> m_TechniquesAboveDevice;
    Effect* m_pEffect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    uint32_t m_nPassIndex = 0;
    bool m_bRefused = false;
    // The bindings and variables of the effect's techniques, and the bindings of the passes the
    // technique being read holds.
    std::size_t m_nEffectBindings = 0;
    std::size_t m_nEffectVariables = 0;
    std::size_t m_nTechniqueBindings = 0;

    int32_t m_nNextVertexRegister = 0;
    int32_t m_nNextPixelRegister = 0;
    std::vector<ShaderConstantDeclaration> m_VertexConstantDeclarations;
    std::vector<ShaderConstantDeclaration> m_PixelConstantDeclarations;
    std::vector<SamplerDeclaration> m_SamplerDeclarations;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::map<DWORD, uint32_t> m_UsageIndexCounters;
    std::vector<std::string> m_Semantics;
    std::string m_strShaderName;
    std::string m_strMatchVariable;
    uint32_t m_nMatchEqual = 0;
    int32_t m_nMatchDefault = -1;
    std::map<std::string, LinkedVertexShader> m_NamedVertexShaders;
    std::map<std::string, IDirect3DPixelShader9*> m_NamedPixelShaders;
    std::string m_strLastShaderSource;
};

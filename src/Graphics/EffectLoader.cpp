/*
 * Reads an effect's XML into an Effect. LoadFromText checks the nesting limits and parses with
 * TinyXML. ReadDocument walks the Effect elements down to their Name, Condition and Technique
 * children, then to passes, stages, states, transforms, shader constants and shaders. A technique
 * and its passes are built in the m_Technique and m_Pass members and committed only when complete.
 * Running counts of bindings and variables over the effect, the technique and the pass enforce the
 * limits. Refuse sets a flag that stops every loop and strips the effect. Shader failures throw,
 * and ReadTechnique catches them and drops that technique. Messages are collected for the caller.
 */
#include "Engine/EffectLoader.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/EffectShaderNames.h"
#include "Engine/EffectStateNames.h"
#include "Log.h"
#include "XmlNesting.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool NameIs(const TiXmlElement* element, const char* name)
{
    // Case-insensitive comparison, so "pass" and "PASS" both match.
    return strcasecmp(element->Value(), name) == 0;
}

// The name after "Variable:" (prefix in any case), or false for a literal.
bool VariableLink(const char* value, std::string& name)
{
    if (!value || strncasecmp(value, "Variable:", 9) != 0)
        return false;
    // 9 is the length of "Variable:". "variable:Diffuse" gives "Diffuse", and "Variable:" on its
    // own gives an empty name and still returns true.
    name = value + 9;
    return true;
}

const char* Text(const char* attribute)
{
    return attribute ? attribute : "";
}

} // namespace

EffectLoader::~EffectLoader()
{
    // Releases the references the named-shader maps took when the shaders were stored by name.
    for (auto& entry : m_NamedVertexShaders) {
        if (entry.second.declaration)
            entry.second.declaration->Release();
        if (entry.second.shader)
            entry.second.shader->Release();
    }
    for (auto& entry : m_NamedPixelShaders)
        if (entry.second)
            entry.second->Release();
}

bool EffectLoader::LoadFromText(const char* text, size_t length, Effect& effect)
{
    m_pEffect = &effect;
    // With length zero the source is empty even when text is non-null.
    const std::string source = length ? std::string(text, length) : std::string();
    // The parser recurses per element and compares each attribute with all before it in its
    // element: a text nested without bound, or an element with thousands of attributes, is
    // refused before it.
    std::string reason;
    const std::size_t overLimit = XmlNesting::FindOverLimit(source.data(), source.size(), &reason);
    if (overLimit != std::string::npos) {
        // Messages are cleared so that this error is the only one reported.
        m_Messages.clear();
        int row = 0;
        int column = 0;
        XmlNesting::RowAndColumn(source.data(), overLimit, &row, &column);
        AddMessage(FormatString("Error: effect text is not well-formed XML: %s (row %d, column %d).", reason.c_str(),
                                row, column));
        return false;
    }
    TiXmlDocument document;
    document.Parse(XmlNesting::ParserText(source.data(), source.size()).c_str());
    if (document.Error()) {
        m_Messages.clear();
        // An empty text is no effect, but nothing worth a message either.
        if (document.ErrorId() != TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY)
            AddMessage(FormatString("Error: effect text is not well-formed XML: %s (row %d, column %d).",
                                    document.ErrorDesc(), document.ErrorRow(), document.ErrorCol()));
        return false;
    }
    return ReadDocument(document);
}

bool EffectLoader::ReadDocument(const TiXmlDocument& document)
{
    // Per-load state is reset. The counters start from what the effect already holds, so the
    // limits cover the whole effect: an effect holding techniques with 5 variables starts
    // m_nEffectVariables at 5.
    m_Messages.clear();
    m_TechniqueChoices.clear();
    m_TechniquesAboveDevice.clear();
    m_bRefused = false;
    m_nEffectBindings = 0;
    m_nEffectVariables = 0;
    for (size_t t = 0; t < m_pEffect->GetTechniqueCount(); ++t) {
        const Technique& technique = m_pEffect->GetTechnique(t);
        m_nEffectVariables += technique.GetVariables().size();
        for (size_t p = 0; p < technique.GetPassCount(); ++p)
            m_nEffectBindings += technique.GetPass(p).GetBindingCount();
    }
    // Every variable holds the effect's name, a meta effect's from its Name block.
    AcceptsName(m_pEffect->GetName(), "an effect name");
    bool found = false;
    // Only top-level Effect elements are read. found stays false when there are none.
    for (const TiXmlElement* element = document.FirstChildElement(); element && !m_bRefused;
         element = element->NextSiblingElement()) {
        if (!NameIs(element, "Effect"))
            continue;
        found = true;
        ReadEffectElement(element);
    }
    if (m_bRefused) {
        // A refusal removes every technique and condition, including any the effect held before
        // this load.
        m_pEffect->RemoveTechniques();
        m_pEffect->RemoveConditions();
        m_TechniquesAboveDevice.clear();
        return false;
    }
    // A technique written for a newer shader model than the device's gives way to a later one
    // written for older cards; only an effect left without any technique has failed.
    for (const TechniqueAboveDevice& left : m_TechniquesAboveDevice) {
        // If every technique failed, each deferred failure becomes an error. If one survived, the
        // skip is recorded as a choice naming the effect's first technique.
        if (m_pEffect->GetTechniqueCount() == 0) {
            AddMessage(left.failure);
            continue;
        }
        m_TechniqueChoices.push_back(
            FormatString("Effect %s: using technique %s; technique %s needs vertex shader %u.%u, the device has %u.%u",
                         m_pEffect->GetName().c_str(), m_pEffect->GetTechnique(0).GetName().c_str(),
                         left.technique.c_str(), static_cast<unsigned>(D3DSHADER_VERSION_MAJOR(left.shaderVersion)),
                         static_cast<unsigned>(D3DSHADER_VERSION_MINOR(left.shaderVersion)),
                         static_cast<unsigned>(D3DSHADER_VERSION_MAJOR(left.deviceVersion)),
                         static_cast<unsigned>(D3DSHADER_VERSION_MINOR(left.deviceVersion))));
    }
    m_TechniquesAboveDevice.clear();
    // True when an Effect element was found, even if no technique survived.
    return found;
}

std::string EffectLoader::GetElementText(const TiXmlElement* element)
{
    const TiXmlNode* child = element->FirstChild();
    if (child && child->ToText())
        return child->Value();
    return std::string();
}

std::string EffectLoader::ReadCondition(const TiXmlElement* element, Effect& effect)
{
    // Texture children without text are skipped with no message.
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!NameIs(child, "Texture"))
            continue;
        const std::string text = GetElementText(child);
        if (text.empty())
            continue;
        const char* type = Text(child->Attribute("Type"));
        // Both names are checked before the count; the first over-limit description is returned.
        for (const std::string& over :
             {NameOverLimit(text, "a condition texture name"), NameOverLimit(type, "a condition texture type")})
            if (!over.empty())
                return over;
        // The count includes conditions already on the effect, so a second Condition element adds
        // to the first's total.
        const size_t count = effect.GetConditions().size() + 1;
        if (count > kMaxConditions)
            return FormatString("%lu condition textures, more than the %lu an effect may have",
                                static_cast<unsigned long>(count), static_cast<unsigned long>(kMaxConditions));
        effect.AddCondition(text.c_str(), type);
    }
    return std::string();
}

std::string EffectLoader::NameOverLimit(const std::string& name, const char* what)
{
    // A name of exactly kMaxNameLength bytes is accepted.
    if (name.size() <= kMaxNameLength)
        return std::string();
    return FormatString("%s of %lu bytes, more than the %lu a name may have", what,
                        static_cast<unsigned long>(name.size()), static_cast<unsigned long>(kMaxNameLength));
}

void EffectLoader::ReadEffectElement(const TiXmlElement* element)
{
    // Unknown children are ignored, and the loop stops as soon as anything is refused.
    for (const TiXmlElement* child = element->FirstChildElement(); child && !m_bRefused;
         child = child->NextSiblingElement()) {
        if (NameIs(child, "Name")) {
            const std::string name = GetElementText(child);
            // An over-limit name refuses the load and keeps the previous name.
            if (AcceptsName(name, "an effect name"))
                m_pEffect->SetName(name);
        } else if (NameIs(child, "Condition")) {
            const std::string over = ReadCondition(child, *m_pEffect);
            if (!over.empty())
                Refuse(over);
        } else if (NameIs(child, "Technique")) {
            ReadTechnique(child);
        }
    }
}

void EffectLoader::Refuse(const std::string& what)
{
    // Only the first refusal's message is recorded.
    if (m_bRefused)
        return;
    m_bRefused = true;
    const std::string& source = m_pEffect->GetSourceName();
    AddMessage(FormatString("Error EffectLoader::LoadFromText: %s%.255s has %s; refused",
                            source.empty() ? "the effect text" : "effect file ", source.c_str(), what.c_str()));
}

bool EffectLoader::AcceptsName(const std::string& name, const char* what)
{
    // Callers that ignore the result still stop through m_bRefused.
    const std::string over = NameOverLimit(name, what);
    if (!over.empty())
        Refuse(over);
    return over.empty();
}

bool EffectLoader::WithinLimits()
{
    // Bindings are the committed effect total, the finished passes of this technique and the pass
    // being built. Technique variables already include those the current pass has declared.
    const size_t bindings = m_nEffectBindings + m_nTechniqueBindings + m_Pass.GetBindingCount();
    const size_t variables = m_nEffectVariables + m_Technique.GetVariables().size();
    // Bindings are checked first, so one call refuses at most once.
    if (bindings > kMaxBindings)
        Refuse(FormatString("%lu bindings (states, textures, transforms, shader constants and shaders), more than "
                            "the %lu an effect may have",
                            static_cast<unsigned long>(bindings), static_cast<unsigned long>(kMaxBindings)));
    else if (variables > kMaxVariables)
        Refuse(FormatString("%lu variables, more than the %lu an effect may have",
                            static_cast<unsigned long>(variables), static_cast<unsigned long>(kMaxVariables)));
    return !m_bRefused;
}

void EffectLoader::ReadTechnique(const TiXmlElement* element)
{
    try {
        // m_Technique is reused for every technique, so it is reset here along with the pass index
        // and binding count.
        m_Technique.Clear();
        m_Technique.SetEffectName(m_pEffect->GetName().c_str());
        m_nPassIndex = 0;
        m_nTechniqueBindings = 0;
        for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (NameIs(child, "Name")) {
                const std::string name = GetElementText(child);
                if (AcceptsName(name, "a technique name"))
                    m_Technique.SetName(name);
            } else if (NameIs(child, "Pass")) {
                ReadPass(child);
            } else if (NameIs(child, "Disabled")) {
                // A Disabled child drops the whole technique, including passes already read, and
                // elements after it are not read.
                return;
            }
            if (m_bRefused)
                return;
        }
        // The technique limit is checked only when a finished technique would be added.
        const size_t count = m_pEffect->GetTechniqueCount() + 1;
        if (count > kMaxTechniques) {
            Refuse(FormatString("%lu techniques, more than the %lu an effect may have",
                                static_cast<unsigned long>(count), static_cast<unsigned long>(kMaxTechniques)));
            return;
        }
        m_pEffect->AddTechnique(m_Technique);
        // The counts are committed only after adding, so later techniques are measured against
        // this one too.
        m_nEffectBindings += m_nTechniqueBindings;
        m_nEffectVariables += m_Technique.GetVariables().size();
    } catch (const ErrorShaderLoading&) {
        m_Pass.Clear();
    }
}

void EffectLoader::ReadPass(const TiXmlElement* element)
{
    m_Pass.Clear();
    // Register counters and declarations are per pass, so generated HLSL only sees this pass's
    // constants and samplers.
    m_nNextVertexRegister = 0;
    m_nNextPixelRegister = 0;
    m_VertexConstantDeclarations.clear();
    m_PixelConstantDeclarations.clear();
    m_SamplerDeclarations.clear();
    // Stages are numbered by the order of Stage elements: the third one is stage 2.
    uint32_t stage = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (NameIs(child, "Stage"))
            ReadStage(child, stage++);
        else if (NameIs(child, "RenderState"))
            ReadState(child, StateKind::Render, 0);
        else if (NameIs(child, "Transform"))
            ReadTransform(child);
        else if (NameIs(child, "VertexShaderConstant"))
            ReadShaderConstant(child, false);
        else if (NameIs(child, "PixelShaderConstant"))
            ReadShaderConstant(child, true);
        else if (NameIs(child, "VertexShader"))
            ReadVertexShader(child);
        else if (NameIs(child, "PixelShader"))
            ReadPixelShader(child);
        else if (NameIs(child, "Disabled"))
            return;
        // The limits are checked after each child, so a pass stops at the first element that takes
        // it over.
        if (!WithinLimits())
            return;
    }
    const size_t count = m_Technique.GetPassCount() + 1;
    if (count > kMaxPassesPerTechnique) {
        Refuse(FormatString("%lu passes in a technique, more than the %lu a technique may have",
                            static_cast<unsigned long>(count), static_cast<unsigned long>(kMaxPassesPerTechnique)));
        return;
    }
    m_Technique.AddPass(m_Pass);
    m_nTechniqueBindings += m_Pass.GetBindingCount();
    // m_nPassIndex is the index the next pass will have; DeclareVariable receives it.
    ++m_nPassIndex;
}

void EffectLoader::ReadStage(const TiXmlElement* element, uint32_t stage)
{
    // Stages past 7 are skipped with a message. The counter in ReadPass keeps advancing, so every
    // later Stage is rejected as well.
    if (stage > 7) {
        AddMessage(FormatString("Error: Stage %u: only stages 0 to 7 exist.", stage));
        return;
    }
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (NameIs(child, "TextureStageState"))
            ReadState(child, StateKind::TextureStage, stage);
        else if (NameIs(child, "SamplerState"))
            ReadState(child, StateKind::Sampler, stage);
        else if (NameIs(child, "Texture"))
            ReadTexture(child, stage);
        else if (NameIs(child, "Disabled"))
            return;
        if (!WithinLimits())
            return;
    }
}

const char* EffectLoader::RequiredAttribute(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    // A missing attribute adds a message and returns null.
    if (!value)
        AddMessage(FormatString("Error: %s without attribute %s: skipped.", element->Value(), name));
    return value;
}

Pass::VariablePtr EffectLoader::LinkedVariable(const char* value, const std::string tuningNames[4])
{
    // Declares the named variable in the current technique at the current pass index and returns
    // the technique's variable. tuningNames may be null. Over-limit names refuse the load without
    // stopping this call.
    std::string name;
    if (!VariableLink(value, name))
        return nullptr;
    AcceptsName(name, "a variable name");
    for (int i = 0; tuningNames && i < 4; ++i)
        AcceptsName(tuningNames[i], "a tuning name");
    if (tuningNames)
        m_Technique.DeclareVariable(name, m_nPassIndex, tuningNames[0], tuningNames[1], tuningNames[2], tuningNames[3]);
    else
        m_Technique.DeclareVariable(name, m_nPassIndex);
    return m_Technique.GetVariable(name);
}

void EffectLoader::ReadState(const TiXmlElement* element, StateKind kind, uint32_t stage)
{
    const char* stateText = RequiredAttribute(element, "State");
    // Value is only asked for when State exists, so an element gets at most one missing-attribute
    // message.
    const char* valueText = stateText ? RequiredAttribute(element, "Value") : nullptr;
    if (!stateText || !valueText)
        return;

    std::string description;
    DWORD state = 0;
    switch (kind) {
    case StateKind::TextureStage:
        state = TextureStageStateFromName(stateText, description);
        break;
    case StateKind::Sampler:
        state = SamplerStateFromName(stateText, description);
        break;
    case StateKind::Render:
        state = RenderStateFromName(stateText, description);
        break;
    }
    // The lookups report an unknown name by filling description.
    if (!description.empty()) {
        AddMessage(FormatString("Error: Find: %s; expected: %s.", stateText, description.c_str()));
        return;
    }

    // A value linked to a variable skips literal parsing: value stays 0 and the variable goes to
    // the pass with it.
    Pass::VariablePtr variable = LinkedVariable(valueText);
    DWORD value = 0;
    if (!variable) {
        switch (kind) {
        case StateKind::TextureStage:
            value = TextureStageStateValue(state, valueText, description);
            break;
        case StateKind::Sampler:
            value = SamplerStateValue(state, valueText, description);
            break;
        case StateKind::Render:
            value = RenderStateValue(valueText, state, description);
            break;
        }
        if (!description.empty()) {
            AddMessage(FormatString("Error: Find: %s; expected: %s.", valueText, description.c_str()));
            return;
        }
    }
    switch (kind) {
    case StateKind::TextureStage:
        m_Pass.AddTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value, variable);
        break;
    case StateKind::Sampler:
        m_Pass.AddSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(state), value, variable);
        break;
    case StateKind::Render:
        m_Pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(state), value, variable);
        break;
    }
}

void EffectLoader::ReadTexture(const TiXmlElement* element, uint32_t stage)
{
    const char* valueText = RequiredAttribute(element, "Value");
    if (!valueText)
        return;
    // Texture values must be variables. The stage is recorded as a sampler register for generated
    // pixel shader source.
    Pass::VariablePtr variable = LinkedVariable(valueText);
    if (!variable) {
        AddMessage(FormatString("Warning: Texture value is not a variable(\"%s\").", valueText));
        return;
    }
    m_Pass.AddTexture(stage, variable);
    m_SamplerDeclarations.push_back({stage, variable->GetName()});
}

void EffectLoader::ReadTransform(const TiXmlElement* element)
{
    const char* stateText = RequiredAttribute(element, "State");
    const char* valueText = stateText ? RequiredAttribute(element, "Value") : nullptr;
    if (!stateText || !valueText)
        return;
    std::string description;
    const DWORD transform = TransformFromName(stateText, description);
    if (!description.empty()) {
        AddMessage(FormatString("Error: Find %s; Expected: %s\n", stateText, description.c_str()));
        return;
    }
    Pass::VariablePtr variable = LinkedVariable(valueText);
    // Transforms can only come from variables.
    if (!variable) {
        AddMessage("Transformation value must be variable\n");
        return;
    }
    m_Pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(transform), variable);
}

void EffectLoader::ReadShaderConstant(const TiXmlElement* element, bool pixel)
{
    const char* kind = pixel ? "Pixel" : "Vertex";
    const char* typeText = RequiredAttribute(element, "Type");
    const char* valueText = typeText ? RequiredAttribute(element, "Value") : nullptr;
    if (!typeText || !valueText)
        return;
    const int type = ShaderConstantTypeFromName(typeText);
    // A negative type means the name was not recognised.
    if (type < 0) {
        AddMessage(FormatString("Error in %sShaderConstant->Type: Find %s; Expected %s\n", kind, typeText,
                                "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\""));
        return;
    }

    // This refers to the pass's running register counter for the shader kind, which is updated
    // below.
    int32_t& nextRegister = pixel ? m_nNextPixelRegister : m_nNextVertexRegister;
    int32_t reg = nextRegister;
    if (const char* registerText = element->Attribute("Register")) {
        // %i also accepts hex and octal, so "0x10" gives 16. A value of -1 is rejected the same
        // way as unparsable text.
        if (std::sscanf(registerText, "%i", &reg) != 1)
            reg = -1;
        if (reg == -1) {
            AddMessage(
                FormatString("Error in %sShaderConstant->Register: Find %s; Expected Integer\n", kind, registerText));
            return;
        }
    }
    uint32_t count = 1;
    // An unparsable ArraySize keeps 1.
    if (const char* sizeText = element->Attribute("ArraySize")) {
        unsigned size = 1;
        if (std::sscanf(sizeText, "%u", &size) == 1)
            count = size;
    }
    // A 4x3 matrix takes three registers, so count becomes a register count: ArraySize 2 gives 6.
    if (type == Pass::MatrixArray4x3)
        count *= 3;
    const bool matrix = type == Pass::Matrix || type == Pass::MatrixArray;
    // The next constant starts after this one. A Matrix at c0 moves the counter to c4, a
    // MatrixArray of 2 at c4 to c12, and a Float4Array of 3 at c12 to c15. The counter follows an
    // explicit Register too.
    nextRegister = reg + static_cast<int32_t>(matrix ? count * 4 : count);

    std::string tuningNames[4];
    const char* params = element->Attribute("Params");
    const char* const componentParams[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
    for (int i = 0; i < 4; ++i) {
        const char* component = element->Attribute(componentParams[i]);
        // Per-component ParamX..ParamW override the shared Params; missing ones give an empty
        // name.
        tuningNames[i] = component ? component : Text(params);
    }
    if (Pass::VariablePtr variable = LinkedVariable(valueText, tuningNames)) {
        variable->SetMaxArrayLength(count);
        // The variable gets an empty array of the matching kind, and its maximum length is count
        // as computed above.
        if (type == Pass::MatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (type == Pass::MatrixArray4x3 || type == Pass::Float4Array)
            variable->SetVectorArray(nullptr, 0);
        if (pixel)
            m_Pass.AddPixelShaderConstant(reg, type, variable);
        else
            m_Pass.AddVertexShaderConstant(reg, type, variable);
        (pixel ? m_PixelConstantDeclarations : m_VertexConstantDeclarations)
            .push_back({reg, typeText, variable->GetName(), count});
        return;
    }

    float values[4];
    // A literal must be a vector that ParseVector4 accepts.
    if (!ParseVector4(valueText, values)) {
        AddMessage(
            FormatString("Error in %sShaderConstant->Value: Find %s; Expected variable or vector\n", kind, valueText));
        return;
    }
    // A literal becomes an unnamed local variable holding the vector.
    EffectVariable literal(pixel ? "LocalPixelShaderConstant" : "LocalVertexShaderConstant", "");
    literal.SetVector(D3DXVECTOR4(values[0], values[1], values[2], values[3]));
    if (pixel)
        m_Pass.AddPixelShaderConstant(reg, type, literal);
    else
        m_Pass.AddVertexShaderConstant(reg, type, literal);
}

void EffectLoader::ReadMatch(const TiXmlElement* element)
{
    std::string name;
    if (!VariableLink(element->Attribute("Value"), name)) {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    if (!AcceptsName(name, "a variable name"))
        return;
    // The variable name is kept before Equal is checked, so a bad Equal leaves the name set with
    // m_nMatchEqual at its reset value 0.
    m_strMatchVariable = name;
    unsigned equal = 0;
    const char* equalText = element->Attribute("Equal");
    if (!equalText || std::sscanf(equalText, "%u", &equal) != 1) {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_nMatchEqual = equal;
    int defaultValue = -1;
    const char* defaultText = element->Attribute("Default");
    // A missing or unparsable Default gives -1, meaning no default.
    if (!defaultText || std::sscanf(defaultText, "%i", &defaultValue) != 1)
        defaultValue = -1;
    m_nMatchDefault = defaultValue;
}

Pass::VariablePtr EffectLoader::MatchVariable()
{
    // Declares the match variable at the current pass index. A non-negative default is written
    // into it as a DWORD.
    if (m_strMatchVariable.empty())
        return nullptr;
    m_Technique.DeclareVariable(m_strMatchVariable, m_nPassIndex);
    Pass::VariablePtr variable = m_Technique.GetVariable(m_strMatchVariable);
    if (m_nMatchDefault >= 0)
        variable->SetDWORD(static_cast<DWORD>(m_nMatchDefault));
    return variable;
}

void EffectLoader::ReadVertexShader(const TiXmlElement* element)
{
    // Match state is reset for each shader element, so an earlier shader's Match does not carry
    // over.
    m_strMatchVariable.clear();
    m_nMatchEqual = 0;
    m_nMatchDefault = -1;
    // The name is read before the children so that compiled code can be stored under it.
    m_strShaderName = Text(element->Attribute("Name"));
    // Order matters: Code uses the Declaration and Match read before it.
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (NameIs(child, "Declaration"))
            ReadDeclaration(child);
        else if (NameIs(child, "Code"))
            CompileVertexShaderCode(child);
        else if (NameIs(child, "Match"))
            ReadMatch(child);
    }
    // Link is handled after the children, so an element with both Code and Link adds two shaders
    // to the pass.
    const char* link = element->Attribute("Link");
    if (!link)
        return;
    const auto it = m_NamedVertexShaders.find(link);
    if (it == m_NamedVertexShaders.end()) {
        AddMessage(FormatString("Can't find link to vertex shader %s\n", link));
        return;
    }
    // The pass gets its own references; the map keeps its own.
    it->second.shader->AddRef();
    it->second.declaration->AddRef();
    Pass::VariablePtr variable = MatchVariable();
    m_Pass.AddVertexShader(it->second.shader, it->second.declaration, variable ? m_nMatchEqual : 0, variable);
    m_Pass.SetVertexElements(it->second.semantics);
}

void EffectLoader::ReadPixelShader(const TiXmlElement* element)
{
    m_strMatchVariable.clear();
    m_nMatchEqual = 0;
    m_nMatchDefault = -1;
    m_strShaderName = Text(element->Attribute("Name"));
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (NameIs(child, "Code"))
            CompilePixelShaderCode(child);
        else if (NameIs(child, "Match"))
            ReadMatch(child);
    }
    const char* link = element->Attribute("Link");
    if (!link)
        return;
    const auto it = m_NamedPixelShaders.find(link);
    if (it == m_NamedPixelShaders.end()) {
        AddMessage(FormatString("Can't find link to pixel shader %s\n", link));
        return;
    }
    // The pass gets its own reference; the map keeps its own.
    it->second->AddRef();
    Pass::VariablePtr variable = MatchVariable();
    m_Pass.AddPixelShader(it->second, variable ? m_nMatchEqual : 0, variable);
}

void EffectLoader::ReadDeclaration(const TiXmlElement* element)
{
    // m_VertexElements lasts past this element, so a later Code without its own Declaration uses
    // the last one this loader read.
    m_VertexElements.clear();
    m_Semantics.clear();
    m_UsageIndexCounters.clear();
    uint16_t streamIndex = 0;
    for (const TiXmlElement* stream = element->FirstChildElement(); stream; stream = stream->NextSiblingElement()) {
        if (!NameIs(stream, "Stream"))
            continue;
        // Offsets restart in each stream. Each element follows the previous one by its type's
        // size.
        uint16_t streamOffset = 0;
        for (const TiXmlElement* reg = stream->FirstChildElement(); reg; reg = reg->NextSiblingElement())
            if (NameIs(reg, "Register"))
                ReadRegister(reg, streamIndex, streamOffset);
        // Streams are numbered by the order of Stream elements.
        ++streamIndex;
    }
    // The end marker closes the list, as vertex-declaration creation requires.
    m_VertexElements.push_back(D3DDECL_END());
}

void EffectLoader::ReadRegister(const TiXmlElement* element, uint16_t streamIndex, uint16_t& streamOffset)
{
    const char* semanticsText = element->Attribute("Semantics");
    if (!semanticsText) {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    const char* numberText = element->Attribute("Number");
    int number = -1;
    // -1 is rejected the same way as unparsable text.
    if (!numberText || std::sscanf(numberText, "%i", &number) != 1 || number == -1) {
        AddMessage(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                Text(numberText)));
        return;
    }
    const char* typeText = RequiredAttribute(element, "Type");
    if (!typeText)
        return;

    std::string typeDescription;
    std::string usageDescription;
    const DWORD type = DeclTypeFromName(typeText, typeDescription);
    const DWORD usage = DeclUsageFromName(semanticsText, usageDescription);
    // Usage indices count per usage within a declaration: two TEXCOORD registers get 0 and 1.
    const uint32_t usageIndex = m_UsageIndexCounters[usage]++;
    if (!typeDescription.empty())
        AddMessage(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                typeText, typeDescription.c_str()));
    if (!usageDescription.empty())
        AddMessage(FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                semanticsText, usageDescription.c_str()));
    if (typeDescription.empty() && usageDescription.empty()) {
        D3DVERTEXELEMENT9 vertexElement = {};
        vertexElement.Stream = streamIndex;
        vertexElement.Offset = streamOffset;
        vertexElement.Type = static_cast<BYTE>(type);
        vertexElement.Method = D3DDECLMETHOD_DEFAULT;
        vertexElement.Usage = static_cast<BYTE>(usage);
        vertexElement.UsageIndex = static_cast<BYTE>(usageIndex);
        m_VertexElements.push_back(vertexElement);
        streamOffset = static_cast<uint16_t>(streamOffset + DeclTypeSize(type));
    }
    m_Semantics.push_back(semanticsText);
}

ID3DXBuffer* EffectLoader::BuildShader(const TiXmlElement* element, bool pixel)
{
    const std::string code = GetElementText(element);
    if (code.empty())
        return nullptr;
    ID3DXBuffer* shader = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT result;
    // Type "hlsl" (any case) is compiled with the pass's generated declarations in front. Anything
    // else is assembled as shader assembly.
    if (strcasecmp(Text(element->Attribute("Type")), "hlsl") == 0) {
        m_strLastShaderSource = pixel ? BuildPixelShaderSource(code) : BuildVertexShaderSource(code);
        const char* entry = element->Attribute("Entry");
        const char* profile = element->Attribute("Profile");
        // Entry defaults to "main", and the profile to vs_2_0 or ps_2_0.
        result = D3DXCompileShader(m_strLastShaderSource.c_str(), static_cast<UINT>(m_strLastShaderSource.size()),
                                   nullptr, nullptr, entry ? entry : "main",
                                   profile ? profile : (pixel ? "ps_2_0" : "vs_2_0"), 0, &shader, &errors, nullptr);
    } else {
        // The source is kept so that error messages can show it with the errors.
        m_strLastShaderSource = code;
        result =
            D3DXAssembleShader(code.c_str(), static_cast<UINT>(code.size()), nullptr, nullptr, 0, &shader, &errors);
    }
    // On failure any partial buffer is released and null is returned. The error buffer is released
    // on both paths.
    if (FAILED(result) || !shader) {
        const std::string errorText = D3DXBufferText(errors);
        const std::string formatted = FormatShaderErrors(m_strLastShaderSource, errorText.c_str());
        AddMessage(pixel ? "Error in pixel shader: \n" + formatted + "\n"
                         : "Error in vertex shader: " + formatted + "\n");
        if (shader)
            shader->Release();
        shader = nullptr;
    }
    if (errors)
        errors->Release();
    return shader;
}

void EffectLoader::CompileVertexShaderCode(const TiXmlElement* element)
{
    ID3DXBuffer* code = BuildShader(element, false);
    if (!code)
        return;
    IDirect3DDevice9* device = DeviceStateManager::Instance().GetDevice();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // No elements or no device count as a failed creation.
    HRESULT result = m_VertexElements.empty() || !device
                         ? D3DERR_INVALIDCALL
                         : device->CreateVertexDeclaration(m_VertexElements.data(), &declaration);
    if (FAILED(result) || !declaration) {
        code->Release();
        AddMessage(FormatString("Effect %s: Failed to create vertex declaration: %s\n", m_pEffect->GetName().c_str(),
                                GetDXErrorName(FAILED(result) ? result : D3DERR_INVALIDCALL)));
        // The throw abandons the technique through ReadTechnique's catch.
        throw ErrorVertexShaderLoading();
    }
    IDirect3DVertexShader9* shader = nullptr;
    // The version is read before the code buffer is released below.
    const DWORD shaderVersion = D3DXGetShaderVersion(static_cast<const DWORD*>(code->GetBufferPointer()));
    result = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    if (FAILED(result) || !shader) {
        declaration->Release();
        const std::string failure =
            FormatString("Effect %s: Failed to create vertex shader: %s\n", m_pEffect->GetName().c_str(),
                         GetDXErrorName(FAILED(result) ? result : D3DERR_INVALIDCALL));
        // Major and minor version in the low 16 bits, comparable as one number.
        D3DCAPS9 caps = {};
        // A shader needing a newer model than the device's is deferred to ReadDocument, which
        // reports it only if no technique survives. Any other failure is reported now.
        if (SUCCEEDED(device->GetDeviceCaps(&caps)) && (shaderVersion & 0xFFFF) > (caps.VertexShaderVersion & 0xFFFF))
            m_TechniquesAboveDevice.push_back(
                {m_Technique.GetName(), shaderVersion, caps.VertexShaderVersion, failure});
        else
            AddMessage(failure);
        throw ErrorVertexShaderLoading();
    }
    // Only a Match read before this Code applies to the shader.
    Pass::VariablePtr variable = MatchVariable();
    if (!m_strShaderName.empty()) {
        shader->AddRef();
        declaration->AddRef();
        // The map takes extra references. A shader stored again under the same name releases the
        // old pair.
        LinkedVertexShader& named = m_NamedVertexShaders[m_strShaderName];
        if (named.shader)
            named.shader->Release();
        if (named.declaration)
            named.declaration->Release();
        named = {declaration, m_Semantics, shader};
    }
    // The pass receives the references from creation.
    m_Pass.AddVertexShader(shader, declaration, variable ? m_nMatchEqual : 0, variable);
    m_Pass.SetVertexElements(m_Semantics);
}

void EffectLoader::CompilePixelShaderCode(const TiXmlElement* element)
{
    ID3DXBuffer* code = BuildShader(element, true);
    if (!code)
        return;
    IDirect3DDevice9* device = DeviceStateManager::Instance().GetDevice();
    IDirect3DPixelShader9* shader = nullptr;
    // Without a device this counts as a failed call.
    const HRESULT result = device
                               ? device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader)
                               : D3DERR_INVALIDCALL;
    code->Release();
    if (FAILED(result) || !shader) {
        AddMessage(FormatString("Effect %s: Failed to create pixel shader: %s\n", m_pEffect->GetName().c_str(),
                                GetDXErrorName(FAILED(result) ? result : D3DERR_INVALIDCALL)));
        throw ErrorPixelShaderLoading();
    }
    Pass::VariablePtr variable = MatchVariable();
    // The map takes an extra reference and releases any shader already stored under the name.
    if (!m_strShaderName.empty()) {
        shader->AddRef();
        IDirect3DPixelShader9*& named = m_NamedPixelShaders[m_strShaderName];
        if (named)
            named->Release();
        named = shader;
    }
    m_Pass.AddPixelShader(shader, variable ? m_nMatchEqual : 0, variable);
}

namespace {

// Builds an HLSL declaration for one constant. A MatrixArray4x3 stores its register count, so it
// is divided by 3: ArraySize 2 at c8 gives "float4x3 Name[2] : register(c8);". A Matrix at c0
// gives "float4x4 Name : register(c0);".
std::string ConstantLine(const EffectLoader::ShaderConstantDeclaration& declaration)
{
    const int type = ShaderConstantTypeFromName(declaration.type);
    const char* hlslType = type == Pass::Matrix || type == Pass::MatrixArray
                               ? "float4x4"
                               : (type == Pass::MatrixArray4x3 ? "float4x3" : "float4");
    uint32_t count = 1;
    if (type == Pass::MatrixArray || type == Pass::Float4Array)
        count = declaration.count;
    else if (type == Pass::MatrixArray4x3)
        count = declaration.count / 3;
    if (count > 1)
        return FormatString("%s %s[%u] : register(c%u);\n", hlslType, declaration.name.c_str(), count,
                            static_cast<unsigned>(declaration.reg));
    return FormatString("%s %s : register(c%u);\n", hlslType, declaration.name.c_str(),
                        static_cast<unsigned>(declaration.reg));
}

} // namespace

std::string EffectLoader::BuildVertexShaderSource(const std::string& code) const
{
    std::string source;
    // Only vertex constants read earlier in this pass, before this shader element, are declared.
    for (const ShaderConstantDeclaration& declaration : m_VertexConstantDeclarations)
        source += ConstantLine(declaration);
    return source + code;
}

std::string EffectLoader::BuildPixelShaderSource(const std::string& code) const
{
    std::string source;
    // Samplers take register s followed by their stage. Only textures and constants read earlier
    // in this pass appear, followed by a blank line before the code.
    for (const SamplerDeclaration& sampler : m_SamplerDeclarations)
        source += FormatString("sampler %s : register(s%u);\n", sampler.name.c_str(), sampler.stage);
    source += "\n";
    for (const ShaderConstantDeclaration& declaration : m_PixelConstantDeclarations)
        source += ConstantLine(declaration);
    return source + "\n" + code;
}

/*
 * Holds one effect pass as lists of device bindings, each read through an EffectVariable, and
 * applies them through the DeviceStateManager. Add* calls append bindings, and when no variable is
 * given they use a local literal variable instead. Relink later swaps each variable for the
 * technique table's variable of the same name, so a binding follows the technique's current
 * values. Apply sets render, stage and sampler states, textures and transforms, then picks the
 * first matching pixel and vertex shader variant and uploads its constants. The shader and
 * declaration lists hold COM references: copies add references, and ReleaseShaders, Clear,
 * assignment and the destructor release them.
 */
#include "Engine/Pass.h"

#include "Engine/DeviceStateManager.h"

#include <algorithm>

namespace {

// Wraps a fixed value in a standalone variable, so a state given as a plain DWORD is read at Apply
// time through the same path as one driven by the technique.
Pass::VariablePtr LiteralDWORD(const char* name, DWORD value)
{
    auto variable = std::make_shared<EffectVariable>(name, "");
    variable->SetDWORD(value);
    return variable;
}

// The table's variable of the same name, else the one given.
void Relinked(Pass::VariablePtr& variable, const TechniqueVariableTable& table)
{
    // Null bindings, names missing from the table and names mapped to a null variable are all left
    // as they are.
    if (!variable)
        return;
    const auto it = table.find(variable->GetName());
    if (it != table.end() && it->second.variable)
        variable = it->second.variable;
}

} // namespace

Pass::~Pass()
{
    ReleaseShaders();
}

// The copy shares the variable pointers and the raw shader pointers, so AddReferences must follow
// to give this pass references of its own.
Pass::Pass(const Pass& other)
    : m_TextureStageStates(other.m_TextureStageStates), m_SamplerStates(other.m_SamplerStates),
      m_RenderStates(other.m_RenderStates), m_Textures(other.m_Textures), m_Transforms(other.m_Transforms),
      m_PixelShaders(other.m_PixelShaders), m_VertexShaders(other.m_VertexShaders),
      m_PixelShaderConstants(other.m_PixelShaderConstants), m_VertexShaderConstants(other.m_VertexShaderConstants)
{
    std::copy(std::begin(other.m_VertexElementUsage), std::end(other.m_VertexElementUsage), m_VertexElementUsage);
    AddReferences();
}

Pass& Pass::operator=(const Pass& other)
{
    // Self-assignment must return early, because ReleaseShaders would otherwise release and clear
    // the very lists about to be copied.
    if (this == &other)
        return *this;
    // Drops this pass's references before its lists are overwritten; AddReferences then takes new
    // ones on the copied lists.
    ReleaseShaders();
    m_TextureStageStates = other.m_TextureStageStates;
    m_SamplerStates = other.m_SamplerStates;
    m_RenderStates = other.m_RenderStates;
    m_Textures = other.m_Textures;
    m_Transforms = other.m_Transforms;
    m_PixelShaders = other.m_PixelShaders;
    m_VertexShaders = other.m_VertexShaders;
    m_PixelShaderConstants = other.m_PixelShaderConstants;
    m_VertexShaderConstants = other.m_VertexShaderConstants;
    std::copy(std::begin(other.m_VertexElementUsage), std::end(other.m_VertexElementUsage), m_VertexElementUsage);
    AddReferences();
    return *this;
}

// Adds one reference per non-null shader and declaration, matching the single release each one
// gets in ReleaseShaders.
void Pass::AddReferences()
{
    for (const PixelShader& variant : m_PixelShaders)
        if (variant.shader)
            variant.shader->AddRef();
    for (const VertexShader& variant : m_VertexShaders) {
        if (variant.shader)
            variant.shader->AddRef();
        if (variant.declaration)
            variant.declaration->AddRef();
    }
}

void Pass::ReleaseShaders()
{
    for (const PixelShader& variant : m_PixelShaders)
        if (variant.shader)
            variant.shader->Release();
    for (const VertexShader& variant : m_VertexShaders) {
        if (variant.shader)
            variant.shader->Release();
        if (variant.declaration)
            variant.declaration->Release();
    }
    // Clearing after releasing means a later call, such as the destructor after Clear, finds
    // nothing left to release a second time.
    m_PixelShaders.clear();
    m_VertexShaders.clear();
}

bool Pass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value, VariablePtr variable)
{
    // An out-of-range stage or state index is rejected with false, and nothing is stored.
    if (stage >= DeviceStateManager::kStageCount || static_cast<DWORD>(state) >= DeviceStateManager::kStageStateCount)
        return false;
    // With no variable, the given value becomes a literal. With a variable, value is ignored and
    // the variable's value is read each time Apply runs.
    if (!variable)
        variable = LiteralDWORD("LocalTextureStageState", value);
    m_TextureStageStates.push_back({stage, static_cast<DWORD>(state), std::move(variable)});
    return true;
}

bool Pass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value, VariablePtr variable)
{
    if (sampler >= DeviceStateManager::kSamplerCount ||
        static_cast<DWORD>(state) >= DeviceStateManager::kSamplerStateCount)
        return false;
    if (!variable)
        variable = LiteralDWORD("LocalSamplerState", value);
    m_SamplerStates.push_back({sampler, static_cast<DWORD>(state), std::move(variable)});
    return true;
}

bool Pass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, VariablePtr variable)
{
    if (static_cast<DWORD>(state) >= DeviceStateManager::kRenderStateCount)
        return false;
    if (!variable)
        variable = LiteralDWORD("LocalRenderState", value);
    m_RenderStates.push_back({state, std::move(variable)});
    return true;
}

bool Pass::AddTexture(DWORD stage, VariablePtr variable)
{
    if (stage >= DeviceStateManager::kStageCount)
        return false;
    // A default texture binding holds a null texture, so Apply unbinds that stage.
    if (!variable) {
        variable = std::make_shared<EffectVariable>("LocalTexture", "");
        variable->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, std::move(variable)});
    return true;
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE type, VariablePtr variable)
{
    if (!variable)
        variable = std::make_shared<EffectVariable>("LocalTransformationVariable", "");
    m_Transforms.push_back({type, std::move(variable)});
}

void Pass::AddPixelShader(IDirect3DPixelShader9* shader, DWORD match, VariablePtr variable)
{
    // No AddRef here: the pass keeps the reference the caller passes in, and ReleaseShaders
    // releases it once.
    m_PixelShaders.push_back({match, std::move(variable), shader});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD match,
                           VariablePtr variable)
{
    m_VertexShaders.push_back({match, std::move(variable), shader, declaration});
}

void Pass::AddPixelShaderConstant(UINT reg, DWORD type, VariablePtr variable)
{
    m_PixelShaderConstants.push_back({reg, type, std::move(variable)});
}

void Pass::AddVertexShaderConstant(UINT reg, DWORD type, VariablePtr variable)
{
    m_VertexShaderConstants.push_back({reg, type, std::move(variable)});
}

// The literal gets a new variable named LocalPixelShaderConstant, so Relink replaces it only if
// the technique table has a variable of that name.
void Pass::AddPixelShaderConstant(UINT reg, DWORD type, const EffectVariable& literal)
{
    AddPixelShaderConstant(reg, type, std::make_shared<EffectVariable>(literal, "LocalPixelShaderConstant", ""));
}

void Pass::AddVertexShaderConstant(UINT reg, DWORD type, const EffectVariable& literal)
{
    AddVertexShaderConstant(reg, type, std::make_shared<EffectVariable>(literal, "LocalVertexShaderConstant", ""));
}

void Pass::SetVertexElements(const std::vector<std::string>& names)
{
    // Names must match exactly, and any other name marks Position, the default. For example,
    // {"Normal", "Color"} sets both Normal and Position. Flags are only set here; Clear resets
    // them.
    static const char* const kNames[VertexElementCount] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
    for (const std::string& name : names) {
        int element = Position;
        for (int i = 0; i < VertexElementCount; ++i)
            if (name == kNames[i])
                element = i;
        m_VertexElementUsage[element] = true;
    }
}

void Pass::Clear()
{
    m_TextureStageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    ReleaseShaders();
    m_PixelShaderConstants.clear();
    m_VertexShaderConstants.clear();
    std::fill(std::begin(m_VertexElementUsage), std::end(m_VertexElementUsage), false);
}

// Returns the first variant whose variable is null (meaning unconditional) or whose variable's
// value equals its match, so list order sets priority. Returns null when no variant fits.
template <class Variant> const Variant* Pass::ChooseVariant(const std::vector<Variant>& variants)
{
    for (const Variant& variant : variants)
        if (!variant.variable || *variant.variable->GetValue() == variant.match)
            return &variant;
    return nullptr;
}

// Constants without a variable are skipped. The constant's type chooses where the floats come from
// and how many registers they fill.
void Pass::SendConstants(IDirect3DDevice9* device, const std::vector<Constant>& constants, bool pixel)
{
    for (const Constant& constant : constants) {
        if (!constant.variable)
            continue;
        const EffectVariable& variable = *constant.variable;
        const float* data = nullptr;
        UINT registers = 0;
        // Registers per type: Float4 uses one and Matrix uses four. MatrixArray uses four per
        // matrix, so three matrices fill 12. MatrixArray4x3 and Float4Array use one per stored
        // vector. Unknown types and empty arrays are dropped by the check below.
        switch (constant.type) {
        case Float4:
            data = *variable.GetVector();
            registers = 1;
            break;
        case Matrix:
            data = *variable.GetMatrix();
            registers = 4;
            break;
        case MatrixArray:
            if (variable.GetMatrixArray())
                data = *variable.GetMatrixArray();
            registers = 4 * variable.GetMatrixArrayCount();
            break;
        case MatrixArray4x3:
        case Float4Array:
            if (variable.GetVectorArray())
                data = *variable.GetVectorArray();
            registers = variable.GetVectorArrayCount();
            break;
        default:
            break;
        }
        if (!data || registers == 0)
            continue;
        if (pixel)
            device->SetPixelShaderConstantF(constant.reg, data, registers);
        else
            device->SetVertexShaderConstantF(constant.reg, data, registers);
    }
}

void Pass::Apply() const
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    IDirect3DDevice9* device = states.GetDevice();

    for (const RenderState& entry : m_RenderStates)
        states.SetRenderState(entry.state, *entry.variable->GetValue());

    // Tracks the highest stage touched by any stage state, sampler state or texture, so the stage
    // after it can end the fixed-function cascade.
    int highestStage = -1;
    for (const StageState& entry : m_TextureStageStates) {
        states.SetTextureStageState(entry.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(entry.state),
                                    *entry.variable->GetValue());
        highestStage = std::max(highestStage, static_cast<int>(entry.stage));
    }
    for (const StageState& entry : m_SamplerStates) {
        states.SetSamplerState(entry.stage, static_cast<D3DSAMPLERSTATETYPE>(entry.state), *entry.variable->GetValue());
        highestStage = std::max(highestStage, static_cast<int>(entry.stage));
    }
    for (const Texture& entry : m_Textures) {
        if (device)
            device->SetTexture(entry.stage, *entry.variable->GetTexture());
        highestStage = std::max(highestStage, static_cast<int>(entry.stage));
    }
    // Example: textures on stages 0 and 1 give highestStage 1, so stage 2's color and alpha ops
    // are disabled and its texture is unbound. With no stage bindings at all, stage 0 is disabled.
    // When stage 7 is used, nothing is disabled.
    if (highestStage < 7) {
        const DWORD stage = static_cast<DWORD>(highestStage + 1);
        states.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        if (device)
            device->SetTexture(stage, nullptr);
    }

    for (const Transform& entry : m_Transforms)
        states.SetTransform(entry.type, entry.variable->GetMatrix());

    // Without a device, the states above still reach the state manager, but shaders and constants
    // need the device and are left alone.
    if (!device)
        return;
    // Constants are sent only for a chosen variant. When none matches, the pixel shader is cleared
    // so fixed-function shading applies.
    if (const PixelShader* chosen = ChooseVariant(m_PixelShaders)) {
        SendConstants(device, m_PixelShaderConstants, true);
        device->SetPixelShader(chosen->shader);
    } else {
        device->SetPixelShader(nullptr);
    }

    // When no vertex variant matches, the device's current vertex shader and declaration stay as
    // they are.
    const VertexShader* chosen = ChooseVariant(m_VertexShaders);
    if (!chosen)
        return;
    SendConstants(device, m_VertexShaderConstants, false);
    // Resets each stage to read the coordinate set equal to its own number, with no texture
    // transform, so states left by fixed-function passes do not change the shader's coordinates.
    for (DWORD stage = 0; stage < DeviceStateManager::kStageCount; ++stage) {
        states.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        states.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetVertexShader(chosen->shader);
    device->SetVertexDeclaration(chosen->declaration);
}

// Counts every binding in all nine lists. The vertex element flags are not bindings and are not
// counted.
size_t Pass::GetBindingCount() const
{
    return m_TextureStageStates.size() + m_SamplerStates.size() + m_RenderStates.size() + m_Textures.size() +
           m_Transforms.size() + m_PixelShaders.size() + m_VertexShaders.size() + m_PixelShaderConstants.size() +
           m_VertexShaderConstants.size();
}

// Relinks every binding list, shader-variant selectors included, so afterwards each lookup reads
// the technique's shared variable wherever the names match.
void Pass::Relink(const TechniqueVariableTable& variables)
{
    for (StageState& entry : m_TextureStageStates)
        Relinked(entry.variable, variables);
    for (StageState& entry : m_SamplerStates)
        Relinked(entry.variable, variables);
    for (RenderState& entry : m_RenderStates)
        Relinked(entry.variable, variables);
    for (Texture& entry : m_Textures)
        Relinked(entry.variable, variables);
    for (Transform& entry : m_Transforms)
        Relinked(entry.variable, variables);
    for (Constant& entry : m_PixelShaderConstants)
        Relinked(entry.variable, variables);
    for (Constant& entry : m_VertexShaderConstants)
        Relinked(entry.variable, variables);
    for (PixelShader& variant : m_PixelShaders)
        Relinked(variant.variable, variables);
    for (VertexShader& variant : m_VertexShaders)
        Relinked(variant.variable, variables);
}

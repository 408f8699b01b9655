// Pass: one rendering pass of a technique, the states, textures, transforms, shader variants and
// shader constants it sets before drawing, each bound to an EffectVariable. Apply sends states
// through the device-state cache (so closing the caller's save level restores them) and the rest
// straight to the device; it never draws and never checks what it sends.
#pragma once

#include "Engine/EffectVariable.h"
#include "Engine/TechniqueVariable.h"

#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

class Pass
{
public:
    using VariablePtr = std::shared_ptr<EffectVariable>;

    // What a shader constant sends: Float4 one register from the vector, Matrix four from the
    // matrix, MatrixArray four per applied matrix, MatrixArray4x3 and Float4Array one per applied
    // vector of the vector array. Any other value sends nothing.
    enum ConstantType : DWORD
    {
        Float4 = 0,
        Matrix = 1,
        MatrixArray = 2,
        MatrixArray4x3 = 3,
        Float4Array = 4
    };

    enum VertexElement
    {
        Position = 0,
        Normal = 1,
        TexCoord = 2,
        Tangent = 3,
        Binormal = 4,
        VertexElementCount = 5
    };

    Pass() = default;
    ~Pass();
    // Copies refer to the same variables and hold their own references on shaders and declarations.
    Pass(const Pass& other);
    Pass& operator=(const Pass& other);

    // Building. An empty variable binds a private one holding the literal (see each adder). The
    // state adders refuse, returning false, what lies outside the device-state cache: a stage or
    // sampler above 7, a texture-stage state above 32, a sampler state above 13, a render state
    // above 209; a texture stage above 7 is refused likewise.
    bool AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value, VariablePtr variable);
    bool AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value, VariablePtr variable);
    bool AddRenderState(D3DRENDERSTATETYPE state, DWORD value, VariablePtr variable);
    // Without a variable the stage is bound to no texture.
    bool AddTexture(DWORD stage, VariablePtr variable);
    // Without a variable the identity matrix is sent.
    void AddTransform(D3DTRANSFORMSTATETYPE type, VariablePtr variable);
    // A variant is chosen when it has no variable or its variable's DWORD equals match. The
    // caller's references on the shader and the declaration pass to the pass.
    void AddPixelShader(IDirect3DPixelShader9* shader, DWORD match, VariablePtr variable);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD match,
                         VariablePtr variable);
    void AddPixelShaderConstant(UINT reg, DWORD type, VariablePtr variable);
    void AddVertexShaderConstant(UINT reg, DWORD type, VariablePtr variable);
    // A literal constant: a private variable holding a copy of the value.
    void AddPixelShaderConstant(UINT reg, DWORD type, const EffectVariable& literal);
    void AddVertexShaderConstant(UINT reg, DWORD type, const EffectVariable& literal);
    // "Position", "Normal", "TexCoord", "Tangent", "Binormal" set their flag; any other name
    // sets Position. Flags only grow until Clear.
    void SetVertexElements(const std::vector<std::string>& names);
    void Clear();

    // Sends the pass to the device-state manager's device.
    void Apply() const;
    // The states, textures, transforms, shader variants and shader constants the pass holds.
    size_t GetBindingCount() const;
    bool UsesTangents() const { return m_VertexElementUsage[Tangent]; }
    bool UsesVertexElement(VertexElement element) const { return m_VertexElementUsage[element]; }
    // Re-points every binding whose variable's name the table holds to the table's variable.
    void Relink(const TechniqueVariableTable& variables);

private:
    struct StageState
    {
        DWORD stage;
        DWORD state;
        VariablePtr variable;
    };
    struct RenderState
    {
        D3DRENDERSTATETYPE state;
        VariablePtr variable;
    };
    struct Texture
    {
        DWORD stage;
        VariablePtr variable;
    };
    struct Transform
    {
        D3DTRANSFORMSTATETYPE type;
        VariablePtr variable;
    };
    struct PixelShader
    {
        DWORD match;
        VariablePtr variable;
        IDirect3DPixelShader9* shader;
    };
    struct VertexShader
    {
        DWORD match;
        VariablePtr variable;
        IDirect3DVertexShader9* shader;
        IDirect3DVertexDeclaration9* declaration;
    };
    struct Constant
    {
        UINT reg;
        DWORD type;
        VariablePtr variable;
    };

    template <class Variant> static const Variant* ChooseVariant(const std::vector<Variant>& variants);
    static void SendConstants(IDirect3DDevice9* device, const std::vector<Constant>& constants, bool pixel);
    void AddReferences();
    void ReleaseShaders();

    std::vector<StageState> m_TextureStageStates;
    std::vector<StageState> m_SamplerStates;
    std::vector<RenderState> m_RenderStates;
    std::vector<Texture> m_Textures;
    std::vector<Transform> m_Transforms;
    std::vector<PixelShader> m_PixelShaders;
    std::vector<VertexShader> m_VertexShaders;
    std::vector<Constant> m_PixelShaderConstants;
    std::vector<Constant> m_VertexShaderConstants;
    bool m_VertexElementUsage[VertexElementCount] = {};
};

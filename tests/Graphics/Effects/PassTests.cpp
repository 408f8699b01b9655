/*
 * Tests Pass by building passes from render, stage and sampler states, textures, transforms,
 * shader variants and constants, applying them through the DeviceStateManager bound to a
 * RecordingDevice, and comparing the recorded device calls with expected lists. The PassTest
 * fixture creates real shaders, a declaration and a texture on the shared real device, and
 * BindFresh resets the manager so each check starts from a known cache. The table-driven Apply
 * test runs build, then prepare, then clears records, then applies. Other tests cover what a
 * second Apply resends and what PopStates restores, Relink, copies and reference counts, the
 * adders' index limits, vertex element flags and a real draw read back pixel by pixel.
 */
#include "EffectTestDevice.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Pass.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;
using Record = RecordingDevice::Record;
using VariablePtr = std::shared_ptr<EffectVariable>;

// Aggregate-initialises the first four Record fields; object and floats keep whatever Record gives
// them by default.
Record State(Call call, DWORD index, DWORD type, DWORD value)
{
    return {call, index, type, value};
}
// Render states carry no index, so index is 0.
Record Rs(D3DRENDERSTATETYPE type, DWORD value)
{
    return State(Call::SetRenderState, 0, type, value);
}
Record Tss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    return State(Call::SetTextureStageState, stage, type, value);
}
Record Samp(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return State(Call::SetSamplerState, sampler, type, value);
}
// Only the transform type is compared; value stays 0 and no matrix is recorded here.
Record Transform(D3DTRANSFORMSTATETYPE type)
{
    return State(Call::SetTransform, 0, type, 0);
}
// Object records compare the bound pointer only; type and value are 0.
Record Object(Call call, DWORD index, const void* object)
{
    Record record = {call, index, 0, 0};
    record.object = object;
    return record;
}
Record Tex(DWORD stage, const void* texture)
{
    return Object(Call::SetTexture, stage, texture);
}
// Value holds the register count, one per four floats: 16 floats give 4 registers, 48 give 12.
Record Constants(Call call, UINT reg, const std::vector<float>& floats)
{
    Record record = {call, reg, 0, static_cast<DWORD>(floats.size() / 4)};
    record.floats = floats;
    return record;
}
// Stage 0 switched off by a pass that uses no stage.
std::vector<Record> StageZeroOff()
{
    // Colour op, alpha op, then the texture unbind, in that order, which is the order Apply sends
    // them for a switched-off stage.
    return {Tss(0, D3DTSS_COLOROP, D3DTOP_DISABLE), Tss(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE), Tex(0, nullptr)};
}

// First is taken by value so it can be appended to and returned without touching the caller's
// list.
std::vector<Record> Join(std::vector<Record> first, const std::vector<Record>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Streamed after a failed comparison so the message shows the actual calls; call is printed as its
// enum's integer.
std::string Describe(const std::vector<Record>& records)
{
    std::ostringstream text;
    for (const Record& r : records) {
        text << "\n  call " << static_cast<int>(r.call) << " index " << r.index << " type " << r.type << " value "
             << r.value << " object " << r.object << " floats";
        for (float f : r.floats)
            text << ' ' << f;
    }
    return text.str();
}

// Floats(matrices[0], 48) reads the three matrices of the static array in a row, since they are
// contiguous.
std::vector<float> Floats(const float* data, size_t count)
{
    return std::vector<float>(data, data + count);
}

// Shared so the test can change a variable after a pass has taken it and see the effect on the
// next Apply.
VariablePtr Variable(const char* name)
{
    return std::make_shared<EffectVariable>(name, "Test");
}

VariablePtr DwordVariable(const char* name, DWORD value)
{
    VariablePtr variable = Variable(name);
    variable->SetDWORD(value);
    return variable;
}

VariablePtr VectorVariable(const char* name, const D3DXVECTOR4& vector)
{
    VariablePtr variable = Variable(name);
    variable->SetVector(vector);
    return variable;
}

// Pretransformed vertex laid out to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, the FVF set before the
// draw.
struct Vertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// The manager bound to the recording device over the shared real device, every stage's colour
// and alpha operation set through the cache to Modulate (so that switching one off shows in the
// records), records cleared; two pixel shaders (colour from c0, from c1), a vertex shader with
// its declaration and a texture, each with one reference of the test's own.
class PassTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Stops the test if the shared device could not be created, printing its HRESULT in hex.
        ASSERT_TRUE(SharedRealDevice().IsValid())
            << "CreateDevice returned 0x" << std::hex << SharedRealDevice().Result();
        // Shader 0 writes c0 and shader 1 writes c1, so the drawn colour tells which variant was
        // bound.
        m_pPixelShaders[0] = AssemblePixelShader("ps_2_0\nmov oC0, c0\n");
        m_pPixelShaders[1] = AssemblePixelShader("ps_2_0\nmov oC0, c1\n");
        ASSERT_TRUE(m_pPixelShaders[0] && m_pPixelShaders[1]);
        ID3DXBuffer* code = nullptr;
        const char vertexShader[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
        // The length excludes the terminating null of the literal.
        ASSERT_EQ(D3DXAssembleShader(vertexShader, sizeof vertexShader - 1, nullptr, nullptr, 0, &code, nullptr),
                  D3D_OK);
        ASSERT_EQ(Real()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_pVertexShader),
                  D3D_OK);
        code->Release();
        // One float3 position, matching dcl_position v0 in the vertex shader.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(Real()->CreateVertexDeclaration(elements, &m_pDeclaration), D3D_OK);
        ASSERT_EQ(Real()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr), D3D_OK);
        // Leaves the manager at level 0 with no records before each test body runs.
        BindFresh();
    }

    // The manager bound afresh, level 0, every stage enabled, no records.
    void BindFresh()
    {
        // Closes save levels a failed earlier test may have left open, so restores start from
        // level 0.
        while (Manager().GetSaveLevel() > 0)
            Manager().PopStates();
        Manager().SetDevice(&Device());
        // Eight stages, the same count the adders accept (stage 8 is refused in
        // AddersRefuseEntriesOutsideTheCache).
        for (DWORD stage = 0; stage < 8; ++stage) {
            Manager().SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            Manager().SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        }
        // Drops the sixteen calls just made so only the test's own calls are compared.
        Device().ClearRecords();
    }

    // Pops open levels, then unbinds shaders and textures on the real device before the fixture
    // releases its references, so the shared device is left in a plain fixed-function state for
    // the next test.
    void TearDown() override
    {
        while (Manager().GetSaveLevel() > 0)
            Manager().PopStates();
        Real()->SetPixelShader(nullptr);
        Real()->SetVertexShader(nullptr);
        Real()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        for (DWORD stage = 0; stage < 8; ++stage)
            Real()->SetTexture(stage, nullptr);
        for (IDirect3DPixelShader9* shader : m_pPixelShaders)
            if (shader)
                shader->Release();
        if (m_pVertexShader)
            m_pVertexShader->Release();
        if (m_pDeclaration)
            m_pDeclaration->Release();
        if (m_pTexture)
            m_pTexture->Release();
    }

    // Every test shares one recording device, one real device and the manager singleton; only the
    // fixture's objects are per test.
    RecordingDevice& Device() { return SharedRecordingDevice(); }
    IDirect3DDevice9* Real() { return SharedRealDevice().Device(); }
    DeviceStateManager& Manager() { return DeviceStateManager::Instance(); }

    // A new reference for a pass to take over.
    IDirect3DPixelShader9* PixelShader(int index)
    {
        m_pPixelShaders[index]->AddRef();
        return m_pPixelShaders[index];
    }
    // Both the shader and the declaration gain a reference, since the pass takes both over.
    void AddVertexShader(Pass& pass, DWORD match, VariablePtr variable)
    {
        m_pVertexShader->AddRef();
        m_pDeclaration->AddRef();
        pass.AddVertexShader(m_pVertexShader, m_pDeclaration, match, std::move(variable));
    }
    VariablePtr TextureVariable(const char* name)
    {
        VariablePtr variable = Variable(name);
        variable->SetTexture(m_pTexture);
        return variable;
    }

    // Returns nullptr if assembly fails; SetUp asserts both results are non-null.
    IDirect3DPixelShader9* AssemblePixelShader(const char* text)
    {
        ID3DXBuffer* code = nullptr;
        if (FAILED(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr)))
            return nullptr;
        IDirect3DPixelShader9* shader = nullptr;
        Real()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
        code->Release();
        return shader;
    }

    // The fixture's own references, each released once in TearDown.
    IDirect3DPixelShader9* m_pPixelShaders[2] = {};
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
};

// rule labels the case in failures; build adds the bindings; prepare runs after build and before
// the records are cleared, so its manager calls set cache state without being compared; expected
// gets the fixture to reach its object pointers.
struct ApplyCase
{
    const char* rule;
    std::function<void(PassTest&, Pass&)> build;
    std::function<std::vector<Record>(PassTest&)> expected;
    std::function<void(PassTest&)> prepare = [](PassTest&) {};
};

TEST_F(PassTest, ApplySendsEachBindingInItsPlace)
{
    // Static so the capture-free case lambdas can use them: translations (1 + i, 2, 3) and rows
    // (i, 0, 0, 1).
    static const D3DXVECTOR4 kRed(1, 0, 0, 1);
    static D3DXMATRIX matrices[3];
    static D3DXVECTOR4 rows[3];
    for (int i = 0; i < 3; ++i) {
        D3DXMatrixTranslation(&matrices[i], 1.0f + i, 2.0f, 3.0f);
        rows[i] = D3DXVECTOR4(static_cast<float>(i), 0, 0, 1);
    }
    const std::vector<ApplyCase> cases = {
        {"an empty pass switches stage 0 off, unbinds its texture and binds no pixel shader", [](PassTest&, Pass&) {},
         [](PassTest&) { return Join(StageZeroOff(), {Object(Call::SetPixelShader, 0, nullptr)}); }},
        {"a texture on stage 7 leaves no stage to switch off",
         [](PassTest& t, Pass& p) { p.AddTexture(7, t.TextureVariable("Diffuse")); },
         [](PassTest& t) {
             // Stage 7 is the last of the eight stages, so no later stage exists to switch off.
             return std::vector<Record>{Tex(7, t.m_pTexture), Object(Call::SetPixelShader, 0, nullptr)};
         }},
        {"render, stage and sampler states in that order; the stage after the highest used is switched off",
         [](PassTest&, Pass& p) {
             // Added sampler, stage, render, yet sent render, stage, sampler; sampler 2 makes
             // stage 2 the highest used, so stage 3 is switched off.
             p.AddSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, nullptr);
             p.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1, nullptr);
             p.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
         },
         [](PassTest&) {
             return std::vector<Record>{
                 Rs(D3DRS_CULLMODE, D3DCULL_NONE),           Tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
                 Samp(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), Tss(3, D3DTSS_COLOROP, D3DTOP_DISABLE),
                 Tss(3, D3DTSS_ALPHAOP, D3DTOP_DISABLE),     Tex(3, nullptr),
                 Object(Call::SetPixelShader, 0, nullptr)};
         }},
        {"a bound stage state sends its variable's value; a texture without variable unbinds its stage",
         [](PassTest&, Pass& p) {
             // The literal 0 is ignored because a variable is given, so D3DTOP_ADD is sent; with
             // stage 1 the highest used, stage 2 goes off before the transform is sent.
             p.AddTextureStageState(1, D3DTSS_COLOROP, 0, DwordVariable("Op", D3DTOP_ADD));
             p.AddTexture(1, nullptr);
             p.AddTransform(D3DTS_TEXTURE1, nullptr);
         },
         [](PassTest&) {
             return std::vector<Record>{
                 Tss(1, D3DTSS_COLOROP, D3DTOP_ADD),      Tex(1, nullptr), Tss(2, D3DTSS_COLOROP, D3DTOP_DISABLE),
                 Tss(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE),  Tex(2, nullptr), Transform(D3DTS_TEXTURE1),
                 Object(Call::SetPixelShader, 0, nullptr)};
         }},
        {"the pixel variant matching the variable is chosen, after its constants",
         [](PassTest& t, Pass& p) {
             // Selector 1 equals the second variant's match value, so shader 1 is bound, with the
             // constant sent before it.
             const VariablePtr selector = DwordVariable("Selector", 1);
             p.AddPixelShader(t.PixelShader(0), 0, selector);
             p.AddPixelShader(t.PixelShader(1), 1, selector);
             p.AddPixelShaderConstant(0, Pass::Float4, VectorVariable("Colour", kRed));
         },
         [](PassTest& t) {
             return Join(StageZeroOff(), {Constants(Call::SetPixelShaderConstantF, 0, {1, 0, 0, 1}),
                                          Object(Call::SetPixelShader, 0, t.m_pPixelShaders[1])});
         }},
        {"no matching pixel variant: no pixel shader and no constant",
         [](PassTest& t, Pass& p) {
             // Selector 2 matches neither 0 nor 1, so neither a shader nor the variant's constants
             // are sent.
             const VariablePtr selector = DwordVariable("Selector", 2);
             p.AddPixelShader(t.PixelShader(0), 0, selector);
             p.AddPixelShader(t.PixelShader(1), 1, selector);
             p.AddPixelShaderConstant(0, Pass::Float4, VectorVariable("Colour", kRed));
         },
         [](PassTest&) { return Join(StageZeroOff(), {Object(Call::SetPixelShader, 0, nullptr)}); }},
        {"a variant without a variable placed first is always chosen",
         [](PassTest& t, Pass& p) {
             // Match value 5 is never compared because the variant has no variable and comes
             // first.
             p.AddPixelShader(t.PixelShader(0), 5, nullptr);
             p.AddPixelShader(t.PixelShader(1), 1, DwordVariable("Selector", 1));
         },
         [](PassTest& t) { return Join(StageZeroOff(), {Object(Call::SetPixelShader, 0, t.m_pPixelShaders[0])}); }},
        {"registers per constant type: Matrix 4, MatrixArray 4 per matrix and none for 0, vector arrays 1 per vector",
         [](PassTest& t, Pass& p) {
             // Unset matrix gives the identity at register 0; three matrices fill registers 4 to
             // 15; a zero-length array sends nothing at 20; three vectors as MatrixArray4x3 or
             // Float4Array take 3 registers each; type 9 at 50 sends nothing.
             p.AddPixelShader(t.PixelShader(0), 0, nullptr);
             p.AddPixelShaderConstant(0, Pass::Matrix, Variable("Unset"));
             const VariablePtr three = Variable("Bones");
             three->SetMaxArrayLength(3);
             three->SetMatrixArray(matrices, 3);
             p.AddPixelShaderConstant(4, Pass::MatrixArray, three);
             const VariablePtr none = Variable("NoBones");
             none->SetMatrixArray(matrices, 0);
             p.AddPixelShaderConstant(20, Pass::MatrixArray, none);
             const VariablePtr rowsOf = Variable("Rows");
             rowsOf->SetMaxArrayLength(3);
             rowsOf->SetVectorArray(rows, 3);
             p.AddPixelShaderConstant(30, Pass::MatrixArray4x3, rowsOf);
             p.AddPixelShaderConstant(40, Pass::Float4Array, rowsOf);
             p.AddPixelShaderConstant(50, 9, rowsOf);
             EffectVariable literal("Anything", "Test");
             literal.SetVector(D3DXVECTOR4(5, 6, 7, 8));
             // literal is destroyed when build returns, yet Apply still sends 5, 6, 7, 8, so this
             // overload keeps the value itself.
             p.AddPixelShaderConstant(60, Pass::Float4, literal);
         },
         [](PassTest& t) {
             // The expected identity is what the Unset matrix variable sends.
             D3DXMATRIX identity;
             D3DXMatrixIdentity(&identity);
             return Join(StageZeroOff(), {Constants(Call::SetPixelShaderConstantF, 0, Floats(identity, 16)),
                                          Constants(Call::SetPixelShaderConstantF, 4, Floats(matrices[0], 48)),
                                          Constants(Call::SetPixelShaderConstantF, 30, Floats(rows[0], 12)),
                                          Constants(Call::SetPixelShaderConstantF, 40, Floats(rows[0], 12)),
                                          Constants(Call::SetPixelShaderConstantF, 60, {5, 6, 7, 8}),
                                          Object(Call::SetPixelShader, 0, t.m_pPixelShaders[0])});
         }},
        {"a vertex variant sends its constants, plain stage coordinates, then the shader and its declaration",
         [](PassTest& t, Pass& p) {
             // Skinned 1 matches the variant's match value 1; only stages 2 and 5, changed by
             // prepare, are reset to plain coordinates, and the pixel shader is sent before the
             // vertex constants.
             t.AddVertexShader(p, 1, DwordVariable("Skinned", 1));
             p.AddVertexShaderConstant(8, Pass::Float4, VectorVariable("Eye", kRed));
         },
         [](PassTest& t) {
             return Join(StageZeroOff(),
                         {Object(Call::SetPixelShader, 0, nullptr),
                          Constants(Call::SetVertexShaderConstantF, 8, {1, 0, 0, 1}), Tss(2, D3DTSS_TEXCOORDINDEX, 2),
                          Tss(5, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
                          Object(Call::SetVertexShader, 0, t.m_pVertexShader),
                          Object(Call::SetVertexDeclaration, 0, t.m_pDeclaration)});
         },
         [](PassTest& t) {
             // Moves stage 2's coordinate index and stage 5's transform flags off their plain
             // values so the reset shows as records.
             t.Manager().SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 5);
             t.Manager().SetTextureStageState(5, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
         }},
        {"no matching vertex variant leaves the vertex shader, declaration and stage coordinates alone",
         [](PassTest& t, Pass& p) {
             // Skinned 0 does not match 1, so stage 2 keeps index 5 and nothing vertex-related is
             // sent.
             t.AddVertexShader(p, 1, DwordVariable("Skinned", 0));
             p.AddVertexShaderConstant(8, Pass::Float4, VectorVariable("Eye", kRed));
         },
         [](PassTest&) { return Join(StageZeroOff(), {Object(Call::SetPixelShader, 0, nullptr)}); },
         [](PassTest& t) { t.Manager().SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 5); }},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Resets the cache per case so one case's states cannot make the next case's calls
        // redundant.
        BindFresh();
        Pass pass;
        c.build(*this, pass);
        c.prepare(*this);
        Device().ClearRecords();
        pass.Apply();
        const std::vector<Record> expected = c.expected(*this);
        EXPECT_EQ(Device().Records(), expected) << Describe(Device().Records());
    }
}

TEST_F(PassTest, SecondApplySendsOnlyWhatTheCacheCannotDrop)
{
    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1, nullptr);
    pass.AddSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, nullptr);
    pass.AddTexture(0, TextureVariable("Diffuse"));
    pass.AddTransform(D3DTS_VIEW, nullptr);
    pass.AddPixelShader(PixelShader(0), 0, nullptr);
    pass.AddPixelShaderConstant(0, Pass::Float4, VectorVariable("Colour", D3DXVECTOR4(1, 2, 3, 4)));
    AddVertexShader(pass, 0, nullptr);
    pass.AddVertexShaderConstant(4, Pass::Float4, VectorVariable("Eye", D3DXVECTOR4(5, 6, 7, 8)));

    // Opens a level so the PopStates below restores what the two Applies changed.
    Manager().PushStates();
    pass.Apply();
    Device().ClearRecords();
    // On this second Apply, states equal to the cache are dropped; textures, the transform,
    // constants and shaders are sent again, and stage 1's texture unbind repeats though its
    // disabled ops do not.
    pass.Apply();
    const std::vector<Record> expected = {Tex(0, m_pTexture),
                                          Tex(1, nullptr),
                                          Transform(D3DTS_VIEW),
                                          Constants(Call::SetPixelShaderConstantF, 0, {1, 2, 3, 4}),
                                          Object(Call::SetPixelShader, 0, m_pPixelShaders[0]),
                                          Constants(Call::SetVertexShaderConstantF, 4, {5, 6, 7, 8}),
                                          Object(Call::SetVertexShader, 0, m_pVertexShader),
                                          Object(Call::SetVertexDeclaration, 0, m_pDeclaration)};
    EXPECT_EQ(Device().Records(), expected) << Describe(Device().Records());

    // Closing the level restores each changed state once: the second Apply recorded nothing new.
    Device().ClearRecords();
    // Restores cull to CCW, stage 0's colour op and stage 1's colour and alpha ops to Modulate,
    // and sampler 0's mag filter to point; no texture, transform or shader calls appear.
    Manager().PopStates();
    const std::vector<Record> restored = {Rs(D3DRS_CULLMODE, D3DCULL_CCW), Tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
                                          Tss(1, D3DTSS_COLOROP, D3DTOP_MODULATE),
                                          Tss(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
                                          Samp(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT)};
    EXPECT_EQ(Device().Records(), restored) << Describe(Device().Records());

    // Shaders are not restored: the pass's stay bound.
    IDirect3DPixelShader9* bound = nullptr;
    // GetPixelShader adds a reference to what it returns, hence the Release below.
    ASSERT_EQ(Real()->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, m_pPixelShaders[0]);
    if (bound)
        bound->Release();
}

TEST_F(PassTest, RelinkRepointsNamedBindingsOnly)
{
    // Selector 0 alone would bind shader 0; the relinked selector holds 1.
    const VariablePtr original = DwordVariable("Factor", 0x11111111);
    const VariablePtr selector = DwordVariable("Selector", 0);
    Pass pass;
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, original);
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddPixelShader(PixelShader(0), 0, selector);
    pass.AddPixelShader(PixelShader(1), 1, selector);

    TechniqueVariableTable table;
    table["Factor"].variable = DwordVariable("Factor", 0x22222222);
    table["Selector"].variable = DwordVariable("Selector", 1);
    // Bindings whose variables are named in the table take the table's variables; the cull state
    // has no variable and keeps its literal.
    pass.Relink(table);

    pass.Apply();
    // GetRenderState reads the manager's cache, which Apply updated.
    EXPECT_EQ(Manager().GetRenderState(D3DRS_TEXTUREFACTOR), 0x22222222u);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    const std::vector<Record>& records = Device().Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), Object(Call::SetPixelShader, 0, m_pPixelShaders[1]));

    // The original variables no longer reach the device.
    original->SetDWORD(0x33333333);
    pass.Apply();
    EXPECT_EQ(Manager().GetRenderState(D3DRS_TEXTUREFACTOR), 0x22222222u);
}

TEST_F(PassTest, CopiesShareVariablesAndHoldTheirOwnShaderReferences)
{
    const VariablePtr selector = DwordVariable("Selector", 1);
    auto original = std::make_unique<Pass>();
    original->AddPixelShader(PixelShader(1), 1, selector);
    // Count traced: 1 for the fixture, +1 handed to original, +1 for copy, +1 for assigned, -1
    // when original is destroyed, leaving 3.
    Pass copy(*original);
    Pass assigned;
    assigned = copy;
    original.reset();

    m_pPixelShaders[1]->AddRef();
    // Release returns the count after it, undoing the AddRef just above.
    EXPECT_EQ(m_pPixelShaders[1]->Release(), 3u) << "the test's reference and one per remaining pass";

    // No variant has match value 0, so the shared selector makes assigned bind no pixel shader.
    selector->SetDWORD(0);
    assigned.Apply();
    EXPECT_EQ(Device().Records().back(), Object(Call::SetPixelShader, 0, nullptr))
        << "the copy reads the same variable";
}

TEST_F(PassTest, AddersRefuseEntriesOutsideTheCache)
{
    Pass pass;
    struct Entry
    {
        const char* what;
        std::function<bool()> add;
        bool accepted;
    };
    // Accepted ranges shown here: stages and samplers 0 to 7, stage state types up to 32, sampler
    // states up to 13, render states up to 209; vertex texture samplers are refused.
    const std::vector<Entry> entries = {
        {"stage 8", [&] { return pass.AddTextureStageState(8, D3DTSS_COLOROP, 1, nullptr); }, false},
        {"stage state 33",
         [&] { return pass.AddTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 1, nullptr); }, false},
        {"stage 7, state 32", [&] { return pass.AddTextureStageState(7, D3DTSS_CONSTANT, 0x12345678, nullptr); }, true},
        {"sampler 8", [&] { return pass.AddSamplerState(8, D3DSAMP_MINFILTER, 1, nullptr); }, false},
        {"sampler state 14", [&] { return pass.AddSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1, nullptr); },
         false},
        {"sampler 7, state 13", [&] { return pass.AddSamplerState(7, D3DSAMP_DMAPOFFSET, 7, nullptr); }, true},
        {"render state 210", [&] { return pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1, nullptr); },
         false},
        {"render state 209", [&] { return pass.AddRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX, nullptr); }, true},
        {"texture stage 8", [&] { return pass.AddTexture(8, nullptr); }, false},
        {"texture stage 257", [&] { return pass.AddTexture(D3DVERTEXTEXTURESAMPLER0, nullptr); }, false},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(e.add(), e.accepted) << e.what;

    Device().ClearRecords();
    pass.Apply();
    // Refused entries send nothing; since stage 7 is used, no stage is switched off.
    const std::vector<Record> expected = {Rs(D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX), Tss(7, D3DTSS_CONSTANT, 0x12345678),
                                          Samp(7, D3DSAMP_DMAPOFFSET, 7), Object(Call::SetPixelShader, 0, nullptr)};
    EXPECT_EQ(Device().Records(), expected) << Describe(Device().Records());
}

TEST(PassVertexElements, NamesSetTheirFlagsAndAnythingElseSetsPosition)
{
    struct Case
    {
        std::vector<std::string> names;
        std::vector<Pass::VertexElement> set;
    };
    // Names match exactly and case-sensitively; any other name, such as Color or tangent, sets
    // Position, and an empty list sets nothing.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"Tangent"}, {Pass::Tangent}},
        {{"Color"}, {Pass::Position}},
        {{"Normal", "Binormal", "TexCoord"}, {Pass::Normal, Pass::TexCoord, Pass::Binormal}},
        {{"tangent"}, {Pass::Position}},
    };
    for (const Case& c : cases) {
        Pass pass;
        pass.SetVertexElements(c.names);
        for (int e = 0; e < Pass::VertexElementCount; ++e) {
            const auto element = static_cast<Pass::VertexElement>(e);
            const bool expected = std::find(c.set.begin(), c.set.end(), element) != c.set.end();
            EXPECT_EQ(pass.UsesVertexElement(element), expected)
                << "element " << e << " after " << c.names.size() << " names";
        }
        // UsesTangents reports the Tangent flag in every case.
        EXPECT_EQ(pass.UsesTangents(), pass.UsesVertexElement(Pass::Tangent));
    }

    Pass pass;
    pass.SetVertexElements({"Tangent"});
    // A second call adds to the flags set by the first; only Clear resets them.
    pass.SetVertexElements({"Normal"});
    EXPECT_TRUE(pass.UsesTangents()) << "flags only grow";
    pass.Clear();
    EXPECT_FALSE(pass.UsesTangents());
}

TEST_F(PassTest, DrawsWithTheChosenVariantAndItsConstants)
{
    IDirect3DSurface9* target = SharedRealDevice().CreateRenderTarget(64, 64);
    ASSERT_NE(target, nullptr);
    IDirect3DSurface9* previous = nullptr;
    // Kept to restore afterwards; GetRenderTarget adds a reference, released at the end.
    Real()->GetRenderTarget(0, &previous);
    Real()->SetRenderTarget(0, target);

    const VariablePtr selector = DwordVariable("Selector", 0);
    Pass pass;
    pass.AddRenderState(D3DRS_ZENABLE, D3DZB_FALSE, nullptr);
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddPixelShader(PixelShader(0), 0, selector);
    pass.AddPixelShader(PixelShader(1), 1, selector);
    EffectVariable red("Red", "Test");
    red.SetVector(D3DXVECTOR4(1, 0, 0, 1));
    EffectVariable green("Green", "Test");
    green.SetVector(D3DXVECTOR4(0, 1, 0, 1));
    // Registers c0 and c1 are the ones the two pixel shaders read, so choice 0 draws red and 1
    // draws green.
    pass.AddPixelShaderConstant(0, Pass::Float4, red);
    pass.AddPixelShaderConstant(1, Pass::Float4, green);

    // Corners at -0.5 and 63.5 cover every pixel of the 64 by 64 target; the blue vertex colour
    // differs from both expected results.
    const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0xFF0000FF},
                            {63.5f, -0.5f, 0.5f, 1.0f, 0xFF0000FF},
                            {-0.5f, 63.5f, 0.5f, 1.0f, 0xFF0000FF},
                            {63.5f, 63.5f, 0.5f, 1.0f, 0xFF0000FF}};
    std::vector<std::uint32_t> centres;
    for (DWORD choice : {0u, 1u}) {
        selector->SetDWORD(choice);
        Real()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Each draw is wrapped in its own level so the z and cull states are restored between
        // choices.
        Manager().PushStates();
        Real()->BeginScene();
        pass.Apply();
        // The pass binds no vertex shader, so the fixed-function FVF for pretransformed vertices
        // is set on the real device after Apply.
        Real()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        Real()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        Real()->EndScene();
        Manager().PopStates();
        const std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(target);
        ASSERT_EQ(pixels.size(), 64u * 64u);
        // Pixel at row 32, column 32; alpha is forced to FF so only the colour is compared.
        centres.push_back(pixels[32 * 64 + 32] | 0xFF000000);
    }
    // Red for choice 0 and green for choice 1, in A8R8G8B8 order.
    EXPECT_EQ(centres, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF00FF00}));

    Real()->SetRenderTarget(0, previous);
    if (previous)
        previous->Release();
    target->Release();
}

} // namespace

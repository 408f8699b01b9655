/*
 * Writes a snapshot of the Direct3D 9 device held by DeviceStateManager into a directory. The text
 * files hold the render states, the states of all eight texture stages, the manager's cached
 * world, view, projection and texture matrices, the material and the bound shader pointers; bound
 * textures are saved as BMP files. Two tables give each state a printed label and a ValueText
 * kind, and FormatValue turns the raw DWORD into text by that kind, using the ValueName tables for
 * enumerations. Each text file is opened through DumpFile, and a file that cannot be opened skips
 * only its own section.
 */
#include "Engine/DumpDeviceState.h"

#include "Engine/DeviceStateManager.h"
#include "Log.h"

#include <d3dx9.h>

#include <cstdio>
#include <cstring>

namespace {

// How a state's value is written.
enum class ValueText
{
    // A nonzero value prints True and zero prints False.
    Bool,
    // Prints eight hex digits after 0x; for example, 255 prints 0x000000ff.
    Hex,
    // Reads the DWORD's bits as a float; for example, 0x3f800000 prints 1.000000.
    Float,
    // This kind and the ones after it print the matching name from one ValueName table, or an
    // empty string when the value is not listed.
    FillMode,
    ShadeMode,
    Blend,
    Cull,
    Compare,
    FogMode,
    StencilOp,
    MaterialSource,
    VertexBlend,
    PatchEdge,
    BlendOp,
    TextureOp,
    TextureArg,
    TransformFlags
};

// One row of a dump table: the state's enum value, the label written before the equals sign, and
// how its value is formatted.
struct DumpedState
{
    // This is stored as a DWORD so that one struct serves both render states and texture stage
    // states, and it is cast back to the proper enum at the Get call.
    DWORD type;
    const char* name;
    ValueText text;
};

// Render states are written to RenderStates.txt in this order, one "Name = value" line each, so
// adding a row here is enough to dump another state.
const DumpedState kRenderStates[] = {
    {D3DRS_ZENABLE, "ZEnable", ValueText::Bool},
    {D3DRS_FILLMODE, "FillMode", ValueText::FillMode},
    {D3DRS_SHADEMODE, "ShadeMode", ValueText::ShadeMode},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", ValueText::Bool},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", ValueText::Bool},
    {D3DRS_LASTPIXEL, "LastPixel", ValueText::Bool},
    {D3DRS_SRCBLEND, "SrcBlend", ValueText::Blend},
    {D3DRS_DESTBLEND, "DestBlend", ValueText::Blend},
    {D3DRS_CULLMODE, "CullMode", ValueText::Cull},
    {D3DRS_ZFUNC, "ZFunc", ValueText::Compare},
    {D3DRS_ALPHAREF, "AlphaRef", ValueText::Hex},
    {D3DRS_ALPHAFUNC, "AlphaFunc", ValueText::Compare},
    {D3DRS_DITHERENABLE, "DitherEnable", ValueText::Bool},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", ValueText::Bool},
    {D3DRS_FOGENABLE, "FogEnable", ValueText::Bool},
    {D3DRS_SPECULARENABLE, "SpecularEnable", ValueText::Bool},
    {D3DRS_FOGCOLOR, "FogColor", ValueText::Hex},
    {D3DRS_FOGTABLEMODE, "FogTableMode", ValueText::FogMode},
    {D3DRS_FOGSTART, "FogStart", ValueText::Float},
    {D3DRS_FOGEND, "FogEnd", ValueText::Float},
    {D3DRS_FOGDENSITY, "FogDensity", ValueText::Float},
    {D3DRS_DEPTHBIAS, "DepthBias", ValueText::Hex},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", ValueText::Bool},
    {D3DRS_STENCILENABLE, "StencilEnable", ValueText::Bool},
    {D3DRS_STENCILFAIL, "StencilFail", ValueText::StencilOp},
    {D3DRS_STENCILZFAIL, "StencilZFail", ValueText::StencilOp},
    {D3DRS_STENCILPASS, "StencilPass", ValueText::StencilOp},
    {D3DRS_STENCILFUNC, "StencilFunc", ValueText::Compare},
    {D3DRS_STENCILREF, "StencilRef", ValueText::Hex},
    {D3DRS_STENCILMASK, "StencilMask", ValueText::Hex},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", ValueText::Hex},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", ValueText::Hex},
    {D3DRS_WRAP0, "Wrap0", ValueText::Hex},
    {D3DRS_WRAP1, "Wrap1", ValueText::Hex},
    {D3DRS_WRAP2, "Wrap2", ValueText::Hex},
    {D3DRS_WRAP3, "Wrap3", ValueText::Hex},
    {D3DRS_WRAP4, "Wrap4", ValueText::Hex},
    {D3DRS_WRAP5, "Wrap5", ValueText::Hex},
    {D3DRS_WRAP6, "Wrap6", ValueText::Hex},
    {D3DRS_WRAP7, "Wrap7", ValueText::Hex},
    {D3DRS_CLIPPING, "Clipping", ValueText::Bool},
    {D3DRS_LIGHTING, "Lighting", ValueText::Bool},
    {D3DRS_AMBIENT, "Ambient", ValueText::Hex},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", ValueText::FogMode},
    {D3DRS_COLORVERTEX, "ColorVertex", ValueText::Bool},
    {D3DRS_LOCALVIEWER, "LocalViewer", ValueText::Bool},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", ValueText::Bool},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", ValueText::MaterialSource},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", ValueText::MaterialSource},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", ValueText::MaterialSource},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", ValueText::MaterialSource},
    {D3DRS_VERTEXBLEND, "VertexBlend", ValueText::VertexBlend},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", ValueText::Bool},
    {D3DRS_POINTSIZE, "PointSize", ValueText::Float},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", ValueText::Float},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", ValueText::Bool},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", ValueText::Bool},
    {D3DRS_POINTSCALE_A, "PointScaleA", ValueText::Float},
    {D3DRS_POINTSCALE_B, "PointScaleB", ValueText::Float},
    {D3DRS_POINTSCALE_C, "PointScaleC", ValueText::Float},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultisampleAntialias", ValueText::Bool},
    {D3DRS_MULTISAMPLEMASK, "MustisampleMask", ValueText::Hex},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", ValueText::PatchEdge},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", ValueText::Bool},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", ValueText::Float},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", ValueText::Bool},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", ValueText::Bool},
    {D3DRS_TWEENFACTOR, "TweenFactor", ValueText::Float},
    {D3DRS_BLENDOP, "BlendOp", ValueText::BlendOp},
};

// Per-stage states, written once for each of the eight stages in TextureStageStates.txt.
const DumpedState kStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp", ValueText::TextureOp},
    {D3DTSS_COLORARG1, "ColorArg1", ValueText::TextureArg},
    {D3DTSS_COLORARG2, "ColorArg2", ValueText::TextureArg},
    {D3DTSS_ALPHAOP, "AlphaOp", ValueText::TextureOp},
    {D3DTSS_ALPHAARG1, "AlphaArg1", ValueText::TextureArg},
    {D3DTSS_ALPHAARG2, "AlphaArg2", ValueText::TextureArg},
    {D3DTSS_BUMPENVMAT00, "BumpenvMat00", ValueText::Float},
    {D3DTSS_BUMPENVMAT01, "BumpenvMat01", ValueText::Float},
    {D3DTSS_BUMPENVMAT10, "BumpenvMat10", ValueText::Float},
    {D3DTSS_BUMPENVMAT11, "BumpenvMat11", ValueText::Float},
    {D3DTSS_TEXCOORDINDEX, "TexcoordIndex", ValueText::Hex},
    {D3DTSS_BUMPENVLSCALE, "BumpenvScale", ValueText::Float},
    {D3DTSS_BUMPENVLOFFSET, "BumpenvLoffSet", ValueText::Float},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", ValueText::TransformFlags},
    {D3DTSS_COLORARG0, "ColorArg0", ValueText::TextureArg},
    {D3DTSS_ALPHAARG0, "AlphaArg0", ValueText::TextureArg},
    {D3DTSS_RESULTARG, "ResultArg", ValueText::TextureArg},
};

// Pairs a raw enumeration value with the name printed for it; Lookup searches tables of these in
// order.
struct ValueName
{
    DWORD value;
    const char* name;
};

const ValueName kFillModes[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}};
const ValueName kShadeModes[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}};
const ValueName kBlends[] = {
    {1, "Zero"},         {2, "One"},           {3, "SrcColor"},        {4, "InvSrcColor"}, {5, "SrcAlpha"},
    {6, "InvSrcAlpha"},  {7, "DestAlpha"},     {8, "InvDestAlpha"},    {9, "DestColor"},   {10, "InvDestColor"},
    {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"}, {13, "BothInvSrcAlpha"}};
const ValueName kCullModes[] = {{1, "None"}, {2, "Front"}, {3, "Back"}};
const ValueName kCompares[] = {{1, "Never"},   {2, "Less"},     {3, "Equal"},        {4, "LessEqual"},
                               {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"}};
// This table starts at 0, so a zero fog mode prints None rather than empty text.
const ValueName kFogModes[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
const ValueName kStencilOps[] = {{1, "Keep"},    {2, "Zero"},   {3, "Replace"}, {4, "IncrSat"},
                                 {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"},    {8, "Decr"}};
const ValueName kMaterialSources[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
// The values are not contiguous (255 and 256 follow 3), which is why Lookup searches for a match
// instead of indexing.
const ValueName kVertexBlends[] = {{0, "Disable"},  {1, "1Weights"},   {2, "2Weights"},
                                   {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"}};
const ValueName kPatchEdges[] = {{0, "Discrete"}, {1, "Continuous"}};
const ValueName kBlendOps[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};
const ValueName kTextureOps[] = {{1, "Disable"},
                                 {2, "SelectArg1"},
                                 {3, "SelectArg2"},
                                 {4, "Modulate"},
                                 {5, "Modulate2x"},
                                 {6, "Modulate4x"},
                                 {7, "Add"},
                                 {8, "AddSigned"},
                                 {9, "AddSigned2x"},
                                 {10, "Subtract"},
                                 {11, "AddSmooth"},
                                 {12, "BlendDiffuseAlpha"},
                                 {13, "BlendTextureAlpha"},
                                 {14, "BlendFactorAlpha"},
                                 {15, "BlendTextureAlphaPM"},
                                 {16, "BlendCurrentAlpha"},
                                 {17, "Premodulate"},
                                 {18, "ModulateAlpha_AddColor"},
                                 {19, "ModulateAlpha_AddAlpha"},
                                 {20, "ModulateInvAlpha_AddColor"},
                                 {21, "ModulateInvColor_AddAlpha"},
                                 {22, "BumpenvMap"},
                                 {23, "BumpenvMapLuminance"},
                                 {24, "DotProduct3"},
                                 {25, "MultiplyAdd"},
                                 {26, "Lerp"}};
// The whole value is matched, so an argument combined with a flag, for example 2 | 16 = 18, finds
// no entry and prints empty.
const ValueName kTextureArgs[] = {{0, "Diffuse"},     {1, "Current"},     {2, "Texture"},
                                  {3, "TFactor"},     {4, "Specular"},    {5, "Temp"},
                                  {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"}};
// A count combined with Projected, for example 3 | 256 = 259, likewise finds no entry and prints
// empty.
const ValueName kTransformFlags[] = {{0, "Disable"}, {1, "Count1"}, {2, "Count2"},
                                     {3, "Count3"},  {4, "Count4"}, {256, "Projected"}};

// Returns the name of the first entry whose value equals value, or an empty string when none does;
// the array reference lets N come from the table itself. For example, Lookup(kCullModes, 3) gives
// Back and Lookup(kCullModes, 0) gives empty.
template <std::size_t N> std::string Lookup(const ValueName (&table)[N], DWORD value)
{
    for (const ValueName& entry : table)
        if (entry.value == value)
            return entry.name;
    return std::string();
}

// An unlisted enumeration value gives an empty string, and so does a kind outside the switch; the
// caller then still writes the line, with nothing after the equals sign.
std::string FormatValue(ValueText text, DWORD value)
{
    switch (text) {
    case ValueText::Bool:
        return value ? "True" : "False";
    case ValueText::Hex:
        return FormatString("0x%08x", static_cast<unsigned>(value));
    case ValueText::Float: {
        float number;
        // Copies the bits instead of converting the integer, because a cast would turn 0x3f800000
        // into 1065353216.0 rather than 1.0.
        std::memcpy(&number, &value, sizeof(number));
        return FormatString("%f", number);
    }
    case ValueText::FillMode:
        return Lookup(kFillModes, value);
    case ValueText::ShadeMode:
        return Lookup(kShadeModes, value);
    case ValueText::Blend:
        return Lookup(kBlends, value);
    case ValueText::Cull:
        return Lookup(kCullModes, value);
    case ValueText::Compare:
        return Lookup(kCompares, value);
    case ValueText::FogMode:
        return Lookup(kFogModes, value);
    case ValueText::StencilOp:
        return Lookup(kStencilOps, value);
    case ValueText::MaterialSource:
        return Lookup(kMaterialSources, value);
    case ValueText::VertexBlend:
        return Lookup(kVertexBlends, value);
    case ValueText::PatchEdge:
        return Lookup(kPatchEdges, value);
    case ValueText::BlendOp:
        return Lookup(kBlendOps, value);
    case ValueText::TextureOp:
        return Lookup(kTextureOps, value);
    case ValueText::TextureArg:
        return Lookup(kTextureArgs, value);
    case ValueText::TransformFlags:
        return Lookup(kTransformFlags, value);
    }
    return std::string();
}

// Closes the file when the dump step ends.
class DumpFile
{
public:
    // Appends name to directory without adding a separator, so every name passed here begins with
    // a backslash. The file is opened for writing in text mode, which replaces any earlier file,
    // and the handle is null when opening fails.
    DumpFile(const std::string& directory, const char* name) : m_pFile(std::fopen((directory + name).c_str(), "wt")) {}
    ~DumpFile()
    {
        if (m_pFile)
            std::fclose(m_pFile);
    }
    // A copy would close the same FILE a second time.
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;
    std::FILE* Get() const { return m_pFile; }

private:
    std::FILE* m_pFile;
};

// Prints the matrix row by row, with four values per line and a space after each.
void WriteMatrix(std::FILE* file, const D3DMATRIX& matrix)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            std::fprintf(file, "%f ", matrix.m[row][column]);
        std::fprintf(file, "\n");
    }
}

// Takes over the caller's reference: the surface is released after the save whether or not the
// save worked, so callers must not release it again.
void SaveSurface(const std::string& path, IDirect3DSurface9* surface)
{
    if (!surface)
        return;
    D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
    surface->Release();
}

// Walks stages 0 to 7 and stops at the first stage with no texture or a failed query, so textures
// bound after a gap are not written. A 2D texture writes every mip level and a cube texture writes
// every level of all six faces; other resource types write nothing but are still released.
void DumpTextures(IDirect3DDevice9* device, const std::string& directory)
{
    // Indexed by the face number that is cast to D3DCUBEMAP_FACES, so the order has to follow that
    // enum.
    static const char* const kFaceNames[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (DWORD stage = 0; stage < 8; ++stage) {
        IDirect3DBaseTexture9* texture = nullptr;
        if (FAILED(device->GetTexture(stage, &texture)) || !texture)
            return;
        const D3DRESOURCETYPE type = texture->GetType();
        const DWORD levels = texture->GetLevelCount();
        if (type == D3DRTYPE_TEXTURE) {
            auto* flat = static_cast<IDirect3DTexture9*>(texture);
            for (DWORD level = 0; level < levels; ++level) {
                IDirect3DSurface9* surface = nullptr;
                // For example, stage 1 at level 2 is saved as Texture_1_2.bmp in the directory.
                if (SUCCEEDED(flat->GetSurfaceLevel(level, &surface)))
                    SaveSurface(directory + FormatString("\\Texture_%u_%u.bmp", static_cast<unsigned>(stage),
                                                         static_cast<unsigned>(level)),
                                surface);
            }
        } else if (type == D3DRTYPE_CUBETEXTURE) {
            auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
            for (DWORD level = 0; level < levels; ++level)
                for (int face = 0; face < 6; ++face) {
                    IDirect3DSurface9* surface = nullptr;
                    // For example, stage 0, face 3 at level 0 is saved as Texture_0_NegY_0.bmp.
                    if (SUCCEEDED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface)))
                        SaveSurface(directory + FormatString("\\Texture_%u_%s_%u.bmp", static_cast<unsigned>(stage),
                                                             kFaceNames[face], static_cast<unsigned>(level)),
                                    surface);
                }
        }
        // Drops the reference that GetTexture added.
        texture->Release();
    }
}

} // namespace

// Writes the sections in a fixed order. When a Get call fails, the value it was given stays as
// initialised and is printed as it is.
void DumpDeviceState(const char* directory)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    IDirect3DDevice9* device = manager.GetDevice();
    // Without a directory the file names would start at the root of the drive.
    if (!directory || !*directory)
        return;
    const std::string dir = directory;
    // An existing directory is reused and files of the same name are overwritten. The directory is
    // created even when there is no device, and the function returns right after.
    CreateDirectoryA(dir.c_str(), nullptr);
    if (!device)
        return;

    // The DumpFile lives only for this if statement, so each file is closed before the next
    // section opens.
    if (DumpFile file(dir, "\\RenderStates.txt"); file.Get()) {
        for (const DumpedState& state : kRenderStates) {
            DWORD value = 0;
            // If this call fails, value stays 0; a Bool state then prints False.
            device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state.type), &value);
            std::fprintf(file.Get(), "%s = %s\n", state.name, FormatValue(state.text, value).c_str());
        }
    }

    if (DumpFile file(dir, "\\TextureStageStates.txt"); file.Get()) {
        // Each stage gets a "Stage:" header and then one tab-indented line for each entry of
        // kStageStates.
        for (DWORD stage = 0; stage < 8; ++stage) {
            std::fprintf(file.Get(), "Stage: %u\n", static_cast<unsigned>(stage));
            for (const DumpedState& state : kStageStates) {
                DWORD value = 0;
                device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state.type), &value);
                std::fprintf(file.Get(), "\t%s = %s\n", state.name, FormatValue(state.text, value).c_str());
            }
        }
    }

    if (DumpFile file(dir, "\\Matrices.txt"); file.Get()) {
        std::fprintf(file.Get(), "World:\n");
        // The matrices are taken from manager.CachedTransform, not read back from the device.
        WriteMatrix(file.Get(), *manager.CachedTransform(D3DTS_WORLD));
        std::fprintf(file.Get(), "View:\n");
        WriteMatrix(file.Get(), *manager.CachedTransform(D3DTS_VIEW));
        std::fprintf(file.Get(), "Projections:\n");
        WriteMatrix(file.Get(), *manager.CachedTransform(D3DTS_PROJECTION));
        // Texture matrices 0 to 7 are the enum values that follow D3DTS_TEXTURE0 in order, headed
        // Texture00 to Texture07.
        for (int i = 0; i < 8; ++i) {
            std::fprintf(file.Get(), "Texture%02i:\n", i);
            WriteMatrix(file.Get(), *manager.CachedTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i)));
        }
    }

    // Writes BMP files only, beside the text files, so no DumpFile is opened here.
    DumpTextures(device, dir);

    if (DumpFile file(dir, "\\Material.txt"); file.Get()) {
        // Zeroed first so that a failed GetMaterial prints all zeros.
        D3DMATERIAL9 material = {};
        device->GetMaterial(&material);
        const D3DCOLORVALUE& a = material.Ambient;
        const D3DCOLORVALUE& d = material.Diffuse;
        const D3DCOLORVALUE& e = material.Emissive;
        const D3DCOLORVALUE& s = material.Specular;
        std::fprintf(file.Get(), "Ambient: R:%f G:%f B:%f A:%f\n", a.r, a.g, a.b, a.a);
        std::fprintf(file.Get(), "Diffuse: R:%f G:%f B:%f A:%f\n", d.r, d.g, d.b, d.a);
        std::fprintf(file.Get(), "Emissive: R:%f G:%f B:%f A:%f\n", e.r, e.g, e.b, e.a);
        std::fprintf(file.Get(), "Specular: R:%f G:%f B:%f A:%f\n", s.r, s.g, s.b, s.a);
        std::fprintf(file.Get(), "Power: %f\n", material.Power);
    }

    if (DumpFile file(dir, "\\Shaders.txt"); file.Get()) {
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        // Each call adds a reference to a bound shader. Only the pointer value is written, a
        // missing shader prints as null, and both references are released below.
        device->GetVertexShader(&vertexShader);
        device->GetPixelShader(&pixelShader);
        std::fprintf(file.Get(), "VertexShader: 0x%p\n", static_cast<void*>(vertexShader));
        std::fprintf(file.Get(), "PixelShader: 0x%p\n", static_cast<void*>(pixelShader));
        if (vertexShader)
            vertexShader->Release();
        if (pixelShader)
            pixelShader->Release();
    }
}

// Builds one path part from objectName: backslashes, slashes and colons are dropped, each ".."
// pair is removed, and a mesh and pass suffix is added. For example, "scene/../box" becomes
// "scene..box" and then "scenebox", and with mesh 3 and pass 1 the result is
// "scenebox_Mesh03_Pass01". A null objectName counts as empty.
std::string DumpDirectoryName(const char* objectName, unsigned meshIndex, unsigned passIndex)
{
    std::string name;
    for (const char* c = objectName ? objectName : ""; *c; ++c)
        if (*c != '\\' && *c != '/' && *c != ':')
            name += *c;
    // The search starts again from the front after each erase, so an odd run of dots leaves one:
    // "a...b" becomes "a.b".
    for (std::string::size_type dots = name.find(".."); dots != std::string::npos; dots = name.find(".."))
        name.erase(dots, 2);
    return name + FormatString("_Mesh%02u_Pass%02u", meshIndex, passIndex);
}

/*
 * Translates effect-file text into Direct3D 9 state identifiers and state values. Upper-cased
 * names are looked up in tables for texture stage states, sampler states, render states and
 * transforms. Each state's value is then read by its own rule: a named constant, a decimal, hex or
 * octal integer, a float returned as its bit pattern, or TRUE/FALSE. Every reader returns 0 on
 * failure and appends a hint of what it expected to the caller's description, so callers detect
 * failure by the description growing, not by the value, since 0 is also a real setting.
 */
#include "Engine/EffectStateNames.h"

#include <d3d9.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Function-local statics: each table is built by the first call that needs it, safely
// against concurrent first calls.

const NamedValueTable& TextureStageStates()
{
    // Keys are the D3DTSS names without their prefix; any letter case works because lookups
    // upper-case the name first.
    static const NamedValueTable table = {
        {"COLOROP", D3DTSS_COLOROP},
        {"COLORARG1", D3DTSS_COLORARG1},
        {"COLORARG2", D3DTSS_COLORARG2},
        {"ALPHAOP", D3DTSS_ALPHAOP},
        {"ALPHAARG1", D3DTSS_ALPHAARG1},
        {"ALPHAARG2", D3DTSS_ALPHAARG2},
        {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00},
        {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01},
        {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10},
        {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11},
        {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX},
        {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE},
        {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET},
        {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS},
        {"COLORARG0", D3DTSS_COLORARG0},
        {"ALPHAARG0", D3DTSS_ALPHAARG0},
        {"RESULTARG", D3DTSS_RESULTARG},
    };
    return table;
}

const NamedValueTable& SamplerStates()
{
    // The ten sampler states that SamplerStateValue can read.
    static const NamedValueTable table = {
        {"ADDRESSU", D3DSAMP_ADDRESSU},       {"ADDRESSV", D3DSAMP_ADDRESSV},
        {"ADDRESSW", D3DSAMP_ADDRESSW},       {"BORDERCOLOR", D3DSAMP_BORDERCOLOR},
        {"MAGFILTER", D3DSAMP_MAGFILTER},     {"MINFILTER", D3DSAMP_MINFILTER},
        {"MIPFILTER", D3DSAMP_MIPFILTER},     {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS},
        {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL}, {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY},
    };
    return table;
}

const NamedValueTable& RenderStates()
{
    // Names drop the D3DRS_ prefix and any inner underscore, so D3DRS_POINTSIZE_MIN is spelled
    // "POINTSIZEMIN" and D3DRS_POINTSCALE_A "POINTSCALEA".
    static const NamedValueTable table = {
        {"ZENABLE", D3DRS_ZENABLE},
        {"FILLMODE", D3DRS_FILLMODE},
        {"SHADEMODE", D3DRS_SHADEMODE},
        {"ZWRITEENABLE", D3DRS_ZWRITEENABLE},
        {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE},
        {"LASTPIXEL", D3DRS_LASTPIXEL},
        {"SRCBLEND", D3DRS_SRCBLEND},
        {"DESTBLEND", D3DRS_DESTBLEND},
        {"CULLMODE", D3DRS_CULLMODE},
        {"ZFUNC", D3DRS_ZFUNC},
        {"ALPHAREF", D3DRS_ALPHAREF},
        {"ALPHAFUNC", D3DRS_ALPHAFUNC},
        {"DITHERENABLE", D3DRS_DITHERENABLE},
        {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE},
        {"FOGENABLE", D3DRS_FOGENABLE},
        {"SPECULARENABLE", D3DRS_SPECULARENABLE},
        {"FOGCOLOR", D3DRS_FOGCOLOR},
        {"FOGTABLEMODE", D3DRS_FOGTABLEMODE},
        {"FOGSTART", D3DRS_FOGSTART},
        {"FOGEND", D3DRS_FOGEND},
        {"FOGDENSITY", D3DRS_FOGDENSITY},
        {"DEPTHBIAS", D3DRS_DEPTHBIAS},
        {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE},
        {"STENCILENABLE", D3DRS_STENCILENABLE},
        {"STENCILFAIL", D3DRS_STENCILFAIL},
        {"STENCILZFAIL", D3DRS_STENCILZFAIL},
        {"STENCILPASS", D3DRS_STENCILPASS},
        {"STENCILFUNC", D3DRS_STENCILFUNC},
        {"STENCILREF", D3DRS_STENCILREF},
        {"STENCILMASK", D3DRS_STENCILMASK},
        {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK},
        {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR},
        {"WRAP0", D3DRS_WRAP0},
        {"WRAP1", D3DRS_WRAP1},
        {"WRAP2", D3DRS_WRAP2},
        {"WRAP3", D3DRS_WRAP3},
        {"WRAP4", D3DRS_WRAP4},
        {"WRAP5", D3DRS_WRAP5},
        {"WRAP6", D3DRS_WRAP6},
        {"WRAP7", D3DRS_WRAP7},
        {"CLIPPING", D3DRS_CLIPPING},
        {"LIGHTING", D3DRS_LIGHTING},
        {"AMBIENT", D3DRS_AMBIENT},
        {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE},
        {"COLORVERTEX", D3DRS_COLORVERTEX},
        {"LOCALVIEWER", D3DRS_LOCALVIEWER},
        {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS},
        {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE},
        {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE},
        {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE},
        {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE},
        {"VERTEXBLEND", D3DRS_VERTEXBLEND},
        {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE},
        {"POINTSIZE", D3DRS_POINTSIZE},
        {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN},
        {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE},
        {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE},
        {"POINTSCALEA", D3DRS_POINTSCALE_A},
        {"POINTSCALEB", D3DRS_POINTSCALE_B},
        {"POINTSCALEC", D3DRS_POINTSCALE_C},
        {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS},
        {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK},
        {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE},
        {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN},
        {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX},
        {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE},
        {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE},
        {"TWEENFACTOR", D3DRS_TWEENFACTOR},
        {"BLENDOP", D3DRS_BLENDOP},
    };
    return table;
}

const NamedValueTable& Transforms()
{
    // Only view, projection and the eight texture transforms can be named; any other transform
    // name is reported as a miss.
    static const NamedValueTable table = {
        {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
        {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
        {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
        {"TEXTURE7", D3DTS_TEXTURE7},
    };
    return table;
}

const NamedValueTable& TextureOps()
{
    static const NamedValueTable table = {
        {"DISABLE", D3DTOP_DISABLE},
        {"SELECTARG1", D3DTOP_SELECTARG1},
        {"SELECTARG2", D3DTOP_SELECTARG2},
        {"MODULATE", D3DTOP_MODULATE},
        {"MODULATE2X", D3DTOP_MODULATE2X},
        {"MODULATE4X", D3DTOP_MODULATE4X},
        {"ADD", D3DTOP_ADD},
        {"ADDSIGNED", D3DTOP_ADDSIGNED},
        {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
        {"SUBTRACT", D3DTOP_SUBTRACT},
        {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
        {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
        {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
        {"PREMODULATE", D3DTOP_PREMODULATE},
        {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
        {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
        {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
        {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
        {"LERP", D3DTOP_LERP},
    };
    return table;
}

// Texture arguments: single sources only, no modifier flags.
const NamedValueTable& TextureArguments()
{
    static const NamedValueTable table = {
        {"DIFFUSE", D3DTA_DIFFUSE},       {"CURRENT", D3DTA_CURRENT},   {"TEXTURE", D3DTA_TEXTURE},
        {"TFACTOR", D3DTA_TFACTOR},       {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},
        {"SELECTMASK", D3DTA_SELECTMASK},
    };
    return table;
}

const NamedValueTable& TexCoordIndexFlags()
{
    static const NamedValueTable table = {
        {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
        {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
        {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    };
    return table;
}

const NamedValueTable& TextureTransformFlags()
{
    // Combined flags are accepted only in these exact spellings, with no spaces around the bar:
    // "count2|projected" is found once upper-cased, "COUNT2 | PROJECTED" is not.
    static const NamedValueTable table = {
        {"DISABLE", D3DTTFF_DISABLE},
        {"COUNT1", D3DTTFF_COUNT1},
        {"COUNT2", D3DTTFF_COUNT2},
        {"COUNT3", D3DTTFF_COUNT3},
        {"COUNT4", D3DTTFF_COUNT4},
        {"PROJECTED", D3DTTFF_PROJECTED},
        {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
        {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
        {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
    };
    return table;
}

const NamedValueTable& TextureAddresses()
{
    static const NamedValueTable table = {
        {"WRAP", D3DTADDRESS_WRAP},     {"MIRROR", D3DTADDRESS_MIRROR},         {"CLAMP", D3DTADDRESS_CLAMP},
        {"BORDER", D3DTADDRESS_BORDER}, {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
    };
    return table;
}

const NamedValueTable& TextureFilters()
{
    static const NamedValueTable table = {
        {"NONE", D3DTEXF_NONE},
        {"POINT", D3DTEXF_POINT},
        {"LINEAR", D3DTEXF_LINEAR},
        {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
    };
    return table;
}

const NamedValueTable& DepthBufferTypes()
{
    // ZENABLE takes these names, not TRUE/FALSE through the boolean reader, so "USEW" is accepted.
    static const NamedValueTable table = {{"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW}};
    return table;
}

const NamedValueTable& FillModes()
{
    static const NamedValueTable table = {
        {"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}};
    return table;
}

const NamedValueTable& ShadeModes()
{
    static const NamedValueTable table = {
        {"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG}};
    return table;
}

const NamedValueTable& Blends()
{
    static const NamedValueTable table = {
        {"ZERO", D3DBLEND_ZERO},
        {"ONE", D3DBLEND_ONE},
        {"SRCCOLOR", D3DBLEND_SRCCOLOR},
        {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
        {"SRCALPHA", D3DBLEND_SRCALPHA},
        {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
        {"DESTALPHA", D3DBLEND_DESTALPHA},
        {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
        {"DESTCOLOR", D3DBLEND_DESTCOLOR},
        {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
        {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
        {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
        {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    };
    return table;
}

const NamedValueTable& CullModes()
{
    static const NamedValueTable table = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
    return table;
}

const NamedValueTable& CompareFunctions()
{
    static const NamedValueTable table = {
        {"NEVER", D3DCMP_NEVER},
        {"LESS", D3DCMP_LESS},
        {"EQUAL", D3DCMP_EQUAL},
        {"LESSEQUAL", D3DCMP_LESSEQUAL},
        {"GREATER", D3DCMP_GREATER},
        {"NOTEQUAL", D3DCMP_NOTEQUAL},
        {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
        {"ALWAYS", D3DCMP_ALWAYS},
    };
    return table;
}

const NamedValueTable& FogModes()
{
    static const NamedValueTable table = {
        {"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2}, {"LINEAR", D3DFOG_LINEAR}};
    return table;
}

const NamedValueTable& StencilOps()
{
    static const NamedValueTable table = {
        {"KEEP", D3DSTENCILOP_KEEP},       {"ZERO", D3DSTENCILOP_ZERO},       {"REPLACE", D3DSTENCILOP_REPLACE},
        {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
        {"INCR", D3DSTENCILOP_INCR},       {"DECR", D3DSTENCILOP_DECR},
    };
    return table;
}

const NamedValueTable& MaterialColorSources()
{
    static const NamedValueTable table = {
        {"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1}, {"COLOR2", D3DMCS_COLOR2}};
    return table;
}

const NamedValueTable& VertexBlendFlags()
{
    // Names that start with a digit, such as "2WEIGHTS", are plain keys like any other.
    static const NamedValueTable table = {
        {"DISABLE", D3DVBF_DISABLE},   {"1WEIGHTS", D3DVBF_1WEIGHTS}, {"2WEIGHTS", D3DVBF_2WEIGHTS},
        {"3WEIGHTS", D3DVBF_3WEIGHTS}, {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS},
    };
    return table;
}

const NamedValueTable& PatchEdgeStyles()
{
    static const NamedValueTable table = {{"DISCRETE", D3DPATCHEDGE_DISCRETE}, {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS}};
    return table;
}

const NamedValueTable& DebugMonitorTokens()
{
    static const NamedValueTable table = {{"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE}};
    return table;
}

const NamedValueTable& BlendOps()
{
    static const NamedValueTable table = {
        {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
        {"MIN", D3DBLENDOP_MIN}, {"MAX", D3DBLENDOP_MAX},
    };
    return table;
}

// Only ASCII letters change, so the result does not depend on the C locale.
std::string UpperCase(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

DWORD FromName(const NamedValueTable& table, const std::string& name, std::string& description)
{
    // The table keys are all upper case, so the name is upper-cased before the exact lookup.
    return FindNamedValue(table, UpperCase(name), description);
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A non-digit maps to 99, above any base, so every digit loop stops there; 'g' gives 99, 'F'
    // gives 15.
    return 99;
}

bool IsHexPrefix(const char* p)
{
    // A hex prefix needs a hex digit after the "x", so a bare "0x" is not one and its "0" is read
    // as an octal digit instead.
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
}

// One integer conversion in the manner of scanf: white space, a sign, then digits of the base
// (0: decimal, "0x" hexadecimal or leading-"0" octal; 16 also takes an optional "0x"). The
// value wraps to its low 32 bits; characters after the digits are ignored.
bool ScanInteger(const char* p, int base, DWORD& result)
{
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    // The sign is applied after the digits are read: "-1" gives 0xFFFFFFFF.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if ((base == 0 || base == 16) && IsHexPrefix(p)) {
        base = 16;
        p += 2;
    } else if (base == 0) {
        // A leading 0 selects octal, so "017" reads as 15 and "09" reads as 0, since the loop
        // stops at the 9.
        base = *p == '0' ? 8 : 10;
    }
    uint32_t value = 0;
    const char* digits = p;
    // Values wrap modulo 2^32 as digits accumulate, so an overlong number keeps only its low 32
    // bits.
    for (; DigitValue(*p) < base; ++p)
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitValue(*p));
    // With no digits read, result is left unchanged and the call fails.
    if (p == digits)
        return false;
    result = negative ? 0u - value : value;
    return true;
}

// The integer rule: "%i", then "0x" followed by hexadecimal digits.
bool ReadInteger(const std::string& text, DWORD& result)
{
    // "%i" rules: "0x1F" gives 31, "010" gives 8, " 42abc" gives 42.
    if (ScanInteger(text.c_str(), 0, result))
        return true;
    return text.compare(0, 2, "0x") == 0 && ScanInteger(text.c_str() + 2, 16, result);
}

DWORD IntegerValue(const std::string& text, std::string& description)
{
    DWORD value = 0;
    if (!ReadInteger(text, value))
        description += "dec or hex number";
    return value;
}

DWORD FloatValue(const std::string& text, std::string& description)
{
    char* end = nullptr;
    // Leading white space is skipped and text after the number is ignored, so "1.5f" reads as 1.5.
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        description += "float number";
        return 0;
    }
    DWORD bits = 0;
    // The float's bits are returned unchanged: "1.0" gives 0x3F800000, the IEEE 754
    // single-precision pattern.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

DWORD BooleanValue(const std::string& text, std::string& description)
{
    // Case-insensitive; any other word, such as "yes" or "1", gives 0 with the hint.
    const std::string upper = UpperCase(text);
    if (upper == "TRUE")
        return 1;
    if (upper != "FALSE")
        description += "TRUE or FALSE";
    return 0;
}

DWORD TexCoordIndexValue(const std::string& text, std::string& description)
{
    DWORD value = 0;
    // An integer is tried first; names are looked up only when no integer can be read.
    if (ReadInteger(text, value))
        return value;
    std::string names;
    value = FromName(TexCoordIndexFlags(), text, names);
    // The hint is added only when the name lookup failed, which is when it listed the accepted
    // names.
    if (!names.empty())
        description += "Dec or Hex number or " + names;
    return value;
}

} // namespace

// The key must already be upper case. On a miss every table name is appended, comma-separated in
// the table's order, after whatever the description already holds, and 0 is returned; a found
// value may itself be 0, such as FALSE for ZENABLE.
DWORD FindNamedValue(const NamedValueTable& table, const std::string& key, std::string& description)
{
    const auto it = table.find(key);
    if (it != table.end())
        return it->second;
    bool first = true;
    for (const auto& entry : table) {
        if (!first)
            description += ", ";
        description += entry.first;
        first = false;
    }
    return 0;
}

// Each of these four lookups turns a state name into its identifier; the value is then read by the
// matching ...StateValue function.
DWORD TextureStageStateFromName(const std::string& name, std::string& description)
{
    return FromName(TextureStageStates(), name, description);
}

DWORD SamplerStateFromName(const std::string& name, std::string& description)
{
    return FromName(SamplerStates(), name, description);
}

DWORD RenderStateFromName(const std::string& name, std::string& description)
{
    return FromName(RenderStates(), name, description);
}

DWORD TransformFromName(const std::string& name, std::string& description)
{
    return FromName(Transforms(), name, description);
}

DWORD TextureStageStateValue(DWORD state, const std::string& value, std::string& description)
{
    // Each texture stage state in the name table has a case here, so the default 0, without a
    // hint, is reached only for an identifier that did not come from that table.
    switch (state) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return FromName(TextureOps(), value, description);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_RESULTARG:
        return FromName(TextureArguments(), value, description);
    case D3DTSS_TEXCOORDINDEX:
        // Either an integer, such as a coordinate set index, or one of the camera-space generation
        // names.
        return TexCoordIndexValue(value, description);
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        return FromName(TextureTransformFlags(), value, description);
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        // The bump-mapping matrix, scale and offset are floats passed as their bit patterns.
        return FloatValue(value, description);
    default:
        return 0;
    }
}

DWORD SamplerStateValue(DWORD state, const std::string& value, std::string& description)
{
    // As with texture stage states, every sampler state in the name table has a case here.
    switch (state) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return FromName(TextureAddresses(), value, description);
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        return FromName(TextureFilters(), value, description);
    case D3DSAMP_MIPMAPLODBIAS:
        return FloatValue(value, description);
    case D3DSAMP_BORDERCOLOR:
    case D3DSAMP_MAXMIPLEVEL:
    case D3DSAMP_MAXANISOTROPY:
        // Border color, mip level and anisotropy are integers; a color can be written in hex, such
        // as "0xFF00FF00".
        return IntegerValue(value, description);
    default:
        return 0;
    }
}

// The value comes before the state here, unlike the texture stage and sampler readers; each render
// state in the name table has a case below.
DWORD RenderStateValue(const std::string& value, DWORD state, std::string& description)
{
    switch (state) {
    case D3DRS_ZENABLE:
        // Takes the depth-buffer names, so "TRUE" gives D3DZB_TRUE rather than going through the
        // boolean reader.
        return FromName(DepthBufferTypes(), value, description);
    case D3DRS_FILLMODE:
        return FromName(FillModes(), value, description);
    case D3DRS_SHADEMODE:
        return FromName(ShadeModes(), value, description);
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        return FromName(Blends(), value, description);
    case D3DRS_CULLMODE:
        return FromName(CullModes(), value, description);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
        return FromName(CompareFunctions(), value, description);
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
        return FromName(FogModes(), value, description);
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
        return FromName(StencilOps(), value, description);
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
        return FromName(MaterialColorSources(), value, description);
    case D3DRS_VERTEXBLEND:
        return FromName(VertexBlendFlags(), value, description);
    case D3DRS_PATCHEDGESTYLE:
        return FromName(PatchEdgeStyles(), value, description);
    case D3DRS_DEBUGMONITORTOKEN:
        return FromName(DebugMonitorTokens(), value, description);
    case D3DRS_BLENDOP:
        return FromName(BlendOps(), value, description);
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
    case D3DRS_DEPTHBIAS:
        // These states hold floats, so their values go through as bit patterns.
        return FloatValue(value, description);
    case D3DRS_ALPHAREF:
    case D3DRS_FOGCOLOR:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_WRAP0:
    case D3DRS_WRAP1:
    case D3DRS_WRAP2:
    case D3DRS_WRAP3:
    case D3DRS_WRAP4:
    case D3DRS_WRAP5:
    case D3DRS_WRAP6:
    case D3DRS_WRAP7:
    case D3DRS_AMBIENT:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_MULTISAMPLEMASK:
    case D3DRS_COLORWRITEENABLE:
        // Masks, colors, references and wrap flags are read as integers, so a mask can be written
        // in hex.
        return IntegerValue(value, description);
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_DITHERENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
        // TRUE or FALSE only, in any letter case.
        return BooleanValue(value, description);
    default:
        return 0;
    }
}

/*
 * Tests how Direct3D 9 texture-stage, sampler, render-state and transform names, and the values
 * set on those states, convert from effect text to DWORD numbers, and what description each
 * converter writes when it does not understand the text. Small factories wrap every converter in
 * one Reader signature, text in and description out, so one case table can drive them all. The
 * first test checks single names and values against an expected number and description. The second
 * asks each name table for its full list by passing an empty name, splits that list, and checks
 * that each name converts back without failure and has a value rule.
 */
#include "Engine/EffectStateNames.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Reader = std::function<DWORD(const std::string&, std::string&)>;

// The name readers already take only text and an out-string, so the converter itself is returned
// as the Reader.
Reader TssName()
{
    return TextureStageStateFromName;
}
Reader SamplerName()
{
    return SamplerStateFromName;
}
Reader RenderName()
{
    return RenderStateFromName;
}
Reader TransformName()
{
    return TransformFromName;
}
// Value readers bind the state number in a lambda, so they fit the same Reader signature as the
// name readers.
Reader TssValue(DWORD state)
{
    return [state](const std::string& text, std::string& d) { return TextureStageStateValue(state, text, d); };
}
Reader SamplerValue(DWORD state)
{
    return [state](const std::string& text, std::string& d) { return SamplerStateValue(state, text, d); };
}
Reader RenderValue(DWORD state)
{
    // RenderStateValue takes the text before the state, unlike the other two value converters; the
    // lambda hides that different argument order.
    return [state](const std::string& text, std::string& d) { return RenderStateValue(text, state, d); };
}

// Expected descriptions are alphabetical names joined by a comma and a space; Split depends on
// that exact separator.
const char kStageStateNames[] = "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, "
                                "BUMPENVMAT00, BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, "
                                "COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, TEXTURETRANSFORMFLAGS";
const char kArgumentNames[] = "CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, TFACTOR";
// A combined flag such as COUNT2|PROJECTED is listed as one entry of its own, not built from its
// parts.
const char kTransformFlagNames[] = "COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, COUNT3|PROJECTED, "
                                   "COUNT4, COUNT4|PROJECTED, DISABLE, PROJECTED";
const char kCoordinateIndexNames[] = "CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR";
const char kTransformNames[] = "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, "
                               "TEXTURE7, VIEW";
const char kBlendNames[] = "BOTHINVSRCALPHA, BOTHSRCALPHA, DESTALPHA, DESTCOLOR, INVDESTALPHA, INVDESTCOLOR, "
                           "INVSRCALPHA, INVSRCCOLOR, ONE, SRCALPHA, SRCALPHASAT, SRCCOLOR, ZERO";
const char kSamplerNames[] = "ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, "
                             "MINFILTER, MIPFILTER, MIPMAPLODBIAS";

// The names of all render states, as an unknown one lists them.
std::string RenderStateList()
{
    std::string list;
    // An empty name matches no render state, so the converter fills list with every name; the
    // returned number is not needed.
    RenderStateFromName("", list);
    return list;
}

// A zero in expected is both the failure result and a real value, so the description tells them
// apart: "False" gives 0 with an empty description, while "1" gives 0 with "TRUE or FALSE".
struct NameCase
{
    const char* rule;
    Reader read;
    const char* text;
    DWORD expected;
    std::string description;
};

TEST(EffectStateNames, NamesAndValues)
{
    // Worked cases: "0x1FFFFFFFF" keeps its low 32 bits as 0xFFFFFFFF, "-1" as a stencil mask
    // wraps to 0xFFFFFFFF, and "-1" as a sampler float gives the IEEE pattern 0xBF800000.
    const std::vector<NameCase> cases = {
        {"state names ignore case", TssName(), "colorarg1", D3DTSS_COLORARG1, ""},
        {"state names ignore case", TssName(), "ColorArg1", D3DTSS_COLORARG1, ""},
        {"state names ignore case", TssName(), "COLORARG1", D3DTSS_COLORARG1, ""},
        {"white space is not trimmed; the full list is offered", TssName(), " ColorArg1", 0, kStageStateNames},
        {"CONSTANT is no texture-stage state name", TssName(), "Constant", 0, kStageStateNames},
        {"SRGBTEXTURE is no sampler state name", SamplerName(), "SRGBTexture", 0, kSamplerNames},
        {"render state names drop the underscores", RenderName(), "PointScaleA", D3DRS_POINTSCALE_A, ""},
        {"depth bias is the one render state above BLENDOP", RenderName(), "DepthBias", D3DRS_DEPTHBIAS, ""},
        {"no render state beyond BLENDOP but depth bias", RenderName(), "ScissorTestEnable", 0, RenderStateList()},
        {"there is no WORLD transform", TransformName(), "World", 0, kTransformNames},
        {"transform names", TransformName(), "texture3", D3DTS_TEXTURE3, ""},
        {"arguments by name", TssValue(D3DTSS_COLORARG1), "texture", D3DTA_TEXTURE, ""},
        {"a misspelt argument lists the arguments", TssValue(D3DTSS_COLORARG1), "Textur", 0, kArgumentNames},
        {"arguments do not combine", TssValue(D3DTSS_COLORARG1), "Texture|Complement", 0, kArgumentNames},
        {"operations by name", TssValue(D3DTSS_ALPHAOP), "Modulate2x", D3DTOP_MODULATE2X, ""},
        {"the combined transform flags are single entries", TssValue(D3DTSS_TEXTURETRANSFORMFLAGS), "Count2|Projected",
         0x102, ""},
        {"only that order combines", TssValue(D3DTSS_TEXTURETRANSFORMFLAGS), "Projected|Count2", 0,
         kTransformFlagNames},
        {"booleans ignore case", RenderValue(D3DRS_ALPHABLENDENABLE), "True", 1, ""},
        {"booleans ignore case", RenderValue(D3DRS_ALPHABLENDENABLE), "true", 1, ""},
        {"booleans ignore case", RenderValue(D3DRS_ALPHABLENDENABLE), "TRUE", 1, ""},
        {"false is a success of 0", RenderValue(D3DRS_ALPHABLENDENABLE), "False", 0, ""},
        {"a boolean is no number", RenderValue(D3DRS_ALPHABLENDENABLE), "1", 0, "TRUE or FALSE"},
        {"hexadecimal integers keep all 32 bits", RenderValue(D3DRS_TEXTUREFACTOR), "0xFF808080", 0xFF808080, ""},
        {"decimal integers", RenderValue(D3DRS_TEXTUREFACTOR), "255", 255, ""},
        {"a leading 0 reads octal", RenderValue(D3DRS_TEXTUREFACTOR), "010", 8, ""},
        {"hex digits need their 0x", RenderValue(D3DRS_TEXTUREFACTOR), "ff", 0, "dec or hex number"},
        {"a negative integer wraps", RenderValue(D3DRS_STENCILMASK), "-1", 0xFFFFFFFF, ""},
        {"white space before and text after a number", RenderValue(D3DRS_ALPHAREF), " 12abc", 12, ""},
        {"an integer too wide keeps its low 32 bits", RenderValue(D3DRS_AMBIENT), "0x1FFFFFFFF", 0xFFFFFFFF, ""},
        {"floats as their bit pattern", RenderValue(D3DRS_DEPTHBIAS), "-0.00001", 0xB727C5AC, ""},
        {"a zero float", RenderValue(D3DRS_DEPTHBIAS), "0.0", 0, ""},
        {"a zero float", TssValue(D3DTSS_BUMPENVMAT01), "0.0", 0, ""},
        {"a float needs a number", TssValue(D3DTSS_BUMPENVMAT01), "abc", 0, "float number"},
        {"coordinate indices by name", TssValue(D3DTSS_TEXCOORDINDEX), "CameraSpaceReflectionVector", 0x30000, ""},
        {"coordinate indices by number", TssValue(D3DTSS_TEXCOORDINDEX), "2", 2, ""},
        {"coordinate flags by number", TssValue(D3DTSS_TEXCOORDINDEX), "0x10000", 0x10000, ""},
        {"an unknown coordinate index", TssValue(D3DTSS_TEXCOORDINDEX), "Camera", 0,
         std::string("Dec or Hex number or ") + kCoordinateIndexNames},
        {"vertex blend names starting with digits", RenderValue(D3DRS_VERTEXBLEND), "Tweening", 255, ""},
        {"vertex blend names starting with digits", RenderValue(D3DRS_VERTEXBLEND), "0Weights", 256, ""},
        {"BLENDFACTOR is no blend", RenderValue(D3DRS_SRCBLEND), "BlendFactor", 0, kBlendNames},
        {"sampler addresses", SamplerValue(D3DSAMP_ADDRESSV), "MirrorOnce", D3DTADDRESS_MIRRORONCE, ""},
        {"sampler filters", SamplerValue(D3DSAMP_MINFILTER), "Anisotropic", D3DTEXF_ANISOTROPIC, ""},
        {"sampler integers", SamplerValue(D3DSAMP_MAXANISOTROPY), "16", 16, ""},
        {"sampler floats", SamplerValue(D3DSAMP_MIPMAPLODBIAS), "-1", 0xBF800000, ""},
        {"a state no name produces takes 0 without failure", TssValue(D3DTSS_CONSTANT), "anything", 0, ""},
        {"a state no name produces takes 0 without failure", RenderValue(D3DRS_SCISSORTESTENABLE), "TRUE", 0, ""},
    };
    for (const NameCase& c : cases) {
        // Each case starts from an empty description, so a message left by an earlier case cannot
        // make a success look like a failure.
        std::string description;
        const DWORD value = c.read(c.text, description);
        EXPECT_EQ(value, c.expected) << c.rule << ": \"" << c.text << "\"";
        EXPECT_EQ(description, c.description) << c.rule << ": \"" << c.text << "\"";
    }
}

// Cuts a list at each ", ". For "A, B" the first pass finds the separator at 1 and takes "A", then
// start is 3; the second finds none, takes "B" up to 4, and start 6 ends the loop. An empty list
// still gives one empty name.
std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound is inclusive so the name after the last separator, which has no separator of its
    // own, is still taken.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(", ", start), list.size());
        names.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return names;
}

// The list an unknown state name offers is the whole table, sorted; every name in it converts
// back to its number, and every state it names has a value rule that can fail.
TEST(EffectStateNames, EveryNamedStateHasAValueRule)
{
    // count pins each table's size, and value maps a state number to the Reader that converts text
    // for that state.
    struct Table
    {
        const char* kind;
        Reader name;
        std::function<Reader(DWORD)> value;
        std::size_t count;
    };
    const std::vector<Table> tables = {
        {"texture-stage states", TssName(), TssValue, 17},
        {"sampler states", SamplerName(), SamplerValue, 10},
        {"render states", RenderName(), RenderValue, 69},
    };
    for (const Table& t : tables) {
        std::string list;
        // The empty name fails and fills list with the whole table, which the checks below treat
        // as the set of known names.
        t.name("", list);
        const std::vector<std::string> names = Split(list);
        EXPECT_EQ(names.size(), t.count) << t.kind;
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << t.kind;
        for (const std::string& name : names) {
            std::string failure;
            const DWORD state = t.name(name, failure);
            EXPECT_EQ(failure, "") << t.kind << " " << name;
            std::string description;
            // "?" is a valid value for no rule, so a non-empty description shows the state has a
            // rule; a state without one returns 0 and leaves the description empty.
            t.value(state)("?", description);
            EXPECT_NE(description, "") << t.kind << " " << name << " takes any value";
        }
    }
    // Transforms take no values, so their list is only compared with the expected text, with no
    // per-name value check.
    std::string transforms;
    TransformFromName("", transforms);
    EXPECT_EQ(transforms, kTransformNames);
}

} // namespace

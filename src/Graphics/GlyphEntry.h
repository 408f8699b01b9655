// One character of a "fnt0" glyph font: where its image lies in the font texture, how it is
// placed and how far the pen moves, and the kerning towards the characters that may follow.
// A plain record filled by GlyphFont; it owns no device resources.
#pragma once

#include <map>
#include <vector>

struct GlyphEntry
{
    struct TexCoord
    {
        float u;
        float v;
    };

    // Kerning amount in pixels by the following character (as signed char, the file's order).
    std::map<signed char, int> kerning;
    // False for codes the font does not define: text drawing and measuring skip them.
    bool present = false;
    // Four per load, top-left, top-right, bottom-right, bottom-left; drawing uses the first four.
    std::vector<TexCoord> corners;
    float width = 0.0f; // texels, = pixels at scale 1
    float height = 0.0f;
    float du = 0.0f; // width / texture width
    float dv = 0.0f; // height / texture height
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    float advance = 0.0f;
};

// One character of a BMFont text font: its place on the page in texture units and its size,
// offsets and advance in font pixels. All zero for a character the description lacks.
#pragma once

struct BMFontGlyph
{
    float u = 0.0f;  // page x / page width
    float v = 0.0f;  // page y / page height
    float du = 0.0f; // width / page width
    float dv = 0.0f; // height / page height
    float width = 0.0f;
    float height = 0.0f;
    float xOffset = 0.0f;
    float yOffset = 0.0f; // the description's yoffset minus 7
    float xAdvance = 0.0f;
};

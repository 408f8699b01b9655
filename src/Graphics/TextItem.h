// One piece of screen text of a CachedText batch: the bytes, where their top-left lies
// (already snapped to a pixel centre), their colour and their scale. A plain record.
#pragma once

#include <string>

struct TextItem
{
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float scale = 1.0f; // 1 = the font's pixel size
};

// The walking object of the animation and unit tests: 61 matrix frames at 1/30 s over 0 to 2 s,
// frame i moving the object to x = i. Made in code, so the tests need no pack.
#pragma once

#include "Engine/Object.h"

#include <cmath>
#include <memory>

// A new "Walker" object with those frames.
inline std::unique_ptr<Object> MakeWalker()
{
    ScenePack::ObjectProperties properties;
    properties.set_name("Walker");
    properties.set_animtimestart(0);
    properties.set_animtimeend(2000);
    for (int i = 0; i <= 60; ++i) {
        ScenePack::MatrixFrame& frame = *properties.add_matrixframe();
        frame.set_time(static_cast<int>(std::lround(i * 1000.0 / 30.0)));
        const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(i), 0, 0, 1};
        for (float value : values)
            frame.mutable_matrix()->add_values(value);
    }
    return std::unique_ptr<Object>(new Object(properties));
}

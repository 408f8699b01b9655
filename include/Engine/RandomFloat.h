// The engine's random float: one draw of the C library's rand(), scaled into a range. It owns
// no generator and never seeds one: the program seeds rand() once at start, tests with srand.
#pragma once

// rand() / 32767 scaled onto [minimum, maximum], in single precision.
float RandomFloat(float minimum, float maximum);

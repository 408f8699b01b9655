/*
 * Maps std::rand linearly onto the range from minimum to maximum.
 */
#include "Engine/RandomFloat.h"

#include <cstdlib>

float RandomFloat(float minimum, float maximum)
{
    return static_cast<float>(std::rand()) / 32767.0f * (maximum - minimum) + minimum;
}

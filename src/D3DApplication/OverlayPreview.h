// A debug preview of a texture on the screen, switched on and placed by tuning values under a
// prefix (".Preview." and the like). It reads and creates tuning values and draws; it keeps
// nothing and owns neither the texture nor the tuning tree.
#pragma once

#include "TuningControl/TuningControl.h"

#include <d3d9.h>

// When prefix + "Enable" is non-zero, draws the texture alpha-blended at X, Y with Width and
// Height and the opacity Alpha (0 to 255), each created with its default (200, 10, 300, 300,
// 255) when missing. A "." is appended to the prefix unless it ends in one.
void LoadOverlayElementSettings(TuningControl::TuningControl* control, IDirect3DTexture9* texture,
                                const char* prefix);

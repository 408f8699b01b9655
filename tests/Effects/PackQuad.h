// A pack object made in code for the effect tests: one square mesh in the leaves vertex layout,
// so the tests need no generated pack.
#pragma once

#include "Scene.pb.h"

#include <d3dx9.h>

#include <string>

// A square of the size standing in the x-z plane at the position, facing -y, no material,
// vertices of position, normal and two coordinate sets (40 bytes): its base (bottom edge) has
// v = 1, its tips (top edge) v = 0.
ScenePack::GeomObject PackQuad(const std::string& name, const D3DXVECTOR3& position, float size);

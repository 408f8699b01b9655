// The surface-net file the player's grass and characters load instead of casting their net at
// start-up: the net of one mesh placed in the world, with the fingerprint of its vertices, in
// the player's net file format. It knows nothing of any particular scene and touches no disk.
#pragma once

#include "PackBuilder.h"

#include <string>

namespace PackBuilder {
// The whole file for a grid of widthCells × heightCells cells over the placed mesh's world box
// (up is +Z): a node wherever a vertical ray from above the box hits one of its triangles, at
// the nearest hit's height. Throws for a vertex format it cannot read or an empty mesh.
std::string SurfaceNetFile(const ScenePack::Mesh& mesh, const Matrix& world, int widthCells, int heightCells);
} // namespace PackBuilder

// Coherent noise for everything that wobbles: Ken Perlin's improved noise in three dimensions.
// Stateless apart from the permutation table built once on first use.
#pragma once

// About [-1, 1]; 0 at every integer lattice point.
float PerlinNoise3D(float x, float y, float z);

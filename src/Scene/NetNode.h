// One walkable point of a surface net and its directed links to neighbouring points. Nodes are
// created and owned by the net's grid and never shared between grids; a link only points at its
// target.
#pragma once

#include <d3dx9.h>

#include <cstdint>
#include <vector>

struct NetNode;

struct NetLink
{
    float weight = 0.0f;
    NetNode* target = nullptr;
};

struct NetNode
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Wave number of the last path search.
    int32_t wave = 0;
    std::vector<NetLink> links;
    // Largest float while the net is being built, 0 once it is complete.
    float spare = 0.0f;

    D3DXVECTOR3 GetPosition() const { return D3DXVECTOR3(x, y, z); }
    const std::vector<NetLink>& GetLinks() const { return links; }
};

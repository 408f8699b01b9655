// A named set of nodes of one surface net (the nodes around a bench, inside a yard) from which
// characters draw random destinations. It holds node pointers only: the nodes and the
// collection itself belong to the net's grid.
#pragma once

#include "NetNode.h"

#include <string>
#include <vector>

class GeomObject;
class NetBounds;

class NodeCollection
{
public:
    NodeCollection(NetBounds* owner, const std::string& name) : m_pOwner(owner), m_Name(name) {}

    void AddNode(NetNode* node) { m_Nodes.push_back(node); }
    // Appends every node of the net's node list within radius of the position (3D, bounds
    // included), again when it is already a member.
    void AddNodesByPosition(float radius, const D3DXVECTOR3& position);
    // Filling from an object's box is not available: logs so and adds nothing.
    void AddNodes(GeomObject* area);
    // Null when empty; members that appear twice are twice as likely.
    NetNode* GetRandomNode() const;

    const std::string& GetName() const { return m_Name; }
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }

private:
    NetBounds* m_pOwner;
    std::string m_Name;
    std::vector<NetNode*> m_Nodes;
};

/*
 * Fills a named node collection from its owning net and draws random members from it.
 * AddNodesByPosition scans the owner's flattened node list. GetRandomNode picks among everything
 * appended so far, duplicates included.
 */
#include "NodeCollection.h"

#include "Log.h"
#include "NetBounds.h"

#include <cstdlib>

void NodeCollection::AddNodesByPosition(float radius, const D3DXVECTOR3& position)
{
    // Nothing is added until the owner's node list has been built, so calling before BuildNodeList
    // leaves the collection unchanged.
    if (!m_pOwner->IsNodeListBuilt())
        return;
    const int count = m_pOwner->GetNodeCount();
    for (int i = 0; i < count; ++i) {
        NetNode* node = m_pOwner->GetNodeByIndex(i);
        const D3DXVECTOR3 offset = node->GetPosition() - position;
        if (D3DXVec3Length(&offset) <= radius)
            m_Nodes.push_back(node);
    }
}

void NodeCollection::AddNodes(GeomObject*)
{
    LogPrintf(&g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

NetNode* NodeCollection::GetRandomNode() const
{
    if (m_Nodes.empty())
        return nullptr;
    // The pick is std::rand() modulo the member count.
    return m_Nodes[static_cast<std::size_t>(std::rand()) % m_Nodes.size()];
}

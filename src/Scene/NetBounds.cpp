/*
 * Builds and queries a grid of surface-net nodes. InitGrid sizes rows of empty slots, and AddNode
 * fills a slot with a node placed at its cell corner and widens the height range. BuildLinks
 * connects each node to up to eight neighbours and weighs the links, and BuildNodeList flattens
 * the grid row by row. A path search runs in steps: ResetSearch marks every node unvisited and
 * seeds the frontier with the start, repeated ExpandWave calls label nodes outward until the goal
 * is labelled or the frontier empties, and TracePath follows the labels back. Named collections
 * are found by name and created on first use.
 */
#include "NetBounds.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdlib>

namespace {

// Far outside any grid a file may describe, yet safe to square and to add small numbers to.
constexpr float kFarCell = 16777216.0f;

} // namespace

// The height range is not reset, so it still covers the nodes of any earlier grid.
void NetBounds::Clear()
{
    m_Collections.clear();
    m_Rows.clear();
    m_NodeList.clear();
    m_bNodeListBuilt = false;
    m_CurrentFrontier.clear();
    m_NextFrontier.clear();
    m_bFound = false;
}

void NetBounds::InitGrid(float originX, float originY, float extentX, float extentY, int positionsX, int positionsY)
{
    m_Rows.clear();
    m_NodeList.clear();
    m_bNodeListBuilt = false;
    m_CurrentFrontier.clear();
    m_NextFrontier.clear();
    // There is one cell fewer than positions on each axis: positionsX = 5 with extentX = 100 gives
    // 4 cells and m_fCellX = 25.
    m_nWidthCells = positionsX - 1;
    m_nHeightCells = positionsY - 1;
    m_fOriginX = originX;
    m_fOriginY = originY;
    m_fExtentX = extentX;
    m_fExtentY = extentY;
    m_fCellX = extentX / static_cast<float>(m_nWidthCells);
    m_fCellY = extentY / static_cast<float>(m_nHeightCells);
    // With zero or negative cell counts m_Rows stays empty, so every later slot index is out of
    // range: AddNode and RemoveNode do nothing and GetNode returns null.
    if (m_nWidthCells <= 0 || m_nHeightCells <= 0)
        return;
    // Rows are indexed by y and columns by x; each slot starts as an empty pointer.
    m_Rows.resize(positionsY);
    for (auto& row : m_Rows)
        row.resize(positionsX);
}

void NetBounds::AddNode(int row, int col, float z)
{
    // Casting to unsigned turns a negative index into a huge one, so one comparison rejects both
    // negative and too-large indices.
    if (static_cast<unsigned>(row) >= m_Rows.size() || static_cast<unsigned>(col) >= m_Rows[row].size())
        return;
    std::unique_ptr<NetNode> node(new NetNode);
    // The node sits on the cell corner: col 2 with a cell of 25 and origin 10 gives x = 60.
    node->x = static_cast<float>(col) * m_fCellX + m_fOriginX;
    node->y = static_cast<float>(row) * m_fCellY + m_fOriginY;
    node->z = z;
    node->wave = 0;
    // FLT_MAX marks the node as still under construction until FinishNodes sets it to 0.
    node->spare = FLT_MAX;
    node->links.reserve(8);
    // The height range starts inverted at the float extremes, so the first node sets both ends.
    if (z > m_fMaxHeight)
        m_fMaxHeight = z;
    if (z < m_fMinHeight)
        m_fMinHeight = z;
    // Assigning over an occupied slot deletes the node that was there.
    m_Rows[row][col] = std::move(node);
}

void NetBounds::RemoveNode(int row, int col)
{
    if (static_cast<unsigned>(row) < m_Rows.size() && static_cast<unsigned>(col) < m_Rows[row].size())
        m_Rows[row][col].reset();
}

NetNode* NetBounds::GetNode(int row, int col) const
{
    if (static_cast<unsigned>(row) >= m_Rows.size() || static_cast<unsigned>(col) >= m_Rows[row].size())
        return nullptr;
    return m_Rows[row][col].get();
}

void NetBounds::Link(NetNode* node, int row, int col)
{
    // Precondition: the slot holds a node. BuildLinks checks this before every call.
    NetNode* target = GetNode(row, col);
    const D3DXVECTOR3 offset = target->GetPosition() - node->GetPosition();
    // The 3D distance stored here is only provisional, because BuildLinks overwrites every weight
    // in its second pass.
    node->links.push_back({D3DXVec3Length(&offset), target});
}

void NetBounds::BuildLinks()
{
    const int rows = static_cast<int>(m_Rows.size());
    for (int r = 0; r < rows; ++r) {
        const int cols = static_cast<int>(m_Rows[r].size());
        for (int c = 0; c < cols; ++c) {
            NetNode* node = GetNode(r, c);
            if (!node)
                continue;
            const bool up = GetNode(r - 1, c) != nullptr;
            const bool right = GetNode(r, c + 1) != nullptr;
            const bool down = GetNode(r + 1, c) != nullptr;
            const bool left = GetNode(r, c - 1) != nullptr;
            // The straight neighbours are linked first, in the order up, right, down, left, and
            // the diagonals follow. GetLink and SetLinkWeight indices follow this order.
            if (up)
                Link(node, r - 1, c);
            if (right)
                Link(node, r, c + 1);
            if (down)
                Link(node, r + 1, c);
            if (left)
                Link(node, r, c - 1);
            // A diagonal is linked only when both straight neighbours beside it exist, so no link
            // cuts the corner of a missing node.
            if (up && left && GetNode(r - 1, c - 1))
                Link(node, r - 1, c - 1);
            if (up && right && GetNode(r - 1, c + 1))
                Link(node, r - 1, c + 1);
            if (down && left && GetNode(r + 1, c - 1))
                Link(node, r + 1, c - 1);
            if (down && right && GetNode(r + 1, c + 1))
                Link(node, r + 1, c + 1);
        }
    }
    // This runs as a second pass because a weight depends on the target's final link count. A
    // target with 8 links gives weight 1 and a corner target with 3 gives 6, so TracePath prefers
    // interior nodes. Links are appended, so a second BuildLinks call doubles them.
    for (auto& row : m_Rows)
        for (auto& node : row)
            if (node)
                for (NetLink& link : node->links)
                    link.weight = 9.0f - static_cast<float>(link.target->links.size());
}

void NetBounds::BuildNodeList()
{
    // After the first call nothing is added, even when nodes are added or removed later. Only
    // Clear and InitGrid reset the flag.
    if (m_bNodeListBuilt)
        return;
    for (auto& row : m_Rows)
        for (auto& node : row)
            if (node)
                m_NodeList.push_back(node.get());
    m_bNodeListBuilt = true;
}

void NetBounds::FinishNodes()
{
    for (auto& row : m_Rows)
        for (auto& node : row)
            if (node)
                node->spare = 0.0f;
}

NetNode* NetBounds::GetRandomNode()
{
    BuildNodeList();
    if (m_NodeList.empty())
        return nullptr;
    // The index is std::rand() modulo the count, so picks follow the process-wide rand seed.
    return m_NodeList[static_cast<std::size_t>(std::rand()) % m_NodeList.size()];
}

int NetBounds::ToCell(float offset, float cell)
{
    // Truncation toward zero maps both sides of the origin to cell 0: offset -10 with cell 25
    // gives -0.4 and then 0. A zero cell size gives ±infinity, which is clamped, or NaN for a zero
    // offset.
    const float index = offset / cell;
    if (std::isnan(index))
        return -static_cast<int>(kFarCell);
    // Clamping to ±2^24 keeps the float-to-int cast in range. The value is exact in a float.
    if (index >= kFarCell)
        return static_cast<int>(kFarCell);
    if (index <= -kFarCell)
        return -static_cast<int>(kFarCell);
    return static_cast<int>(index);
}

void NetBounds::ResetSearch(NetNode* start)
{
    m_bFound = false;
    // INT32_MAX marks a node as unvisited. Every node is reset, not only those reached by the last
    // search.
    for (auto& row : m_Rows)
        for (auto& node : row)
            if (node)
                node->wave = INT32_MAX;
    m_CurrentFrontier.clear();
    m_NextFrontier.clear();
    m_CurrentFrontier.push_back(start);
    // Precondition: start is non-null. The -1 label differs from INT32_MAX, so ExpandWave never
    // queues the start again.
    start->wave = -1;
}

void NetBounds::ExpandWave(int32_t wave, NetNode* goal)
{
    // Only unvisited targets are labelled and queued, so each node is labelled once per search, by
    // the first wave that reaches it.
    for (NetNode* node : m_CurrentFrontier) {
        for (const NetLink& link : node->links) {
            NetNode* target = link.target;
            if (target->wave != INT32_MAX)
                continue;
            target->wave = wave;
            m_NextFrontier.push_back(target);
            // Both frontiers are cleared on success, so HasFrontier is false both after success
            // and after the net is exhausted. IsFound tells the two apart.
            if (target == goal) {
                m_CurrentFrontier.clear();
                m_NextFrontier.clear();
                m_bFound = true;
                return;
            }
        }
    }
    // When no new node was reached, the current frontier ends up empty and the search is over
    // without the goal.
    m_CurrentFrontier.swap(m_NextFrontier);
    m_NextFrontier.clear();
}

bool NetBounds::TracePath(NetNode* start, NetNode* goal, std::vector<NetNode*>* path) const
{
    // The path is appended to whatever the vector already holds, and only that appended part is
    // later reversed or, on failure, removed.
    const std::size_t first = path->size();
    NetNode* current = goal;
    while (current != start) {
        path->push_back(current);
        NetNode* next = nullptr;
        float best = FLT_MAX;
        for (const NetLink& link : current->links) {
            // The start is recognised by identity rather than by label, so any link to it ends the
            // walk at once.
            if (link.target == start) {
                next = start;
                break;
            }
            // Each step goes to a neighbour labelled exactly one less than the current node,
            // taking the lowest weight; ties go to the earlier link. A goal labelled 3 steps
            // through nodes labelled 2, 1 and 0, then to the start.
            if (link.target->wave == current->wave - 1 && link.weight < best) {
                best = link.weight;
                next = link.target;
            }
        }
        if (!next) {
            path->resize(first);
            return false;
        }
        current = next;
    }
    path->push_back(start);
    std::reverse(path->begin() + first, path->end());
    return true;
}

NodeCollection* NetBounds::FindCollection(const std::string& name) const
{
    // Linear search that returns the first collection with this name.
    for (const auto& collection : m_Collections)
        if (collection->GetName() == name)
            return collection.get();
    return nullptr;
}

NodeCollection* NetBounds::CreateCollection(const std::string& name)
{
    // No check is made for an existing name. A second collection with the same name is never
    // returned by FindCollection, because the earlier one matches first.
    m_Collections.emplace_back(new NodeCollection(this, name));
    return m_Collections.back().get();
}

void NetBounds::AddNodeToCollection(const std::string& name, NetNode* node)
{
    // The collection is found by name, or created when no collection has that name.
    NodeCollection* collection = FindCollection(name);
    if (!collection)
        collection = CreateCollection(name);
    collection->AddNode(node);
}

void NetBounds::AddNodesToCollectionByPosition(float radius, const std::string& name, const D3DXVECTOR3& position)
{
    NodeCollection* collection = FindCollection(name);
    if (!collection)
        collection = CreateCollection(name);
    collection->AddNodesByPosition(radius, position);
}

void NetBounds::AddNodesToCollectionByBoundingBox(const std::string& name, GeomObject* area)
{
    NodeCollection* collection = FindCollection(name);
    if (!collection)
        collection = CreateCollection(name);
    collection->AddNodes(area);
}

NetNode* NetBounds::GetRandomNodeFromCollection(const std::string& name) const
{
    const NodeCollection* collection = FindCollection(name);
    // Null both when no collection has the name and when the collection is empty.
    return collection ? collection->GetRandomNode() : nullptr;
}

NetLink NetBounds::GetLink(const NetNode& node, int index)
{
    // Out of range gives a default link: weight 0 and a null target.
    if (index < 0 || static_cast<std::size_t>(index) >= node.links.size())
        return NetLink();
    return node.links[index];
}

void NetBounds::SetLinkWeight(NetNode* node, int index, float weight)
{
    // Out-of-range indices are ignored. The node itself must be non-null.
    if (index >= 0 && static_cast<std::size_t>(index) < node->links.size())
        node->links[index].weight = weight;
}

// The grid of a surface net: rows of node slots, the row-major node list, the grid's placement
// and extents, the working state of the path search and the named node collections. It owns
// every node, link and collection in it; it knows nothing of the geometry the net was made from.
#pragma once

#include "NetNode.h"
#include "NodeCollection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;

class NetBounds
{
public:
    NetBounds() = default;
    NetBounds(const NetBounds&) = delete;
    NetBounds& operator=(const NetBounds&) = delete;
    ~NetBounds() { Clear(); }

    // Drops every node, row, list and collection; the placement fields stay.
    void Clear();
    // Empty rows of positionsX slots per row, positionsY rows; nothing when either count of
    // cells comes out at 0 or below. Nodes of an earlier grid are dropped.
    void InitGrid(float originX, float originY, float extentX, float extentY, int positionsX, int positionsY);
    // Out-of-range indices (negatives too) do nothing.
    void AddNode(int row, int col, float z);
    // Deletes the node at the slot and empties it; the node list is not refilled.
    void RemoveNode(int row, int col);
    // Links every node to its existing neighbours, then weighs every link by its target.
    void BuildLinks();
    // Fills the row-major node list once; later calls do nothing.
    void BuildNodeList();
    // Sets every node's spare value to 0, once the net is complete.
    void FinishNodes();
    // Null out of range or where there is no node.
    NetNode* GetNode(int row, int col) const;
    // Fills the node list on first use; null when it is empty.
    NetNode* GetRandomNode();

    // The cell index of a grid-relative coordinate, truncated toward zero; values that are not
    // finite or very large come out far outside every grid.
    static int ToCell(float offset, float cell);
    int RowOf(float y) const { return ToCell(y - m_fOriginY, m_fCellY); }
    int ColOf(float x) const { return ToCell(x - m_fOriginX, m_fCellX); }

    // Path search: one breadth-first wave from the current frontier into the next one.
    void ResetSearch(NetNode* start);
    bool IsFound() const { return m_bFound; }
    bool HasFrontier() const { return !m_CurrentFrontier.empty(); }
    void ExpandWave(int32_t wave, NetNode* goal);
    // Appends the way back from the goal to the start, then reverses the list; false when the
    // labels give no way back.
    bool TracePath(NetNode* start, NetNode* goal, std::vector<NetNode*>* path) const;

    // Named collections.
    NodeCollection* FindCollection(const std::string& name) const;
    NodeCollection* CreateCollection(const std::string& name);
    void AddNodeToCollection(const std::string& name, NetNode* node);
    void AddNodesToCollectionByPosition(float radius, const std::string& name, const D3DXVECTOR3& position);
    void AddNodesToCollectionByBoundingBox(const std::string& name, GeomObject* area);
    NetNode* GetRandomNodeFromCollection(const std::string& name) const;

    // Accessors.
    float GetOriginX() const { return m_fOriginX; }
    float GetOriginY() const { return m_fOriginY; }
    float GetExtentX() const { return m_fExtentX; }
    float GetExtentY() const { return m_fExtentY; }
    float GetCellX() const { return m_fCellX; }
    float GetCellY() const { return m_fCellY; }
    int GetWidthCells() const { return m_nWidthCells; }
    int GetHeightCells() const { return m_nHeightCells; }
    float GetMaxX() const { return m_fOriginX + m_fExtentX; }
    float GetMaxY() const { return m_fOriginY + m_fExtentY; }
    float GetMaxHeight() const { return m_fMaxHeight; }
    float GetMinHeight() const { return m_fMinHeight; }
    bool IsNodeListBuilt() const { return m_bNodeListBuilt; }
    int GetNodeCount() const { return static_cast<int>(m_NodeList.size()); }
    NetNode* GetNodeByIndex(int index) const { return m_NodeList[index]; }
    const std::vector<NetNode*>& GetNodeList() const { return m_NodeList; }
    static int GetLinkCount(const NetNode& node) { return static_cast<int>(node.links.size()); }
    // A zero link beyond the end.
    static NetLink GetLink(const NetNode& node, int index);
    static void SetLinkWeight(NetNode* node, int index, float weight);

private:
    void Link(NetNode* node, int row, int col);

    std::vector<std::vector<std::unique_ptr<NetNode>>> m_Rows;
    std::vector<NetNode*> m_NodeList;
    bool m_bNodeListBuilt = false;
    float m_fExtentX = 0.0f;
    float m_fExtentY = 0.0f;
    float m_fCellX = 0.0f;
    float m_fCellY = 0.0f;
    float m_fOriginX = 0.0f;
    float m_fOriginY = 0.0f;
    int32_t m_nHeightCells = 0;
    int32_t m_nWidthCells = 0;
    float m_fMinHeight = 3.4028235e38f;
    float m_fMaxHeight = -3.4028235e38f;
    std::vector<NetNode*> m_CurrentFrontier;
    std::vector<NetNode*> m_NextFrontier;
    bool m_bFound = false;
    std::vector<std::unique_ptr<NodeCollection>> m_Collections;
};

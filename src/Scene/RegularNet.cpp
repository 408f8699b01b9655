/*
 * Builds a walkable grid of height nodes over a surface and answers queries on it. The grid comes
 * either from casting rays straight down from above the surface's bounding box at each grid
 * position, or from a binary file read back by Load. Generate and Load both end with the same
 * calls on m_Grid (BuildLinks, BuildNodeList, FinishNodes) and then set m_bInitialized, which most
 * queries check first. Save writes the header and node records that Load reads, along with a hash
 * of the source surface so that a file built from other geometry is refused. Path finding runs a
 * wave search inside m_Grid and can then thin the result with Simplify.
 */
#include "RegularNet.h"

#include "DebugInfo.h"
#include "Engine/MainStorage.h"
#include "Log.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies the float's bit pattern into an integer with memcpy. It is used both for hashing
// positions and for writing floats.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Decodes little-endian, so byte 0 is the least significant whatever the host's byte order: bytes
// 01 02 00 00 give 0x0201, which is 513.
uint32_t ReadU32(const unsigned char* data)
{
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

float ReadF32(const unsigned char* data)
{
    const uint32_t bits = ReadU32(data);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Appends the four bytes least significant first, the exact inverse of ReadU32.
void PutU32(std::vector<unsigned char>* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutF32(std::vector<unsigned char>* out, float value) { PutU32(out, FloatBits(value)); }

// Rejects NaN, infinities, zero and negatives, because Load uses extents and cell sizes as sizes
// of the grid.
bool IsPositiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 offset = a - b;
    return D3DXVec3Length(&offset);
}

const char kHashWarning[] =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

} // namespace

// XORs each position's x, y and z bit patterns into h0, h1 and h2. A null surface yields a default
// NetHash. XOR ignores order, and a position listed twice cancels itself out. Any mesh after the
// first sets all three words to zero, so only a surface with exactly one mesh gets a hash that
// depends on its positions.
NetHash NetHash::Of(const INetSurface* surface)
{
    NetHash hash;
    if (!surface)
        return hash;
    const unsigned meshes = surface->GetMeshCount();
    for (unsigned index = 0; index < meshes; ++index) {
        if (index > 0) {
            hash.h0 = hash.h1 = hash.h2 = 0;
            continue;
        }
        std::vector<D3DXVECTOR3> positions;
        if (!surface->GetMeshPositions(index, &positions))
            continue;
        for (const D3DXVECTOR3& position : positions) {
            hash.h0 ^= FloatBits(position.x);
            hash.h1 ^= FloatBits(position.y);
            hash.h2 ^= FloatBits(position.z);
        }
    }
    return hash;
}

// Clearing the vector of raw obstacle pointers does not delete the obstacles. The list is emptied
// before the grid is released.
RegularNet::~RegularNet()
{
    m_Obstacles.clear();
    Clear();
}

void RegularNet::Clear() { m_Grid.Clear(); }

// The grid is given one position more than cells along each axis, and the loops run to the cell
// count inclusive. Rays start 1 unit above the top of the bounding box so that they begin outside
// the surface, and a position whose ray misses gets no node. Obstacles must be added with
// AddObstacleObject before this call.
bool RegularNet::Generate(INetSurface* surface, int widthCells, int heightCells)
{
    if (!surface) {
        LogPrintf(&g_Log, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    D3DXVECTOR3 minimum, maximum;
    surface->GetBoundingBox(&minimum, &maximum);
    // The surface pointer is kept so that Save can hash the same surface later.
    m_pSource = surface;
    m_Grid.InitGrid(minimum.x, minimum.y, maximum.x - minimum.x, maximum.y - minimum.y, widthCells + 1,
                     heightCells + 1);
    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    for (int r = 0; r <= heightCells; ++r) {
        for (int c = 0; c <= widthCells; ++c) {
            const D3DXVECTOR3 origin(static_cast<float>(c) * m_Grid.GetCellX() + m_Grid.GetOriginX(),
                                     static_cast<float>(r) * m_Grid.GetCellY() + m_Grid.GetOriginY(),
                                     maximum.z + 1.0f);
            D3DXVECTOR3 hit;
            if (surface->IntersectRay(&hit, origin, down))
                m_Grid.AddNode(r, c, hit.z);
        }
    }
    // Obstacle nodes are removed before the links and the node list are built from the grid.
    RemoveObstacleNodes();
    m_Grid.BuildLinks();
    m_Grid.BuildNodeList();
    m_Grid.FinishNodes();
    m_bInitialized = true;
    return true;
}

// Tests every remaining node against each obstacle with a downward ray that starts just above the
// obstacle's box, and removes the node on a hit. The cost is one ray cast per obstacle per grid
// position.
void RegularNet::RemoveObstacleNodes()
{
    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    for (INetSurface* obstacle : m_Obstacles) {
        D3DXVECTOR3 minimum, maximum;
        obstacle->GetBoundingBox(&minimum, &maximum);
        for (int r = 0; r < m_Grid.GetHeightCells(); ++r) {
            for (int c = 0; c < m_Grid.GetWidthCells(); ++c) {
                const NetNode* node = m_Grid.GetNode(r, c);
                if (!node)
                    continue;
                D3DXVECTOR3 hit;
                if (obstacle->IntersectRay(&hit, D3DXVECTOR3(node->x, node->y, maximum.z + 1.0f), down))
                    m_Grid.RemoveNode(r, c);
            }
        }
    }
}

// Reads a file written by Save: a header of unsigned words and floats, followed by fixed-size node
// records. Each refusal is logged. The file is refused when it cannot be read or is shorter than
// the header. It is also refused when its format word or version differs, when it was hashed from
// other geometry, or when its cell counts differ from non-zero expected ones. Too large a grid,
// too few records, or non-positive or non-finite sizes are refused too. An expected count of zero
// accepts any stored count.
bool RegularNet::Load(const std::string& fileName, INetSurface* surface, int expectedWidthCells,
                      int expectedHeightCells)
{
    const NetHash hash = NetHash::Of(surface);
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return false;
    const uint32_t size = file->GetSize();
    std::vector<unsigned char> data(size);
    // An empty file skips Read and then fails the header-size test below. A non-empty read counts
    // only when Read returns 1.
    const bool read = size == 0 || file->Read(data.data(), size) == 1;
    storage->CloseFile(file);
    if (!read) {
        LogPrintf(&g_Log, "Error while loading surface %s, the file cannot be read.\n", fileName.c_str());
        return false;
    }
    if (size < kHeaderSize) {
        LogPrintf(&g_Log, "Error while loading surface %s, the file is shorter than its header (%u bytes).\n",
                  fileName.c_str(), static_cast<unsigned>(size));
        return false;
    }
    const unsigned char* header = data.data();
    // Header words in order: format 0, version 1, three hash words, then extents, cell sizes and
    // origin as floats, then the width and height cell counts.
    if (ReadU32(header) != 0) {
        LogPrintf(&g_Log, "Error while loading surface, bad surface format. \n");
        return false;
    }
    if (ReadU32(header + 4) != 1) {
        LogPrintf(&g_Log, "Error while loading surface, bad surface file header version. \n");
        return false;
    }
    NetHash stored;
    stored.h0 = ReadU32(header + 8);
    stored.h1 = ReadU32(header + 12);
    stored.h2 = ReadU32(header + 16);
    if (!(stored == hash)) {
        LogPrintf(&g_Log, "%s", kHashWarning);
        return false;
    }
    const float extentX = ReadF32(header + 20);
    const float extentY = ReadF32(header + 24);
    const float cellX = ReadF32(header + 28);
    const float cellY = ReadF32(header + 32);
    const float originX = ReadF32(header + 36);
    const float originY = ReadF32(header + 40);
    const uint32_t widthCells = ReadU32(header + 44);
    const uint32_t heightCells = ReadU32(header + 48);
    if ((expectedWidthCells != 0 && static_cast<uint32_t>(expectedWidthCells) != widthCells) ||
        (expectedHeightCells != 0 && static_cast<uint32_t>(expectedHeightCells) != heightCells)) {
        LogPrintf(&g_Log, "%s", kHashWarning);
        return false;
    }
    // Both stored counts are bounded before they are turned into int sizes for InitGrid.
    if (widthCells >= kMaxFilePositions || heightCells >= kMaxFilePositions) {
        LogPrintf(&g_Log, "Error while loading surface %s, a grid of %u x %u cells is too large.\n",
                  fileName.c_str(), static_cast<unsigned>(widthCells), static_cast<unsigned>(heightCells));
        return false;
    }
    // Computed in 64 bits so that (w + 1)(h + 1) cannot wrap: a grid of 2 × 3 cells has 3 × 4 = 12
    // positions.
    const uint64_t positions = (static_cast<uint64_t>(widthCells) + 1) * (static_cast<uint64_t>(heightCells) + 1);
    // Trailing bytes that do not fill a record are not counted. The subtraction cannot wrap
    // because size is at least kHeaderSize at this point.
    const uint64_t records = (size - kHeaderSize) / kRecordSize;
    if (positions > kFreeFilePositions + kPositionsPerRecord * records) {
        LogPrintf(&g_Log, "Error while loading surface %s, %u node records cannot fill a grid of %u x %u cells.\n",
                  fileName.c_str(), static_cast<unsigned>(records), static_cast<unsigned>(widthCells),
                  static_cast<unsigned>(heightCells));
        return false;
    }
    if (!IsPositiveFinite(extentX) || !IsPositiveFinite(extentY) || !IsPositiveFinite(cellX) ||
        !IsPositiveFinite(cellY) || !std::isfinite(originX) || !std::isfinite(originY)) {
        LogPrintf(&g_Log, "Error while loading surface %s, bad grid extents, cell sizes or origin.\n",
                  fileName.c_str());
        return false;
    }
    m_Grid.InitGrid(originX, originY, extentX, extentY, static_cast<int>(widthCells) + 1,
                    static_cast<int>(heightCells) + 1);
    // Each record holds row, column, x, y and z as Save writes them, but only row, column and z
    // are read. The loop condition stops before a partial trailing record.
    for (uint32_t offset = kHeaderSize; size - offset >= kRecordSize; offset += kRecordSize) {
        const unsigned char* record = header + offset;
        m_Grid.AddNode(static_cast<int>(ReadU32(record)), static_cast<int>(ReadU32(record + 4)), ReadF32(record + 16));
    }
    m_Grid.BuildLinks();
    m_Grid.BuildNodeList();
    m_Grid.FinishNodes();
    m_bInitialized = true;
    // Set only after a successful load, so that a later Save hashes the same surface that was
    // checked here.
    m_pSource = surface;
    return true;
}

// Writes records column by column, each column in row order, and only for positions that hold a
// node. Each record is row, column, x, y and z, 20 bytes in all. The file is written with the C
// runtime directly, not through the storage that Load reads from.
bool RegularNet::Save(const std::string& fileName) const
{
    if (!m_bInitialized) {
        LogPrintf(&g_Log, "Error while saving surface. Trying to save uninitialized surface.\n");
        return false;
    }
    const NetHash hash = NetHash::Of(m_pSource);
    std::vector<unsigned char> data;
    PutU32(&data, 0);
    PutU32(&data, 1);
    PutU32(&data, hash.h0);
    PutU32(&data, hash.h1);
    PutU32(&data, hash.h2);
    PutF32(&data, m_Grid.GetExtentX());
    PutF32(&data, m_Grid.GetExtentY());
    PutF32(&data, m_Grid.GetCellX());
    PutF32(&data, m_Grid.GetCellY());
    PutF32(&data, m_Grid.GetOriginX());
    PutF32(&data, m_Grid.GetOriginY());
    PutU32(&data, static_cast<uint32_t>(m_Grid.GetWidthCells()));
    PutU32(&data, static_cast<uint32_t>(m_Grid.GetHeightCells()));
    for (int c = 0; c <= m_Grid.GetWidthCells(); ++c) {
        for (int r = 0; r <= m_Grid.GetHeightCells(); ++r) {
            const NetNode* node = m_Grid.GetNode(r, c);
            if (!node)
                continue;
            PutU32(&data, static_cast<uint32_t>(r));
            PutU32(&data, static_cast<uint32_t>(c));
            PutF32(&data, node->x);
            PutF32(&data, node->y);
            PutF32(&data, node->z);
        }
    }
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file) {
        LogPrintf(&g_Log, "Error while saving surface. Cannot create file %s.\n", fileName.c_str());
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose can fail when it flushes buffered data, so its result also counts as a write failure.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        LogPrintf(&g_Log, "Error while saving surface. Cannot write file %s.\n", fileName.c_str());
        return false;
    }
    return true;
}

bool RegularNet::GetHeightAt(float x, float y, D3DXVECTOR3* position) const
{
    if (!m_bInitialized)
        return true;
    const int row = m_Grid.RowOf(y);
    const int col = m_Grid.ColOf(x);
    const NetNode* a = m_Grid.GetNode(row, col);
    const NetNode* b = m_Grid.GetNode(row, col + 1);
    const NetNode* c = m_Grid.GetNode(row + 1, col + 1);
    const NetNode* d = m_Grid.GetNode(row + 1, col);
    if (!a || !b || !c || !d)
        return false;
    const D3DXVECTOR3 A = a->GetPosition(), B = b->GetPosition(), C = c->GetPosition(), D = d->GetPosition();
    D3DXVECTOR3 n, plane;
    if (std::fabs(y - A.y) * (m_Grid.GetCellX() / m_Grid.GetCellY()) > std::fabs(x - A.x)) {
        const D3DXVECTOR3 u = C - D, v = A - D;
        D3DXVec3Cross(&n, &u, &v);
        plane = D;
    } else {
        const D3DXVECTOR3 u = C - B, v = A - B;
        D3DXVec3Cross(&n, &u, &v);
        plane = B;
    }
    D3DXVec3Normalize(&n, &n);
    // Solves the plane equation n · (p − plane) = 0 for z at the given x and y.
    const float z = plane.z - (n.x * (x - plane.x) + n.y * (y - plane.y)) / n.z;
    *position = D3DXVECTOR3(x, y, z);
    return true;
}

// When interpolation fails, falls back to the nearest node. It succeeds only if that node lies
// within cellX + cellY of *position.
bool RegularNet::GetSurfacePosition(float x, float y, D3DXVECTOR3* position) const
{
    if (!m_bInitialized)
        return true;
    if (GetHeightAt(x, y, position))
        return true;
    const NetNode* nearest = FindNearestNode(*position);
    if (!nearest)
        return false;
    return Distance(nearest->GetPosition(), *position) <= m_Grid.GetCellX() + m_Grid.GetCellY();
}

// Tries the cell's own position first, then its eight neighbours in the order of the (row, column)
// offsets in kOrder, and returns the first that holds a node.
NetNode* RegularNet::FindNodeAt(float x, float y) const
{
    if (!m_bInitialized)
        return nullptr;
    const int row = m_Grid.RowOf(y);
    const int col = m_Grid.ColOf(x);
    static const int kOrder[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& step : kOrder)
        if (NetNode* node = m_Grid.GetNode(row + step[0], col + step[1]))
            return node;
    return nullptr;
}

// For a point outside the grid, reach is how many cells it lies beyond the grid, taking the larger
// of the row and column distances. When reach squared is at least the node count, a linear scan of
// the node list returns the closest node by 3D distance, keeping the first on ties. Otherwise
// square rings around the cell are walked outward and the first node met is returned. That node is
// nearest by ring, not always by distance.
NetNode* RegularNet::FindNearestNode(const D3DXVECTOR3& position) const
{
    const int row = m_Grid.RowOf(position.y);
    const int col = m_Grid.ColOf(position.x);
    const int heightCells = m_Grid.GetHeightCells();
    const int widthCells = m_Grid.GetWidthCells();
    if (row < 0 || row >= heightCells || col < 0 || col >= widthCells) {
        const int64_t d = row < 0 ? -static_cast<int64_t>(row) : std::max<int64_t>(0, row - heightCells);
        const int64_t e = col < 0 ? -static_cast<int64_t>(col) : std::max<int64_t>(0, col - widthCells);
        const int64_t reach = std::max(d, e);
        const std::vector<NetNode*>& nodes = m_Grid.GetNodeList();
        if (reach * reach >= static_cast<int64_t>(nodes.size())) {
            NetNode* best = nullptr;
            float bestDistance = FLT_MAX;
            for (NetNode* node : nodes) {
                const float distance = Distance(node->GetPosition(), position);
                if (!best || distance < bestDistance) {
                    best = node;
                    bestDistance = distance;
                }
            }
            return best;
        }
    }
    if (NetNode* node = m_Grid.GetNode(row, col))
        return node;
    // The ring of side k starts at (top, left). With k = 3 it checks the top and bottom rows of 3,
    // then the one side cell in each column between them, 8 cells around the centre. Each pass
    // widens k by 2.
    int top = row - 1;
    int left = col - 1;
    int k = 3;
    // Bounds the walk, so a grid without nodes ends with null.
    const int rings = std::max(heightCells, widthCells) + 1;
    for (int ring = 0; ring < rings; ++ring) {
        for (int m = 0; m < k; ++m) {
            if (NetNode* node = m_Grid.GetNode(top, left + m))
                return node;
            if (NetNode* node = m_Grid.GetNode(top + k - 1, left + m))
                return node;
        }
        for (int m = 1; m <= k - 2; ++m) {
            if (NetNode* node = m_Grid.GetNode(top + m, left))
                return node;
            if (NetNode* node = m_Grid.GetNode(top + m, left + k - 1))
                return node;
        }
        k += 2;
        --top;
        --left;
    }
    return nullptr;
}

// True only when all four corners of the point's cell hold nodes, which are the same cells
// GetHeightAt needs.
bool RegularNet::IsFree(const D3DXVECTOR3& point) const
{
    const int row = m_Grid.RowOf(point.y);
    const int col = m_Grid.ColOf(point.x);
    return m_Grid.GetNode(row, col) && m_Grid.GetNode(row, col + 1) && m_Grid.GetNode(row + 1, col + 1) &&
           m_Grid.GetNode(row + 1, col);
}

NetNode* RegularNet::GetRandomNode()
{
    return m_bInitialized ? m_Grid.GetRandomNode() : nullptr;
}

// Measures distances between cell indices scaled by cell size, not between node positions, and
// treats both radii as inclusive. The scanned window is the box of cells within outerRadius of the
// centre cell, clamped to the grid. With cellX 2 and outerRadius 5 it spans 2.5 cells on each side
// of cx before rounding. Returns null when no node qualifies.
NetNode* RegularNet::GetRandomNodeInRing(float innerRadius, float outerRadius, const D3DXVECTOR3& centre) const
{
    if (!m_bInitialized)
        return nullptr;
    const float cellX = m_Grid.GetCellX();
    const float cellY = m_Grid.GetCellY();
    const int cx = m_Grid.ColOf(centre.x);
    const int cy = m_Grid.RowOf(centre.y);
    const int firstCol = std::max(0, NetBounds::ToCell(static_cast<float>(cx) - outerRadius / cellX, 1.0f));
    const int lastCol = std::min(NetBounds::ToCell(static_cast<float>(cx) + outerRadius / cellX, 1.0f),
                                 m_Grid.GetWidthCells() - 1);
    const int firstRow = std::max(0, NetBounds::ToCell(static_cast<float>(cy) - outerRadius / cellY, 1.0f));
    const int lastRow = std::min(NetBounds::ToCell(static_cast<float>(cy) + outerRadius / cellY, 1.0f),
                                 m_Grid.GetHeightCells() - 1);
    std::vector<NetNode*> candidates;
    for (int col = firstCol; col <= lastCol; ++col) {
        for (int row = firstRow; row <= lastRow; ++row) {
            NetNode* node = m_Grid.GetNode(row, col);
            if (!node)
                continue;
            const float dy = static_cast<float>(cy - row) * cellY;
            const float dx = static_cast<float>(cx - col) * cellX;
            const float distance = std::sqrt(dy * dy + dx * dx);
            if (distance >= innerRadius && distance <= outerRadius)
                candidates.push_back(node);
        }
    }
    if (candidates.empty())
        return nullptr;
    // rand() modulo the candidate count picks one candidate, using the C library's shared random
    // state.
    return candidates[static_cast<std::size_t>(std::rand()) % candidates.size()];
}

// Runs one path search from the first node in the list to each other node and stops at the first
// failure, so it costs one full search per node.
bool RegularNet::AllNodeReachable()
{
    const std::vector<NetNode*>& nodes = m_Grid.GetNodeList();
    if (nodes.empty()) {
        LogPrintf(&g_Log, "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        std::vector<NetNode*> path;
        if (!FindNodePath(nodes[0], nodes[i], &path, false)) {
            LogPrintf(&g_Log, "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

void RegularNet::DrawDebug(CDebugInfo& overlay) const
{
    if (!m_bInitialized)
        return;
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int r = 0; r <= m_Grid.GetHeightCells(); ++r)
        for (int c = 0; c <= m_Grid.GetWidthCells(); ++c)
            if (const NetNode* node = m_Grid.GetNode(r, c))
                for (const NetLink& link : node->links)
                    overlay.AddLine(node->GetPosition(), link.target->GetPosition(), kWhite);
}

void RegularNet::AddObstacleObject(INetSurface* obstacle)
{
    if (obstacle)
        m_Obstacles.push_back(obstacle);
}

// Appends to *path without clearing it. A start equal to the goal returns false, since FindPath
// handles that case itself. Waves are numbered from 1 and expanded until the goal is found or the
// frontier empties.
bool RegularNet::FindNodePath(NetNode* start, NetNode* goal, std::vector<NetNode*>* path, bool simplify)
{
    if (!start || !goal || start == goal)
        return false;
    m_Grid.ResetSearch(start);
    for (int32_t wave = 1; m_Grid.HasFrontier() && !m_Grid.IsFound(); ++wave)
        m_Grid.ExpandWave(wave, goal);
    if (!m_Grid.IsFound())
        return false;
    std::vector<NetNode*> trace;
    if (!m_Grid.TracePath(start, goal, &trace))
        return false;
    if (simplify)
        Simplify(&trace);
    path->insert(path->end(), trace.begin(), trace.end());
    return true;
}

// Removes the middle node of any three consecutive nodes whose outer two are closer than 1.5 ×
// (cellX + cellY), then retests from the same node. The first and last nodes always remain. With
// cell sizes of 1 the threshold is 3. For nodes at x = 0, 1, 2, 3 on a line, node 1 goes because 0
// to 2 is 2. Then 0 to 3 is 3, which is not below 3, so node 2 stays.
void RegularNet::Simplify(std::vector<NetNode*>* path) const
{
    const float threshold = 1.5f * (m_Grid.GetCellX() + m_Grid.GetCellY());
    std::size_t previous = 0;
    while (previous + 2 < path->size()) {
        if (Distance((*path)[previous]->GetPosition(), (*path)[previous + 2]->GetPosition()) < threshold)
            path->erase(path->begin() + static_cast<std::ptrdiff_t>(previous) + 1);
        else
            ++previous;
    }
}

// A start node that is itself the goal yields a one-node path and true.
bool RegularNet::FindPath(const D3DXVECTOR3& position, NetNode* goal, std::vector<NetNode*>* path, bool simplify)
{
    NetNode* start = GetNodeTowards(position, goal);
    if (!start)
        return false;
    if (start == goal) {
        path->push_back(goal);
        return true;
    }
    return FindNodePath(start, goal, path, simplify);
}

// Among the four corners of the cell containing position, picks the one whose direction from
// position is closest to the direction toward goal, that is, the largest cosine. Only cosines of 0
// or more are accepted, and a later corner wins a tie. A corner exactly at position is returned at
// once. Returns null when position equals the goal's position, and falls back to FindNearestNode
// when no corner is acceptable.
NetNode* RegularNet::GetNodeTowards(const D3DXVECTOR3& position, NetNode* goal) const
{
    if (!goal)
        return nullptr;
    const int row = m_Grid.RowOf(position.y);
    const int col = m_Grid.ColOf(position.x);
    const D3DXVECTOR3 towards = goal->GetPosition() - position;
    if (towards.x == 0.0f && towards.y == 0.0f && towards.z == 0.0f)
        return nullptr;
    const float towardsLength = D3DXVec3Length(&towards);
    NetNode* const corners[4] = {m_Grid.GetNode(row, col), m_Grid.GetNode(row, col + 1),
                                 m_Grid.GetNode(row + 1, col + 1), m_Grid.GetNode(row + 1, col)};
    NetNode* accepted = nullptr;
    float acceptedScore = 0.0f;
    for (NetNode* corner : corners) {
        if (!corner)
            continue;
        const D3DXVECTOR3 offset = corner->GetPosition() - position;
        if (offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f)
            return corner;
        const float score = D3DXVec3Dot(&offset, &towards) / (D3DXVec3Length(&offset) * towardsLength);
        if (accepted ? score >= acceptedScore : score >= 0.0f) {
            accepted = corner;
            acceptedScore = score;
        }
    }
    return accepted ? accepted : FindNearestNode(position);
}

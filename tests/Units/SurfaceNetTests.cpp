// The surface net over small triangle surfaces (1-unit cells over 10 × 10 units): generation with
// obstacles, links and weights, the ".bin" file with broken variants read through the main
// storage, height and node queries, node collections and the breadth-first path search.
#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"
#include "LogWatch.h"
#include "RegularNet.h"
#include "TempFolder.h"
#include "TriangleSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

float Flat(float, float) { return 0.0f; }
float Slope(float x, float y) { return 0.1f * x + 0.2f * y; }
// x times y: cells of this surface are not planar, so heights interpolated inside a cell differ
// from the surface's own.
float Saddle(float x, float y) { return x * y; }

// One mesh of 10 × 10 quads over (0, 0) to (10, 10).
TriangleSurface MakeSurface(float (*height)(float, float))
{
    TriangleSurface surface;
    // Ten quads each way over 10 units give 1-unit cells, matching nets generated with 10 × 10
    // cells.
    surface.AddGridMesh(0.0f, 0.0f, 10.0f, 10.0f, 10, 10, height);
    return surface;
}

// A flat square at height 5 over the given corners: something standing on the surface.
TriangleSurface MakeObstacle(float x0, float y0, float x1, float y1)
{
    TriangleSurface obstacle;
    obstacle.AddGridMesh(x0, y0, x1, y1, 1, 1, [](float, float) { return 5.0f; });
    return obstacle;
}

// Turns a node's position back into (row, column): row from y, column from x, each the rounded
// offset from the origin over the cell size. A null node gives (−1, −1), so missing nodes compare
// too.
std::pair<int, int> CellOf(const RegularNet& net, const NetNode* node)
{
    if (!node)
        return {-1, -1};
    return {static_cast<int>(std::lround((node->y - net.GetGrid().GetOriginY()) / net.GetGrid().GetCellY())),
            static_cast<int>(std::lround((node->x - net.GetGrid().GetOriginX()) / net.GetGrid().GetCellX()))};
}

std::vector<std::pair<int, int>> Cells(const RegularNet& net, const std::vector<NetNode*>& nodes)
{
    std::vector<std::pair<int, int>> cells;
    for (const NetNode* node : nodes)
        cells.push_back(CellOf(net, node));
    return cells;
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector.
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // Truncates first, so a shorter byte list replaces the whole file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian, low byte first: 4097 is written as 01 10 00 00.
void PutU32(std::vector<unsigned char>* bytes, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*bytes)[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes a float's bit pattern through PutU32, so NaN and infinity can be planted in a header.
void PutF32(std::vector<unsigned char>* bytes, std::size_t offset, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(bytes, offset, bits);
}

uint32_t GetU32(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// Net files in a temporary folder, reachable by name through the main storage.
class NetFileTest : public ::testing::Test
{
protected:
    // The disk storage points at a fresh temporary folder; SetUp adds it to the main storage so
    // Load finds files by bare name, and TearDown removes it so no later test sees this folder.
    NetFileTest() : m_Folder("osvnet") { m_Disk.SetPath(m_Folder.Path()); }
    void SetUp() override { Storage::GetMainStorage()->AddStorage(&m_Disk, true); }
    void TearDown() override { Storage::GetMainStorage()->RemoveStorage(&m_Disk); }
    std::string PathOf(const std::string& name) const { return m_Folder.Path() + name; }

    TempFolder m_Folder;
    Storage::CDiskStorage m_Disk;
};

} // namespace

TEST(SurfaceNetGeneration, ZeroCellsGiveAnInitializedNetWithoutNodes)
{
    TriangleSurface surface = MakeSurface(Slope);
    RegularNet net;
    // Zero cells still generate successfully but give no node, so every query below answers false
    // or null.
    ASSERT_TRUE(net.Generate(&surface, 0, 0));
    EXPECT_TRUE(net.IsInitialized());
    EXPECT_EQ(net.GetGrid().GetNodeCount(), 0);
    D3DXVECTOR3 position(7.0f, 7.0f, 7.0f);
    EXPECT_FALSE(net.GetHeightAt(0.0f, 0.0f, &position));
    EXPECT_FALSE(net.GetHeightAt(5.0f, 5.0f, &position));
    EXPECT_EQ(net.GetRandomNode(), nullptr);
    EXPECT_EQ(net.FindNearestNode(D3DXVECTOR3(1.0f, 1.0f, 0.0f)), nullptr);
}

TEST(SurfaceNetGeneration, MissingSurfaceIsRefusedWithItsMessage)
{
    LogWatch log;
    RegularNet net;
    EXPECT_FALSE(net.Generate(nullptr, 10, 10));
    EXPECT_FALSE(net.IsInitialized());
    EXPECT_TRUE(log.Contains("Error while generating surface. Object to generate surface does not exist.\n"));
}

TEST(SurfaceNetGeneration, NodesSitOnTheSurfaceAtEveryGridPosition)
{
    TriangleSurface surface = MakeSurface(Slope);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    // 10 cells each way give 11 × 11 = 121 nodes. GetNode(3, 7) is row 3, column 7: x 7, y 3, z
    // 0.7 + 0.6 = 1.3. The stored height 3 is the slope's top at (10, 10), 1 + 2, and the minimum
    // 0 its foot at the origin.
    ASSERT_EQ(net.GetGrid().GetNodeCount(), 121);
    const NetNode* node = net.GetNode(3, 7);
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->x, 7.0f);
    EXPECT_FLOAT_EQ(node->y, 3.0f);
    EXPECT_NEAR(node->z, Slope(7.0f, 3.0f), 1e-4f);
    EXPECT_EQ(node->spare, 0.0f);
    EXPECT_NEAR(net.GetStoredHeight(), 3.0f, 1e-4f);
    EXPECT_NEAR(net.GetMinHeight(), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(net.GetMaxX(), 10.0f);
    EXPECT_FLOAT_EQ(net.GetMaxY(), 10.0f);
    // Index 11 is the first node of the second row, with 11 nodes per row.
    EXPECT_EQ(CellOf(net, net.GetGrid().GetNodeByIndex(11)), std::make_pair(1, 0)) << "node list is row-major";
}

TEST(SurfaceNetGeneration, ObstaclesRemoveTheirNodesExceptOnTheLastRowAndColumn)
{
    TriangleSurface surface = MakeSurface(Flat);
    TriangleSurface bench = MakeObstacle(3.0f, 3.0f, 5.0f, 5.0f);
    TriangleSurface corner = MakeObstacle(8.0f, 8.0f, 10.0f, 10.0f);
    RegularNet net;
    net.AddObstacleObject(&bench);
    net.AddObstacleObject(nullptr);
    net.AddObstacleObject(&corner);
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    // The bench over 3..5 removes rows and columns 3 to 5, nine nodes; the corner over 8..10 keeps
    // row and column 10, removing only four; 121 − 13 = 108. The null obstacle does not stop
    // generation.
    EXPECT_EQ(net.GetGrid().GetNodeCount(), 121 - 9 - 4);
    for (int r = 0; r <= 10; ++r) {
        for (int c = 0; c <= 10; ++c) {
            const bool underBench = r >= 3 && r <= 5 && c >= 3 && c <= 5;
            const bool underCorner = r >= 8 && r <= 9 && c >= 8 && c <= 9;
            EXPECT_EQ(net.GetNode(r, c) == nullptr, underBench || underCorner) << "row " << r << " col " << c;
        }
    }
}

TEST(SurfaceNetGeneration, LinksComeInOrderAndWeighTheirTargetsNeighbourCount)
{
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    const NetNode* inner = net.GetNode(5, 5);
    // The four straight neighbours come first, then the four diagonals.
    const std::vector<std::pair<int, int>> order = {{4, 5}, {5, 6}, {6, 5}, {5, 4}, {4, 4}, {4, 6}, {6, 4}, {6, 6}};
    ASSERT_EQ(inner->links.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(CellOf(net, inner->links[i].target), order[i]) << "link " << i;
    // The diagonal neighbour (4, 4) also has eight links, so the link into it weighs 9 − 8 = 1.
    EXPECT_FLOAT_EQ(inner->links[4].weight, 1.0f);

    // The border node (0, 5) lacks row −1 and keeps 5 links, so links into it weigh 9 − 5 = 4.
    const NetNode* border = net.GetNode(0, 5);
    ASSERT_EQ(border->links.size(), 5u);
    // Every link pointing at a node weighs 9 minus the target's link count.
    const std::vector<std::pair<const NetNode*, float>> targets = {{inner, 1.0f}, {border, 4.0f}};
    for (const auto& target : targets) {
        for (const NetLink& link : target.first->links) {
            const NetNode* neighbour = link.target;
            for (const NetLink& back : neighbour->links) {
                if (back.target == target.first) {
                    EXPECT_FLOAT_EQ(back.weight, target.second);
                }
            }
        }
    }
    // The corner has only three links, to (0, 1), (1, 0) and (1, 1); GetLink at index 3 gives an
    // empty link with null target and weight 0.
    const NetNode* corner = net.GetNode(0, 0);
    EXPECT_EQ(CellOf(net, corner->links[0].target), std::make_pair(0, 1)) << "no link leaves the grid";
    EXPECT_EQ(NetBounds::GetLink(*corner, 3).target, nullptr);
    EXPECT_EQ(NetBounds::GetLink(*corner, 3).weight, 0.0f);
}

TEST(SurfaceNetFingerprint, OneMeshXorsItsPositionsSeveralMeshesGiveZerosNoneKeepsTheSeeds)
{
    const std::vector<D3DXVECTOR3> vertices = {{1.0f, 2.0f, 3.0f}, {-4.5f, 0.25f, 8.0f}};
    uint32_t bits[6];
    // bits views the two vertices as six words: x, y and z of the first, then of the second. Each
    // fingerprint word XORs its seed with one coordinate of every vertex: h0 both x values, h1
    // both y, h2 both z.
    std::memcpy(bits, vertices.data(), sizeof(bits));
    TriangleSurface one;
    one.AddMesh(vertices, {});
    const NetHash oneHash = NetHash::Of(&one);
    EXPECT_EQ(oneHash.h0, 0xAAAAAAAAu ^ bits[0] ^ bits[3]);
    EXPECT_EQ(oneHash.h1, 0xBBBBBBBBu ^ bits[1] ^ bits[4]);
    EXPECT_EQ(oneHash.h2, 0xCCCCCCCCu ^ bits[2] ^ bits[5]);

    TriangleSurface two = one;
    two.AddMesh(vertices, {});
    const NetHash twoHash = NetHash::Of(&two);
    // An object of two meshes gives all-zero words, while an empty or null object gives the
    // default NetHash.
    EXPECT_EQ(twoHash.h0 | twoHash.h1 | twoHash.h2, 0u);

    const TriangleSurface none;
    EXPECT_TRUE(NetHash::Of(&none) == NetHash());
    EXPECT_TRUE(NetHash::Of(nullptr) == NetHash());
}

TEST_F(NetFileTest, SaveThenLoadGivesTheSameNodesAndLinks)
{
    TriangleSurface surface = MakeSurface(Saddle);
    TriangleSurface bench = MakeObstacle(3.0f, 3.0f, 5.0f, 5.0f);
    RegularNet saved;
    saved.AddObstacleObject(&bench);
    ASSERT_TRUE(saved.Generate(&surface, 10, 10));
    ASSERT_TRUE(saved.Save(PathOf("Ground.bin")));

    const std::vector<unsigned char> bytes = ReadBytes(PathOf("Ground.bin"));
    // The bench leaves 121 − 9 = 112 nodes, so the file is a 52-byte header and 112 records of 20
    // bytes.
    ASSERT_EQ(bytes.size(), 52u + 20u * 112u);
    // Offset 44 holds the cell count across, 10.
    EXPECT_EQ(GetU32(bytes, 44), 10u);
    // Column by column: the second record is row 1 of column 0.
    EXPECT_EQ(GetU32(bytes, 72), 1u);
    // The second record starts at 52 + 20 = 72 with its row word; its column word follows at 76.
    EXPECT_EQ(GetU32(bytes, 76), 0u);

    RegularNet loaded;
    ASSERT_TRUE(loaded.Load("Ground.bin", &surface, 10, 10));
    EXPECT_EQ(loaded.GetSource(), &surface);
    ASSERT_EQ(loaded.GetGrid().GetNodeCount(), saved.GetGrid().GetNodeCount());
    // Nodes are compared by index and link targets by cell, since the two nets hold different node
    // objects.
    for (int i = 0; i < saved.GetGrid().GetNodeCount(); ++i) {
        const NetNode* a = saved.GetGrid().GetNodeByIndex(i);
        const NetNode* b = loaded.GetGrid().GetNodeByIndex(i);
        EXPECT_EQ(a->GetPosition(), b->GetPosition()) << "node " << i;
        ASSERT_EQ(a->links.size(), b->links.size()) << "node " << i;
        for (std::size_t k = 0; k < a->links.size(); ++k) {
            EXPECT_EQ(CellOf(saved, a->links[k].target), CellOf(loaded, b->links[k].target));
            EXPECT_EQ(a->links[k].weight, b->links[k].weight);
        }
    }
}

TEST_F(NetFileTest, ALoadedNetHasEveryCellOfTheSavedOneInItsRowAndColumn)
{
    // Twice as wide as deep, sloping twice as fast along y as along x, with a shed off the
    // diagonal: a file read back with rows and columns swapped gives another shape, other
    // heights and the hole elsewhere.
    TriangleSurface surface;
    // 12 × 6 cells give 13 × 7 node positions; the shed over x 7.5–10.5, y 0.5–2.5 covers columns
    // 8 to 10 of rows 1 and 2.
    surface.AddGridMesh(0.0f, 0.0f, 12.0f, 6.0f, 12, 6, Slope);
    TriangleSurface shed = MakeObstacle(7.5f, 0.5f, 10.5f, 2.5f);
    RegularNet saved;
    saved.AddObstacleObject(&shed);
    ASSERT_TRUE(saved.Generate(&surface, 12, 6));
    ASSERT_TRUE(saved.Save(PathOf("Field.bin")));

    RegularNet loaded;
    ASSERT_TRUE(loaded.Load("Field.bin", &surface, 12, 6));
    const NetBounds& grid = loaded.GetGrid();
    ASSERT_EQ(grid.GetWidthCells(), 12);
    ASSERT_EQ(grid.GetHeightCells(), 6);
    int holes = 0;
    for (int r = 0; r <= 6; ++r)
        for (int c = 0; c <= 12; ++c) {
            const NetNode* before = saved.GetNode(r, c);
            const NetNode* after = loaded.GetNode(r, c);
            ASSERT_EQ(before != nullptr, after != nullptr) << "row " << r << " column " << c;
            if (!before) {
                ++holes;
                continue;
            }
            EXPECT_EQ(after->GetPosition(), before->GetPosition()) << "row " << r << " column " << c;
            EXPECT_FLOAT_EQ(after->x, static_cast<float>(c)) << "row " << r << " column " << c;
            EXPECT_FLOAT_EQ(after->y, static_cast<float>(r)) << "row " << r << " column " << c;
            EXPECT_NEAR(after->z, Slope(after->x, after->y), 1e-4f) << "row " << r << " column " << c;
        }
    EXPECT_EQ(holes, 6) << "the shed takes rows 1 and 2 of columns 8 to 10";
    EXPECT_EQ(loaded.GetNode(1, 8), nullptr);
}

TEST_F(NetFileTest, SaveRefusesAnUninitializedNetAndAnUnwritableFile)
{
    LogWatch log;
    RegularNet empty;
    EXPECT_FALSE(empty.Save(PathOf("Empty.bin")));
    EXPECT_TRUE(log.Contains("Error while saving surface. Trying to save uninitialized surface.\n"));

    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 2, 2));
    // The folder does not exist, so the file cannot be created.
    EXPECT_FALSE(net.Save(PathOf("missing-folder\\Net.bin")));
    EXPECT_TRUE(log.Contains("Error while saving surface. Cannot create file"));
}

TEST_F(NetFileTest, BrokenFilesFailWithTheirMessagesAndOddTailsAreSkipped)
{
    TriangleSurface surface = MakeSurface(Slope);
    RegularNet source;
    ASSERT_TRUE(source.Generate(&surface, 10, 10));
    ASSERT_TRUE(source.Save(PathOf("Good.bin")));
    // The cases patch a copy of this 121-node file at the offsets the test relies on: format word
    // at 0, version at 4, fingerprint words at 8, 12 and 16, floats at 20, 32 and 40, cell counts
    // across at 44 and down at 48, records from 52.
    const std::vector<unsigned char> good = ReadBytes(PathOf("Good.bin"));
    const float nan = std::nanf("");

    struct Case
    {
        const char* rule;
        std::function<void(std::vector<unsigned char>*)> change;
        // Width passed to Load; 0 leaves the file's width unchecked.
        int expectedWidth;
        int nodes; // -1: the load fails
        const char* message;
    };
    // The size rule these cases trace: node positions, (across + 1) × (down + 1), may not exceed
    // 65,536 plus 64 per record. 255 × 255 cells give 256 × 256 = 65,536 positions and load empty;
    // 256 × 255 give 257 × 256 = 65,792 and are refused. Counts above 4096 are refused as too
    // large.
    const Case cases[] = {
        {"a format word other than 0 is refused", [](auto* b) { PutU32(b, 0, 3); }, 0, -1,
         "Error while loading surface, bad surface format. \n"},
        {"version 2 is refused", [](auto* b) { PutU32(b, 4, 2); }, 0, -1,
         "Error while loading surface, bad surface file header version. \n"},
        {"another object's fingerprint is refused", [](auto* b) { PutU32(b, 12, GetU32(*b, 12) ^ 1u); }, 0, -1,
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n"},
        {"a width other than the expected one is refused", [](auto*) {}, 11, -1,
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n"},
        {"a file shorter than the header is refused", [](auto* b) { b->resize(51); }, 0, -1,
         "is shorter than its header"},
        {"an empty file is refused", [](auto* b) { b->clear(); }, 0, -1, "is shorter than its header"},
        {"absurd cell counts are refused", [](auto* b) { PutU32(b, 44, 0xFFFFFFF0u); }, 0, -1, "is too large"},
        {"4097 cells are one too many", [](auto* b) { PutU32(b, 48, 4097u); }, 0, -1, "is too large"},
        {"a bare header of 4096 x 4096 cells is refused",
         [](auto* b) {
             // 4096 is still within range, so this case fails on the record rule rather than as
             // too large.
             b->resize(52);
             PutU32(b, 44, 4096u);
             PutU32(b, 48, 4096u);
         },
         0, -1, "Error while loading surface Case.bin, 0 node records cannot fill a grid of 4096 x 4096 cells.\n"},
        {"a bare header of 255 x 255 cells loads empty",
         [](auto* b) {
             b->resize(52);
             PutU32(b, 44, 255u);
             PutU32(b, 48, 255u);
         },
         0, 0, nullptr},
        {"a bare header of 256 x 255 cells is refused",
         [](auto* b) {
             b->resize(52);
             PutU32(b, 44, 256u);
             PutU32(b, 48, 255u);
         },
         0, -1, "0 node records cannot fill a grid of 256 x 255 cells"},
        {"each record widens what the file may ask for",
         [](auto* b) {
             PutU32(b, 44, 319u); // 320 x 229 positions = 65,536 + 64 x 121 records
             PutU32(b, 48, 228u);
         },
         0, 121, nullptr},
        {"one column more than the records allow is refused",
         [](auto* b) {
             // 321 × 229 = 73,509 positions exceed the 73,280 that 121 records allow.
             PutU32(b, 44, 320u);
             PutU32(b, 48, 228u);
         },
         0, -1, "121 node records cannot fill a grid of 320 x 228 cells"},
        {"a NaN extent is refused", [nan](auto* b) { PutF32(b, 20, nan); }, 0, -1, "bad grid"},
        {"a negative cell size is refused", [](auto* b) { PutF32(b, 32, -1.0f); }, 0, -1, "bad grid"},
        {"an infinite origin is refused", [](auto* b) { PutF32(b, 40, INFINITY); }, 0, -1, "bad grid"},
        {"a cut last record is ignored", [](auto* b) { b->resize(b->size() - 7); }, 10, 120, nullptr},
        {"a record outside the grid is skipped", [](auto* b) { PutU32(b, 52, 11u); }, 0, 120, nullptr},
        {"bytes after the last record are ignored", [](auto* b) { b->push_back(0xFF); }, 0, 121, nullptr},
    };
    // Each case starts from the good bytes, a fresh net and a fresh log. A cut last record leaves
    // 120 nodes, and a first record whose row is set to 11 falls outside the 11 × 11 positions and
    // is skipped.
    for (const Case& test : cases) {
        std::vector<unsigned char> bytes = good;
        test.change(&bytes);
        WriteBytes(PathOf("Case.bin"), bytes);
        LogWatch log;
        RegularNet net;
        const bool loaded = net.Load("Case.bin", &surface, test.expectedWidth, 0);
        EXPECT_EQ(loaded, test.nodes >= 0) << test.rule;
        // A failed load leaves the net uninitialized; a successful one initializes it, even with
        // no nodes.
        EXPECT_EQ(net.IsInitialized(), loaded) << test.rule;
        if (loaded) {
            EXPECT_EQ(net.GetGrid().GetNodeCount(), test.nodes) << test.rule;
        }
        if (test.message) {
            EXPECT_TRUE(log.Contains(test.message)) << test.rule << "\n" << log.Text();
        }
    }
}

TEST_F(NetFileTest, AMissingFileFailsWithoutAMessage)
{
    LogWatch log;
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    // A missing file fails without writing anything to the log.
    EXPECT_FALSE(net.Load("NoSuchSurface.bin", &surface, 0, 0));
    EXPECT_TRUE(log.Text().empty());
}

TEST_F(NetFileTest, ExpectedCountsOfTheFileAndZeroAreAccepted)
{
    TriangleSurface surface;
    // 8 × 4 quads over 40 × 20 units with a net of 40 × 20 cells; Load accepts each expected count
    // equal to the file's or 0, which skips that check, and refuses any other.
    surface.AddGridMesh(0.0f, 0.0f, 40.0f, 20.0f, 8, 4, Slope);
    RegularNet source;
    ASSERT_TRUE(source.Generate(&surface, 40, 20));
    ASSERT_TRUE(source.Save(PathOf("Wide.bin")));
    const std::vector<std::pair<int, int>> accepted = {{40, 20}, {40, 0}, {0, 20}, {0, 0}};
    for (const auto& expected : accepted) {
        RegularNet net;
        EXPECT_TRUE(net.Load("Wide.bin", &surface, expected.first, expected.second))
            << expected.first << " x " << expected.second;
    }
    const std::vector<std::pair<int, int>> refused = {{41, 20}, {40, 21}};
    for (const auto& expected : refused) {
        RegularNet net;
        EXPECT_FALSE(net.Load("Wide.bin", &surface, expected.first, expected.second))
            << expected.first << " x " << expected.second;
    }
}

TEST_F(NetFileTest, AnObjectOfSeveralMeshesLoadsAFileOfFingerprintZero)
{
    // Two patches side by side, saved from one two-mesh object and loaded for another.
    TriangleSurface saved;
    saved.AddGridMesh(0.0f, 0.0f, 5.0f, 10.0f, 5, 10, Flat);
    saved.AddGridMesh(5.0f, 0.0f, 10.0f, 10.0f, 5, 10, Flat);
    RegularNet source;
    ASSERT_TRUE(source.Generate(&saved, 10, 10));
    ASSERT_TRUE(source.Save(PathOf("Grass.bin")));
    const std::vector<unsigned char> bytes = ReadBytes(PathOf("Grass.bin"));
    // A file saved from a two-mesh object carries the all-zero fingerprint, so any other object of
    // several meshes matches it and gets the file's 121 nodes, while a one-mesh object is refused.
    EXPECT_EQ(GetU32(bytes, 8) | GetU32(bytes, 12) | GetU32(bytes, 16), 0u);

    TriangleSurface other;
    other.AddGridMesh(0.0f, 0.0f, 1.0f, 1.0f, 1, 1, Slope);
    other.AddGridMesh(2.0f, 0.0f, 3.0f, 1.0f, 1, 1, Slope);
    RegularNet net;
    ASSERT_TRUE(net.Load("Grass.bin", &other, 10, 10));
    EXPECT_EQ(net.GetGrid().GetNodeCount(), 121);

    TriangleSurface single = MakeSurface(Flat);
    RegularNet refused;
    EXPECT_FALSE(refused.Load("Grass.bin", &single, 0, 0));
}

TEST(SurfaceNetQueries, HeightsComeFromTheCellsTwoTriangles)
{
    // Node heights x * y: the cell at row 2, column 3 has A = 6, B = 8, C = 12, D = 9, split
    // along A-C, so each half is a different plane.
    TriangleSurface surface = MakeSurface(Saddle);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    // A = (3, 2) = 6, B = (4, 2) = 8, C = (4, 3) = 12, D = (3, 3) = 9. upper runs through A, C and
    // D: 3 per unit of x from D to C, 3 per unit of y from A to D. lower runs through A, B and C:
    // 2 per x from A to B, 4 per y from B to C.
    const auto upper = [](float x, float y) { return 9.0f + 3.0f * (x - 3.0f) + 3.0f * (y - 3.0f); };
    const auto lower = [](float x, float y) { return 8.0f + 2.0f * (x - 4.0f) + 4.0f * (y - 2.0f); };
    struct Case
    {
        const char* rule;
        float x, y;
        bool found;
        float z;
    };
    // On the diagonal both planes give 9 at (3.5, 2.5), though the surface there is 8.75; (4, 2.5)
    // lies halfway from 8 to 12 on the next cell's edge, giving 10. Points on the last row or
    // column, or outside, find no cell and leave the position untouched.
    const Case cases[] = {
        {"above the diagonal: triangle A, C, D", 3.25f, 2.75f, true, upper(3.25f, 2.75f)},
        {"below the diagonal: triangle A, B, C", 3.75f, 2.25f, true, lower(3.75f, 2.25f)},
        {"on the diagonal A-C", 3.5f, 2.5f, true, 9.0f},
        {"on the cell's corner", 3.0f, 2.0f, true, 6.0f},
        {"on the left edge of the next cell", 4.0f, 2.5f, true, 10.0f},
        {"last column has no whole cell", 10.0f, 4.5f, false, 0.0f},
        {"last row has no whole cell", 4.5f, 10.0f, false, 0.0f},
        {"outside the grid", -0.5f - 1.0f, 4.5f, false, 0.0f},
    };
    for (const Case& test : cases) {
        D3DXVECTOR3 position(-1.0f, -1.0f, -1.0f);
        EXPECT_EQ(net.GetHeightAt(test.x, test.y, &position), test.found) << test.rule;
        if (test.found) {
            EXPECT_FLOAT_EQ(position.x, test.x) << test.rule;
            EXPECT_FLOAT_EQ(position.y, test.y) << test.rule;
            EXPECT_NEAR(position.z, test.z, 1e-4f) << test.rule;
        } else {
            EXPECT_EQ(position, D3DXVECTOR3(-1.0f, -1.0f, -1.0f)) << test.rule;
        }
    }

    RegularNet empty;
    D3DXVECTOR3 untouched(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(empty.GetHeightAt(4.0f, 4.0f, &untouched)) << "a net that is not initialized answers true";
    EXPECT_EQ(untouched, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
}

TEST(SurfaceNetQueries, SurfacePositionAcceptsPointsNearTheNet)
{
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    D3DXVECTOR3 position(0.0f, 0.0f, 4.0f);
    // (2.5, 2.5) gets z 0 from its cell. (10, 5) has no whole cell yet answers true and leaves z
    // at 1, while (13, 5) is too far from any node.
    EXPECT_TRUE(net.GetSurfacePosition(2.5f, 2.5f, &position));
    EXPECT_EQ(position, D3DXVECTOR3(2.5f, 2.5f, 0.0f));
    position = D3DXVECTOR3(10.0f, 5.0f, 1.0f);
    EXPECT_TRUE(net.GetSurfacePosition(10.0f, 5.0f, &position)) << "on the last column, one unit from a node";
    EXPECT_EQ(position, D3DXVECTOR3(10.0f, 5.0f, 1.0f));
    position = D3DXVECTOR3(13.0f, 5.0f, 0.0f);
    EXPECT_FALSE(net.GetSurfacePosition(13.0f, 5.0f, &position)) << "three units beyond the last node";
}

TEST(SurfaceNetQueries, NearestNodeSearchesRingsJustOutsideAndScansAllNodesFarOutside)
{
    TriangleSurface surface = MakeSurface(Flat);
    TriangleSurface bench = MakeObstacle(3.0f, 3.0f, 5.0f, 5.0f);
    RegularNet net;
    net.AddObstacleObject(&bench);
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    // Just outside (column -1): the first ring's top row wins over the truly nearest (4, 0).
    EXPECT_EQ(CellOf(net, net.FindNearestNode(D3DXVECTOR3(-1.5f, 4.2f, 0.0f))), std::make_pair(3, 0));
    // Far outside (30 columns, 900 >= 112 nodes): a scan finds the nearest.
    EXPECT_EQ(CellOf(net, net.FindNearestNode(D3DXVECTOR3(-30.0f, 4.2f, 0.0f))), std::make_pair(4, 0));
    // In the bench's hole: the second ring's top-left corner.
    EXPECT_EQ(CellOf(net, net.FindNearestNode(D3DXVECTOR3(4.2f, 4.2f, 0.0f))), std::make_pair(2, 2));
    // (6.2, 6.7) falls in cell (6, 6), whose node is returned though the node at row 7, column 6
    // lies closer.
    EXPECT_EQ(CellOf(net, net.FindNearestNode(D3DXVECTOR3(6.2f, 6.7f, 0.0f))), std::make_pair(6, 6));
    // A NaN position yields the first node of the list.
    EXPECT_EQ(net.FindNearestNode(D3DXVECTOR3(NAN, 4.0f, 0.0f)), net.GetGrid().GetNodeByIndex(0));
}

TEST(SurfaceNetQueries, NodeAtAPositionTriesTheCellThenItsNeighboursInOrder)
{
    TriangleSurface surface = MakeSurface(Flat);
    TriangleSurface bench = MakeObstacle(3.0f, 3.0f, 5.0f, 5.0f);
    RegularNet net;
    net.AddObstacleObject(&bench);
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    struct Case
    {
        float x, y;
        std::pair<int, int> cell;
    };
    // (4.5, 4.5) falls in cell (4, 4), and every node tried around it is under the bench; (25,
    // 4.5) lies off the grid. Both give null.
    const Case cases[] = {
        {6.5f, 4.5f, {4, 6}}, // its own node
        {5.5f, 5.5f, {6, 5}}, // (row + 1, col)
        {5.5f, 4.5f, {5, 6}}, // (row + 1, col + 1)
        {5.5f, 3.5f, {4, 6}}, // (row + 1, col + 1) after (row, col) and (row + 1, col)
        {3.5f, 3.5f, {2, 4}}, // (row - 1, col + 1)
        {4.5f, 4.5f, {-1, -1}},
        {25.0f, 4.5f, {-1, -1}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CellOf(net, net.FindNodeAt(test.x, test.y)), test.cell) << test.x << ", " << test.y;
    RegularNet empty;
    EXPECT_EQ(empty.FindNodeAt(1.0f, 1.0f), nullptr);
}

TEST(SurfaceNetQueries, APointIsFreeWhenItsCellHasAllFourCorners)
{
    TriangleSurface surface = MakeSurface(Flat);
    TriangleSurface bench = MakeObstacle(3.0f, 3.0f, 5.0f, 5.0f);
    RegularNet net;
    net.AddObstacleObject(&bench);
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    EXPECT_TRUE(net.IsFree(D3DXVECTOR3(1.5f, 1.5f, 0.0f)));
    // (6, 6) on a node uses cell (6, 6), whose four corners all exist.
    EXPECT_TRUE(net.IsFree(D3DXVECTOR3(6.0f, 6.0f, 0.0f)));
    EXPECT_FALSE(net.IsFree(D3DXVECTOR3(2.5f, 2.5f, 0.0f))) << "corner (3, 3) is under the bench";
    EXPECT_FALSE(net.IsFree(D3DXVECTOR3(9.5f, 10.0f, 0.0f))) << "the last row has no cell";
    EXPECT_FALSE(net.IsFree(D3DXVECTOR3(-0.5f - 1.0f, 1.0f, 0.0f)));
}

TEST(SurfaceNetQueries, RandomNodeInARingStaysInTheRingAndOffTheLastRowAndColumn)
{
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    const D3DXVECTOR3 centre(8.2f, 8.7f, 0.0f); // cell (8, 8)
    std::set<std::pair<int, int>> seen;
    // Seeding rand for each of 60 runs makes the draws repeatable. The ring is measured in cells
    // around (8, 8): offsets of 2 along one axis or (1, 2) in any direction give 12 positions
    // between 1.5 and 2.5.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::srand(seed);
        const std::pair<int, int> cell = CellOf(net, net.GetRandomNodeInRing(1.5f, 2.5f, centre));
        ASSERT_NE(cell.first, -1);
        const float distance = std::hypot(static_cast<float>(cell.first - 8), static_cast<float>(cell.second - 8));
        EXPECT_GE(distance, 1.5f);
        EXPECT_LE(distance, 2.5f);
        EXPECT_LT(cell.first, 10);
        EXPECT_LT(cell.second, 10);
        seen.insert(cell);
    }
    // Of the 12 grid positions in the ring, 6 lie on the last row or column.
    EXPECT_EQ(seen.size(), 6u);
    // No grid offset has a length between 0.3 and 0.6, so this ring finds nothing.
    EXPECT_EQ(net.GetRandomNodeInRing(0.3f, 0.6f, centre), nullptr);
    RegularNet empty;
    EXPECT_EQ(empty.GetRandomNodeInRing(0.0f, 5.0f, centre), nullptr);
}

TEST(SurfaceNetQueries, ReachabilityFailsOnASplitSurfaceWithAWarning)
{
    TriangleSurface whole = MakeSurface(Flat);
    TriangleSurface split;
    split.AddGridMesh(0.0f, 0.0f, 4.0f, 10.0f, 4, 10, Flat);
    // The two meshes leave x 4 to 6 uncovered, so column 5 has no nodes and the halves do not
    // connect.
    split.AddGridMesh(6.0f, 0.0f, 10.0f, 10.0f, 4, 10, Flat);
    LogWatch log;
    RegularNet connected;
    ASSERT_TRUE(connected.Generate(&whole, 10, 10));
    EXPECT_TRUE(connected.AllNodeReachable());
    RegularNet parted;
    ASSERT_TRUE(parted.Generate(&split, 10, 10));
    EXPECT_EQ(parted.GetNode(5, 5), nullptr);
    EXPECT_FALSE(parted.AllNodeReachable());
    EXPECT_TRUE(log.Contains("Warning not all nodes are reachable.\n"));
    RegularNet empty;
    EXPECT_FALSE(empty.AllNodeReachable());
    EXPECT_TRUE(log.Contains("Error at RegularNet::AllNodeReachable nodes list is empty.\n"));
}

TEST(NodeCollections, AddingByPositionTakesNodesWithinTheRadiusAgainEachTime)
{
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    NetBounds& grid = net.GetGrid();
    // Radius 0 takes only the node at the position, row 6, column 4. Radius 1 around (2, 2) takes
    // the centre and its four straight neighbours in row-major order, the diagonals at √2 lying
    // outside; the second call appends the same five again.
    grid.AddNodesToCollectionByPosition(0.0f, "Bench", D3DXVECTOR3(4.0f, 6.0f, 0.0f));
    ASSERT_NE(grid.FindCollection("Bench"), nullptr);
    EXPECT_EQ(grid.FindCollection("Bench")->GetNodes(), std::vector<NetNode*>{net.GetNode(6, 4)});
    EXPECT_EQ(grid.GetRandomNodeFromCollection("Bench"), net.GetNode(6, 4));

    grid.AddNodesToCollectionByPosition(1.0f, "Yard", D3DXVECTOR3(2.0f, 2.0f, 0.0f));
    grid.AddNodesToCollectionByPosition(1.0f, "Yard", D3DXVECTOR3(2.0f, 2.0f, 0.0f));
    const std::vector<std::pair<int, int>> once = {{1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}};
    std::vector<std::pair<int, int>> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Cells(net, grid.FindCollection("Yard")->GetNodes()), twice);
    EXPECT_EQ(grid.FindCollection("yard"), nullptr) << "names are case-sensitive";
}

TEST(NodeCollections, UnknownNamesGiveNullAndTheBoundingBoxFormIsNotAvailable)
{
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 4, 4));
    NetBounds& grid = net.GetGrid();
    EXPECT_EQ(grid.GetRandomNodeFromCollection("Nowhere"), nullptr);
    EXPECT_EQ(grid.FindCollection("Nowhere"), nullptr);

    LogWatch log;
    // The bounding-box form only logs and leaves an empty collection under the name;
    // AddNodeToCollection keeps duplicates.
    grid.AddNodesToCollectionByBoundingBox("Box", nullptr);
    EXPECT_TRUE(log.Contains("NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n"));
    ASSERT_NE(grid.FindCollection("Box"), nullptr);
    EXPECT_TRUE(grid.FindCollection("Box")->GetNodes().empty());
    EXPECT_EQ(grid.GetRandomNodeFromCollection("Box"), nullptr);

    grid.AddNodeToCollection("Box", net.GetNode(1, 1));
    grid.AddNodeToCollection("Box", net.GetNode(1, 1));
    EXPECT_EQ(grid.FindCollection("Box")->GetNodes().size(), 2u);
}

TEST(SurfaceNetSearch, NoPathToItselfOrAcrossAGap)
{
    TriangleSurface split;
    split.AddGridMesh(0.0f, 0.0f, 4.0f, 10.0f, 4, 10, Flat);
    split.AddGridMesh(6.0f, 0.0f, 10.0f, 10.0f, 4, 10, Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&split, 10, 10));
    std::vector<NetNode*> path;
    // Start equal to goal, a goal across the gap and a null start all fail and leave the list
    // empty; (2, 2) to (9, 0) on the same half succeeds.
    EXPECT_FALSE(net.FindNodePath(net.GetNode(2, 2), net.GetNode(2, 2), &path, true));
    EXPECT_FALSE(net.FindNodePath(net.GetNode(2, 2), net.GetNode(2, 8), &path, true));
    EXPECT_FALSE(net.FindNodePath(nullptr, net.GetNode(2, 8), &path, true));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(net.FindNodePath(net.GetNode(2, 2), net.GetNode(9, 0), &path, false));
}

TEST(SurfaceNetSearch, AlongAnInnerRowThePathRunsStraightAndSimplifiesToEveryOtherNode)
{
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    std::vector<NetNode*> path;
    // Unsimplified, the search walks row 5 straight, all eight nodes from column 1 to 8.
    // Simplified, 0 to 6 keeps every other node: 0, 2, 4 and 6.
    ASSERT_TRUE(net.FindNodePath(net.GetNode(5, 1), net.GetNode(5, 8), &path, false));
    std::vector<std::pair<int, int>> row;
    for (int c = 1; c <= 8; ++c)
        row.push_back({5, c});
    EXPECT_EQ(Cells(net, path), row);

    path.clear();
    ASSERT_TRUE(net.FindNodePath(net.GetNode(5, 0), net.GetNode(5, 6), &path, true));
    const std::vector<std::pair<int, int>> kept = {{5, 0}, {5, 2}, {5, 4}, {5, 6}};
    EXPECT_EQ(Cells(net, path), kept);
}

TEST(SurfaceNetSearch, PathsFromPositionsStartAtTheCornerFacingTheGoal)
{
    TriangleSurface surface = MakeSurface(Flat);
    RegularNet net;
    ASSERT_TRUE(net.Generate(&surface, 10, 10));
    NetNode* goal = net.GetNode(5, 5);
    std::vector<NetNode*> path;
    // (5.2, 5.2) lies in the goal's own cell, so the path is just the goal. From the goal's exact
    // position GetNodeTowards finds no node, and FindPath fails.
    ASSERT_TRUE(net.FindPath(D3DXVECTOR3(5.2f, 5.2f, 0.0f), goal, &path, true));
    EXPECT_EQ(path, std::vector<NetNode*>{goal});
    EXPECT_EQ(net.GetNodeTowards(goal->GetPosition(), goal), nullptr);
    EXPECT_FALSE(net.FindPath(goal->GetPosition(), goal, &path, true));
    // From (2.5, 2.5) towards (2, 8): the corner facing the goal best.
    EXPECT_EQ(CellOf(net, net.GetNodeTowards(D3DXVECTOR3(2.5f, 2.5f, 0.0f), net.GetNode(8, 2))),
              std::make_pair(3, 2));
    // Towards (8, 2) from (2.5, 2.5) the goal lies along (−0.5, 5.5); corner (3, 2) along (−0.5,
    // 0.5) is closer in angle than (3, 3) along (0.5, 0.5). From (3, 2), exactly on the node at
    // row 2, column 3, that node is taken.
    EXPECT_EQ(CellOf(net, net.GetNodeTowards(D3DXVECTOR3(3.0f, 2.0f, 0.0f), net.GetNode(8, 2))),
              std::make_pair(2, 3)) << "a corner at the position itself";
}

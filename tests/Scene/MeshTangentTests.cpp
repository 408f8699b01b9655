// Tangent builds of meshes: the generated frames in the tangent stream with the vertex set split
// where needed (bone data following every copy), the bump map's texture set, zero normals, a
// second build, and the cache pair: read when it fits, refused (and generated) when it does not,
// looked for in the "Tangents" folder that no other reader sees.
#include "Engine/MainStorage.h"
#include "Engine/Map.h"
#include "Engine/MaterialEffect.h"
#include "Engine/TangentCache.h"
#include "LogWatch.h"
#include "SkinTestScene.h"
#include "TempFolder.h"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace {
// Position, normal and one texture set. Strip writes 3 position floats, 3 normal floats and the s,
// t pair, so each vertex is 32 bytes.
constexpr DWORD kOneSet = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr DWORD kTwoSets = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
// For this format Strip writes, after the position, three floats and four bytes whose first byte
// is the vertex's column. Then come the normal and one texture set.
constexpr DWORD kSkinnedOneSet = 0x111C;

// One vertex of the tangent stream: 32 bytes in all. The tests expect the fourth component of both
// vectors to be 1 for generated frames.
struct Frame
{
    float tangent[4];
    float binormal[4];
};

// Copies the tangent stream out through a lock. Its size divided by 32 gives the frame count, so a
// trailing partial frame is dropped. A mesh without a tangent buffer gives an empty list, so size
// checks fail instead of reading nothing.
std::vector<Frame> Frames(const Mesh& mesh)
{
    const auto& buffer = mesh.GetTangentBuffer();
    if (!buffer)
        return {};
    std::vector<Frame> frames(buffer->GetSize() / sizeof(Frame));
    std::memcpy(frames.data(), buffer->Lock(false), frames.size() * sizeof(Frame));
    return frames;
}

// Reads the mesh's 16-bit indices back through a lock of its index buffer, one WORD per two bytes
// of buffer size.
std::vector<WORD> IndexCopy(const Mesh& mesh)
{
    const auto& buffer = mesh.GetIndexBuffer();
    std::vector<WORD> indices(buffer->GetSize() / sizeof(WORD));
    std::memcpy(indices.data(), buffer->Lock(false), indices.size() * sizeof(WORD));
    return indices;
}

// A 2 × 1 strip of two squares facing +z; with mirrored, s runs 0 -> 1 -> 0 across it.
VertexBytes Strip(bool mirrored, DWORD fvf)
{
    // Vertex number is row * 3 + column: 0 to 2 form the bottom row, 3 to 5 the top. t is always
    // the row.
    VertexBytes bytes;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            // Unmirrored, s is column / 2, giving 0, 0.5, 1. Mirrored, it is column / 1 for
            // columns 0 and 1, then 0 for column 2. So the right square's s falls along +x while
            // the left square's rises.
            const float s = mirrored && column == 2 ? 0.0f : static_cast<float>(column) / (mirrored ? 1 : 2);
            bytes.Floats({static_cast<float>(column), static_cast<float>(row), 0.0f});
            if (fvf == kSkinnedOneSet)
                bytes.Floats({1.0f, 0.0f, 0.0f}).Bytes({column, 255, 255, 255});
            bytes.Floats({0.0f, 0.0f, 1.0f, s, static_cast<float>(row)});
            // Only the two-set format gets the second set, which swaps the roles: (row, column).
            if (fvf == kTwoSets)
                bytes.Floats({static_cast<float>(row), static_cast<float>(column)});
        }
    return bytes;
}
// Two triangles per square. (0,1,4) and (0,4,3) form the left square; (1,2,5) and (1,5,4) form the
// right one. Vertices 1 and 4 are shared between the squares.
const std::vector<WORD> kStripIndices = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};

// Writes each word as 4 native-order bytes, then extraBytes zero bytes. The refusal cases use the
// padding to make a file longer than its counts allow.
void WriteFile(const std::string& path, const std::vector<uint32_t>& words, size_t extraBytes = 0)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    for (size_t i = 0; i < extraBytes; ++i)
        out.put('\0');
}

// count frames, each with tangent (marker, 0, 0, 1) and binormal (0, marker, 0, 1), stored as raw
// float bits. With marker 0.5 a cached tangent's x is 0.5, which no generated unit tangent along x
// gives (1).
std::vector<uint32_t> FrameWords(size_t count, float marker)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; ++i)
        for (float value : {marker, 0.0f, 0.0f, 1.0f, 0.0f, marker, 0.0f, 1.0f}) {
            uint32_t word;
            std::memcpy(&word, &value, 4);
            words.push_back(word);
        }
    return words;
}

// Runs the test with a "Tangents" folder under a temporary current directory.
class TangentCacheTest : public SkinTest
{
protected:
    // The base set-up runs first. The old directory is saved before the switch so TearDown can go
    // back to it. The Tangents folder is created under the temporary folder, which is then made
    // current.
    void SetUp() override
    {
        SkinTest::SetUp();
        GetCurrentDirectoryA(MAX_PATH, m_Kept);
        m_pFolder = std::make_unique<TempFolder>("tangent_cache");
        m_Tangents = m_pFolder->Path() + "Tangents\\";
        CreateDirectoryA(m_Tangents.c_str(), nullptr);
        SetCurrentDirectoryA(m_pFolder->Path().c_str());
    }
    // The directory is restored before deleting, and every file in Tangents is removed before
    // RemoveDirectoryA, which needs an empty folder. The temporary folder and the base fixture go
    // last.
    void TearDown() override
    {
        SetCurrentDirectoryA(m_Kept);
        WIN32_FIND_DATAA data;
        const HANDLE search = FindFirstFileA((m_Tangents + "*").c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((m_Tangents + data.cFileName).c_str());
            while (FindNextFileA(search, &data));
            FindClose(search);
        }
        RemoveDirectoryA(m_Tangents.c_str());
        m_pFolder.reset();
        SkinTest::TearDown();
    }

    // A plain strip mesh 0 of object "Quad".
    HeldMesh LoadStrip()
    {
        // Object "Quad", mesh 0: the tests pair it with the cache files Quad0.mend and Quad0.tbn.
        return Load(MakeMeshMessage(kOneSet, 6, Strip(false, kOneSet), kStripIndices), AddObject("Quad"));
    }

    // A pair for the strip: vertex 1 copied once more, the last triangle using the copy.
    void WriteGoodPair()
    {
        // .mend words: vertex count 7; the map 0 to 5 plus 1 (new vertex 6 is a copy of 1); index
        // count 12; then the strip indices with the last triangle (1,5,4) turned into (6,5,4).
        WriteFile(m_Tangents + "Quad0.mend", {7, 0, 1, 2, 3, 4, 5, 1, 12, 0, 1, 4, 0, 4, 3, 1, 2, 5, 6, 5, 4});
        // One frame per vertex of the new set (7), each marked 0.5.
        WriteFile(m_Tangents + "Quad0.tbn", FrameWords(7, 0.5f));
    }

    // The folder path with its trailing backslash, so file names are simply appended.
    std::string m_Tangents;

private:
    // The current directory as it was before SetUp, restored in TearDown.
    char m_Kept[MAX_PATH] = {};
    std::unique_ptr<TempFolder> m_pFolder;
};
} // namespace

TEST_F(SkinTest, StripWithoutSplitKeepsItsVerticesAndIndicesAndGetsFramesAlongTheTexture)
{
    HeldMesh mesh = Load(MakeMeshMessage(kOneSet, 6, Strip(false, kOneSet), kStripIndices), AddObject("Strip"));
    ASSERT_TRUE(mesh);
    // Taken before Rebuild to show the vertex bytes come through unchanged when nothing is split.
    const std::vector<BYTE> vertices = mesh->GetVertices();
    mesh->Rebuild();

    // s grows along +x and t along +y with no seam, so every frame should be tangent (1,0,0) and
    // binormal (0,1,0), and the vertex map stays the identity.
    EXPECT_TRUE(mesh->AreTangentsBuilt());
    EXPECT_EQ(mesh->GetVertexCount(), 6u);
    EXPECT_EQ(mesh->GetVertexMap(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(IndexCopy(*mesh), kStripIndices);
    EXPECT_EQ(mesh->GetVertices(), vertices);
    ASSERT_TRUE(mesh->GetTangentBuffer());
    EXPECT_EQ(mesh->GetTangentBuffer()->GetKey(), 0xA0200u);
    const std::vector<Frame> frames = Frames(*mesh);
    ASSERT_EQ(frames.size(), 6u);
    for (const Frame& frame : frames) {
        EXPECT_NEAR(frame.tangent[0], 1.0f, 1e-5f);
        EXPECT_EQ(frame.tangent[3], 1.0f);
        EXPECT_NEAR(frame.binormal[1], 1.0f, 1e-5f);
        EXPECT_EQ(frame.binormal[3], 1.0f);
    }
}

TEST_F(SkinTest, MirroredSkinnedStripSplitsAndEveryCopyTakesItsSourcesVertexAndBoneData)
{
    HeldMesh mesh = Load(MakeMeshMessage(kSkinnedOneSet, 6, Strip(true, kSkinnedOneSet), kStripIndices, "",
                                         {{"B0", 0}, {"B1", 1}, {"B2", 2}}),
                         AddObject("Mirror"));
    ASSERT_TRUE(mesh);
    const std::vector<BYTE> before = mesh->GetVertices();
    const UINT stride = mesh->GetStride();
    // Set before Rebuild so that the bone info buffer read below is checked against the split set
    // too.
    mesh->SetEnableHardwareSkinning(true);
    mesh->Rebuild();

    // Vertices 1 and 4 border a square where s rises and one where it falls, so each is copied
    // once: 6 from 1 and 7 from 4. 2 + 6 = 8.
    ASSERT_EQ(mesh->GetVertexCount(), 8u);
    const std::vector<uint32_t> expectedMap = {0, 1, 2, 3, 4, 5, 1, 4};
    EXPECT_EQ(mesh->GetVertexMap(), expectedMap);
    ASSERT_EQ(mesh->GetBoneData().size(), 8u);
    ASSERT_EQ(mesh->GetVertices().size(), 8u * stride);
    const auto* bufferCopy = static_cast<const BYTE*>(mesh->GetVertexBuffer()->Lock(false));
    const auto* boneInfo = static_cast<const BYTE*>(mesh->GetBoneInfoBuffer()->Lock(false));
    // 16 bytes per vertex in the bone stream, with the first bone index at byte 12 as read below.
    ASSERT_EQ(mesh->GetBoneInfoBuffer()->GetSize(), 8u * 16u) << "the bone stream follows the new set";
    // Every vertex, original or copy, must equal its source in the system copy, the device buffer
    // and both bone records. Example: vertex 7 comes from 4, so its bone index is 4 % 3 = 1, the
    // column Strip wrote.
    for (UINT i = 0; i < 8; ++i) {
        const uint32_t source = expectedMap[i];
        EXPECT_EQ(std::memcmp(&mesh->GetVertices()[i * stride], &before[source * stride], stride), 0) << i;
        EXPECT_EQ(std::memcmp(bufferCopy + i * stride, &before[source * stride], stride), 0) << i;
        EXPECT_EQ(mesh->GetBoneData()[i].bones[0], source % 3) << i;
        EXPECT_EQ(boneInfo[i * 16 + 12], source % 3) << i;
    }
    // The left square keeps 1 and 4. The right square's (1,2,5) and (1,5,4) become (6,2,5) and
    // (6,5,7), so the face count stays 4.
    EXPECT_EQ(IndexCopy(*mesh), (std::vector<WORD>{0, 1, 4, 0, 4, 3, 6, 2, 5, 6, 5, 7}));
    EXPECT_EQ(mesh->GetFaceCount(), 4u);
    const std::vector<Frame> frames = Frames(*mesh);
    ASSERT_EQ(frames.size(), 8u);
    // Vertex 1 keeps the left square's +x tangent; its copy 6 takes the right square's -x tangent.
    EXPECT_NEAR(frames[1].tangent[0], 1.0f, 1e-5f);
    EXPECT_NEAR(frames[6].tangent[0], -1.0f, 1e-5f);
}

TEST_F(SkinTest, TangentsFollowTheBumpMapsTextureSetAndMissingSetsReadAsZero)
{
    // The bump map's texture coordinate index picks the set that drives the tangents.
    struct Case
    {
        DWORD fvf;
        WORD bumpChannel;
        float tangentY; // y of every tangent; NaN: any unit tangent in the plane
    };
    // The triangle is (0,0), (1,0), (0,1). Set 0 is (x, y), so s runs along x and tangent y is 0.
    // Set 1 is (y, x), so s runs along y and tangent y is 1. A set the vertex lacks reads as zero
    // coordinates, which fix no direction: only a unit tangent in the plane is checked.
    const Case cases[] = {
        {kTwoSets, 0, 0.0f}, {kTwoSets, 1, 1.0f}, {kOneSet, 1, NAN}, {D3DFVF_XYZ | D3DFVF_NORMAL, 0, NAN}};
    unsigned index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        Material* material = AddTexturedMaterial("Bumpy" + std::to_string(index), true, "");
        material->GetEffect().GetMap(MapBump)->SetTexCoordIndex(c.bumpChannel);
        VertexBytes bytes;
        for (int i = 0; i < 3; ++i) {
            const float x = i == 1 ? 1.0f : 0.0f, y = i == 2 ? 1.0f : 0.0f;
            bytes.Floats({x, y, 0.0f, 0.0f, 0.0f, 1.0f});
            // The position-and-normal format carries no texture set at all.
            if (c.fvf != (D3DFVF_XYZ | D3DFVF_NORMAL))
                bytes.Floats({x, y});
            if (c.fvf == kTwoSets)
                bytes.Floats({y, x});
        }
        HeldMesh mesh =
            Load(MakeMeshMessage(c.fvf, 3, bytes, {0, 1, 2}, material->name), AddObject("T" + std::to_string(index++)));
        ASSERT_TRUE(mesh);
        mesh->Rebuild();
        const std::vector<Frame> frames = Frames(*mesh);
        ASSERT_EQ(frames.size(), 3u);
        for (const Frame& frame : frames) {
            // Unit length and z = 0 put the tangent in the triangle's plane, whose normal is +z.
            EXPECT_NEAR(std::hypot(frame.tangent[0], frame.tangent[1], frame.tangent[2]), 1.0f, 1e-5f);
            EXPECT_NEAR(frame.tangent[2], 0.0f, 1e-5f);
            if (!std::isnan(c.tangentY)) {
                EXPECT_NEAR(frame.tangent[1], c.tangentY, 1e-5f);
            }
        }
    }
}

TEST_F(SkinTest, ZeroNormalIsMendedAsUpButKeptInTheVerticesAndASecondRebuildChangesNothing)
{
    VertexBytes bytes;
    // Vertex 0 has normal (0,0,0) and texture (0,0). The others face +z, with texture coordinates
    // equal to their x and y.
    bytes.Floats({0, 0, 0, 0, 0, 0, 0, 0}).Floats({1, 0, 0, 0, 0, 1, 1, 0}).Floats({0, 1, 0, 0, 0, 1, 0, 1});
    HeldMesh mesh = Load(MakeMeshMessage(kOneSet, 3, bytes, {0, 1, 2}), AddObject("Flat"));
    ASSERT_TRUE(mesh);
    mesh->Rebuild();
    const std::vector<Frame> frames = Frames(*mesh);
    ASSERT_EQ(frames.size(), 3u);
    // A tangent along x with no z part shows the zero normal was treated as up while the frame was
    // built.
    EXPECT_NEAR(frames[0].tangent[0], 1.0f, 1e-5f);
    EXPECT_NEAR(frames[0].tangent[2], 0.0f, 1e-5f);
    float normal[3];
    // Byte 12 of vertex 0 is where its normal starts, after the three position floats. A zero sum
    // shows the zero normal left in the device copy.
    std::memcpy(normal, static_cast<const BYTE*>(mesh->GetVertexBuffer()->Lock(false)) + 12, sizeof(normal));
    EXPECT_EQ(normal[0] + normal[1] + normal[2], 0.0f);

    // The buffer handles are held so a second Rebuild can be checked to keep the very same
    // buffers.
    const auto vertexBuffer = mesh->GetVertexBuffer();
    const auto tangentBuffer = mesh->GetTangentBuffer();
    const auto indexBuffer = mesh->GetIndexBuffer();
    mesh->Rebuild();
    EXPECT_EQ(mesh->GetVertexBuffer(), vertexBuffer);
    EXPECT_EQ(mesh->GetTangentBuffer(), tangentBuffer);
    EXPECT_EQ(mesh->GetIndexBuffer(), indexBuffer);
}

TEST_F(TangentCacheTest, FittingPairIsReadInsteadOfGenerating)
{
    WriteGoodPair();
    TangentCache::Enable();
    HeldMesh mesh = LoadStrip();
    ASSERT_TRUE(mesh);
    // Started after loading, so it sees only what Rebuild logs. Empty text means the pair was not
    // refused.
    const LogWatch watch;
    mesh->Rebuild();

    EXPECT_EQ(watch.Text(), "");
    // The count and map come from the .mend file: vertex 1 copied to 6, which the last triangle
    // uses.
    EXPECT_EQ(mesh->GetVertexCount(), 7u);
    EXPECT_EQ(mesh->GetVertexMap(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(IndexCopy(*mesh), (std::vector<WORD>{0, 1, 4, 0, 4, 3, 1, 2, 5, 6, 5, 4}));
    const std::vector<Frame> frames = Frames(*mesh);
    ASSERT_EQ(frames.size(), 7u);
    for (const Frame& frame : frames)
        EXPECT_EQ(frame.tangent[0], 0.5f) << "the cached frames, not generated ones";
}

TEST_F(TangentCacheTest, MissingHalfOrSwitchOffGeneratesTheTangents)
{
    WriteFile(m_Tangents + "Quad0.mend", {7, 0, 1, 2, 3, 4, 5, 1, 12, 0, 1, 4, 0, 4, 3, 1, 2, 5, 6, 5, 4});
    TangentCache::Enable();
    HeldMesh alone = LoadStrip();
    const LogWatch watch;
    // No .tbn beside the .mend: the tangents are generated silently, unlike a refused pair, which
    // is logged.
    alone->Rebuild();
    EXPECT_EQ(alone->GetVertexCount(), 6u) << "a .mend without its .tbn is ignored";
    EXPECT_EQ(watch.Text(), "");

    // Switches the cache off, so even the full pair written next is left unread.
    TangentCache::Reset();
    WriteGoodPair();
    HeldMesh off = LoadStrip();
    off->Rebuild();
    EXPECT_EQ(off->GetVertexCount(), 6u) << "with the switch off the pair is not read";
    EXPECT_NEAR(Frames(*off)[0].tangent[0], 1.0f, 1e-5f);
}

// Each case breaks the good pair in one way. Examples: 5 vertices against the mesh's 6; map entry
// 6 when the mesh has 0 to 5; index 7 when the new set has 0 to 6; 6 frames for 7 vertices; 3
// bytes past the frames.
TEST_F(TangentCacheTest, PairsThatDoNotFitTheMeshAreRefusedAndTheTangentsGenerated)
{
    const std::vector<uint32_t> goodMap = {7, 0, 1, 2, 3, 4, 5, 1};
    const std::vector<uint32_t> goodIndices = {12, 0, 1, 4, 0, 4, 3, 1, 2, 5, 6, 5, 4};
    auto join = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char* what;
        std::vector<uint32_t> mend;
        size_t mendExtra;
        size_t frames;
        size_t tbnExtra;
        const char* refused; // file named in the log line
    };
    const Case cases[] = {
        {"no counts", {7}, 0, 7, 0, "Quad0.mend"},
        {"fewer vertices than the mesh", {5, 0, 1, 2, 3, 4, 3, 0, 1, 2}, 0, 5, 0, "Quad0.mend"},
        {"more than 65535 vertices", {70000, 0, 1}, 0, 7, 0, "Quad0.mend"},
        {"map cut short", {7, 0, 1}, 0, 7, 0, "Quad0.mend"},
        {"bytes past the indices", join(goodMap, goodIndices), 4, 7, 0, "Quad0.mend"},
        {"indices cut short", join(goodMap, {12, 0, 1, 4}), 0, 7, 0, "Quad0.mend"},
        {"index count not a multiple of 3", join(goodMap, {4, 0, 1, 4, 0}), 0, 7, 0, "Quad0.mend"},
        {"map names a vertex the mesh lacks", join({7, 0, 1, 2, 3, 4, 5, 6}, goodIndices), 0, 7, 0, "Quad0.mend"},
        {"index past the new set", join(goodMap, {3, 0, 1, 7}), 0, 7, 0, "Quad0.mend"},
        {"too few frames", join(goodMap, goodIndices), 0, 6, 0, "Quad0.tbn"},
        {"bytes past the frames", join(goodMap, goodIndices), 0, 7, 3, "Quad0.tbn"},
    };
    TangentCache::Enable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same two file names are overwritten each round, and a fresh mesh is loaded, so each
        // case stands alone.
        WriteFile(m_Tangents + "Quad0.mend", c.mend, c.mendExtra);
        std::vector<uint32_t> frames = FrameWords(c.frames, 0.5f);
        WriteFile(m_Tangents + "Quad0.tbn", frames, c.tbnExtra);
        HeldMesh mesh = LoadStrip();
        const LogWatch watch;
        mesh->Rebuild();
        EXPECT_TRUE(watch.Contains(std::string("Tangent cache ") + c.refused + " refused: ")) << watch.Text();
        // After any refusal the mesh keeps its own 6 vertices and identity map, and gets generated
        // tangents (x of 1).
        EXPECT_EQ(mesh->GetVertexCount(), 6u);
        EXPECT_EQ(mesh->GetVertexMap(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_NEAR(Frames(*mesh)[0].tangent[0], 1.0f, 1e-5f) << "generated";
    }
}

TEST_F(TangentCacheTest, FilesInTheTangentsFolderAreSeenByTheCacheOnly)
{
    WriteGoodPair();
    WriteFile(m_Tangents + "OnlyInTangents.txt", {1, 2, 3});
    TangentCache::Enable();
    HeldMesh mesh = LoadStrip();
    mesh->Rebuild();
    // 7 vertices prove the pair in Tangents was read by the cache.
    ASSERT_EQ(mesh->GetVertexCount(), 7u) << "the cache read the folder";

    // The main storage finds neither the stray file nor the cache file, though both sit in the
    // Tangents folder.
    Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("OnlyInTangents.txt");
    EXPECT_EQ(file, nullptr);
    Storage::GetMainStorage()->CloseFile(file);
    file = Storage::GetMainStorage()->OpenFile("Quad0.mend");
    EXPECT_EQ(file, nullptr);
    Storage::GetMainStorage()->CloseFile(file);
}

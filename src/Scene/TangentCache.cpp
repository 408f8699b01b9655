/*
 * Loads precomputed tangent data for a mesh from two files named after it. base.mend holds a
 * vertex map and a new index list, and base.tbn holds the per-vertex frames. Each file is looked
 * up first in a "Tangents" disk folder, created on first use, and then in main storage. The .mend
 * file is checked against the mesh's vertex count, and the size of the .tbn file against the map's
 * length, before anything is copied into Contents. Enable, IsEnabled and Reset only manage a
 * process-wide flag and that folder.
 */
#include "Engine/TangentCache.h"

#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "Log.h"

#include <cstring>
#include <memory>

namespace {
constexpr uint32_t kMaxVertices = 65535;

bool g_bEnabled = false;
// The "Tangents" folder, made on the first read.
std::unique_ptr<Storage::CDiskStorage> g_pFolder;

// memcpy reads a 4-byte word at any offset without alignment demands, in native byte order; the
// caller must make sure offset + 4 lies inside the bytes.
uint32_t ReadWord(const std::vector<BYTE>& bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// Returns true whenever the file opens, even if the read fails. In that case bytes comes back
// empty, and the .mend size checks refuse it. A read counts as successful only when Read returns
// 1.
bool ReadFrom(Storage::IStorage* storage, const std::string& name, std::vector<BYTE>* bytes)
{
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return false;
    bytes->resize(file->GetSize());
    const bool read = bytes->empty() || file->Read(bytes->data(), static_cast<uint32_t>(bytes->size())) == 1;
    storage->CloseFile(file);
    if (!read)
        bytes->clear();
    return true;
}

// Why a ".mend" file does not fit a mesh of vertexCount vertices; empty when it does.
std::string MendRefusal(const std::vector<BYTE>& mend, uint32_t vertexCount)
{
    if (mend.size() < 8)
        return "shorter than its two counts";
    // Counts are widened to 64 bits so that 4 * n and 4 * m cannot wrap. Layout: n, then n map
    // words, then m, then m index words. For example, n = 4 and m = 6 need 8 + 16 + 24 = 48 bytes.
    const uint64_t n = ReadWord(mend, 0);
    // The new set may hold more vertices than the mesh, each mapped back to one of the mesh's, but
    // never fewer.
    if (n < vertexCount)
        return "fewer vertices than the mesh";
    if (n > kMaxVertices)
        return "more than 65535 vertices";
    if (mend.size() < 8 + 4 * n)
        return "shorter than its vertex map";
    const uint64_t m = ReadWord(mend, 4 + 4 * n);
    if (mend.size() != 8 + 4 * n + 4 * m)
        return "size does not match its counts";
    if (m % 3 != 0)
        return "index count not a multiple of 3";
    for (uint64_t i = 0; i < n; ++i)
        if (ReadWord(mend, 4 + 4 * i) >= vertexCount)
            return "vertex map names a vertex the mesh does not have";
    for (uint64_t i = 0; i < m; ++i)
        if (ReadWord(mend, 8 + 4 * n + 4 * i) >= n)
            return "index names a vertex past the new set";
    return std::string();
}
} // namespace

void TangentCache::Enable()
{
    g_bEnabled = true;
}

bool TangentCache::IsEnabled()
{
    return g_bEnabled;
}

void TangentCache::Reset()
{
    g_bEnabled = false;
    g_pFolder.reset();
}

bool TangentCache::ReadFile(const std::string& name, std::vector<BYTE>* bytes)
{
    if (!g_pFolder) {
        g_pFolder = std::make_unique<Storage::CDiskStorage>();
        g_pFolder->SetPath("Tangents");
    }
    // When both places hold the name, the folder's copy wins.
    return ReadFrom(g_pFolder.get(), name, bytes) || ReadFrom(Storage::GetMainStorage(), name, bytes);
}

bool TangentCache::Load(const std::string& base, uint32_t vertexCount, Contents* contents)
{
    const std::string mendName = base + ".mend";
    const std::string tbnName = base + ".tbn";
    std::vector<BYTE> mend;
    // A missing file gives false without logging.
    if (!ReadFile(mendName, &mend))
        return false;
    std::vector<BYTE> frames;
    if (!ReadFile(tbnName, &frames))
        return false;

    std::string reason = MendRefusal(mend, vertexCount);
    if (!reason.empty()) {
        LogPrintf(&g_Log, "Tangent cache %s refused: %s\n", mendName.c_str(), reason.c_str());
        return false;
    }
    const uint32_t n = ReadWord(mend, 0);
    if (frames.size() != static_cast<size_t>(kFrameBytes) * n) {
        LogPrintf(&g_Log, "Tangent cache %s refused: %s\n", tbnName.c_str(), "size is not 32 bytes per vertex");
        return false;
    }
    const uint32_t m = ReadWord(mend, 4 + 4 * static_cast<size_t>(n));
    contents->vertexMap.resize(n);
    // vertexMap[i] names the mesh vertex that new vertex i copies; the indices address the new
    // set.
    std::memcpy(contents->vertexMap.data(), mend.data() + 4, 4 * static_cast<size_t>(n));
    contents->indices.resize(m);
    std::memcpy(contents->indices.data(), mend.data() + 8 + 4 * static_cast<size_t>(n), 4 * static_cast<size_t>(m));
    contents->frames = std::move(frames);
    return true;
}

void EnableTangentCache()
{
    TangentCache::Enable();
}

/*
 * Holds the settings for growing grass and the height map that decides where it may grow. Copies
 * share one height-map texture, each taking its own reference and releasing it on destruction.
 * Validate checks the inputs and loads the map when none is held. TestPoint maps a world point
 * through the net's grid into the map and accepts it when the sampled height reaches minHeight.
 * Locking nests: TestPoint locks only when no lock is held, so a caller can lock once around many
 * tests.
 */
#include "GrassGenerationParams.h"

#include "DXErrorName.h"
#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "Log.h"
#include "RegularNet.h"

#include <algorithm>
#include <vector>

GrassGenerationParams::GrassGenerationParams(const GrassGenerationParams& other)
{
    *this = other;
}

GrassGenerationParams& GrassGenerationParams::operator=(const GrassGenerationParams& other)
{
    // Self-assignment must stop here, or FreeHeightMap would release the shared texture before it
    // is referenced again.
    if (this == &other)
        return *this;
    FreeHeightMap();
    sample = other.sample;
    surface = other.surface;
    net = other.net;
    device = other.device;
    heightCells = other.heightCells;
    widthCells = other.widthCells;
    grassPerCell = other.grassPerCell;
    heightSubAreas = other.heightSubAreas;
    widthSubAreas = other.widthSubAreas;
    minHeight = other.minHeight;
    totalScale = other.totalScale;
    maxScaleDelta = other.maxScaleDelta;
    heightMap = other.heightMap;
    // The texture is shared, not duplicated, so the AddRef balances the Release that each copy
    // makes in FreeHeightMap.
    m_pHeightMap = other.m_pHeightMap;
    if (m_pHeightMap)
        m_pHeightMap->AddRef();
    return *this;
}

GrassGenerationParams::~GrassGenerationParams()
{
    FreeHeightMap();
}

bool GrassGenerationParams::Validate()
{
    const char* failure = nullptr;
    if (!sample)
        failure = "Error while generating grass. Grass instance is NULL.\n";
    else if (!surface)
        failure = "Error while generating grass. Grass surface is NULL.\n";
    else if (heightCells <= 0)
        failure = "Error while generating grass. Surface height cells must be > 0. \n";
    else if (widthCells <= 0)
        failure = "Error while generating grass. Surface width cells must be > 0. \n";
    else if (grassPerCell <= 0.0f)
        failure = "Error while generating grass. Grasses per cell must be > 0. \n";
    else if (!m_pHeightMap && !LoadHeightMap())
        failure = "Error while generating grass. Failed to load height map. \n";
    else if (widthSubAreas <= 0)
        failure = "Error while generating grass. Width sub areas must be greater than 0. \n";
    else if (heightSubAreas <= 0)
        failure = "Error while generating grass. Height sub areas must be greater than 0. \n";
    else if (minHeight > 255)
        failure = "Error while generating grass. Grass min height must be in range [0..255].\n";
    if (failure)
        LogPrintf(&g_Log, "%s", failure);
    return failure == nullptr;
}

bool GrassGenerationParams::LoadHeightMap()
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(heightMap);
    if (!file) {
        LogPrintf(&g_Log, "Error while generating grass. Failed to open file for height map \"%s\"\n",
                  heightMap.c_str());
        return false;
    }
    std::vector<unsigned char> data(file->GetSize());
    // A Read result of 1 counts as success; an empty file skips the read and is rejected on the
    // next line.
    const bool read = data.empty() || file->Read(data.data(), static_cast<uint32_t>(data.size())) == 1;
    storage->CloseFile(file);
    if (!read || data.empty() || !device)
        return false;
    FreeHeightMap();
    // One mip level in system memory, converted to A8R8G8B8, so SampleHeightMap can read 32-bit
    // pixels on the CPU.
    const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
        device, data.data(), static_cast<UINT>(data.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DUSAGE_DYNAMIC,
        D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr,
        &m_pHeightMap);
    if (FAILED(result)) {
        m_pHeightMap = nullptr;
        return false;
    }
    return true;
}

void GrassGenerationParams::LockHeightMap()
{
    // Validate may load the map as a side effect; a second call while already locked does nothing.
    if (m_bLocked || !Validate() || !m_pHeightMap)
        return;
    if (FAILED(m_pHeightMap->GetSurfaceLevel(0, &m_pLockedSurface)))
        return;
    m_pLockedSurface->GetDesc(&m_LockedDesc);
    const HRESULT result = m_pLockedSurface->LockRect(&m_LockedRect, nullptr, D3DLOCK_READONLY);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "Error while generating grass. Failed to lock height map \"%s\": %s\n", heightMap.c_str(),
                  GetDXErrorName(result));
        m_pLockedSurface->Release();
        m_pLockedSurface = nullptr;
        return;
    }
    m_bLocked = true;
}

void GrassGenerationParams::UnlockHeightMap()
{
    if (!m_bLocked)
        return;
    m_pLockedSurface->UnlockRect();
    m_pLockedSurface->Release();
    m_pLockedSurface = nullptr;
    m_bLocked = false;
}

float GrassGenerationParams::SampleHeightMap(float u, float v) const
{
    // Without a lock every point reads as full height.
    if (!m_bLocked)
        return 1.0f;
    const UINT width = m_LockedDesc.Width;
    const UINT height = m_LockedDesc.Height;
    // Coordinates are clamped into the image: with width 256, u of 1.0 gives 256 and becomes
    // column 255, and a negative u becomes column 0.
    const UINT column = std::min(width - 1, static_cast<UINT>(std::max(0.0f, width * u)));
    const UINT row = std::min(height - 1, static_cast<UINT>(std::max(0.0f, height * v)));
    const auto* line = static_cast<const unsigned char*>(m_LockedRect.pBits) + row * m_LockedRect.Pitch;
    const DWORD pixel = reinterpret_cast<const DWORD*>(line)[column];
    // Bits 16 to 23 are the red channel of A8R8G8B8, scaled to 0..1.
    return static_cast<float>((pixel >> 16) & 0xFF) / 255.0f;
}

bool GrassGenerationParams::TestPoint(const D3DXVECTOR3& point, float* value)
{
    *value = 0.0f;
    if (!net)
        return false;
    const NetBounds& grid = net->GetGrid();
    if (grid.GetExtentX() <= 0.0f || grid.GetExtentY() <= 0.0f)
        return false;
    // An outer lock is kept, so many tests can share one lock instead of locking and unlocking per
    // point.
    const bool wasLocked = m_bLocked;
    LockHeightMap();
    const float u = MirrorGrassCoordinate((point.x - grid.GetOriginX()) / grid.GetExtentX());
    // v is flipped, so larger grid y reads rows nearer the top of the image.
    const float v = MirrorGrassCoordinate(1.0f - (point.y - grid.GetOriginY()) / grid.GetExtentY());
    *value = SampleHeightMap(u, v);
    if (!wasLocked)
        UnlockHeightMap();
    // A zero height is always rejected, even when minHeight is 0; with minHeight 128 a pixel needs
    // a value of at least 128.
    return *value != 0.0f && *value >= minHeight / 255.0f;
}

void GrassGenerationParams::FreeHeightMap()
{
    UnlockHeightMap();
    if (m_pHeightMap) {
        m_pHeightMap->Release();
        m_pHeightMap = nullptr;
    }
}

// Reflects once at each edge: -0.25 becomes 0.25 and 1.25 becomes 0.75.
float MirrorGrassCoordinate(float t)
{
    if (t < 0.0f)
        t = -t;
    if (t > 1.0f)
        t = 2.0f - t;
    return t;
}

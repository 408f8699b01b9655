// The inputs of one grass field's generation: the sample and surface objects, the net, the cell
// and sub-area counts, the scale and density limits and the density image with its lock. It owns
// the image texture (released with it or by FreeHeightMap); the objects and the net are not owned.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <string>

class GeomObject;
class RegularNet;

class GrassGenerationParams
{
public:
    GrassGenerationParams() = default;
    // A copy shares the image texture but not the lock.
    GrassGenerationParams(const GrassGenerationParams& other);
    GrassGenerationParams& operator=(const GrassGenerationParams& other);
    ~GrassGenerationParams();

    // Logs the first failing check and returns false; loads the density image when missing.
    bool Validate();

    // The density image through the main storage, as a system-memory A8R8G8B8 texture.
    bool LoadHeightMap();
    // Locks level 0 for reading once the parameters validate.
    void LockHeightMap();
    void UnlockHeightMap();
    // The red channel (0..1) of the pixel at the image coordinates; 1 while not locked.
    float SampleHeightMap(float u, float v) const;
    // The density under a world point of the net and whether it reaches the minimum height.
    bool TestPoint(const D3DXVECTOR3& point, float* value);
    // Unlocks and releases the image texture.
    void FreeHeightMap();

    bool IsHeightMapLocked() const { return m_bLocked; }
    IDirect3DTexture9* GetHeightMapTexture() const { return m_pHeightMap; }

    GeomObject* sample = nullptr;
    GeomObject* surface = nullptr;
    RegularNet* net = nullptr;
    // The device the density image is created on.
    IDirect3DDevice9* device = nullptr;
    int heightCells = 0;
    int widthCells = 0;
    float grassPerCell = 0.0f;
    int heightSubAreas = 1;
    int widthSubAreas = 1;
    int minHeight = 0;
    float totalScale = 1.0f;
    float maxScaleDelta = 0.0f;
    std::string heightMap;

private:
    IDirect3DTexture9* m_pHeightMap = nullptr;
    IDirect3DSurface9* m_pLockedSurface = nullptr;
    D3DSURFACE_DESC m_LockedDesc = {};
    D3DLOCKED_RECT m_LockedRect = {};
    bool m_bLocked = false;
};

// Mirrors an image coordinate into 0..1: a negative value is negated, one above 1 becomes 2 - t.
float MirrorGrassCoordinate(float t);

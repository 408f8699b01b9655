// A reflection slot: a cube texture (from a cube DDS or six face images) sampled by the
// camera-space reflection vector, or a 2D sphere map by the camera-space normal. It holds one
// reference on its cube; finished cubes are shared through a process-wide cache by name.
#pragma once

#include "Engine/Map.h"

class IMapCamera;

class EnvironmentMap : public Map
{
public:
    EnvironmentMap() = default;
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);
    ~EnvironmentMap() override;

    void UpdateTransform() override;
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info) override;
    int GetTypeId() const override { return 4; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    IDirect3DCubeTexture9* GetCube() const { return m_pCube; }
    bool IsCubeComplete() const { return m_bCubeComplete; }
    // Samples the given cube from now on (one reference held), as if it had been loaded.
    void SetCubeTexture(IDirect3DCubeTexture9* cube)
    {
        SetCube(cube);
        m_bCubeComplete = cube != nullptr;
    }

    static void SetEnvironmentCamera(IMapCamera* camera);
    static IMapCamera* GetEnvironmentCamera();
    // The cube cached under a full texture name, or null. Each entry holds one reference,
    // released at process exit.
    static IDirect3DCubeTexture9* FindCachedCube(const std::string& fullName);

protected:
    bool TakeCachedEnvironment(const std::string& fullName) override;

private:
    void SetCube(IDirect3DCubeTexture9* cube);

    IDirect3DCubeTexture9* m_pCube = nullptr;
    bool m_bCubeComplete = false;
};

/*
 * Provides an environment map that is either a 2D texture addressed by camera-space normals or a
 * cube texture addressed by camera-space reflection vectors; the cube wins whenever one exists. A
 * cube comes either whole from a DDS image or face by face from ordinary images. Each finished
 * cube is kept in a process-wide cache by name, so later maps can take it without loading.
 * UpdateTransform builds the texture-coordinate matrix that matches the current texture, using a
 * shared environment camera in the cube case. Every copy, assignment and destruction changes the
 * cube's reference count through SetCube.
 */
#include "Engine/EnvironmentMap.h"

#include "DXErrorName.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/MapCamera.h"
#include "Log.h"
#include "ResourceManager.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace {

constexpr const char* kTexMapSource = "src\\Graphics\\TexMap";

// Shared by all environment maps; without it UpdateTransform leaves a cube map's transform
// untouched.
IMapCamera* g_pEnvironmentCamera = nullptr;

// Finished cubes by full texture name, each entry holding one reference until process exit.
class EnvironmentCubeCache
{
public:
    // Runs at static destruction and drops the one reference each cached cube holds.
    ~EnvironmentCubeCache()
    {
        for (auto& entry : m_Cubes)
            entry.second->Release();
    }

    IDirect3DCubeTexture9* Find(const std::string& name) const
    {
        const auto found = m_Cubes.find(name);
        return found == m_Cubes.end() ? nullptr : found->second;
    }

    // Putting the same cube again does nothing, so its count does not climb; a different cube
    // takes a reference before the previous one is released.
    void Put(const std::string& name, IDirect3DCubeTexture9* cube)
    {
        IDirect3DCubeTexture9*& slot = m_Cubes[name];
        if (slot == cube)
            return;
        cube->AddRef();
        if (slot)
            slot->Release();
        slot = cube;
    }

private:
    std::unordered_map<std::string, IDirect3DCubeTexture9*> m_Cubes;
};

EnvironmentCubeCache& CubeCache()
{
    static EnvironmentCubeCache cache;
    return cache;
}

// Upper-cases the text after the last dot, or the whole name when there is no dot: "sky.dds" and
// "a.b.DdS" both give "DDS", and so does a name "dds" with no dot.
std::string UpperExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension;
}

// Built once: a rotation about X followed by negating Z, applied after the inverse view rotation
// in UpdateTransform.
const D3DXMATRIX& CubeAxes()
{
    static const D3DXMATRIX axes = [] {
        D3DXMATRIX rotation;
        D3DXMATRIX scaling;
        D3DXMatrixRotationX(&rotation, -1.5707964f);
        D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
        return D3DXMATRIX(rotation * scaling);
    }();
    return axes;
}

} // namespace

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other), m_bCubeComplete(other.m_bCubeComplete)
{
    SetCube(other.m_pCube);
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this != &other) {
        Map::operator=(other);
        SetCube(other.m_pCube);
        m_bCubeComplete = other.m_bCubeComplete;
    }
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    SetCube(nullptr);
}

// AddRef comes before Release, so setting the cube already held, or one shared with the map being
// copied, never lets its count reach zero in between; null clears the cube.
void EnvironmentMap::SetCube(IDirect3DCubeTexture9* cube)
{
    if (cube)
        cube->AddRef();
    if (m_pCube)
        m_pCube->Release();
    m_pCube = cube;
}

void EnvironmentMap::SetEnvironmentCamera(IMapCamera* camera)
{
    g_pEnvironmentCamera = camera;
}

IMapCamera* EnvironmentMap::GetEnvironmentCamera()
{
    return g_pEnvironmentCamera;
}

IDirect3DCubeTexture9* EnvironmentMap::FindCachedCube(const std::string& fullName)
{
    return CubeCache().Find(fullName);
}

// On a cache hit the map shares the cached cube and is marked complete, so CreateTexture then
// ignores non-DDS images; a miss changes nothing.
bool EnvironmentMap::TakeCachedEnvironment(const std::string& fullName)
{
    IDirect3DCubeTexture9* cube = CubeCache().Find(fullName);
    if (!cube)
        return false;
    SetCube(cube);
    m_bCubeComplete = true;
    return true;
}

// Cube maps use the reflection vector with three coordinates, flat maps the camera-space normal
// with two; GetTransformFlags pairs with this, and UpdateTransform builds the matching matrix.
DWORD EnvironmentMap::GetTexCoordIndex() const
{
    return m_pCube ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTransformFlags() const
{
    return m_pCube ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    if (m_pCube)
        return m_pCube;
    return m_Frames.empty() ? nullptr : m_Frames.front();
}

void EnvironmentMap::UpdateTransform()
{
    Map::UpdateTransform();
    // Without a cube, the fixed matrix maps the normal's x and y from -1..1 to 0..1 with y
    // flipped: u = 0.5x + 0.5 and v = 0.5 - 0.5y. So x = 1 gives u = 1, y = 1 gives v = 0, and (0,
    // 0) lands on (0.5, 0.5).
    if (!m_pCube) {
        m_Transform = D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f,
                                 0.0f, 1.0f);
        m_bChanged = true;
        return;
    }
    if (!g_pEnvironmentCamera)
        return;
    D3DXMATRIX view;
    // The inverse view with its translation zeroed keeps only the camera rotation, turning
    // camera-space reflection vectors back into world directions before the cube axes are applied.
    D3DXMatrixInverse(&view, nullptr, &g_pEnvironmentCamera->GetViewMatrix());
    view._41 = view._42 = view._43 = 0.0f;
    m_Transform = view * CubeAxes();
    m_bChanged = true;
}

IDirect3DTexture9* EnvironmentMap::CreateTexture(IDirect3DDevice9* device, ImageData image, const TextureLoadInfo& info)
{
    DeviceStateManager& manager = DeviceStateManager::Instance();
    // A DDS image is loaded as a complete cube in one step; every other image supplies a single
    // face.
    if (UpperExtension(info.name) == "DDS") {
        IDirect3DCubeTexture9* cube = nullptr;
        const HRESULT result =
            manager.CreateCubeTextureFromFileInMemory(image.data, static_cast<UINT>(image.size), &cube);
        if (FAILED(result) || !cube) {
            LogPrintf(&g_Log, "Error creating EnvironmentMap %s: %s\n", info.name.c_str(), GetDXErrorName(result));
            return nullptr;
        }
        // SetCube takes its own reference, so the creation reference is released at once. The cube
        // is cached under the map's name, and no 2D frame is returned.
        CResourceManager::GetInstance()->AddTexture(info.name.c_str(), cube);
        SetCube(cube);
        cube->Release();
        CubeCache().Put(m_Name, cube);
        return nullptr;
    }
    // Once the cube is complete (all faces loaded, a cached cube taken, or cube creation failed),
    // further images are ignored.
    if (m_bCubeComplete)
        return nullptr;
    // With seven or more images, the first is a plain 2D frame and images 1 to 6 fill faces 0 to
    // 5; otherwise images 0 to 5 fill faces 0 to 5. An image past the last face, such as image 7
    // of 8, is logged and dropped. For image 0 with first = 1 the unsigned face wraps, but that
    // image returns before face is used.
    const UINT first = info.frameCount >= 7 ? 1 : 0;
    const UINT face = info.frameIndex - first;
    if (info.frameIndex >= first && face > 5) {
        LogPrintf(&g_Log, "EnvironmentMap %s: no cube face left for image %u (%s)\n", m_Name.c_str(),
                  static_cast<unsigned>(info.frameIndex), info.name.c_str());
        return nullptr;
    }
    const D3DFORMAT format = ChooseOpaqueFormat(device);

    IDirect3DTexture9* frame = nullptr;
    // Image 0 also becomes a 2D frame. When it is not a face it is returned here; otherwise it is
    // returned after its face is filled.
    if (info.frameIndex == 0) {
        const HRESULT result = manager.CreateTextureFromFileInMemoryEx(
            image.data, static_cast<UINT>(image.size), info.width, info.height, 1, format, kTextureImageFilter,
            D3DX_DEFAULT, nullptr, &frame);
        if (FAILED(result)) {
            frame = nullptr;
            LogPrintf(&g_Log, "Error in %s, line %u\n", kTexMapSource, 1095u);
            LogPrintf(&g_Log, "Error creating EnvironmentMap %s: %s\n", info.name.c_str(), GetDXErrorName(result));
        }
        if (first == 1)
            return frame;
    }

    // The cube is created on the first face image and sized by that image's width. If creation
    // fails the map is marked complete, so no later face is tried, and any 2D frame is still
    // returned.
    if (!m_pCube) {
        IDirect3DCubeTexture9* cube = nullptr;
        const HRESULT result = manager.CreateCubeTexture(info.width, format, &cube);
        if (FAILED(result) || !cube) {
            LogPrintf(&g_Log, "Warning: Can't create cube environment map!\n");
            m_bCubeComplete = true;
            return frame;
        }
        CResourceManager::GetInstance()->AddTexture(info.name.c_str(), cube);
        SetCube(cube);
        cube->Release();
    }

    IDirect3DSurface9* surface = nullptr;
    // A failure to get the surface or to load into it is logged but does not stop the face count,
    // so face 5 still completes and caches the cube.
    HRESULT result = m_pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
    if (SUCCEEDED(result)) {
        result = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, image.data, static_cast<UINT>(image.size),
                                                 nullptr, D3DX_DEFAULT, 0, nullptr);
        surface->Release();
    }
    if (FAILED(result)) {
        LogPrintf(&g_Log, "Error in %s, line %u\n", kTexMapSource, 1121u);
        LogPrintf(&g_Log, "Error: %s\n", GetDXErrorName(result));
    }
    if (face == 5) {
        m_bCubeComplete = true;
        CubeCache().Put(m_Name, m_pCube);
    }
    return frame;
}

// Projected shadows on receiver objects: the blurred shadow texture, rendered from a projection
// camera, is projected onto every receiver in a second draw over the finished frame that
// multiplies the frame by twice the projected texel (grey 0x7F keeps it). It owns only a texture
// it loaded itself; receivers, cameras and a handed-in texture belong to others.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <string>
#include <vector>

class Camera;
class DeviceStateManager;
class GeomObject;
class Scene;

class ProjectionShadowManager
{
public:
    explicit ProjectionShadowManager(Scene* scene);
    ~ProjectionShadowManager();
    ProjectionShadowManager(const ProjectionShadowManager&) = delete;
    ProjectionShadowManager& operator=(const ProjectionShadowManager&) = delete;

    // The viewing camera and the projection camera; null is stored too, and logged.
    void SetCamera(Camera* camera);
    void SetProjectionCamera(Camera* camera);
    // A texture of the caller's, kept as long as the caller says (the blur's, per frame).
    void SetProjectionTexture(IDirect3DTexture9* texture);
    // A texture from the main storage, owned by the manager; null, logged, for a missing file.
    void LoadProjectionTexture(const std::string& fileName);
    void AddShadowedObject(GeomObject* object);
    // The scene's geometry object of that name; a missing one is logged and not added.
    void AddShadowedObject(const std::string& name);
    bool IsShadowedObject(const GeomObject* object) const;
    // Needs both cameras: checks that the device can draw the receiver states on every receiver
    // mesh and enables the manager; a refusal disables it for good. A receiver's Light map is
    // dropped, so that the receiver draws without it.
    bool Init();
    // Viewing space to world, into the projection camera's clip space, then to texture space.
    void UpdateTextureMatrix();
    // While enabled: the viewing camera, and the texture matrix when both cameras are set.
    void UpdateForCamera(Camera* camera);
    // While enabled and with both cameras: every receiver mesh drawn once more in the receiver
    // states, without its material for that draw.
    void RenderShadowedObjects(Camera* camera);
    // The receiver states through the device-state cache; the texture goes to the device.
    void SetReceiverStates();

    bool IsEnabled() const { return m_bEnabled; }
    const D3DXMATRIX& GetTextureMatrix() const { return m_TextureMatrix; }
    IDirect3DTexture9* GetProjectionTexture() const { return m_pProjectionTexture; }
    Camera* GetCamera() const { return m_pCamera; }
    Camera* GetProjectionCamera() const { return m_pProjectionCamera; }
    const std::vector<GeomObject*>& GetShadowedObjects() const { return m_ShadowedObjects; }

private:
    void ReleaseOwnTexture();

    std::vector<GeomObject*> m_ShadowedObjects;
    D3DXMATRIX m_TextureMatrix;
    DeviceStateManager* m_pStates;
    IDirect3DTexture9* m_pProjectionTexture = nullptr;
    bool m_bOwnsTexture = false;
    Camera* m_pCamera = nullptr;
    Camera* m_pProjectionCamera = nullptr;
    Scene* m_pScene;
    bool m_bEnabled = false;
};

// The water's own copy of the water object's first mesh, moved into world space and kept in
// pooled vertex and index buffers, drawn as one indexed triangle list with an identity world.
// It sets no shader, format or effect pass (its caller does) and is not rebuilt when the source moves.
#pragma once

#include "Engine/BufferManager.h"

#include <d3d9.h>

#include <memory>

class DeviceStateManager;
class GeomObject;

class WaterSurfaceObject
{
public:
    WaterSurfaceObject() = default;
    WaterSurfaceObject(const WaterSurfaceObject&) = delete;
    WaterSurfaceObject& operator=(const WaterSurfaceObject&) = delete;

    // Copies the object's first mesh, positions transformed by its world matrix. E_FAIL without
    // a device, and (logged) for an object without a mesh or whose vertices do not start with a
    // position.
    HRESULT Create(GeomObject* object);
    // Draws the copy; nothing without a device or without both buffers.
    void Draw();

    UINT GetVertexSize() const { return m_nVertexSize; }
    UINT GetVertexCount() const { return m_nVertexCount; }
    UINT GetTriangleCount() const { return m_nTriangleCount; }
    DWORD GetVertexFormat() const { return m_dwVertexFormat; }
    const float* GetPosition() const { return m_Position; }
    const std::shared_ptr<CVertexBufferManager::CManagedBuffer>& GetVertices() const { return m_pVertices; }
    const std::shared_ptr<CIndexBufferManager::CManagedBuffer>& GetIndices() const { return m_pIndices; }

private:
    DeviceStateManager* m_pStates = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CVertexBufferManager::CManagedBuffer> m_pVertices;
    std::shared_ptr<CIndexBufferManager::CManagedBuffer> m_pIndices;
    UINT m_nVertexSize = 0;
    UINT m_nVertexCount = 0;
    UINT m_nTriangleCount = 0;
    DWORD m_dwVertexFormat = 0;
    float m_Position[3] = {};
};

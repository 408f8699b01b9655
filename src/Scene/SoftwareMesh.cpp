/*
 * Loads a keyframe mesh from a scene-pack message. Load runs the shared mesh checks for keyframe
 * use; on refusal it logs the object name, index and reason and returns null. Otherwise it returns
 * a new SoftwareMesh owned by the caller, whose constructor copies the leading FrameVertex bytes
 * of each packed vertex.
 */
#include "Engine/SoftwareMesh.h"

#include "Engine/MeshValidation.h"
#include "Log.h"

#include <d3dx9.h>

#include <cstring>

SoftwareMesh* SoftwareMesh::Load(const ScenePack::Mesh& message, const std::string& objectName, unsigned index)
{
    const std::string reason = MeshRefusalReason(message.vertexformat(), message.numvertices(), message.vertices(),
                                                 message.numindices(), message.indices(), MeshUse::Keyframe);
    if (!reason.empty()) {
        LogPrintf(&g_Log, "Object %s[%u]: mesh refused: %s\n", objectName.c_str(), index, reason.c_str());
        return nullptr;
    }
    return new SoftwareMesh(message);
}

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& message)
{
    // The stride is the full vertex size for the format, so each copy keeps only the first
    // sizeof(FrameVertex) bytes of each vertex and skips the rest.
    const UINT stride = D3DXGetFVFVertexSize(static_cast<DWORD>(message.vertexformat()));
    const auto count = static_cast<UINT>(message.numvertices());
    const char* bytes = message.vertices().data();
    m_FrameVertices.resize(count);
    for (UINT i = 0; i < count; ++i)
        std::memcpy(&m_FrameVertices[i], bytes + static_cast<size_t>(i) * stride, sizeof(FrameVertex));
}

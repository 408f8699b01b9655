// One vertex keyframe of a mesh: position and normal of every vertex of a later mesh frame,
// kept in system memory for blending into the mesh's vertex buffer. It never changes after
// construction and holds no device resource; its geometry object keeps the frame times.
#pragma once

#include "Engine/RefCounter.h"
#include "Scene.pb.h"

#include <string>
#include <vector>

class SoftwareMesh : public RefCounter
{
public:
    struct FrameVertex
    {
        float position[3];
        float normal[3];
    };

    // A checked keyframe mesh: null, after "Object %s[%u]: mesh refused: %s\n" with the object's
    // name and the mesh index, when the message cannot be read safely.
    static SoftwareMesh* Load(const ScenePack::Mesh& message, const std::string& objectName, unsigned index);

    const std::vector<FrameVertex>& GetFrameVertices() const { return m_FrameVertices; }

private:
    explicit SoftwareMesh(const ScenePack::Mesh& message);

    std::vector<FrameVertex> m_FrameVertices;
};

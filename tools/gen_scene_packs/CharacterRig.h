// One skinned character for gen_scene_packs: a skeleton of bone objects, a body of tubes, balls
// and blocks modelled in its rest pose on those bones (up to four influences a vertex), and the
// matrix frames of its poses. It writes bones and mesh into a pack; what a person or a dog looks
// like and how it moves is its callers'.
#pragma once

#include "PackBuilder.h"

#include <functional>
#include <string>
#include <vector>

class CharacterRig
{
public:
    // The bones that move a vertex and their weights, which add up to 1.
    struct Influences
    {
        int bone[4] = {0, 0, 0, 0};
        float weight[4] = {1, 0, 0, 0};
        int count = 1;
    };
    static Influences One(int bone);
    // From bone a (towardB 0) to bone b (towardB 1).
    static Influences Blend(int a, int b, float towardB);

    // A cross-section of a tube in the rest pose: its centre, its half-widths along the tube's
    // across and deep directions, the bones that move it and the column of the character's
    // texture it takes its colour from.
    struct Ring
    {
        PackBuilder::Vec3 centre;
        float across, deep;
        Influences influences;
        int colour;
    };

    // Every bone's rotation at one frame (radians about X, then Y, then Z, before the bone's
    // offset from its parent) and, for the first bone, an offset and a placement after it.
    struct Pose
    {
        std::vector<PackBuilder::Vec3> angles;
        PackBuilder::Vec3 offset{0, 0, 0};
        PackBuilder::Matrix placement = PackBuilder::Identity();
    };

    // columns: how many colour columns the character's texture has side by side.
    CharacterRig(std::string material, int columns);

    // The first bone is the root; every other names an earlier one as parent. joint: where the
    // bone turns, in the rest pose.
    int AddBone(const std::string& name, int parent, const PackBuilder::Vec3& joint);
    Pose RestPose() const;
    const PackBuilder::Vec3& Joint(int bone) const { return m_Bones[bone].joint; }
    // Where a point of the rest pose that the bone carries lies in the posed character, in the
    // space of the first bone's parent.
    PackBuilder::Vec3 Carried(const Pose& pose, int bone, const PackBuilder::Vec3& restPoint) const;

    // A tube through its rings in order; across is the direction of each ring's first half-width.
    void AddTube(const std::vector<Ring>& rings, const PackBuilder::Vec3& across, int segments, bool closeEnds);
    // An ellipsoid, or its zone between two angles from its top (radians, 0 to pi).
    void AddBall(const PackBuilder::Vec3& centre, const PackBuilder::Vec3& radii, int rings, int segments,
                 const Influences& influences, int colour, float fromAngle = 0, float toAngle = 3.14159265f);
    void AddBlock(const PackBuilder::Vec3& low, const PackBuilder::Vec3& high, const Influences& influences,
                  int colour);

    int TriangleCount() const { return static_cast<int>(m_Indices.size() / 3); }

    // The bones under parent with frames every step frames up to lastFrame, and the skinned mesh
    // object meshName under meshParent. The vertices are stored as frame 0 poses them: the
    // skinning binds to the bones' first frames.
    void Write(PackBuilder::Pack& pack, const std::string& parent, const std::string& meshName,
               const std::string& meshParent, int lastFrame, int step,
               const std::function<Pose(int frame)>& pose) const;
    // The same with the mesh object carried by the first bone, so that it goes where the whole
    // body goes (its bounds with it).
    void WriteOnRoot(PackBuilder::Pack& pack, const std::string& parent, const std::string& meshName, int lastFrame,
                     int step, const std::function<Pose(int frame)>& pose) const;

private:
    struct Bone
    {
        std::string name;
        int parent;
        PackBuilder::Vec3 joint;
    };
    struct Vertex
    {
        PackBuilder::Vec3 position, normal;
        float u, v;
        Influences influences;
    };

    void WriteBones(PackBuilder::Pack& pack, const std::string& parent, int lastFrame, int step,
                    const std::function<Pose(int frame)>& pose) const;
    // The mesh as the bones' first frames pose it, in the space of the first bone's parent, or
    // of the first bone itself when onRoot.
    ScenePack::Mesh BoundMesh(const std::vector<PackBuilder::Matrix>& bind, bool onRoot) const;
    int AddVertex(const Vertex& vertex);
    // A triangle whose front faces away from the body, whatever the order of its corners.
    void AddTriangle(int a, int b, int c);
    std::vector<PackBuilder::Matrix> Locals(const Pose& pose) const;
    float ColumnU(int colour) const { return (colour + 0.5f) / static_cast<float>(m_nColumns); }

    std::string m_Material;
    int m_nColumns;
    std::vector<Bone> m_Bones;
    std::vector<Vertex> m_Vertices;
    std::vector<int> m_Indices;
};

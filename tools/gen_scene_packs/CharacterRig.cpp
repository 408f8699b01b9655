/*
 * Builds a skinned character from parent-first bones and simple shapes, then writes it into a
 * pack. AddBone fixes the skeleton, and AddTube, AddBall and AddBlock push vertices carrying bone
 * influences, plus triangles whose winding AddTriangle corrects from the vertex normals. Write and
 * WriteOnRoot first emit one keyframed object per bone through WriteBones, sampling the pose
 * callback. They then emit one mesh whose vertices BoundMesh has baked into frame 0's pose. Bones
 * must exist before shapes name them, and vertex indices stay within 16 bits.
 */
#include "CharacterRig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

using namespace PackBuilder;

namespace {
constexpr float kTwoPi = 6.28318531f;
// Frames run at 30 a second, so frame 45 lands at 1500 ms after rounding.
constexpr float kFrameMs = 1000.0f / 30.0f;
// Position and three blend weights, the last blend value as four bone-index bytes, normal, one
// texture-coordinate set.
constexpr int kSkinnedFormat = 0x111C;
// Fills the bone-index bytes that a vertex leaves unused.
constexpr unsigned char kNoBone = 255;

Vec3 Add(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Scale(const Vec3& a, float s)
{
    return Vec3{a.x * s, a.y * s, a.z * s};
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Normalise(const Vec3& v)
{
    const float length = std::sqrt(Dot(v, v));
    // A zero vector comes back unchanged rather than divided by zero.
    return length > 0.0f ? Scale(v, 1.0f / length) : v;
}

// Treats the point as a row (x, y, z, 1), with the translation read from elements 12 to 14.
Vec3 TransformPoint(const Vec3& v, const Matrix& m)
{
    return Vec3{v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
                v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]};
}

// Uses only the upper 3 x 3 block, so translation never moves a direction.
Vec3 TransformDirection(const Vec3& v, const Matrix& m)
{
    return Vec3{v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

// Composes the axis rotations with Multiply in X, Y, Z order.
Matrix Rotation(const Vec3& angles)
{
    return Multiply(Multiply(RotationX(angles.x), RotationY(angles.y)), RotationZ(angles.z));
}
} // namespace

// Only bone[0] is set; the weight and count come from Influences' defaults.
CharacterRig::Influences CharacterRig::One(int bone)
{
    Influences influences;
    influences.bone[0] = bone;
    return influences;
}

// For example, towardB 0.25 gives a weight of 0.75 and b 0.25. At either end or beyond, the blend
// collapses to a single bone.
CharacterRig::Influences CharacterRig::Blend(int a, int b, float towardB)
{
    if (towardB <= 0.0f)
        return One(a);
    if (towardB >= 1.0f)
        return One(b);
    Influences influences;
    influences.bone[0] = a;
    influences.bone[1] = b;
    influences.weight[0] = 1.0f - towardB;
    influences.weight[1] = towardB;
    influences.count = 2;
    return influences;
}

CharacterRig::CharacterRig(std::string material, int columns) : m_Material(std::move(material)), m_nColumns(columns) {}

int CharacterRig::AddBone(const std::string& name, int parent, const Vec3& joint)
{
    // The first bone needs a negative parent, and each later bone needs an index of an earlier
    // one. So a second bone with parent -1 throws, as does a parent equal to its own index. Locals
    // and BoundMesh rely on parents coming first.
    if (parent >= static_cast<int>(m_Bones.size()) || (parent < 0) != m_Bones.empty())
        throw std::runtime_error("a bone's parent must be an earlier bone");
    m_Bones.push_back(Bone{name, parent, joint});
    return static_cast<int>(m_Bones.size()) - 1;
}

CharacterRig::Pose CharacterRig::RestPose() const
{
    Pose pose;
    // One zero turn per bone; offset and placement keep Pose's defaults.
    pose.angles.assign(m_Bones.size(), Vec3{0, 0, 0});
    return pose;
}

int CharacterRig::AddVertex(const Vertex& vertex)
{
    // Capped because BoundMesh writes indices as 16-bit values.
    if (m_Vertices.size() >= 65535)
        throw std::runtime_error("a character holds more than 65535 vertices");
    m_Vertices.push_back(vertex);
    return static_cast<int>(m_Vertices.size()) - 1;
}

void CharacterRig::AddTriangle(int a, int b, int c)
{
    // The cross product gives the face direction, and the sum of the three vertex normals gives
    // outward. When these oppose, b and c swap, so callers may pass corners in either order. The
    // indices are not checked against m_Vertices.
    const Vec3& pa = m_Vertices[a].position;
    const Vec3 face = Cross(Sub(m_Vertices[b].position, pa), Sub(m_Vertices[c].position, pa));
    const Vec3 outward = Add(Add(m_Vertices[a].normal, m_Vertices[b].normal), m_Vertices[c].normal);
    if (Dot(face, outward) < 0.0f)
        std::swap(b, c);
    // Stored clockwise as seen from outside, as every mesh of the packs.
    for (int index : {a, c, b})
        m_Indices.push_back(index);
}

void CharacterRig::AddTube(const std::vector<Ring>& rings, const Vec3& across, int segments, bool closeEnds)
{
    const int first = static_cast<int>(m_Vertices.size());
    const size_t count = rings.size();
    // Each ring's axis runs from the previous centre to the next, one-sided at the ends. With
    // three rings, ring 0 uses 0→1, ring 1 uses 0→2 and ring 2 uses 1→2.
    std::vector<Vec3> axes(count);
    for (size_t r = 0; r < count; ++r) {
        const Vec3& from = rings[r > 0 ? r - 1 : 0].centre;
        const Vec3& to = rings[r + 1 < count ? r + 1 : r].centre;
        axes[r] = Normalise(Sub(to, from));
    }
    for (size_t r = 0; r < count; ++r) {
        const Ring& ring = rings[r];
        // Removes across's component along the axis, keeping the cross-section perpendicular to
        // the tube.
        const Vec3 side = Normalise(Sub(across, Scale(axes[r], Dot(across, axes[r]))));
        const Vec3 deep = Cross(axes[r], side);
        // Runs to i == segments, so each ring ends on a repeat of its first point. The strip
        // indexing below reads that repeat as a + 1.
        for (int i = 0; i <= segments; ++i) {
            const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
            const float c = std::cos(angle), s = std::sin(angle);
            const Vec3 offset = Add(Scale(side, c * ring.across), Scale(deep, s * ring.deep));
            // Dividing by the radii gives the ellipse's true surface normal, not the offset's
            // direction.
            const Vec3 normal = Normalise(Add(Scale(side, c / ring.across), Scale(deep, s / ring.deep)));
            // v runs 0 to 1 along the tube: with 5 rings, ring 2 gets 0.5. The division needs at
            // least two rings.
            AddVertex(Vertex{Add(ring.centre, offset), normal, ColumnU(ring.colour),
                             static_cast<float>(r) / static_cast<float>(count - 1), ring.influences});
        }
    }
    for (size_t r = 0; r + 1 < count; ++r)
        for (int i = 0; i < segments; ++i) {
            // Rows are segments + 1 apart, so c is the same corner on the next ring.
            const int a = first + static_cast<int>(r) * (segments + 1) + i;
            const int c = a + segments + 1;
            AddTriangle(a, c, c + 1);
            AddTriangle(a, c + 1, a + 1);
        }
    if (!closeEnds)
        return;
    // Caps get their own vertices so that their flat normal doesn't bend the side shading. The
    // first cap faces back along the first axis, the last forward along the last.
    for (const size_t r : {size_t{0}, count - 1}) {
        const Ring& ring = rings[r];
        const Vec3 normal = r == 0 ? Scale(axes[0], -1.0f) : axes[r];
        const int centre = AddVertex(Vertex{ring.centre, normal, ColumnU(ring.colour), 0.5f, ring.influences});
        const int edge = first + static_cast<int>(r) * (segments + 1);
        for (int i = 0; i < segments; ++i) {
            // The cap's corners take its flat normal, so that they face along the tube.
            const int a =
                AddVertex(Vertex{m_Vertices[edge + i].position, normal, ColumnU(ring.colour), 0.5f, ring.influences});
            const int b = AddVertex(
                Vertex{m_Vertices[edge + i + 1].position, normal, ColumnU(ring.colour), 0.5f, ring.influences});
            AddTriangle(centre, a, b);
        }
    }
}

void CharacterRig::AddBall(const Vec3& centre, const Vec3& radii, int rings, int segments, const Influences& influences,
                           int colour, float fromAngle, float toAngle)
{
    const int first = static_cast<int>(m_Vertices.size());
    for (int ring = 0; ring <= rings; ++ring) {
        // polar sweeps from fromAngle to toAngle, measured from +z: 0 to π gives a whole ball, and
        // 0 to π/2 the half facing +z.
        const float polar = fromAngle + (toAngle - fromAngle) * static_cast<float>(ring) / static_cast<float>(rings);
        for (int i = 0; i <= segments; ++i) {
            const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
            const Vec3 n{std::sin(polar) * std::cos(angle), std::sin(polar) * std::sin(angle), std::cos(polar)};
            const Vec3 position = Add(centre, Vec3{radii.x * n.x, radii.y * n.y, radii.z * n.z});
            // The same radius division as in AddTube keeps the normals right on a squashed ball.
            const Vec3 normal = Normalise(Vec3{n.x / radii.x, n.y / radii.y, n.z / radii.z});
            AddVertex(Vertex{position, normal, ColumnU(colour), static_cast<float>(ring) / static_cast<float>(rings),
                             influences});
        }
    }
    for (int ring = 0; ring < rings; ++ring)
        for (int i = 0; i < segments; ++i) {
            const int a = first + ring * (segments + 1) + i;
            const int c = a + segments + 1;
            AddTriangle(a, c, c + 1);
            AddTriangle(a, c + 1, a + 1);
        }
}

void CharacterRig::AddBlock(const Vec3& low, const Vec3& high, const Influences& influences, int colour)
{
    const Vec3 corners[8] = {{low.x, low.y, low.z},    {high.x, low.y, low.z}, {high.x, high.y, low.z},
                             {low.x, high.y, low.z},   {low.x, low.y, high.z}, {high.x, low.y, high.z},
                             {high.x, high.y, high.z}, {low.x, high.y, high.z}};
    // Every face gets four fresh vertices so it keeps its flat normal. The first two corners get v
    // 0.25 and the last two 0.75.
    const int faces[6][4] = {{4, 5, 6, 7}, {3, 2, 1, 0}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
    const Vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (int face = 0; face < 6; ++face) {
        int corner[4];
        for (int k = 0; k < 4; ++k)
            corner[k] = AddVertex(
                Vertex{corners[faces[face][k]], normals[face], ColumnU(colour), k < 2 ? 0.25f : 0.75f, influences});
        AddTriangle(corner[0], corner[1], corner[2]);
        AddTriangle(corner[0], corner[2], corner[3]);
    }
}

// The root turns, then moves to its joint plus pose.offset, then takes pose.placement. Each child
// turns, then moves by its joint's offset from the parent's joint. Bones beyond pose.angles stay
// unturned.
std::vector<Matrix> CharacterRig::Locals(const Pose& pose) const
{
    std::vector<Matrix> locals(m_Bones.size());
    for (size_t b = 0; b < m_Bones.size(); ++b) {
        const Bone& bone = m_Bones[b];
        const Vec3 angles = b < pose.angles.size() ? pose.angles[b] : Vec3{0, 0, 0};
        if (bone.parent < 0) {
            const Vec3 at = Add(bone.joint, pose.offset);
            locals[b] = Multiply(Multiply(Rotation(angles), Translation(at.x, at.y, at.z)), pose.placement);
        } else {
            const Vec3 at = Sub(bone.joint, m_Bones[bone.parent].joint);
            locals[b] = Multiply(Rotation(angles), Translation(at.x, at.y, at.z));
        }
    }
    return locals;
}

// Chains the bone's local matrix through every ancestor to reach world space. The rest point is
// taken relative to the bone's joint, so a point at the joint lands where the joint ends up.
Vec3 CharacterRig::Carried(const Pose& pose, int bone, const Vec3& restPoint) const
{
    const std::vector<Matrix> locals = Locals(pose);
    Matrix world = locals[bone];
    for (int b = m_Bones[bone].parent; b >= 0; b = m_Bones[b].parent)
        world = Multiply(world, locals[b]);
    return TransformPoint(Sub(restPoint, m_Bones[bone].joint), world);
}

void CharacterRig::WriteBones(Pack& pack, const std::string& parent, int lastFrame, int step,
                              const std::function<Pose(int frame)>& pose) const
{
    // lastFrame 45 gives 1500 ms as the objects' end time.
    const int endMs = static_cast<int>(std::lround(lastFrame * kFrameMs));
    // Frame 0's locals become each bone object's starting matrix, and also the pose the mesh is
    // baked in.
    const std::vector<Matrix> bind = Locals(pose(0));
    std::vector<ScenePack::GeomObject*> objects;
    for (size_t b = 0; b < m_Bones.size(); ++b)
        objects.push_back(&pack.AddGeomObject(
            m_Bones[b].name, m_Bones[b].parent < 0 ? parent : m_Bones[m_Bones[b].parent].name, bind[b], endMs));
    std::vector<int> frames;
    // lastFrame 10 with step 4 keys frames 4, 8 and 10. A step of zero or less never ends the
    // loop.
    for (int frame = step; frame < lastFrame; frame += step)
        frames.push_back(frame);
    frames.push_back(lastFrame);
    for (int frame : frames) {
        const std::vector<Matrix> locals = Locals(pose(frame));
        const int time = static_cast<int>(std::lround(frame * kFrameMs));
        for (size_t b = 0; b < m_Bones.size(); ++b)
            Pack::AddFrame(*objects[b]->mutable_object(), time, locals[b]);
    }
}

void CharacterRig::Write(Pack& pack, const std::string& parent, const std::string& meshName,
                         const std::string& meshParent, int lastFrame, int step,
                         const std::function<Pose(int frame)>& pose) const
{
    WriteBones(pack, parent, lastFrame, step, pose);
    // The mesh sits under meshParent at identity, with a single frame at time 0.
    Pack::AddMeshFrame(pack.AddGeomObject(meshName, meshParent, Identity()), 0, BoundMesh(Locals(pose(0)), false));
}

void CharacterRig::WriteOnRoot(Pack& pack, const std::string& parent, const std::string& meshName, int lastFrame,
                               int step, const std::function<Pose(int frame)>& pose) const
{
    WriteBones(pack, parent, lastFrame, step, pose);
    // Parented to the root bone, which already carries the root's transform. BoundMesh therefore
    // treats the root's world as identity.
    Pack::AddMeshFrame(pack.AddGeomObject(meshName, m_Bones.front().name, Identity()), 0,
                       BoundMesh(Locals(pose(0)), true));
}

ScenePack::Mesh CharacterRig::BoundMesh(const std::vector<Matrix>& bind, bool onRoot) const
{
    // Each bone's move from the rest pose, where it stands at its joint unturned, to frame 0.
    std::vector<Matrix> worlds(m_Bones.size()), moves(m_Bones.size());
    for (size_t b = 0; b < m_Bones.size(); ++b) {
        const Bone& bone = m_Bones[b];
        if (bone.parent < 0)
            worlds[b] = onRoot ? Identity() : bind[b];
        else
            worlds[b] = Multiply(bind[b], worlds[bone.parent]);
        // Moves a rest vertex to be relative to the joint, then into the bone's frame-0 world.
        moves[b] = Multiply(Translation(-bone.joint.x, -bone.joint.y, -bone.joint.z), worlds[b]);
    }
    std::string bytes;
    auto append = [&bytes](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
    for (const Vertex& vertex : m_Vertices) {
        Vec3 position{0, 0, 0}, normal{0, 0, 0};
        float weights[3] = {0, 0, 0};
        unsigned char bones[4] = {kNoBone, kNoBone, kNoBone, kNoBone};
        // At most four influences are read, and only the first three weights fit the format. A
        // fourth bone's index is stored, but its weight is not.
        for (int k = 0; k < std::min(vertex.influences.count, 4); ++k) {
            const Matrix& move = moves[vertex.influences.bone[k]];
            const float w = vertex.influences.weight[k];
            position = Add(position, Scale(TransformPoint(vertex.position, move), w));
            normal = Add(normal, Scale(TransformDirection(vertex.normal, move), w));
            if (k < 3)
                weights[k] = w;
            bones[k] = static_cast<unsigned char>(vertex.influences.bone[k]);
        }
        normal = Normalise(normal);
        // Each vertex takes 48 bytes in host byte order: position, three weights, four bone bytes,
        // normal and uv, in that order.
        append(&position, 12);
        append(weights, 12);
        append(bones, 4);
        append(&normal, 12);
        const float uv[2] = {vertex.u, vertex.v};
        append(uv, 8);
    }
    ScenePack::Mesh mesh;
    mesh.set_materialname(m_Material);
    mesh.set_vertexformat(kSkinnedFormat);
    mesh.set_numvertices(static_cast<int>(m_Vertices.size()));
    mesh.set_vertices(bytes);
    mesh.set_numindices(static_cast<int>(m_Indices.size()));
    std::string indexBytes;
    for (int index : m_Indices) {
        // Fits in 16 bits because AddVertex stops at 65535 vertices.
        const uint16_t value = static_cast<uint16_t>(index);
        indexBytes.append(reinterpret_cast<const char*>(&value), 2);
    }
    mesh.set_indices(indexBytes);
    // Each entry's index is the bone's place in m_Bones, matching the bone bytes written per
    // vertex.
    for (size_t b = 0; b < m_Bones.size(); ++b) {
        ScenePack::Bone* entry = mesh.add_bone();
        entry->set_name(m_Bones[b].name);
        entry->set_index(static_cast<int>(b));
    }
    return mesh;
}

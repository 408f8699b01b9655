/*
 * Computes a tangent and binormal for every vertex of an indexed triangle list from its positions
 * and texture coordinates, splitting vertices where the triangles around them disagree. Each
 * triangle gets a unit frame from its edge and UV differences. At each vertex, the triangles are
 * grouped into clusters whose frames point the same way in the plane of the normal. The first
 * cluster keeps the vertex, and each further cluster gets a copy appended to vertices. Indices are
 * rewritten to the cluster vertices, and vertexMap records the source of every output vertex.
 * Finish turns each cluster's area-weighted sums into a frame perpendicular to the normal.
 */
#include "Engine/TangentGenerator.h"

#include <cmath>

namespace {
// Below this a length, area or mapping determinant counts as zero.
constexpr float kTiny = 1e-12f;

// mapped is false when the triangle has no area or its UVs are degenerate; in that case its
// tangent and binormal are not used.
struct FaceFrame
{
    D3DXVECTOR3 tangent;
    D3DXVECTOR3 binormal;
    float area = 0.0f;
    bool mapped = false;
};

// The triangles' frames that share one output vertex, summed with their areas as weights.
struct Cluster
{
    // The output vertex index that the cluster's corners are rewritten to.
    uint32_t vertex = 0;
    D3DXVECTOR3 tangentSum{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 binormalSum{0.0f, 0.0f, 0.0f};
    bool mapped = false;
};

// Leaves v unchanged and fails when its length is near zero or NaN, since NaN fails the > test.
bool Normalize(D3DXVECTOR3* v)
{
    const float length = D3DXVec3Length(v);
    if (!(length > kTiny))
        return false;
    *v /= length;
    return true;
}

D3DXVECTOR3 RemoveAlong(const D3DXVECTOR3& v, const D3DXVECTOR3& unit)
{
    return v - unit * D3DXVec3Dot(&v, &unit);
}

D3DXVECTOR3 AnyPerpendicular(const D3DXVECTOR3& normal)
{
    // Picks the x axis unless the normal lies nearly along it, then keeps the axis's part
    // perpendicular to the normal. Example: normal (1, 0, 0) uses the y axis and gives (0, 1, 0).
    const D3DXVECTOR3 axis = std::fabs(normal.x) < 0.9f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 result = RemoveAlong(axis, normal);
    Normalize(&result);
    return result;
}

FaceFrame FrameOf(const TangentGenerator::Vertex& a, const TangentGenerator::Vertex& b,
                  const TangentGenerator::Vertex& c)
{
    FaceFrame frame;
    const D3DXVECTOR3 e1 = b.position - a.position;
    const D3DXVECTOR3 e2 = c.position - a.position;
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &e1, &e2);
    frame.area = 0.5f * D3DXVec3Length(&cross);
    const float du1 = b.s - a.s;
    const float dv1 = b.t - a.t;
    const float du2 = c.s - a.s;
    const float dv2 = c.t - a.t;
    // Solving e1 = du1 T + dv1 B and e2 = du2 T + dv2 B for T and B divides by this determinant,
    // so a value near zero means the UVs do not span the triangle.
    const float det = du1 * dv2 - du2 * dv1;
    if (!(frame.area > kTiny) || !(std::fabs(det) > kTiny))
        return frame;
    frame.tangent = (e1 * dv2 - e2 * dv1) / det;
    frame.binormal = (e2 * du1 - e1 * du2) / det;
    frame.mapped = Normalize(&frame.tangent) && Normalize(&frame.binormal);
    return frame;
}

// The dot product of two directions seen in the plane of the vertex normal (unit length).
float DotInPlane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& normal)
{
    // With a unit normal this is the dot product of a and b after each is projected onto the
    // plane. Example: a = (1, 0, 1), b = (1, 0, -1) and n = (0, 0, 1) give 0 - (1)(-1) = 1.
    return D3DXVec3Dot(&a, &b) - D3DXVec3Dot(&a, &normal) * D3DXVec3Dot(&b, &normal);
}

// A triangle joins a vertex's cluster unless its tangent or binormal, in the plane of the
// vertex normal, points more than 90 degrees away from the cluster's.
bool Agrees(const Cluster& cluster, const FaceFrame& frame, const D3DXVECTOR3& normal)
{
    // An unmapped frame joins the first cluster it meets, and a cluster that has no mapped frame
    // yet accepts any frame.
    if (!cluster.mapped || !frame.mapped)
        return true;
    return DotInPlane(cluster.tangentSum, frame.tangent, normal) >= 0.0f &&
           DotInPlane(cluster.binormalSum, frame.binormal, normal) >= 0.0f;
}

D3DXVECTOR3 UnitNormal(const TangentGenerator::Vertex& vertex)
{
    D3DXVECTOR3 normal = vertex.normal;
    if (!Normalize(&normal))
        normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    return normal;
}

void Finish(TangentGenerator::Vertex& vertex, const Cluster& cluster)
{
    const D3DXVECTOR3 normal = UnitNormal(vertex);
    // Each sum is made perpendicular to the normal. If the tangent sum is zero, for example at a
    // vertex touched only by unmapped triangles, a perpendicular axis is used instead. A zero
    // binormal sum becomes normal × tangent.
    D3DXVECTOR3 tangent = RemoveAlong(cluster.tangentSum, normal);
    if (!Normalize(&tangent))
        tangent = AnyPerpendicular(normal);
    D3DXVECTOR3 binormal = RemoveAlong(cluster.binormalSum, normal);
    if (!Normalize(&binormal))
        D3DXVec3Cross(&binormal, &normal, &tangent);
    vertex.tangent = tangent;
    vertex.binormal = D3DXVECTOR4(binormal.x, binormal.y, binormal.z, 1.0f);
}
} // namespace

void TangentGenerator::Generate(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                                std::vector<uint32_t>& vertexMap)
{
    const auto inputCount = static_cast<uint32_t>(vertices.size());
    const size_t faceCount = indices.size() / 3;

    // Frames of the triangles that name only existing vertices; the corners of each vertex.
    std::vector<FaceFrame> frames(faceCount);
    // Triangles with an out-of-range index keep their indices, stay unmapped and add no corners,
    // so they affect no vertex.
    std::vector<std::vector<size_t>> corners(inputCount);
    for (size_t f = 0; f < faceCount; ++f) {
        const uint32_t* face = &indices[3 * f];
        if (face[0] >= inputCount || face[1] >= inputCount || face[2] >= inputCount)
            continue;
        frames[f] = FrameOf(vertices[face[0]], vertices[face[1]], vertices[face[2]]);
        for (size_t k = 0; k < 3; ++k)
            corners[face[k]].push_back(3 * f + k);
    }

    vertexMap.resize(inputCount);
    for (uint32_t v = 0; v < inputCount; ++v)
        vertexMap[v] = v;

    std::vector<Cluster> clusters;
    for (uint32_t v = 0; v < inputCount; ++v) {
        clusters.clear();
        const D3DXVECTOR3 normal = UnitNormal(vertices[v]);
        for (size_t corner : corners[v]) {
            const FaceFrame& frame = frames[corner / 3];
            size_t c = 0;
            // Each corner joins the first cluster it agrees with, so the first triangle met at a
            // vertex always keeps the original index.
            while (c < clusters.size() && !Agrees(clusters[c], frame, normal))
                ++c;
            if (c == clusters.size()) {
                Cluster cluster;
                if (clusters.empty()) {
                    cluster.vertex = v;
                } else {
                    cluster.vertex = static_cast<uint32_t>(vertices.size());
                    // The vertex is copied before push_back, which may grow the vector.
                    const Vertex copy = vertices[v];
                    vertices.push_back(copy);
                    vertexMap.push_back(v);
                }
                clusters.push_back(cluster);
            }
            Cluster& cluster = clusters[c];
            // Frames are weighted by triangle area, so large triangles dominate the direction.
            if (frame.mapped) {
                cluster.tangentSum += frame.tangent * frame.area;
                cluster.binormalSum += frame.binormal * frame.area;
                cluster.mapped = true;
            }
            indices[corner] = cluster.vertex;
        }
        // A vertex used by no triangle still gets a frame, built from zero sums and therefore from
        // the fallbacks in Finish.
        if (clusters.empty())
            clusters.push_back(Cluster{v});
        for (const Cluster& cluster : clusters)
            Finish(vertices[cluster.vertex], cluster);
    }
}

/*
 * Builds scene packs in memory, for the tool's recipes to write out. The free functions make
 * row-vector matrices and meshes in one fixed vertex layout: each mesh function fills a Vertex
 * array and a list of 16-bit indices, and MakeMesh packs both into a ScenePack::Mesh. The mesh
 * transforms copy the vertex bytes back into Vertex records one by one, change them and write them
 * back, so they accept only that layout. Pack gathers images, materials, objects, lights, cameras
 * and the environment into its one ScenePack::Scene, and hands back references so callers can fill
 * further fields. Serialize first rejects packs whose bump-mapped objects, or their parents, scale
 * unevenly, and only then calls protobuf serialization.
 */
#include "PackBuilder.h"

#include "ImageFiles.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace PackBuilder
{
namespace
{
// Every mesh that MakeMesh writes carries this format. TransformedMesh, MergedMesh, TurnedInside
// and Reformatted refuse any other format, because they read the vertex bytes as Vertex records.
constexpr int kVertexFormat = 0x112;

// Eight floats per vertex, memcpy'd straight to and from a mesh's vertex bytes. sizeof(Vertex) is
// therefore the stride of every loop below, and the field order is the byte order within each
// vertex.
struct Vertex
{
    float position[3];
    float normal[3];
    float uv[2];
};

Vec3 Subtract(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero-length vector comes back unchanged, so a degenerate cross product yields zero instead of
// dividing by zero.
Vec3 Normalise(const Vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

// Vertex bytes are copied raw in memory order. Indices are written two bytes each, low byte first:
// index 300 (0x012C) becomes the bytes 0x2C, 0x01.
ScenePack::Mesh MakeMesh(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
                         const std::string& material)
{
    // Indices are 16 bits wide, so 65535 vertices is the most MakeMesh accepts. MergedMesh and
    // large grids reach this check too.
    if (vertices.size() > 65535)
        throw std::runtime_error("a mesh holds more than 65535 vertices");
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(kVertexFormat);
    mesh.set_numvertices(static_cast<int>(vertices.size()));
    std::string vertexBytes(vertices.size() * sizeof(Vertex), '\0');
    std::memcpy(&vertexBytes[0], vertices.data(), vertexBytes.size());
    mesh.set_vertices(vertexBytes);
    mesh.set_numindices(static_cast<int>(indices.size()));
    std::string indexBytes(indices.size() * 2, '\0');
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indexBytes[2 * i] = static_cast<char>(indices[i] & 0xFF);
        indexBytes[2 * i + 1] = static_cast<char>(indices[i] >> 8);
    }
    mesh.set_indices(indexBytes);
    return mesh;
}

// One triangle of three vertex indices given counter-clockwise as seen from outside (the
// right-handed reading of the scene's coordinates), stored clockwise as the exporter writes it:
// a pack camera's view keeps the scene right-handed, so its front faces reach Direct3D's
// default cull mode clockwise on the screen.
void AddTriangle(std::vector<uint16_t>& indices, uint16_t a, uint16_t b, uint16_t c)
{
    // The second and third indices swap places: (0, 1, 2) is stored as 0, 2, 1.
    for (uint16_t index : {a, c, b})
        indices.push_back(index);
}

// Four corners counter-clockwise around a face seen from outside, with one normal: two triangles.
void AddFace(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices, const Vec3 corners[4], const Vec3& normal)
{
    // Read before the pushes, so the triangles point at this face's four new vertices. For the
    // first face, the corners 0..3 give the stored indices 0, 2, 1, 0, 3, 2.
    const uint16_t first = static_cast<uint16_t>(vertices.size());
    // The texture corners follow the corner order, so the first corner gets (0, 0) and the third
    // (1, 1).
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        vertices.push_back(Vertex{{corners[i].x, corners[i].y, corners[i].z},
                                  {normal.x, normal.y, normal.z},
                                  {uvs[i][0], uvs[i][1]}});
    AddTriangle(indices, first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2));
    AddTriangle(indices, first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3));
}

// A root object is given no parent name field at all. Each object starts with exactly one matrix
// frame, at time 0.
ScenePack::ObjectProperties& InitObject(ScenePack::ObjectProperties& object, const std::string& name,
                                        const std::string& parent, const Matrix& matrix)
{
    object.set_name(name);
    if (!parent.empty())
        object.set_parentname(parent);
    Pack::AddFrame(object, 0, matrix);
    return object;
}

// Diffuse and specular take the same colour, and ambient is always opaque black.
void SetLightColours(ScenePack::Light& light, const Colour& colour)
{
    SetColour(*light.mutable_diffuse(), colour);
    SetColour(*light.mutable_specular(), colour);
    SetColour(*light.mutable_ambient(), Colour{0, 0, 0, 1});
}

// Whether the matrix's upper 3 x 3 part turns and scales alike along every axis: its rows are
// orthogonal and of one length. Our bump effects turn normals and tangents by the world
// matrix itself, which is right only for such matrices.
bool ScalesUniformly(const ScenePack::Matrix& matrix)
{
    // A matrix with fewer than 12 values has no full 3 x 3 part to test, and counts as uniform.
    if (matrix.values_size() < 12)
        return true;
    const auto row = [&matrix](int r) {
        return Vec3{matrix.values(r * 4), matrix.values(r * 4 + 1), matrix.values(r * 4 + 2)};
    };
    const auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const Vec3 rows[3] = {row(0), row(1), row(2)};
    // These are squared row lengths, and the tolerance is 0.1% of the largest. Scaling(2, 2, 2)
    // gives 4, 4, 4 and passes. Scaling(1, 1, 2) gives 1, 1, 4, and since |1 - 4| exceeds 0.004 it
    // fails.
    const float lengths[3] = {dot(rows[0], rows[0]), dot(rows[1], rows[1]), dot(rows[2], rows[2])};
    const float largest = std::fmax(lengths[0], std::fmax(lengths[1], lengths[2]));
    const float tolerance = 1e-3f * largest;
    // Each row is compared with the largest length and dotted with the next row round, so the
    // pairs (0,1), (1,2) and (2,0) are all tested.
    for (int a = 0; a < 3; ++a)
        if (std::fabs(lengths[a] - largest) > tolerance || std::fabs(dot(rows[a], rows[(a + 1) % 3])) > tolerance)
            return false;
    return true;
}

// Refuses a pack in which an object drawn with a bump-mapped material, or an object it hangs
// from, has a matrix frame that scales unevenly.
void CheckBumpObjectScales(const ScenePack::Scene& scene)
{
    // The names of materials that have a texture map of type "Bump".
    std::set<std::string> bumpMaterials;
    for (const ScenePack::Material& material : scene.material())
        for (const ScenePack::TextureMap& map : material.texturemap())
            if (map.typename_() == "Bump")
                bumpMaterials.insert(material.name());
    // Keyed by name; a later object with a name already present replaces the earlier entry. Lights
    // and cameras are included because a geometry object may hang from them.
    std::map<std::string, const ScenePack::ObjectProperties*> objects;
    for (const ScenePack::GeomObject& object : scene.geomobject())
        objects[object.object().name()] = &object.object();
    for (const ScenePack::Light& light : scene.light())
        objects[light.object().name()] = &light.object();
    for (const ScenePack::Camera& camera : scene.camera())
        objects[camera.object().name()] = &camera.object();
    // An object counts as bumped if any mesh in any of its mesh frames uses one of those
    // materials.
    for (const ScenePack::GeomObject& object : scene.geomobject()) {
        bool bumped = false;
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
                bumped = bumped || bumpMaterials.count(mesh.materialname()) > 0;
        if (!bumped)
            continue;
        std::set<std::string> seen;
        // Walks from the object up through its parents, checking every matrix frame on the way.
        // The walk ends when a parent name is not among the collected objects. It also ends when a
        // name repeats, so a cycle of parent names cannot loop forever.
        for (const ScenePack::ObjectProperties* node = &object.object(); node && seen.insert(node->name()).second;) {
            for (const ScenePack::MatrixFrame& frame : node->matrixframe())
                if (!ScalesUniformly(frame.matrix()))
                    throw std::runtime_error("the bump-mapped object " + object.object().name() +
                                             (node == &object.object() ? "" : " hangs from " + node->name() + ", which") +
                                             " scales unevenly at time " + std::to_string(frame.time()));
            const auto parent = objects.find(node->parentname());
            node = parent == objects.end() ? nullptr : parent->second;
        }
    }
}
} // namespace

// Index row * 4 + column, so elements 12..14 are the translation row.
Matrix Identity()
{
    return Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Matrix Translation(float x, float y, float z)
{
    Matrix m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Matrix Scaling(float x, float y, float z)
{
    Matrix m = Identity();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// With row vectors, row 1 becomes (0, cos, sin): a positive angle turns +Y towards +Z.
Matrix RotationX(float radians)
{
    Matrix m = Identity();
    m[5] = std::cos(radians);
    m[6] = std::sin(radians);
    m[9] = -std::sin(radians);
    m[10] = std::cos(radians);
    return m;
}

// Row 2 becomes (sin, 0, cos): a positive angle turns +Z towards +X.
Matrix RotationY(float radians)
{
    Matrix m = Identity();
    m[0] = std::cos(radians);
    m[2] = -std::sin(radians);
    m[8] = std::sin(radians);
    m[10] = std::cos(radians);
    return m;
}

// Row 0 becomes (cos, sin, 0): a positive angle turns +X towards +Y.
Matrix RotationZ(float radians)
{
    Matrix m = Identity();
    m[0] = std::cos(radians);
    m[1] = std::sin(radians);
    m[4] = -std::sin(radians);
    m[5] = std::cos(radians);
    return m;
}

// With row vectors, v * Multiply(a, b) equals (v * a) * b, so a is applied first.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + column];
            m[row * 4 + column] = sum;
        }
    return m;
}

// yScale is the cotangent of half the field of view; a fovY of pi/2 gives 1. Depth maps zNear to 0
// and zFar to 1 after the divide by w = z. At z = zFar the depth is (zFar * zFar - zNear * zFar) /
// (zFar - zNear) = zFar, which divides to 1.
Matrix PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    Matrix m{};
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    m[0] = yScale / aspect;
    m[5] = yScale;
    m[10] = zFar / (zFar - zNear);
    m[11] = 1.0f;
    m[14] = -zNear * zFar / (zFar - zNear);
    return m;
}

// Depth comes out as (z - zNear) / (zFar - zNear), so zNear maps to 0 and zFar to 1, with no
// divide by w.
Matrix OrthoLH(float width, float height, float zNear, float zFar)
{
    Matrix m = Identity();
    m[0] = 2.0f / width;
    m[5] = 2.0f / height;
    m[10] = 1.0f / (zFar - zNear);
    m[14] = zNear / (zNear - zFar);
    return m;
}

// The rows are the camera's axes and its position, so this is the node's world matrix, not a view
// matrix. y needs no normalising, since z and x are unit and at right angles. up must not lie
// along the view line: x would then be zero and stay zero.
Matrix CameraNode(const Vec3& eye, const Vec3& target, const Vec3& up)
{
    const Vec3 forward = Normalise(Subtract(target, eye));
    const Vec3 z{-forward.x, -forward.y, -forward.z};
    const Vec3 x = Normalise(Cross(up, z));
    const Vec3 y = Cross(z, x);
    return Matrix{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, eye.x, eye.y, eye.z, 1};
}

// The square edge uses integer division, so size 64 with 8 squares gives 8-pixel squares. squares
// must lie between 1 and size, or the edge is zero and the lambda divides by it.
std::string CheckerTga(int size, int squares, uint32_t first, uint32_t second)
{
    const int square = size / squares;
    return TgaImage(size, size, [=](int x, int y) { return ((x / square + y / square) % 2) ? second : first; });
}

// Lies in the XY plane at z = 0, centred on the origin and facing +Z.
ScenePack::Mesh QuadMesh(float width, float depth, const std::string& material)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const float w = width / 2, d = depth / 2;
    const Vec3 corners[4] = {{-w, -d, 0}, {w, -d, 0}, {w, d, 0}, {-w, d, 0}};
    AddFace(vertices, indices, corners, Vec3{0, 0, 1});
    return MakeMesh(vertices, indices, material);
}

ScenePack::Mesh BoxMesh(float sizeX, float sizeY, float sizeZ, const std::string& material)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // z is the full height, not half of it: the box stands on z = 0 and is centred only in X and
    // Y. Each face has its own four vertices so its normal stays flat, giving 24 vertices and 36
    // indices.
    const float x = sizeX / 2, y = sizeY / 2, z = sizeZ;
    const Vec3 faces[6][4] = {
        {{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}},     // top
        {{-x, y, 0}, {x, y, 0}, {x, -y, 0}, {-x, -y, 0}},     // bottom
        {{-x, -y, 0}, {x, -y, 0}, {x, -y, z}, {-x, -y, z}},   // front
        {{x, y, 0}, {-x, y, 0}, {-x, y, z}, {x, y, z}},       // back
        {{x, -y, 0}, {x, y, 0}, {x, y, z}, {x, -y, z}},       // right
        {{-x, y, 0}, {-x, -y, 0}, {-x, -y, z}, {-x, y, z}}};  // left
    const Vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (int face = 0; face < 6; ++face)
        AddFace(vertices, indices, faces[face], normals[face]);
    return MakeMesh(vertices, indices, material);
}

ScenePack::Mesh GridMesh(float size, int cells, const std::string& material)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // cells + 1 vertices per row. For example, cells = 4 gives 25 vertices and 32 triangles. cells
    // = 254 gives 65025 vertices, the largest grid MakeMesh accepts, while 255 gives 65536 and
    // throws.
    const float step = size / cells;
    for (int row = 0; row <= cells; ++row)
        for (int column = 0; column <= cells; ++column)
            vertices.push_back(Vertex{{column * step - size / 2, row * step - size / 2, 0},
                                      {0, 0, 1},
                                      {static_cast<float>(column) / cells, static_cast<float>(row) / cells}});
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column) {
            // a is the cell's corner in this row, b its right neighbour, and c and d the same two
            // corners one row up.
            const uint16_t a = static_cast<uint16_t>(row * (cells + 1) + column);
            const uint16_t b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + cells + 1);
            const uint16_t d = static_cast<uint16_t>(c + 1);
            AddTriangle(indices, a, b, d);
            AddTriangle(indices, a, d, c);
        }
    return MakeMesh(vertices, indices, material);
}

ScenePack::Mesh CylinderMesh(float radius, float height, int segments, const std::string& material)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // The last column repeats the first position with u = 1, so the texture seam gets its own
    // vertices. Each column adds a bottom vertex at an even index (v = 1) and a top vertex at the
    // next odd index (v = 0). The cylinder has no caps.
    for (int i = 0; i <= segments; ++i) {
        const float angle = 6.2831853f * i / segments;
        const float nx = std::cos(angle), ny = std::sin(angle);
        const float u = static_cast<float>(i) / segments;
        vertices.push_back(Vertex{{radius * nx, radius * ny, 0}, {nx, ny, 0}, {u, 1}});
        vertices.push_back(Vertex{{radius * nx, radius * ny, height}, {nx, ny, 0}, {u, 0}});
    }
    for (int i = 0; i < segments; ++i) {
        const uint16_t a = static_cast<uint16_t>(2 * i);
        AddTriangle(indices, a, static_cast<uint16_t>(a + 2), static_cast<uint16_t>(a + 3));
        AddTriangle(indices, a, static_cast<uint16_t>(a + 3), static_cast<uint16_t>(a + 1));
    }
    return MakeMesh(vertices, indices, material);
}

ScenePack::Mesh ConeMesh(float radius, float height, int segments, const std::string& material)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // radius / height tilts each side normal upwards in step with the cone's slope; the normal is
    // normalised just below.
    const float slope = radius / height;
    for (int i = 0; i <= segments; ++i) {
        const float angle = 6.2831853f * i / segments;
        const float u = static_cast<float>(i) / segments;
        const Vec3 normal = Normalise(Vec3{std::cos(angle), std::sin(angle), slope});
        vertices.push_back(
            Vertex{{radius * std::cos(angle), radius * std::sin(angle), 0}, {normal.x, normal.y, normal.z}, {u, 1}});
        // The apex is repeated once per column, each copy with that column's normal, so shading
        // varies round the tip.
        vertices.push_back(Vertex{{0, 0, height}, {normal.x, normal.y, normal.z}, {u, 0}});
    }
    for (int i = 0; i < segments; ++i) {
        const uint16_t a = static_cast<uint16_t>(2 * i);
        // One triangle per segment: this column's base vertex, the next column's base vertex, and
        // this column's apex.
        AddTriangle(indices, a, static_cast<uint16_t>(a + 2), static_cast<uint16_t>(a + 1));
    }
    return MakeMesh(vertices, indices, material);
}

ScenePack::Mesh SphereMesh(float radius, int rings, int segments, const std::string& material)
{
    // Polar angles from 0 to pi, i.e. the whole sphere from its top pole down to its bottom pole.
    return SphereZoneMesh(radius, 0, 3.14159265f, rings, segments, material);
}

ScenePack::Mesh SphereZoneMesh(float radius, float fromAngle, float toAngle, int rings, int segments,
                               const std::string& material, float fromAzimuth, float toAzimuth)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    for (int ring = 0; ring <= rings; ++ring) {
        // The polar angle is measured from +Z, and n is a unit vector that serves as both
        // direction of the position and normal. At the poles a whole ring collapses onto one
        // point, repeated segments + 1 times.
        const float polar = fromAngle + (toAngle - fromAngle) * ring / rings;
        for (int i = 0; i <= segments; ++i) {
            const float angle = fromAzimuth + (toAzimuth - fromAzimuth) * i / segments;
            const Vec3 n{std::sin(polar) * std::cos(angle), std::sin(polar) * std::sin(angle), std::cos(polar)};
            vertices.push_back(Vertex{{radius * n.x, radius * n.y, radius * n.z},
                                      {n.x, n.y, n.z},
                                      {static_cast<float>(i) / segments, static_cast<float>(ring) / rings}});
        }
    }
    for (int ring = 0; ring < rings; ++ring)
        for (int i = 0; i < segments; ++i) {
            const uint16_t a = static_cast<uint16_t>(ring * (segments + 1) + i);
            const uint16_t b = static_cast<uint16_t>(a + 1);
            const uint16_t c = static_cast<uint16_t>(a + segments + 1);
            const uint16_t d = static_cast<uint16_t>(c + 1);
            // c and d lie one ring further down than a and b; the two triangles split each quad
            // along a–d.
            AddTriangle(indices, a, c, d);
            AddTriangle(indices, a, d, b);
        }
    return MakeMesh(vertices, indices, material);
}

ScenePack::Mesh TerrainMesh(float size, int cells, const std::function<float(float x, float y)>& height,
                            const std::string& material)
{
    // Starts from the flat grid and rewrites each vertex in place in its byte copy. height is
    // called five times per vertex.
    ScenePack::Mesh mesh = GridMesh(size, cells, material);
    std::string bytes = mesh.vertices();
    const float step = size / cells;
    for (std::size_t offset = 0; offset + sizeof(Vertex) <= bytes.size(); offset += sizeof(Vertex)) {
        Vertex vertex;
        std::memcpy(&vertex, &bytes[offset], sizeof vertex);
        const float x = vertex.position[0], y = vertex.position[1];
        vertex.position[2] = height(x, y);
        // Central differences over one cell step. A flat height gives (0, 0, 2 * step), which
        // normalises to (0, 0, 1). height = x gives (-2 * step, 0, 2 * step), which normalises to
        // about (-0.707, 0, 0.707).
        const Vec3 normal = Normalise(
            Vec3{height(x - step, y) - height(x + step, y), height(x, y - step) - height(x, y + step), 2 * step});
        vertex.normal[0] = normal.x;
        vertex.normal[1] = normal.y;
        vertex.normal[2] = normal.z;
        std::memcpy(&bytes[offset], &vertex, sizeof vertex);
    }
    mesh.set_vertices(bytes);
    return mesh;
}

ScenePack::Mesh TransformedMesh(const ScenePack::Mesh& mesh, const Matrix& matrix)
{
    if (mesh.vertexformat() != kVertexFormat)
        throw std::runtime_error("only 0x112 meshes are transformed");
    std::string bytes = mesh.vertices();
    for (std::size_t offset = 0; offset + sizeof(Vertex) <= bytes.size(); offset += sizeof(Vertex)) {
        Vertex vertex;
        std::memcpy(&vertex, &bytes[offset], sizeof vertex);
        const float p[3] = {vertex.position[0], vertex.position[1], vertex.position[2]};
        const float n[3] = {vertex.normal[0], vertex.normal[1], vertex.normal[2]};
        // Computes p * M with row vectors, translation row included. Normals use only the 3 x 3
        // part and are not renormalised, so they stay unit only when the matrix does not scale.
        for (int column = 0; column < 3; ++column) {
            vertex.position[column] =
                p[0] * matrix[column] + p[1] * matrix[4 + column] + p[2] * matrix[8 + column] + matrix[12 + column];
            vertex.normal[column] = n[0] * matrix[column] + n[1] * matrix[4 + column] + n[2] * matrix[8 + column];
        }
        std::memcpy(&bytes[offset], &vertex, sizeof vertex);
    }
    ScenePack::Mesh result = mesh;
    result.set_vertices(bytes);
    return result;
}

// Vertices are concatenated, and each mesh's indices are shifted by the number of vertices
// gathered before it: after a 4-vertex quad, the next mesh's index 0 becomes 4. The material names
// of all but the first mesh are dropped, and MakeMesh throws once the total passes 65535 vertices.
ScenePack::Mesh MergedMesh(const std::vector<ScenePack::Mesh>& meshes)
{
    if (meshes.empty())
        throw std::runtime_error("no meshes to merge");
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    for (const ScenePack::Mesh& mesh : meshes) {
        if (mesh.vertexformat() != kVertexFormat)
            throw std::runtime_error("only 0x112 meshes are merged");
        const std::size_t first = vertices.size();
        const std::string& bytes = mesh.vertices();
        vertices.resize(first + bytes.size() / sizeof(Vertex));
        std::memcpy(&vertices[first], bytes.data(), (vertices.size() - first) * sizeof(Vertex));
        const std::string& indexBytes = mesh.indices();
        for (std::size_t i = 0; i + 1 < indexBytes.size(); i += 2) {
            const unsigned index =
                static_cast<unsigned char>(indexBytes[i]) | static_cast<unsigned char>(indexBytes[i + 1]) << 8;
            indices.push_back(static_cast<uint16_t>(first + index));
        }
    }
    return MakeMesh(vertices, indices, meshes.front().materialname());
}

ScenePack::Mesh TurnedInside(const ScenePack::Mesh& mesh)
{
    if (mesh.vertexformat() != kVertexFormat)
        throw std::runtime_error("only 0x112 meshes are turned inside");
    std::string bytes = mesh.vertices();
    for (std::size_t offset = 0; offset + sizeof(Vertex) <= bytes.size(); offset += sizeof(Vertex)) {
        Vertex vertex;
        std::memcpy(&vertex, &bytes[offset], sizeof vertex);
        for (float& component : vertex.normal)
            component = -component;
        std::memcpy(&bytes[offset], &vertex, sizeof vertex);
    }
    std::string indices = mesh.indices();
    // A face is six bytes, three two-byte indices. Swapping its second and third index reverses
    // the winding, so 0, 2, 1 becomes 0, 1, 2. Bytes past the last whole face are left as they
    // are.
    for (std::size_t face = 0; face + 6 <= indices.size(); face += 6)
        for (std::size_t byte = 0; byte < 2; ++byte)
            std::swap(indices[face + 2 + byte], indices[face + 4 + byte]);
    ScenePack::Mesh result = mesh;
    result.set_vertices(bytes);
    result.set_indices(indices);
    return result;
}

ScenePack::Mesh Reformatted(const ScenePack::Mesh& mesh, int vertexFormat)
{
    if (mesh.vertexformat() != kVertexFormat)
        throw std::runtime_error("only 0x112 meshes are reformatted");
    // bones is set only when all the bits of blended are set, and bits 8 to 11 give the
    // texture-set count. Any bit outside the listed masks, more than three sets, or position bits
    // other than exactly 0x2 when bones is unset, throws.
    const int blended = 0x100C;
    const bool bones = (vertexFormat & blended) == blended;
    const bool normal = (vertexFormat & 0x10) != 0;
    const bool diffuse = (vertexFormat & 0x40) != 0;
    const int sets = (vertexFormat >> 8) & 0xF;
    if ((vertexFormat & ~(blended | 0x2 | 0x10 | 0x40 | 0xF00)) != 0 || sets > 3 ||
        (!bones && (vertexFormat & 0xE) != 0x2))
        throw std::runtime_error("a vertex format Reformatted cannot write");

    const std::string& from = mesh.vertices();
    const int count = mesh.numvertices();
    std::string bytes;
    auto append = [&bytes](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    };
    // Each vertex is written in this order: position, then weights and bone indices, normal,
    // colour, and the texture sets. With only normal and one set, that is 12 + 12 + 8 = 32 bytes.
    // numvertices sets the count; indices and the other fields carry over unchanged.
    for (int i = 0; i < count; ++i) {
        Vertex vertex;
        std::memcpy(&vertex, from.data() + i * sizeof(Vertex), sizeof(Vertex));
        append(vertex.position, 12);
        if (bones) {
            const float weights[3] = {0.5f, 0.3f, 0.2f};
            const unsigned char indices[4] = {0, 1, 0, 0};
            append(weights, 12);
            append(indices, 4);
        }
        if (normal)
            append(vertex.normal, 12);
        if (diffuse) {
            const uint32_t white = 0xFFFFFFFF;
            append(&white, 4);
        }
        for (int set = 0; set < sets; ++set)
            append(vertex.uv, 8);
    }
    ScenePack::Mesh result = mesh;
    result.set_vertexformat(vertexFormat);
    result.set_vertices(bytes);
    return result;
}

ScenePack::Mesh ShuffledFaces(const ScenePack::Mesh& mesh, unsigned seed)
{
    const std::string& indices = mesh.indices();
    const std::size_t faceBytes = 6;
    // Uses whole triangles only. The bytes of any trailing partial face are appended unchanged
    // after the shuffled ones.
    const std::size_t faces = static_cast<std::size_t>(mesh.numindices()) / 3;
    std::vector<std::size_t> order(faces);
    for (std::size_t i = 0; i < faces; ++i)
        order[i] = i;
    // A fixed linear congruential sequence, so every build writes the same pack.
    uint32_t state = seed;
    // A Fisher–Yates pass: slot i - 1 swaps with a slot below i picked from the sequence, so a
    // given seed always yields the same order.
    for (std::size_t i = faces; i > 1; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(order[i - 1], order[state % i]);
    }
    std::string shuffled;
    for (std::size_t face : order)
        shuffled.append(indices, face * faceBytes, faceBytes);
    shuffled.append(indices, faces * faceBytes, std::string::npos);
    ScenePack::Mesh result = mesh;
    result.set_indices(shuffled);
    return result;
}

void SetColour(ScenePack::Color& message, const Colour& colour)
{
    message.set_r(colour.r);
    message.set_g(colour.g);
    message.set_b(colour.b);
    message.set_a(colour.a);
}

// Clears the values first, so setting a matrix again replaces it rather than appending 16 more
// values.
void SetMatrix(ScenePack::Matrix& message, const Matrix& matrix)
{
    message.clear_values();
    for (float value : matrix)
        message.add_values(value);
}

// The 64-byte length fits in one varint byte, being below 128. The floats follow raw, in memory
// order.
std::string PackedMatrixBytes(const Matrix& matrix)
{
    std::string bytes;
    bytes.push_back(0x0A); // field 1, length-delimited
    bytes.push_back(static_cast<char>(16 * 4));
    for (float value : matrix) {
        char raw[4];
        std::memcpy(raw, &value, 4);
        bytes.append(raw, 4);
    }
    return bytes;
}

void Pack::AddImage(const std::string& name, const std::string& data)
{
    ScenePack::TextureImage* image = m_Scene.add_textureimage();
    image->set_name(name);
    image->set_data(data);
}

// Ambient follows diffuse. Specular is a fixed grey of 0.2 with power 10, emissive is black, and
// the material is one-sided.
ScenePack::Material& Pack::AddMaterial(const std::string& name, const Colour& diffuse)
{
    ScenePack::Material& material = *m_Scene.add_material();
    material.set_name(name);
    SetColour(*material.mutable_diffuse(), diffuse);
    SetColour(*material.mutable_ambient(), diffuse);
    SetColour(*material.mutable_specular(), Colour{0.2f, 0.2f, 0.2f, 1});
    SetColour(*material.mutable_emissive(), Colour{0, 0, 0, 1});
    material.set_power(10.0f);
    material.set_twosided(false);
    return material;
}

// Each map names a single image; texCoordChannel selects which texture-coordinate set it reads.
ScenePack::TextureMap& Pack::AddMap(ScenePack::Material& material, const std::string& typeName,
                                    const std::string& image, int texCoordChannel)
{
    ScenePack::TextureMap& map = *material.add_texturemap();
    map.set_typename_(typeName);
    map.set_texcoordchannel(texCoordChannel);
    map.add_texture(image);
    return map;
}

ScenePack::GeomObject& Pack::AddGeomObject(const std::string& name, const std::string& parent, const Matrix& matrix,
                                           int animTimeEnd)
{
    ScenePack::GeomObject& object = *m_Scene.add_geomobject();
    InitObject(*object.mutable_object(), name, parent, matrix);
    // Zero leaves the end time unset instead of writing 0.
    if (animTimeEnd)
        object.mutable_object()->set_animtimeend(animTimeEnd);
    return object;
}

void Pack::AddFrame(ScenePack::ObjectProperties& object, int time, const Matrix& matrix)
{
    ScenePack::MatrixFrame& frame = *object.add_matrixframe();
    frame.set_time(time);
    SetMatrix(*frame.mutable_matrix(), matrix);
}

// The mesh is copied into a new frame at the given time, so later changes to the caller's mesh do
// not reach the pack.
void Pack::AddMeshFrame(ScenePack::GeomObject& object, int time, const ScenePack::Mesh& mesh)
{
    ScenePack::MeshFrame& frame = *object.add_meshframe();
    frame.set_time(time);
    *frame.add_mesh() = mesh;
}

void Pack::AddMeshFrame(ScenePack::GeomObject& object, int time, const std::vector<ScenePack::Mesh>& meshes)
{
    ScenePack::MeshFrame& frame = *object.add_meshframe();
    frame.set_time(time);
    for (const ScenePack::Mesh& mesh : meshes)
        *frame.add_mesh() = mesh;
}

// The position becomes a translation matrix. Attenuation 1 + 0.01 * d with no squared term halves
// the light at distance 100.
ScenePack::Light& Pack::AddPointLight(const std::string& name, const Vec3& position, const Colour& colour,
                                      float range)
{
    ScenePack::Light& light = *m_Scene.add_light();
    InitObject(*light.mutable_object(), name, "", Translation(position.x, position.y, position.z));
    light.set_type(ScenePack::Light::POINT);
    SetLightColours(light, colour);
    light.set_range(range);
    light.set_attenconst(1.0f);
    light.set_attenlinear(0.01f);
    light.set_attenquad(0.0f);
    return light;
}

// The matrix places and aims the light; falloff is fixed at 1, and theta and phi are stored as
// given.
ScenePack::Light& Pack::AddSpotLight(const std::string& name, const Matrix& matrix, const Colour& colour, float range,
                                     float theta, float phi)
{
    ScenePack::Light& light = *m_Scene.add_light();
    InitObject(*light.mutable_object(), name, "", matrix);
    light.set_type(ScenePack::Light::SPOT);
    SetLightColours(light, colour);
    light.set_range(range);
    light.set_attenconst(1.0f);
    light.set_falloff(1.0f);
    light.set_theta(theta);
    light.set_phi(phi);
    return light;
}

// Sets no range or attenuation, only type, matrix and colours.
ScenePack::Light& Pack::AddDirectionalLight(const std::string& name, const Matrix& matrix, const Colour& colour)
{
    ScenePack::Light& light = *m_Scene.add_light();
    InitObject(*light.mutable_object(), name, "", matrix);
    light.set_type(ScenePack::Light::DIRECTIONAL);
    SetLightColours(light, colour);
    return light;
}

ScenePack::Camera& Pack::AddCamera(const std::string& name, const std::string& parent, const Matrix& node,
                                   const Matrix& projection)
{
    ScenePack::Camera& camera = *m_Scene.add_camera();
    InitObject(*camera.mutable_object(), name, parent, node);
    SetMatrix(*camera.mutable_projectionmatrix(), projection);
    return camera;
}

// The colour is replaced, but excluded names are appended, so a second call adds to the exclusion
// list instead of replacing it.
void Pack::SetAmbient(const Colour& colour, const std::vector<std::string>& excluded)
{
    ScenePack::Environment& environment = *m_Scene.mutable_environment();
    SetColour(*environment.mutable_ambient(), colour);
    for (const std::string& name : excluded)
        environment.add_ambientexcludedobject(name);
}

// The scale check comes first, so an uneven bump-mapped object throws even in a pack whose
// required fields are all present.
std::string Pack::Serialize() const
{
    CheckBumpObjectScales(m_Scene);
    std::string bytes;
    if (!m_Scene.SerializeToString(&bytes))
        throw std::runtime_error("the pack misses required fields: " + m_Scene.InitializationErrorString());
    return bytes;
}

// The return value is ignored and neither the scale check nor the required-field check runs.
std::string Pack::SerializePartial() const
{
    std::string bytes;
    m_Scene.SerializePartialToString(&bytes);
    return bytes;
}
} // namespace PackBuilder

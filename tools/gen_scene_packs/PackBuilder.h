// The scene-pack builder of gen_scene_packs: images, materials with maps, quad, box, grid and
// cylinder meshes, objects with matrix and mesh frames, lights, cameras and the environment,
// assembled into one ScenePack::Scene. Recipes (Recipes.cpp) use it to write whole packs; it
// knows nothing of any particular pack.
#pragma once

#include "Scene.pb.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PackBuilder
{
// A Direct3D matrix: 16 floats, row vectors, translation in _41, _42, _43.
using Matrix = std::array<float, 16>;
struct Vec3
{
    float x, y, z;
};
struct Colour
{
    float r, g, b, a;
};

Matrix Identity();
Matrix Translation(float x, float y, float z);
Matrix Scaling(float x, float y, float z);
Matrix RotationX(float radians);
Matrix RotationY(float radians);
Matrix RotationZ(float radians);
Matrix Multiply(const Matrix& a, const Matrix& b);
// What D3DXMatrixPerspectiveFovLH and D3DXMatrixOrthoLH compute.
Matrix PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix OrthoLH(float width, float height, float zNear, float zFar);
// A camera node at eye whose negative Z axis looks at target (the exporter's convention).
Matrix CameraNode(const Vec3& eye, const Vec3& target, const Vec3& up);

// A TgaImage (ImageFiles.h) of size × size in squares × squares squares of two colours.
std::string CheckerTga(int size, int squares, uint32_t first, uint32_t second);

// Meshes in vertex format 0x112 (position, normal, one texture-coordinate set), triangle lists.
// Faces are stored clockwise as seen from outside, the exporter's order: a pack camera's view
// shows the scene right-handed, so they are the front faces under Direct3D's default culling.
ScenePack::Mesh QuadMesh(float width, float depth, const std::string& material);
ScenePack::Mesh BoxMesh(float sizeX, float sizeY, float sizeZ, const std::string& material);
ScenePack::Mesh GridMesh(float size, int cells, const std::string& material);
ScenePack::Mesh CylinderMesh(float radius, float height, int segments, const std::string& material);
// A cone standing on its base at the origin, without the base disc.
ScenePack::Mesh ConeMesh(float radius, float height, int segments, const std::string& material);
// A sphere around the origin, rings from the top (v = 0) to the bottom (v = 1).
ScenePack::Mesh SphereMesh(float radius, int rings, int segments, const std::string& material);
// The zone of that sphere between two angles from its top (radians, 0 to pi), rings from the
// upper edge (v = 0) to the lower one (v = 1); u runs from 0 to 1 round the zone, the whole way
// round or over the given angles about Z (radians, from +X towards +Y).
ScenePack::Mesh SphereZoneMesh(float radius, float fromAngle, float toAngle, int rings, int segments,
                               const std::string& material, float fromAzimuth = 0.0f, float toAzimuth = 6.2831853f);
// The grid with each vertex raised to height(x, y) and normals following the slope.
ScenePack::Mesh TerrainMesh(float size, int cells, const std::function<float(float x, float y)>& height,
                            const std::string& material);
// A 0x112 mesh with positions moved by matrix and normals turned by its rotation (no scaling).
ScenePack::Mesh TransformedMesh(const ScenePack::Mesh& mesh, const Matrix& matrix);
// The same 0x112 mesh seen from inside: normals reversed and every face turned round.
ScenePack::Mesh TurnedInside(const ScenePack::Mesh& mesh);
// One 0x112 mesh holding the faces of all the given ones, with the first one's material.
ScenePack::Mesh MergedMesh(const std::vector<ScenePack::Mesh>& meshes);

// A 0x112 mesh rewritten in another vertex format built from D3DFVF_XYZ or D3DFVF_XYZB4 with
// D3DFVF_LASTBETA_UBYTE4 (weights 0.5, 0.3, 0.2 and bone indices 0, 1, 0, 0), D3DFVF_NORMAL,
// D3DFVF_DIFFUSE (opaque white) and up to three texture sets (each a copy of the first).
ScenePack::Mesh Reformatted(const ScenePack::Mesh& mesh, int vertexFormat);
// The same mesh with its triangles in an order shuffled by a fixed seed.
ScenePack::Mesh ShuffledFaces(const ScenePack::Mesh& mesh, unsigned seed);

class Pack
{
public:
    ScenePack::Scene& Message() { return m_Scene; }

    void AddImage(const std::string& name, const std::string& data);
    ScenePack::Material& AddMaterial(const std::string& name, const Colour& diffuse);
    ScenePack::TextureMap& AddMap(ScenePack::Material& material, const std::string& typeName,
                                  const std::string& image, int texCoordChannel = 0);

    // Objects take one matrix frame at time 0 with the given matrix; add more with AddFrame.
    ScenePack::GeomObject& AddGeomObject(const std::string& name, const std::string& parent, const Matrix& matrix,
                                         int animTimeEnd = 0);
    static void AddFrame(ScenePack::ObjectProperties& object, int time, const Matrix& matrix);
    static void AddMeshFrame(ScenePack::GeomObject& object, int time, const ScenePack::Mesh& mesh);
    static void AddMeshFrame(ScenePack::GeomObject& object, int time, const std::vector<ScenePack::Mesh>& meshes);

    ScenePack::Light& AddPointLight(const std::string& name, const Vec3& position, const Colour& colour, float range);
    ScenePack::Light& AddSpotLight(const std::string& name, const Matrix& matrix, const Colour& colour, float range,
                                   float theta, float phi);
    ScenePack::Light& AddDirectionalLight(const std::string& name, const Matrix& matrix, const Colour& colour);
    ScenePack::Camera& AddCamera(const std::string& name, const std::string& parent, const Matrix& node,
                                 const Matrix& projection);
    void SetAmbient(const Colour& colour, const std::vector<std::string>& excluded);

    // The wire bytes; the partial form skips the check of required fields. A pack in which a
    // bump-mapped object is scaled unevenly is refused (std::runtime_error).
    std::string Serialize() const;
    std::string SerializePartial() const;

private:
    ScenePack::Scene m_Scene;
};

void SetColour(ScenePack::Color& message, const Colour& colour);
void SetMatrix(ScenePack::Matrix& message, const Matrix& matrix);
// The wire form of a Matrix message with its values packed (one length-delimited field).
std::string PackedMatrixBytes(const Matrix& matrix);
} // namespace PackBuilder

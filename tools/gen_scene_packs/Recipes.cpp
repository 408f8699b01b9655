#include "Recipes.h"

#include "ImageFiles.h"
#include "PackBuilder.h"
#include "StandInScene.h"
#include "UnitsScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace PackBuilder;

namespace
{
constexpr float kPi = 3.14159265f;

const Colour kWhite{1, 1, 1, 1};
const Colour kRed{0.8f, 0.1f, 0.1f, 1};

// The ground, the red box and what sits on it; shared by the packs that need a small scene.
void AddGroundAndBox(Pack& pack)
{
    pack.AddImage("Checker.tga", CheckerTga(64, 8, 0xFFFFFFFF, 0xFF404040));
    ScenePack::Material& ground = pack.AddMaterial("Ground", kWhite);
    pack.AddMap(ground, "Diffuse", "Checker.tga");
    pack.AddMaterial("Red", kRed);

    ScenePack::GeomObject& groundObject = pack.AddGeomObject("Ground", "", Identity());
    Pack::AddMeshFrame(groundObject, 0, QuadMesh(100, 100, "Ground"));
    // The lid comes before the box it belongs to: the loader must resolve parents after
    // reading every object.
    ScenePack::GeomObject& lid = pack.AddGeomObject("BoxLid", "Box", Translation(0, 0, 10));
    Pack::AddMeshFrame(lid, 0, CylinderMesh(2, 1, 12, "Red"));
    ScenePack::GeomObject& box = pack.AddGeomObject("Box", "", Translation(0, 0, 0));
    Pack::AddMeshFrame(box, 0, BoxMesh(10, 10, 10, "Red"));
}

std::string Empty()
{
    return Pack().Serialize();
}

std::string Basic()
{
    Pack pack;
    AddGroundAndBox(pack);
    // From the front right: the lamp lights the box's front and top and leaves its right side dark.
    pack.AddCamera("Camera01", "Box", CameraNode(Vec3{30, -60, 35}, Vec3{0, 0, 5}, Vec3{0, 0, 1}),
                   PerspectiveFovLH(kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f));
    pack.AddPointLight("Lamp01", Vec3{-30, -40, 40}, Colour{1, 0.9f, 0.7f, 1}, 200);
    pack.SetAmbient(Colour{0.2f, 0.2f, 0.25f, 1}, {"Ground"});
    return pack.Serialize();
}

std::string Animated()
{
    Pack pack;
    ScenePack::GeomObject& swing = pack.AddGeomObject("Swing", "", Translation(0, 0, 0), 100);
    Pack::AddFrame(*swing.mutable_object(), 33, Translation(1, 0, 0));
    Pack::AddFrame(*swing.mutable_object(), 66, Translation(2, 0, 0));
    Pack::AddFrame(*swing.mutable_object(), 100, Translation(3, 0, 0));
    ScenePack::GeomObject& hop = pack.AddGeomObject("Hop", "", Translation(0, 0, 0), 120);
    Pack::AddFrame(*hop.mutable_object(), 40, Translation(0, 0, 4));
    Pack::AddFrame(*hop.mutable_object(), 120, Translation(0, 0, 12));
    ScenePack::GeomObject& morph = pack.AddGeomObject("Morph", "", Identity());
    for (int frame = 0; frame < 3; ++frame)
        Pack::AddMeshFrame(morph, frame * 33, QuadMesh(10.0f + frame, 10.0f, ""));
    return pack.Serialize();
}

std::string Lights()
{
    Pack pack;
    AddGroundAndBox(pack);
    for (int i = 1; i <= 10; ++i) {
        const std::string name = i == 10 ? "Lamp 1.a" : "Point" + std::to_string(i);
        ScenePack::Light& light =
            pack.AddPointLight(name, Vec3{10.0f * i, 0, 20}, Colour{0.1f * i, 0.5f, 1.0f - 0.1f * i, 1}, 50.0f + i);
        if (i == 1)
            light.add_excludedobject("Ground");
    }
    pack.AddSpotLight("Spot01", CameraNode(Vec3{0, -30, 40}, Vec3{0, 0, 0}, Vec3{0, 0, 1}), kWhite, 150, kPi / 8,
                      kPi / 4);
    ScenePack::Light& sun = pack.AddDirectionalLight("Sun", RotationZ(kPi / 6), Colour{0.3f, 0.3f, 0.4f, 1});
    sun.add_excludedobject("Box");
    sun.add_excludedobject("BoxLid");
    return pack.Serialize();
}

// A matrix written packed, beside the same matrix written unpacked.
std::string Packed()
{
    Pack pack;
    const Matrix matrix = Multiply(RotationZ(0.5f), Translation(1, 2, 3));
    pack.AddGeomObject("Unpacked", "", matrix);
    ScenePack::GeomObject& packed = pack.AddGeomObject("Packed", "", matrix);
    ScenePack::MatrixFrame& frame = *packed.mutable_object()->mutable_matrixframe(0);
    frame.clear_matrix();
    frame.mutable_unknown_fields()->AddLengthDelimited(2, PackedMatrixBytes(matrix));
    return pack.SerializePartial();
}

// Items each reader must refuse, and two it keeps, in a pack that parses.
std::string Refusals()
{
    Pack pack;
    pack.AddGeomObject("Good", "", Translation(1, 1, 1));
    ScenePack::GeomObject& badJson = pack.AddGeomObject("BadJson", "", Identity());
    badJson.mutable_object()->set_metadata("{\"a\": ");
    pack.AddGeomObject("NoFrames", "", Identity()).mutable_object()->clear_matrixframe();
    ScenePack::GeomObject& shortMatrix = pack.AddGeomObject("ShortMatrix", "", Identity());
    shortMatrix.mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
    ScenePack::GeomObject& backwards = pack.AddGeomObject("Backwards", "", Identity(), 100);
    Pack::AddFrame(*backwards.mutable_object(), 40, Identity());
    Pack::AddFrame(*backwards.mutable_object(), 40, Identity());
    ScenePack::GeomObject& many = pack.AddGeomObject("TooManyFrames", "", Identity(), 65536 * 33);
    for (int i = 1; i <= 65535; ++i)
        Pack::AddFrame(*many.mutable_object(), i * 33, Identity());

    const Matrix node = CameraNode(Vec3{0, -10, 0}, Vec3{0, 0, 0}, Vec3{0, 0, 1});
    pack.AddCamera("GoodCamera", "", node, PerspectiveFovLH(kPi / 3, 1.5f, 2, 500));
    const struct
    {
        const char* name;
        int element;
        float value;
    } broken[] = {{"ZeroWidth", 0, 0.0f}, {"ZeroHeight", 5, 0.0f}, {"ZeroDepth", 10, 0.0f}, {"UnitDepth", 10, 1.0f}};
    for (const auto& camera : broken) {
        Matrix projection = PerspectiveFovLH(kPi / 3, 1.5f, 2, 500);
        projection[camera.element] = camera.value;
        pack.AddCamera(camera.name, "", node, projection);
    }
    ScenePack::Camera& longProjection = pack.AddCamera("LongProjection", "", node, OrthoLH(10, 10, 1, 100));
    longProjection.mutable_projectionmatrix()->add_values(1.0f);
    pack.AddPointLight("NoFrameLight", Vec3{0, 0, 0}, kWhite, 10).mutable_object()->clear_matrixframe();
    return pack.Serialize();
}

// A light type the schema does not know: the parse fails on the missing type, the light stays.
std::string UnknownLightType()
{
    Pack pack;
    ScenePack::Light& light = pack.AddPointLight("Strange", Vec3{1, 2, 3}, kWhite, 30);
    light.clear_type();
    light.mutable_unknown_fields()->AddVarint(2, 7);
    pack.AddPointLight("Plain", Vec3{0, 0, 0}, kWhite, 30);
    return pack.SerializePartial();
}

// A material without its required name.
std::string MissingField()
{
    Pack pack;
    AddGroundAndBox(pack);
    pack.Message().mutable_material(1)->clear_name();
    return pack.SerializePartial();
}

// The basic pack cut inside its last items.
std::string Truncated()
{
    const std::string whole = Basic();
    return whole.substr(0, whole.size() - 100);
}

// Loaded beside the basic pack: a parent in that pack and one in this, a name given twice
// here, a name the basic pack already has, a light excluding an object and an environment of
// its own.
std::string Second()
{
    Pack pack;
    pack.AddMaterial("Blue", Colour{0.1f, 0.2f, 0.9f, 1});
    ScenePack::GeomObject& crate = pack.AddGeomObject("Crate", "Box", Translation(20, 0, 0));
    Pack::AddMeshFrame(crate, 0, BoxMesh(4, 4, 4, "Blue"));
    ScenePack::GeomObject& hatch = pack.AddGeomObject("Hatch", "Crate", Translation(0, 0, 4));
    Pack::AddMeshFrame(hatch, 0, QuadMesh(2, 2, "Blue"));
    pack.AddGeomObject("Twin", "", Translation(1, 0, 0));
    pack.AddGeomObject("Twin", "", Translation(2, 0, 0));
    ScenePack::GeomObject& ground = pack.AddGeomObject("Ground", "", Translation(0, 0, -1));
    Pack::AddMeshFrame(ground, 0, QuadMesh(10, 10, "Blue"));
    pack.AddPointLight("Lamp02", Vec3{-20, -20, 30}, kWhite, 100).add_excludedobject("Hatch");
    pack.AddCamera("Camera02", "", CameraNode(Vec3{0, -80, 40}, Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                   PerspectiveFovLH(kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f));
    pack.SetAmbient(Colour{0.5f, 0.25f, 0, 1}, {"Crate", "Lamp02"});
    return pack.Serialize();
}

// A camera above a 40 x 40 quad named as an occluder at height 50, a box wholly behind the
// quad, one straddling its edge as seen from the camera and one between camera and quad.
std::string Occluders()
{
    Pack pack;
    pack.AddMaterial("Grey", Colour{0.5f, 0.5f, 0.5f, 1});
    pack.AddMaterial("Red", kRed);
    ScenePack::GeomObject& wall = pack.AddGeomObject("WallOccluder01", "", Translation(0, 0, 50));
    Pack::AddMeshFrame(wall, 0, QuadMesh(40, 40, "Grey"));
    ScenePack::GeomObject& hidden = pack.AddGeomObject("Hidden", "", Identity());
    Pack::AddMeshFrame(hidden, 0, BoxMesh(10, 10, 10, "Red"));
    ScenePack::GeomObject& straddling = pack.AddGeomObject("Straddling", "", Translation(30, 0, 0));
    Pack::AddMeshFrame(straddling, 0, BoxMesh(10, 10, 10, "Red"));
    ScenePack::GeomObject& overhead = pack.AddGeomObject("Overhead", "", Translation(0, 0, 80));
    Pack::AddMeshFrame(overhead, 0, BoxMesh(10, 10, 10, "Red"));
    pack.AddCamera("Above", "", CameraNode(Vec3{0, 0, 150}, Vec3{0, 0, 0}, Vec3{0, 1, 0}),
                   PerspectiveFovLH(kPi / 3, 1.0f, 1.0f, 1000.0f));
    return pack.Serialize();
}

// Parents that close cycles: two objects naming each other, one naming itself and a ring of
// three; a leaf below one of them.
std::string Cycle()
{
    Pack pack;
    pack.AddGeomObject("Alpha", "Beta", Translation(1, 0, 0));
    pack.AddGeomObject("Beta", "Alpha", Translation(0, 1, 0));
    pack.AddGeomObject("Leaf", "Alpha", Translation(0, 0, 1));
    pack.AddGeomObject("Self", "Self", Identity());
    pack.AddGeomObject("One", "Three", Identity());
    pack.AddGeomObject("Two", "One", Identity());
    pack.AddGeomObject("Three", "Two", Identity());
    return pack.Serialize();
}

// A material whose image is not in the pack: it lies in the pack's texture folder.
std::string FolderTextures()
{
    Pack pack;
    ScenePack::Material& painted = pack.AddMaterial("Painted", kWhite);
    ScenePack::TextureMap& map = pack.AddMap(painted, "Diffuse", "OnlyInFolder.tga");
    map.set_width(16);
    map.set_height(16);
    ScenePack::GeomObject& panel = pack.AddGeomObject("Panel", "", Identity());
    Pack::AddMeshFrame(panel, 0, QuadMesh(10, 10, "Painted"));
    return pack.Serialize();
}

// The size of the main scene for the frame benchmark: about 300 objects in rows over a
// checkered ground, some with children, 11 point lights and one camera.
std::string Frame()
{
    Pack pack;
    AddGroundAndBox(pack);
    for (int i = 0; i < 8; ++i)
        pack.AddMaterial("Tint" + std::to_string(i), Colour{0.1f * i, 0.5f, 1.0f - 0.1f * i, 1});
    for (int i = 0; i < 300; ++i) {
        const float x = static_cast<float>(i % 20) * 8.0f - 76.0f;
        const float y = static_cast<float>(i / 20) * 8.0f - 40.0f;
        const std::string parent = i % 5 ? "Item" + std::to_string(i - i % 5) : "";
        const Matrix place = parent.empty() ? Translation(x, y, 0) : Translation(0, 0, 3);
        ScenePack::GeomObject& item = pack.AddGeomObject("Item" + std::to_string(i), parent, place);
        const std::string material = "Tint" + std::to_string(i % 8);
        Pack::AddMeshFrame(item, 0, i % 2 ? BoxMesh(3, 3, 3, material) : CylinderMesh(1.5f, 3, 12, material));
    }
    for (int i = 0; i < 11; ++i)
        pack.AddPointLight("Lamp" + std::to_string(i), Vec3{15.0f * i - 75.0f, 0, 30}, Colour{1, 0.9f, 0.8f, 1}, 80);
    pack.AddCamera("Camera01", "", CameraNode(Vec3{0, -120, 80}, Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                   PerspectiveFovLH(kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f));
    pack.SetAmbient(Colour{0.2f, 0.2f, 0.25f, 1}, {});
    return pack.Serialize();
}

// About 200 MB, shaped like a main pack: many large images, grid objects with long matrix
// animations, lights and cameras. For the parse benchmark; not built by default.
std::string Large()
{
    Pack pack;
    for (int i = 0; i < 80; ++i) {
        const uint32_t tint = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u & 0x00FFFFFFu);
        pack.AddImage("Image" + std::to_string(i) + ".tga",
                      TgaImage(1024, 512, [tint](int x, int y) { return tint ^ static_cast<uint32_t>(x * 31 + y); }));
        ScenePack::Material& material = pack.AddMaterial("Material" + std::to_string(i), kWhite);
        pack.AddMap(material, "Diffuse", "Image" + std::to_string(i) + ".tga");
    }
    for (int i = 0; i < 250; ++i) {
        ScenePack::GeomObject& object =
            pack.AddGeomObject("Object" + std::to_string(i), i % 10 ? "Object" + std::to_string(i - i % 10) : "",
                               Translation(static_cast<float>(i), 0, 0), 100 * 33);
        for (int frame = 1; frame <= 100; ++frame)
            Pack::AddFrame(*object.mutable_object(), frame * 33, Translation(static_cast<float>(i), 0, 0.1f * frame));
        Pack::AddMeshFrame(object, 0, GridMesh(10, 64, "Material" + std::to_string(i % 80)));
    }
    for (int i = 0; i < 11; ++i)
        pack.AddPointLight("Lamp" + std::to_string(i), Vec3{10.0f * i, 5, 20}, kWhite, 100);
    for (int i = 0; i < 26; ++i)
        pack.AddCamera("Camera" + std::to_string(i), "",
                       CameraNode(Vec3{static_cast<float>(i), -50, 20}, Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                       PerspectiveFovLH(kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f));
    pack.SetAmbient(Colour{0.1f, 0.1f, 0.15f, 1}, {});
    return pack.Serialize();
}

const uint32_t kFaceColours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080};

PixelFunction Solid(uint32_t argb)
{
    return [argb](int, int) { return argb; };
}

// Top half red, bottom half blue: shows whether a reader honours the row order.
uint32_t HalfRedHalfBlue(int, int y, int height)
{
    return y < height / 2 ? 0xFFFF0000 : 0xFF0000FF;
}

// Maps of every kind: a TGA diffuse map, a JPG alpha map, a PNG light map, a 1024 x 1024 DXT5
// with 11 levels whose lower levels are green, environments from six and from seven images
// and from a cube DDS.
std::string Textures()
{
    Pack pack;
    pack.AddImage("Wall.tga", CheckerTga(32, 4, 0xFFC04020, 0xFF602010));
    pack.AddImage("Mask.jpg", JpgImage(16, 16, [](int x, int) { return x < 8 ? 0xFF000000u : 0xFFFFFFFFu; }));
    pack.AddImage("Glow.png", PngImage(16, 16, Solid(0xFFFFE0A0)));
    pack.AddImage("Big.dds", DdsImage(DdsFormat::DXT5, 1024, 1024, 11, Solid(0xFFFF0000),
                                      [](int) { return 0xFF00FF00u; }));
    pack.AddImage("Small.dds", DdsImage(DdsFormat::DXT1, 16, 16, 0, Solid(0xFF2080C0)));
    pack.AddImage("Cube.dds", CubeDdsImage(8, [](int face, int, int) { return kFaceColours[face]; }));
    for (int i = 0; i < 7; ++i)
        pack.AddImage("Face" + std::to_string(i) + ".bmp", BmpImage(16, 16, Solid(kFaceColours[i])));

    ScenePack::Material& wall = pack.AddMaterial("Wall", kWhite);
    pack.AddMap(wall, "Diffuse", "Wall.tga");
    pack.AddMap(wall, "Alpha", "Mask.jpg");
    pack.AddMap(wall, "Light", "Glow.png", 1);
    ScenePack::TextureMap& big = pack.AddMap(pack.AddMaterial("Big", kWhite), "Diffuse", "Big.dds");
    big.set_width(1024);
    big.set_height(1024);
    pack.AddMap(pack.AddMaterial("Projected", kWhite), "Projection", "Small.dds");
    ScenePack::Material& mirrors = pack.AddMaterial("Mirrors", kWhite);
    ScenePack::TextureMap& six = pack.AddMap(mirrors, "Environment", "Face0.bmp");
    ScenePack::TextureMap& seven = pack.AddMap(pack.AddMaterial("Seven", kWhite), "Environment", "Face6.bmp");
    for (int i = 1; i < 6; ++i)
        six.add_texture("Face" + std::to_string(i) + ".bmp");
    for (int i = 0; i < 6; ++i)
        seven.add_texture("Face" + std::to_string(i) + ".bmp");
    for (ScenePack::TextureMap* map : {&six, &seven}) {
        map->set_width(16);
        map->set_height(16);
    }
    pack.AddMap(pack.AddMaterial("Sky", kWhite), "Environment", "Cube.dds");
    for (int i = 0; i < pack.Message().material_size(); ++i)
        for (int m = 0; m < pack.Message().material(i).texturemap_size(); ++m) {
            ScenePack::TextureMap& map = *pack.Message().mutable_material(i)->mutable_texturemap(m);
            if (!map.has_width()) {
                map.set_width(16);
                map.set_height(16);
            }
        }
    return pack.Serialize();
}

// A stored mesh with one field made wrong; the rest is the 0x112 quad's.
ScenePack::Mesh BrokenQuad(int vertexFormat, int numVertices, int vertexBytes, int numIndices, const std::string& indices)
{
    ScenePack::Mesh mesh = QuadMesh(4, 4, "Plain");
    mesh.set_vertexformat(vertexFormat);
    mesh.set_numvertices(numVertices);
    mesh.set_vertices(std::string(static_cast<std::size_t>(vertexBytes), '\0'));
    mesh.set_numindices(numIndices);
    mesh.set_indices(indices);
    return mesh;
}

// Meshes of each stored form the reader handles: vertex formats 0x112, 0x12, 0x212 (with a
// light map), vertex colours, bones, a partial face; a missing material and a blended one;
// objects with two and three mesh frames, two that share a pooled buffer, a shuffled grid for
// the vertex-cache order; and meshes the reader must refuse.
std::string Meshes()
{
    Pack pack;
    pack.AddImage("Checker.tga", CheckerTga(16, 4, 0xFFFFFFFF, 0xFF404040));
    pack.AddImage("Glow.tga", TgaImage(8, 8, Solid(0xFFFFE0A0)));
    pack.AddImage("Mask.tga", TgaImage(8, 8, [](int x, int) { return x < 4 ? 0x00FFFFFFu : 0xFFFFFFFFu; }));
    pack.AddMaterial("Plain", kWhite);
    pack.AddMap(pack.AddMaterial("Checker", kWhite), "Diffuse", "Checker.tga");
    for (const char* name : {"LitSingle", "LitDouble"}) {
        ScenePack::Material& lit = pack.AddMaterial(name, kWhite);
        pack.AddMap(lit, "Diffuse", "Checker.tga");
        pack.AddMap(lit, "Light", "Glow.tga", 1);
    }
    ScenePack::Material& glass = pack.AddMaterial("Glass", kWhite);
    pack.AddMap(glass, "Diffuse", "Checker.tga");
    pack.AddMap(glass, "Alpha", "Mask.tga");

    const ScenePack::Mesh quad = QuadMesh(10, 10, "Checker");
    Pack::AddMeshFrame(pack.AddGeomObject("Quad", "", Identity()), 0, quad);
    Pack::AddMeshFrame(pack.AddGeomObject("NoTexture", "", Translation(20, 0, 0)), 0,
                       Reformatted(BoxMesh(4, 4, 4, "Plain"), 0x12));
    Pack::AddMeshFrame(pack.AddGeomObject("TwoChannels", "", Translation(0, 20, 0)), 0,
                       Reformatted(QuadMesh(10, 10, "LitDouble"), 0x212));
    Pack::AddMeshFrame(pack.AddGeomObject("OneChannel", "", Translation(20, 20, 0)), 0,
                       QuadMesh(10, 10, "LitSingle"));
    Pack::AddMeshFrame(pack.AddGeomObject("VertexColour", "", Translation(40, 0, 0)), 0,
                       Reformatted(QuadMesh(10, 10, "Plain"), 0x152));
    Pack::AddMeshFrame(pack.AddGeomObject("UnknownMaterial", "", Translation(40, 20, 0)), 0,
                       QuadMesh(10, 10, "NoSuchMaterial"));
    Pack::AddMeshFrame(pack.AddGeomObject("Blended", "", Translation(0, 40, 0)), 0, QuadMesh(10, 10, "Glass"));
    Pack::AddMeshFrame(pack.AddGeomObject("Shuffled", "", Translation(0, -40, 0)), 0,
                       ShuffledFaces(GridMesh(20, 16, "Checker"), 21));

    ScenePack::Mesh skinned = Reformatted(BoxMesh(4, 4, 4, "Plain"), 0x111C);
    ScenePack::Bone& boneA = *skinned.add_bone();
    boneA.set_name("BoneA");
    boneA.set_index(0x100);
    ScenePack::Bone& boneB = *skinned.add_bone();
    boneB.set_name("BoneB");
    boneB.set_index(1);
    Pack::AddMeshFrame(pack.AddGeomObject("Skinned", "", Translation(60, 0, 0)), 0, skinned);
    // A partial face: 7 indices are two triangles and one index more.
    ScenePack::Mesh partial = QuadMesh(10, 10, "Plain");
    partial.set_numindices(7);
    partial.set_indices(partial.indices() + std::string("\0\0", 2));
    ScenePack::Bone& ignored = *partial.add_bone();
    ignored.set_name("NotABone");
    ignored.set_index(3);
    Pack::AddMeshFrame(pack.AddGeomObject("PartialFace", "", Translation(60, 20, 0)), 0, partial);

    // Two objects whose meshes share one pooled vertex buffer.
    Pack::AddMeshFrame(pack.AddGeomObject("SharedA", "", Translation(-20, 0, 0)), 0, BoxMesh(4, 4, 4, "Checker"));
    Pack::AddMeshFrame(pack.AddGeomObject("SharedB", "", Translation(-20, 20, 0)), 0, BoxMesh(4, 4, 4, "Checker"));

    // Vertex keyframes: the later frames move the quad's corners outwards.
    ScenePack::GeomObject& two = pack.AddGeomObject("TwoFrames", "", Translation(0, 60, 0));
    Pack::AddMeshFrame(two, 0, QuadMesh(10, 10, "Plain"));
    Pack::AddMeshFrame(two, 1000, QuadMesh(20, 20, "Plain"));
    ScenePack::GeomObject& three = pack.AddGeomObject("ThreeFrames", "", Translation(20, 60, 0));
    for (int frame = 0; frame < 3; ++frame)
        Pack::AddMeshFrame(three, 500 * frame,
                           std::vector<ScenePack::Mesh>{QuadMesh(10.0f + 5 * frame, 10, "Plain"),
                                                        BoxMesh(2, 2, 2.0f + frame, "Checker")});
    // Mesh-frame times that do not increase.
    ScenePack::GeomObject& backwards = pack.AddGeomObject("BackwardsFrames", "", Translation(40, 60, 0));
    Pack::AddMeshFrame(backwards, 500, QuadMesh(10, 10, "Plain"));
    Pack::AddMeshFrame(backwards, 200, QuadMesh(12, 12, "Plain"));

    // Refused meshes between two good ones; the object keeps the good ones.
    const std::string quadIndices = quad.indices();
    ScenePack::GeomObject& malformed = pack.AddGeomObject("Malformed", "", Translation(0, 80, 0));
    Pack::AddMeshFrame(malformed, 0,
                       std::vector<ScenePack::Mesh>{
                           QuadMesh(4, 4, "Plain"),
                           BrokenQuad(0x110, 4, 4 * 20, 6, quadIndices),              // no position
                           BrokenQuad(0x1006, 4, 4 * 16, 6, quadIndices),             // too short for bones
                           BrokenQuad(0x112, 4, 4 * 32 - 1, 6, quadIndices),          // vertex bytes short
                           BrokenQuad(0x112, 4, 4 * 32, 6, quadIndices.substr(0, 10)), // index bytes short
                           BrokenQuad(0x112, 3, 3 * 32, 6, quadIndices),              // index 3 of 3 vertices
                           BrokenQuad(0x2, 0x10000, 0x10000 * 12, 0, ""),             // 65,536 vertices
                           QuadMesh(6, 6, "Plain")});
    // A keyframe without normals: the object keeps its mesh and plays no keyframes.
    ScenePack::GeomObject& badKeyframe = pack.AddGeomObject("BadKeyframe", "", Translation(20, 80, 0));
    Pack::AddMeshFrame(badKeyframe, 0, QuadMesh(4, 4, "Plain"));
    Pack::AddMeshFrame(badKeyframe, 500, BrokenQuad(0x2, 4, 4 * 12, 6, quadIndices));

    pack.AddCamera("Camera01", "", CameraNode(Vec3{0, -80, 60}, Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                   PerspectiveFovLH(kPi / 4, 4.0f / 3.0f, 1.0f, 1000.0f));
    return pack.Serialize();
}

// A 0x112 mesh with every s coordinate folded at the middle (s runs 0 -> 1 -> 0 across it), as
// a texture mirrored along a seam.
ScenePack::Mesh MirroredS(ScenePack::Mesh mesh)
{
    std::string bytes = mesh.vertices();
    const std::size_t stride = 32;
    for (std::size_t offset = 24; offset + 4 <= bytes.size(); offset += stride) {
        float s;
        std::memcpy(&s, &bytes[offset], 4);
        s = 1.0f - std::fabs(2.0f * s - 1.0f);
        std::memcpy(&bytes[offset], &s, 4);
    }
    mesh.set_vertices(bytes);
    return mesh;
}

// A skinned character in small: a strip standing on bone "Root" with bone "Tip" above it, both
// with matrix frames (the tip turns a quarter in one second), and the strip as meshes with one,
// two and three texture sets.
std::string Skin()
{
    Pack pack;
    pack.AddImage("Checker.tga", CheckerTga(16, 4, 0xFFFFFFFF, 0xFF404040));
    pack.AddMap(pack.AddMaterial("Skin", kWhite), "Diffuse", "Checker.tga");
    pack.AddMaterial("Bone", kRed);
    ScenePack::GeomObject& root = pack.AddGeomObject("Root", "", Identity());
    Pack::AddMeshFrame(root, 0, BoxMesh(0.2f, 0.2f, 0.2f, "Bone"));
    ScenePack::GeomObject& tip = pack.AddGeomObject("Tip", "Root", Translation(0, 2, 0), 1000);
    Pack::AddFrame(*tip.mutable_object(), 1000, Multiply(RotationZ(kPi / 2), Translation(0, 2, 0)));
    Pack::AddMeshFrame(tip, 0, BoxMesh(0.2f, 0.2f, 0.2f, "Bone"));

    std::vector<ScenePack::Mesh> strips;
    for (int sets = 1; sets <= 3; ++sets) {
        ScenePack::Mesh strip = Reformatted(GridMesh(4, 4, "Skin"), 0x100C | 0x10 | (sets << 8));
        for (const char* name : {"Root", "Tip"}) {
            ScenePack::Bone* bone = strip.add_bone();
            bone->set_name(name);
            bone->set_index(strip.bone_size() - 1);
        }
        strips.push_back(strip);
    }
    Pack::AddMeshFrame(pack.AddGeomObject("Strip", "", Identity()), 0, strips);
    return pack.Serialize();
}

// A character in small for the scripting tests: a skeleton "Hips" with the child "Head", both
// with 61 matrix frames at 1/30 s (Hips walks 0.1 along x a frame, Head turns a quarter over the
// two seconds), a "Body" of two skinned meshes on both bones, a "Flag" with three mesh frames
// over two seconds, and their materials.
std::string Units()
{
    Pack pack;
    pack.AddMaterial("Skin", kWhite);
    pack.AddMaterial("Cloth", kRed);
    pack.AddMaterial("Bone", kRed);
    ScenePack::GeomObject& hips = pack.AddGeomObject("Hips", "", Identity(), 2000);
    ScenePack::GeomObject& head = pack.AddGeomObject("Head", "Hips", Translation(0, 2, 0), 2000);
    for (int frame = 1; frame <= 60; ++frame) {
        const int time = static_cast<int>(std::lround(frame * 1000.0 / 30.0));
        Pack::AddFrame(*hips.mutable_object(), time, Translation(0.1f * static_cast<float>(frame), 0, 0));
        Pack::AddFrame(*head.mutable_object(), time,
                       Multiply(RotationZ(kPi / 2 * static_cast<float>(frame) / 60.0f), Translation(0, 2, 0)));
    }
    Pack::AddMeshFrame(hips, 0, BoxMesh(0.2f, 0.2f, 0.2f, "Bone"));
    Pack::AddMeshFrame(head, 0, BoxMesh(0.2f, 0.2f, 0.2f, "Bone"));

    std::vector<ScenePack::Mesh> body;
    for (const char* material : {"Skin", "Cloth"}) {
        ScenePack::Mesh part = Reformatted(GridMesh(4, 4, material), 0x100C | 0x10 | 0x100);
        for (const char* name : {"Hips", "Head"}) {
            ScenePack::Bone* bone = part.add_bone();
            bone->set_name(name);
            bone->set_index(part.bone_size() - 1);
        }
        body.push_back(part);
    }
    Pack::AddMeshFrame(pack.AddGeomObject("Body", "", Identity()), 0, body);

    ScenePack::GeomObject& flag = pack.AddGeomObject("Flag", "", Translation(5, 0, 0), 2000);
    for (int frame = 0; frame < 3; ++frame)
        Pack::AddMeshFrame(flag, frame * 1000, QuadMesh(10.0f + 5.0f * static_cast<float>(frame), 10, "Cloth"));
    return pack.Serialize();
}

// The scripts' scene access: a character "Man" skinned on the bones "Pelvis_Bip01" and
// "Spine_Bip01" under its dummy "Man_Dummy01", with a lantern that clones leave out; walk-point
// dummies written out of name order; a "Door" of two meshes; the chain "Tree" > "Branch" >
// "Leaf", the first two rising by 1 over a second; a light and a camera at the top.
std::string ScriptedScene()
{
    Pack pack;
    pack.AddMaterial("Skin", kWhite);
    pack.AddMaterial("Cloth", kRed);
    pack.AddMaterial("Bone", kRed);
    pack.AddGeomObject("Man_Dummy01", "", Translation(10, 0, 0));
    Pack::AddMeshFrame(pack.AddGeomObject("Pelvis_Bip01", "Man_Dummy01", Identity()), 0,
                       BoxMesh(0.2f, 0.2f, 0.2f, "Bone"));
    Pack::AddMeshFrame(pack.AddGeomObject("Spine_Bip01", "Pelvis_Bip01", Translation(0, 0, 1)), 0,
                       BoxMesh(0.2f, 0.2f, 0.2f, "Bone"));
    std::vector<ScenePack::Mesh> body;
    for (const char* material : {"Skin", "Cloth"}) {
        ScenePack::Mesh part = Reformatted(GridMesh(4, 4, material), 0x100C | 0x10 | 0x100);
        for (const char* name : {"Pelvis_Bip01", "Spine_Bip01"}) {
            ScenePack::Bone* bone = part.add_bone();
            bone->set_name(name);
            bone->set_index(part.bone_size() - 1);
        }
        body.push_back(part);
    }
    Pack::AddMeshFrame(pack.AddGeomObject("Man", "Man_Dummy01", Identity()), 0, body);
    pack.AddPointLight("Lantern", Vec3{0, 0, 2}, kWhite, 10).mutable_object()->set_parentname("Man_Dummy01");

    float x = 0;
    for (const char* name : {"Dummy_C", "Dummy_A", "Dummy_B"})
        pack.AddGeomObject(name, "", Translation(x += 5, 5, 0));
    Pack::AddMeshFrame(pack.AddGeomObject("Door", "", Translation(0, 10, 0)), 0,
                       std::vector<ScenePack::Mesh>{QuadMesh(2, 2, "Skin"), QuadMesh(2, 2, "Cloth")});
    ScenePack::GeomObject& tree = pack.AddGeomObject("Tree", "", Translation(0, -10, 0), 1000);
    Pack::AddFrame(*tree.mutable_object(), 1000, Translation(0, -10, 1));
    Pack::AddMeshFrame(tree, 0, BoxMesh(1, 1, 1, "Bone"));
    ScenePack::GeomObject& branch = pack.AddGeomObject("Branch", "Tree", Translation(1, 0, 0), 1000);
    Pack::AddFrame(*branch.mutable_object(), 1000, Translation(1, 0, 1));
    pack.AddGeomObject("Leaf", "Branch", Translation(0, 1, 0));

    pack.AddPointLight("Omni01", Vec3{0, 0, 30}, kWhite, 100);
    pack.AddCamera("Camera01", "", CameraNode(Vec3{0, -80, 60}, Vec3{0, 0, 0}, Vec3{0, 0, 1}),
                   PerspectiveFovLH(kPi / 4, 4.0f / 3.0f, 1.0f, 1000.0f));
    return pack.Serialize();
}

// Meshes for the tangent builds, drawn with a "Bump" map: a quad (no split), a box of separate
// faces and a quad whose texture is mirrored at its middle (split along the seam).
std::string Bump()
{
    Pack pack;
    pack.AddImage("Checker.tga", CheckerTga(16, 4, 0xFFFFFFFF, 0xFF404040));
    pack.AddImage("Flat.tga", TgaImage(8, 8, Solid(0xFF8080FF)));
    ScenePack::Material& bumpy = pack.AddMaterial("Bumpy", kWhite);
    pack.AddMap(bumpy, "Diffuse", "Checker.tga");
    pack.AddMap(bumpy, "Bump", "Flat.tga");
    Pack::AddMeshFrame(pack.AddGeomObject("Quad", "", Identity()), 0, QuadMesh(2, 2, "Bumpy"));
    Pack::AddMeshFrame(pack.AddGeomObject("Cube", "", Translation(4, 0, 0)), 0, BoxMesh(2, 2, 2, "Bumpy"));
    Pack::AddMeshFrame(pack.AddGeomObject("Mirrored", "", Translation(8, 0, 0)), 0, MirroredS(GridMesh(2, 2, "Bumpy")));
    return pack.Serialize();
}

// A bump-mapped box stretched along one axis by its own matrix, which the builder refuses to
// write: our bump effects turn normals by the world matrix itself.
std::string StretchedBump()
{
    Pack pack;
    pack.AddImage("Flat.tga", TgaImage(8, 8, Solid(0xFF8080FF)));
    ScenePack::Material& bumpy = pack.AddMaterial("Bumpy", kWhite);
    pack.AddMap(bumpy, "Diffuse", "Flat.tga");
    pack.AddMap(bumpy, "Bump", "Flat.tga");
    Pack::AddMeshFrame(pack.AddGeomObject("Round", "", Scaling(2, 2, 2)), 0, BoxMesh(2, 2, 2, "Bumpy"));
    Pack::AddMeshFrame(pack.AddGeomObject("Stretched", "", Multiply(Scaling(1, 1, 3), Translation(4, 0, 0))), 0,
                       BoxMesh(2, 2, 2, "Bumpy"));
    return pack.Serialize();
}

// An evenly scaled bump-mapped box hanging from a beam that stays even in its first frame and is
// stretched along one axis in a later one, which the builder refuses to write: the box's world
// matrix takes the beam's stretch, and our bump effects turn normals by the world matrix itself.
std::string StretchedParentBump()
{
    Pack pack;
    pack.AddImage("Flat.tga", TgaImage(8, 8, Solid(0xFF8080FF)));
    ScenePack::Material& bumpy = pack.AddMaterial("Bumpy", kWhite);
    pack.AddMap(bumpy, "Diffuse", "Flat.tga");
    pack.AddMap(bumpy, "Bump", "Flat.tga");
    pack.AddMap(pack.AddMaterial("Plain", kWhite), "Diffuse", "Flat.tga");
    ScenePack::GeomObject& beam = pack.AddGeomObject("Beam", "", Translation(0, 0, 4), 1000);
    Pack::AddFrame(*beam.mutable_object(), 1000, Multiply(Scaling(3, 1, 1), Translation(0, 0, 4)));
    Pack::AddMeshFrame(beam, 0, BoxMesh(4, 0.2f, 0.2f, "Plain"));
    Pack::AddMeshFrame(pack.AddGeomObject("Hanging", "Beam", Multiply(Scaling(2, 2, 2), Translation(1, 0, -2))), 0,
                       BoxMesh(1, 1, 1, "Bumpy"));
    return pack.Serialize();
}

std::map<std::string, std::string> StorageImages()
{
    return {
        {"Stored.bmp", BmpImage(8, 8, [](int x, int y) { return HalfRedHalfBlue(x, y, 8); })},
        {"Stored.jpg", JpgImage(8, 8, Solid(0xFF808080))},
        {"Stored.png", PngImage(8, 8, Solid(0x80FFFFFF))},
        {"TopDown.tga", TgaImage(8, 8, [](int x, int y) { return HalfRedHalfBlue(x, y, 8); }, true)},
        {"BottomUp.tga", TgaImage(8, 8, [](int x, int y) { return HalfRedHalfBlue(x, y, 8); }, false)},
        {"Stored.dds", DdsImage(DdsFormat::A8R8G8B8, 8, 8, 0, Solid(0xFF00FF00))},
        {"Blocks.dds", DdsImage(DdsFormat::DXT5, 8, 8, 0, [](int x, int y) { return HalfRedHalfBlue(x, y, 8); })},
    };
}

// What the folder-textures pack finds in its texture folder.
std::map<std::string, std::string> TextureFolderImages()
{
    return {{"OnlyInFolder.tga", CheckerTga(16, 2, 0xFF20C040, 0xFF104020)}};
}

// The sky's scene objects: the moon with a geometry child, a planet without a mesh and a backdrop.
std::string Planets()
{
    Pack pack;
    pack.AddImage("Craters.tga", CheckerTga(16, 4, 0xFFE0E0E0, 0xFF909090));
    pack.AddMap(pack.AddMaterial("MoonSurface", kWhite), "Diffuse", "Craters.tga");
    ScenePack::GeomObject& moon = pack.AddGeomObject("PLANET_Moon", "", Identity());
    Pack::AddMeshFrame(moon, 0, BoxMesh(2, 2, 2, "MoonSurface"));
    ScenePack::GeomObject& crater = pack.AddGeomObject("PLANET_MoonCrater", "PLANET_Moon", Translation(0, 0, 1));
    Pack::AddMeshFrame(crater, 0, QuadMesh(1, 1, "MoonSurface"));
    pack.AddGeomObject("PLANET_Bare", "", Identity());
    // A milky-way backdrop of the starry sky, with a geometry child.
    pack.AddMap(pack.AddMaterial("SpaceSurface", kWhite), "Diffuse", "Craters.tga");
    ScenePack::GeomObject& space = pack.AddGeomObject("Space01", "", Identity());
    Pack::AddMeshFrame(space, 0, BoxMesh(2, 2, 2, "SpaceSurface"));
    ScenePack::GeomObject& band = pack.AddGeomObject("Space01Band", "Space01", Translation(0, 0, 1));
    Pack::AddMeshFrame(band, 0, QuadMesh(1, 1, "SpaceSurface"));
    return pack.Serialize();
}

// The scene player's skybox pack: "Skybox01", a two-sided box around the scene, checkered grey.
std::string Skybox()
{
    Pack pack;
    pack.AddImage("Skybox.tga", CheckerTga(16, 4, 0xFFB0B0B0, 0xFF707070));
    ScenePack::Material& sky = pack.AddMaterial("SkyboxSurface", kWhite);
    sky.set_twosided(true);
    pack.AddMap(sky, "Diffuse", "Skybox.tga");
    Pack::AddMeshFrame(pack.AddGeomObject("Skybox01", "", Identity()), 0, BoxMesh(3000, 3000, 3000, "SkyboxSurface"));
    return pack.Serialize();
}

// A moon disc for the sky pass's own "Moon01" step, which the stand-in sky does not have: a
// self-lit sphere high in the north-west, at the top left of the stand-in's main camera's view.
std::string SkyDisc()
{
    Pack pack;
    pack.AddImage("SkyDisc.tga", CheckerTga(16, 4, 0xFFE8E4D0, 0xFFD0CCB8));
    ScenePack::Material& disc = pack.AddMaterial("SkyDisc", Colour{0, 0, 0, 1});
    SetColour(*disc.mutable_emissive(), kWhite);
    pack.AddMap(disc, "Diffuse", "SkyDisc.tga");
    Pack::AddMeshFrame(pack.AddGeomObject("Moon01", "", Translation(-160, 450, 130)), 0,
                       SphereMesh(15, 12, 24, "SkyDisc"));
    return pack.Serialize();
}

// A small night scene with the objects the scene player corrects by name: seen from
// "MainCamera01", a ground, a house, a pond and three firs under a moon light and lamps; beside
// them shadow boxes, web parts, a red star, a rope, a boat, a water clip and a landscape shadow.
std::string PlayerScene()
{
    Pack pack;
    pack.AddImage("Grass.tga", CheckerTga(32, 4, 0xFF2E5A26, 0xFF284F21));
    pack.AddImage("Redstar.tga", CheckerTga(8, 2, 0xFFFF2020, 0xFFC01010));
    ScenePack::Material& ground = pack.AddMaterial("Ground", kWhite);
    ground.set_twosided(true);
    pack.AddMap(ground, "Diffuse", "Grass.tga");
    pack.AddMaterial("HouseWall", Colour{0.55f, 0.45f, 0.35f, 1}).set_twosided(true);
    pack.AddMaterial("PondWater", Colour{0.15f, 0.3f, 0.6f, 1}).set_twosided(true);
    pack.AddMaterial("FirNeedles", Colour{0.05f, 0.35f, 0.12f, 1}).set_twosided(true);
    pack.AddMaterial("Grey", Colour{0.5f, 0.5f, 0.5f, 1}).set_twosided(true);
    pack.AddMap(pack.AddMaterial("Redstar 01", kWhite), "Diffuse", "Redstar.tga");

    Pack::AddMeshFrame(pack.AddGeomObject("Ground01", "", Identity()), 0, QuadMesh(400, 400, "Ground"));
    Pack::AddMeshFrame(pack.AddGeomObject("House01", "", Translation(0, 20, 10)), 0, BoxMesh(30, 20, 20, "HouseWall"));
    Pack::AddMeshFrame(pack.AddGeomObject("Pond01", "", Translation(-25, -20, 0.2f)), 0,
                       QuadMesh(30, 20, "PondWater"));
    const Vec3 firs[] = {{35, 0, 0}, {45, 25, 0}, {-45, 30, 0}};
    for (int i = 0; i < 3; ++i)
        Pack::AddMeshFrame(pack.AddGeomObject("Fir0" + std::to_string(i + 1), "",
                                              Translation(firs[i].x, firs[i].y, firs[i].z + 15)),
                           0, CylinderMesh(5, 30, 8, "FirNeedles"));

    // Corrected by name at the end of the scene build, out of the camera's view.
    const char* const props[] = {"Shadow_Box1", "Shadow_Box1a", "Shadow_box02", "Web01_Elements01",
                                 "Web01_Elements02", "Rope01", "Landscape_shadow01", "Boat01",
                                 "Pond_waterclip01"};
    float x = -200;
    for (const char* name : props) {
        Pack::AddMeshFrame(pack.AddGeomObject(name, "", Translation(x, 300, 5)), 0, BoxMesh(4, 4, 4, "Grey"));
        x += 20;
    }
    Pack::AddMeshFrame(pack.AddGeomObject("Redstar01", "", Translation(0, 300, 40)), 0,
                       QuadMesh(4, 4, "Redstar 01"));

    // The material details' surfaces and objects, under the ground behind the props.
    pack.AddImage("Metal.tga", CheckerTga(8, 2, 0xFF808488, 0xFF606468));
    pack.AddImage("Normal.tga", CheckerTga(8, 2, 0xFF8080FF, 0xFF8080FF));
    pack.AddImage("Alpha.tga", CheckerTga(8, 2, 0xFFFFFFFF, 0x80FFFFFF));
    for (const char* name : {"Chair_Metal_lm_02", "Pipe_Metalenv_01", "Lamp_Metal_glow_01"}) {
        ScenePack::Material& bumpy = pack.AddMaterial(name, kWhite);
        pack.AddMap(bumpy, "Diffuse", "Metal.tga");
        pack.AddMap(bumpy, "Bump", "Normal.tga");
    }
    for (const char* name : {"Door_Plasticenv_01", "Lamp_glass 01", "Lamp_glass 02", "Lamp_glass 03"})
        pack.AddMap(pack.AddMaterial(name, kWhite), "Diffuse", "Metal.tga");
    // The polished kinds carry a Bump map, which they keep where the environment bump is on.
    for (const char* name : {"Silverware", "GoldLeaf_02", "Paint_01"}) {
        ScenePack::Material& polished = pack.AddMaterial(name, kWhite);
        pack.AddMap(polished, "Diffuse", "Metal.tga");
        pack.AddMap(polished, "Bump", "Normal.tga");
    }
    // The smoke: half transparent all over.
    pack.AddImage("Haze.tga", CheckerTga(8, 2, 0x80FFFFFF, 0x80FFFFFF));
    for (const char* name : {"Smoke", "Smoke_Bonfire"}) {
        ScenePack::Material& smoke = pack.AddMaterial(name, kWhite);
        pack.AddMap(smoke, "Diffuse", "Metal.tga");
        pack.AddMap(smoke, "Alpha", "Haze.tga");
    }
    for (const char* name : {"SnowBack", "SnowBack_far"}) {
        ScenePack::Material& snow = pack.AddMaterial(name, kWhite);
        pack.AddMap(snow, "Diffuse", "Metal.tga");
        pack.AddMap(snow, "Alpha", "Alpha.tga");
    }
    for (const char* name : {"Candle_flame", "Torch_flame", "Bonfire_flame"})
        pack.AddMap(pack.AddMaterial(name, kWhite), "DiffuseAlpha", "Alpha.tga").add_texture("Metal.tga");
    const char* const details[][2] = {
        {"Chair01", "Chair_Metal_lm_02"},     {"Pipe01", "Pipe_Metalenv_01"},
        {"Lamp_cap01", "Lamp_Metal_glow_01"}, {"Door01", "Door_Plasticenv_01"},
        {"Spoon01", "Silverware"},            {"Frame01", "GoldLeaf_02"},
        {"Fence01", "Paint_01"},              {"Lamp01_glass", "Lamp_glass 01"},
        {"Lamp02_glass", "Lamp_glass 02"},    {"SnowBack01", "SnowBack"},
        {"SnowBack02", "SnowBack_far"},       {"bb_Smoke1_1", "Smoke"},
        {"bb_Smoke1_2", "Smoke"},             {"bb_Smoke 3", "Smoke_Bonfire"},
        {"bb_Candle_flame01", "Candle_flame"}, {"bb_Torch_flame01", "Torch_flame"},
        {"Bonfire_fire01", "Bonfire_flame"},  {"Candle_flame02", "Candle_flame"}};
    float z = -200;
    for (const auto& detail : details) {
        Pack::AddMeshFrame(pack.AddGeomObject(detail[0], "", Translation(z, 300, -100)), 0,
                           BoxMesh(4, 4, 4, detail[1]));
        z += 20;
    }
    Pack::AddMeshFrame(
        pack.AddGeomObject("Lamp03_glass", "", Translation(z, 300, -100)), 0,
        std::vector<ScenePack::Mesh>{BoxMesh(4, 4, 4, "Lamp_glass 03"), BoxMesh(2, 2, 2, "Lamp_glass 02")});

    pack.AddCamera("MainCamera01", "", CameraNode(Vec3{0, -110, 45}, Vec3{0, 10, 5}, Vec3{0, 0, 1}),
                   PerspectiveFovLH(kPi / 4, 4.0f / 3.0f, 1.0f, 2000.0f));
    pack.AddDirectionalLight("MoonLight01", RotationZ(kPi / 5), Colour{0.6f, 0.65f, 0.8f, 1});
    pack.AddPointLight("Lamp01", Vec3{10, -5, 20}, Colour{1, 0.8f, 0.5f, 1}, 60);
    pack.AddPointLight("Lamp02", Vec3{-30, 5, 20}, Colour{1, 0.8f, 0.5f, 1}, 60);
    pack.SetAmbient(Colour{0.25f, 0.27f, 0.35f, 1}, {});
    return pack.Serialize();
}

// The sky's textures: "Star01.dds", a white spot whose alpha falls off smoothly from the centre
// to nothing at the rim, with its mip chain.
std::map<std::string, std::string> SkyImages()
{
    constexpr int kEdge = 32;
    const PixelFunction spot = [](int x, int y) {
        const double dx = (x + 0.5 - kEdge / 2.0) / (kEdge / 2.0);
        const double dy = (y + 0.5 - kEdge / 2.0) / (kEdge / 2.0);
        const double r = std::min(1.0, std::sqrt(dx * dx + dy * dy));
        const double falloff = (1.0 - r) * (1.0 - r);
        return static_cast<uint32_t>(std::lround(falloff * 255.0)) << 24 | 0x00FFFFFFu;
    };
    return {{"Star01.dds", DdsImage(DdsFormat::A8R8G8B8, kEdge, kEdge, 0, spot)}};
}
} // namespace

const std::map<std::string, ImageSet>& ImageSets()
{
    static const std::map<std::string, ImageSet> sets = {{"images", StorageImages},
                                                          {"texture-folder", TextureFolderImages},
                                                          {"standin-cube-maps", StandInScene::CubeMaps},
                                                          {"standin-grass", StandInScene::GrassFiles},
                                                          {"sky", SkyImages}};
    return sets;
}

const std::map<std::string, Recipe>& Recipes()
{
    static const std::map<std::string, Recipe> recipes = {
        {"empty", Empty},           {"basic", Basic},     {"animated", Animated},
        {"lights", Lights},         {"packed", Packed},   {"refusals", Refusals},
        {"unknown-light-type", UnknownLightType},         {"missing-field", MissingField},
        {"truncated", Truncated},   {"large", Large},     {"textures", Textures},
        {"meshes", Meshes},         {"second", Second},   {"occluders", Occluders},
        {"cycle", Cycle},           {"folder-textures", FolderTextures}, {"frame", Frame},
        {"planets", Planets},       {"skin", Skin},       {"bump", Bump},
        {"units", Units},           {"stretched-bump", StretchedBump},
        {"stretched-parent-bump", StretchedParentBump},
        {"standin-main", StandInScene::MainPack},         {"standin-space", StandInScene::SpacePack},
        {"standin-planets", StandInScene::PlanetsPack},
        {"standin-units", UnitsScene::Pack},
        {"player-scene", PlayerScene}, {"skybox", Skybox}, {"sky-disc", SkyDisc},
        {"scripted-scene", ScriptedScene}};
    return recipes;
}

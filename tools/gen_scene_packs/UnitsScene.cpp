#include "UnitsScene.h"

#include "PackBuilder.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace PackBuilder;

namespace {
// Scene units are metres; Z is up; the house's front door is at (0, 8). The characters are
// modelled in centimetres and placed through their dummies at a scale of 0.01.
constexpr float kPi = 3.14159265f;
constexpr float kFrameMs = 1000.0f / 30.0f;

struct Character
{
    const char* name;
    const char* material;
    int lastFrame;
    float height; // in model units
};

// Every character the scripts make, with the last frame of its animations. The posing dog stays
// in the main pack, where the barking dog lives.
const Character kCharacters[] = {
    {"Son_sit", "Son", 200, 90},
    {"Son_stand", "Son", 400, 130},
    {"Son_swing", "Son", 60, 130},
    {"Son_fear", "Son", 350, 130},
    {"Son_photo", "Son", 500, 130},
    {"Daughter_sit", "Daughter", 200, 80},
    {"Daughter_stand", "Daughter", 410, 120},
    {"Daughter_swing", "Daughter", 60, 120},
    {"Daughter_fear", "Daughter", 300, 120},
    {"Daughter_photo", "Daughter", 500, 120},
    {"Father_sit", "Father", 200, 120},
    {"Father_stand", "Father", 450, 180},
    {"Father_fear", "Father", 300, 180},
    {"Father_photo", "Father", 580, 180},
    {"Mother_sit", "Mother", 200, 110},
    {"Mother_stand", "Mother", 430, 170},
    {"Mother_fear", "Mother", 300, 170},
    {"Mother_photo", "Mother", 500, 170},
    {"Dog_photo", "Dog", 430, 50},
    {"Son_run", "Son", 20, 130},
    {"Daughter_run", "Daughter", 20, 120},
    {"Father_walk", "Father", 36, 180},
    {"Mother_walk", "Mother", 36, 170},
};

struct Place
{
    const char* name;
    float x, y, z;
};

// The pose dummies in the yard between the camera and the house, and at the rope.
const Place kPoseDummies[] = {
    {"Dummy_Son_sit01", -2.2f, 6.5f, 0.5f},
    {"Dummy_Son_stand01", 4, 2, 0},
    {"Dummy_Rope01", 14.5f, 4, 0.6f},
    {"Dummy_Son_fear01", -5, 4, 0},
    {"Dummy_Son_fear02", 8, 3, 0},
    {"Dummy_Son_fear03", 2, 6, 0},
    {"Dummy_Son_photo01", -1, 0, 0},
    {"Dummy_Daughter_sit01", -3, 6.5f, 0.5f},
    {"Dummy_Daughter_stand01", 5, 0, 0},
    {"Dummy_Daughter_fear01", -4, 3, 0},
    {"Dummy_Daughter_fear02", 8.8f, 3.4f, 0},
    {"Dummy_Daughter_photo01", 1, 0, 0},
    {"Dummy_Father_sit01", -1.8f, 6.6f, 0.5f},
    {"Dummy_Father_stand01", -6, 1, 0},
    {"Dummy_Father_stand02", -4, -2, 0},
    {"Dummy_Father_stand03", 3, -3, 0},
    {"Dummy_Father_stand04", 6, 4, 0},
    {"Dummy_Father_stand05", 9, 1, 0},
    {"Dummy_Father_stand06", -8, 5, 0},
    {"Dummy_Father_fear01", -5.5f, 4.6f, 0},
    {"Dummy_Father_photo01", 0, -4, 0},
    {"Dummy_Mother_sit01", -3.4f, 6.7f, 0.5f},
    {"Dummy_Mother_stand01", 13, 3, 0},
    {"Dummy_Mother_stand02", 2.6f, 6.6f, 0},
    {"Dummy_Mother_stand03", -2, 2, 0},
    {"Dummy_Mother_stand04", 7, -1, 0},
    {"Dummy_Mother_fear01", -4.4f, 4.8f, 0},
    {"Dummy_Mother_photo01", 2, 1, 0},
    {"Dummy_Dog_stand01", -1, 5, 0},
    {"Dummy_Dog_photo01", 0, 1, 0},
};

// Doors stand at the ends of the paths; each opens over frames 0 to 10 and closes over 10 to 20.
const Place kDoors[] = {
    {"Door01", -6.1f, 10, 0},    {"Door02", 6.1f, 10, 0},  {"Walk02_end", 0, 16.1f, 0},
    {"Run01_start", -12, -6, 0}, {"Run01_end", 12, -6, 0}, {"Walk01_end", 6.1f, 13, 0},
};

// Path points, numbered in walking order.
const std::vector<Place> kWalk01 = {{"Dummy_walk01_01", -7, 10, 0},
                                    {"Dummy_walk01_02", -7, 6, 0},
                                    {"Dummy_walk01_03", 0, 5, 0},
                                    {"Dummy_walk01_04", 7, 6, 0},
                                    {"Dummy_walk01_05", 7, 10, 0}};
const std::vector<Place> kWalk02 = {
    {"Dummy_walk02_01", -7, 10, 0}, {"Dummy_walk02_02", -7, 17, 0}, {"Dummy_walk02_03", 0, 17, 0}};
const std::vector<Place> kRun01 = {{"Dummy_run01", -12, -6, 0},
                                   {"Dummy_run02", -6, -8, 0},
                                   {"Dummy_run03", 0, -7, 0},
                                   {"Dummy_run04", 6, -8, 0},
                                   {"Dummy_run05", 12, -6, 0}};

// The skinned body of a character: a box on its root bone with its top half following the second
// bone, as four-weight vertices on both bones.
ScenePack::Mesh Body(const Character& character)
{
    const float width = character.height * 0.3f;
    ScenePack::Mesh box = TransformedMesh(BoxMesh(width, width * 0.6f, character.height, character.material),
                                          Translation(0, 0, character.height / 2));
    ScenePack::Mesh skinned = Reformatted(box, 0x100C | 0x10 | 0x100);
    for (const std::string& bone : {std::string(character.name) + "_root", std::string(character.name) + "_top"}) {
        ScenePack::Bone* entry = skinned.add_bone();
        entry->set_name(bone);
        entry->set_index(skinned.bone_size() - 1);
    }
    return skinned;
}

void AddCharacter(Pack& pack, const Character& character)
{
    const std::string name = character.name;
    pack.AddGeomObject("Dummy_" + name, "", Identity());
    const int endMs = static_cast<int>(std::lround(character.lastFrame * kFrameMs));
    ScenePack::GeomObject& root = pack.AddGeomObject(name + "_root", "Dummy_" + name, Identity(), endMs);
    ScenePack::GeomObject& top =
        pack.AddGeomObject(name + "_top", name + "_root", Translation(0, 0, character.height / 2), endMs);
    // A gentle sway: the body leans and the top nods, one cycle every 20 frames.
    for (int frame = 2; frame <= character.lastFrame; frame += 2) {
        const int time = static_cast<int>(std::lround(frame * kFrameMs));
        const float phase = 2 * kPi * static_cast<float>(frame) / 20.0f;
        Pack::AddFrame(*root.mutable_object(), time, Translation(0, 0, 2 * std::sin(phase)));
        Pack::AddFrame(*top.mutable_object(), time,
                       Multiply(RotationX(0.08f * std::sin(phase)), Translation(0, 0, character.height / 2)));
    }
    Pack::AddMeshFrame(pack.AddGeomObject(name, "Dummy_" + name, Identity()), 0, Body(character));
}

// A door panel hinged at its origin, turning a quarter open by frame 10 and shut by 20.
void AddDoor(Pack& pack, const Place& place)
{
    ScenePack::GeomObject& door =
        pack.AddGeomObject(place.name, "", Translation(place.x, place.y, place.z), static_cast<int>(20 * kFrameMs));
    for (int frame = 1; frame <= 20; ++frame) {
        const float open = frame <= 10 ? frame / 10.0f : (20 - frame) / 10.0f;
        Pack::AddFrame(*door.mutable_object(), static_cast<int>(std::lround(frame * kFrameMs)),
                       Multiply(RotationZ(open * kPi / 2), Translation(place.x, place.y, place.z)));
    }
    Pack::AddMeshFrame(door, 0, TransformedMesh(BoxMesh(1.2f, 0.1f, 2.2f, "Unit_Door"), Translation(0.6f, 0, 1.1f)));
}
} // namespace

std::string UnitsScene::Pack()
{
    PackBuilder::Pack pack;
    pack.AddImage("UnitCloth.tga", CheckerTga(16, 2, 0xFFFFFFFF, 0xFFD8D8D8));
    pack.AddMap(pack.AddMaterial("Unit_Door", {0.45f, 0.3f, 0.2f, 1}), "Diffuse", "UnitCloth.tga");
    // The characters' colours are in their cloth: the shadow volumes give every character's
    // material white colours, which only scale the texture.
    const struct
    {
        const char* name;
        uint32_t colour, shade;
    } people[] = {{"Son", 0xFF3366E6, 0xFF2B57C4},
                  {"Daughter", 0xFFE64D80, 0xFFC4416D},
                  {"Father", 0xFF4D994D, 0xFF418241},
                  {"Mother", 0xFFCC9933, 0xFFAD822B},
                  {"Dog", 0xFF805933, 0xFF6D4C2B}};
    for (const auto& person : people) {
        const std::string cloth = std::string(person.name) + "Cloth.tga";
        pack.AddImage(cloth, CheckerTga(16, 2, person.colour, person.shade));
        pack.AddMap(pack.AddMaterial(person.name, {1, 1, 1, 1}), "Diffuse", cloth);
    }

    for (const Character& character : kCharacters)
        AddCharacter(pack, character);
    for (const Place& place : kPoseDummies)
        pack.AddGeomObject(place.name, "", Translation(place.x, place.y, place.z));
    for (const Place& place : kDoors)
        AddDoor(pack, place);
    for (const std::vector<Place>* path : {&kWalk01, &kWalk02, &kRun01})
        for (const Place& place : *path)
            pack.AddGeomObject(place.name, "", Translation(place.x, place.y, place.z));
    return pack.Serialize();
}

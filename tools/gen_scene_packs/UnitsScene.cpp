#include "UnitsScene.h"

#include "PackBuilder.h"
#include "StandInCharacters.h"
#include "StandInScene.h"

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

using Motion = StandInCharacters::Motion;
using Segment = StandInCharacters::Segment;

struct Character
{
    const char* name;
    const char* material;
    float height; // in model units, standing
    std::vector<Segment> segments;
};

// Every character the scripts make, with the frames of the animations they add. The posing dog
// stays in the main pack, where the barking dog lives.
const std::vector<Character> kCharacters = {
    {"Son_sit", "Son", 130, {{Motion::Sit, 0, 200}}},
    {"Son_stand", "Son", 130, {{Motion::Stand1, 0, 150}, {Motion::Stand2, 151, 300}, {Motion::Stand3, 301, 400}}},
    {"Son_swing", "Son", 130, {{Motion::Swing, 0, 60}}},
    {"Son_fear", "Son", 130, {{Motion::Fear1, 0, 100}, {Motion::Fear2, 101, 250}, {Motion::Fear3, 251, 350}}},
    {"Son_photo", "Son", 130, {{Motion::Photo1, 0, 200}, {Motion::Photo2, 201, 370}, {Motion::Photo3, 371, 500}}},
    {"Daughter_sit", "Daughter", 120, {{Motion::Sit, 0, 200}}},
    {"Daughter_stand",
     "Daughter",
     120,
     {{Motion::Stand1, 0, 150}, {Motion::Stand2, 151, 350}, {Motion::Stand3, 351, 410}}},
    {"Daughter_swing", "Daughter", 120, {{Motion::Swing, 0, 60}}},
    {"Daughter_fear", "Daughter", 120, {{Motion::Fear1, 0, 100}, {Motion::Fear2, 101, 160}, {Motion::Fear3, 161, 300}}},
    {"Daughter_photo",
     "Daughter",
     120,
     {{Motion::Photo1, 0, 200}, {Motion::Photo2, 201, 370}, {Motion::Photo3, 371, 500}}},
    {"Father_sit", "Father", 180, {{Motion::Sit, 0, 200}}},
    {"Father_stand", "Father", 180, {{Motion::Stand1, 0, 150}, {Motion::Stand2, 151, 350}, {Motion::Stand3, 351, 450}}},
    {"Father_fear", "Father", 180, {{Motion::Fear1, 0, 220}, {Motion::Fear3, 221, 300}}},
    {"Father_photo", "Father", 180, {{Motion::Photo1, 0, 250}, {Motion::Photo2, 251, 450}, {Motion::Photo3, 451, 580}}},
    {"Mother_sit", "Mother", 170, {{Motion::Sit, 0, 200}}},
    {"Mother_stand", "Mother", 170, {{Motion::Stand1, 0, 150}, {Motion::Stand2, 151, 300}, {Motion::Stand3, 301, 430}}},
    {"Mother_fear", "Mother", 170, {{Motion::Fear1, 0, 220}, {Motion::Fear3, 221, 300}}},
    {"Mother_photo", "Mother", 170, {{Motion::Photo1, 0, 200}, {Motion::Photo2, 201, 370}, {Motion::Photo3, 371, 500}}},
    {"Dog_photo", "Dog", 50, {{Motion::DogSit, 0, 140}, {Motion::DogStand, 141, 310}, {Motion::DogLook, 311, 430}}},
    {"Son_run", "Son", 130, {{Motion::Run, 0, 20}}},
    {"Daughter_run", "Daughter", 120, {{Motion::Run, 0, 20}}},
    {"Father_walk", "Father", 180, {{Motion::Walk, 0, 36}}},
    {"Mother_walk", "Mother", 170, {{Motion::Walk, 0, 36}}},
};

struct Place
{
    const char* name;
    float x, y, z;
};

// The pose dummies in the yard between the camera and the house, and at the swing's rope end. Each
// stands a character's reach clear of the firs' crowns and of everything else in the yard, and
// those near Fir01 stand in front of it, so that the director's views show their characters whole.
const Place kPoseDummies[] = {
    {"Dummy_Son_sit01", -2.2f, 6.7f, 0.5f},
    {"Dummy_Son_stand01", 4, 2, 0},
    {"Dummy_Rope01", StandInScene::kSwingX, StandInScene::kSwingY, StandInScene::kSwingGrip},
    {"Dummy_Son_fear01", -5, 4, 0},
    {"Dummy_Son_fear02", 8, 3, 0},
    {"Dummy_Son_fear03", 2, 6, 0},
    {"Dummy_Son_photo01", -1, 0, 0},
    {"Dummy_Daughter_sit01", -3, 6.7f, 0.5f},
    {"Dummy_Daughter_stand01", 5, 0, 0},
    {"Dummy_Daughter_fear01", -4, 3, 0},
    {"Dummy_Daughter_fear02", 8.6f, 2.3f, 0},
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
    {"Dummy_Mother_stand01", 13, 0.3f, 0},
    {"Dummy_Mother_stand02", 2.6f, 6.6f, 0},
    {"Dummy_Mother_stand03", -2, 2, 0},
    {"Dummy_Mother_stand04", 7, -1, 0},
    {"Dummy_Mother_fear01", -4.4f, 4.8f, 0},
    {"Dummy_Mother_photo01", 2, 1, 0},
    {"Dummy_Dog_stand01", -1, 5, 0},
    {"Dummy_Dog_photo01", 0, 1, 0},
};

// Doors stand at the ends of the paths; each opens over frames 0 to 10 and closes over 10 to 20.
// The parents' doors are the house's; the runners' path ends, out on the meadow and by the pond,
// are marks only, which the scripts open and close like the others but which show nothing. The
// runners start on the shore south of the pond, out of its water.
const Place kDoors[] = {
    {"Door01", -6.1f, 10, 0},
    {"Door02", 6.1f, 10, 0},
    {"Walk02_end", 0, 16.1f, 0},
    {"Walk01_end", 6.1f, 13, 0},
};
const Place kPathEnds[] = {{"Run01_start", -12, -9.3f, 0}, {"Run01_end", 12, -6, 0}};

// Path points, numbered in walking order.
const std::vector<Place> kWalk01 = {{"Dummy_walk01_01", -7, 10, 0},
                                    {"Dummy_walk01_02", -7, 6, 0},
                                    {"Dummy_walk01_03", 0, 5, 0},
                                    {"Dummy_walk01_04", 7, 6, 0},
                                    {"Dummy_walk01_05", 7, 10, 0}};
const std::vector<Place> kWalk02 = {
    {"Dummy_walk02_01", -7, 10, 0}, {"Dummy_walk02_02", -7, 17, 0}, {"Dummy_walk02_03", 0, 17, 0}};
const std::vector<Place> kRun01 = {{"Dummy_run01", -12, -9.3f, 0},
                                   {"Dummy_run02", -6, -8, 0},
                                   {"Dummy_run03", 0, -7, 0},
                                   {"Dummy_run04", 6, -8, 0},
                                   {"Dummy_run05", 12, -6, 0}};

// A door hinged at its origin, turning a quarter open by frame 10 and shut by 20, with its panel
// or, for a path's end, without one.
void AddDoor(Pack& pack, const Place& place, bool panel)
{
    ScenePack::GeomObject& door =
        pack.AddGeomObject(place.name, "", Translation(place.x, place.y, place.z), static_cast<int>(20 * kFrameMs));
    for (int frame = 1; frame <= 20; ++frame) {
        const float open = frame <= 10 ? frame / 10.0f : (20 - frame) / 10.0f;
        Pack::AddFrame(*door.mutable_object(), static_cast<int>(std::lround(frame * kFrameMs)),
                       Multiply(RotationZ(open * kPi / 2), Translation(place.x, place.y, place.z)));
    }
    if (panel)
        Pack::AddMeshFrame(door, 0,
                           TransformedMesh(BoxMesh(1.2f, 0.1f, 2.2f, "Unit_Door"), Translation(0.6f, 0, 1.1f)));
}
} // namespace

std::string UnitsScene::Pack()
{
    PackBuilder::Pack pack;
    pack.AddImage("UnitCloth.tga", CheckerTga(16, 2, 0xFFFFFFFF, 0xFFD8D8D8));
    pack.AddMap(pack.AddMaterial("Unit_Door", {0.45f, 0.3f, 0.2f, 1}), "Diffuse", "UnitCloth.tga");
    // The characters' colours are in their cloth: the shadow volumes give every character's
    // material white colours, which only scale the texture. Columns: skin, hair, top, bottom, shoes.
    const struct
    {
        const char* name;
        StandInCharacters::Look look;
    } people[] = {{"Son", {0xE0B090, 0x5A3A1E, 0x3366E6, 0x2C3A5A, 0x3A2A20, true, false}},
                  {"Daughter", {0xE8BC9C, 0xA8702C, 0xE64D80, 0x6A2A48, 0xB03050, true, true}},
                  {"Father", {0xD8A482, 0x3A2A1C, 0x4D994D, 0x3A3A46, 0x2A201A, false, false}},
                  {"Mother", {0xE4B496, 0x7A3A1A, 0xCC9933, 0x5A3A6A, 0x4A2A2A, false, true}}};
    for (const auto& person : people) {
        const std::string cloth = std::string(person.name) + "Cloth.tga";
        pack.AddImage(cloth, StandInCharacters::PersonTexture(person.look));
        pack.AddMap(pack.AddMaterial(person.name, {1, 1, 1, 1}), "Diffuse", cloth);
    }
    pack.AddImage("DogCloth.tga", StandInCharacters::DogTexture());
    pack.AddMap(pack.AddMaterial("Dog", {1, 1, 1, 1}), "Diffuse", "DogCloth.tga");

    for (const Character& character : kCharacters) {
        // Already at the scene's scale, which the scripts and units give it again when they place it.
        pack.AddGeomObject(std::string("Dummy_") + character.name, "", Scaling(0.01f, 0.01f, 0.01f));
        if (std::string(character.material) == "Dog") {
            StandInCharacters::AddDog(pack, character.name, character.material, std::string("Dummy_") + character.name,
                                      character.height, character.segments);
            continue;
        }
        for (const auto& person : people)
            if (std::string(person.name) == character.material)
                StandInCharacters::AddPerson(pack, character.name, character.material, person.look, character.height,
                                             character.segments);
    }
    for (const Place& place : kPoseDummies)
        pack.AddGeomObject(place.name, "", Translation(place.x, place.y, place.z));
    for (const Place& place : kDoors)
        AddDoor(pack, place, true);
    for (const Place& place : kPathEnds)
        AddDoor(pack, place, false);
    for (const std::vector<Place>* path : {&kWalk01, &kWalk02, &kRun01})
        for (const Place& place : *path)
            pack.AddGeomObject(place.name, "", Translation(place.x, place.y, place.z));
    return pack.Serialize();
}

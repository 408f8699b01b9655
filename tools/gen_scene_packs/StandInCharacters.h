// The stand-in scene's characters for gen_scene_packs: the family's people and the dog as skinned
// bodies on their skeletons, the motions of every animation the character scripts play, and their
// colour textures. It owns shapes, colours and moves; which characters exist and where they stand
// is the packs'.
#pragma once

#include "PackBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

class StandInCharacters
{
public:
    enum class Motion
    {
        Sit,
        Stand1,
        Stand2,
        Stand3,
        Swing,
        Fear1,
        Fear2,
        Fear3,
        Photo1,
        Photo2,
        Photo3,
        Walk,
        Run,
        DogStand,
        DogSit,
        DogSniff,
        DogBark,
        DogLook
    };
    // One named animation's frames, as the character scripts add it.
    struct Segment
    {
        Motion motion;
        int from, to;
    };
    struct Look
    {
        uint32_t skin, hair, top, bottom, shoes;
        bool child, longHair;
    };

    // The colour columns of a person's texture (skin, hair, top, bottom, shoes, eyes) and of the
    // dog's (coat, light coat, dark).
    static std::string PersonTexture(const Look& look);
    static std::string DogTexture();

    // The person "name" (its mesh) on the bones "name_root", "name_top" (the spine), "name_chest",
    // "name_head" and the arms' and legs' two bones each, all under "Dummy_name", modelled
    // height units tall on the ground at the dummy. Posing characters face the dummy's -Y,
    // walking ones +Y (their units turn them); the swing hangs from the rope's branch.
    static void AddPerson(PackBuilder::Pack& pack, const std::string& name, const std::string& material,
                          const Look& look, float height, const std::vector<Segment>& segments);
    // The dog "name" along its dummy's +X on four legs of two bones each, with "name_root", the
    // spine and chest, "name_top" (the head) and the tail, under the dummy. Returns where the head
    // bone turns, in the dog's units.
    static PackBuilder::Vec3 AddDog(PackBuilder::Pack& pack, const std::string& name, const std::string& material,
                                    const std::string& dummy, float height, const std::vector<Segment>& segments);
};

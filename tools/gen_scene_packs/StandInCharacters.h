// The stand-in scene's characters for gen_scene_packs: the family's people, the dog and the
// graveyard's risen dead as skinned bodies on their skeletons, the motions of every animation the
// character scripts and the skeletons' set-up play, and their colour textures. It owns shapes,
// colours and moves; which characters exist and where they stand is the packs'.
#pragma once

#include "PackBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

class StandInCharacters
{
public:
    // How far below the bar the swing's riders hold the rope's end, in model units: the rope's
    // length.
    static constexpr float kSwingDrop = 350.0f;
    // The swing's turn about the bar (X, radians) at a frame of its cycle, frames 0 to 60: the
    // rope and its riders swing by it alike.
    static float SwingAngle(int frame);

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
    // walking ones +Y (their units turn them); the swing's riders hang by their hands from the
    // rope's end at the dummy and swing with the rope about the bar kSwingDrop above it.
    static void AddPerson(PackBuilder::Pack& pack, const std::string& name, const std::string& material,
                          const Look& look, float height, const std::vector<Segment>& segments);
    // The dog "name" along its dummy's +X on four legs of two bones each, with "name_root", the
    // spine and chest, "name_top" (the head) and the tail, under the dummy. Returns where the head
    // bone turns, in the dog's units.
    static PackBuilder::Vec3 AddDog(PackBuilder::Pack& pack, const std::string& name, const std::string& material,
                                    const std::string& dummy, float height, const std::vector<Segment>& segments);

    // The bone colour and the dark of the eye sockets, side by side, for a skeleton's material.
    static std::string SkeletonTexture();
    // A skeleton of the graveyard, facing -Y, buried under placement (its foot on the ground there):
    // the skinned mesh "name" with skull, ribs, pelvis, arms and legs, carried by its armature
    // "name_metarig" (the root bone, its first frame the bind pose) and turned by the bones
    // "name_spine", "name_chest", head (the skull's bone, named by the caller, its +Y looking out of
    // the face), the arms' and the legs' two bones each. Frames 0 to 80 lie still in the grave; from frame 80 it climbs out,
    // stands and reaches about, and sinks back to lie as before by riseEnd; frames up to 200.
    static void AddSkeleton(PackBuilder::Pack& pack, const std::string& name, const std::string& head,
                            const std::string& material, const PackBuilder::Matrix& placement, int riseEnd,
                            float phase);
};

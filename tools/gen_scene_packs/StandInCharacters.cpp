#include "StandInCharacters.h"

#include "CharacterRig.h"
#include "ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace PackBuilder;

namespace {
constexpr float kPi = 3.14159265f;
// Every texture has this many 8-pixel colour columns, and each rig is built with the same count,
// so a colour index below picks one column.
constexpr int kColumns = 8;
using Motion = StandInCharacters::Motion;
using Segment = StandInCharacters::Segment;

// Colour columns of a person's texture.
enum PersonColour
{
    // The values index the colour list that PersonTexture passes to ColumnTexture, so kEyes (5)
    // picks the dark 0x1A1410 column; columns 6 and 7 repeat the top colour.
    kSkin,
    kHair,
    kTop,
    kBottom,
    kShoes,
    kEyes
};
// And of the dog's.
enum DogColour
{
    // These index DogTexture's three colours; ColumnTexture fills columns 3 to 7 with the last
    // one, kDark.
    kCoat,
    kLightCoat,
    kDark
};

// A person's bones, in the order the rig adds them; left is the person's left, -X.
enum PersonBone
{
    // The AddBone calls in AddPerson must run in this order: their parent arguments and
    // PersonPose's angle list rely on these values being the bones' indices.
    kRoot,
    kSpine,
    kChest,
    kHead,
    kUpperArmL,
    kUpperArmR,
    kForearmL,
    kForearmR,
    kThighL,
    kThighR,
    kShinL,
    kShinR
};
// The dog's: it looks along +X, its left is +Y.
enum DogBone
{
    // This must match the AddBone order in AddDog and the angle order in DogRigPose.
    kDogRoot,
    kDogSpine,
    kDogChest,
    kDogHead,
    kDogTail,
    kFrontUpperL,
    kFrontUpperR,
    kFrontLowerL,
    kFrontLowerR,
    kRearUpperL,
    kRearUpperR,
    kRearLowerL,
    kRearLowerR
};

// Mixes the pixel position and seed with unsigned multiplies, which wrap by definition, and maps
// the low 16 bits onto 0 to 1; 0xFFFF gives exactly 1.
float Hash(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// 8 columns of 8 pixels, each one colour with a little grain.
std::string ColumnTexture(const std::vector<uint32_t>& colours, uint32_t seed)
{
    return TgaImage(8 * kColumns, 16, [colours, seed](int x, int y) {
        // x / 8 picks the column (x = 40 gives column 5), clamped to the last colour, so a list
        // shorter than kColumns repeats its last entry to the right.
        const uint32_t rgb = colours[std::min<size_t>(static_cast<size_t>(x / 8), colours.size() - 1)];
        // The grain scales each channel by 0.92 to 1.08; min caps the product at 255, so a channel
        // of 250 at 1.08 gives 255, not 270.
        const float factor = 0.92f + 0.16f * Hash(x, y, seed);
        const auto channel = [&](int shift) {
            return static_cast<uint32_t>(std::min(255.0f, static_cast<float>((rgb >> shift) & 0xFF) * factor));
        };
        // Always opaque, packed as alpha, red, green, blue from the high byte down.
        return 0xFF000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
    });
}

// 0 at a motion's ends, 1 in its middle: poses that leave and come back to the base pose.
float Envelope(float t)
{
    // Squaring keeps it non-negative and eases in and out: t = 0.25 gives 0.5, t = 0.5 gives 1.
    const float s = std::sin(kPi * t);
    return s * s;
}

float Wave(float t, float cycles)
{
    // With a whole number of cycles the wave is 0 at t = 0 and t = 1, so a looping motion meets
    // itself at the segment's ends.
    return std::sin(2 * kPi * cycles * t);
}

// The segment that holds the frame and how far through it the frame lies, 0 to 1.
const Segment& SegmentAt(const std::vector<Segment>& segments, int frame, float* t)
{
    if (segments.empty())
        throw std::runtime_error("a character without animations");
    // The first segment whose end reaches the frame wins, so segments are expected in ascending
    // order of their end. Frame 30 in a segment from 20 to 60 gives t = 0.25; a frame before that
    // segment's start clamps to 0.
    for (const Segment& segment : segments)
        if (frame <= segment.to) {
            // A zero-length segment yields t = 0 instead of dividing by zero.
            const float length = static_cast<float>(segment.to - segment.from);
            *t = length > 0 ? std::max(0.0f, static_cast<float>(frame - segment.from) / length) : 0.0f;
            return segment;
        }
    *t = 1.0f;
    return segments.back();
}

// A person's pose as joint angles: the spine and chest bend forward, the head nods down, arms
// swing forward and out, elbows and knees bend; [0] is the left limb. offset in heights.
struct Body
{
    // The defaults form the base pose: arms a little out from the body and elbows slightly bent.
    float lean = 0, chestLean = 0, twist = 0, nod = 0, turn = 0, tilt = 0;
    float armForward[2] = {0, 0}, armOut[2] = {0.08f, 0.08f}, elbow[2] = {0.15f, 0.15f};
    float hip[2] = {0, 0}, hipOut[2] = {0, 0}, knee[2] = {0, 0};
    // The offset is in multiples of the character's height; PersonPose scales it.
    Vec3 offset{0, 0, 0};
};

void Both(float (&value)[2], float amount)
{
    value[0] = value[1] = amount;
}

// Seated on the dummy: the hips just above it, thighs forward, shins down, hands on the knees.
Body Seated()
{
    Body body;
    Both(body.hip, 1.5f);
    Both(body.knee, 1.5f);
    Both(body.armForward, 0.55f);
    Both(body.elbow, 0.5f);
    Both(body.armOut, 0.05f);
    body.lean = 0.05f;
    // This lowers the hips, which rest at 0.5 heights, by 0.43 heights to 0.07 heights and shifts
    // the body 0.09 heights along -Y; for a height of 1.7 the drop is 0.731.
    body.offset = Vec3{0, -0.09f, -0.43f};
    return body;
}

Body PersonBody(Motion motion, float t)
{
    // Poses ramp in and out with e, so every case that scales by e starts and ends at the base
    // pose.
    const float e = Envelope(t);
    Body body;
    switch (motion) {
    case Motion::Sit:
        body = Seated();
        body.turn = 0.4f * Wave(t, 1);
        body.nod = 0.08f * Wave(t, 2);
        // The knees move in opposite directions about the seated bend of 1.5.
        body.knee[0] += 0.2f * Wave(t, 2);
        body.knee[1] -= 0.2f * Wave(t, 2);
        body.lean += 0.04f * Wave(t, 1);
        break;
    case Motion::Swing: {
        // Knees drawn up, both hands up on the rope over the head, close round it.
        body = Seated();
        const float swing = Wave(t, 1);
        // Both arms are raised high over the head, overriding the seated hands-on-knees values;
        // knees and hips pump once per swing.
        Both(body.armForward, 2.7f);
        Both(body.armOut, 0.27f);
        Both(body.elbow, 0.25f);
        Both(body.knee, 1.3f + 0.4f * swing);
        Both(body.hip, 1.35f + 0.15f * swing);
        body.lean = -0.1f * swing;
        break;
    }
    case Motion::Stand1:
        // An idle sway with no e: the head turns once and nods twice per segment.
        body.turn = 0.35f * Wave(t, 1);
        body.nod = 0.06f * Wave(t, 2);
        body.twist = 0.06f * Wave(t, 1);
        body.offset.x = 0.012f * Wave(t, 1);
        // The hip outward angles are mirrored, shifting weight from side to side: at a wave of 1
        // the left is 0.06 and the right 0.
        body.hipOut[0] = 0.03f + 0.03f * Wave(t, 1);
        body.hipOut[1] = 0.03f - 0.03f * Wave(t, 1);
        Both(body.armOut, 0.08f + 0.03f * Wave(t, 2));
        break;
    case Motion::Stand2:
        Both(body.armOut, 0.1f + 0.5f * e);
        Both(body.elbow, 0.15f + 1.7f * e);
        Both(body.armForward, -0.25f * e);
        body.turn = 0.6f * Wave(t, 1) * e;
        body.lean = 0.04f * e;
        break;
    case Motion::Stand3:
        // Only the right arm ([1]) rises, to 2.7 at the segment's middle, and waves out three
        // times.
        body.armForward[1] = 2.7f * e;
        body.armOut[1] = 0.1f + 0.35f * Wave(t, 3) * e;
        body.elbow[1] = 0.15f + (0.4f + 0.4f * Wave(t, 4)) * e;
        body.nod = -0.15f * e;
        body.turn = 0.2f * Wave(t, 1);
        break;
    case Motion::Fear1:
        body.lean = 0.3f * e;
        // Arms come forward and out while the knees bend and the body drops 0.04 heights at the
        // peak.
        Both(body.armForward, 1.9f * e);
        Both(body.armOut, 0.08f + 0.45f * e);
        Both(body.elbow, 0.15f + 0.5f * e);
        Both(body.hip, 0.35f * e);
        Both(body.knee, 0.6f * e);
        body.offset.z = -0.04f * e;
        body.twist = 0.12f * Wave(t, 3) * e;
        body.nod = -0.1f * e;
        break;
    case Motion::Fear2:
        // The deepest crouch: the knees bend to 1.9 and the body drops 0.17 heights at the peak.
        Both(body.hip, 1.1f * e);
        Both(body.knee, 1.9f * e);
        body.offset.z = -0.17f * e;
        body.lean = 0.5f * e;
        Both(body.armForward, 2.5f * e);
        Both(body.elbow, 0.15f + 1.9f * e);
        Both(body.armOut, 0.08f + 0.3f * e);
        body.nod = 0.4f * e;
        break;
    case Motion::Fear3:
        body.lean = -0.2f * e;
        body.nod = -0.25f * e;
        Both(body.armForward, 1.5f * e);
        Both(body.armOut, 0.08f + 0.15f * e);
        Both(body.elbow, 0.15f + 2.1f * e);
        Both(body.hip, 0.2f * e);
        Both(body.knee, 0.35f * e);
        body.offset = Vec3{0, -0.06f * e, -0.02f * e};
        break;
    case Motion::Photo1:
        body.tilt = 0.15f * e;
        Both(body.armOut, 0.08f + 0.2f * e);
        Both(body.elbow, 0.15f + 0.3f * e);
        body.offset.x = 0.008f * Wave(t, 2);
        break;
    case Motion::Photo2:
        // The right arm is raised and waves five times while the left arm bends with its hand out
        // to the side.
        body.armForward[1] = 2.3f * e;
        body.armOut[1] = 0.08f + (0.6f + 0.3f * Wave(t, 5)) * e;
        body.elbow[1] = 0.15f + 0.5f * e;
        body.armForward[0] = -0.25f * e;
        body.armOut[0] = 0.08f + 0.5f * e;
        body.elbow[0] = 0.15f + 1.7f * e;
        body.tilt = -0.1f * e;
        break;
    case Motion::Photo3:
        Both(body.armForward, 0.9f * e);
        Both(body.elbow, 0.15f + 1.9f * e);
        // The arms are drawn in past the base 0.08, to -0.22 at the peak.
        Both(body.armOut, 0.08f - 0.3f * e);
        body.turn = 0.15f * Wave(t, 1) * e;
        body.nod = 0.05f * e;
        break;
    case Motion::Walk:
    case Motion::Run: {
        const bool run = motion == Motion::Run;
        // One stride cycle per segment; the right leg runs half a cycle (pi) behind the left.
        const float phase = 2 * kPi * t;
        for (int side = 0; side < 2; ++side) {
            const float p = phase + (side ? kPi : 0.0f);
            body.hip[side] = (run ? 0.75f : 0.42f) * std::sin(p);
            // The knee bends only while the shifted cosine is positive, and is otherwise held at
            // the floor value: walking with side 0 at t = 0 gives 0.08 + 0.8 × cos 0.5 ≈ 0.78.
            body.knee[side] = run ? 0.25f + 1.4f * std::max(0.0f, std::cos(p + 0.6f))
                                  : 0.08f + 0.8f * std::max(0.0f, std::cos(p + 0.5f));
            body.armForward[side] = -(run ? 0.8f : 0.35f) * std::sin(p);
            // The conditional binds first, so running holds the elbows at 1.4 and only walking
            // adds the swing.
            body.elbow[side] = run ? 1.4f : 0.25f + 0.25f * std::max(0.0f, -std::sin(p));
        }
        body.twist = (run ? 0.12f : 0.08f) * std::sin(phase);
        body.lean = run ? 0.18f : 0.04f;
        // The body bobs twice per stride and sits a little lower overall: a walk ranges from
        // -0.022 to 0.002 heights.
        body.offset.z = (run ? 0.025f : 0.012f) * std::cos(2 * phase) - (run ? 0.03f : 0.01f);
        break;
    }
    // Motions with no case here, such as the dog's, leave the base pose.
    default:
        break;
    }
    return body;
}

// Builds one angle per PersonBone in enum order. The right side takes the negated outward angle,
// so a single positive value spreads both sides alike; lean, chest lean, nod and knees are negated
// too.
CharacterRig::Pose PersonPose(const Body& body, float height, const Matrix& placement)
{
    CharacterRig::Pose pose;
    pose.angles = {Vec3{0, 0, 0},
                   Vec3{-body.lean, 0, 0},
                   Vec3{-body.chestLean, 0, body.twist},
                   Vec3{-body.nod, body.tilt, body.turn},
                   Vec3{body.armForward[0], body.armOut[0], 0},
                   Vec3{body.armForward[1], -body.armOut[1], 0},
                   Vec3{body.elbow[0], 0, 0},
                   Vec3{body.elbow[1], 0, 0},
                   Vec3{body.hip[0], body.hipOut[0], 0},
                   Vec3{body.hip[1], -body.hipOut[1], 0},
                   Vec3{-body.knee[0], 0, 0},
                   Vec3{-body.knee[1], 0, 0}};
    // Heights become units here: Seated's -0.43 at a height of 1.7 gives -0.731.
    pose.offset = Vec3{body.offset.x * height, body.offset.y * height, body.offset.z * height};
    pose.placement = placement;
    return pose;
}

// A dog's pose: the spine's front rises, the chest dips, the head nods down and turns, the tail
// wags and rises, the legs swing forward and their lower halves bend back. offset in dog units.
struct DogBody
{
    // The tail rests partly raised at 0.4; DogSit lowers it to -0.2 at the peak.
    float spineRise = 0, chestDip = 0, nod = 0, turn = 0, roll = 0, wag = 0, tailRise = 0.4f;
    float front[2] = {0, 0}, frontBend[2] = {0, 0}, rear[2] = {0, 0}, rearBend[2] = {0, 0};
    // Unlike Body, this offset is in the dog's 80-units-tall model units; DogRigPose multiplies
    // them by the scale.
    Vec3 offset{0, 0, 0};
};

DogBody DogPose(Motion motion, float t, int frame)
{
    const float e = Envelope(t);
    DogBody dog;
    switch (motion) {
    case Motion::DogSit:
        dog.spineRise = 0.5f * e;
        // At the peak the dog's body drops 27 model units while its rear legs fold under.
        dog.offset.z = -27 * e;
        Both(dog.front, -0.5f * e);
        Both(dog.rear, 1.1f * e);
        Both(dog.rearBend, 2.2f * e);
        dog.nod = -0.3f * e;
        dog.turn = 0.3f * Wave(t, 1) * e;
        dog.wag = 0.3f * Wave(t, 8);
        dog.tailRise = 0.4f - 0.6f * e;
        break;
    case Motion::DogSniff:
        dog.nod = 0.9f * e;
        dog.chestDip = 0.15f * e;
        Both(dog.frontBend, 0.3f * e);
        dog.turn = 0.35f * Wave(t, 3) * e;
        dog.wag = 0.25f * Wave(t, 6);
        break;
    case Motion::DogBark: {
        float pulse = 0;
        // Gaussian bumps about three frames wide, centred on absolute frames 420, 436 and 452. At
        // frame 420 the pulse is about 1, so the nod reaches -0.4; at 426 the nearest bump gives
        // exp(-4) ≈ 0.018. The barks show only if the segment covers those frames.
        for (const int bark : {420, 436, 452})
            pulse += std::exp(-std::pow((static_cast<float>(frame) - bark) / 3.0f, 2.0f));
        dog.nod = -0.2f - 0.2f * pulse;
        dog.tailRise = 0.6f;
        dog.front[0] = 0.15f;
        dog.front[1] = 0.15f;
        dog.wag = 0.15f * Wave(t, 4);
        break;
    }
    case Motion::DogLook:
        dog.turn = 0.6f * Wave(t, 1) * e;
        dog.roll = 0.3f * Wave(t, 2) * e;
        dog.wag = 0.3f * Wave(t, 10);
        break;
    default:
        // Motions with no case here get the idle trot: a fast wag 16 times per segment and a
        // 0.4-unit bounce 20 times.
        dog.turn = 0.3f * Wave(t, 1);
        dog.nod = 0.05f * Wave(t, 2);
        dog.wag = 0.5f * Wave(t, 16);
        dog.offset.z = 0.4f * Wave(t, 20);
        break;
    }
    return dog;
}

// The dog looks along +X, so it pitches about Y; angles go one per DogBone in enum order.
CharacterRig::Pose DogRigPose(const DogBody& dog, float scale)
{
    CharacterRig::Pose pose;
    // About Y a positive angle lowers what lies ahead of a bone (+X) and moves what hangs below it back.
    pose.angles = {Vec3{0, 0, 0},
                   Vec3{0, -dog.spineRise, 0},
                   Vec3{0, dog.chestDip, 0},
                   Vec3{dog.roll, dog.nod, dog.turn},
                   Vec3{0, -dog.tailRise, dog.wag},
                   Vec3{0, -dog.front[0], 0},
                   Vec3{0, -dog.front[1], 0},
                   Vec3{0, dog.frontBend[0], 0},
                   Vec3{0, dog.frontBend[1], 0},
                   Vec3{0, -dog.rear[0], 0},
                   Vec3{0, -dog.rear[1], 0},
                   Vec3{0, dog.rearBend[0], 0},
                   Vec3{0, dog.rearBend[1], 0}};
    pose.offset = Vec3{dog.offset.x * scale, dog.offset.y * scale, dog.offset.z * scale};
    return pose;
}

// The frame count to write; 0 for no segments.
int LastFrame(const std::vector<Segment>& segments)
{
    int last = 0;
    for (const Segment& segment : segments)
        last = std::max(last, segment.to);
    return last;
}

// Cyclic motions get a frame each, poses one every second frame.
int FrameStep(const std::vector<Segment>& segments)
{
    // Any walk or run segment switches the whole character to every frame.
    for (const Segment& segment : segments)
        if (segment.motion == Motion::Walk || segment.motion == Motion::Run)
            return 1;
    return 2;
}

// A tube of rings down a limb from a joint, the rings' heights in heights and radii.
struct LimbRing
{
    // Ring positions and radius are in multiples of the character's height.
    float x, y, z, radius;
    CharacterRig::Influences influences;
    int colour;
};

// Scales each ring to units and makes it circular by using the radius on both axes, then adds the
// rings as one tube.
void AddLimb(CharacterRig& rig, const std::vector<LimbRing>& rings, float height, int segments)
{
    std::vector<CharacterRig::Ring> tube;
    for (const LimbRing& ring : rings)
        tube.push_back(CharacterRig::Ring{Vec3{ring.x * height, ring.y * height, ring.z * height}, ring.radius * height,
                                          ring.radius * height, ring.influences, ring.colour});
    rig.AddTube(tube, Vec3{1, 0, 0}, segments, true);
}
} // namespace

float StandInCharacters::SwingAngle(int frame)
{
    // One full swing every 60 frames with a peak of 0.35: frame 15 gives 0.35, frame 30 about 0
    // and frame 45 -0.35.
    return 0.35f * Wave(static_cast<float>(frame) / 60.0f, 1);
}

std::string StandInCharacters::PersonTexture(const Look& look)
{
    // The top colour doubles as the grain seed, so people dressed differently get different grain.
    return ColumnTexture({look.skin, look.hair, look.top, look.bottom, look.shoes, 0x1A1410, look.top, look.top},
                         look.top);
}

std::string StandInCharacters::DogTexture()
{
    // Only three colours: columns 3 to 7 repeat the dark one.
    return ColumnTexture({0x7A5232, 0xD8C6A4, 0x2A1E16}, 31);
}

void StandInCharacters::AddPerson(Pack& pack, const std::string& name, const std::string& material, const Look& look,
                                  float height, const std::vector<Segment>& segments)
{
    using R = CharacterRig;
    // Bone positions are fractions of the height: hips and root joint at 0.5, knees at 0.27,
    // shoulders at 0.81 and the neck at 0.845.
    const float h = height;
    CharacterRig rig(material, kColumns);
    const float shoulderX = 0.12f, hipX = 0.055f;
    // The root has no parent (-1); each later parent is an enum value naming a bone added earlier.
    rig.AddBone(name + "_root", -1, Vec3{0, 0, 0});
    rig.AddBone(name + "_top", kRoot, Vec3{0, 0, 0.5f * h});
    rig.AddBone(name + "_chest", kSpine, Vec3{0, 0, 0.62f * h});
    rig.AddBone(name + "_head", kChest, Vec3{0, 0, 0.845f * h});
    rig.AddBone(name + "_upperarm_l", kChest, Vec3{-shoulderX * h, 0, 0.81f * h});
    rig.AddBone(name + "_upperarm_r", kChest, Vec3{shoulderX * h, 0, 0.81f * h});
    rig.AddBone(name + "_forearm_l", kUpperArmL, Vec3{-shoulderX * h, 0, 0.62f * h});
    rig.AddBone(name + "_forearm_r", kUpperArmR, Vec3{shoulderX * h, 0, 0.62f * h});
    rig.AddBone(name + "_thigh_l", kRoot, Vec3{-hipX * h, 0, 0.5f * h});
    rig.AddBone(name + "_thigh_r", kRoot, Vec3{hipX * h, 0, 0.5f * h});
    rig.AddBone(name + "_shin_l", kThighL, Vec3{-hipX * h, 0, 0.27f * h});
    rig.AddBone(name + "_shin_r", kThighR, Vec3{hipX * h, 0, 0.27f * h});
    // The middle of a hand in the rest pose, on the left (-1) or the right (1).
    const auto hand = [&](float side) { return Vec3{side * shoulderX * h, 0.005f * h, 0.43f * h}; };

    // The trunk from the crotch to the neck, the shirt down over the hips.
    const struct
    {
        // Each ring's height, its width across and its depth, all in heights.
        float z, across, deep;
        R::Influences influences;
        int colour;
    } trunk[] = {{0.455f, 0.07f, 0.05f, R::One(kSpine), kTop},
                 {0.5f, 0.095f, 0.062f, R::One(kSpine), kTop},
                 {0.56f, 0.088f, 0.058f, R::One(kSpine), kTop},
                 {0.6f, 0.086f, 0.057f, R::Blend(kSpine, kChest, 0.5f), kTop},
                 {0.66f, 0.095f, 0.06f, R::One(kChest), kTop},
                 {0.73f, 0.105f, 0.064f, R::One(kChest), kTop},
                 {0.79f, 0.11f, 0.06f, R::One(kChest), kTop},
                 {0.825f, 0.065f, 0.045f, R::One(kChest), kTop},
                 {0.825f, 0.035f, 0.035f, R::Blend(kChest, kHead, 0.3f), kSkin},
                 {0.86f, 0.03f, 0.03f, R::Blend(kChest, kHead, 0.7f), kSkin},
                 {0.88f, 0.03f, 0.03f, R::One(kHead), kSkin}};
    std::vector<R::Ring> rings;
    for (const auto& ring : trunk)
        rings.push_back(R::Ring{Vec3{0, 0, ring.z * h}, ring.across * h, ring.deep * h, ring.influences, ring.colour});
    rig.AddTube(rings, Vec3{1, 0, 0}, 16, true);

    // The head, its hair and eyes: children's heads are larger for their height.
    const float head = look.child ? 1.15f : 1.0f;
    const Vec3 centre{0, 0.005f * h, (0.845f + 0.075f * head) * h};
    rig.AddBall(centre, Vec3{0.062f * head * h, 0.07f * head * h, 0.078f * head * h}, 8, 16, R::One(kHead), kSkin);
    // The hair ball sits slightly behind (-Y) and above the head ball and is a little larger, so
    // it covers the back of the skull.
    rig.AddBall(Vec3{centre.x, centre.y - 0.008f * h, centre.z + 0.004f * h},
                Vec3{0.068f * head * h, 0.074f * head * h, 0.08f * head * h}, 6, 16, R::One(kHead), kHair, 0,
                look.longHair ? 2.2f : 1.75f);
    if (look.longHair)
        rig.AddBall(Vec3{0, -0.06f * head * h, centre.z - 0.06f * head * h},
                    Vec3{0.05f * head * h, 0.03f * head * h, 0.07f * head * h}, 5, 10, R::One(kHead), kHair);
    // The eyes sit on the head's +Y side, the face.
    for (const float side : {-1.0f, 1.0f})
        rig.AddBall(Vec3{side * 0.024f * head * h, centre.y + 0.064f * head * h, centre.z + 0.008f * head * h},
                    Vec3{0.011f * head * h, 0.008f * head * h, 0.011f * head * h}, 3, 6, R::One(kHead), kEyes);

    // Side 0 is the left (-X), side 1 the right.
    for (int side = 0; side < 2; ++side) {
        const float x = (side ? 1.0f : -1.0f);
        const int upperArm = side ? kUpperArmR : kUpperArmL, forearm = side ? kForearmR : kForearmL;
        const float ax = x * shoulderX;
        // Three rings around the elbow at 0.62 blend 0.2, 0.5 and 0.8 toward the forearm so the
        // bend spreads over them; the sleeve gives way to skin at 0.5.
        AddLimb(rig,
                {{ax, 0, 0.83f, 0.03f, R::Blend(kChest, upperArm, 0.5f), kTop},
                 {ax, 0, 0.78f, 0.033f, R::One(upperArm), kTop},
                 {ax, 0, 0.7f, 0.029f, R::One(upperArm), kTop},
                 {ax, 0, 0.64f, 0.027f, R::Blend(upperArm, forearm, 0.2f), kTop},
                 {ax, 0, 0.62f, 0.026f, R::Blend(upperArm, forearm, 0.5f), kTop},
                 {ax, 0, 0.6f, 0.025f, R::Blend(upperArm, forearm, 0.8f), kTop},
                 {ax, 0, 0.52f, 0.023f, R::One(forearm), kTop},
                 {ax, 0, 0.5f, 0.02f, R::One(forearm), kSkin},
                 {ax, 0, 0.46f, 0.02f, R::One(forearm), kSkin}},
                h, 8);
        rig.AddBall(hand(x), Vec3{0.022f * h, 0.018f * h, 0.036f * h}, 4, 8, R::One(forearm), kSkin);

        const int thigh = side ? kThighR : kThighL, shin = side ? kShinR : kShinL;
        const float lx = x * hipX;
        // The leg tube mirrors the arm: the thigh blends with the spine at the hip, and three
        // blended rings wrap the knee at 0.27.
        AddLimb(rig,
                {{lx, 0, 0.5f, 0.052f, R::Blend(kSpine, thigh, 0.5f), kBottom},
                 {lx, 0, 0.44f, 0.05f, R::One(thigh), kBottom},
                 {lx, 0, 0.36f, 0.043f, R::One(thigh), kBottom},
                 {lx, 0, 0.29f, 0.037f, R::Blend(thigh, shin, 0.2f), kBottom},
                 {lx, 0, 0.27f, 0.036f, R::Blend(thigh, shin, 0.5f), kBottom},
                 {lx, 0, 0.25f, 0.035f, R::Blend(thigh, shin, 0.8f), kBottom},
                 {lx, 0, 0.17f, 0.031f, R::One(shin), kBottom},
                 {lx, 0, 0.08f, 0.026f, R::One(shin), kBottom},
                 {lx, 0, 0.05f, 0.025f, R::One(shin), kBottom}},
                h, 10);
        // The shoe runs from the ground to 0.055 heights and reaches further forward (+Y) than
        // back.
        rig.AddBlock(Vec3{(lx - 0.028f) * h, -0.035f * h, 0}, Vec3{(lx + 0.028f) * h, 0.11f * h, 0.055f * h},
                     R::One(shin), kShoes);
    }

    // Posing characters face the camera's side of their dummies; the swing's riders hang by their
    // hands from the rope's end at the rope's dummy, the middle of their grip there in every
    // frame, and swing with the rope about the bar above it.
    const bool walking = std::any_of(segments.begin(), segments.end(), [](const Segment& segment) {
        return segment.motion == Motion::Walk || segment.motion == Motion::Run;
    });
    // Walkers keep the model's heading; every other character is turned half round about Z.
    const Matrix facing = walking ? Identity() : RotationZ(kPi);
    auto pose = [&](int frame) {
        float t = 0;
        const Segment& segment = SegmentAt(segments, frame, &t);
        const Body body = PersonBody(segment.motion, t);
        Matrix placement = facing;
        // The rider is first posed with only the facing to find where the two hand centres end up
        // once carried by the forearm bones; their midpoint is the grip. The placement then
        // combines the facing, a shift putting the grip kSwingDrop below the pivot, the turn by
        // SwingAngle(frame) about X and a lift by kSwingDrop.
        if (segment.motion == Motion::Swing) {
            const CharacterRig::Pose held = PersonPose(body, h, facing);
            const Vec3 left = rig.Carried(held, kForearmL, hand(-1)), right = rig.Carried(held, kForearmR, hand(1));
            const Vec3 grip{(left.x + right.x) / 2, (left.y + right.y) / 2, (left.z + right.z) / 2};
            placement = Multiply(Multiply(Multiply(facing, Translation(-grip.x, -grip.y, -grip.z - kSwingDrop)),
                                          RotationX(SwingAngle(frame))),
                                 Translation(0, 0, kSwingDrop));
        }
        return PersonPose(body, h, placement);
    };
    // The last segment's end sets the frame count, and FrameStep sets how often a pose is taken.
    rig.Write(pack, "Dummy_" + name, name, "Dummy_" + name, LastFrame(segments), FrameStep(segments), pose);
}

Vec3 StandInCharacters::AddDog(Pack& pack, const std::string& name, const std::string& material,
                               const std::string& dummy, float height, const std::vector<Segment>& segments)
{
    using R = CharacterRig;
    // Modelled 80 units tall to the ears, scaled to the height asked.
    const float s = height / 80.0f;
    const auto at = [s](float x, float y, float z) { return Vec3{x * s, y * s, z * s}; };
    CharacterRig rig(material, kColumns);
    // The bones are added in DogBone order; legs hang from the chest (front) and spine (rear) with
    // their +Y and -Y pairs on the dog's left and right.
    rig.AddBone(name + "_root", -1, at(0, 0, 0));
    rig.AddBone(name + "_spine", kDogRoot, at(-28, 0, 46));
    rig.AddBone(name + "_chest", kDogSpine, at(8, 0, 48));
    rig.AddBone(name + "_top", kDogChest, at(38, 0, 56));
    rig.AddBone(name + "_tail", kDogSpine, at(-40, 0, 54));
    rig.AddBone(name + "_frontleg_l", kDogChest, at(26, 8, 44));
    rig.AddBone(name + "_frontleg_r", kDogChest, at(26, -8, 44));
    rig.AddBone(name + "_frontpaw_l", kFrontUpperL, at(26, 8, 22));
    rig.AddBone(name + "_frontpaw_r", kFrontUpperR, at(26, -8, 22));
    rig.AddBone(name + "_rearleg_l", kDogSpine, at(-30, 8, 44));
    rig.AddBone(name + "_rearleg_r", kDogSpine, at(-30, -8, 44));
    rig.AddBone(name + "_rearpaw_l", kRearUpperL, at(-32, 8, 22));
    rig.AddBone(name + "_rearpaw_r", kRearUpperR, at(-32, -8, 22));

    const struct
    {
        float x, z, across, deep;
        R::Influences influences;
        int colour;
    } trunk[] = {{-44, 50, 5, 5, R::One(kDogSpine), kCoat},
                 {-40, 50, 10, 11, R::One(kDogSpine), kCoat},
                 {-28, 50, 12.5f, 13, R::One(kDogSpine), kCoat},
                 {-12, 50, 12.5f, 13, R::One(kDogSpine), kCoat},
                 {0, 50, 12.5f, 13.5f, R::Blend(kDogSpine, kDogChest, 0.5f), kCoat},
                 {12, 51, 13, 14, R::One(kDogChest), kCoat},
                 {26, 52, 13, 14, R::One(kDogChest), kCoat},
                 {34, 53, 10.5f, 11, R::One(kDogChest), kLightCoat},
                 {40, 56, 7, 7.5f, R::Blend(kDogChest, kDogHead, 0.5f), kLightCoat},
                 {45, 60, 6, 6.5f, R::One(kDogHead), kCoat}};
    std::vector<R::Ring> rings;
    for (const auto& ring : trunk)
        rings.push_back(R::Ring{at(ring.x, 0, ring.z), ring.across * s, ring.deep * s, ring.influences, ring.colour});
    rig.AddTube(rings, Vec3{0, 1, 0}, 14, true);

    // Skull, muzzle and nose step forward along +X; eyes and ears come in pairs either side of the
    // head's centre line.
    rig.AddBall(at(50, 0, 66), at(10, 8.5f, 9), 7, 14, R::One(kDogHead), kCoat);
    rig.AddBall(at(60, 0, 62), at(9, 5.5f, 5.5f), 5, 10, R::One(kDogHead), kLightCoat);
    rig.AddBall(at(68.5f, 0, 63), at(2.2f, 2.5f, 2), 3, 6, R::One(kDogHead), kDark);
    for (const float side : {-1.0f, 1.0f}) {
        rig.AddBall(at(56, side * 4.8f, 69), at(1.6f, 1.6f, 1.6f), 3, 6, R::One(kDogHead), kDark);
        rig.AddBall(at(46, side * 6, 75), at(3, 2, 5), 4, 8, R::One(kDogHead), kDark);
    }

    // x is where the leg meets the body and footX where the paw stands; thickness scales only the
    // upper three rings. The rear legs slant back from -30 to -32 and are 1.2 times as thick at
    // the top.
    const auto addLeg = [&](float x, float footX, float y, float thickness, int body, int upper, int lower) {
        const struct
        {
            float x, z, radius;
            R::Influences influences;
            int colour;
        } leg[] = {{x, 48, 5.5f * thickness, R::Blend(body, upper, 0.5f), kCoat},
                   {x, 40, 5 * thickness, R::One(upper), kCoat},
                   {(x + footX) / 2, 28, 4.2f * thickness, R::One(upper), kCoat},
                   {footX, 23.5f, 3.8f, R::Blend(upper, lower, 0.2f), kCoat},
                   {footX, 22, 3.6f, R::Blend(upper, lower, 0.5f), kCoat},
                   {footX, 20.5f, 3.5f, R::Blend(upper, lower, 0.8f), kCoat},
                   {footX, 12, 3.4f, R::One(lower), kCoat},
                   {footX, 4, 3, R::One(lower), kLightCoat}};
        std::vector<R::Ring> tube;
        for (const auto& ring : leg)
            tube.push_back(
                R::Ring{at(ring.x, y, ring.z), ring.radius * s, ring.radius * s, ring.influences, ring.colour});
        rig.AddTube(tube, Vec3{1, 0, 0}, 8, true);
        // The paw reaches 2 units ahead of the leg's line and rests on the ground.
        rig.AddBall(at(footX + 2, y, 2.5f), at(5, 3.8f, 2.5f), 4, 8, R::One(lower), kLightCoat);
    };
    addLeg(26, 26, 8, 1.0f, kDogChest, kFrontUpperL, kFrontLowerL);
    addLeg(26, 26, -8, 1.0f, kDogChest, kFrontUpperR, kFrontLowerR);
    addLeg(-30, -32, 8, 1.2f, kDogSpine, kRearUpperL, kRearLowerL);
    addLeg(-30, -32, -8, 1.2f, kDogSpine, kRearUpperR, kRearLowerR);

    const struct
    {
        float x, z, radius;
        R::Influences influences;
    } tail[] = {{-40, 54, 3, R::Blend(kDogSpine, kDogTail, 0.5f)},
                {-46, 60, 2.6f, R::One(kDogTail)},
                {-52, 66, 2, R::One(kDogTail)},
                {-56, 71, 1.2f, R::One(kDogTail)}};
    std::vector<R::Ring> tailRings;
    for (const auto& ring : tail)
        tailRings.push_back(R::Ring{at(ring.x, 0, ring.z), ring.radius * s, ring.radius * s, ring.influences, kCoat});
    rig.AddTube(tailRings, Vec3{0, 1, 0}, 6, true);

    auto pose = [&](int frame) {
        float t = 0;
        const Segment& segment = SegmentAt(segments, frame, &t);
        return DogRigPose(DogPose(segment.motion, t, frame), s);
    };
    // The dog is written under the dummy name passed in, unlike a person's "Dummy_" prefix.
    rig.Write(pack, dummy, name, dummy, LastFrame(segments), FrameStep(segments), pose);
    // Hands back the rig's joint for the head bone.
    return rig.Joint(kDogHead);
}

std::string StandInCharacters::SkeletonTexture()
{
    // The bone colour is column 0 and the sockets column 1, matching kBoneColour and
    // kSocketColour; the other columns repeat the dark colour.
    return ColumnTexture({0xE6DDC4, 0x16120E}, 47);
}

namespace {
enum SkeletonBone
{
    // This order matches AddSkeleton's loops, which add each side's upper arm and then its
    // forearm, then each side's thigh and then its shin; PersonBone's order does not.
    kSkeletonRig,
    kSkeletonSpine,
    kSkeletonChest,
    kSkeletonHead,
    kSkeletonUpperArmL,
    kSkeletonForearmL,
    kSkeletonUpperArmR,
    kSkeletonForearmR,
    kSkeletonThighL,
    kSkeletonShinL,
    kSkeletonThighR,
    kSkeletonShinR
};
constexpr int kBoneColour = 0;
constexpr int kSocketColour = 1;
// How deep a skeleton lies: its raised hands stay under the ground.
constexpr float kGraveDepth = 2.3f;

float SmoothStep(float from, float to, float x)
{
    // Clamps to 0 and 1 and eases at both ends: from 0 to 10 with x = 2.5 gives t = 0.25 and a
    // result of 0.15625.
    const float t = std::min(1.0f, std::max(0.0f, (x - from) / (to - from)));
    return t * t * (3 - 2 * t);
}
} // namespace

void StandInCharacters::AddSkeleton(Pack& pack, const std::string& name, const std::string& head,
                                    const std::string& material, const Matrix& placement, int riseEnd, float phase)
{
    using R = CharacterRig;
    // The skeleton is modelled straight in units and not scaled; the skull stands about 1.67 high.
    CharacterRig rig(material, kColumns);
    rig.AddBone(name + "_metarig", -1, Vec3{0, 0, 0});
    rig.AddBone(name + "_spine", kSkeletonRig, Vec3{0, 0, 0.95f});
    rig.AddBone(name + "_chest", kSkeletonSpine, Vec3{0, 0.03f, 1.22f});
    // The head bone takes the head name as given, without the name prefix.
    rig.AddBone(head, kSkeletonChest, Vec3{0, 0.01f, 1.52f});
    const int upperArm[2] = {kSkeletonUpperArmL, kSkeletonUpperArmR};
    const int forearm[2] = {kSkeletonForearmL, kSkeletonForearmR};
    const int thigh[2] = {kSkeletonThighL, kSkeletonThighR};
    const int shin[2] = {kSkeletonShinL, kSkeletonShinR};
    const char* const side[2] = {"_l", "_r"};
    for (int i = 0; i < 2; ++i) {
        const float x = i == 0 ? -1.0f : 1.0f;
        rig.AddBone(name + "_upperarm" + side[i], kSkeletonChest, Vec3{0.19f * x, 0.01f, 1.45f});
        rig.AddBone(name + "_forearm" + side[i], upperArm[i], Vec3{0.21f * x, 0.01f, 1.17f});
    }
    for (int i = 0; i < 2; ++i) {
        const float x = i == 0 ? -1.0f : 1.0f;
        rig.AddBone(name + "_thigh" + side[i], kSkeletonSpine, Vec3{0.09f * x, 0, 0.92f});
        rig.AddBone(name + "_shin" + side[i], thigh[i], Vec3{0.1f * x, 0, 0.5f});
    }

    const auto bone = [&](const std::vector<Vec3>& points, float radius, const R::Influences& influences,
                          const Vec3& across, int segments = 6) {
        std::vector<R::Ring> rings;
        for (const Vec3& point : points)
            rings.push_back(R::Ring{point, radius, radius, influences, kBoneColour});
        rig.AddTube(rings, across, segments, true);
    };
    // Upright is the across axis used for the vertical bones and level for the horizontal ones:
    // ribs and collarbones.
    const Vec3 upright{1, 0, 0}, level{0, 0, 1};

    // The skull, its sockets and nose hole, and the jaw, modelled looking along +Y: the head bone
    // stays turned half round, so that its +Y looks out of the face, to the body's front. The neck.
    rig.AddBall(Vec3{0, 0.02f, 1.67f}, Vec3{0.095f, 0.115f, 0.11f}, 8, 12, R::One(kSkeletonHead), kBoneColour);
    for (const float x : {-0.038f, 0.038f})
        rig.AddBall(Vec3{x, 0.117f, 1.675f}, Vec3{0.03f, 0.02f, 0.027f}, 4, 8, R::One(kSkeletonHead), kSocketColour);
    rig.AddBall(Vec3{0, 0.128f, 1.625f}, Vec3{0.012f, 0.012f, 0.02f}, 3, 6, R::One(kSkeletonHead), kSocketColour);
    rig.AddBlock(Vec3{-0.055f, 0.04f, 1.555f}, Vec3{0.055f, 0.132f, 1.6f}, R::One(kSkeletonHead), kBoneColour);
    rig.AddBlock(Vec3{-0.05f, 0.08f, 1.598f}, Vec3{0.05f, 0.134f, 1.606f}, R::One(kSkeletonHead), kSocketColour);
    bone({{0, 0.02f, 1.44f}, {0, 0.015f, 1.58f}}, 0.024f, R::One(kSkeletonChest), upright);

    // The spine from the pelvis to the neck, the ribs round it, the breastbone and the collarbones.
    bone({{0, 0.03f, 0.95f}, {0, 0.05f, 1.1f}}, 0.024f, R::One(kSkeletonSpine), upright);
    bone({{0, 0.05f, 1.1f}, {0, 0.06f, 1.3f}, {0, 0.03f, 1.46f}}, 0.022f, R::One(kSkeletonChest), upright);
    for (int rib = 0; rib < 5; ++rib) {
        // Five ribs step down 0.065 from 1.41, and their width varies with the sine: the top rib's
        // half-width is 0.125 + 0.025 × sin(0.3π) ≈ 0.145.
        const float top = 1.41f - 0.065f * static_cast<float>(rib);
        const float half = 0.125f + 0.025f * std::sin(kPi * (0.3f + 0.14f * static_cast<float>(rib)));
        std::vector<Vec3> hoop;
        const int points = 12;
        for (int k = 0; k <= points; ++k) {
            // From the front of the left side round the back to the front of the right side.
            const float t = -(kPi - 0.45f) + 2 * (kPi - 0.45f) * static_cast<float>(k) / points;
            hoop.push_back(Vec3{half * std::sin(t), -0.02f + 0.095f * std::cos(t),
                                top - 0.08f * (1 - std::cos(t)) / 2});
        }
        bone(hoop, 0.011f, R::One(kSkeletonChest), level, 5);
    }
    // The breastbone sits at the front (-Y), in the gap the ribs leave.
    rig.AddBlock(Vec3{-0.018f, -0.118f, 1.12f}, Vec3{0.018f, -0.098f, 1.37f}, R::One(kSkeletonChest), kBoneColour);
    for (const float x : {-1.0f, 1.0f})
        bone({{0.02f * x, -0.08f, 1.43f}, {0.19f * x, 0.01f, 1.46f}}, 0.013f, R::One(kSkeletonChest), level);
    // The pelvis is a flattened ball on the spine bone at the hips.
    rig.AddBall(Vec3{0, 0.01f, 0.97f}, Vec3{0.15f, 0.085f, 0.075f}, 5, 12, R::One(kSkeletonSpine), kBoneColour);

    // Arms hanging down with bony hands, legs with knees and feet.
    for (int i = 0; i < 2; ++i) {
        const float x = i == 0 ? -1.0f : 1.0f;
        rig.AddBall(Vec3{0.19f * x, 0.01f, 1.45f}, Vec3{0.03f, 0.03f, 0.03f}, 4, 8, R::One(upperArm[i]), kBoneColour);
        bone({{0.19f * x, 0.01f, 1.45f}, {0.2f * x, 0.01f, 1.31f}, {0.21f * x, 0.01f, 1.17f}}, 0.02f,
             R::One(upperArm[i]), upright);
        rig.AddBall(Vec3{0.21f * x, 0.01f, 1.17f}, Vec3{0.025f, 0.025f, 0.025f}, 4, 8, R::One(forearm[i]),
                    kBoneColour);
        bone({{0.21f * x, 0.01f, 1.17f}, {0.22f * x, 0.0f, 0.93f}}, 0.017f, R::One(forearm[i]), upright);
        rig.AddBall(Vec3{0.22f * x, -0.005f, 0.895f}, Vec3{0.022f, 0.04f, 0.04f}, 4, 8, R::One(forearm[i]),
                    kBoneColour);
        // Three finger bones per hand, spread along Y below the palm ball.
        for (int finger = 0; finger < 3; ++finger) {
            const float y = -0.03f + 0.025f * static_cast<float>(finger);
            bone({{0.22f * x, y, 0.87f}, {0.225f * x, y - 0.01f, 0.79f}}, 0.007f, R::One(forearm[i]), upright, 4);
        }
        bone({{0.09f * x, 0, 0.93f}, {0.1f * x, 0, 0.5f}}, 0.026f, R::One(thigh[i]), upright);
        rig.AddBall(Vec3{0.1f * x, -0.01f, 0.5f}, Vec3{0.034f, 0.034f, 0.034f}, 4, 8, R::One(shin[i]), kBoneColour);
        bone({{0.1f * x, 0, 0.5f}, {0.1f * x, 0.01f, 0.07f}}, 0.022f, R::One(shin[i]), upright);
        rig.AddBlock(Vec3{0.1f * x - 0.035f, -0.15f, 0}, Vec3{0.1f * x + 0.035f, 0.04f, 0.055f}, R::One(shin[i]),
                     kBoneColour);
    }

    // In the grave the arms reach up; out of it they hang, sway and claw at the air, and reach up
    // again as it sinks. out: how far it stands out of the grave; up: how high the arms reach.
    const float rise = static_cast<float>(riseEnd - 80);
    const float climbEnd = 80 + 0.35f * rise, sinkStart = static_cast<float>(riseEnd) - 0.3f * rise;
    // The lambda holds rig and the bone arrays by reference, which stay valid because WriteOnRoot
    // is called before this function returns.
    auto pose = [&rig, &upperArm, &forearm, &thigh, &shin, placement, riseEnd, climbEnd, sinkStart,
                 phase](int frame) {
        CharacterRig::Pose body = rig.RestPose();
        const float f = static_cast<float>(frame);
        // Outside the rise, out is 0 and up is 1: buried with the arms raised.
        const bool rising = frame > 80 && frame < riseEnd;
        // Climbs out between frame 80 and climbEnd and sinks back between sinkStart and riseEnd.
        // With riseEnd 200, frame 100 gives SmoothStep(80, 122, 100) ≈ 0.464.
        const float out =
            rising ? SmoothStep(80, climbEnd, f) * (1 - SmoothStep(sinkStart, static_cast<float>(riseEnd), f)) : 0.0f;
        // The arms come down from 8 frames before the climb ends to 10 after, and go back up from
        // 10 before the sink to 8 after it starts.
        const float up =
            1 - (rising ? SmoothStep(climbEnd - 8, climbEnd + 10, f) * (1 - SmoothStep(sinkStart - 10, sinkStart + 8, f))
                        : 0.0f);
        // Time runs in steps of 30 frames from frame 80; phase keeps several skeletons out of
        // step.
        const float t = (f - 80) / 30 + phase;
        for (int i = 0; i < 2; ++i) {
            const float outward = i == 0 ? 1.0f : -1.0f;
            const float wave = std::sin(2.2f * t + static_cast<float>(i) * 2.4f);
            // With up at 1 the upper arm points up at -2.6; with up at 0 it swings between -0.05
            // and -0.95 and spreads outward.
            body.angles[upperArm[i]] = Vec3{-2.6f * up - (1 - up) * (0.5f + 0.45f * wave), 0,
                                            outward * (-0.15f - 0.2f * (1 - up))};
            body.angles[forearm[i]] = Vec3{-0.25f - 0.5f * (1 - up) * (0.6f + 0.4f * wave), 0, 0};
            // The legs kick alternately (pi apart) only while rising with the arms still up, so
            // climbing shows at the start and end of the rise.
            const float climb = rising ? std::max(0.0f, std::sin(3 * t + static_cast<float>(i) * kPi)) * up : 0.0f;
            body.angles[thigh[i]] = Vec3{-0.3f * climb, 0, 0};
            body.angles[shin[i]] = Vec3{0.6f * climb, 0, 0};
        }
        body.angles[kSkeletonSpine] = Vec3{0.18f * up * out + 0.05f * std::sin(1.3f * t), 0, 0.08f * std::sin(0.9f * t)};
        body.angles[kSkeletonChest] = Vec3{0.06f * std::sin(1.7f * t + 1), 0, 0.1f * std::sin(1.1f * t)};
        // The head bone's +Y looks out of the face: the heads' turning towards the camera turns it.
        body.angles[kSkeletonHead] = Vec3{0.15f * (1 - up) * std::sin(1.9f * t), 0, kPi};
        // At out = 0 the skeleton sits kGraveDepth below its placement; at 1 it stands at it.
        body.offset = Vec3{0, 0, -kGraveDepth * (1 - out)};
        body.placement = placement;
        return body;
    };
    rig.WriteOnRoot(pack, "", name, 200, 2, pose);
}

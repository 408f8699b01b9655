/*
 * Keeps named frame ranges of scene objects and turns them into calls on those objects' players.
 * Each add stores an Animation record, and every by-name call works on the first record with that
 * name. The start calls record that animation as current, with its start time on the controller's
 * clock and its length. They then convert frames to milliseconds on the object's time line and
 * hand them to the mesh track or to the object. A skeletal add may also bind a skinning modifier
 * to the skinned geometry object; the binding stays in m_Bindings until the destructor detaches
 * it. The Lua entry points read their arguments off the stack and forward them to the add and
 * start calls.
 */
#include "AnimationController.h"

#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"
#include "Log.h"
#include "LuaArguments.h"

#include <algorithm>

namespace {

// A mesh animation's object is the geometry object it was added with.
AnimationTrack& MeshTrackOf(const AnimationController::Animation& animation)
{
    return static_cast<GeomObject*>(animation.object)->GetMeshTrack();
}

// Seconds: the frame span times the object's frame time, divided by speed. Example: frames 0 to 60
// at 1/30 s per frame give 2 s at speed 1 and 1 s at speed 2.
float LengthOf(const AnimationController::Animation& animation)
{
    return static_cast<float>(animation.endFrame - animation.startFrame) * animation.object->GetFrameTime() /
           animation.speed;
}

} // namespace

AnimationController::AnimationController() : m_Clock(1.0f, 0.0f, GetGlobalTimer()) {}

AnimationController::~AnimationController()
{
    // Each skin was given only the raw modifier pointer, so it is taken off the object's list
    // while the binding still holds the modifier.
    for (const std::unique_ptr<SkeletalBinding>& binding : m_Bindings)
        binding->object->RemoveModifier(binding->modifier.get());
}

void AnimationController::AddMatrixAnimation(const std::string& name, Object* object, int startFrame, int endFrame)
{
    // Every new record starts at speed 1.
    m_Animations.push_back(
        std::unique_ptr<Animation>(new Animation{name, object, startFrame, endFrame, 1.0f, MatrixAnimation}));
}

void AnimationController::AddMeshAnimation(const std::string& name, GeomObject* object, int startFrame, int endFrame)
{
    m_Animations.push_back(
        std::unique_ptr<Animation>(new Animation{name, object, startFrame, endFrame, 1.0f, MeshAnimation}));
}

void AnimationController::AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                                               const std::string& rootName, const std::string& geomObjectName)
{
    GeomObject* skin = scene->FindGeomObject(geomObjectName);
    if (!skin) {
        LogPrintf(&g_Log, "Error while adding animation no GeomObject with name \"%s\"\n", geomObjectName.c_str());
        return;
    }
    // Stays true only when every mesh reports hardware skinning. With no meshes it stays true as
    // well, but the mesh count check below then prevents binding.
    bool hardwareSkinned = true;
    for (unsigned i = 0; i < skin->GetNumMeshes(); ++i)
        hardwareSkinned = hardwareSkinned && skin->GetMesh(i)->IsHardwareSkinningEnabled();
    // Bindings are matched by geometry object name, so only the first skeletal animation of a skin
    // binds a modifier.
    const bool bound =
        std::any_of(m_Bindings.begin(), m_Bindings.end(),
                    [&](const std::unique_ptr<SkeletalBinding>& b) { return b->name == geomObjectName; });
    if (skin->GetNumMeshes() > 0 && !hardwareSkinned && !bound)
        Bind(scene, geomObjectName, skin);

    Object* root = scene->FindObject(rootName, Object::TypeObject);
    if (!root) {
        LogPrintf(&g_Log, "Error while adding animation no object with name \"%s\"\n", rootName.c_str());
        return;
    }
    m_Animations.push_back(
        std::unique_ptr<Animation>(new Animation{name, root, startFrame, endFrame, 1.0f, SkeletalAnimation}));
}

void AnimationController::Bind(Scene* scene, const std::string& geomObjectName, GeomObject* skin)
{
    // The modifier is built on the scene and the global timer. SetSkinningActive and the
    // destructor reach it later through m_Bindings.
    std::unique_ptr<SkeletalBinding> binding(new SkeletalBinding{
        geomObjectName, skin, std::make_shared<SkeletalAnimationModifierSSE>(scene, GetGlobalTimer())});
    skin->AddModifier(binding->modifier.get());

    skin->SetVisible(true, false);
    for (int i = 0; i < skin->GetChildCount(); ++i)
        if (skin->GetChild(i)->GetType() == Object::TypeGeometry)
            static_cast<GeomObject*>(skin->GetChild(i))->SetVisible(true, true);

    // The skin takes its bind pose under an identity local matrix; its world matrix stays.
    const D3DXMATRIX world = skin->GetWorldMatrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    skin->SetLocalMatrix(identity);
    skin->Update();
    skin->SetWorldMatrix(world);
    m_Bindings.push_back(std::move(binding));
}

void AnimationController::SetSkinningActive(bool active)
{
    for (const std::unique_ptr<SkeletalBinding>& binding : m_Bindings)
        binding->modifier->SetActive(active);
}

// Linear search in the order the animations were added; null when no record has the name.
AnimationController::Animation* AnimationController::FindAnimation(const std::string& name)
{
    for (const std::unique_ptr<Animation>& animation : m_Animations)
        if (animation->name == name)
            return animation.get();
    return nullptr;
}

// The result is truncated toward zero. Example: frame 64 at 1/32 s per frame gives 2000 ms.
int AnimationController::FrameToMs(const Animation& animation, int frame)
{
    return static_cast<int>(static_cast<float>(frame) * animation.object->GetFrameTime() * 1000.0f);
}

bool AnimationController::IsObjectPlaying(const Animation& animation) const
{
    // Mesh animations report through the geometry object's mesh track. Others ask the object,
    // telling it whether the animation is skeletal.
    if (animation.kind == MeshAnimation)
        return MeshTrackOf(animation).IsPlaying();
    return animation.object->IsAnimationPlaying(animation.kind == SkeletalAnimation);
}

bool AnimationController::Start(float timeOffset, const std::string& name, int cycles, bool startChildren,
                                bool resetOnEnd)
{
    Animation* animation = FindAnimation(name);
    if (!animation) {
        LogPrintf(&g_Log, "Error at function AnimationController::Start no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    // Current animation, start time and length are recorded before playback is handed over.
    m_pCurrent = animation;
    // The offset is subtracted so that the recorded start lies that far in the past: clock 10 s
    // with an offset of 0.5 s records 9.5 s.
    m_fStartTime = static_cast<float>(m_Clock.GetTime()) - timeOffset;
    m_fLength = LengthOf(*animation);
    Object* object = animation->object;
    if (animation->kind == MeshAnimation) {
        // Mesh playback takes unsigned milliseconds for the range and the offset.
        static_cast<GeomObject*>(object)->PlayMeshAnimation(
            static_cast<unsigned>(FrameToMs(*animation, animation->startFrame)),
            static_cast<unsigned>(FrameToMs(*animation, animation->endFrame)),
            static_cast<unsigned>(static_cast<int>(timeOffset * 1000.0f)), animation->speed, cycles, resetOnEnd);
        return true;
    }
    // The sentinel frames stand for the object's own animation start and end, which are used as
    // they are instead of being converted from frames.
    const int startMs = animation->startFrame == kObjectAnimationStart ? object->GetAnimTimeStart()
                                                                       : FrameToMs(*animation, animation->startFrame);
    const int endMs = animation->endFrame == kObjectAnimationEnd ? object->GetAnimTimeEnd()
                                                                 : FrameToMs(*animation, animation->endFrame);
    object->PlayAnimation(startMs, endMs, timeOffset * 1000.0f, animation->speed, cycles, startChildren, resetOnEnd);
    return true;
}

bool AnimationController::StartBlended(float blendTime, const std::string& name, int cycles, float timeOffset,
                                       bool startChildren, bool resetOnEnd)
{
    Animation* animation = FindAnimation(name);
    if (!animation) {
        LogPrintf(&g_Log, "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    m_pCurrent = animation;
    // Unlike Start, no offset is subtracted from the recorded start time.
    m_fStartTime = static_cast<float>(m_Clock.GetTime());
    m_fLength = LengthOf(*animation);
    // Mesh animations are refused here with a log line and false.
    if (animation->kind == MeshAnimation) {
        LogPrintf(&g_Log, "Error at function AnimationController::StartBlended impossible to start mesh animation with "
                          "blending.\n");
        return false;
    }
    // Both range ends go through FrameToMs, and the blend time is passed on in seconds as given.
    animation->object->PlayAnimationBlended(FrameToMs(*animation, animation->startFrame),
                                            FrameToMs(*animation, animation->endFrame), timeOffset * 1000.0f,
                                            animation->speed, blendTime, cycles, startChildren, resetOnEnd);
    return true;
}

bool AnimationController::Start(StartParameters& parameters)
{
    // An empty name is refused before any lookup, with its own log line.
    if (parameters.name.empty()) {
        LogPrintf(&g_Log, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // A nonzero blend time picks the blended start and 0 picks the plain one. Example: blendTime
    // 0.25 blends over 0.25 s, and blendTime 0 starts at once.
    const bool started = parameters.blendTime != 0.0f
                             ? StartBlended(parameters.blendTime, parameters.name, parameters.cycles,
                                            parameters.timeOffset, parameters.startChildren, parameters.resetOnEnd)
                             : Start(parameters.timeOffset, parameters.name, parameters.cycles,
                                     parameters.startChildren, parameters.resetOnEnd);
    // startTime gets the clock time after the start with no offset subtracted, unlike the start
    // time that the plain Start records.
    if (started)
        parameters.startTime = static_cast<float>(m_Clock.GetTime());
    return started;
}

void AnimationController::Stop(const std::string& name)
{
    Animation* animation = FindAnimation(name);
    if (!animation) {
        LogPrintf(&g_Log, "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // Only the playing speed is zeroed. The record keeps its speed, so the next start plays at
    // that speed again.
    if (animation->kind == MeshAnimation)
        MeshTrackOf(*animation).SetSpeed(0.0f);
    else
        animation->object->SetAnimationSpeed(0.0f, true);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed)
{
    Animation* animation = FindAnimation(name);
    if (!animation) {
        LogPrintf(&g_Log,
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // The speed is always stored, so later lengths and starts use it. It reaches the object at
    // once only when this animation is current and its object is playing.
    animation->speed = speed;
    if (animation != m_pCurrent || !IsObjectPlaying(*animation))
        return;
    if (animation->kind == MeshAnimation)
        MeshTrackOf(*animation).SetSpeed(speed);
    else
        animation->object->SetAnimationSpeed(speed, true);
}

float AnimationController::GetAnimationLength(const std::string& name)
{
    const Animation* animation = FindAnimation(name);
    if (!animation) {
        LogPrintf(&g_Log, "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                  name.c_str());
        return 0.0f;
    }
    return LengthOf(*animation);
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    const Animation* animation = FindAnimation(name);
    if (!animation) {
        LogPrintf(&g_Log,
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"%s\".\n",
                  name.c_str());
        return false;
    }
    return m_pCurrent && IsObjectPlaying(*animation);
}

float AnimationController::GetAnimationProgress(const std::string& name)
{
    const Animation* animation = FindAnimation(name);
    if (!animation || !m_pCurrent || !IsObjectPlaying(*animation))
        return 0.0f;
    float progress = 0.0f;
    if (animation->kind == MeshAnimation) {
        AnimationTrack& track = MeshTrackOf(*animation);
        unsigned frame = 0;
        float time = 0.0f;
        track.GetFrames(&frame, nullptr, &time);
        // Mesh progress is the track time's share of the track length. Example: start 1000, length
        // 2000 and time 2500 give 0.75.
        progress = (time - track.GetStart()) / track.GetLength();
    } else {
        progress = animation->object->GetAnimationProgress();
    }
    return std::min(std::max(progress, 0.0f), 1.0f);
}

void AnimationController::AddAnimation(lua_State* state, Object* object)
{
    // Three arguments are to be taken off the stack. The height is checked against this at the
    // end, and any difference is logged with both heights.
    const int expectedTop = lua_gettop(state) - 3;
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string name;
    // Read last argument first: the end frame, then the start frame, then the name at the top.
    // Frame numbers are truncated, so 12.7 becomes frame 12.
    if (GetLuaNumber(state, &endFrame) && GetLuaNumber(state, &startFrame) && GetLuaString(state, -1, &name))
        AddMatrixAnimation(name, object, static_cast<int>(startFrame), static_cast<int>(endFrame));
    else
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
    if (lua_gettop(state) != expectedTop) {
        LogPrintf(&g_Log, "ERROR: Function AnimationController:AddAnimation stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", expectedTop, lua_gettop(state));
    }
}

bool AnimationController::Start(lua_State* state)
{
    // Four arguments are to be taken off the stack. Reset on end, start children and cycles are
    // read first, then the name.
    const int expectedTop = lua_gettop(state) - 4;
    bool resetOnEnd = false;
    bool startChildren = false;
    float cycles = 0.0f;
    std::string name;
    bool started = false;
    if (GetLuaBool(state, &resetOnEnd) && GetLuaBool(state, &startChildren) && GetLuaNumber(state, &cycles) &&
        GetLuaString(state, -1, &name))
        started = Start(0.0f, name, static_cast<int>(cycles), startChildren, resetOnEnd);
    else
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
    if (lua_gettop(state) != expectedTop) {
        LogPrintf(&g_Log, "ERROR: Function AnimationController:Start stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", expectedTop, lua_gettop(state));
    }
    return started;
}

// Named stretches of an object's frame animation ("Walk" = frames 0 to 60), started, blended,
// stopped and timed by name; one per character and per scripted object wrapper. It owns its
// animation records and the skinning modifiers it binds (shared with the skinned objects'
// modifier lists), never the objects they play; the scene graph does the playing. Main thread.
#pragma once

#include "Engine/LocalTimer.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;

enum AnimationKind
{
    MatrixAnimation = 1,   // an object's matrix frames, played with its animated children
    MeshAnimation = 2,     // a geometry object's mesh frames
    SkeletalAnimation = 3, // the matrix frames of a skeleton's root, whose bones skin a geometry object
};

class AnimationController
{
public:
    // As the object stores them: its own animation start and end, for starts without blending.
    static constexpr int kObjectAnimationStart = -10000000;
    static constexpr int kObjectAnimationEnd = -10000001;

    struct Animation
    {
        std::string name;
        Object* object;
        int startFrame;
        int endFrame;
        float speed;
        AnimationKind kind;
    };

    // A geometry object skinned by a skeleton, and the modifier made for it (the object's
    // modifier list holds the other use).
    struct SkeletalBinding
    {
        std::string name;
        GeomObject* object;
        std::shared_ptr<SkeletalAnimationModifierSSE> modifier;
    };

    // Kept and filled by the character.
    struct StartParameters
    {
        std::string name;
        int cycles = -1;         // -1: forever
        float blendTime = 0.0f;  // seconds; 0: no blending
        float timeOffset = 0.0f; // seconds
        bool startChildren = true;
        bool resetOnEnd = false;
        float startTime = 0.0f; // written on success
    };

    // Its clock runs at speed 1 over the frame clock from now on.
    AnimationController();
    // Detaches every bound skinning modifier from its geometry object.
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    // Names are not checked: every operation addresses the first animation of a name.
    void AddMatrixAnimation(const std::string& name, Object* object, int startFrame, int endFrame);
    void AddMeshAnimation(const std::string& name, GeomObject* object, int startFrame, int endFrame);
    // The matrix frames of the skeleton's root (any kind of scene object) skinning the geometry
    // object; the first animation of a geometry object binds a skinning modifier to it, unless
    // all its meshes skin in hardware. Nothing is added, after a log line, when either is missing.
    void AddSkeletalAnimation(const std::string& name, int startFrame, int endFrame, Scene* scene,
                              const std::string& rootName, const std::string& geomObjectName);

    bool Start(float timeOffset, const std::string& name, int cycles, bool startChildren, bool resetOnEnd);
    bool StartBlended(float blendTime, const std::string& name, int cycles, float timeOffset, bool startChildren,
                      bool resetOnEnd);
    bool Start(StartParameters& parameters);
    // Freezes the pose: the object's animation clocks stop.
    void Stop(const std::string& name);
    void SetAnimationSpeed(const std::string& name, float speed);
    // Seconds at the animation's speed; 0 for an unknown name.
    float GetAnimationLength(const std::string& name);
    // Whether the animation's object plays, whichever animation it plays; false before any start.
    bool IsAnimationStarted(const std::string& name);
    // In [0, 1]; 0 for an unknown name, before any start or while the object does not play.
    float GetAnimationProgress(const std::string& name);
    Animation* FindAnimation(const std::string& name);
    // The animations in the order they were added; null past the last.
    Animation* GetAnimation(int index) const
    {
        return index >= 0 && index < static_cast<int>(m_Animations.size()) ? m_Animations[index].get() : nullptr;
    }
    // Switches every bound skinning modifier on or off.
    void SetSkinningActive(bool active);
    const std::vector<std::unique_ptr<SkeletalBinding>>& GetBindings() const { return m_Bindings; }
    // The animation started last (null before the first start), the clock's time, and the
    // start time and length in seconds that the last start recorded.
    Animation* GetCurrentAnimation() const { return m_pCurrent; }
    double GetClockTime() { return m_Clock.GetTime(); }
    float GetStartTime() const { return m_fStartTime; }
    float GetLength() const { return m_fLength; }

    // Script entry points: arguments from the top of the stack, last first.
    // (name, start frame, end frame): a matrix animation of the object.
    void AddAnimation(lua_State* state, Object* object);
    // (name, cycles, start children, reset on end): a start without offset.
    bool Start(lua_State* state);

private:
    bool IsObjectPlaying(const Animation& animation) const;
    // The frame in ms on the object's time line.
    static int FrameToMs(const Animation& animation, int frame);

    void Bind(Scene* scene, const std::string& geomObjectName, GeomObject* object);

    std::vector<std::unique_ptr<Animation>> m_Animations;
    std::vector<std::unique_ptr<SkeletalBinding>> m_Bindings;
    Animation* m_pCurrent = nullptr;
    CLocalTimer m_Clock;
    float m_fStartTime = 0.0f;
    float m_fLength = 0.0f;
};

// The node of the scene tree and base of every placed thing: local and world matrices, a
// name, parent and children (not owned: the scene owns every object), the pack's JSON
// properties, matrix-frame animation on the object's own local timer with loops, blends and
// time callbacks, per-frame modifiers (not owned) and the billboard modes. Main thread only.
#pragma once

#include "Engine/LocalTimer.h"
#include "Scene.pb.h"

#include <d3dx9.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class ObjectModifier;

class Object
{
public:
    enum Type
    {
        TypeGeometry = 0,
        TypeLight = 1,
        TypeCamera = 2,
        TypeObject = 3
    };

    using TimeFunction = std::function<void(void* userData, Object* object, float animationTime)>;
    struct TimeCallback
    {
        float time; // seconds on the animation time line
        TimeFunction function;
        void* userData;
    };
    struct FrameCallback
    {
        int frame;
        std::function<void()> function;
    };
    struct MatrixFrame
    {
        float time; // seconds
        D3DXMATRIX matrix;
    };

    // The most matrix frames an object holds: the slot walk counts them in 16 bits.
    static constexpr int kMaxMatrixFrames = 65535;
    // The most entries of an object's slot table (one per grid step of its animation); frame
    // times that need more are refused, so a pack cannot make one object's table unbounded.
    static constexpr int kMaxAnimationSlots = 65535;

    explicit Object(const std::string& name);
    // A clone: every field of the source, then the new name, no children, no modifiers, and
    // attached under the source's parent (a source without a parent gives an unattached copy).
    Object(const Object& source, const std::string& name);
    // From a pack; call PropertiesError first and skip the object when it names a reason.
    explicit Object(const ScenePack::ObjectProperties& properties);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Why an object message cannot become an object; empty when it can.
    static std::string PropertiesError(const ScenePack::ObjectProperties& properties);

    void* operator new(std::size_t size);
    void operator delete(void* memory);

    virtual int GetType() const { return TypeObject; }
    virtual bool HasGeometry() const { return false; }
    virtual bool HasTransparency() const { return false; }
    virtual void UpdateTransform(const D3DXMATRIX& parentWorld);
    // Geometry objects play their mesh frames here.
    virtual void UpdateAnimation() {}
    virtual bool IsVisible() const { return true; }
    virtual const D3DXVECTOR3* GetPosition() const;
    virtual const D3DXVECTOR3* GetLocalPosition() const;
    // Makes this object and every descendant recompute its world matrix.
    virtual void InvalidateTransform();
    virtual bool SetDebugDraw(bool on);
    virtual bool GetDebugDraw() const { return m_bDebugDraw; }

    // Tree. A child that is this object or one of its ancestors is refused with a log line.
    bool AddChild(Object* child);
    void RemoveChild(Object* child);
    const std::string& GetName() const { return m_strName; }
    void SetName(const std::string& name) { m_strName = name; }
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_strParentName; }
    int GetChildCount() const { return static_cast<int>(m_Children.size()); }
    Object* GetChild(int index) const;
    void ForEachDescendant(const std::function<void(Object*)>& function);
    void DumpTree(const std::string& indent) const;

    // Transform.
    void Update();
    const D3DXMATRIX& GetLocalMatrix() const { return m_LocalMatrix; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_WorldMatrix; }
    void SetLocalMatrix(const D3DXMATRIX& matrix);
    void SetLocalPosition(float x, float y, float z);
    void SetWorldMatrix(const D3DXMATRIX& matrix);
    void SetTransformValid(bool valid) { m_bTransformValid = valid; }
    bool IsTransformValid() const { return m_bTransformValid; }
    float GetDistanceTo(float x, float y, float z) const;
    float GetLocalDistanceTo(float x, float y, float z) const;

    // Billboards: the camera the scene makes current each frame (none: no billboard turns).
    static void SetBillboardCamera(Camera* camera);
    static Camera* GetBillboardCamera();
    void SetBillboard(bool on) { m_bBillboard = on; }
    void SetBillboardSpherical() { m_bBillboardAroundZ = false; }
    bool IsBillboard() const { return m_bBillboard; }
    void SetBillboardAroundZ(bool on) { m_bBillboardAroundZ = on; }

    // Matrix animation. Times in ms unless named otherwise.
    void PlayAnimation(int from, int to, float offset, float speed, int loops, bool recursive, bool rewindAtEnd);
    void PlayAnimationBlended(int from, int to, float offset, float speed, float blendSeconds, int loops,
                              bool recursive, bool rewindAtEnd);
    void StopAnimation(bool recursive, bool resetToFirstFrame);
    void SetAnimationSpeed(float speed, bool recursive);
    void SetAnimated(bool animated, bool recursive);
    bool IsAnimated() const { return m_bAnimated; }
    bool IsAnimationPlaying(bool recursive) const;
    bool HasMatrixAnimation() const { return GetMatrixFrameCount() > 1; }
    int GetMatrixFrameCount() const { return static_cast<int>(m_pMatrixFrames->size()); }
    float GetAnimationTime();
    float GetAnimationProgress();
    float GetAnimationSpeed();
    const MatrixFrame& GetFirstMatrixFrame() const;
    // The first matrix frames of the object and all its ancestors, child first: the pose the
    // skinning binds a mesh to.
    D3DXMATRIX GetBindPose() const;
    void AddMatrixFrame(unsigned time, const D3DXMATRIX& matrix);
    void ClearMatrixFrames();
    void SetAnimationReversed(bool reversed);
    void MakeAnimationDataUnique();
    void AddTimeCallback(float seconds, const TimeFunction& function);
    void ClearTimeCallbacks() { m_TimeCallbacks.clear(); }
    void AddFrameCallback(int frame, const std::function<void()>& function);
    // The clock the animation timer runs over (the global frame clock unless replaced); the
    // timer restarts at speed 1, time 0.
    void SetAnimationClock(CTimer* parent);
    // The key-frame grid built from the pack: times in seconds, slot length in ms, the table
    // from slot to key frame.
    const std::vector<float>& GetFrameTimes() const { return *m_pFrameTimes; }
    float GetSlotLength() const { return m_fSlotLength; }
    const std::vector<int>& GetSlotFrameTable() const { return m_SlotFrameTable; }
    // Seconds per frame (1/30 from a pack, 0 otherwise) and the object's own animation range in ms.
    float GetFrameTime() const { return m_fFrameTime; }
    int GetAnimTimeStart() const { return m_nAnimTimeStart; }
    int GetAnimTimeEnd() const { return m_nAnimTimeEnd; }

    // Modifiers, not owned.
    int GetModifierCount() const { return static_cast<int>(m_Modifiers.size()); }
    ObjectModifier* GetModifier(int index) const;
    void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
    // Safe while the modifiers run: joins them after the current pass.
    void AddPendingModifier(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
    void RemoveModifier(ObjectModifier* modifier);
    ObjectModifier* FindModifier(const std::string& name, int n) const;

    const nlohmann::json& GetMetadata() const { return m_Metadata; }

    void DrawDebug();

protected:
    void UpdateMatrixAnimation();
    void ApplyBillboard();

    D3DXMATRIX m_LocalMatrix;
    D3DXMATRIX m_WorldMatrix;
    D3DXMATRIX m_BlendStartMatrix;
    bool m_bPlaying = false;
    int m_nLoops = -1;
    float m_fLength = 0.0f;
    float m_fStart = 0.0f;
    bool m_bRewindAtEnd = false;
    float m_fLastTimerTime = 0.0f;
    CLocalTimer m_AnimationTimer;
    bool m_bAnimated = true;
    bool m_bBlending = false;
    float m_fBlendTime = 0.0f;
    std::vector<Object*> m_Children;
    bool m_bTransformValid = false;
    std::string m_strName;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_strParentName;
    int m_nAnimTimeStart = 0;
    int m_nAnimTimeEnd = 0;
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pMatrixFrames;
    std::shared_ptr<std::vector<float>> m_pFrameTimes;
    float m_fSlotLength = 0.0f;
    std::vector<int> m_SlotFrameTable;
    std::vector<FrameCallback> m_FrameCallbacks;
    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    bool m_bBillboardAroundZ = false;
    bool m_bBillboardScreenUp = false;
    float m_fFrameTime = 0.0f;
    float m_fLastCallbackTime = 0.0f;
    std::vector<TimeCallback> m_TimeCallbacks;
    bool m_bReversed = false;
    bool m_bDebugDraw = false;
    nlohmann::json m_Metadata;

private:
    // What both forms of PlayAnimation set: the range in seconds, loops, speed, the timer at the
    // offset and the callback start.
    void StartPlayback(int from, int to, float offset, float speed, int loops, bool rewindAtEnd);
    void BuildSlotGrid(const ScenePack::ObjectProperties& properties);
    // The key frame the slot table gives for an animation time in seconds, clamped to it.
    int FrameAtTime(float animationTime) const;
};

// Element-wise (1 - t) a + t b.
D3DXMATRIX LerpMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float t);
// Translation T, scale S (lengths of the first three rows) and rotation (the rows normalised).
void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX* translation, D3DXMATRIX* scale, D3DXMATRIX* rotation);
class CLog;
void LogMatrix(CLog* log, const D3DXMATRIX& m);

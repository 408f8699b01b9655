// One scripted character: its links to the scene objects it places (never owned), its path,
// animation controller, clock, behaviour coroutines, animation set, speed-dependent animations,
// frustum culling and debug output. Made by the "Unit" script constructor and linked by its
// manager; everything runs on the main thread inside the manager's Lua state.
#pragma once

#include "AnimationController.h"
#include "Engine/LocalTimer.h"
#include "LuaClass.h"
#include "Path.h"

#include <d3dx9.h>
#include <lua.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Object;
class RegularNet;
class Scene;
class UnitManager;

enum class UnitState : int32_t
{
    Moving = 1,
    Resolve = 2,
    Avoid = 3,
};

enum class AccelerationType : int32_t
{
    Automatic = 1,
    Manual = 2,
};

// "Moving", "Resolve", "Avoid"; empty for any other value.
const char* UnitStateText(UnitState state);

class CUnit
{
public:
    // The global that holds the coroutine and its registry reference.
    struct UnitCoroutine
    {
        std::string name;
        int32_t reference;
    };
    struct SpeedDependentAnimation
    {
        AnimationController::Animation* animation;
        float baseSpeed;
    };

    static constexpr float kUnset = 3.4028235e38f;

    CUnit();
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // Linking by the manager. The root is placed by the unit; its position becomes the unit's.
    void SetRootDummy(Object* root);
    // The radius is half the larger horizontal extent of the object's own meshes in the world.
    void SetMesh(GeomObject* mesh);
    void SetScene(Scene* scene) { m_pScene = scene; }
    void SetManager(UnitManager* manager) { m_pManager = manager; }
    UnitManager* GetManager() const { return m_pManager; }
    void SetSurface(RegularNet* net);
    void SetName(const std::string& name) { m_strName = name; }
    const std::string& GetName() const { return m_strName; }
    void SetPriority(int32_t priority) { m_nPriority = priority; }
    int32_t GetPriority() const { return m_nPriority; }
    Object* GetRootDummy() const { return m_pRootDummy; }
    GeomObject* GetMesh() const { return m_pMesh; }
    Scene* GetScene() const { return m_pScene; }
    RegularNet* GetSurface() const { return m_pSurface; }
    AnimationController* GetAnimationController() const { return m_pAnimationController; }
    CPath& GetPath() { return m_Path; }

    // The behaviour coroutine over the function of the unit's script object, stored as the global
    // name + "_coroutine"; a failed create stores the error text instead.
    void CreateCoroutine(lua_State* state, const std::string& function);
    // A further coroutine, stored as name + "_coroutine" + its number in the list (from 2).
    void AddCoroutine(lua_State* state, const std::string& function);
    const std::vector<UnitCoroutine>& GetCoroutines() const { return m_Coroutines; }

    // The frame's step: animation set, coroutines, culling, skeleton, speed-dependent and
    // collision animations, debug output. A unit whose deletion a coroutine asked for stops
    // after that coroutine.
    void Update(lua_State* state);

    // "DeleteUnit" marks the unit; its manager destroys it at the next safe point of the frame.
    void MarkForDeletion() { m_bMarkedForDeletion = true; }
    bool IsMarkedForDeletion() const { return m_bMarkedForDeletion; }
    // Drops every link to another unit that is about to be destroyed.
    void ForgetUnit(const CUnit* unit);

    void AddSpeedDependentAnimation(float baseSpeed, const std::string& name);
    const std::vector<SpeedDependentAnimation>& GetSpeedDependentAnimations() const { return m_SpeedAnimations; }

    void SetUsageFrustumCulling(bool on);
    bool GetUsageFrustumCulling() const { return m_bFrustumCulling; }
    void UpdateBoundingBox();
    const D3DXVECTOR3* GetBoundingBox() const { return m_BoundingBox; }
    bool IsInViewFrustum();
    bool LyingInFrustum();

    // Copies the movement, turning, collision, culling and scale settings, nothing else.
    void CopySettings(const CUnit& other);

    // Shows or hides the model: its root's flag (when the root is a geometry object) and the
    // mesh object's, each with their geometry children.
    void SetVisible(bool visible);

    bool SetAccelerationType(const std::string& type);
    AccelerationType GetAccelerationType() const { return m_AccelerationType; }
    void SetVariable(const std::string& name, const std::string& value) { m_Variables[name] = value; }
    bool GetVariable(const std::string& name, std::string* value) const;
    const std::map<std::string, std::string>& GetVariables() const { return m_Variables; }

    void AddAnimationToSet(const std::string& name);
    void ClearAnimationSet();
    std::string GetCurrentSetAnimation() const;
    size_t GetNumAnimationsInSet() const { return m_AnimationSet.size(); }
    int GetNumAnimationsInSetName(const std::string& name) const;
    void AddSetAnimationParameters(const std::string& name, float first, float second);
    void SetCollisionExternalAnimation(const AnimationController::StartParameters& parameters);

    void DrawDebugInfo();
    void DrawBoundingBox();
    void AddDebugString(const std::string& text) { m_DebugStrings.push_back(text); }

    // Movement steps, one frame each, called by the behaviour coroutine.
    void MoveTo(const D3DXVECTOR3& target);
    void FollowPath(const D3DXVECTOR3& target);
    void FollowRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    void Move();
    bool OnPosition() const { return m_bOnPosition; }

    // Turning: the logical direction jumps, the displayed angle follows at the turning rate.
    bool TurnToPoint(const D3DXVECTOR3& point);
    bool TurnToPathDirection(const D3DXVECTOR3& target);
    void TurnToPositionAtOnce(const D3DXVECTOR3& point);
    void TurnByAngle(float radians);

    // Placing; failures are logged and leave the unit where it was.
    bool SetPosition(const D3DXVECTOR3& point);
    void ForceSetPosition(const D3DXVECTOR3& point);
    bool SetRandomPosition(const D3DXVECTOR3& centre, float radius);
    bool SetPositionOnPath(float distance);
    void SetCustomPath(const std::string& name);
    bool BuildIntermediatePath(const std::string& name, float* value);
    bool FindRandomSurfacePosition(D3DXVECTOR3* point);
    // The object is re-parented under the root dummy (or back to the scene root) keeping its
    // place in the world; an object that is the root dummy or one of its ancestors is refused.
    bool LinkObject(Object* object);
    bool UnlinkObject(Object* object);

    // The steps' parts.
    void UpdateSpeed();
    void UpdateTransform(float previousHeight);
    // Moves the heading by the step towards the target the short way round, never past it.
    float StepAngle(float target, float step);
    float RotateTowards(float target);
    float TurnTowards(float target);
    bool DetectCollisions();
    bool PushLowerPriority(CUnit* other);
    bool PushTo(const D3DXVECTOR3& point);
    void ResolveBlocking(float stepLength);
    int32_t GetSideOf(CUnit* other);
    bool BuildAvoidArc(float stepLength, CUnit* other, int32_t side);
    CUnit* FindOncomingUnit();
    bool IsOncoming(const CUnit* other) const;
    void RotateDirection(float sign);
    bool IsInFOV(const CUnit* other) const;

    // The manager's collision step.
    void SlowDown(float factor);
    void Stop();
    void RestoreMovement();
    void Avoid(const D3DXVECTOR3& sideOffset);
    float GetUndisturbedSpeed() const { return m_bHeld ? m_fSavedSpeed : m_fSpeed; }
    bool IsHeld() const { return m_bHeld; }
    bool IsDetouring() const { return m_bDetouring; }
    const std::vector<CUnit*>& GetCollidingUnits() const { return m_CollidingUnits; }
    CUnit* GetBlockingUnit() const;
    float GetRadiusScale() const { return m_fRadiusScale; }
    float GetResumeTime() const { return m_fResumeTime; }
    const D3DXVECTOR3& GetDestination() const { return m_Destination; }
    float GetPathDistance() const { return m_fPathDistance; }
    void SetSmoothRotation(bool on) { m_bSmoothRotation = on; }
    void SetPositionFromSurface(bool on);
    void SetAllowAvoidingCollisions(bool on) { m_bAllowAvoidingCollisions = on; }
    void SetAllowPriorityWhileResolving(bool on) { m_bAllowPriorityWhileResolving = on; }
    int32_t GetSide() const { return m_nSide; }
    void SetSide(int32_t side) { m_nSide = side; }

    // Plain settings.
    float GetSpeed() const { return m_fSpeed; }
    void SetSpeed(float speed) { m_fSpeed = speed; }
    float GetRadius() const { return m_fRadius; }
    void SetRadius(float radius) { m_fRadius = radius; }
    float GetScale() const { return m_fScale; }
    void SetScale(float scale) { m_fScale = scale; }
    float GetRotationSpeed() const { return m_fRotationSpeed; }
    void SetRotationSpeed(float radiansPerSecond) { m_fRotationSpeed = radiansPerSecond; }
    float GetHeightChangeSpeed() const { return m_fHeightChangeSpeed; }
    void SetHeightChangeSpeed(float speed) { m_fHeightChangeSpeed = speed; }
    float GetFieldOfView() const { return m_fFieldOfView; }
    void SetFieldOfView(float radians) { m_fFieldOfView = radians; }
    UnitState GetState() const { return m_State; }
    void SetState(UnitState state) { m_State = state; }
    bool GetCollisionDetected() const { return m_bCollisionDetected; }
    bool GetPushLowerPriority() const { return m_bPushLowerPriority; }
    void SetPushLowerPriority(bool on) { m_bPushLowerPriority = on; }
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    void SetOutputDebugInfo(bool on) { m_bOutputDebugInfo = on; }
    bool GetUseAnimationSet() const { return m_bUseAnimationSet; }
    void SetUseAnimationSet(bool on);
    bool GetAnimationSetLoop() const { return m_bAnimationSetLoop; }
    void SetAnimationSetLoop(bool on);
    bool GetUseAcceleration() const { return m_bUseAcceleration; }
    void SetUseAcceleration(bool on);
    bool GetUseRotationAcceleration() const { return m_bUseRotationAcceleration; }
    void SetUseRotationAcceleration(bool on);
    float GetMaxSpeed() const { return m_fMaxSpeed; }
    void SetMaxSpeed(float speed) { m_fMaxSpeed = speed; }
    float GetMinSpeed() const { return m_fMinSpeed; }
    void SetMinSpeed(float speed) { m_fMinSpeed = speed; }
    float GetAccelerationDist() const { return m_fAccelerationDist; }
    void SetAccelerationDist(float distance);
    float GetDecelerationDist() const { return m_fDecelerationDist; }
    void SetDecelerationDist(float distance);
    float GetMaxRotationSpeed() const { return m_fMaxRotationSpeed; }
    void SetMaxRotationSpeed(float speed) { m_fMaxRotationSpeed = speed; }
    float GetMinRotationSpeed() const { return m_fMinRotationSpeed; }
    void SetMinRotationSpeed(float speed) { m_fMinRotationSpeed = speed; }
    float GetRotationAccelerationAngle() const { return m_fRotationAccelerationAngle; }
    void SetRotationAccelerationAngle(float angle) { m_fRotationAccelerationAngle = angle; }
    float GetRotationDecelerationAngle() const { return m_fRotationDecelerationAngle; }
    void SetRotationDecelerationAngle(float angle) { m_fRotationDecelerationAngle = angle; }
    float GetDestSpeed() const { return m_fDestSpeed; }
    void SetDestSpeed(float speed);
    // Degrees in, radians kept.
    void SetUserAngles(float x, float y, float z);
    const D3DXVECTOR3& GetUserAngles() const { return m_UserAngles; }
    float GetBoundingBoxScale() const { return m_fBoundingBoxScale; }
    void SetBoundingBoxScale(float scale);
    int32_t GetScriptObjectReference() const { return m_nScriptObjectReference; }
    void SetScriptObjectReference(int32_t reference) { m_nScriptObjectReference = reference; }
    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    float GetAngle() const { return m_fAngle; }
    CLocalTimer& GetClock() { return m_Clock; }

    // The script class "Unit": its methods read their arguments last first and report every
    // failure as a log line with the unit's name line where one belongs.
    int Lua_SetPosition(lua_State* state);
    int Lua_ForceSetPosition(lua_State* state);
    int Lua_SetRandomPosition(lua_State* state);
    int Lua_GetPosition(lua_State* state);
    int Lua_GetDirection(lua_State* state);
    int Lua_GetName(lua_State* state);
    int Lua_AddSkeletalAnimation(lua_State* state);
    int Lua_AddMeshAnimation(lua_State* state);
    int Lua_AddMatrixAnimation(lua_State* state);
    int Lua_StartUnblockedAnimation(lua_State* state);
    int Lua_StartUnblockedAnimationBlending(lua_State* state);
    int Lua_GetAnimationLength(lua_State* state);
    int Lua_StopAnimation(lua_State* state);
    int Lua_IsAnimationStarted(lua_State* state);
    int Lua_BuildPath(lua_State* state);
    int Lua_FollowPath(lua_State* state);
    int Lua_FollowRoundPath(lua_State* state);
    int Lua_FollowRoundPathPos(lua_State* state);
    int Lua_MoveTo(lua_State* state);
    int Lua_Move(lua_State* state);
    int Lua_OnPosition(lua_State* state);
    int Lua_TurnToObject(lua_State* state);
    int Lua_c_TurnToUnit(lua_State* state);
    int Lua_TurnToPosition(lua_State* state);
    int Lua_TurnToPositionAtOnce(lua_State* state);
    int Lua_TurnToPathDirection(lua_State* state);
    int Lua_GetDistanceToUnit(lua_State* state);
    int Lua_GetDistanceToObject(lua_State* state);
    int Lua_Link(lua_State* state);
    int Lua_Unlink(lua_State* state);
    int Lua_SetSpeed(lua_State* state);
    int Lua_GetSpeed(lua_State* state);
    int Lua_SetUseSmoothRotation(lua_State* state);
    int Lua_SetRotationSpeed(lua_State* state);
    int Lua_GetRotationSpeed(lua_State* state);
    int Lua_SetZPosChangeSpeed(lua_State* state);
    int Lua_GetZPosChangeSpeed(lua_State* state);
    int Lua_GetRadius(lua_State* state);
    int Lua_SetRadius(lua_State* state);
    int Lua_SetGetPositionFromSurface(lua_State* state);
    int Lua_SetAllowPriorityWhileResolving(lua_State* state);
    int Lua_SetAnimationSpeed(lua_State* state);
    int Lua_OutputDebugInfo(lua_State* state);
    int Lua_AddDebugString(lua_State* state);
    int Lua_AllowAvoidingCollisions(lua_State* state);
    int Lua_SetVisible(lua_State* state);
    int Lua_SetMaxSpeed(lua_State* state);
    int Lua_SetMinSpeed(lua_State* state);
    int Lua_SetAccelerationDist(lua_State* state);
    int Lua_SetDecelerationDist(lua_State* state);
    int Lua_SetUseAcceleration(lua_State* state);
    int Lua_SetAccelerationType(lua_State* state);
    int Lua_SetDestSpeed(lua_State* state);
    int Lua_SetMaxRotSpeed(lua_State* state);
    int Lua_SetMinRotSpeed(lua_State* state);
    int Lua_SetRotAccelerationDist(lua_State* state);
    int Lua_SetRotDecelerationDist(lua_State* state);
    int Lua_SetUseRotAcceleration(lua_State* state);
    int Lua_IsValidSurfacePosition(lua_State* state);
    int Lua_PushLowerPriorityFromPath(lua_State* state);
    int Lua_SetUsageFrustumCulling(lua_State* state);
    int Lua_LyingInFrustum(lua_State* state);
    int Lua_SetBoundingBoxScale(lua_State* state);
    int Lua_GetRandomSurfacePosition(lua_State* state);
    int Lua_GetRandomSurfacePositionEx(lua_State* state);
    int Lua_GetPathLength(lua_State* state);
    int Lua_GetPositionOnPath(lua_State* state);
    int Lua_SetPositionOnPath(lua_State* state);
    int Lua_SetCustomPath(lua_State* state);
    int Lua_SetPathLoop(lua_State* state);
    int Lua_BuildIntermediatePath(lua_State* state);
    int Lua_AddSpeedDependentAnimation(lua_State* state);
    int Lua_GetNearestUnit(lua_State* state);
    int Lua_IsInFOV(lua_State* state);
    int Lua_SetFOV(lua_State* state);
    int Lua_GetGeomObjectName(lua_State* state);
    int Lua_GetRootDummyName(lua_State* state);
    int Lua_SetVariable(lua_State* state);
    int Lua_GetVariable(lua_State* state);
    int Lua_SetCollisionExternalAnimation(lua_State* state);
    int Lua_EnableCollisionExtarnalAnimation(lua_State* state);
    int Lua_GetRandomSurfacePositionCollection(lua_State* state);
    int Lua_SetUseSmoothPath(lua_State* state);
    int Lua_SetScale(lua_State* state);
    int Lua_GetScale(lua_State* state);
    int Lua_SetUseAnimationSet(lua_State* state);
    int Lua_AddAnimationToSet(lua_State* state);
    int Lua_ClearAnimationSet(lua_State* state);
    int Lua_AddSetAnimationParameters(lua_State* state);
    int Lua_GetAnimationSpeed(lua_State* state);
    int Lua_SetAnimationSetLoop(lua_State* state);
    int Lua_GetNumAnimationsInSet(lua_State* state);
    int Lua_GetNumAnimationsInSetName(lua_State* state);
    int Lua_GetCurrentSetAnimation(lua_State* state);
    int Lua_AddCoroutine(lua_State* state);
    int Lua_GetUnitState(lua_State* state);
    int Lua_WasCollisionDetected(lua_State* state);
    int Lua_SetUserAngles(lua_State* state);
    int Lua_SetUserAngleX(lua_State* state);
    int Lua_SetUserAngleY(lua_State* state);
    int Lua_SetUserAngleZ(lua_State* state);
    int Lua_GetCurrentMoveSpeed(lua_State* state);
    int Lua_TurnByAngle(lua_State* state);
    int Lua_SetPositionFromObject(lua_State* state);

private:
    // Logs the method's message, and the unit-name line when asked.
    void LogBad(const char* message, bool nameLine = true) const;
    // The one argument of a setter; stackName null: no stack check. False after the log line.
    bool ReadNumberArgument(lua_State* state, const char* message, const char* stackName, float* value);
    bool ReadBoolArgument(lua_State* state, const char* message, const char* stackName, bool* value);
    // The start of MoveTo and FollowRoundPath (avoid ends) and of FollowPath: false while
    // waiting for the resume time.
    bool MovementPrelude(bool endAvoid);
    // One step along the path in state Moving, ending at end when the path is done.
    void StepMoving(const D3DXVECTOR3& end, bool handleCollisions);
    // One step in state Resolve; rebuild builds the way on to the destination.
    template <class Rebuild>
    void StepResolving(Rebuild rebuild, bool clearDestination, bool roundPath, bool handleCollisions);
    void HandleBlocking(float stepLength, float savedDistance, const D3DXVECTOR3& savedPosition,
                        const D3DXVECTOR3& savedDirection);
    void UpdateCrowd();
    void WriteTurnMatrix(float angle);
    bool PlaceAt(const D3DXVECTOR3& candidate, D3DXVECTOR3* placed);
    void CreateCoroutineAs(lua_State* state, const std::string& function, const std::string& globalName,
                           const char* failureFormat);
    void PushScriptObject(lua_State* state);
    void ResumeCoroutines(lua_State* state);
    void UpdateAnimationSet();
    // The next current entry of the set; empty at the end.
    std::string AdvanceAnimationSet();
    bool IsSetAnimationPlaying(const AnimationController::Animation& animation) const;
    void DrawAnimationSetDebug(const std::string& current);
    void ApplyCulling(bool visible);
    void RefreshSkeleton();
    void UpdateSpeedDependentAnimations();
    void UpdateCollisionAnimation();

    // Identity and links.
    std::string m_strName;
    Object* m_pRootDummy = nullptr;
    GeomObject* m_pMesh = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController* m_pAnimationController = nullptr;
    UnitManager* m_pManager = nullptr;
    RegularNet* m_pSurface = nullptr;
    float m_fRadius = 0.0f;
    CPath m_Path;

    // Motion.
    float m_fSpeed = 10.0f;
    float m_fPathDistance = 0.0f;
    int32_t m_nPriority = 0;
    float m_fStateTime = 0.0f;
    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Destination{kUnset, kUnset, kUnset};
    D3DXVECTOR3 m_Direction{1.0f, 0.0f, 0.0f};
    CLocalTimer m_Clock;
    std::vector<UnitCoroutine> m_Coroutines;
    float m_fResumeTime = 0.0f;
    bool m_bOnPosition = true;
    bool m_bSmoothRotation = true;
    float m_fAngle = kUnset;
    float m_fRotationSpeed = 1.5707964f;
    float m_fHeightChangeSpeed = 0.0f;
    UnitState m_State = UnitState::Moving;
    int32_t m_nSide = 1;
    std::vector<CUnit*> m_CollidingUnits;
    bool m_bPositionFromSurface = true;
    bool m_bAllowPriorityWhileResolving = false;
    D3DXVECTOR3 m_RoundPathCentre{kUnset, kUnset, kUnset};
    D3DXVECTOR3 m_RoundPathDestination{kUnset, kUnset, kUnset};
    bool m_bOutputDebugInfo = false;
    bool m_bAllowAvoidingCollisions = false;
    float m_fAvoidTimeLimit = 0.0f;
    bool m_bUseAcceleration = false;
    AccelerationType m_AccelerationType = AccelerationType::Automatic;
    float m_fStartSpeed = 10.0f;
    float m_fDestSpeed = 10.0f;
    float m_fMaxSpeed = 10.0f;
    float m_fMinSpeed = 1.0f;
    float m_fAccelerationDist = 10.0f;
    float m_fDecelerationDist = 10.0f;
    bool m_bUseRotationAcceleration = false;
    float m_fMaxRotationSpeed = 1.5707964f;
    float m_fMinRotationSpeed = 0.15707964f;
    float m_fRotationAccelerationAngle = 0.7853982f;
    float m_fRotationDecelerationAngle = 0.7853982f;
    D3DXVECTOR3 m_TurnStartDirection{kUnset, kUnset, kUnset};
    bool m_bCollisionDetected = false;
    bool m_bPushLowerPriority = false;
    bool m_bFrustumCulling = false;
    bool m_bInFrustum = true;
    float m_fBoundingBoxScale = 1.0f;
    D3DXVECTOR3 m_BoundingBox[8];
    std::vector<SpeedDependentAnimation> m_SpeedAnimations;
    float m_fFieldOfView = 1.5707964f;
    std::map<std::string, std::string> m_Variables;
    bool m_bCollisionAnimationActive = false;
    bool m_bRestoreAnimation = false;
    AnimationController::StartParameters m_LastAnimation;
    bool m_bCollisionAnimationEnabled = false;
    AnimationController::StartParameters m_CollisionAnimation;
    float m_fScale = 1.0f;
    std::list<std::string> m_AnimationSet;
    std::list<std::string>::iterator m_CurrentSetEntry;
    std::map<std::string, std::pair<float, float>> m_SetParameters;
    AnimationController::StartParameters m_SetAnimation;
    bool m_bUseAnimationSet = false;
    bool m_bSetAnimationStarted = false;
    bool m_bAnimationSetLoop = false;
    std::vector<std::string> m_DebugStrings;
    D3DXVECTOR3 m_UserAngles{0.0f, 0.0f, 0.0f};
    int32_t m_nScriptObjectReference = -1;
    float m_fRadiusScale = 1.0f;
    bool m_bNearUnit = false;
    std::set<CUnit*> m_NearUnits;
    float m_fShrinkTime = 0.0f;
    float m_fWaitTime = 0.0f;
    float m_fSavedSpeed = 0.0f;
    bool m_bHeld = false;
    bool m_bDetouring = false;
    bool m_bMarkedForDeletion = false;
};

template <> struct LuaClassTraits<CUnit>
{
    static constexpr const char* kName = "Unit";
    static constexpr const char* kDeletedMessage = "Error: the unit of this script object was deleted.\n";
    static const LuaMethodEntry<CUnit>* Methods();
    static CUnit* Create(lua_State*) { return new CUnit(); }
    static void Destroy(CUnit* unit) { delete unit; }
};

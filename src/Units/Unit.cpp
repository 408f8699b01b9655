/*
 * Drives one scripted, animated character each frame and keeps the state the rest of the unit code
 * reads: position, speed, direction, bounding box, visibility, the animation set and a list of Lua
 * coroutines. Update fixes the order of the per-frame work: the animation set runs first and
 * writes m_fSpeed, then the coroutines run, and then culling, skeleton refresh, speed-dependent
 * animation rates, collision animation and debug drawing follow. Coroutines are made from
 * functions on a global Lua table named after the unit, kept in the registry, and resumed each
 * frame with that same table as their argument. The animation set is a list of animation names
 * played one after another, with the unit's speed blended between two values given per name.
 */
#include "Unit.h"

#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Log.h"
#include "RegularNet.h"
#include "UnitManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
const float kBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// A point counts as unset only when all three coordinates equal CUnit::kUnset; if any one
// coordinate differs, the point is set.
bool IsSet(const D3DXVECTOR3& point)
{
    return !(point.x == CUnit::kUnset && point.y == CUnit::kUnset && point.z == CUnit::kUnset);
}

} // namespace

// Any value outside the three listed cases gets an empty string, so the debug text always has
// something to print.
const char* UnitStateText(UnitState state)
{
    switch (state) {
    case UnitState::Moving:
        return "Moving";
    case UnitState::Resolve:
        return "Resolve";
    case UnitState::Avoid:
        return "Avoid";
    }
    return "";
}

CUnit::CUnit() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    // The direction takes x from the second rand() and y from the first, each divided by 32767,
    // with z at 0; for example r1 = 0 and r2 = 32767 give (1, 0, 0). When both are 0 the vector
    // has length 0, normalising is skipped and m_Direction keeps its initial value.
    const int r1 = std::rand();
    const int r2 = std::rand();
    D3DXVECTOR3 direction(static_cast<float>(r2) / 32767.0f, static_cast<float>(r1) / 32767.0f, 0.0f);
    if (D3DXVec3Length(&direction) > 0.0f)
        D3DXVec3Normalize(&m_Direction, &direction);
    // The unit owns this controller; the destructor deletes it.
    m_pAnimationController = new AnimationController();
    for (D3DXVECTOR3& corner : m_BoundingBox)
        corner = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // The set is still empty here, so the current entry starts at end and GetCurrentSetAnimation
    // returns an empty name.
    m_CurrentSetEntry = m_AnimationSet.begin();
    m_Clock.SetTime(0.0f);
}

CUnit::~CUnit()
{
    // The unit is hidden first and then dropped from its manager, so the manager no longer holds
    // this unit once the controller is deleted.
    SetVisible(false);
    if (m_pManager)
        m_pManager->RemoveUnit(this);
    if (m_bOutputDebugInfo)
        LogPrintf(&g_Log, "\tUnit \"%s\" deleted.\n", m_strName.c_str());
    delete m_pAnimationController;
}

void CUnit::SetVisible(bool visible)
{
    // A plain dummy has no visible flag of its own: only a geometry root is written.
    if (m_pRootDummy && m_pRootDummy->GetType() == Object::TypeGeometry)
        static_cast<GeomObject*>(m_pRootDummy)->SetVisible(visible, true);
    if (m_pMesh)
        m_pMesh->SetVisible(visible, true);
}

void CUnit::SetRootDummy(Object* root)
{
    m_pRootDummy = root;
    if (root)
        m_Position = D3DXVECTOR3(root->GetWorldMatrix()._41, root->GetWorldMatrix()._42, root->GetWorldMatrix()._43);
}

void CUnit::SetMesh(GeomObject* mesh)
{
    m_pMesh = mesh;
    if (mesh) {
        D3DXVECTOR3 minimum, maximum;
        mesh->GetBoundingBoxMin(&minimum, false);
        mesh->GetBoundingBoxMax(&maximum, false);
        // The radius is half of the larger of the x and y extents; z is ignored. For example, min
        // (-2, -1) and max (2, 3) give max(2, 2) = 2.
        m_fRadius = std::max((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f);
    }
    // This runs even when mesh is null, but UpdateBoundingBox returns early in that case, so the
    // old corners stay.
    UpdateBoundingBox();
}

void CUnit::SetSurface(RegularNet* net)
{
    m_pSurface = net;
    // The path searches and follows the same net as the unit.
    m_Path.SetNet(net);
    if (net)
        m_fHeightChangeSpeed = (net->GetGrid().GetCellX() + net->GetGrid().GetCellY()) / 2.0f;
}

void CUnit::CreateCoroutineAs(lua_State* state, const std::string& function, const std::string& globalName,
                              const char* failureFormat)
{
    lua_getfield(state, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(state, -1, "create");
    lua_remove(state, -2);
    // The stack now holds coroutine.create; next comes the unit's global table. If that table is
    // nil, nil is passed in place of the function.
    lua_getfield(state, LUA_GLOBALSINDEX, m_strName.c_str());
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_pushnil(state);
    } else {
        lua_getfield(state, -1, function.c_str());
        lua_remove(state, -2);
    }
    // One argument and one result. On failure, the error message is what is left on top of the
    // stack.
    if (lua_pcall(state, 1, 1, 0) != 0) {
        LogPrintf(&g_Log, failureFormat, m_strName.c_str(), function.c_str());
        const char* message = lua_tostring(state, -1);
        LogPrintf(&g_Log, "LUA: %s\n", message ? message : "");
    }
    // luaL_ref pops whatever is on top, whether that is the new coroutine or the error message,
    // and stores it in the registry. It is then pushed again so it can also be published as a
    // global.
    const int reference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    lua_setfield(state, LUA_GLOBALSINDEX, globalName.c_str());
    m_Coroutines.push_back(UnitCoroutine{globalName, reference});
}

void CUnit::CreateCoroutine(lua_State* state, const std::string& function)
{
    // Every call uses the same global name "<name>_coroutine", so a second call overwrites the
    // global but still adds a second entry to m_Coroutines.
    CreateCoroutineAs(state, function, m_strName + "_coroutine",
                      "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::AddCoroutine(lua_State* state, const std::string& function)
{
    char globalName[512];
    // Names are numbered by the count after adding: with two coroutines already stored, the new
    // one is "<name>_coroutine3".
    std::snprintf(globalName, sizeof(globalName), "%s_coroutine%zd", m_strName.c_str(),
                  static_cast<std::ptrdiff_t>(m_Coroutines.size() + 1));
    CreateCoroutineAs(state, function, globalName, "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::PushScriptObject(lua_State* state)
{
    // -1 means no reference yet. The unit's global table is looked up once and cached, so
    // replacing that global later does not change what coroutines receive.
    if (m_nScriptObjectReference == -1) {
        lua_getfield(state, LUA_GLOBALSINDEX, m_strName.c_str());
        m_nScriptObjectReference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_nScriptObjectReference);
}

void CUnit::ResumeCoroutines(lua_State* state)
{
    // A manager can provide its own resume function through a registry reference. Without a
    // manager, or when the reference is -1, the global coroutine.resume is used.
    const int32_t resume = m_pManager ? m_pManager->GetResumeReference() : -1;
    for (const UnitCoroutine& coroutine : m_Coroutines) {
        // top is saved so that lua_settop can discard every result and error value after each
        // resume, whatever the call left behind.
        const int top = lua_gettop(state);
        if (resume == -1) {
            lua_getfield(state, LUA_GLOBALSINDEX, "coroutine");
            lua_getfield(state, -1, "resume");
            lua_remove(state, -2);
        } else {
            lua_rawgeti(state, LUA_REGISTRYINDEX, resume);
        }
        lua_rawgeti(state, LUA_REGISTRYINDEX, coroutine.reference);
        PushScriptObject(state);
        if (lua_pcall(state, 2, LUA_MULTRET, 0) != 0) {
            LogPrintf(&g_Log, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            const char* message = lua_tostring(state, -1);
            LogPrintf(&g_Log, "LUA: %s\n", message ? message : "");
        } else if (lua_gettop(state) - top == 2 && lua_isboolean(state, top + 1) && !lua_toboolean(state, top + 1)) {
            LogPrintf(&g_Log, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            const char* message = lua_tostring(state, top + 2);
            LogPrintf(&g_Log, "LUA: %s\n", message ? message : "");
        }
        lua_settop(state, top);
        // A script can mark the unit for deletion while it runs, and the remaining coroutines are
        // then skipped.
        if (m_bMarkedForDeletion)
            break;
    }
}

void CUnit::Update(lua_State* state)
{
    // The animation set goes first because it writes m_fSpeed, which the scripts and
    // UpdateSpeedDependentAnimations then read.
    UpdateAnimationSet();
    ResumeCoroutines(state);
    if (m_bMarkedForDeletion)
        return;
    if (m_bFrustumCulling) {
        // m_bInFrustum is refreshed here before RefreshSkeleton tests it. With culling off, it
        // keeps its last value.
        m_bInFrustum = IsInViewFrustum();
        ApplyCulling(m_bInFrustum);
    }
    RefreshSkeleton();
    UpdateSpeedDependentAnimations();
    UpdateCollisionAnimation();
    if (m_bOutputDebugInfo)
        DrawDebugInfo();
    // Debug strings last one frame: they are drawn above and then dropped, so they must be added
    // again every frame.
    m_DebugStrings.clear();
}

void CUnit::ForgetUnit(const CUnit* unit)
{
    // Every occurrence is removed from the colliding list, and the unit is also removed from the
    // near set.
    m_CollidingUnits.erase(std::remove(m_CollidingUnits.begin(), m_CollidingUnits.end(), unit), m_CollidingUnits.end());
    m_NearUnits.erase(const_cast<CUnit*>(unit));
}

void CUnit::ApplyCulling(bool visible)
{
    if (m_pMesh)
        m_pMesh->SetVisible(visible, true);
    m_pAnimationController->SetSkinningActive(visible);
}

void CUnit::RefreshSkeleton()
{
    if (!m_pMesh || !m_pRootDummy || !m_pMesh->IsVisible() || !m_bInFrustum)
        return;
    bool softwareSkinned = false;
    // The refresh is needed only when at least one sub-mesh is skinned in software; if all
    // sub-meshes use hardware skinning, the function returns.
    for (unsigned i = 0; i < m_pMesh->GetNumMeshes(); ++i)
        softwareSkinned = softwareSkinned || !m_pMesh->GetMesh(i)->IsHardwareSkinningEnabled();
    if (!softwareSkinned)
        return;
    // Skinning is switched off while the root's transforms are rebuilt from the parent's world
    // matrix, or from identity when there is no parent, and switched back on afterwards.
    m_pAnimationController->SetSkinningActive(false);
    D3DXMATRIX parentWorld;
    if (m_pRootDummy->GetParent())
        parentWorld = m_pRootDummy->GetParent()->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    m_pRootDummy->UpdateTransform(parentWorld);
    m_pRootDummy->Update();
    m_pAnimationController->SetSkinningActive(true);
}

void CUnit::UpdateSpeedDependentAnimations()
{
    AnimationController::Animation* current = m_pAnimationController->GetCurrentAnimation();
    for (const SpeedDependentAnimation& entry : m_SpeedAnimations) {
        // The rate is the unit's speed over the base speed, divided by the scale when the scale is
        // positive. For example, speed 3, base 1.5 and scale 2 give 1.
        float speed = m_fSpeed / entry.baseSpeed;
        if (m_fScale > 0.0f)
            speed /= m_fScale;
        entry.animation->speed = speed;
        // Every entry stores its new rate, but only the current animation's playing track is
        // changed at once.
        if (entry.animation != current)
            continue;
        if (entry.animation->kind == MeshAnimation) {
            if (m_pMesh && m_pMesh->GetMeshTrack().IsPlaying())
                m_pMesh->GetMeshTrack().SetSpeed(speed);
        } else if (entry.animation->object->IsAnimationPlaying(entry.animation->kind == SkeletalAnimation)) {
            entry.animation->object->SetAnimationSpeed(speed, entry.animation->kind == SkeletalAnimation);
        }
    }
}

void CUnit::UpdateCollisionAnimation()
{
    // This runs only when the collision animation is enabled and either a collision animation is
    // active or a restore is pending.
    if (!(m_bCollisionAnimationActive || m_bRestoreAnimation) || !m_bCollisionAnimationEnabled)
        return;
    // A pending restore takes precedence: it restarts the last animation once and clears the flag.
    // Otherwise the collision animation is started unless it is already running.
    if (m_bRestoreAnimation) {
        m_pAnimationController->Start(m_LastAnimation);
        m_bRestoreAnimation = false;
    } else if (!m_pAnimationController->IsAnimationStarted(m_CollisionAnimation.name)) {
        m_pAnimationController->Start(m_CollisionAnimation);
    }
}

bool CUnit::IsSetAnimationPlaying(const AnimationController::Animation& animation) const
{
    if (animation.kind == MeshAnimation)
        return m_pMesh && m_pMesh->GetMeshTrack().IsPlaying();
    return animation.object->IsAnimationPlaying(false);
}

std::string CUnit::AdvanceAnimationSet()
{
    // When looping, the entry moves forward and wraps to the first one after the last. For
    // example, in [A, B] at B it moves to A.
    if (m_bAnimationSetLoop) {
        if (m_CurrentSetEntry != m_AnimationSet.end())
            ++m_CurrentSetEntry;
        if (m_CurrentSetEntry == m_AnimationSet.end())
            m_CurrentSetEntry = m_AnimationSet.begin();
    } else {
        // Without looping, the front entry is removed and the front becomes current; the name is
        // empty once the set runs out.
        if (!m_AnimationSet.empty())
            m_AnimationSet.pop_front();
        m_CurrentSetEntry = m_AnimationSet.begin();
    }
    return GetCurrentSetAnimation();
}

void CUnit::UpdateAnimationSet()
{
    if (!m_bUseAnimationSet || m_AnimationSet.empty())
        return;
    std::string name = GetCurrentSetAnimation();
    AnimationController::Animation* animation = m_pAnimationController->FindAnimation(name);
    if (!animation)
        return;
    const float elapsed = static_cast<float>(m_Clock.GetFrameTime());
    bool start = true;
    float offset = 0.0f;
    // Case one is a set animation that is still playing. It is restarted only when this frame
    // would run past its end.
    if (m_pAnimationController->GetCurrentAnimation() && IsSetAnimationPlaying(*animation)) {
        const float length = m_pAnimationController->GetAnimationLength(name);
        const float progress = m_pAnimationController->GetAnimationProgress(name);
        // The time left is length × (1 − progress). For example, length 2 and progress 0.9 leave
        // 0.2; with 0.5 elapsed, the overshoot is 0.3, and a next animation at speed 2 starts with
        // an offset of 0.6.
        const float remaining = length - progress * length;
        if (elapsed > remaining) {
            const float overshoot = elapsed - remaining;
            m_bSetAnimationStarted = false;
            name = AdvanceAnimationSet();
            if (name.empty())
                return;
            const AnimationController::Animation* next = m_pAnimationController->FindAnimation(name);
            offset = next ? overshoot * next->speed : overshoot;
        } else {
            start = false;
        }
    } else if (m_bSetAnimationStarted) {
        // Case two is an animation that has already stopped. The time past its end is clock time −
        // start time − length + frame time, scaled by the finished animation's speed. For example,
        // 10 − 7 − 2.5 + 0.1 = 0.6.
        const float sinceEnd = static_cast<float>(m_pAnimationController->GetClockTime()) - m_SetAnimation.startTime -
                               m_pAnimationController->GetAnimationLength(name) + elapsed;
        const float t = sinceEnd * animation->speed;
        m_bSetAnimationStarted = false;
        name = AdvanceAnimationSet();
        if (name.empty())
            return;
        offset = t;
    }
    // Case three (nothing playing and nothing started) also ends here, and starts the current
    // entry from offset 0.
    if (start) {
        m_SetAnimation = AnimationController::StartParameters();
        m_SetAnimation.name = name;
        m_SetAnimation.cycles = 1;
        m_SetAnimation.timeOffset = offset;
        m_pAnimationController->Start(m_SetAnimation);
        m_bSetAnimationStarted = true;
    }
    const float progress = m_pAnimationController->GetAnimationProgress(name);
    // operator[] adds (0, 0) for a name without parameters, so such an animation drives the speed
    // to 0.
    const std::pair<float, float>& parameters = m_SetParameters[name];
    // The speed moves linearly from the first value to the second as progress goes from 0 to 1,
    // and is clamped at 0. For example, values 2 and 4 at progress 0.25 give 2.5.
    m_fSpeed = std::max(0.0f, (1.0f - progress) * parameters.first + progress * parameters.second);
    if (m_bOutputDebugInfo)
        DrawAnimationSetDebug(name);
}

void CUnit::DrawAnimationSetDebug(const std::string& current)
{
    if (!m_pManager)
        return;
    // The manager assigns each unit its own column, so overlays of several units do not overlap.
    const unsigned x = m_pManager->GetDebugColumn(this);
    CDebugInfo& overlay = CDebugInfo::GetInstance();
    char text[512];
    overlay.AddText(x, 90, m_strName.c_str(), kWhite, false);
    std::snprintf(text, sizeof(text), "Num animations in set: %zd", static_cast<std::ptrdiff_t>(m_AnimationSet.size()));
    overlay.AddText(x, 100, text, kWhite, false);
    const int filled = static_cast<int>(m_pAnimationController->GetAnimationProgress(current) * 100.0f);
    std::string bar = "[[[";
    for (int i = 0; i < 100; ++i)
        bar += i <= filled ? '|' : ' ';
    bar += "]]]";
    std::snprintf(text, sizeof(text), "%s, progress: %s", current.c_str(), bar.c_str());
    overlay.AddText(x, 110, text, kWhite, false);
    unsigned k = 0;
    for (const std::string& entry : m_AnimationSet) {
        const AnimationController::Animation* animation = m_pAnimationController->FindAnimation(entry);
        std::snprintf(text, sizeof(text), "%s (%f)", entry.c_str(), animation ? animation->speed : 0.0f);
        overlay.AddText(x, 130 + 10 * k++, text, kWhite, false);
    }
}

void CUnit::AddSpeedDependentAnimation(float baseSpeed, const std::string& name)
{
    // Zero and negative base speeds are refused. Values from above 0 up to 0.001, and NaN (which
    // fails both tests), become 0.001, so the rate division never divides by zero.
    if (baseSpeed <= 0.0f) {
        LogPrintf(&g_Log, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return;
    }
    if (!(baseSpeed > 0.001f))
        baseSpeed = 0.001f;
    AnimationController::Animation* animation = m_pAnimationController->FindAnimation(name);
    if (!animation) {
        LogPrintf(&g_Log, "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                  name.c_str(), m_strName.c_str());
        return;
    }
    // Adding the same animation again only updates its base speed.
    for (SpeedDependentAnimation& entry : m_SpeedAnimations)
        if (entry.animation == animation) {
            entry.baseSpeed = baseSpeed;
            return;
        }
    m_SpeedAnimations.push_back(SpeedDependentAnimation{animation, baseSpeed});
}

void CUnit::SetUsageFrustumCulling(bool on)
{
    m_bFrustumCulling = on;
    // Once culling is off, Update no longer calls ApplyCulling, so the mesh is shown and skinning
    // restored here. Turning culling on takes effect at the next Update.
    if (!on) {
        if (m_pMesh)
            m_pMesh->SetVisible(true, true);
        m_pAnimationController->SetSkinningActive(true);
    }
}

void CUnit::UpdateBoundingBox()
{
    if (!m_pMesh)
        return;
    D3DXVECTOR3 minimum, maximum;
    m_pMesh->GetLocalBoundingBoxMin(&minimum);
    m_pMesh->GetLocalBoundingBoxMax(&maximum);
    // Each side moves out by extent × (scale − 1) / 2. For example, min 0, max 2 and scale 1.5
    // give −0.5 and 2.5, a width of 3 = 2 × 1.5.
    const D3DXVECTOR3 grow = (maximum - minimum) * ((m_fBoundingBoxScale - 1.0f) / 2.0f);
    const D3DXVECTOR3 a = minimum - grow;
    const D3DXVECTOR3 b = maximum + grow;
    // Corners 0–3 go around the min-z face and corners 4–7 go around the max-z face in the same
    // order; the edge table in DrawBoundingBox depends on this order.
    m_BoundingBox[0] = D3DXVECTOR3(a.x, a.y, a.z);
    m_BoundingBox[1] = D3DXVECTOR3(b.x, a.y, a.z);
    m_BoundingBox[2] = D3DXVECTOR3(b.x, b.y, a.z);
    m_BoundingBox[3] = D3DXVECTOR3(a.x, b.y, a.z);
    m_BoundingBox[4] = D3DXVECTOR3(a.x, a.y, b.z);
    m_BoundingBox[5] = D3DXVECTOR3(b.x, a.y, b.z);
    m_BoundingBox[6] = D3DXVECTOR3(b.x, b.y, b.z);
    m_BoundingBox[7] = D3DXVECTOR3(a.x, b.y, b.z);
}

bool CUnit::IsInViewFrustum()
{
    // Before any camera has been applied there are no planes to test against.
    if (!m_pRootDummy || !Camera::GetCurrent())
        return true;
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoundingBox[i], &m_pRootDummy->GetWorldMatrix());
    // The box is rejected only when all eight corners lie on the non-positive side of one plane.
    // Any other case counts as inside.
    for (int p = 0; p < 6; ++p) {
        bool inside = false;
        for (const D3DXVECTOR3& corner : corners)
            inside =
                inside || planes[p].a * corner.x + planes[p].b * corner.y + planes[p].c * corner.z + planes[p].d > 0.0f;
        if (!inside)
            return false;
    }
    return true;
}

bool CUnit::LyingInFrustum()
{
    // With culling on, this returns the result stored by the last Update. Otherwise the test is
    // run now.
    return m_bFrustumCulling ? m_bInFrustum : IsInViewFrustum();
}

void CUnit::CopySettings(const CUnit& other)
{
    // Only these tuning and state values are copied; name, mesh, path, position, coroutines and
    // animations stay as they are.
    m_fSpeed = other.m_fSpeed;
    m_fStateTime = other.m_fStateTime;
    m_fResumeTime = other.m_fResumeTime;
    m_fAngle = other.m_fAngle;
    m_fRotationSpeed = other.m_fRotationSpeed;
    m_fHeightChangeSpeed = other.m_fHeightChangeSpeed;
    m_State = other.m_State;
    m_nSide = other.m_nSide;
    m_bPositionFromSurface = other.m_bPositionFromSurface;
    m_bAllowPriorityWhileResolving = other.m_bAllowPriorityWhileResolving;
    m_bOutputDebugInfo = other.m_bOutputDebugInfo;
    m_bAllowAvoidingCollisions = other.m_bAllowAvoidingCollisions;
    m_fAvoidTimeLimit = other.m_fAvoidTimeLimit;
    m_bUseAcceleration = other.m_bUseAcceleration;
    m_fMaxSpeed = other.m_fMaxSpeed;
    m_fMinSpeed = other.m_fMinSpeed;
    m_fAccelerationDist = other.m_fAccelerationDist;
    m_fDecelerationDist = other.m_fDecelerationDist;
    m_bUseRotationAcceleration = other.m_bUseRotationAcceleration;
    m_fMaxRotationSpeed = other.m_fMaxRotationSpeed;
    m_fMinRotationSpeed = other.m_fMinRotationSpeed;
    m_fRotationAccelerationAngle = other.m_fRotationAccelerationAngle;
    m_fRotationDecelerationAngle = other.m_fRotationDecelerationAngle;
    m_bPushLowerPriority = other.m_bPushLowerPriority;
    m_bFrustumCulling = other.m_bFrustumCulling;
    m_fBoundingBoxScale = other.m_fBoundingBoxScale;
    m_fScale = other.m_fScale;
}

bool CUnit::SetAccelerationType(const std::string& type)
{
    // The match is exact and case-sensitive; on a bad value the current type is kept.
    if (type == "Automatic")
        m_AccelerationType = AccelerationType::Automatic;
    else if (type == "Manual")
        m_AccelerationType = AccelerationType::Manual;
    else {
        LogPrintf(&g_Log, "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are "
                          "(Automatic, Manual).\n");
        return false;
    }
    return true;
}

bool CUnit::GetVariable(const std::string& name, std::string* value) const
{
    const auto found = m_Variables.find(name);
    if (found == m_Variables.end())
        return false;
    *value = found->second;
    return true;
}

void CUnit::AddAnimationToSet(const std::string& name)
{
    if (!m_pAnimationController->FindAnimation(name)) {
        LogPrintf(&g_Log, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
        LogPrintf(&g_Log, " animation with given name was not added to controller\n");
        return;
    }
    m_AnimationSet.push_back(name);
    // Adding a name always moves the current entry back to the first one.
    m_CurrentSetEntry = m_AnimationSet.begin();
}

void CUnit::ClearAnimationSet()
{
    m_AnimationSet.clear();
    m_CurrentSetEntry = m_AnimationSet.begin();
}

std::string CUnit::GetCurrentSetAnimation() const
{
    return m_CurrentSetEntry == m_AnimationSet.end() ? std::string() : *m_CurrentSetEntry;
}

int CUnit::GetNumAnimationsInSetName(const std::string& name) const
{
    int count = 0;
    // This counts the run of entries equal to name, starting at the current one. For example, [A,
    // A, B, A] from the first entry gives 2.
    for (auto entry = m_CurrentSetEntry; entry != m_AnimationSet.end() && *entry == name; ++entry)
        ++count;
    return count;
}

void CUnit::AddSetAnimationParameters(const std::string& name, float first, float second)
{
    m_SetParameters[name] = std::make_pair(first, second);
}

void CUnit::SetCollisionExternalAnimation(const AnimationController::StartParameters& parameters)
{
    m_CollisionAnimation = parameters;
    m_bCollisionAnimationEnabled = true;
}

void CUnit::SetUseAnimationSet(bool on)
{
    m_bUseAnimationSet = on;
    if (on)
        m_bCollisionAnimationEnabled = false;
}

void CUnit::SetAnimationSetLoop(bool on)
{
    m_bAnimationSetLoop = on;
    m_CurrentSetEntry = m_AnimationSet.begin();
}

void CUnit::SetUseAcceleration(bool on)
{
    // Turning acceleration off jumps straight to the maximum speed; turning it on keeps the
    // current speed as the starting point.
    if (m_bUseAcceleration && !on)
        m_fSpeed = m_fMaxSpeed;
    m_bUseAcceleration = on;
}

void CUnit::SetUseRotationAcceleration(bool on)
{
    if (m_bUseRotationAcceleration && !on)
        m_fRotationSpeed = m_fMaxRotationSpeed;
    m_bUseRotationAcceleration = on;
}

void CUnit::SetAccelerationDist(float distance)
{
    // Distances are held at 0.1 or more.
    m_fAccelerationDist = std::max(distance, 0.1f);
}

void CUnit::SetDecelerationDist(float distance)
{
    m_fDecelerationDist = std::max(distance, 0.1f);
}

void CUnit::SetDestSpeed(float speed)
{
    m_fDestSpeed = speed;
    // The current speed is recorded as the start of the change toward the new target.
    m_fStartSpeed = m_fSpeed;
}

void CUnit::SetUserAngles(float x, float y, float z)
{
    // The factor is π/180, so the angles are given in degrees and stored in radians; for example,
    // 90 becomes about 1.5708.
    m_UserAngles = D3DXVECTOR3(x, y, z) * 0.017453294f;
}

void CUnit::SetBoundingBoxScale(float scale)
{
    m_fBoundingBoxScale = scale;
    UpdateBoundingBox();
}

void CUnit::DrawDebugInfo()
{
    CDebugInfo& overlay = CDebugInfo::GetInstance();
    DeviceStateManager& states = DeviceStateManager::Instance();
    D3DXVECTOR3 view;
    // The position goes through the cached view and projection transforms. The label is drawn only
    // when the result lies inside (−1, 1) on both axes and view z is positive, meaning in front of
    // the camera.
    D3DXVec3TransformCoord(&view, &m_Position, reinterpret_cast<const D3DXMATRIX*>(states.CachedTransform(D3DTS_VIEW)));
    D3DXVECTOR3 projected;
    D3DXVec3TransformCoord(&projected, &view,
                           reinterpret_cast<const D3DXMATRIX*>(states.CachedTransform(D3DTS_PROJECTION)));
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = states.GetDevice())
        device->GetViewport(&viewport);
    if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f && view.z > 0.0f) {
        // Screen x is viewport.X + (x + 1) × width / 2, and y is flipped because screen y grows
        // downward. For example, width 800 and x 0 give 400.
        const unsigned x = viewport.X + static_cast<unsigned>((projected.x + 1.0f) * viewport.Width / 2.0f);
        const unsigned y = viewport.Y + static_cast<unsigned>((1.0f - projected.y) * viewport.Height / 2.0f);
        std::vector<std::string> lines;
        char text[256];
        lines.push_back(m_strName);
        std::snprintf(text, sizeof(text), "Angle: %f", m_fAngle * 180.0f / D3DX_PI);
        lines.push_back(text);
        std::snprintf(text, sizeof(text), "Speed: %f", m_fSpeed);
        lines.push_back(text);
        std::snprintf(text, sizeof(text), "State: %s", UnitStateText(m_State));
        lines.push_back(text);
        std::snprintf(text, sizeof(text), "Position: %.1f, %.1f, %.1f", m_Position.x, m_Position.y, m_Position.z);
        lines.push_back(text);
        lines.insert(lines.end(), m_DebugStrings.begin(), m_DebugStrings.end());
        for (const auto& variable : m_Variables)
            lines.push_back(variable.first + ": " + variable.second);
        for (size_t k = 0; k < lines.size(); ++k)
            overlay.AddText(x, y + 10 * static_cast<unsigned>(k), lines[k].c_str(), kWhite, false);
    }
    // The direction marker is five radii long. A negative radius falls back to 100.
    float length = m_fRadius * 5.0f;
    if (length < 0.0f)
        length = 100.0f;
    // The marker is a triangle joining the position, the facing tip, and a point raised by half
    // the length along z.
    const D3DXVECTOR3 top = m_Position + D3DXVECTOR3(0.0f, 0.0f, length / 2.0f);
    const D3DXVECTOR3 tip = m_Position + m_Direction * length;
    overlay.AddLine(m_Position, tip, kRed);
    overlay.AddLine(m_Position, top, kRed);
    overlay.AddLine(tip, top, kRed);
    // A second triangle in blue marks the direction the current turn started from, drawn only
    // while that direction is set.
    if (IsSet(m_TurnStartDirection)) {
        const D3DXVECTOR3 turnTip = m_Position + m_TurnStartDirection * length;
        overlay.AddLine(m_Position, turnTip, kBlue);
        overlay.AddLine(m_Position, top, kBlue);
        overlay.AddLine(turnTip, top, kBlue);
    }
    m_Path.DrawDebug(overlay);
    overlay.AddPointMarker(10.0f, m_Destination, kWhite);
    DrawBoundingBox();
}

void CUnit::DrawBoundingBox()
{
    if (!m_pRootDummy)
        return;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoundingBox[i], &m_pRootDummy->GetWorldMatrix());
    // There are four edges around the min-z face, four around the max-z face, and four edges
    // joining the two faces, following the corner order from UpdateBoundingBox.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    CDebugInfo& overlay = CDebugInfo::GetInstance();
    for (const auto& edge : kEdges)
        overlay.AddLine(corners[edge[0]], corners[edge[1]], kWhite);
}

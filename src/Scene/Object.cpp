/*
 * Scene-graph node with keyframed matrix animation. Objects form a parent/child tree of non-owning
 * pointers. Update applies modifiers, then for each child advances its animation, recomposes its
 * world matrix as local times parent world, and recurses. Scene-pack frames are laid on a grid of
 * equal time slots, so a time maps to a frame by one table lookup. Frame matrices and times sit
 * behind shared pointers, so copies share them until MakeAnimationDataUnique. A local timer drives
 * playback, blending lerps from a held matrix into the animation, and billboards turn toward one
 * camera shared by all objects.
 */
#include "Engine/Object.h"

#include "DXUtil.h"
#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Geometry.h"
#include "Engine/GlobalTimer.h"
#include "Engine/ObjectModifier.h"
#include "Engine/ScenePackReader.h"
#include "FastSqrt.h"
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace {
// A single camera serves every object. While it is null, UpdateTransform applies no billboarding.
Camera* g_pBillboardCamera = nullptr;

// The grid step of exported 30 frames-per-second animation, in ms.
constexpr float kThirtyHertzStep = 33.333332f;

long long FrameGap(const ScenePack::ObjectProperties& properties, int i)
{
    // The difference is taken in 64 bits, so any two pack times subtract without overflow.
    return static_cast<long long>(properties.matrixframe(i).time()) - properties.matrixframe(i - 1).time();
}

// The smallest gap between the (strictly increasing) frame times, in ms.
long long SmallestGap(const ScenePack::ObjectProperties& properties)
{
    // Precondition: at least two frames, because frame 1 is read unconditionally.
    long long smallest = FrameGap(properties, 1);
    for (int i = 2; i < properties.matrixframe_size(); ++i)
        smallest = std::min(smallest, FrameGap(properties, i));
    return smallest;
}

// Fills slots[i] with the grid slots between frames i - 1 and i and returns 1 + their sum, or
// stops at the first gap that takes the total past limit and returns a total above limit.
// The gaps are 64-bit, so any two pack times fit; 33 ms gaps count on the 30 Hz grid.
long long CountSlots(const ScenePack::ObjectProperties& properties, long long limit, std::vector<int>& slots)
{
    const int count = properties.matrixframe_size();
    slots.assign(count, 0);
    if (count < 2)
        return 1;
    const long long smallest = SmallestGap(properties);
    // A smallest gap of 32 to 34 ms counts as the 30 Hz step of 33.333 ms, so times rounded to
    // whole ms still land on whole slots. Gaps 33, 34 and 67 give 1, 1 and 2 slots. Otherwise the
    // step is the smallest gap: gaps 10, 20 and 30 give 1, 2 and 3 slots, a total of 7.
    const float step = std::llabs(smallest - 33) <= 1 ? kThirtyHertzStep : static_cast<float>(smallest);
    long long total = 1;
    for (int i = 1; i < count; ++i) {
        const double gapSlots = std::roundf(static_cast<float>(FrameGap(properties, i)) / step);
        // The gap is compared with the remaining budget before adding, so the total never
        // overflows. The result limit + 1 reports the overrun.
        if (gapSlots > static_cast<double>(limit - total))
            return limit + 1;
        slots[i] = static_cast<int>(gapSlots);
        total += slots[i];
    }
    return total;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

// Whether candidate is object or one of its ancestors.
bool IsSelfOrAncestor(const Object* candidate, const Object* object)
{
    // Walks from object up its parent chain, so a cycle check costs the depth of the tree.
    for (const Object* node = object; node; node = node->GetParent())
        if (node == candidate)
            return true;
    return false;
}
} // namespace

void* Object::operator new(std::size_t size)
{
    // Objects on the heap start on 16-byte boundaries and, like global new, throw bad_alloc on
    // failure.
    void* memory = _aligned_malloc(size, 16);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void Object::operator delete(void* memory)
{
    // Memory from the aligned operator new must go back through _aligned_free, never through the
    // global delete.
    _aligned_free(memory);
}

// Each new object gets its own empty frame and time vectors, and its animation timer runs off the
// global timer.
Object::Object(const std::string& name)
    : m_LocalMatrix(Identity()), m_WorldMatrix(Identity()), m_BlendStartMatrix(Identity()),
      m_AnimationTimer(1.0f, 0.0f, GetGlobalTimer()), m_strName(name),
      m_pMatrixFrames(std::make_shared<std::vector<D3DXMATRIX>>()),
      m_pFrameTimes(std::make_shared<std::vector<float>>())
{
}

// The copy shares the source's frame matrices and times through the shared pointers. It starts
// with no children and no modifiers, and no parent until the body runs.
Object::Object(const Object& source, const std::string& name)
    : m_LocalMatrix(source.m_LocalMatrix), m_WorldMatrix(source.m_WorldMatrix),
      m_BlendStartMatrix(source.m_BlendStartMatrix), m_bPlaying(source.m_bPlaying), m_nLoops(source.m_nLoops),
      m_fLength(source.m_fLength), m_fStart(source.m_fStart), m_bRewindAtEnd(source.m_bRewindAtEnd),
      m_fLastTimerTime(source.m_fLastTimerTime), m_AnimationTimer(source.m_AnimationTimer),
      m_bAnimated(source.m_bAnimated), m_bBlending(source.m_bBlending), m_fBlendTime(source.m_fBlendTime),
      m_bTransformValid(source.m_bTransformValid), m_strName(name), m_pParent(nullptr),
      m_strParentName(source.m_strParentName), m_nAnimTimeStart(source.m_nAnimTimeStart),
      m_nAnimTimeEnd(source.m_nAnimTimeEnd), m_pMatrixFrames(source.m_pMatrixFrames),
      m_pFrameTimes(source.m_pFrameTimes), m_fSlotLength(source.m_fSlotLength),
      m_SlotFrameTable(source.m_SlotFrameTable), m_FrameCallbacks(source.m_FrameCallbacks),
      m_bBillboard(source.m_bBillboard), m_bBillboardAroundZ(source.m_bBillboardAroundZ),
      m_bBillboardScreenUp(source.m_bBillboardScreenUp), m_fFrameTime(source.m_fFrameTime),
      m_fLastCallbackTime(source.m_fLastCallbackTime), m_TimeCallbacks(source.m_TimeCallbacks),
      m_bReversed(source.m_bReversed), m_bDebugDraw(source.m_bDebugDraw), m_Metadata(source.m_Metadata)
{
    // The copy joins the source's parent as a sibling.
    if (source.m_pParent)
        source.m_pParent->AddChild(this);
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_fFrameTime = 1.0f / 30.0f;
    m_strParentName = properties.parentname();
    // Every pack object gets the around-Z flag, but it only matters once m_bBillboard is set.
    // Names starting with "bb3" become screen-up billboards.
    m_bBillboardAroundZ = true;
    if (m_strName.compare(0, 3, "bb3") == 0) {
        m_bBillboard = true;
        m_bBillboardScreenUp = true;
    }
    m_nAnimTimeStart = properties.animtimestart();
    m_nAnimTimeEnd = properties.animtimeend();
    BuildSlotGrid(properties);
    if (properties.has_metadata()) {
        try {
            // The parse throws on bad input (exceptions on, comments not allowed). Invalid
            // metadata is logged and stored as JSON null, so the object still loads.
            m_Metadata = nlohmann::json::parse(properties.metadata(), nullptr, true, false);
        } catch (const nlohmann::json::exception& error) {
            LogPrintf(&g_Log, "Object \"%s\": metadata is not valid JSON, ignored: %s\n", m_strName.c_str(),
                      error.what());
            m_Metadata = nullptr;
        }
    }
}

Object::~Object() = default;

std::string Object::PropertiesError(const ScenePack::ObjectProperties& properties)
{
    // An empty string means the frames are usable. The checks run in order: frame count, each
    // matrix, strictly rising times, then the slot budget.
    const int count = properties.matrixframe_size();
    if (count == 0)
        return "no matrix frame";
    if (count > kMaxMatrixFrames)
        return std::to_string(count) + " matrix frames, more than " + std::to_string(kMaxMatrixFrames);
    for (int i = 0; i < count; ++i) {
        const ScenePack::MatrixFrame& frame = properties.matrixframe(i);
        const std::string matrixError = MatrixMessageError(frame.matrix());
        if (!matrixError.empty())
            return "matrix frame " + std::to_string(i) + ": " + matrixError;
        if (i > 0 && frame.time() <= properties.matrixframe(i - 1).time())
            return "matrix frame " + std::to_string(i) + " does not come after the one before";
    }
    std::vector<int> slots;
    if (CountSlots(properties, kMaxAnimationSlots, slots) > kMaxAnimationSlots)
        return "frame times need more than " + std::to_string(kMaxAnimationSlots) + " animation slots";
    return std::string();
}

void Object::BuildSlotGrid(const ScenePack::ObjectProperties& properties)
{
    const int count = properties.matrixframe_size();
    // A one-slot table is the fallback for missing or invalid frames, which leave the frame
    // vectors untouched.
    m_SlotFrameTable.assign(1, 0);
    if (count == 0 || !PropertiesError(properties).empty())
        return;
    m_LocalMatrix = MatrixFromMessage(properties.matrixframe(0).matrix());
    // Every frame starts as frame 0's matrix, so a single-frame object holds one frame at time 0.
    m_pMatrixFrames->assign(count, m_LocalMatrix);
    m_pFrameTimes->assign(count, 0.0f);
    if (count < 2)
        return;

    std::vector<int> slots;
    const int slotCount = static_cast<int>(CountSlots(properties, kMaxAnimationSlots, slots));
    m_SlotFrameTable.assign(slotCount, 0);
    // Only an exact 33 ms smallest gap uses the 30 Hz slot. Otherwise the animation end time is
    // spread over the slots: an end of 1000 ms over 11 slots gives 100 ms each.
    if (SmallestGap(properties) == 33)
        m_fSlotLength = kThirtyHertzStep;
    else if (slotCount < 2)
        m_fSlotLength = 0.0f;
    else
        m_fSlotLength = static_cast<float>(static_cast<unsigned>(m_nAnimTimeEnd)) / static_cast<float>(slotCount - 1);

    // Times are rebuilt on the grid by repeated addition, as the slot walk goes.
    int position = 0;
    float time = m_fSlotLength;
    for (int i = 1; i < count; ++i) {
        // Slots strictly between two frames map to the earlier frame, and the landing slot maps to
        // the new one. Slot counts [0, 1, 2] give the table [0, 1, 1, 2].
        const int next = position + slots[i];
        for (int slot = position + 1; slot < next; ++slot) {
            m_SlotFrameTable[slot] = i - 1;
            time += m_fSlotLength;
        }
        m_SlotFrameTable[next] = i;
        (*m_pMatrixFrames)[i] = MatrixFromMessage(properties.matrixframe(i).matrix());
        (*m_pFrameTimes)[i] = static_cast<float>(static_cast<int>(std::roundf(time))) * 0.001f;
        time += m_fSlotLength;
        position = next;
    }
}

const D3DXVECTOR3* Object::GetPosition() const
{
    // Points into the translation row of the world matrix, so it follows later changes to that
    // matrix.
    return reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41);
}

const D3DXVECTOR3* Object::GetLocalPosition() const
{
    return reinterpret_cast<const D3DXVECTOR3*>(&m_LocalMatrix._41);
}

void Object::InvalidateTransform()
{
    // Marks this object and all its descendants stale.
    m_bTransformValid = false;
    for (Object* child : m_Children)
        child->InvalidateTransform();
}

bool Object::SetDebugDraw(bool on)
{
    m_bDebugDraw = on;
    return true;
}

bool Object::AddChild(Object* child)
{
    if (!child)
        return false;
    // Refuses null and any child that is this object or one of its ancestors, since attaching it
    // would close a loop in the tree.
    if (IsSelfOrAncestor(child, this)) {
        LogPrintf(&g_Log, "Object::AddChild: \"%s\" is an ancestor of \"%s\"; not attached\n", child->m_strName.c_str(),
                  m_strName.c_str());
        return false;
    }
    // Reparenting first detaches the child from its previous parent's list.
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_strParentName = m_strName;
    m_Children.push_back(child);
    return true;
}

void Object::RemoveChild(Object* child)
{
    const auto found = std::find(m_Children.begin(), m_Children.end(), child);
    if (found != m_Children.end())
        m_Children.erase(found);
    // Only this list changes; the child's parent pointer and parent name stay as they were.
    m_bHasChildren = !m_Children.empty();
}

Object* Object::GetChild(int index) const
{
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_Children[index];
}

void Object::ForEachDescendant(const std::function<void(Object*)>& function)
{
    // All direct children are visited before any grandchild; the object itself is not visited.
    for (Object* child : m_Children)
        function(child);
    for (Object* child : m_Children)
        child->ForEachDescendant(function);
}

void Object::DumpTree(const std::string& indent) const
{
    LogPrintf(&g_Log, "%s%s\n", indent.c_str(), m_strName.c_str());
    for (const Object* child : m_Children)
        child->DumpTree(indent + "\t");
}

void Object::Update()
{
    if (m_bDebugDraw)
        DrawDebug();
    // The loop is by index, and pending modifiers join only after it. A modifier queued during
    // this pass first applies on the next Update.
    for (std::size_t i = 0; i < m_Modifiers.size(); ++i)
        m_Modifiers[i]->Apply(this);
    m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
    m_PendingModifiers.clear();
    if (!m_bHasChildren)
        return;
    // Each child is animated and recomposed against this object's world matrix before recursing,
    // so a parent's world matrix must be current before its children update.
    for (std::size_t i = 0; i < m_Children.size(); ++i) {
        Object* child = m_Children[i];
        child->UpdateAnimation();
        child->UpdateTransform(m_WorldMatrix);
        child->Update();
    }
}

void Object::SetLocalMatrix(const D3DXMATRIX& matrix)
{
    m_LocalMatrix = matrix;
    // Invalidation spreads to descendants only when this object was still marked valid.
    if (m_bTransformValid)
        InvalidateTransform();
}

void Object::SetLocalPosition(float x, float y, float z)
{
    m_LocalMatrix._41 = x;
    m_LocalMatrix._42 = y;
    m_LocalMatrix._43 = z;
    m_bTransformValid = false;
}

void Object::SetWorldMatrix(const D3DXMATRIX& matrix)
{
    m_WorldMatrix = matrix;
    if (m_bTransformValid)
        InvalidateTransform();
}

float Object::GetDistanceTo(float x, float y, float z) const
{
    const float dx = m_WorldMatrix._41 - x;
    const float dy = m_WorldMatrix._42 - y;
    const float dz = m_WorldMatrix._43 - z;
    return FastSqrt(dx * dx + dy * dy + dz * dz);
}

float Object::GetLocalDistanceTo(float x, float y, float z) const
{
    const float dx = m_LocalMatrix._41 - x;
    const float dy = m_LocalMatrix._42 - y;
    const float dz = m_LocalMatrix._43 - z;
    return FastSqrt(dx * dx + dy * dy + dz * dz);
}

void Object::SetBillboardCamera(Camera* camera)
{
    g_pBillboardCamera = camera;
}

Camera* Object::GetBillboardCamera()
{
    return g_pBillboardCamera;
}

void Object::UpdateTransform(const D3DXMATRIX& parentWorld)
{
    // While the transform is marked valid, both the matrix animation and the recomposition are
    // skipped.
    if (m_bTransformValid)
        return;
    UpdateMatrixAnimation();
    // In D3DX row-vector order, local times parent world applies the local transform first.
    D3DXMatrixMultiply(&m_WorldMatrix, &m_LocalMatrix, &parentWorld);
    if (m_bBillboard && g_pBillboardCamera)
        ApplyBillboard();
}

void Object::ApplyBillboard()
{
    Camera* camera = g_pBillboardCamera;
    const D3DXVECTOR3 cameraPosition(*camera->GetPosition());
    const D3DXVECTOR3 zAxis(0.0f, 0.0f, 1.0f);
    D3DXMATRIX rotation = Identity();
    // Screen-up mode finds the camera's up direction in the object's local space. Only the X and Y
    // rows are replaced, so the object spins about its local Z axis.
    if (m_bBillboardScreenUp) {
        D3DXMATRIX inverse;
        D3DXMatrixInverse(&inverse, nullptr, &m_WorldMatrix);
        const D3DXMATRIX& view = camera->GetViewMatrix();
        const D3DXVECTOR3 above =
            cameraPosition + D3DXVec3Length(&cameraPosition) * D3DXVECTOR3(view._12, view._22, view._32);
        D3DXVECTOR3 aboveLocal, eyeLocal;
        D3DXVec3TransformCoord(&aboveLocal, &above, &inverse);
        D3DXVec3TransformCoord(&eyeLocal, &cameraPosition, &inverse);
        D3DXVECTOR3 up = aboveLocal - eyeLocal;
        D3DXVec3Normalize(&up, &up);
        D3DXVECTOR3 right, second;
        D3DXVec3Cross(&right, &zAxis, &up);
        D3DXVec3Normalize(&right, &right);
        D3DXVec3Cross(&second, &zAxis, &right);
        D3DXVec3Normalize(&second, &second);
        rotation._11 = right.x, rotation._12 = right.y, rotation._13 = right.z;
        rotation._21 = second.x, rotation._22 = second.y, rotation._23 = second.z;
        D3DXMatrixMultiply(&m_WorldMatrix, &rotation, &m_WorldMatrix);
    } else if (m_bBillboardAroundZ) {
        D3DXMATRIX inverse;
        D3DXMatrixInverse(&inverse, nullptr, &m_WorldMatrix);
        D3DXMATRIX cameraLocal;
        D3DXMatrixMultiply(&cameraLocal, &camera->GetWorldMatrix(), &inverse);
        D3DXVECTOR3 forward(cameraLocal._41, cameraLocal._42, 0.0f);
        D3DXVec3Normalize(&forward, &forward);
        D3DXVECTOR3 right;
        D3DXVec3Cross(&right, &forward, &zAxis);
        D3DXVec3Normalize(&right, &right);
        rotation._11 = right.x, rotation._12 = right.y, rotation._13 = right.z;
        rotation._21 = forward.x, rotation._22 = forward.y, rotation._23 = forward.z;
        D3DXMatrixMultiply(&m_WorldMatrix, &rotation, &m_WorldMatrix);
    } else {
        D3DXVECTOR3 toCamera = cameraPosition - *GetPosition();
        D3DXVec3Normalize(&toCamera, &toCamera);
        const D3DXVECTOR3 cameraUp = camera->GetUpVector();
        D3DXVECTOR3 a, b;
        D3DXVec3Cross(&a, &toCamera, &cameraUp);
        D3DXVec3Normalize(&a, &a);
        D3DXVec3Cross(&b, &a, &toCamera);
        D3DXVec3Normalize(&b, &b);
        rotation._11 = a.x, rotation._12 = a.y, rotation._13 = a.z;
        rotation._21 = toCamera.x, rotation._22 = toCamera.y, rotation._23 = toCamera.z;
        rotation._31 = b.x, rotation._32 = b.y, rotation._33 = b.z;
        D3DXMATRIX translation, scale;
        DecomposeMatrix(m_WorldMatrix, &translation, &scale, nullptr);
        D3DXMatrixMultiply(&m_WorldMatrix, &rotation, &scale);
        D3DXMatrixMultiply(&m_WorldMatrix, &m_WorldMatrix, &translation);
    }
}

int Object::FrameAtTime(float animationTime) const
{
    // The animation time is in seconds and the slot length in ms, hence the factor 1000. At 0.25 s
    // with 33.333 ms slots the slot is 7.5, read as slot 7.
    const float slot = (animationTime / m_fSlotLength) * 1000.0f;
    const int last = static_cast<int>(m_SlotFrameTable.size()) - 1;
    // Negative and NaN slots give the first entry. A zero slot length turns time 0 into NaN here.
    if (!(slot >= 0.0f))
        return m_SlotFrameTable[0];
    // From the last slot index up to one past it, the table's last entry is used. At or beyond
    // that, the last matrix frame is returned.
    if (slot >= static_cast<float>(last))
        return slot >= static_cast<float>(last + 1) ? GetMatrixFrameCount() - 1 : m_SlotFrameTable[last];
    return m_SlotFrameTable[static_cast<int>(slot)];
}

void Object::UpdateMatrixAnimation()
{
    if (!m_bPlaying)
        return;
    float time = static_cast<float>(m_AnimationTimer.GetTime());
    // If the timer has moved by 10 µs or less, nothing is recomputed.
    if (std::fabs(time - m_fLastTimerTime) <= 0.00001f)
        return;
    m_fLastTimerTime = time;

    if (m_bBlending && time > m_fBlendTime) {
        // Time past the blend is carried into the timer: a blend of 0.5 s at time 0.6 s restarts
        // the timer at 0.1 s.
        m_AnimationTimer.SetTime(time - m_fBlendTime);
        m_bBlending = false;
        m_fBlendTime = 0.0f;
        m_BlendStartMatrix = Identity();
        time = static_cast<float>(m_AnimationTimer.GetTime());
        m_fLastTimerTime = time;
    }

    float passTime = 0.0f;
    if (!m_bBlending) {
        // fmod keeps the sign of time, so a negative remainder is shifted up by one length.
        float remainder = std::fmod(time, m_fLength);
        if (remainder < 0.0f)
            remainder += m_fLength;
        passTime = remainder;
        // A loop count of -1 plays forever. Otherwise playback stops once whole passes reach the
        // count: length 2 with 1 loop stops at time 2.1, at the start or the end depending on
        // m_bRewindAtEnd.
        if (m_nLoops != -1 && std::floor(time / m_fLength) >= static_cast<float>(m_nLoops)) {
            m_bPlaying = false;
            passTime = m_bRewindAtEnd ? 0.0f : m_fLength;
        }
    }
    const float animationTime = passTime + m_fStart;

    const float previous = m_fLastCallbackTime;
    for (std::size_t i = 0; i < m_TimeCallbacks.size(); ++i) {
        const TimeCallback& callback = m_TimeCallbacks[i];
        const float at = callback.time;
        // Callbacks whose time lies outside the played window are skipped.
        if (at < m_fStart || at > m_fStart + m_fLength)
            continue;
        // A callback fires when time moved forward past it, when time wrapped back and the
        // callback lies after the last time or at or before the new one, or on an exact hit. For
        // example, after a wrap from 1.9 to 0.2, callbacks at 1.95 and 0.1 fire.
        if ((animationTime > previous && at > previous && animationTime >= at) ||
            (previous > animationTime && (at > previous || animationTime >= at)) || animationTime == at)
            callback.function(callback.userData, this, animationTime);
    }
    m_fLastCallbackTime = animationTime;

    const std::vector<D3DXMATRIX>& frames = *m_pMatrixFrames;
    const int last = static_cast<int>(frames.size()) - 1;
    // At or past the animation end, which is in ms, the last frame is held and frame callbacks are
    // not run.
    if (animationTime >= static_cast<float>(static_cast<unsigned>(m_nAnimTimeEnd)) * 0.001f) {
        m_LocalMatrix = frames[last];
        return;
    }
    const int frame = FrameAtTime(animationTime);
    if (frame >= last) {
        m_LocalMatrix = frames[last];
    } else if (!m_bBlending) {
        const std::vector<float>& times = *m_pFrameTimes;
        const float span = times[frame + 1] - times[frame];
        // The weight is the fraction of the span between the two frames: times 0.1 and 0.2 at
        // 0.125 give 0.25. A zero span gives weight 0.
        const float weight = span > 0.0f ? (animationTime - times[frame]) / span : 0.0f;
        m_LocalMatrix = LerpMatrix(frames[frame], frames[frame + 1], weight);
    } else {
        // While blending, the held matrix moves toward the next frame by the elapsed share of the
        // blend time, clamped to 0..1.
        const float weight =
            std::min(1.0f, std::max(0.0f, static_cast<float>(m_AnimationTimer.GetTime()) / m_fBlendTime));
        m_LocalMatrix = LerpMatrix(m_BlendStartMatrix, frames[frame + 1], weight);
    }
    // Frame callbacks fire on every recomputing update while their frame is current, not only on
    // entry.
    for (std::size_t i = 0; i < m_FrameCallbacks.size(); ++i)
        if (m_FrameCallbacks[i].frame == frame)
            m_FrameCallbacks[i].function();
}

void Object::StartPlayback(int from, int to, float offset, float speed, int loops, bool rewindAtEnd)
{
    m_nLoops = loops;
    m_fStart = static_cast<float>(from) * 0.001f;
    // from and to are in ms. When to is not after from, the length is the last frame time minus
    // the gap: from 500 and to 200 with a last time of 2 s give 1.7 s.
    m_fLength = to > from ? static_cast<float>(to - from) * 0.001f
                          : m_pFrameTimes->back() - static_cast<float>(from - to) * 0.001f;
    m_AnimationTimer.SetSpeed(speed);
    m_bPlaying = true;
    m_AnimationTimer.SetTime(offset * 0.001f);
    m_bRewindAtEnd = rewindAtEnd;
    m_fLastCallbackTime = m_fStart;
}

void Object::PlayAnimation(int from, int to, float offset, float speed, int loops, bool recursive, bool rewindAtEnd)
{
    // Objects with at most one frame, or with from equal to to, do not start playing, but animated
    // children are still visited when recursive is set.
    if (GetMatrixFrameCount() > 1 && from != to) {
        StartPlayback(from, to, offset, speed, loops, rewindAtEnd);
        m_bBlending = false;
        m_fBlendTime = 0.0f;
    }
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_bAnimated)
                child->PlayAnimation(from, to, offset, speed, loops, recursive, rewindAtEnd);
    if (m_bTransformValid)
        InvalidateTransform();
}

void Object::PlayAnimationBlended(int from, int to, float offset, float speed, float blendSeconds, int loops,
                                  bool recursive, bool rewindAtEnd)
{
    // Blends shorter than 5 ms play without blending.
    if (blendSeconds < 0.005f) {
        PlayAnimation(from, to, offset, speed, loops, recursive, rewindAtEnd);
        return;
    }
    if (GetMatrixFrameCount() > 1 && from != to) {
        StartPlayback(from, to, offset, speed, loops, rewindAtEnd);
        // The current local matrix becomes the blend's starting pose.
        m_BlendStartMatrix = m_LocalMatrix;
        m_bBlending = true;
        m_fBlendTime = blendSeconds;
    }
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_bAnimated)
                child->PlayAnimationBlended(from, to, offset, speed, blendSeconds, loops, recursive, rewindAtEnd);
    if (m_bTransformValid)
        InvalidateTransform();
}

void Object::StopAnimation(bool recursive, bool resetToFirstFrame)
{
    // Single-frame objects neither reset nor stop, but recursion still reaches their children.
    if (GetMatrixFrameCount() > 1) {
        if (resetToFirstFrame) {
            m_LocalMatrix = m_pMatrixFrames->front();
            if (m_bTransformValid)
                InvalidateTransform();
        }
        m_bPlaying = false;
    }
    if (recursive)
        for (Object* child : m_Children)
            child->StopAnimation(recursive, resetToFirstFrame);
}

void Object::SetAnimationSpeed(float speed, bool)
{
    // Every descendant follows, whatever the flag says.
    m_AnimationTimer.SetSpeed(speed);
    for (Object* child : m_Children)
        child->SetAnimationSpeed(speed, true);
}

void Object::SetAnimated(bool animated, bool recursive)
{
    // The flag decides whether recursive Play calls descend into this object.
    m_bAnimated = animated;
    if (recursive)
        for (Object* child : m_Children)
            child->SetAnimated(animated, recursive);
}

bool Object::IsAnimationPlaying(bool recursive) const
{
    if (m_bPlaying)
        return true;
    if (recursive)
        for (const Object* child : m_Children)
            if (child->IsAnimationPlaying(true))
                return true;
    return false;
}

float Object::GetAnimationTime()
{
    if (!m_bPlaying)
        return 0.0f;
    // The result is in ms: a timer at 2.5 s with length 2 and start 0.1 gives 600.
    return (std::fmod(static_cast<float>(m_AnimationTimer.GetTime()), m_fLength) + m_fStart) * 1000.0f;
}

float Object::GetAnimationProgress()
{
    const float progress = m_bPlaying ? std::fmod(static_cast<float>(m_AnimationTimer.GetTime()), m_fLength) / m_fLength
                                      : (0.0f - m_fStart) / m_fLength;
    return std::min(1.0f, std::max(0.0f, progress));
}

float Object::GetAnimationSpeed()
{
    return static_cast<float>(m_AnimationTimer.GetSpeed());
}

const Object::MatrixFrame& Object::GetFirstMatrixFrame() const
{
    // One static frame is shared by all objects, and each call overwrites it; callers must copy it
    // before calling again.
    static MatrixFrame first;
    if (m_pMatrixFrames->empty()) {
        first.time = 0.0f;
        first.matrix = Identity();
    } else {
        first.time = m_pFrameTimes->empty() ? 0.0f : m_pFrameTimes->front();
        first.matrix = m_pMatrixFrames->front();
    }
    return first;
}

D3DXMATRIX Object::GetBindPose() const
{
    D3DXMATRIX pose;
    D3DXMatrixIdentity(&pose);
    // The product runs from this object up to the root, self first, in the same order as local
    // times parent world.
    for (const Object* o = this; o; o = o->GetParent())
        pose *= o->GetFirstMatrixFrame().matrix;
    return pose;
}

void Object::AddMatrixFrame(unsigned time, const D3DXMATRIX& matrix)
{
    // Appends to the shared vectors, so every object sharing them sees the new frame. The slot
    // table is not rebuilt.
    m_pMatrixFrames->push_back(matrix);
    m_pFrameTimes->push_back(static_cast<float>(time) * 0.001f);
}

void Object::ClearMatrixFrames()
{
    m_pMatrixFrames->clear();
    m_bReversed = false;
}

void Object::SetAnimationReversed(bool reversed)
{
    if (reversed == m_bReversed)
        return;
    m_bReversed = reversed;
    // The vectors may be shared, so the reversal reaches every sharing object. Call
    // MakeAnimationDataUnique first to reverse only this one.
    std::reverse(m_pMatrixFrames->begin(), m_pMatrixFrames->end());
    std::vector<float>& times = *m_pFrameTimes;
    if (times.empty())
        return;
    const float lastTime = times.back();
    std::reverse(times.begin(), times.end());
    // Times are mirrored so they still start at 0 and rise: 0, 0.1 and 0.3 become 0, 0.2 and 0.3.
    for (float& time : times)
        time = lastTime - time;
}

void Object::MakeAnimationDataUnique()
{
    // Deep copies, so later changes to this object's frames no longer reach objects it shared them
    // with.
    m_pMatrixFrames = std::make_shared<std::vector<D3DXMATRIX>>(*m_pMatrixFrames);
    m_pFrameTimes = std::make_shared<std::vector<float>>(*m_pFrameTimes);
}

void Object::AddTimeCallback(float seconds, const TimeFunction& function)
{
    m_TimeCallbacks.push_back(TimeCallback{seconds, function, nullptr});
}

void Object::AddFrameCallback(int frame, const std::function<void()>& function)
{
    m_FrameCallbacks.push_back(FrameCallback{frame, function});
}

void Object::SetAnimationClock(CTimer* parent)
{
    // The new timer runs at speed 1 from time 0 on the given clock, and the last-time check is
    // reset to match.
    m_AnimationTimer = CLocalTimer(1.0f, 0.0f, parent);
    m_fLastTimerTime = 0.0f;
}

ObjectModifier* Object::GetModifier(int index) const
{
    if (index < 0 || index >= GetModifierCount())
        return nullptr;
    return m_Modifiers[index];
}

void Object::RemoveModifier(ObjectModifier* modifier)
{
    const auto found = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
    if (found != m_Modifiers.end())
        m_Modifiers.erase(found);
}

ObjectModifier* Object::FindModifier(const std::string& name, int n) const
{
    // n is zero-based and counts only modifiers with a matching name.
    for (ObjectModifier* modifier : m_Modifiers)
        if (modifier->GetName() == name && n-- == 0)
            return modifier;
    return nullptr;
}

void Object::DrawDebug()
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    const D3DXVECTOR3 position(*GetPosition());
    const float axisColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        D3DXVECTOR3 direction(m_WorldMatrix.m[axis][0], m_WorldMatrix.m[axis][1], m_WorldMatrix.m[axis][2]);
        D3DXVec3Normalize(&direction, &direction);
        // Each world axis is drawn as a 10-unit arrow, in red, green and blue for X, Y and Z.
        debug.AddArrow(0.5f, position, position + 10.0f * direction, 0.1f, axisColours[axis]);
    }

    const float white[4] = {1, 1, 1, 1};
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = DeviceStateManager::Instance().GetDevice())
        device->GetViewport(&viewport);
    D3DXVECTOR3 screen;
    ProjectToScreen(&screen, &position);
    // The name is drawn at the projected point only when it is in front of the camera and inside
    // the viewport.
    const bool inside = screen.z > 0.0f && screen.x >= 0.0f && screen.y >= 0.0f &&
                        screen.x < static_cast<float>(viewport.Width) && screen.y < static_cast<float>(viewport.Height);
    if (inside) {
        debug.AddText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), m_strName.c_str(), white,
                      false);
    } else if (Camera* camera = Camera::GetCurrent()) {
        // The name at the viewport edge, in the direction of the object as the camera sees it.
        D3DXVECTOR3 seen;
        D3DXVec3TransformCoord(&seen, &position, &camera->GetViewMatrix());
        float yaw = 0.0f;
        DirectionToYawPitch(D3DXVECTOR3(seen.x, seen.y, 0.0f), &yaw, nullptr);
        const float halfWidth = 0.5f * static_cast<float>(viewport.Width);
        const float halfHeight = 0.5f * static_cast<float>(viewport.Height);
        // The text goes on an ellipse around the viewport centre: yaw 0 puts it at the middle of
        // the right edge.
        const float x = halfWidth + halfWidth * std::cos(yaw);
        const float y = halfHeight - halfHeight * std::sin(yaw);
        debug.AddTextInBox(static_cast<unsigned>(x), static_cast<unsigned>(y), x > halfWidth ? 1.0f : 0.0f,
                           y > halfHeight ? 1.0f : 0.0f, m_strName.c_str(), white, false);
    }

    if (GetMatrixFrameCount() > 1) {
        // Frame matrices are local, so the path is drawn through the parent's world matrix, or the
        // identity for a root object.
        const D3DXMATRIX parentWorld = m_pParent ? m_pParent->m_WorldMatrix : Identity();
        const float path[4] = {1, 1, 1, 0.5f};
        const std::vector<D3DXMATRIX>& frames = *m_pMatrixFrames;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            D3DXMATRIX a, b;
            D3DXMatrixMultiply(&a, &frames[i - 1], &parentWorld);
            D3DXMatrixMultiply(&b, &frames[i], &parentWorld);
            debug.AddLine(D3DXVECTOR3(a._41, a._42, a._43), D3DXVECTOR3(b._41, b._42, b._43), path);
        }
    }
}

D3DXMATRIX LerpMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float t)
{
    D3DXMATRIX result;
    for (int i = 0; i < 16; ++i)
        result[i] = (1.0f - t) * a[i] + t * b[i];
    return result;
}

void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX* translation, D3DXMATRIX* scale, D3DXMATRIX* rotation)
{
    float lengths[3];
    // Each row's length is its scale. A zero-length row gives a zero rotation row, and a
    // reflection stays in the rotation.
    for (int row = 0; row < 3; ++row)
        lengths[row] = std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
    if (translation) {
        D3DXMatrixIdentity(translation);
        translation->_41 = m._41;
        translation->_42 = m._42;
        translation->_43 = m._43;
    }
    if (scale)
        D3DXMatrixScaling(scale, lengths[0], lengths[1], lengths[2]);
    if (rotation) {
        D3DXMatrixIdentity(rotation);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                rotation->m[row][column] = lengths[row] > 0.0f ? m.m[row][column] / lengths[row] : 0.0f;
    }
}

void LogMatrix(CLog* log, const D3DXMATRIX& m)
{
    // One line per row, in D3DX row order.
    for (int row = 0; row < 4; ++row)
        LogPrintf(log, "%f %f %f %f\n", m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]);
}

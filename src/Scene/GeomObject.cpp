/*
 * Scene node that owns a list of meshes, draws them part by part, and answers bounds, ray, picking
 * and screen-extent queries in world space. Meshes come from a loaded message or from a copy. When
 * the message has several strictly ordered frames, per-frame software meshes become keyframes, and
 * UpdateAnimation blends them into the live meshes while the track plays. Drawing goes through
 * GetPart, which lazily builds one GeomObjectPart per mesh; the part calls RenderPart, which
 * pushes device state, applies only the render states this object has explicitly set, and switches
 * excluded or out-of-range lights off and back on around the draw.
 */
#include "Engine/GeomObject.h"

#include "DXUtil.h"
#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObjectPart.h"
#include "Engine/Geometry.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/SceneContext.h"
#include "Engine/SoftwareMesh.h"
#include "Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>

namespace {
// Set by RenderPart once a mesh is about to be drawn and left set afterwards; read through
// GetObjectBeingRendered and cleared by the destructor.
GeomObject* g_pObjectBeingRendered = nullptr;

// The smallest normal float: the start of the screen extents' maxima.
constexpr float kSmallestNormal = 1.17549435e-38f;
// Edges this close to parallel with a plane give no usable crossing, so GetScreenExtents skips
// them.
constexpr float kParallelLimit = 1.1920929e-7f;

// Box corners: the min-z face counter-clockwise from (min x, min y), then the max-z face.
void BoxCorners(const D3DXVECTOR3& low, const D3DXVECTOR3& high, D3DXVECTOR3 corners[8])
{
    // The bits of i pick each coordinate: bits 0 and 1 walk the face and bit 2 picks the z face.
    // For example, i = 6 has face 2 on the max-z face, giving (high.x, high.y, high.z).
    for (int i = 0; i < 8; ++i) {
        const int face = i & 3;
        corners[i] =
            D3DXVECTOR3(face == 1 || face == 2 ? high.x : low.x, face >= 2 ? high.y : low.y, i >= 4 ? high.z : low.z);
    }
}

// Pairs of BoxCorners indices: the four min-z face edges, the four edges joining the two faces,
// then the four max-z face edges.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                  {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};

// False when there is no device or GetViewport fails; callers then skip the work that needs the
// viewport size.
bool ViewportOf(IDirect3DDevice9* device, D3DVIEWPORT9* viewport)
{
    return device && SUCCEEDED(device->GetViewport(viewport));
}

// Signed distance scaled by the normal's length: zero on the plane and positive on the side the
// normal points to.
float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

void TakePoint(float x, float y, float* minX, float* minY, float* maxX, float* maxY)
{
    *minX = std::min(*minX, x);
    *minY = std::min(*minY, y);
    *maxX = std::max(*maxX, x);
    *maxY = std::max(*maxY, y);
}
} // namespace

// Only the base object properties are validated; mesh frames are not examined here.
std::string GeomObject::MessageError(const ScenePack::GeomObject& message)
{
    return Object::PropertiesError(message.object());
}

// Local bounds are computed after loading, since they are the union of the loaded meshes' boxes.
GeomObject::GeomObject(const ScenePack::GeomObject& message, ISceneContext& scene)
    : Object(message.object()), m_MeshTrack(GetGlobalTimer())
{
    LoadMeshFrames(message, scene);
    ComputeLocalBounds();
}

// With no meshes, the local bounds come out inverted: the minimum is FLT_MAX and the maximum is
// -FLT_MAX.
GeomObject::GeomObject(const std::string& name) : Object(name), m_MeshTrack(GetGlobalTimer())
{
    ComputeLocalBounds();
}

// Keyframe meshes are shared with the source, so each gains a reference here and each object
// releases its own. Live meshes are cloned or copy-constructed, then given this object as owner
// and their own reference. Parts, switched-off lights and the range-cull cache are not in the
// list, so they start at their defaults and the copy builds its own on first use.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool deepMeshes)
    : Object(source, name), ISelectableObject(), m_ExcludedLights(source.m_ExcludedLights),
      m_bHasExcludedLights(source.m_bHasExcludedLights), m_MeshTrack(source.m_MeshTrack),
      m_MeshKeyFrames(source.m_MeshKeyFrames), m_bVisible(source.m_bVisible),
      m_dwAmbientColour(source.m_dwAmbientColour), m_bAmbientEnabled(source.m_bAmbientEnabled),
      m_nZWrite(source.m_nZWrite), m_nSrcBlend(source.m_nSrcBlend), m_bSrcBlendSet(source.m_bSrcBlendSet),
      m_nDestBlend(source.m_nDestBlend), m_bDestBlendSet(source.m_bDestBlendSet), m_dwFogColour(source.m_dwFogColour),
      m_bFogColourSet(source.m_bFogColourSet), m_bAlphaBlendSet(source.m_bAlphaBlendSet),
      m_bAlphaBlend(source.m_bAlphaBlend), m_bFogEnableSet(source.m_bFogEnableSet), m_bFogEnable(source.m_bFogEnable),
      m_dwDebugShapes(source.m_dwDebugShapes), m_bOccludable(source.m_bOccludable), m_pOctree(source.m_pOctree),
      m_bOctreeCullApplies(source.m_bOctreeCullApplies), m_bOctreeCulled(source.m_bOctreeCulled),
      m_LocalBoundsMin(source.m_LocalBoundsMin), m_LocalBoundsMax(source.m_LocalBoundsMax),
      m_bLightRangeCulling(source.m_bLightRangeCulling), m_fFogDensity(source.m_fFogDensity),
      m_bFogDensitySet(source.m_bFogDensitySet)
{
    for (const MeshKeyFrame& frame : m_MeshKeyFrames)
        for (SoftwareMesh* mesh : frame.meshes)
            mesh->AddRef();
    for (const Mesh* sourceMesh : source.m_Meshes) {
        // deepMeshes picks Mesh::Clone; otherwise Mesh's copy constructor is used.
        Mesh* mesh = deepMeshes ? sourceMesh->Clone() : new Mesh(*sourceMesh);
        // The owner index follows the position in this object's list, matching the index that
        // GetPart and RenderPart use.
        mesh->SetOwner(this, static_cast<unsigned>(m_Meshes.size()));
        mesh->AddRef();
        m_Meshes.push_back(mesh);
    }
}

GeomObject::~GeomObject()
{
    // Clearing the pointer keeps GetObjectBeingRendered from returning a destroyed object.
    if (g_pObjectBeingRendered == this)
        g_pObjectBeingRendered = nullptr;
    for (Mesh* mesh : m_Meshes)
        mesh->Release();
    // Keyframe meshes are released after the live ones; this object holds a reference to each.
    ReleaseKeyFrames();
}

// Frame 0 always supplies the live meshes. Later frames become keyframes only if their times rise
// strictly and every software mesh loads; otherwise the object stays static on frame 0.
void GeomObject::LoadMeshFrames(const ScenePack::GeomObject& message, ISceneContext& scene)
{
    const int frames = message.meshframe_size();
    if (frames == 0)
        return;

    const ScenePack::MeshFrame& first = message.meshframe(0);
    for (int i = 0; i < first.mesh_size(); ++i)
        if (Mesh* mesh = Mesh::Load(first.mesh(i), &scene, this, static_cast<unsigned>(i), frames == 1)) {
            mesh->SetOwner(this, static_cast<unsigned>(m_Meshes.size()));
            mesh->AddRef();
            m_Meshes.push_back(mesh);
        }
    if (frames < 2)
        return;

    // Times must rise strictly: frames at 0, 40 and 40 stop at frame 2 and keep no keyframes.
    for (int b = 1; b < frames; ++b)
        if (message.meshframe(b).time() <= message.meshframe(b - 1).time()) {
            LogPrintf(&g_Log, "Object %s: mesh frame %d does not come after the one before; only frame 0 is kept\n",
                      GetName().c_str(), b);
            return;
        }
    for (int b = 0; b < frames; ++b) {
        const ScenePack::MeshFrame& frame = message.meshframe(b);
        // Frame times arrive in ms and are stored in seconds, so 1500 becomes 1.5. The track's
        // times and the keyframe list are filled in step, so index b names the same frame in both.
        MeshKeyFrame keyFrame{static_cast<float>(frame.time()) * 0.001f, {}};
        m_MeshTrack.FrameTimes().push_back(keyFrame.time);
        m_MeshKeyFrames.push_back(keyFrame);
        for (int i = 0; i < frame.mesh_size(); ++i) {
            SoftwareMesh* mesh = SoftwareMesh::Load(frame.mesh(i), GetName(), static_cast<unsigned>(i));
            if (!mesh) {
                // Keyframes with a hole would pair the wrong meshes: none are kept.
                ReleaseKeyFrames();
                return;
            }
            mesh->AddRef();
            m_MeshKeyFrames.back().meshes.push_back(mesh);
        }
    }
}

// The track's times are cleared with the keyframes so the two lists stay the same length;
// PlayMeshAnimation then sees fewer than two times and does nothing.
void GeomObject::ReleaseKeyFrames()
{
    for (const MeshKeyFrame& frame : m_MeshKeyFrames)
        for (SoftwareMesh* mesh : frame.meshes)
            mesh->Release();
    m_MeshKeyFrames.clear();
    m_MeshTrack.FrameTimes().clear();
}

// Caches the object-space box used for the debug box and for light range culling.
void GeomObject::ComputeLocalBounds()
{
    GetLocalBoundingBoxMin(&m_LocalBoundsMin);
    GetLocalBoundingBoxMax(&m_LocalBoundsMax);
}

// Fails with a log line when this object has no parent. Material names get the suffix too: a mesh
// using material Rock, with suffix _2, gets Rock_2, reusing the scene's material of that name or
// copying the original under it, so clones with the same suffix share materials.
GeomObject* GeomObject::Clone(const std::string& suffix, ISceneContext* scene, GeomObject* newParent, bool unused,
                              bool deepMeshes, bool attach, bool recursive)
{
    if (!GetParent()) {
        LogPrintf(&g_Log, "GeomObject::Clone: \"%s\" has no parent; not cloned\n", GetName().c_str());
        return nullptr;
    }
    GeomObject* clone = new GeomObject(*this, GetName() + suffix, deepMeshes);

    // Without a scene there is no material map to look in or add to: the meshes keep theirs.
    if (scene)
        for (Mesh* mesh : clone->m_Meshes) {
            Material* material = mesh->GetMaterial();
            if (!material)
                continue;
            const std::string name = material->name + suffix;
            Material* named = scene->FindMaterial(name);
            if (!named) {
                named = new Material(*material, name);
                scene->SetMaterial(name, named);
            }
            mesh->SetMaterial(named);
        }

    // With no new parent given, the clone becomes a sibling under this object's parent.
    if (attach)
        (newParent ? static_cast<Object*>(newParent) : GetParent())->AddChild(clone);

    if (recursive) {
        // The clone's own children are added to this object's children when not attached.
        const std::vector<Object*> children = m_Children;
        for (Object* child : children)
            if (GeomObject* geometry = dynamic_cast<GeomObject*>(child))
                geometry->Clone(suffix, scene, clone, unused, deepMeshes, attach, recursive);
    }

    // Only attached clones are registered with the scene.
    if (scene && attach)
        scene->AddObject(clone);
    return clone;
}

// Only the first mesh's material decides: an object whose later meshes use alpha maps still
// reports false.
bool GeomObject::HasTransparency() const
{
    if (m_Meshes.empty())
        return false;
    const Material* material = m_Meshes.front()->GetMaterial();
    return material && material->HasAlphaMap();
}

// Runs only while the transform is marked invalid and the track is playing. GetFrames gives the
// current keyframe and the fraction toward the next one; live mesh i is blended between mesh i of
// those two keyframes.
void GeomObject::UpdateAnimation()
{
    if (m_bTransformValid || !m_MeshTrack.IsPlaying())
        return;
    unsigned frame = 0;
    float fraction = 0.0f;
    m_MeshTrack.GetFrames(&frame, &fraction, nullptr);
    // With 3 keyframes, frame 2 has no successor, so nothing is blended.
    if (frame + 1 >= m_MeshKeyFrames.size())
        return;
    const std::vector<SoftwareMesh*>& from = m_MeshKeyFrames[frame].meshes;
    const std::vector<SoftwareMesh*>& to = m_MeshKeyFrames[frame + 1].meshes;
    // When mesh counts differ, only the shared leading meshes are blended.
    const std::size_t count = std::min({from.size(), to.size(), m_Meshes.size()});
    for (std::size_t i = 0; i < count; ++i)
        m_Meshes[i]->InterpolateFrames(fraction, *from[i], *to[i]);
}

// Recursion stops at children that are not geometry objects, so geometry beneath them keeps its
// visibility.
void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    for (Object* child : m_Children)
        if (child->GetType() == TypeGeometry)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

// Unlike SetVisible, the recursive case walks the whole subtree breadth-first, passing through
// non-geometry nodes to reach geometry below them.
void GeomObject::EnableAmbient(bool enable, bool recursive)
{
    if (!recursive) {
        m_bAmbientEnabled = enable;
        return;
    }
    std::deque<Object*> work{this};
    while (!work.empty()) {
        Object* node = work.front();
        work.pop_front();
        if (node->GetType() == TypeGeometry)
            static_cast<GeomObject*>(node)->m_bAmbientEnabled = enable;
        for (int i = 0; i < node->GetChildCount(); ++i)
            work.push_back(node->GetChild(i));
    }
}

// Setting a colour also turns ambient on, so ApplyRenderStates will push it.
void GeomObject::SetAmbientColour(D3DCOLOR colour)
{
    m_dwAmbientColour = colour;
    m_bAmbientEnabled = true;
}

// Each setter records that its state was set; ApplyRenderStates overrides only flagged states and
// leaves the others as the device already has them.
void GeomObject::SetSrcBlend(int blend)
{
    m_nSrcBlend = blend;
    m_bSrcBlendSet = true;
}

void GeomObject::SetDestBlend(int blend)
{
    m_nDestBlend = blend;
    m_bDestBlendSet = true;
}

void GeomObject::SetFogColour(D3DCOLOR colour)
{
    m_dwFogColour = colour;
    m_bFogColourSet = true;
}

void GeomObject::SetAlphaBlend(bool enable)
{
    m_bAlphaBlend = enable;
    m_bAlphaBlendSet = true;
}

void GeomObject::SetFogEnable(bool enable)
{
    m_bFogEnable = enable;
    m_bFogEnableSet = true;
}

void GeomObject::SetFogDensity(float density)
{
    m_fFogDensity = density;
    m_bFogDensitySet = true;
}

// The same light can be added more than once; it is then processed once per entry when lights are
// switched off.
void GeomObject::AddExcludedLight(Light* light)
{
    m_ExcludedLights.push_back(light);
    m_bHasExcludedLights = true;
}

// start, end and position are in ms. The call needs at least two keyframe times and start below
// end. Large values can still round to the same float after scaling, hence the second check. The
// transform is then invalidated so UpdateAnimation runs, and every vertex mesh's buffer is given
// dynamic usage.
void GeomObject::PlayMeshAnimation(unsigned start, unsigned end, unsigned position, float speed, int loops, bool rewind)
{
    if (m_MeshTrack.FrameTimes().size() < 2 || start >= end)
        return;
    const float startSeconds = static_cast<float>(start) * 0.001f;
    const float endSeconds = static_cast<float>(end) * 0.001f;
    if (endSeconds != startSeconds)
        m_MeshTrack.Play(startSeconds, endSeconds - startSeconds, speed, loops, rewind,
                         static_cast<float>(position) * 0.001f);
    if (m_bTransformValid)
        InvalidateTransform();
    for (int k = 0; k < GetVertexMeshCount(); ++k)
        MakeVerticesDynamic(k);
}

void GeomObject::SetEnableHardwareSkinning(bool on)
{
    for (Mesh* mesh : m_Meshes)
        mesh->SetEnableHardwareSkinning(on);
}

// Adds D3DUSAGE_DYNAMIC to the buffer's existing usage, or uses it alone when there is no buffer.
// mesh must be a valid index; it is not checked.
CVertexBufferManager::CManagedBuffer* GeomObject::MakeVerticesDynamic(int mesh)
{
    Mesh* target = m_Meshes[static_cast<std::size_t>(mesh)];
    const std::shared_ptr<Mesh::VertexBuffer>& buffer = target->GetVertexBuffer();
    target->SetVertexBufferUsage((buffer ? buffer->GetUsage() : 0) | D3DUSAGE_DYNAMIC);
    return GetVertices(mesh);
}

// The pointer is owned by the mesh's shared buffer and stays valid only while the mesh keeps that
// buffer.
CVertexBufferManager::CManagedBuffer* GeomObject::GetVertices(int mesh)
{
    return m_Meshes[static_cast<std::size_t>(mesh)]->GetVertexBuffer().get();
}

// Union of each mesh's box under the world matrix, plus the boxes of geometry children when asked.
// Starting at FLT_MAX lets any corner replace it, so an object with no meshes and no geometry
// children returns FLT_MAX on every axis.
D3DXVECTOR3* GeomObject::GetBoundingBoxMin(D3DXVECTOR3* out, bool includeChildren) const
{
    *out = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    for (const Mesh* mesh : m_Meshes) {
        const D3DXVECTOR3 corner = mesh->GetBoundingBoxMin(m_WorldMatrix);
        D3DXVec3Minimize(out, out, &corner);
    }
    if (includeChildren)
        for (const Object* child : m_Children)
            if (child->GetType() == TypeGeometry) {
                D3DXVECTOR3 corner;
                static_cast<const GeomObject*>(child)->GetBoundingBoxMin(&corner, true);
                D3DXVec3Minimize(out, out, &corner);
            }
    return out;
}

// Mirror of GetBoundingBoxMin, starting at -FLT_MAX.
D3DXVECTOR3* GeomObject::GetBoundingBoxMax(D3DXVECTOR3* out, bool includeChildren) const
{
    *out = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Mesh* mesh : m_Meshes) {
        const D3DXVECTOR3 corner = mesh->GetBoundingBoxMax(m_WorldMatrix);
        D3DXVec3Maximize(out, out, &corner);
    }
    if (includeChildren)
        for (const Object* child : m_Children)
            if (child->GetType() == TypeGeometry) {
                D3DXVECTOR3 corner;
                static_cast<const GeomObject*>(child)->GetBoundingBoxMax(&corner, true);
                D3DXVec3Maximize(out, out, &corner);
            }
    return out;
}

// The same union, with the identity in place of the world matrix, gives bounds in the object's own
// space.
D3DXVECTOR3* GeomObject::GetLocalBoundingBoxMin(D3DXVECTOR3* out) const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    *out = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    for (const Mesh* mesh : m_Meshes) {
        const D3DXVECTOR3 corner = mesh->GetBoundingBoxMin(identity);
        D3DXVec3Minimize(out, out, &corner);
    }
    return out;
}

D3DXVECTOR3* GeomObject::GetLocalBoundingBoxMax(D3DXVECTOR3* out) const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    *out = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Mesh* mesh : m_Meshes) {
        const D3DXVECTOR3 corner = mesh->GetBoundingBoxMax(identity);
        D3DXVec3Maximize(out, out, &corner);
    }
    return out;
}

// Tests each mesh in world space and keeps the hit nearest to origin; hit is written only when
// some mesh is hit.
bool GeomObject::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) const
{
    bool found = false;
    float nearest = 0.0f;
    for (const Mesh* mesh : m_Meshes) {
        D3DXVECTOR3 point;
        DWORD face = 0;
        if (!mesh->IntersectRay(&point, &face, origin, direction, m_WorldMatrix))
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        if (!found || distance < nearest) {
            found = true;
            nearest = distance;
            *hit = point;
        }
    }
    return found;
}

// The world transform is set before the meshes are tested. The call comes before ||, so every mesh
// is tested even after one is found inside.
bool GeomObject::IsInViewFrustum()
{
    DeviceStateManager::Instance().SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    bool inside = false;
    for (Mesh* mesh : m_Meshes)
        inside = mesh->IsInFrustum(true) || inside;
    return inside;
}

// Builds a ray from the camera eye through the clicked pixel and returns on the first mesh in list
// order that it hits, not the nearest. Meshes with culling on that lie outside the frustum are
// passed over.
bool GeomObject::PickAtScreenPoint(unsigned x, unsigned y, float* distance)
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    D3DVIEWPORT9 viewport;
    if (!ViewportOf(states.GetDevice(), &viewport) || viewport.Width == 0 || viewport.Height == 0)
        return false;
    const D3DXMATRIX view(*states.CachedTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*states.CachedTransform(D3DTS_PROJECTION));
    D3DXMATRIX viewProjection, unproject, inverseView;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXMatrixInverse(&unproject, nullptr, &viewProjection);
    D3DXMatrixInverse(&inverseView, nullptr, &view);

    // Pixel to normalized device coordinates: on an 800 by 600 viewport, (400, 0) maps to (0, 1),
    // the top centre. z = 2 puts the point past the far plane, far along the click ray.
    const D3DXVECTOR3 screen(static_cast<float>(x) / static_cast<float>(viewport.Width) * 2.0f - 1.0f,
                             1.0f - static_cast<float>(y) / static_cast<float>(viewport.Height) * 2.0f, 2.0f);
    D3DXVECTOR3 farPoint, eye;
    D3DXVec3TransformCoord(&farPoint, &screen, &unproject);
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    // The eye is the view-space origin taken back into world space.
    D3DXVec3TransformCoord(&eye, &origin, &inverseView);
    const D3DXVECTOR3 along = farPoint - eye;
    const D3DXVECTOR3 back = -along;

    for (Mesh* mesh : m_Meshes) {
        if (mesh->IsCullingEnabled() && !mesh->IsInFrustum(false))
            continue;
        D3DXVECTOR3 hit;
        DWORD face = 0;
        if (!mesh->IntersectRay(&hit, &face, eye, back, m_WorldMatrix))
            continue;
        // The distance is the eye-to-hit length, negated when the hit lies on the far-point side
        // of the eye.
        if (distance) {
            const D3DXVECTOR3 offset = hit - eye;
            const float length = D3DXVec3Length(&offset);
            *distance = D3DXVec3Dot(&offset, &along) >= 0.0f ? -length : length;
        }
        return true;
    }
    return false;
}

void GeomObject::WorldBoxCorners(D3DXVECTOR3 corners[8]) const
{
    D3DXVECTOR3 low, high;
    GetBoundingBoxMin(&low, false);
    GetBoundingBoxMax(&high, false);
    BoxCorners(low, high, corners);
}

// Finds the screen rectangle covered by the object's world box. The outputs start inverted and
// stay so if the viewport cannot be read or nothing lands on screen. Corners inside all six planes
// are projected directly; when any corner is outside, edges leaving the frustum are cut against
// the first four planes, and the crossings, clamped to the viewport, are added too.
void GeomObject::GetScreenExtents(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) const
{
    *minX = *minY = FLT_MAX;
    *maxX = *maxY = kSmallestNormal;
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera->GetViewMatrix(), &camera->GetProjectionMatrix());
    D3DXPLANE planes[6];
    FrustumPlanesFromMatrix(planes, viewProjection);
    D3DVIEWPORT9 viewport;
    if (!ViewportOf(DeviceStateManager::Instance().GetDevice(), &viewport))
        return;
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    // Clip space to pixels after dividing by w: x from -1 to 1 maps to 0 to width, and y is
    // flipped so +1 is the top row.
    const auto project = [&](const D3DXVECTOR3& point, float* sx, float* sy) {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        *sx = (clip.x / clip.w * 0.5f + 0.5f) * width;
        *sy = (0.5f - clip.y / clip.w * 0.5f) * height;
    };

    D3DXVECTOR3 corners[8];
    WorldBoxCorners(corners);
    bool inside[8];
    bool anyOutside = false;
    for (int i = 0; i < 8; ++i) {
        inside[i] = true;
        for (const D3DXPLANE& plane : planes)
            inside[i] = inside[i] && PlaneValue(plane, corners[i]) >= 0.0f;
        anyOutside = anyOutside || !inside[i];
        if (inside[i]) {
            float sx, sy;
            project(corners[i], &sx, &sy);
            TakePoint(sx, sy, minX, minY, maxX, maxY);
        }
    }
    // With all eight corners inside, the corners alone bound the box on screen.
    if (!anyOutside)
        return;

    // Every edge once, listed at its lower corner.
    static const int kEdges[12][2] = {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3},
                                      {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}};
    const float left = static_cast<float>(viewport.X);
    const float top = static_cast<float>(viewport.Y);
    for (const auto& edge : kEdges) {
        const D3DXVECTOR3& a = corners[edge[0]];
        const D3DXVECTOR3& b = corners[edge[1]];
        // Edges with both ends inside add nothing beyond their corners.
        if (inside[edge[0]] && inside[edge[1]])
            continue;
        for (int p = 0; p < 4; ++p) {
            const D3DXVECTOR3 normal(planes[p].a, planes[p].b, planes[p].c);
            const D3DXVECTOR3 span = a - b;
            const float denominator = D3DXVec3Dot(&normal, &span);
            if (std::fabs(denominator) <= kParallelLimit)
                continue;
            // Solves PlaneValue(a + s(b - a)) = 0, which gives s = PlaneValue(a) / (n·(a - b)); s
            // outside 0..1 means the plane meets the edge's line beyond its ends.
            const float s = PlaneValue(planes[p], a) / denominator;
            if (s < 0.0f || s > 1.0f)
                continue;
            const D3DXVECTOR3 point = a + s * (b - a);
            // A crossing must also lie on the positive side of the fifth plane; a NaN value fails
            // this test too.
            if (!(PlaneValue(planes[4], point) > 0.0f))
                continue;
            float sx, sy;
            project(point, &sx, &sy);
            // Clamping pins crossings of the side planes to the viewport edge.
            sx = std::min(std::max(sx, left), left + width);
            sy = std::min(std::max(sy, top), top + height);
            TakePoint(sx, sy, minX, minY, maxX, maxY);
        }
    }
}

// Parts are made lazily and only in order: part n is made only once parts 0 to n-1 exist, so
// asking for 2 while only part 0 exists returns null. Each part's blended flag is fixed from its
// mesh's transparency when the part is made.
RenderQueueObjectPart* GeomObject::GetPart(unsigned index)
{
    if (index >= m_Meshes.size() || index > m_Parts.size())
        return nullptr;
    if (index == m_Parts.size())
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, index, m_Meshes[index]->IsTransparent()));
    return m_Parts[index].get();
}

GeomObject* GeomObject::GetObjectBeingRendered()
{
    return g_pObjectBeingRendered;
}

void GeomObject::RenderPart(IDirect3DDevice9* device, unsigned index)
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    // A hidden, octree-culled or empty object, or an out-of-range index, draws nothing but debug
    // shapes, still placed at this object's world transform.
    if (m_Meshes.empty() || !m_bVisible || (m_bOctreeCulled && m_bOctreeCullApplies) || index >= m_Meshes.size()) {
        if (m_dwDebugShapes) {
            states.PushStates();
            states.SetTransform(D3DTS_WORLD, &m_WorldMatrix);
            DrawDebugShapes(device, index);
            states.PopStates();
        }
        return;
    }
    g_pObjectBeingRendered = this;
    states.SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    Mesh* mesh = m_Meshes[index];
    // The occlusion test runs only for meshes that pass the frustum test.
    if (mesh->IsCullingEnabled() && (!mesh->IsInFrustum(true) || mesh->IsOccluded(device)))
        return;

    // The lights switched off for this draw are switched back on before the state block is popped.
    states.PushStates();
    ApplyRenderStates();
    SwitchOffLights();
    mesh->Render(device);
    if (m_dwDebugShapes)
        DrawDebugShapes(device, index);
    SwitchRememberedLightsOn();
    states.PopStates();
}

// Z write is always set; every other state is written only when its setter has been called.
void GeomObject::ApplyRenderStates() const
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    states.SetRenderState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(m_nZWrite));
    if (m_bAmbientEnabled)
        states.SetRenderState(D3DRS_AMBIENT, m_dwAmbientColour);
    if (m_bSrcBlendSet)
        states.SetRenderState(D3DRS_SRCBLEND, static_cast<DWORD>(m_nSrcBlend));
    if (m_bDestBlendSet)
        states.SetRenderState(D3DRS_DESTBLEND, static_cast<DWORD>(m_nDestBlend));
    if (m_bFogColourSet)
        states.SetRenderState(D3DRS_FOGCOLOR, m_dwFogColour);
    if (m_bFogEnableSet)
        states.SetRenderState(D3DRS_FOGENABLE, m_bFogEnable ? TRUE : FALSE);
    if (m_bAlphaBlendSet)
        states.SetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlend ? TRUE : FALSE);
    // D3DRS_FOGDENSITY takes a float passed as the raw bits of a DWORD; memcpy copies the bits
    // without a numeric conversion.
    if (m_bFogDensitySet) {
        DWORD bits;
        std::memcpy(&bits, &m_fFogDensity, sizeof(bits));
        states.SetRenderState(D3DRS_FOGDENSITY, bits);
    }
}

// Only enabled lights in a valid device slot are handled. The device light is disabled only if the
// cache shows it on, but the light is recorded either way, so SwitchRememberedLightsOn visits it
// later.
void GeomObject::SwitchOffLight(Light* light)
{
    const int slot = light->GetIndex();
    if (!light->IsEnabled() || slot < 0 || slot >= static_cast<int>(DeviceStateManager::kLightCount))
        return;
    DeviceStateManager& states = DeviceStateManager::Instance();
    if (states.CachedLight(static_cast<DWORD>(slot)).enable)
        states.LightEnable(static_cast<DWORD>(slot), FALSE);
    m_SwitchedOffLights.push_back(light);
}

void GeomObject::SwitchOffLights()
{
    // Each draw starts a fresh record of switched-off lights.
    m_SwitchedOffLights.clear();
    if (m_bHasExcludedLights)
        for (Light* light : m_ExcludedLights)
            SwitchOffLight(light);

    if (!m_bLightRangeCulling)
        return;
    // Range culling suits only meshes whose lights are passes of their own.
    for (const Mesh* mesh : m_Meshes)
        if (mesh->GetMaterial() && !mesh->GetMaterial()->IsOmniPass())
            return;
    const LightManager* manager = DeviceStateManager::Instance().GetLightManager();
    if (!manager)
        return;
    for (Light* light : LightsOutOfRange(*manager))
        SwitchOffLight(light);
}

// Returns a reference into the cache that stays valid until the next recompute. The cache is
// reused only if the manager, the light count, the world matrix bytes, the local bounds and each
// light's pointer, enabled flag, range and position all match.
const std::vector<Light*>& GeomObject::LightsOutOfRange(const LightManager& manager)
{
    // Every part of the object is drawn with the same outcome, and from frame to frame it only
    // changes when the object or a light does: the box test runs again only then.
    const std::vector<Light*>& lights = manager.GetLights();
    const auto inputOf = [](const Light* light) {
        return RangeCullInput{light, light->IsEnabled(), light->GetLight().Range, *light->GetPosition()};
    };
    RangeCullCache& cache = m_RangeCull;
    // memcmp compares the matrix bit for bit, so 0 and -0 count as different, which only causes a
    // recompute.
    bool same = cache.valid && cache.manager == &manager && cache.inputs.size() == lights.size() &&
                std::memcmp(&cache.world, &m_WorldMatrix, sizeof(D3DXMATRIX)) == 0 &&
                cache.boundsMin == m_LocalBoundsMin && cache.boundsMax == m_LocalBoundsMax;
    for (std::size_t i = 0; same && i < lights.size(); ++i)
        same = cache.inputs[i] == inputOf(lights[i]);
    if (same)
        return cache.outOfRange;

    cache.valid = true;
    cache.manager = &manager;
    cache.world = m_WorldMatrix;
    cache.boundsMin = m_LocalBoundsMin;
    cache.boundsMax = m_LocalBoundsMax;
    cache.inputs.clear();
    cache.outOfRange.clear();
    for (Light* light : lights) {
        cache.inputs.push_back(inputOf(light));
        // Disabled lights are never reported; an enabled light is out of range when its range
        // sphere misses the local box carried into world space.
        if (light->IsEnabled() && !SphereIntersectsTransformedBox(m_LocalBoundsMin, m_LocalBoundsMax,
                                                                  light->GetLight().Range, m_WorldMatrix,
                                                                  *light->GetPosition()))
            cache.outOfRange.push_back(light);
    }
    return cache.outOfRange;
}

// Re-enables each recorded light that is still enabled, has a valid slot and shows off in the
// cache, then clears the record.
void GeomObject::SwitchRememberedLightsOn()
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    for (Light* light : m_SwitchedOffLights) {
        const int slot = light->GetIndex();
        if (light->IsEnabled() && slot >= 0 && slot < static_cast<int>(DeviceStateManager::kLightCount) &&
            !states.CachedLight(static_cast<DWORD>(slot)).enable)
            states.LightEnable(static_cast<DWORD>(slot), TRUE);
    }
    m_SwitchedOffLights.clear();
}

// Axes and the box are drawn for every part; the name is drawn only for part 0, so an object with
// several parts labels itself once.
void GeomObject::DrawDebugShapes(IDirect3DDevice9* device, unsigned index) const
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    const D3DXVECTOR3 position(m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43);

    if (m_dwDebugShapes & DebugAxes) {
        static const float kAxisColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (int axis = 0; axis < 3; ++axis) {
            // Rows 0 to 2 of the world matrix are the object's x, y and z axes, drawn in red,
            // green and blue from the origin held in row 3.
            D3DXVECTOR3 direction(m_WorldMatrix.m[axis][0], m_WorldMatrix.m[axis][1], m_WorldMatrix.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            debug.AddLine(position, position + direction * kDebugAxisLength, kAxisColours[axis]);
        }
    }

    D3DVIEWPORT9 viewport;
    if (index == 0 && (m_dwDebugShapes & (DebugNameInside | DebugNameOutside)) && ViewportOf(device, &viewport)) {
        D3DXVECTOR3 screen;
        ProjectToScreen(&screen, &position);
        const float width = static_cast<float>(viewport.Width);
        const float height = static_cast<float>(viewport.Height);
        const bool inside = screen.x >= 0.0f && screen.x < width && screen.y >= 0.0f && screen.y < height;
        // A name is drawn only when the projected z is positive.
        if (inside && screen.z > 0.0f && (m_dwDebugShapes & DebugNameInside)) {
            static const float kWhite[4] = {1, 1, 1, 1};
            debug.AddText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), GetName().c_str(), kWhite,
                          false);
        } else if (!inside && screen.z > 0.0f && (m_dwDebugShapes & DebugNameOutside)) {
            static const float kPink[4] = {1, 0.7f, 0.7f, 1};
            // Off-screen names are pinned to the nearest viewport edge. Alignment flips to 1 when
            // the text would run past the right or bottom edge, as with a name 60 wide at x = 780
            // on an 800-wide viewport.
            const float x = std::min(std::max(screen.x, 0.0f), width);
            const float y = std::min(std::max(screen.y, 0.0f), height);
            const float alignX = x + static_cast<float>(debug.MeasureText(GetName().c_str())) > width ? 1.0f : 0.0f;
            const float alignY = y + static_cast<float>(debug.GetFont().GetLineHeight()) > height ? 1.0f : 0.0f;
            debug.AddTextInBox(static_cast<unsigned>(x), static_cast<unsigned>(y), alignX, alignY, GetName().c_str(),
                               kPink, false);
        }
    }

    if (m_dwDebugShapes & DebugBox) {
        static const float kWhite[4] = {1, 1, 1, 1};
        D3DXVECTOR3 local[8], corners[8];
        // The local box is carried through the world matrix, so it turns with the object, unlike
        // the axis-aligned box from GetBoundingBoxMin.
        BoxCorners(m_LocalBoundsMin, m_LocalBoundsMax, local);
        for (int i = 0; i < 8; ++i)
            D3DXVec3TransformCoord(&corners[i], &local[i], &m_WorldMatrix);
        for (const auto& edge : kBoxEdges)
            debug.AddLine(corners[edge[0]], corners[edge[1]], kWhite);
    }
}

unsigned GeomObject::GetVertexCount() const
{
    unsigned total = 0;
    // Each mesh adds only the low 16 bits of its vertex count: a mesh with 70000 vertices adds
    // 4464.
    for (const Mesh* mesh : m_Meshes)
        total += mesh->GetVertexCount() & 0xFFFF;
    return total;
}

unsigned GeomObject::GetFaceCount() const
{
    unsigned total = 0;
    for (const Mesh* mesh : m_Meshes)
        total += mesh->GetFaceCount();
    return total;
}

bool GeomObject::HitTest(int x, int y, float* distance)
{
    return PickAtScreenPoint(static_cast<unsigned>(x), static_cast<unsigned>(y), distance);
}

float GeomObject::GetAnimationTime() const
{
    // The node's animation time runs in ms; the overlay shows seconds.
    return const_cast<GeomObject*>(this)->Object::GetAnimationTime() * 0.001f;
}

// Returns null for a root object instead of the base class's name.
const std::string* GeomObject::GetParentName() const
{
    return GetParent() ? &Object::GetParentName() : nullptr;
}

// An index past the last mesh returns default details. A mesh counts as skinned when it has any
// bone data.
ISelectableObject::MeshDetails GeomObject::GetMeshDetails(std::size_t index) const
{
    MeshDetails details;
    if (index >= m_Meshes.size())
        return details;
    const Mesh* mesh = m_Meshes[index];
    details.faces = mesh->GetFaceCount();
    details.vertices = mesh->GetVertexCount();
    details.fvf = mesh->GetVertexFormat();
    details.skinned = !mesh->GetBoneData().empty();
    const Material* material = mesh->GetMaterial();
    details.hasMaterial = material != nullptr;
    if (!material)
        return details;
    MaterialDetails& out = details.material;
    out.name = material->name;
    out.effect = material->GetEffectName();
    out.mapMask = material->GetMapMask();
    const D3DCOLORVALUE* colours[3] = {&material->colours.Diffuse, &material->colours.Ambient,
                                       &material->colours.Specular};
    float* targets[3] = {out.diffuse, out.ambient, out.specular};
    // Colours are copied as r, g, b, a arrays in diffuse, ambient, specular order.
    for (int i = 0; i < 3; ++i) {
        targets[i][0] = colours[i]->r;
        targets[i][1] = colours[i]->g;
        targets[i][2] = colours[i]->b;
        targets[i][3] = colours[i]->a;
    }
    out.metadata = material->GetProperties();
    out.needsTangents = material->NeedsTangents();
    return details;
}

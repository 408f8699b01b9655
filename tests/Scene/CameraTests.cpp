// Cameras: projections decoded from packs and rebuilt, targeted and mirrored views, and
// Apply on the recording device, with the projection depth bias of the device-state cache.
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Geometry.h"
#include "Engine/ScenePackReader.h"
#include "Engine/SimpleCamera.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr float kPi = 3.14159265f;

// Builds a camera message named "Cam" whose single matrix frame holds the identity node matrix and
// whose projection is the given one. Both 16-value lists are filled in the flat element order that
// D3DXMATRIX's index operator uses, _11 through _44 row by row.
ScenePack::Camera CameraMessage(const D3DXMATRIX& projection)
{
    ScenePack::Camera message;
    ScenePack::ObjectProperties& object = *message.mutable_object();
    object.set_name("Cam");
    ScenePack::Matrix& node = *object.add_matrixframe()->mutable_matrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int i = 0; i < 16; ++i) {
        node.add_values(identity[i]);
        message.mutable_projectionmatrix()->add_values(projection[i]);
    }
    return message;
}

// A tolerance of 0 demands exact equality, which the Apply and copy tests use to show that a
// matrix was passed through rather than rebuilt. The label and element index name the failing
// entry.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << ", element " << i;
}

// Moves the clip plane into shader space once, which leaves the view and projection current.
void ClearViewProjectionFlag(RecordingDevice& device)
{
    DeviceStateManager& states = DeviceStateManager::Instance();
    // The length passed drops the array's terminating null, so the assembler sees only the three
    // source lines.
    const char text[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    ID3DXBuffer* code = nullptr;
    // An ASSERT inside a void helper only returns from the helper; the calling test carries on.
    ASSERT_EQ(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device.Real()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    code->Release();
    device.Real()->SetVertexShader(shader);
    // Clip plane 0 is enabled only around UpdateClipPlaneSpace, and the shader is unbound and
    // released afterwards, so the device leaves this helper with no clip plane and no vertex
    // shader.
    states.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    states.UpdateClipPlaneSpace();
    states.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    device.Real()->SetVertexShader(nullptr);
    shader->Release();
}

// Each projection is encoded into a message and decoded into a Camera, then checked for the
// parameters recovered from it and for the matrix the camera rebuilds from those parameters.
TEST(Camera, PerspectiveAndOrthographicProjectionsDecodeAndRebuild)
{
    D3DXMATRIX perspective, orthographic;
    D3DXMatrixPerspectiveFovLH(&perspective, kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f);
    D3DXMatrixOrthoLH(&orthographic, 40.0f, 30.0f, 2.0f, 500.0f);
    // For the orthographic row the table expects a field of view of 2 atan(15), where 15 is half
    // the 30-unit height, and an aspect of width over height, 40/30.
    const struct
    {
        const char* rule;
        D3DXMATRIX projection;
        bool ortho;
        float fov, aspect, zNear, zFar;
    } cases[] = {
        {"perspective export", perspective, false, kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f},
        {"orthographic export", orthographic, true, 2.0f * std::atan(15.0f), 40.0f / 30.0f, 2.0f, 500.0f},
    };
    for (const auto& c : cases) {
        const ScenePack::Camera message = CameraMessage(c.projection);
        // An empty MessageError string means the message is accepted; the ASSERT keeps a rejected
        // message from reaching the constructor.
        ASSERT_EQ(Camera::MessageError(message), "") << c.rule;
        const std::unique_ptr<Camera> camera(new Camera(message));
        EXPECT_EQ(camera->IsOrthographic(), c.ortho) << c.rule;
        EXPECT_NEAR(camera->GetFov(), c.fov, 1e-5f) << c.rule;
        EXPECT_NEAR(camera->GetAspect(), c.aspect, 1e-5f) << c.rule;
        EXPECT_NEAR(camera->GetNearPlane(), c.zNear, 1e-3f) << c.rule;
        // Near and far are recovered from single-precision matrix entries, so the far plane at
        // 1000 gets a tolerance of 0.05 while the angles are held to 1e-5.
        EXPECT_NEAR(camera->GetFarPlane(), c.zFar, 0.05f) << c.rule;
        ExpectMatrixNear(camera->GetProjectionMatrix(), c.projection, 1e-4f, c.rule);
    }
    // Width and height belong to the orthographic camera, so they are checked on a separate
    // instance built from the same matrix.
    const std::unique_ptr<Camera> ortho(new Camera(CameraMessage(orthographic)));
    EXPECT_NEAR(ortho->GetOrthographicWidth(), 40.0f, 1e-4f);
    EXPECT_NEAR(ortho->GetOrthographicHeight(), 30.0f, 1e-4f);
}

TEST(Camera, BasicPackCameraLooksAtTheBox)
{
    ScenePack::Scene pack;
    // Reads Basic.sss through the pack reader; the test then requires exactly one camera in it,
    // and that camera must be valid.
    ASSERT_TRUE(ParseScenePack("Basic.sss", pack));
    ASSERT_EQ(pack.camera_size(), 1);
    ASSERT_EQ(Camera::MessageError(pack.camera(0)), "");
    Camera camera(pack.camera(0));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // An identity parent makes the camera's world matrix equal to its own node matrix from the
    // pack.
    camera.UpdateTransform(identity);
    camera.UpdateViewMatrix();
    // A point at (0, 0, 5) must land on the view axis at positive depth, so the pack's camera
    // looks straight at it.
    D3DXVECTOR3 box(0, 0, 5), seen;
    D3DXVec3TransformCoord(&seen, &box, &camera.GetViewMatrix());
    EXPECT_NEAR(seen.x, 0.0f, 1e-3f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-3f);
    EXPECT_GT(seen.z, 0.0f) << "in front of the camera";
    EXPECT_NEAR(camera.GetFov(), kPi / 4, 1e-5f);
}

TEST(Camera, TargetedViewIsTheMirroredLookAt)
{
    Camera camera("Eye");
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 3, -20, 8);
    camera.SetLocalMatrix(place);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With an identity parent the eye sits at the translation (3, -20, 8) before the target point
    // is set.
    camera.UpdateTransform(identity);
    camera.SetTargetPoint(1, 2, 3);
    camera.UpdateViewMatrix();

    D3DXMATRIX lookAt;
    const D3DXVECTOR3 eye(3, -20, 8), target(1, 2, 3), up(0, 0, 1);
    // The expected view uses +Z as up. Negating the first column flips the sign of every
    // transformed point's view-space x.
    D3DXMatrixLookAtLH(&lookAt, &eye, &target, &up);
    for (int row = 0; row < 4; ++row)
        lookAt.m[row][0] = -lookAt.m[row][0];
    ExpectMatrixNear(camera.GetViewMatrix(), lookAt, 1e-5f, "LookAtLH with the first column negated");
    D3DXVECTOR3 direction = target - eye;
    D3DXVec3Normalize(&direction, &direction);
    const D3DXVECTOR3 view = camera.GetViewDirection();
    // A dot product of 1 between unit vectors means the reported view direction is exactly the
    // eye-to-target direction.
    EXPECT_NEAR(D3DXVec3Dot(&view, &direction), 1.0f, 1e-5f);

    // Moving keeps the target in view; clearing it returns to the node's own orientation.
    D3DXMatrixTranslation(&place, -30, 4, 2);
    camera.SetLocalMatrix(place);
    camera.UpdateTransform(identity);
    camera.UpdateViewMatrix();
    D3DXVECTOR3 seen;
    D3DXVec3TransformCoord(&seen, &target, &camera.GetViewMatrix());
    // After the move to (-30, 4, 2), UpdateViewMatrix re-aims at the kept target, so the target
    // still maps onto the view axis.
    EXPECT_NEAR(seen.x, 0.0f, 1e-4f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-4f);
    camera.SetUseTargetPoint(false);
    camera.UpdateViewMatrix();
    const D3DXVECTOR3 nodeView = camera.GetViewDirection();
    EXPECT_NEAR(nodeView.z, -1.0f, 1e-5f) << "an untargeted camera looks along its node's -Z";
}

TEST(Camera, MirroredViewReflectsAndFlips)
{
    Camera camera("Eye");
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 0, -10, 5);
    camera.SetLocalMatrix(place);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.UpdateTransform(identity);
    camera.SetTargetPoint(0, 0, 0);
    camera.UpdateViewMatrix();
    // The plain view from (0, -10, 5) toward the origin is saved before mirroring, so the mirrored
    // view can be compared against it.
    const D3DXMATRIX plain = camera.GetViewMatrix();

    camera.SetReflectionPlane(D3DXPLANE(0, 0, 1, -1)); // the plane z = 1
    camera.SetMirrored(true);
    camera.UpdateViewMatrix();
    // A point seen mirrored is its reflection seen plainly, flipped vertically.
    const D3DXVECTOR3 point(2, 3, 4), reflected(2, 3, -2);
    D3DXVECTOR3 mirrored, direct;
    // Reflecting (2, 3, 4) in z = 1 gives z = 2·1 − 4 = −2, hence (2, 3, −2). The mirrored view of
    // the point must equal the plain view of that reflection except for the sign of y.
    D3DXVec3TransformCoord(&mirrored, &point, &camera.GetViewMatrix());
    D3DXVec3TransformCoord(&direct, &reflected, &plain);
    EXPECT_NEAR(mirrored.x, direct.x, 1e-4f);
    EXPECT_NEAR(mirrored.y, -direct.y, 1e-4f);
    EXPECT_NEAR(mirrored.z, direct.z, 1e-4f);
}

TEST(Camera, ApplySetsViewDirectlyProjectionThroughTheCacheAndPublishesPlanes)
{
    RecordingDevice& device = BindSceneTestDevice();
    DeviceStateManager& states = DeviceStateManager::Instance();
    // The device-state manager is a process-wide singleton, so the bias is zeroed first to keep
    // the projection sent to the device unbiased.
    states.SetProjectionDepthBias(0.0f);
    Camera camera("Eye");
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 5, -40, 12);
    camera.SetLocalMatrix(place);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.UpdateTransform(identity);
    camera.SetTargetPoint(0, 0, 0);

    // The changed flag is cleared first, so its being set afterwards can only come from Apply.
    ClearViewProjectionFlag(device);
    ASSERT_FALSE(states.IsViewProjectionChanged());
    // Records are cleared so that indexes 0 and 1 below are Apply's own calls: exactly two
    // SetTransform calls, view first and projection second.
    device.ClearRecords();
    camera.Apply();
    EXPECT_EQ(Camera::GetCurrent(), &camera);
    ASSERT_EQ(device.Count(RecordingDevice::Call::SetTransform), 2u);
    EXPECT_EQ(device.Records()[0].type, static_cast<DWORD>(D3DTS_VIEW));
    EXPECT_EQ(device.Records()[1].type, static_cast<DWORD>(D3DTS_PROJECTION));
    EXPECT_TRUE(states.IsViewProjectionChanged());
    // The cache holds both matrices bit for bit.
    ExpectMatrixNear(D3DXMATRIX(*states.CachedTransform(D3DTS_VIEW)), camera.GetViewMatrix(), 0.0f, "cached view");
    ExpectMatrixNear(D3DXMATRIX(*states.CachedTransform(D3DTS_PROJECTION)), camera.GetProjectionMatrix(), 0.0f,
                     "cached projection");
    D3DXMATRIX onDevice;
    // Only the view is read back from the device. The device's projection can carry the cache's
    // depth bias, which the next test examines.
    device.Real()->GetTransform(D3DTS_VIEW, &onDevice);
    ExpectMatrixNear(onDevice, camera.GetViewMatrix(), 0.0f, "view on the device");

    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
    D3DXPLANE expected[6];
    // The planes come from view times projection in that order. The == comparison requires Apply
    // to produce identical values, both on the camera and in the static current set.
    FrustumPlanesFromMatrix(expected, viewProjection);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(camera.GetFrustumPlanes()[i] == expected[i]) << "plane " << i;
        EXPECT_TRUE(Camera::GetCurrentFrustumPlanes()[i] == expected[i]) << "published plane " << i;
    }
}

// For each bias the cache keeps the unbiased projection, while the device receives a matrix whose
// depth divided by w is offset by exactly the bias, with x and w unchanged.
TEST(Camera, ProjectionDepthBiasMovesDepthOnlyOnTheDevice)
{
    RecordingDevice& device = BindSceneTestDevice();
    DeviceStateManager& states = DeviceStateManager::Instance();
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kPi / 3, 1.0f, 1.0f, 100.0f);
    const D3DXVECTOR4 point(3, -2, 40, 1);
    const struct
    {
        const char* rule;
        float bias;
    } cases[] = {{"off", 0.0f}, {"on", 0.001f}, {"negative", -0.0005f}};
    for (const auto& c : cases) {
        states.SetProjectionDepthBias(c.bias);
        states.SetTransform(D3DTS_PROJECTION, &projection);
        ExpectMatrixNear(D3DXMATRIX(*states.CachedTransform(D3DTS_PROJECTION)), projection, 0.0f, c.rule);
        D3DXMATRIX sent;
        device.Real()->GetTransform(D3DTS_PROJECTION, &sent);
        D3DXVECTOR4 plain, biased;
        D3DXVec4Transform(&plain, &point, &projection);
        D3DXVec4Transform(&biased, &point, &sent);
        // For the point at depth 40 with near 1 and far 100, plain depth is (100/99)(39/40) ≈
        // 0.9848, so the "on" case expects about 0.9858.
        EXPECT_NEAR(biased.z / biased.w, plain.z / plain.w + c.bias, 1e-6f) << c.rule;
        EXPECT_FLOAT_EQ(biased.x, plain.x) << c.rule;
        EXPECT_FLOAT_EQ(biased.w, plain.w) << c.rule;
    }
    // Reset, because the singleton's bias would otherwise carry into later tests.
    states.SetProjectionDepthBias(0.0f);
}

TEST(Camera, SimpleCameraUsesTheGivenViewAndPosition)
{
    CSimpleCamera camera("Simple");
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 1, 2, 3);
    // UpdateViewMatrix must leave the given view untouched. The reported position is the one set,
    // (7, 8, 9), not the view's translation (1, 2, 3).
    camera.SetGivenView(view);
    camera.SetSimplePosition(D3DXVECTOR3(7, 8, 9));
    camera.UpdateViewMatrix();
    ExpectMatrixNear(camera.GetViewMatrix(), view, 0.0f, "given view");
    EXPECT_TRUE(*camera.GetPosition() == D3DXVECTOR3(7, 8, 9));
}

TEST(Camera, SimpleCameraCopiesAWholeCamera)
{
    Camera source("Source");
    source.SetFov(0.6f);
    source.SetNearPlane(0.25f);
    source.SetFarPlane(750.0f);
    source.SetAspect(1.6f);
    source.SetPosition(4, 5, 6);
    source.SetTargetPoint(0, 0, 0);
    source.SetUseTargetPoint(true);
    // The source's view is updated before SetMirrored, so its stored view matrix is the plain
    // targeted one.
    source.UpdateViewMatrix();
    source.SetMirrored(true);

    CSimpleCamera copy("Copy");
    // CopyFrom replaces the copy's own name with the source's, along with the projection
    // parameters, position and mirrored flag.
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetName(), "Source");
    EXPECT_FLOAT_EQ(copy.GetFov(), 0.6f);
    EXPECT_FLOAT_EQ(copy.GetNearPlane(), 0.25f);
    EXPECT_FLOAT_EQ(copy.GetFarPlane(), 750.0f);
    EXPECT_FLOAT_EQ(copy.GetAspect(), 1.6f);
    EXPECT_TRUE(copy.IsMirrored()) << "the combined-view flag comes along";
    ExpectMatrixNear(copy.GetProjectionMatrix(), source.GetProjectionMatrix(), 0.0f, "projection");
    EXPECT_TRUE(*copy.GetPosition() == *source.GetPosition());

    // Clearing the mirror and updating shows that the copy now returns the source's view
    // unchanged, that is, CopyFrom installed it as the given view.
    copy.SetMirrored(false);
    copy.UpdateViewMatrix();
    ExpectMatrixNear(copy.GetViewMatrix(), source.GetViewMatrix(), 0.0f, "the source's view becomes the given one");
}
} // namespace

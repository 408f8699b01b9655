// The basic pack's geometry drawn by the render queue from the pack's camera into a render
// target, with our effect set: saved as "geometry_basic_pack.png" and checked where the camera
// puts the red box and the checkered ground.
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/RenderQueue.h"
#include "Engine/ResourceStorage.h"
#include "Engine/ScenePackReader.h"
#include "GeomTestScene.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
// Parses Basic.sss, builds its geometry objects into a GeomTestScene and hangs each under the root
// or its named parent. It then attaches the pack's one camera and one light, and renders the
// RenderQueue into an offscreen 256x144 A8R8G8B8 target. ReadTarget copies the pixels back through
// a system-memory surface. pixelAt projects world points with the camera's view-projection to pick
// pixels: the box face must be mostly red, two neighbouring ground squares must differ in green,
// and a top-row pixel must keep the clear colour. The device's target, viewport, light slots and
// light manager are put back before the checks.
constexpr UINT kWidth = 256;
constexpr UINT kHeight = 144;

// In A8R8G8B8, channel 0 is blue, 1 green, 2 red and 3 alpha; for 0xFF203050 channel 2 gives 0x20.
int Channel(std::uint32_t pixel, int channel)
{
    return static_cast<int>((pixel >> (8 * channel)) & 0xFF);
}

// A default-pool render target cannot be locked, so GetRenderTargetData copies it into a lockable
// system-memory surface of the same size and format. Any failure returns a short or empty vector,
// which the caller's size assertion reports.
std::vector<std::uint32_t> ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target)
{
    std::vector<std::uint32_t> pixels;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(
            device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return pixels;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < kHeight; ++y) {
            // Rows are stepped by Pitch, which may be wider than kWidth * 4 bytes, and only kWidth
            // pixels of each row are kept, so the result is packed row-major.
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                                     y * static_cast<UINT>(locked.Pitch));
            pixels.insert(pixels.end(), row, row + kWidth);
        }
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

TEST(GeomObjectPicture, BasicPackDrawnThroughTheRenderQueue)
{
    RecordingDevice& device = BindSceneTestDevice();
    DeviceStateManager& states = DeviceStateManager::Instance();
    Storage::CResourceStorage resources;
    // Destroyed first so that the instance GetInstance returns is built with this test's resource
    // storage.
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(&resources);

    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack("Basic.sss", pack));
    GeomTestScene scene(&device);
    scene.LoadMaterials(pack);
    GeomObject root("SceneRoot");
    std::vector<GeomObject*> objects;
    // Objects are added to the scene in a first pass and parented in a second, so a parent named
    // later in the pack than its child is still found.
    for (const ScenePack::GeomObject& message : pack.geomobject()) {
        ASSERT_EQ(GeomObject::MessageError(message), "");
        objects.push_back(new GeomObject(message, scene));
        ASSERT_TRUE(scene.AddObject(objects.back()));
    }
    for (GeomObject* object : objects) {
        const std::string& parent = object->Object::GetParentName();
        // An empty parent name puts the object directly under the root.
        Object* node = parent.empty() ? &root : scene.FindObject(parent, Object::TypeObject);
        ASSERT_NE(node, nullptr) << parent;
        node->AddChild(object);
    }
    ASSERT_EQ(pack.camera_size(), 1);
    Camera camera(pack.camera(0));
    scene.FindObject(camera.GetParentName(), Object::TypeObject)->AddChild(&camera);
    ASSERT_EQ(pack.light_size(), 1);
    Light lamp(pack.light(0));
    lamp.Enable();
    root.AddChild(&lamp);
    root.Update();
    LightManager lights;
    lights.AddLight(&lamp, true);

    RenderQueue queue;
    for (GeomObject* object : objects)
        queue.Add(object);
    ASSERT_EQ(queue.GetParts().size(), 3u) << "one part for each mesh of the three objects";

    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(
        device.CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    // SetRenderTarget resets the viewport to the new target's size, so both the old target and the
    // old viewport are saved and put back afterwards.
    IDirect3DSurface9* kept = nullptr;
    D3DVIEWPORT9 keptViewport;
    device.GetRenderTarget(0, &kept);
    device.GetViewport(&keptViewport);
    device.SetRenderTarget(0, target);
    // The clear colour is the value the sky check below expects.
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203050, 1.0f, 0);
    device.BeginScene();
    camera.Apply();
    lights.SetupLights(nullptr);
    states.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    states.SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    queue.Render();
    queue.Render();
    device.EndScene();
    device.SetRenderTarget(0, kept);
    device.SetViewport(&keptViewport);
    // GetRenderTarget added a reference to the kept surface.
    kept->Release();
    // The light manager is local and the DeviceStateManager instance is shared, so every light
    // slot is turned off and the manager detached before `lights` goes away.
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
        states.LightEnable(slot, FALSE);
    states.SetLightManager(nullptr);

    EXPECT_EQ(D3DXSaveSurfaceToFileA("geometry_basic_pack.png", D3DXIFF_PNG, target, nullptr, nullptr), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget(&device, target);
    target->Release();
    ASSERT_EQ(pixels.size(), kWidth * kHeight);

    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
    // Transforms to normalised device coordinates and maps x from [-1, 1] to [0, kWidth) and y,
    // flipped, to [0, kHeight): a point projecting to (0, 0) lands on pixel (128, 72). A point off
    // screen fails the check but is clamped, so the index stays inside pixels.
    const auto pixelAt = [&](float x, float y, float z) {
        const D3DXVECTOR3 point(x, y, z);
        D3DXVECTOR3 projected;
        D3DXVec3TransformCoord(&projected, &point, &viewProjection);
        const int px = static_cast<int>((projected.x * 0.5f + 0.5f) * kWidth);
        const int py = static_cast<int>((0.5f - projected.y * 0.5f) * kHeight);
        EXPECT_TRUE(px >= 0 && px < static_cast<int>(kWidth) && py >= 0 && py < static_cast<int>(kHeight))
            << x << " " << y << " " << z;
        return pixels[static_cast<std::size_t>(std::max(0, std::min(py, static_cast<int>(kHeight) - 1))) * kWidth +
                      static_cast<std::size_t>(std::max(0, std::min(px, static_cast<int>(kWidth) - 1)))];
    };

    const std::uint32_t boxFront = pixelAt(0.0f, -5.0f, 5.0f);
    // Red must be bright and more than twice green and blue.
    EXPECT_GT(Channel(boxFront, 2), 60) << std::hex << boxFront << ": the red box's front face";
    EXPECT_GT(Channel(boxFront, 2), 2 * Channel(boxFront, 1)) << std::hex << boxFront;
    EXPECT_GT(Channel(boxFront, 2), 2 * Channel(boxFront, 0)) << std::hex << boxFront;

    // Two neighbouring squares of the checker (12.5 units each), in front of the box.
    const std::uint32_t light = pixelAt(-18.75f, -18.75f, 0.0f);
    // One square to the right: -18.75 + 12.5 = -6.25, the centre of the neighbouring square.
    const std::uint32_t dark = pixelAt(-6.25f, -18.75f, 0.0f);
    EXPECT_GT(Channel(light, 1), Channel(dark, 1) + 30)
        << std::hex << light << " " << dark << ": the ground shows its checker";
    // Blue close to green means the lit ground has no strong tint.
    EXPECT_NEAR(Channel(light, 0), Channel(light, 1), 30) << std::hex << light << ": the ground is grey";

    // Row 2, middle column: index 2 * 256 + 128 = 640. The mask drops alpha.
    const std::uint32_t sky = pixels[2 * kWidth + kWidth / 2];
    EXPECT_EQ(sky & 0xFFFFFF, 0x203050u) << std::hex << sky << ": above the horizon the clear colour stays";

    // The lamp and camera are locals destroyed before root, so they are detached first.
    root.RemoveChild(&lamp);
    camera.GetParent()->RemoveChild(&camera);
    for (GeomObject* object : objects)
        queue.Remove(object);
    // Removing every object must take all three parts out again.
    EXPECT_TRUE(queue.GetParts().empty());
    EffectManager::DestroyInstance();
}
} // namespace

// The scene drawn through our effect set: the order of one frame's work on the recording device,
// and the basic pack drawn end to end by Scene::Render from its own camera into a render target,
// judged by its pixels and saved as "scene_basic.png" beside the test program.
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "SceneTarget.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr UINT kWidth = 320;
constexpr UINT kHeight = 180;
constexpr D3DCOLOR kBackground = 0xFF203060;

// Returns byte index of the 32-bit pixel, counting from the least significant byte. For the
// A8R8G8B8 surfaces read back here, 0 is blue, 1 is green and 2 is red.
int Channel(std::uint32_t pixel, int index)
{
    return static_cast<int>((pixel >> (8 * index)) & 0xFF);
}

TEST(SceneRender, OneFrameUpdatesAppliesTheCameraSetsLightsThenDraws)
{
    RecordingDevice& device = BindSceneTestDevice();
    Scene scene(&device);
    ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
    // The camera hangs below the box: moving the box moves the view of this very frame.
    GeomObject* box = scene.FindGeomObject("Box");
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 5.0f, 0.0f, 0.0f);
    box->SetLocalMatrix(moved);
    // Records from the load are dropped, so the searches below see only this frame.
    device.ClearRecords();
    scene.Render();

    const std::vector<RecordingDevice::Record>& records = device.Records();
    // Finds the index of the first record of the given call. A type of ~0u matches any type, and
    // -1 means the call never happened.
    auto first = [&](RecordingDevice::Call call, DWORD type) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].call == call && (type == ~0u || records[i].type == type))
                return static_cast<long>(i);
        return -1L;
    };
    const long view = first(RecordingDevice::Call::SetTransform, D3DTS_VIEW);
    const long light = first(RecordingDevice::Call::SetLight, ~0u);
    const long draw = first(RecordingDevice::Call::DrawIndexedPrimitive, ~0u);
    ASSERT_GE(view, 0);
    ASSERT_GE(light, 0);
    ASSERT_GE(draw, 0);
    EXPECT_LT(view, light) << "the camera is applied before the lights are set";
    EXPECT_LT(light, draw) << "the lights are set before the queue draws";
    // A camera x of 35 shows the box's new matrix was propagated through the tree before the
    // camera was applied in the same Render.
    EXPECT_FLOAT_EQ(scene.GetCamera()->GetPosition()->x, 35.0f) << "the tree is updated before the camera applies";
    // Render also publishes the scene camera to the current-camera, billboard and noise-modifier
    // globals.
    EXPECT_EQ(Camera::GetCurrent(), scene.GetCamera());
    EXPECT_EQ(Object::GetBillboardCamera(), scene.GetCamera());
    EXPECT_EQ(MaxNoiseModifier::GetCamera(), scene.GetCamera());
}

TEST(ScenePicture, BasicPackFromItsOwnCamera)
{
    RecordingDevice& device = BindSceneTestDevice();
    // The material link is installed before the scene exists. The scene lives in the inner block,
    // so it is destroyed before the link is removed.
    SceneMaterialLink link;
    SetMaterialScene(&link);
    {
        Scene scene(&device);
        ASSERT_TRUE(scene.LoadScene("Basic.sss", nullptr));
        // The target is made on the real device underneath the recording one, because surfaces and
        // readback need real resources.
        SceneTarget target(device.Real(), kWidth, kHeight, kBackground);
        ASSERT_TRUE(target.IsValid());
        target.Begin();
        scene.Render();
        target.End();
        const std::vector<std::uint32_t> pixels = target.Pixels();
        ASSERT_EQ(pixels.size(), kWidth * kHeight);
        EXPECT_EQ(target.Save("scene_basic.png"), S_OK);

        Camera* camera = scene.GetCamera();
        ASSERT_NE(camera, nullptr);
        // The viewport matches the target's size, so projected coordinates are pixel positions in
        // the read-back image.
        const D3DVIEWPORT9 viewport = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // Projects a world point with the scene camera's projection and view and an identity world
        // matrix, and returns the pixel it lands on. A point off screen fails the test and yields
        // 0 instead of reading out of range.
        auto at = [&](float x, float y, float z) {
            const D3DXVECTOR3 world(x, y, z);
            D3DXVECTOR3 screen;
            D3DXVec3Project(&screen, &world, &viewport, &camera->GetProjectionMatrix(), &camera->GetViewMatrix(),
                            &identity);
            const UINT column = static_cast<UINT>(screen.x), row = static_cast<UINT>(screen.y);
            EXPECT_LT(column, kWidth);
            EXPECT_LT(row, kHeight);
            // Pixels are stored row by row, kWidth per row.
            return column < kWidth && row < kHeight ? pixels[row * kWidth + column] : 0u;
        };
        // Sums the red, green and blue channels, giving a value from 0 to 765 with alpha ignored.
        auto brightness = [](std::uint32_t pixel) { return Channel(pixel, 0) + Channel(pixel, 1) + Channel(pixel, 2); };

        // Row 2 at the centre column is expected to be sky. Alpha is masked off because only the
        // colour is compared.
        EXPECT_EQ(pixels[2 * kWidth + kWidth / 2] & 0xFFFFFF, kBackground & 0xFFFFFF) << "the sky is the background";
        // The box is red: its lit front, its lit top and its dark right side.
        const std::uint32_t front = at(0, -5, 3), top = at(3, -3, 10), right = at(5, 0, 3);
        for (std::uint32_t side : {front, top, right})
            EXPECT_GT(Channel(side, 2), Channel(side, 1) + 10) << std::hex << side;
        EXPECT_GT(brightness(front), brightness(right) + 60) << std::hex << front << " " << right;
        EXPECT_GT(brightness(top), brightness(right) + 60) << std::hex << top << " " << right;
        EXPECT_GT(brightness(right), 0) << "the dark side keeps the ambient";
        // The ground: neighbouring squares of the checker (12.5 units each) differ.
        const std::uint32_t square = at(-18.75f, -18.75f, 0), next = at(-6.25f, -18.75f, 0);
        EXPECT_GT(std::abs(brightness(square) - brightness(next)), 60) << std::hex << square << " " << next;
    }
    // The material link and the light manager are process-wide. Both are cleared once the scene is
    // gone.
    SetMaterialScene(nullptr);
    DeviceStateManager::Instance().SetLightManager(nullptr);
}
} // namespace

#include "BoundDeviceTest.h"
#include "Screenshot.h"
#include "TempFolder.h"

#include <d3dx9.h>
#include <shlobj.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The text of the error Screenshot raised, "" when it returned.
template <class Error> std::string ScreenshotError(IDirect3DDevice9* device, const char* path)
{
    try {
        Screenshot(0, false, device, "Test", path);
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

// The shared device, opened and reset by the kit's fixture.
class Screenshots : public BoundDeviceTest
{
};

TEST_F(Screenshots, WritesTheFrontBufferAsAJpegOfTheDisplayModeSize)
{
    TempFolder folder("osv_screenshot_");
    const std::string path = folder.Path() + "shot.jpg";
    IDirect3DDevice9* device = SharedRealDevice().Device();
    EXPECT_EQ(Screenshot(0, false, device, nullptr, path.c_str()), 0);

    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(SharedRealDevice().D3D()->GetAdapterDisplayMode(0, &mode), D3D_OK);
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, mode.Width);
    EXPECT_EQ(info.Height, mode.Height);
}

TEST_F(Screenshots, FailuresAreRaisedWithTheirTexts)
{
    EXPECT_EQ(ScreenshotError<std::invalid_argument>(nullptr, "x.jpg"),
              "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");

    TempFolder folder("osv_screenshot_");
    IDirect3DDevice9* device = SharedRealDevice().Device();
    const std::string unwritable = folder.Path() + "no such folder\\shot.jpg";
    EXPECT_EQ(ScreenshotError<std::runtime_error>(device, unwritable.c_str()),
              "Function \"Screenshot\": The file \"" + unwritable + "\" could not be created.");
    // A path longer than the system's limit is not written either.
    const std::string tooLong = folder.Path() + std::string(300, 'a') + ".jpg";
    EXPECT_EQ(ScreenshotError<std::runtime_error>(device, tooLong.c_str()),
              "Function \"Screenshot\": The file \"" + tooLong + "\" could not be created.");

    RecordingDevice& recording = SharedRecordingDevice();
    recording.ScriptResult(RecordingDevice::Call::CreateOffscreenPlainSurface, D3DERR_OUTOFVIDEOMEMORY);
    const std::string path = folder.Path() + "shot.jpg";
    EXPECT_EQ(ScreenshotError<std::runtime_error>(&recording, path.c_str()),
              "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ScreenshotPath, NumbersTheShotsOfABaseNameFromOneWithAtLeastTwoDigits)
{
    TempFolder folder("osv_screenshot_");
    const std::string first = folder.Path() + "Harbour Screenshot 01.jpg";
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Harbour"), first);
    folder.Touch("Harbour Screenshot 01.jpg");
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Harbour"), folder.Path() + "Harbour Screenshot 02.jpg");
    // Another base name counts on its own.
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Quay"), folder.Path() + "Quay Screenshot 01.jpg");
    for (int number = 2; number <= 99; ++number) {
        char name[64];
        std::snprintf(name, sizeof(name), "Harbour Screenshot %.2i.jpg", number);
        folder.Touch(name);
    }
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Harbour"), folder.Path() + "Harbour Screenshot 100.jpg");

    // Without a folder of its own the path lies in the user's pictures folder.
    char pictures[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, pictures, CSIDL_MYPICTURES, FALSE));
    EXPECT_EQ(MakeScreenshotPath("Harbour").rfind(std::string(pictures) + "\\Harbour Screenshot ", 0), 0u);
}

} // namespace

/*
 * Tests the Screenshot function and the screenshot path helpers against the shared real device and
 * the recording device. ScreenshotError runs Screenshot and turns a thrown exception of the given
 * type into its text, so the failure tests can compare exact messages. Each shot is written into a
 * TempFolder and read back, through D3DX or PictureFile, to check its format, size and colour. The
 * path tests create numbered files in a folder to show how the next free number is chosen. In
 * these tests Screenshot returns 0 when it succeeds.
 */
#include "BoundDeviceTest.h"
#include "PictureFile.h"
#include "Screenshot.h"
#include "TempFolder.h"

#include <d3dx9.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The text of the error Screenshot raised, "" when it returned.
template <class Error> std::string ScreenshotError(IDirect3DDevice9* device, const char* path)
{
    try {
        // An exception of any type other than Error is not caught here, so it escapes and fails
        // the calling test.
        Screenshot(0, false, device, "Test", path);
    } catch (const Error& error) {
        return error.what();
    }
    // A mismatch with an expected message then shows as an empty string, which marks that
    // Screenshot returned without throwing.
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
    // The check is against adapter 0's current display mode, so the file must cover the whole
    // screen and not just the device's own size.
    EXPECT_EQ(Screenshot(0, false, device, nullptr, path.c_str()), 0);

    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(SharedRealDevice().D3D()->GetAdapterDisplayMode(0, &mode), D3D_OK);
    D3DXIMAGE_INFO info = {};
    // D3DX reads the file's image info, so the format and size are checked without comparing any
    // pixels.
    ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, mode.Width);
    EXPECT_EQ(info.Height, mode.Height);
}

TEST_F(Screenshots, AFrontBufferReadBackBlackGivesWayToTheFrameLastRendered)
{
    TempFolder folder("osv_screenshot_");
    RealDevice& real = SharedRealDevice();
    IDirect3DDevice9* device = real.Device();
    const std::string front = folder.Path() + "front.jpg";
    ASSERT_EQ(Screenshot(0, false, device, nullptr, front.c_str()), 0);
    const PictureFile frontPicture = PictureFile::Read(real, front);
    ASSERT_GT(frontPicture.width, 0u);
    // Only the low 24 bits, the colour, are tested and alpha is ignored. Any non-black pixel means
    // this driver really reads the front buffer, so the fallback to the last frame cannot be seen
    // and the test is skipped.
    for (const uint32_t pixel : frontPicture.pixels) {
        if ((pixel & 0xFFFFFF) != 0)
            GTEST_SKIP() << "this driver reads the front buffer back";
    }

    // The frame last rendered, as the testing mode copies it: the display mode's size, one colour.
    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(real.D3D()->GetAdapterDisplayMode(0, &mode), D3D_OK);
    IDirect3DSurface9* frame = nullptr;
    // A system-memory X8R8G8B8 surface can be locked and filled from the CPU.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &frame,
                                                  nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(frame->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < mode.Height; ++y) {
        // Rows are stepped by Pitch, not by Width times 4, because a locked surface's rows may be
        // padded.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        std::fill(row, row + mode.Width, 0xFF3060A0u);
    }
    frame->UnlockRect();

    const std::string saved = folder.Path() + "saved.jpg";
    // The sixth argument is the last rendered frame. Because the front buffer read came back
    // black, Screenshot saves this frame instead.
    EXPECT_EQ(Screenshot(0, false, device, nullptr, saved.c_str(), frame), 0);
    const PictureFile picture = PictureFile::Read(real, saved);
    EXPECT_EQ(picture.width, mode.Width);
    EXPECT_EQ(picture.height, mode.Height);
    if (picture.width > 0) {
        const uint32_t centre = picture.At(picture.width / 2, picture.height / 2);
        // Each shift picks one channel byte: 16 for red, 8 for green, 0 for blue. The tolerance of
        // 6 allows for JPEG's lossy compression. For example, a centre of 0x3162A0 differs by 1, 2
        // and 0 and passes.
        for (const int shift : {16, 8, 0})
            EXPECT_LE(std::abs(static_cast<int>(centre >> shift & 0xFF) - static_cast<int>(0x3060A0 >> shift & 0xFF)),
                      6)
                << std::hex << "0x" << centre;
    }
    // In multi-head mode the copy is not the head's, and the front buffer's read is saved.
    const std::string multiHead = folder.Path() + "multihead.jpg";
    EXPECT_EQ(Screenshot(0, true, device, nullptr, multiHead.c_str(), frame), 0);
    // In multi-head mode the frame is ignored and the black front-buffer read is saved, so the
    // centre's colour bits are 0.
    EXPECT_EQ(PictureFile::Read(real, multiHead).At(mode.Width / 2, mode.Height / 2) & 0xFFFFFF, 0u);
    frame->Release();
}

TEST_F(Screenshots, FailuresAreRaisedWithTheirTexts)
{
    // A null device raises invalid_argument rather than runtime_error.
    EXPECT_EQ(ScreenshotError<std::invalid_argument>(nullptr, "x.jpg"),
              "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");

    TempFolder folder("osv_screenshot_");
    IDirect3DDevice9* device = SharedRealDevice().Device();
    // The subfolder does not exist, so the file cannot be created. The message quotes the full
    // path as it was given.
    const std::string unwritable = folder.Path() + "no such folder\\shot.jpg";
    EXPECT_EQ(ScreenshotError<std::runtime_error>(device, unwritable.c_str()),
              "Function \"Screenshot\": The file \"" + unwritable + "\" could not be created.");
    // A path longer than the system's limit is not written either.
    const std::string tooLong = folder.Path() + std::string(300, 'a') + ".jpg";
    EXPECT_EQ(ScreenshotError<std::runtime_error>(device, tooLong.c_str()),
              "Function \"Screenshot\": The file \"" + tooLong + "\" could not be created.");

    RecordingDevice& recording = SharedRecordingDevice();
    // The recording device is scripted to fail CreateOffscreenPlainSurface, so Screenshot fails
    // before it writes anything.
    recording.ScriptResult(RecordingDevice::Call::CreateOffscreenPlainSurface, D3DERR_OUTOFVIDEOMEMORY);
    const std::string path = folder.Path() + "shot.jpg";
    EXPECT_EQ(ScreenshotError<std::runtime_error>(&recording, path.c_str()),
              "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    // After that failure no file at the path may exist.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ScreenshotPath, NumbersTheShotsOfABaseNameFromOneWithAtLeastTwoDigits)
{
    TempFolder folder("osv_screenshot_");
    const std::string first = folder.Path() + "Harbour Screenshot 01.jpg";
    // In an empty folder the first number is 01.
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Harbour"), first);
    folder.Touch("Harbour Screenshot 01.jpg");
    // Once 01 exists, the next free number is 02.
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Harbour"), folder.Path() + "Harbour Screenshot 02.jpg");
    // Another base name counts on its own.
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Quay"), folder.Path() + "Quay Screenshot 01.jpg");
    // "%.2i" pads to at least two digits, so this creates 02 to 99 and leaves no two-digit number
    // free.
    for (int number = 2; number <= 99; ++number) {
        char name[64];
        std::snprintf(name, sizeof(name), "Harbour Screenshot %.2i.jpg", number);
        folder.Touch(name);
    }
    // The next number, 100, gets three digits, so two digits is a minimum and not a fixed width.
    EXPECT_EQ(MakeScreenshotPathInFolder(folder.Path(), "Harbour"), folder.Path() + "Harbour Screenshot 100.jpg");

    // Without a folder of its own the path lies in the user's pictures folder.
    char pictures[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, pictures, CSIDL_MYPICTURES, FALSE));
    // rfind starting at position 0 is a prefix test. It returns 0 only when the path begins with
    // the pictures folder followed by the base name.
    EXPECT_EQ(MakeScreenshotPath("Harbour").rfind(std::string(pictures) + "\\Harbour Screenshot ", 0), 0u);
}

} // namespace

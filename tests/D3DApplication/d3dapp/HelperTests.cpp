/*
 * Tests the framework's standalone helpers, against the shared real device or none. It covers
 * cursors built from icons, colour-key clearing, texture and shader file loading, material and
 * light filling, cube-face views, quaternions, the arcball, the view camera, the DirectInput
 * mouse, system-only library loading and video-memory queries. Tests that need a device use the
 * Helpers fixture, which reaches the real device through SharedRealDevice; the rest are plain
 * tests. CursorDevice wraps the recording device and keeps each cursor image it is given, so a
 * test can read its pixels back.
 */
#include "Arcball.h"
#include "D3DHelpers.h"
#include "DirectInputMouse.h"
#include "Engine/VideoMemorySize.h"
#include "FrameworkTest.h"
#include "ResourceManager.h"
#include "SystemLibrary.h"
#include "TempFolder.h"
#include "VideoMemoryQuery.h"
#include "ViewCamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Keeps the pixels of every cursor image the device is given.
class CursorDevice : public RecordingDevice
{
public:
    using RecordingDevice::RecordingDevice;

    // Counts the call, records the hot spot and size, and copies the surface's pixels before
    // passing the call on to the recording device.
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* surface) override
    {
        ++calls;
        hotSpotX = x;
        hotSpotY = y;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        width = desc.Width;
        height = desc.Height;
        // Cleared first, so a failed lock leaves no pixels from the previous image.
        pixels.clear();
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (UINT row = 0; row < desc.Height; ++row)
                for (UINT column = 0; column < desc.Width; ++column)
                    pixels.push_back(static_cast<const DWORD*>(locked.pBits)[row * locked.Pitch / 4 + column]);
            surface->UnlockRect();
        }
        return RecordingDevice::SetCursorProperties(x, y, surface);
    }

    // Row-major lookup: (15, 31) in a 32-wide image is index 31 * 32 + 15 = 1007. Valid only for x
    // < width and y < height after a call whose lock succeeded.
    DWORD At(UINT x, UINT y) const { return pixels[y * width + x]; }

    int calls = 0;
    UINT hotSpotX = 0, hotSpotY = 0, width = 0, height = 0;
    std::vector<DWORD> pixels;
};

// A 32 × 32 icon whose mask is 0 (opaque) in the left half; colour 0x00336699 everywhere.
HICON ColourIcon()
{
    // A 1-bit row of 32 pixels is 4 bytes. Bytes 2 and 3 of each row cover pixels 16 to 31 and are
    // set to all ones, so the right half is transparent.
    std::vector<BYTE> maskBits(32 * 4, 0);
    for (int row = 0; row < 32; ++row)
        maskBits[row * 4 + 2] = maskBits[row * 4 + 3] = 0xFF;
    const HBITMAP mask = CreateBitmap(32, 32, 1, 1, maskBits.data());
    std::vector<DWORD> colourBits(32 * 32, 0x00336699);
    const HBITMAP colour = CreateBitmap(32, 32, 1, 32, colourBits.data());
    // For an icon (fIcon TRUE) the system places the hot spot at the centre, which the test
    // expects as (16, 16).
    ICONINFO info = {TRUE, 0, 0, mask, colour};
    const HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies the bitmaps, so they are freed here and only the icon is left for
    // the caller to destroy.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

// A black-and-white 32 × 32 icon (a 32 × 64 mask): AND mask opaque in the top 16 rows, XOR
// half white in those rows.
HICON BlackAndWhiteIcon()
{
    // The AND plane starts all ones (transparent) and the XOR plane all zeros, each 4 bytes per
    // 32-pixel row.
    std::vector<BYTE> andBits(32 * 4, 0xFF);
    std::vector<BYTE> xorBits(32 * 4, 0x00);
    for (int row = 0; row < 16; ++row)
        for (int b = 0; b < 4; ++b) {
            // In the top 16 rows, AND 0 makes the pixels opaque and XOR 1 makes them white.
            andBits[row * 4 + b] = 0x00;
            xorBits[row * 4 + b] = 0xFF;
        }
    return CreateIcon(GetModuleHandleA(nullptr), 32, 32, 1, 1, andBits.data(), xorBits.data());
}

class Helpers : public FrameworkTest
{
protected:
    IDirect3DDevice9* Real() { return SharedRealDevice().Device(); }
};

TEST_F(Helpers, TheDeviceCursorIsMadeFromTheIconsMaskAndColour)
{
    // Wraps the real device, so the helper works on real surfaces while every SetCursorProperties
    // call is captured.
    CursorDevice device(Real());
    const HICON colour = ColourIcon();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(SetDeviceCursorFromIcon(&device, colour), S_OK);
    ASSERT_EQ(device.calls, 1);
    EXPECT_EQ(device.width, 32u);
    EXPECT_EQ(device.height, 32u);
    EXPECT_EQ(device.hotSpotX, 16u);
    EXPECT_EQ(device.hotSpotY, 16u);
    // In the opaque left half, the icon colour comes back with full alpha. In the right half,
    // where the mask is 1, pixels become 0, that is transparent black.
    EXPECT_EQ(device.At(0, 0), 0xFF336699u);
    EXPECT_EQ(device.At(15, 31), 0xFF336699u);
    EXPECT_EQ(device.At(16, 0), 0u);
    EXPECT_EQ(device.At(31, 31), 0u);
    DestroyIcon(colour);

    const HICON blackAndWhite = BlackAndWhiteIcon();
    ASSERT_NE(blackAndWhite, nullptr);
    // The same device is reused, so calls counts on from 1.
    EXPECT_EQ(SetDeviceCursorFromIcon(&device, blackAndWhite), S_OK);
    ASSERT_EQ(device.calls, 2);
    EXPECT_EQ(device.width, 32u);
    EXPECT_EQ(device.height, 32u);
    // Rows 0 to 15 of the monochrome icon read as opaque white, and rows 16 to 31 as transparent.
    EXPECT_EQ(device.At(5, 0), 0xFFFFFFFFu);
    EXPECT_EQ(device.At(5, 15), 0xFFFFFFFFu);
    EXPECT_EQ(device.At(5, 16), 0u);
    DestroyIcon(blackAndWhite);

    // A handle that names no icon fails with E_FAIL, and the device is not called, so calls stays
    // at 2.
    EXPECT_EQ(SetDeviceCursorFromIcon(&device, reinterpret_cast<HICON>(static_cast<UINT_PTR>(0xBAD0))), E_FAIL);
    EXPECT_EQ(device.calls, 2);
}

TEST_F(Helpers, ColourKeyedTexelsBecomeTransparentBlack)
{
    struct Case
    {
        D3DFORMAT format;
        DWORD keyTexel;
        HRESULT result;
    };
    const D3DCOLOR key = 0xFFFF00FF;
    // Each key texel is the key colour at that format's precision: alpha, red and blue at full and
    // green at 0. R5G6B5 has no alpha channel, so clearing fails there and the texel is left as
    // written.
    const Case cases[] = {{D3DFMT_A8R8G8B8, 0xFFFF00FF, S_OK},
                          {D3DFMT_A1R5G5B5, 0x8000 | 0x1F << 10 | 0x1F, S_OK},
                          {D3DFMT_A4R4G4B4, 0xF000 | 0xF << 8 | 0xF, S_OK},
                          {D3DFMT_R5G6B5, 0xF81F, E_FAIL}};
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        // A 2 × 1 managed texture. Texel 0 holds the key; texel 1 holds another colour, which must
        // survive unchanged.
        ASSERT_EQ(Real()->CreateTexture(2, 1, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        // Only A8R8G8B8 has 32-bit texels; the other formats are written and read as 16-bit WORDs.
        const bool wide = c.format == D3DFMT_A8R8G8B8;
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        if (wide) {
            static_cast<DWORD*>(locked.pBits)[0] = c.keyTexel;
            static_cast<DWORD*>(locked.pBits)[1] = 0xFF123456;
        } else {
            static_cast<WORD*>(locked.pBits)[0] = static_cast<WORD>(c.keyTexel);
            static_cast<WORD*>(locked.pBits)[1] = 0x1234;
        }
        texture->UnlockRect(0);

        EXPECT_EQ(ClearColorKey(texture, key), c.result) << c.format;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Re-locked read-only to see what ClearColorKey left. 16-bit texels are widened to DWORD
        // so one comparison serves every format.
        const DWORD first = wide ? static_cast<DWORD*>(locked.pBits)[0] : static_cast<WORD*>(locked.pBits)[0];
        const DWORD second = wide ? static_cast<DWORD*>(locked.pBits)[1] : static_cast<WORD*>(locked.pBits)[1];
        texture->UnlockRect(0);
        // A cleared key texel is 0 (transparent black) in every format; after a failed call it
        // keeps its written value.
        EXPECT_EQ(first, c.result == S_OK ? 0u : c.keyTexel) << c.format;
        EXPECT_EQ(second, wide ? 0xFF123456u : 0x1234u) << c.format;
        texture->Release();
    }
}

TEST_F(Helpers, FilesLoadAsTexturesAndVertexShaders)
{
    // A 2 × 2 24-bit BMP: rows of 6 bytes padded to 8.
    BITMAPFILEHEADER fileHeader = {};
    BITMAPINFOHEADER infoHeader = {};
    // Rows are stored bottom-up as blue, green, red bytes, 3 bytes per pixel. Two 3-byte pixels
    // make 6 bytes, so 2 zero bytes pad each row to a multiple of 4.
    const BYTE rows[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    // The signature the BMP format requires. Pixel data starts right after the two headers.
    fileHeader.bfType = 0x4D42;
    fileHeader.bfOffBits = sizeof(fileHeader) + sizeof(infoHeader);
    fileHeader.bfSize = fileHeader.bfOffBits + sizeof(rows);
    infoHeader.biSize = sizeof(infoHeader);
    infoHeader.biWidth = 2;
    infoHeader.biHeight = 2;
    infoHeader.biPlanes = 1;
    infoHeader.biBitCount = 24;
    infoHeader.biSizeImage = sizeof(rows);
    std::FILE* file = std::fopen("framework_helper.bmp", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(&fileHeader, sizeof(fileHeader), 1, file);
    std::fwrite(&infoHeader, sizeof(infoHeader), 1, file);
    std::fwrite(rows, sizeof(rows), 1, file);
    std::fclose(file);
    file = std::fopen("framework_helper.vsh", "wb");
    ASSERT_NE(file, nullptr);
    // A minimal vs_1_1 shader: it declares the position input and copies it to the output
    // position.
    std::fputs("vs_1_1\ndcl_position v0\nmov oPos, v0\n", file);
    std::fclose(file);

    // The resource manager keeps a running total of texture memory, and a load must add exactly
    // the new texture's size to it.
    const DWORD before = CResourceManager::GetInstance()->GetTotal();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(LoadTextureFile(Real(), "framework_helper.bmp", D3DFMT_A8R8G8B8, &texture), D3D_OK);
    const DWORD loaded = TextureMemorySize(texture);
    EXPECT_GT(loaded, 0u);
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal(), before + loaded);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    // The texture comes back in the requested format and the managed pool, though the file itself
    // is 24-bit.
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    texture->Release();
    texture = nullptr;
    // A missing file fails and adds nothing to the total.
    EXPECT_TRUE(FAILED(LoadTextureFile(Real(), "framework_missing.bmp", D3DFMT_A8R8G8B8, &texture)));
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal(), before + loaded);

    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(AssembleVertexShaderFile(Real(), "framework_helper.vsh", &shader), D3D_OK);
    ASSERT_NE(shader, nullptr);
    shader->Release();
    EXPECT_TRUE(FAILED(AssembleVertexShaderFile(Real(), "framework_missing.vsh", &shader)));
    std::remove("framework_helper.bmp");
    std::remove("framework_helper.vsh");
}

TEST(MaterialsAndLights, AreFilledAsTheFixedPipelineExpects)
{
    D3DMATERIAL9 material;
    // Filled with 0xCD first, so any member the helper leaves untouched shows up, instead of
    // passing as a lucky zero.
    std::memset(&material, 0xCD, sizeof(material));
    // The arguments are r, g, b, a: Diffuse.b takes the third and Ambient.a the fourth, while
    // specular, emissive and power come out 0.
    FillMaterial(material, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FLOAT_EQ(material.Diffuse.b, 0.3f);
    EXPECT_FLOAT_EQ(material.Ambient.a, 0.4f);
    EXPECT_EQ(material.Specular.r, 0.0f);
    EXPECT_EQ(material.Emissive.g, 0.0f);
    EXPECT_EQ(material.Power, 0.0f);

    D3DLIGHT9 light;
    // The direction is (0, 3, 4) normalised: its length is 5, giving (0, 0.6, 0.8). The same point
    // is stored unnormalised as Position, Range is 1000, and diffuse is white with alpha 0.
    FillLight(light, D3DLIGHT_DIRECTIONAL, 0.0f, 3.0f, 4.0f);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Diffuse.r, 1.0f);
    EXPECT_EQ(light.Diffuse.a, 0.0f);
    EXPECT_FLOAT_EQ(light.Position.z, 4.0f);
    EXPECT_FLOAT_EQ(light.Direction.y, 0.6f);
    EXPECT_FLOAT_EQ(light.Direction.z, 0.8f);
    EXPECT_FLOAT_EQ(light.Range, 1000.0f);
    EXPECT_EQ(light.Theta, 0.0f);
}

TEST(CubeFaces, EachFaceLooksAlongItsAxis)
{
    // The faces follow Direct3D's cube-map order: +X, -X, +Y, -Y, +Z, -Z. The up vectors of the ±Y
    // faces are along Z, because up cannot be parallel to the view axis.
    const D3DXVECTOR3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const D3DXVECTOR3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (DWORD face = 0; face < 6; ++face) {
        D3DXMATRIX view;
        CubeFaceViewMatrix(&view, face);
        D3DXVECTOR3 forward, up;
        // TransformNormal ignores translation, so only the rotation is checked: each axis must map
        // to view +Z and its up vector to view +Y.
        D3DXVec3TransformNormal(&forward, &axes[face], &view);
        D3DXVec3TransformNormal(&up, &ups[face], &view);
        EXPECT_NEAR(forward.z, 1.0f, 1e-6f) << face;
        EXPECT_NEAR(up.y, 1.0f, 1e-6f) << face;
    }
}

TEST(Quaternions, ConjugateAndProduct)
{
    D3DXQUATERNION q;
    const D3DXVECTOR3 axis(1.0f, 2.0f, 2.0f);
    // Multiplying q by its conjugate gives |q|² in w, so expecting 1 relies on q being unit
    // length.
    D3DXQuaternionRotationAxis(&q, &axis, 0.7f);
    const D3DXQUATERNION conjugate = QuaternionConjugate(q);
    EXPECT_EQ(conjugate.x, -q.x);
    EXPECT_EQ(conjugate.w, q.w);
    const D3DXQUATERNION identity = QuaternionProduct(q, conjugate);
    EXPECT_NEAR(identity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(identity.w, 1.0f, 1e-6f);
    // i·j = k
    const D3DXQUATERNION k = QuaternionProduct(D3DXQUATERNION(1, 0, 0, 0), D3DXQUATERNION(0, 1, 0, 0));
    EXPECT_EQ(k, D3DXQUATERNION(0, 0, 1, 0));
}

TEST(Arcball, DragsRotatePanAndDolly)
{
    Arcball ball;
    // A 200 × 100 window with a ball of radius 1; the translation radius of 2 scales pan and
    // dolly.
    ball.SetWindow(200, 100, 1.0f);
    ball.SetTranslationRadius(2.0f);
    // Messages the arcball does not handle return 0; the mouse messages it handles return 1.
    EXPECT_EQ(ball.HandleMessage(WM_KEYDOWN, 0, 0), 0);

    EXPECT_EQ(ball.HandleMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 50)), 1);
    EXPECT_EQ(ball.HandleMessage(WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(110, 40)), 1);
    // A right drag of 10 pixels right and 10 up pans: x moves by 10 * 2 / 200 * 2 = 0.2, and y by
    // 10 * 2 / 100 * 2 = 0.4. Upward motion gives positive y even though screen y grows downward.
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._41, 10 * 2.0f / 200 * 2);
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._42, 10 * 2.0f / 100 * 2);
    EXPECT_EQ(ball.HandleMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(100, 50)), 1);
    ball.HandleMessage(WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(100, 45));
    // A middle drag of 5 pixels up dollies: z moves by 5 * 2 / 100 * 5 = 0.5, independent of the
    // earlier pan.
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._43, 5 * 2.0f / 100 * 5);

    EXPECT_EQ(ball.HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50)), 1);
    EXPECT_TRUE(ball.IsDragging());
    ball.HandleMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 50));
    // Dragging right turns the view about the vertical axis: x and z mix, y stays.
    const D3DXMATRIX& rotation = ball.GetRotationMatrix();
    EXPECT_NEAR(rotation._22, 1.0f, 1e-5f);
    EXPECT_LT(rotation._11, 0.99f);
    EXPECT_GT(std::fabs(rotation._13), 0.1f);
    EXPECT_EQ(ball.HandleMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 50)), 1);
    EXPECT_FALSE(ball.IsDragging());

    // The window centre maps to the top of the sphere, (0, 0, 1). A point beyond the ball's radius
    // is pushed onto its rim, with z 0 and x 1.
    const D3DXVECTOR3 centre = ball.ScreenToVector(100, 50);
    EXPECT_FLOAT_EQ(centre.z, 1.0f);
    const D3DXVECTOR3 outside = ball.ScreenToVector(400, 50);
    EXPECT_FLOAT_EQ(outside.x, 1.0f);
    EXPECT_EQ(outside.z, 0.0f);
}

// Compares element by element within 1e-6 and names the row and column of any mismatch.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual(row, column), expected(row, column), 1e-6f) << row << "," << column;
}

TEST(ViewCamera, DefaultsLookAlongZ)
{
    ViewCamera camera;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(camera.GetViewMatrix(), identity);
    ExpectMatrixNear(camera.GetBillboardMatrix(), identity);
    EXPECT_EQ(camera.GetViewDirection(), D3DXVECTOR3(0, 0, 1));
    D3DXMATRIX projection;
    // The default projection: a 45° field of view, aspect 1, near plane 1 and far plane 1000.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 1000.0f);
    ExpectMatrixNear(camera.GetProjMatrix(), projection);

    // The eye is 10 units behind the origin, looking along +Z, so the view matrix translates z by
    // +10. The billboard matrix keeps only the rotation, so its translation stays 0. GetCross
    // matches direction × up: (0, 0, 1) × (0, 1, 0) = (-1, 0, 0).
    camera.SetViewParams(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    EXPECT_FLOAT_EQ(camera.GetViewMatrix()._43, 10.0f);
    EXPECT_EQ(camera.GetBillboardMatrix()._43, 0.0f);
    EXPECT_EQ(camera.GetCross(), D3DXVECTOR3(-1, 0, 0));
}

TEST(SystemMouse, IsOneDeviceWithRunningTotals)
{
    DirectInputMouse& mouse = DirectInputMouse::Instance();
    EXPECT_EQ(&mouse, &DirectInputMouse::Instance());
    ASSERT_NE(DirectInput8Object::Instance().GetInterface(), nullptr);
    ASSERT_NE(mouse.GetDevice(), nullptr);
    // Taken as a copy, because Poll returns a reference to the live totals.
    const DirectInputMouse::Totals before = mouse.GetTotals();
    mouse.GetDevice()->Unacquire();
    // Unacquired, a read fails and the totals stay.
    const DirectInputMouse::Totals& after = mouse.Poll();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.wheel, before.wheel);
}

TEST(SystemLibraries, ComeOnlyFromTheSystemDirectory)
{
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    for (const char* name : {"ddraw.dll", "DDRAW.DLL", "ntdll.dll", "dwmapi.dll", "ole32.dll"}) {
        SCOPED_TRACE(name);
        const HMODULE library = LoadSystemLibrary(name);
        ASSERT_NE(library, nullptr);
        char path[MAX_PATH] = {};
        GetModuleFileNameA(library, path, MAX_PATH);
        // Compares only the system directory's length, ignoring case, so the module's path must
        // start with that directory.
        EXPECT_EQ(_strnicmp(path, system, std::strlen(system)), 0) << path;
        FreeLibrary(library);
    }

    // A module planted in a folder of the search path loads by bare name, never as a system one.
    TempFolder folder("osv_planted");
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    // The test program itself is copied in as a loadable module, under a name that no system
    // library has.
    ASSERT_TRUE(CopyFileA(program, (folder.Path() + "osvplanted.dll").c_str(), FALSE));
    // SetDllDirectoryA adds the folder to the bare-name search path; it is reset at the end so
    // later tests search as usual.
    ASSERT_TRUE(SetDllDirectoryA(folder.Path().c_str()));
    const HMODULE planted = LoadLibraryA("osvplanted.dll");
    EXPECT_NE(planted, nullptr) << "the plant is within reach of a bare-name load";
    if (planted)
        FreeLibrary(planted);
    // The same name through LoadSystemLibrary finds nothing, because that call looks only in the
    // system directory.
    EXPECT_EQ(LoadSystemLibrary("osvplanted.dll"), nullptr);
    SetDllDirectoryA(nullptr);
}

TEST(VideoMemory, AMonitorWithoutDisplayDeviceMatchesNoController)
{
    // The same handle value the scripted displays give their first monitor; no display device
    // stands behind it.
    const HMONITOR fake = reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x1001));
    WCHAR id[kDeviceIdLength] = {};
    EXPECT_EQ(FindMonitorDeviceId(fake, id), E_FAIL);
    // Preset to a nonzero value, so the test can see a failed query reset it to 0.
    DWORD bytes = 12345;
    EXPECT_EQ(QueryAdapterRamWmi(fake, &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    bytes = 12345;
    EXPECT_EQ(QueryDisplayMemoryDxDiag(fake, &bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);

    // The real monitor: DirectDraw names its display device. Whether WMI's controllers know that
    // device is the machine's affair (Wine's do not); either way a result carries the memory
    // and no result leaves 0.
    const HMONITOR real = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_EQ(FindMonitorDeviceId(real, id), S_OK);
    EXPECT_NE(id[0], L'\0');
    bytes = 12345;
    const HRESULT result = QueryAdapterRamWmi(real, &bytes);
    EXPECT_TRUE(result == S_OK || result == E_FAIL) << std::hex << result;
    EXPECT_EQ(result == S_OK, bytes > 0u) << bytes;
}

} // namespace

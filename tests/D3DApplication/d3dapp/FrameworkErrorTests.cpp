/*
 * Checks ShowFrameworkError: each code maps to its message text with the closing sentence
 * appended, the box takes the window title as caption and an error icon, and the same code is
 * returned. With translationPrefix set, only some texts plus the closing sentence come back
 * translated. The whole text is cut at 511 characters, and a device window, when present, gets a
 * WM_CLOSE while the application stops being active.
 */
#include "FrameworkTest.h"

#include <string>

namespace {

using FrameworkError = FrameworkTest;

// Every message ends with this sentence, set off by a blank line.
const char kClosing[] = "\n\nThis screensaver will now exit.";

TEST_F(FrameworkError, EachCodeShowsItsTextWithTheClosingSentence)
{
    struct Case
    {
        HRESULT code;
        const char* start;
    };
    // Only the start of each text is compared, up to a point that identifies the code.
    const Case cases[] = {
        {D3DAPPERR_NODIRECT3D, "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
                               "DirectX is correctly installed on your\nsystem"},
        {D3DAPPERR_NOWINDOW, "Generic application error. Enable\ndebug output for detailed information."},
        {D3DAPPERR_NOCOMPATIBLEDEVICES, "Could not find any compatible Direct3D devices.\nPlease refer to http"},
        {D3DAPPERR_NOWINDOWABLEDEVICES,
         "This sample cannot run in a desktop\nwindow with the current display settings."},
        {D3DAPPERR_NOHARDWAREDEVICE, "No hardware-accelerated Direct3D devices were found.\nPlease refer to http"},
        {D3DAPPERR_HALNOTCOMPATIBLE, "This program requires functionality that is\nnot available on your Direct3D "
                                     "hardware\naccelerator."},
        {D3DAPPERR_NOWINDOWEDHAL, "Your Direct3D hardware accelerator cannot\nrender into a window.\n\n\n"},
        {D3DAPPERR_NODESKTOPHAL, "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"},
        {D3DAPPERR_NOHALTHISMODE, "This sample requires functionality that is\nnot available"},
        {D3DAPPERR_NONZEROREFCOUNT, "A D3D object has a non-zero reference\ncount (meaning things were not properly\n"
                                    "cleaned up)."},
        {D3DAPPERR_MEDIANOTFOUND, "Could not load required media."},
        {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device."},
        {D3DAPPERR_NOWALLPAPERHOST, "Could not initialize wallpaper mode. Please write us at "},
        {E_OUTOFMEMORY, "Not enough memory."},
        {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode."},
        {E_FAIL, "Generic application error."},
    };
    ClearScreenApp app;
    app.m_strWindowTitle = "Player";
    for (const Case& c : cases) {
        // Recorded boxes accumulate, so each case starts from an empty record.
        ClearMessageBoxes();
        // The code is handed back unchanged, so callers can return it directly.
        EXPECT_EQ(app.ShowFrameworkError(c.code), c.code);
        ASSERT_EQ(MessageBoxes().size(), 1u);
        const RecordedMessageBox& box = MessageBoxes()[0];
        EXPECT_EQ(box.text.rfind(c.start, 0), 0u) << box.text;
        EXPECT_EQ(box.text.substr(box.text.size() - std::string(kClosing).size()), kClosing);
        EXPECT_EQ(box.caption, "Player");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
    }
}

TEST_F(FrameworkError, OnlyTheShippedTranslationsAndTheClosingSentenceAreTranslated)
{
    ClearScreenApp app;
    // The translations the test application returns start with this prefix.
    app.translationPrefix = "[de] ";
    const HRESULT translated[] = {D3DAPPERR_NOCOMPATIBLEDEVICES, D3DAPPERR_NOHARDWAREDEVICE, D3DAPPERR_NOWALLPAPERHOST,
                                  E_OUTOFMEMORY, D3DERR_OUTOFVIDEOMEMORY};
    const HRESULT plain[] = {D3DAPPERR_NODIRECT3D, D3DAPPERR_NOWINDOW, D3DAPPERR_MEDIANOTFOUND, E_FAIL};
    // These codes have a translation, so the text itself starts with the prefix.
    for (HRESULT code : translated) {
        ClearMessageBoxes();
        app.ShowFrameworkError(code);
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_EQ(MessageBoxes()[0].text.rfind("[de] ", 0), 0u) << std::hex << code;
    }
    for (HRESULT code : plain) {
        ClearMessageBoxes();
        app.ShowFrameworkError(code);
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_NE(MessageBoxes()[0].text.rfind("[de] ", 0), 0u) << std::hex << code;
        // The untranslated codes keep their own text, but the closing sentence is still
        // translated.
        EXPECT_NE(MessageBoxes()[0].text.find("\n\n[de] This screensaver will now exit."), std::string::npos);
    }
}

TEST_F(FrameworkError, ALongTranslationIsCutTo511Characters)
{
    ClearScreenApp app;
    // A 600-character translation passes the limit: the text is exactly 511 'x's, so the closing
    // sentence is cut off as well.
    app.translationPrefix = std::string(600, 'x');
    app.ShowFrameworkError(E_OUTOFMEMORY);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text, std::string(511, 'x'));
}

TEST_F(FrameworkError, TheDeviceWindowIsAskedToCloseOnlyWhenItExists)
{
    ClearScreenApp app;
    // Set beforehand so the test can see whether the call changes it.
    app.m_bActive = true;
    app.ShowFrameworkError(D3DAPPERR_MEDIANOTFOUND);
    EXPECT_TRUE(app.m_bActive) << "no window yet: the caller ends the start itself";

    // Any window serves as m_hWnd; a STATIC one is enough to receive the posted message.
    app.m_hWnd =
        CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(app.m_hWnd, nullptr);
    app.ShowFrameworkError(D3DAPPERR_MEDIANOTFOUND);
    EXPECT_FALSE(app.m_bActive);
    MSG message;
    // With a window, the call makes the application inactive and posts WM_CLOSE, which waits in
    // this thread's queue.
    ASSERT_TRUE(PeekMessageA(&message, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_CLOSE));
}

} // namespace

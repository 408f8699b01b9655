// The render-to-desktop object: the user's desktop saved, replaced and restored through the
// real (Wine) registry and system parameters, kept in the registry across an abnormal end,
// and the life of its renderer.
#include "WallpaperTest.h"

#include "BitBltRenderer.h"
#include "RenderToDesktop.h"
#include "StandInShell.h"

#include <memory>
#include <vector>

namespace {

using DesktopState = WallpaperTest;

// The colour the wallpaper output keys the desktop with; the program's wallpaper and the recorded
// colour keys are checked against it.
constexpr DWORD kKey = RenderToDesktop::kKeyColor;

// The desktop as the program leaves it: its own wallpaper, a style that is present with the value
// "2", and the given background colour.
DesktopSettings ProgramDesktop(DWORD colour)
{
    return {ProgramWallpaper(), true, "2", colour};
}

// A render-to-desktop object with its desktop saved, the program's wallpaper installed and the
// desktop keyed, as a running wallpaper has it.
std::unique_ptr<RenderToDesktop> RunningWallpaper()
{
    // The order matters: the desktop is saved before anything is written, and the key can only be
    // applied once the overlay is initialised.
    auto output = std::make_unique<RenderToDesktop>();
    output->SetChangeBackgroundColor(true);
    EXPECT_EQ(output->SaveDesktop(), S_OK);
    EXPECT_EQ(output->InitOverlay(64, 48), S_OK);
    EXPECT_EQ(output->SetWallpaperStyleStretch(), S_OK);
    EXPECT_EQ(output->ApplyColorKey(), S_OK);
    return output;
}

TEST_F(DesktopState, TheUsersDesktopIsReplacedKeptAndRestored)
{
    RenderToDesktop output;
    EXPECT_EQ(output.GetWallpaperPath(), ProgramWallpaper());
    output.SetChangeBackgroundColor(true);
    ASSERT_EQ(output.SaveDesktop(), S_OK);
    EXPECT_TRUE(output.IsSaved());
    // Saving reads only.
    EXPECT_EQ(ReadDesktop(), UserDesktop());
    DesktopSettings kept;
    EXPECT_FALSE(ReadKeptDesktop(&kept));

    ASSERT_EQ(output.InitOverlay(64, 48), S_OK);
    ASSERT_EQ(output.SetWallpaperStyleStretch(), S_OK);
    // Installing the wallpaper leaves the user's background colour in place; only ApplyColorKey
    // changes it.
    EXPECT_EQ(ReadDesktop(), ProgramDesktop(kUserColour));
    EXPECT_FALSE(output.IsWallpaperReplaced());
    EXPECT_TRUE(output.IsWallpaperStyleStretch());
    // The copy written by now holds the user's desktop as saved, not the program's.
    ASSERT_TRUE(ReadKeptDesktop(&kept));
    EXPECT_EQ(kept, UserDesktop());

    ASSERT_EQ(output.ApplyColorKey(), S_OK);
    // ApplyColorKey hands the renderer exactly one key, the same colour that it writes as the
    // desktop background.
    ASSERT_NE(m_pRenderers->last, nullptr);
    EXPECT_EQ(m_pRenderers->last->colorKeys, std::vector<DWORD>{kKey});
    EXPECT_EQ(ReadDesktop(), ProgramDesktop(kKey));
    EXPECT_FALSE(output.IsBackgroundKeyLost());

    // Restoring writes the user's desktop back, reverses the three state flags and deletes the
    // copy.
    ASSERT_EQ(output.RestoreDesktop(), S_OK);
    EXPECT_EQ(ReadDesktop(), UserDesktop());
    EXPECT_TRUE(output.IsWallpaperReplaced());
    EXPECT_FALSE(output.IsWallpaperStyleStretch());
    EXPECT_TRUE(output.IsBackgroundKeyLost());
    EXPECT_FALSE(ReadKeptDesktop(&kept)) << "the copy is forgotten once restored";
}

TEST_F(DesktopState, RestoringBeforeSavingFailsAndChangesNothing)
{
    RenderToDesktop output;
    // The program's wallpaper and style are written with nothing saved. Restore then refuses, and
    // the test checks that it leaves them as they are.
    output.SetWallpaperStyleStretch();
    EXPECT_EQ(output.RestoreDesktop(), E_FAIL);
    EXPECT_EQ(ReadDesktop(), ProgramDesktop(kUserColour));
}

TEST_F(DesktopState, WhatTheUserChangedDuringTheRunIsLeftAsTheUserSetIt)
{
    struct Case
    {
        const char* rule;
        DesktopSettings changedTo; // empty wallpaper: unchanged
        DesktopSettings restored;
    };
    // The user's style is "10" and the colour is kUserColour, as the restored values in the table
    // show. Each case changes one part during the run and expects only that part to be kept.
    const DesktopSettings user = UserDesktop();
    const Case cases[] = {
        {"a new wallpaper stays; the style is restored",
         {"C:\\new.bmp", true, "2", kKey},
         {"C:\\new.bmp", true, "10", kUserColour}},
        {"a new style stays; the wallpaper is restored",
         {"", true, "6", kKey},
         {user.wallpaper, true, "6", kUserColour}},
        {"a new background colour stays", {"", true, "2", 0x00ABCDEF}, {user.wallpaper, true, "10", 0x00ABCDEF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case starts again from the user's own desktop, because the case before it ended on
        // a restored one.
        WriteDesktop(UserDesktop());
        std::unique_ptr<RenderToDesktop> output = RunningWallpaper();
        DesktopSettings changed = c.changedTo;
        // An empty wallpaper in a case means the program's wallpaper is still in place, so it is
        // filled in before writing.
        if (changed.wallpaper.empty())
            changed.wallpaper = ProgramWallpaper();
        WriteDesktop(changed);
        ASSERT_EQ(output->RestoreDesktop(), S_OK);
        EXPECT_EQ(ReadDesktop(), c.restored);
    }
}

// A desktop that has no style value at all comes back with the style present but empty, not
// missing.
TEST_F(DesktopState, AMissingStyleIsSavedAsEmptyAndWrittenBackEmpty)
{
    DesktopSettings user = UserDesktop();
    user.hasStyle = false;
    WriteDesktop(user);
    std::unique_ptr<RenderToDesktop> output = RunningWallpaper();
    ASSERT_EQ(output->RestoreDesktop(), S_OK);
    user.hasStyle = true;
    user.style = "";
    EXPECT_EQ(ReadDesktop(), user);
}

TEST_F(DesktopState, AfterAnAbnormalEndTheNextStartRestoresTheUsersRealDesktop)
{
    // The first run ends without restoring: the program's desktop stays, and so does the copy.
    RunningWallpaper().reset();
    EXPECT_EQ(ReadDesktop(), ProgramDesktop(kKey));
    DesktopSettings kept;
    ASSERT_TRUE(ReadKeptDesktop(&kept));
    EXPECT_EQ(kept, UserDesktop());

    // The mark limits the log check to what the second start writes.
    const size_t mark = LogMark();
    // The second start finds the program's desktop on screen and the copy still in the registry.
    // It must keep the copy rather than save what is on screen.
    std::unique_ptr<RenderToDesktop> second = RunningWallpaper();
    EXPECT_NE(LogSince(mark).find("Desktop settings saved by an earlier run are kept for restoring\n"),
              std::string::npos);
    ASSERT_TRUE(ReadKeptDesktop(&kept));
    EXPECT_EQ(kept, UserDesktop()) << "the copy is never overwritten with the program's desktop";
    ASSERT_EQ(second->RestoreDesktop(), S_OK);
    EXPECT_EQ(ReadDesktop(), UserDesktop());
    // After the restore the copy is gone, so a third start would save afresh.
    EXPECT_FALSE(ReadKeptDesktop(&kept));
}

TEST_F(DesktopState, AKeptCopyGivesWayToWhatTheUserSetAfterTheAbnormalEnd)
{
    struct Case
    {
        const char* rule;
        DesktopSettings setByUser; // after the abnormal end, before the next start
        DesktopSettings restored;
    };
    const DesktopSettings user = UserDesktop();
    // Each part of the copy gives way only where the user's value is not the program's own. A
    // wallpaper other than the program's wins, and a colour other than the key wins. Otherwise the
    // copy's value is restored, including its style "10" when the wallpaper is the program's.
    const Case cases[] = {
        {"a new wallpaper and colour replace the whole copy",
         {"C:\\users\\Public\\Pictures\\Lake.bmp", true, "6", 0x00445566},
         {"C:\\users\\Public\\Pictures\\Lake.bmp", true, "6", 0x00445566}},
        {"a new wallpaper replaces the copy's wallpaper; the key colour still gives the copy's colour",
         {"C:\\users\\Public\\Pictures\\Lake.bmp", true, "6", kKey},
         {"C:\\users\\Public\\Pictures\\Lake.bmp", true, "6", kUserColour}},
        {"a new colour replaces the copy's colour; the program's wallpaper still gives the copy's",
         {"", true, "2", 0x00445566},
         {user.wallpaper, true, "10", 0x00445566}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case begins with no copy, so the copy comes only from this case's abnormal end.
        ForgetKeptDesktop();
        WriteDesktop(user);
        // Destroying the object without restoring stands for an abnormal end, which leaves the
        // program's desktop and the copy behind.
        RunningWallpaper().reset();
        DesktopSettings changed = c.setByUser;
        if (changed.wallpaper.empty())
            changed.wallpaper = ProgramWallpaper();
        WriteDesktop(changed);

        std::unique_ptr<RenderToDesktop> next = RunningWallpaper();
        ASSERT_EQ(next->RestoreDesktop(), S_OK);
        EXPECT_EQ(ReadDesktop(), c.restored);
        DesktopSettings kept;
        // The copy is deleted after the restore in every case.
        EXPECT_FALSE(ReadKeptDesktop(&kept));
    }
}

TEST_F(DesktopState, WithoutAKeptCopyTheProgramsOwnDesktopIsNeverSavedAsTheUsers)
{
    // The first run ends abnormally and its copy is then removed. The second start sees only the
    // program's keyed desktop and no copy to trust.
    RunningWallpaper().reset();
    ForgetKeptDesktop();
    std::unique_ptr<RenderToDesktop> second = RunningWallpaper();
    ASSERT_EQ(second->RestoreDesktop(), S_OK);
    // No wallpaper, the style as if it had been missing, and black for the key colour.
    EXPECT_EQ(ReadDesktop(), (DesktopSettings{"", true, "", 0}));
}

TEST_F(DesktopState, TheRendererIsActiveOnlyWhileInitialisedAndIsDeletedOnRelease)
{
    // Only the first pixel is 0x00112233; aggregate initialisation sets every other pixel to zero.
    const DWORD frame[64 * 48] = {0x00112233};
    {
        // The next renderer's Init is scripted to fail, so InitOverlay must create it, see the
        // failure and delete it.
        m_pRenderers->initResult = E_FAIL;
        RenderToDesktop output;
        EXPECT_EQ(output.InitOverlay(64, 48), E_FAIL);
        EXPECT_EQ(m_pRenderers->made, 1);
        EXPECT_EQ(m_pRenderers->alive, 0) << "a renderer that failed to start is deleted";
        EXPECT_FALSE(output.IsInitialized());
        EXPECT_FALSE(output.HasRenderer());
        EXPECT_EQ(output.Render(frame), E_FAIL);
        EXPECT_EQ(output.ApplyColorKey(), E_FAIL);
        // The background colour is to be restored even so.
        ASSERT_EQ(output.SaveDesktop(), S_OK);
        // The keyed desktop is written by hand, because ApplyColorKey failed above and keyed
        // nothing.
        WriteDesktop(ProgramDesktop(kKey));
        ASSERT_EQ(output.RestoreDesktop(), S_OK);
        EXPECT_EQ(ReadDesktop(), UserDesktop());
    }
    // Back to a succeeding Init for a second object; the record still counts the renderer made
    // earlier.
    m_pRenderers->initResult = S_OK;
    RenderToDesktop output;
    ASSERT_EQ(output.InitOverlay(64, 48), S_OK);
    // The renderer is read through last while output still owns it.
    RecordingDesktopRenderer* renderer = m_pRenderers->last;
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->width, 64);
    EXPECT_EQ(renderer->height, 48);
    EXPECT_EQ(output.Render(frame), S_OK);
    output.EnableShaderMode();
    EXPECT_EQ(output.Render(frame), S_OK);
    // Shader mode is recorded per frame: the first frame was handed over before EnableShaderMode
    // and the second after it.
    EXPECT_EQ(renderer->framesInShaderMode, (std::vector<bool>{false, true}));
    EXPECT_EQ(renderer->frames[0][0], 0x00112233u);

    // Release deletes the renderer, which brings alive back to zero; later Render and
    // ApplyColorKey calls then fail.
    EXPECT_EQ(output.Release(), S_OK);
    EXPECT_EQ(m_pRenderers->alive, 0);
    EXPECT_FALSE(output.IsInitialized());
    EXPECT_FALSE(output.HasRenderer());
    EXPECT_EQ(output.Render(frame), E_FAIL);
    EXPECT_EQ(output.ApplyColorKey(), E_FAIL);
}

TEST_F(DesktopState, TheProgramsWallpaperBesideItIsAllKeyColour)
{
    // The program's wallpaper is loaded from its file as a DIB section, so its pixel bytes can be
    // read directly.
    const HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, ProgramWallpaper().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr) << ProgramWallpaper();
    DIBSECTION section = {};
    ASSERT_EQ(GetObjectA(bitmap, sizeof(section), &section), static_cast<int>(sizeof(section)));
    // The loop below assumes 3 bytes per pixel, so a different depth stops the test here.
    ASSERT_EQ(section.dsBm.bmBitsPixel, 24);
    const BYTE* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    for (int y = 0; y < section.dsBm.bmHeight; ++y)
        for (int x = 0; x < section.dsBm.bmWidth; ++x) {
            // Rows are bmWidthBytes apart, which can be more than width times 3 because of row
            // padding. Every row and column is checked, so the row order of the bitmap does not
            // matter.
            const BYTE* pixel = bits + y * section.dsBm.bmWidthBytes + x * 3;
            // A 24-bit DIB stores each pixel as blue, green, red, so the bytes are reversed into
            // RGB before comparing with the key.
            ASSERT_EQ(RGB(pixel[2], pixel[1], pixel[0]), kKey) << x << ", " << y;
        }
    DeleteObject(bitmap);
}

// The shell's icon list as the BitBlt renderer sees it: the key colour with one white icon at
// (8, 8)-(24, 24).
LRESULT CALLBACK IconListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Erasing is reported as done (1) so the background is never cleared over the painted key.
    // Messages other than painting, printing and erasing go to the default procedure.
    if (message != WM_PAINT && message != WM_PRINTCLIENT)
        return message == WM_ERASEBKGND ? 1 : DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint = {};
    // WM_PRINTCLIENT supplies its device context in wParam; only WM_PAINT needs BeginPaint and
    // EndPaint.
    const HDC dc = message == WM_PAINT ? BeginPaint(window, &paint) : reinterpret_cast<HDC>(wParam);
    RECT client;
    GetClientRect(window, &client);
    // The brush is created for one fill and deleted straight after; the white stock brush is not
    // deleted.
    const HBRUSH key = CreateSolidBrush(kKey);
    FillRect(dc, &client, key);
    DeleteObject(key);
    const RECT icon = {8, 8, 24, 24};
    FillRect(dc, &icon, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (message == WM_PAINT)
        EndPaint(window, &paint);
    return 0;
}

TEST_F(DesktopState, TheBitBltRendererPutsTheFrameBehindTheShellsIcons)
{
    std::vector<DWORD> frame(64 * 48, 0x00204060);
    BitBltRenderer renderer;
    // Without a shell window there is no icon list to draw into, so Init fails and Render is
    // refused.
    EXPECT_EQ(renderer.Init(64, 48), E_FAIL) << "no icon list without a shell";
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(renderer.Render(frame.data()), E_FAIL);

    // A shell shown on the display, so that what reaches its icon list can be read back.
    StandInShell shell(StandInShell::Layout::IconsStayInProgman, false, {0, 0, 128, 96});
    // The list view's procedure is replaced, so the list paints the key colour with one white
    // icon.
    SetWindowLongPtrA(shell.ListView(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&IconListProc));
    ShowWindow(shell.Progman(), SW_SHOWNOACTIVATE);
    UpdateWindow(shell.Progman());
    ASSERT_EQ(renderer.Init(64, 48), S_OK);
    EXPECT_TRUE(renderer.IsInitialized());
    EXPECT_EQ(renderer.Render(frame.data()), S_OK);

    const HDC list = GetDC(shell.ListView());
    // Points outside the icon must show the frame's colour 0x00204060, where the list painted the
    // key colour.
    EXPECT_EQ(GetPixel(list, 40, 30), RGB(0x20, 0x40, 0x60)) << "the frame where the list shows the key colour";
    EXPECT_EQ(GetPixel(list, 60, 2), RGB(0x20, 0x40, 0x60));
    // Inside the icon rectangle the white icon must stay on top of the frame.
    EXPECT_EQ(GetPixel(list, 12, 12), RGB(255, 255, 255)) << "the icons over the frame";
    ReleaseDC(shell.ListView(), list);

    // After Release the renderer refuses to render again.
    renderer.Release();
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(renderer.Render(frame.data()), E_FAIL);
}

} // namespace

#include "ModuleFolders.h"
#include "PreviewWnd.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A shown top-level window in pure green standing in for the settings page's preview pane,
// with the module started on it ("/p <number>") or the preview window made in it here.
class PreviewPane
{
public:
    explicit PreviewPane(SIZE client)
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));
        windowClass.lpszClassName = "OsvTestPreviewPane";
        RegisterClassA(&windowClass);
        RECT rect = {0, 0, client.cx, client.cy};
        AdjustWindowRect(&rect, WS_POPUP, FALSE);
        m_hWnd = CreateWindowExA(WS_EX_TOPMOST, "OsvTestPreviewPane", "pane", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                 40, 40, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        Pump();
    }
    ~PreviewPane()
    {
        if (m_hWnd)
            DestroyWindow(m_hWnd);
        if (m_hProcess) {
            if (WaitForSingleObject(m_hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_hProcess, 1);
            CloseHandle(m_hProcess);
        }
    }

    HWND Window() const { return m_hWnd; }
    void Destroy()
    {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }

    bool StartModule(const std::string& arguments)
    {
        std::string commandLine = "\"" + ModuleFolders::Built("Ostrevane 3D Screensaver.scr") + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return false;
        CloseHandle(process.hThread);
        m_hProcess = process.hProcess;
        return true;
    }
    // Serves this thread's windows (the module's child sends to its parent) until the module
    // has made its window and waits for input; false after the tests' hang bound or when it ended.
    bool WaitUntilShown()
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ProgramRun::kDefaultWaitMs) {
            MsgWaitForMultipleObjects(1, &m_hProcess, FALSE, 50, QS_ALLINPUT);
            Pump();
            if (WaitForSingleObject(m_hProcess, 0) == WAIT_OBJECT_0)
                return false;
            if (FindWindowExA(m_hWnd, nullptr, "OsvPreviewWindow", nullptr) && WaitForInputIdle(m_hProcess, 0) == 0) {
                Pump();
                return true;
            }
        }
        return false;
    }
    // The module's exit code, or -1 when it did not end within the tests' hang bound.
    int WaitForExit()
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ProgramRun::kDefaultWaitMs) {
            if (MsgWaitForMultipleObjects(1, &m_hProcess, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) {
                DWORD code = 0;
                GetExitCodeProcess(m_hProcess, &code);
                return static_cast<int>(code);
            }
            Pump();
        }
        return -1;
    }
    // The colour on the screen at that point of the pane's client area.
    COLORREF ScreenPixel(int x, int y) const
    {
        POINT point = {x, y};
        ClientToScreen(m_hWnd, &point);
        const HDC screen = GetDC(nullptr);
        const COLORREF colour = GetPixel(screen, point.x, point.y);
        ReleaseDC(nullptr, screen);
        return colour;
    }

    // Serves this thread's windows.
    static void Pump()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

private:
    HWND m_hWnd = nullptr;
    HANDLE m_hProcess = nullptr;
};

std::string Number(HWND window)
{
    return std::to_string(static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(window)));
}

// The still is the scene itself: the dark blue night sky along its top, the dark green meadow
// along its bottom (never the pane's pure green).
bool IsSky(COLORREF c)
{
    return GetBValue(c) > GetRValue(c) + 10 && GetBValue(c) >= GetGValue(c) && GetBValue(c) < 120;
}

// The night meadow: dark, with green above red and blue.
bool IsGround(COLORREF c)
{
    return GetGValue(c) >= GetRValue(c) + 4 && GetGValue(c) >= GetBValue(c) + 4 && GetGValue(c) < 160;
}

class PreviewSizes : public ::testing::TestWithParam<SIZE>
{
};

// Wine shows nothing that a process draws into a child of another process's window, so the
// picture's pixels are checked with the preview window made in this process (the test
// program carries the module's picture resource).
TEST_P(PreviewSizes, PictureCoversThePaneUpright)
{
    const SIZE size = GetParam();
    PreviewPane pane(size);
    CPreviewWnd preview;
    ASSERT_NE(preview.CreateInPane(pane.Window()), nullptr);
    preview.LoadPicture();
    ASSERT_TRUE(preview.HasPicture());
    ShowWindow(preview.m_hWnd, SW_SHOW);
    UpdateWindow(preview.m_hWnd);
    pane.Pump();

    const int inset = 3;
    const POINT top[] = {{inset, inset}, {size.cx / 2, inset}, {size.cx - 1 - inset, inset}};
    const POINT bottom[] = {{inset, size.cy - 1 - inset}, {size.cx - 1 - inset, size.cy - 1 - inset}};
    for (const POINT& p : top) {
        const COLORREF c = pane.ScreenPixel(p.x, p.y);
        EXPECT_TRUE(IsSky(c)) << size.cx << " x " << size.cy << " at " << p.x << "," << p.y << ": " << std::hex << c;
    }
    for (const POINT& p : bottom) {
        const COLORREF c = pane.ScreenPixel(p.x, p.y);
        EXPECT_TRUE(IsGround(c)) << size.cx << " x " << size.cy << " at " << p.x << "," << p.y << ": " << std::hex << c;
    }

    // Its destruction ends the module's loop.
    DestroyWindow(preview.m_hWnd);
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

INSTANTIATE_TEST_SUITE_P(Preview, PreviewSizes, ::testing::Values(SIZE{152, 112}, SIZE{320, 180}));

TEST(Preview, ModuleCoversThePaneUntilThePaneGoes)
{
    const SIZE size = {200, 150};
    PreviewPane pane(size);
    ASSERT_TRUE(pane.StartModule("/p " + Number(pane.Window())));
    ASSERT_TRUE(pane.WaitUntilShown());

    const HWND child = FindWindowExA(pane.Window(), nullptr, "OsvPreviewWindow", nullptr);
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, pane.Window(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, size.cx);
    EXPECT_EQ(rect.bottom, size.cy);

    pane.Destroy();
    EXPECT_EQ(pane.WaitForExit(), 0);
}

TEST(Preview, NumberNamingNoWindowEndsAtOnce)
{
    PreviewPane pane({40, 30});
    const HWND gone = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    const std::string number = Number(gone);
    DestroyWindow(gone);
    ASSERT_TRUE(pane.StartModule("/p " + number));
    EXPECT_EQ(pane.WaitForExit(), 0);
}

} // namespace

#include "PlayerLaunch.h"
#include "StandInShell.h"

#include <gtest/gtest.h>

namespace {

// A window of the player's class in this process, top-level or a child of the given parent.
class StandInPlayerWindow
{
public:
    explicit StandInPlayerWindow(HWND parent)
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Direct3D Window";
        RegisterClassA(&windowClass);
        m_hWnd = CreateWindowExA(0, "Direct3D Window", "player", parent ? WS_CHILD : WS_POPUP, 0, 0, 8, 8, parent,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~StandInPlayerWindow() { DestroyWindow(m_hWnd); }
    StandInPlayerWindow(const StandInPlayerWindow&) = delete;
    StandInPlayerWindow& operator=(const StandInPlayerWindow&) = delete;

    HWND Window() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

// Whether the reload message was posted to that window (HWND_BROADCAST: to any of this
// thread's windows); takes it off the queue.
bool ReceivedReload(HWND window)
{
    const UINT reload = RegisterWindowMessageA("TavrenikReloadRegInfoMessage");
    MSG message;
    const bool received = PeekMessageA(&message, window, reload, reload, PM_REMOVE) != FALSE;
    return received && message.wParam == 0 && message.lParam == 0;
}

TEST(PlayerReload, TopLevelPlayerWindowReceivesTheMessage)
{
    StandInPlayerWindow player(nullptr);
    ASSERT_NE(player.Window(), nullptr);

    const PlayerWindowSet found = FindPlayerWindow();
    NotifyPlayerSettingsChanged();

    EXPECT_EQ(found.player, player.Window());
    EXPECT_TRUE(ReceivedReload(player.Window()));
}

TEST(PlayerReload, WallpaperPlayerInsideTheDesktopReceivesTheMessage)
{
    StandInShell shell(StandInShell::Layout::IconsStayInProgman);
    StandInPlayerWindow player(shell.Progman());
    ASSERT_NE(player.Window(), nullptr);

    const PlayerWindowSet found = FindPlayerWindow();
    NotifyPlayerSettingsChanged();

    EXPECT_EQ(found.progman, shell.Progman());
    EXPECT_EQ(found.shellView, shell.IconView());
    EXPECT_EQ(found.listView, shell.ListView());
    EXPECT_EQ(found.player, player.Window());
    EXPECT_TRUE(ReceivedReload(player.Window()));
}

TEST(PlayerReload, WithoutPlayerTheMessageIsBroadcast)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "OsvReloadListener";
    RegisterClassA(&windowClass);
    const HWND listener = CreateWindowExA(0, "OsvReloadListener", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                          GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(listener, nullptr);

    EXPECT_EQ(FindPlayerWindow().player, nullptr);
    NotifyPlayerSettingsChanged();

    EXPECT_TRUE(ReceivedReload(listener));
    DestroyWindow(listener);
}

} // namespace

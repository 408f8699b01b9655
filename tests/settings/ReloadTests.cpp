#include "PlayerLaunch.h"
#include "StandInPlayerWindow.h"
#include "StandInShell.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayerReload, TopLevelPlayerWindowReceivesTheMessage)
{
    StandInPlayerWindow player(nullptr);
    ASSERT_NE(player.Window(), nullptr);

    const PlayerWindowSet found = FindPlayerWindow();
    NotifyPlayerSettingsChanged();

    EXPECT_EQ(found.player, player.Window());
    EXPECT_TRUE(ReceivedReload(player.Window()));
}

// With the icons left in Progman, the search must report the Progman window, its icon view and
// list view, and the player parented to Progman.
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
    // A window class of its own with the default procedure, so the listener is a top-level window
    // that only a broadcast can reach, since FindPlayerWindow reports no player here.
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

// A stand-in for the shell's desktop windows, made in the test process on the calling thread
// (Wine has none): "Progman" titled "Program Manager" holding the icon view ("SHELLDLL_DefView"
// with a "SysListView32" list), which answers the request 0x52C with wParam 13 the way the
// chosen layout says. Messages sent from this thread reach it at once. The windows are shown
// like the shell's only where the test display cannot see them: Wine waits 2 s whenever a
// shown window on the display is hidden.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

class StandInShell
{
public:
    enum class Layout
    {
        // The request moves the icon view into a new "WorkerW" and adds an empty "WorkerW"
        // right after it, behind which the wallpaper goes (Windows 8 to 11 before build 26100).
        IconsMoveToWorker,
        // The icon view moves into a new "WorkerW", but no "WorkerW" follows it.
        NoWorkerAfterIcons,
        // The request changes nothing; the icon view stays in "Progman" (build 26100 on).
        IconsStayInProgman,
    };

    // unrelatedWorkerFirst: a "WorkerW" without an icon view comes before the shell's own.
    explicit StandInShell(Layout layout, bool unrelatedWorkerFirst = false, RECT desktop = OffScreenDesktop());
    ~StandInShell();
    StandInShell(const StandInShell&) = delete;
    StandInShell& operator=(const StandInShell&) = delete;

    static RECT OffScreenDesktop() { return {-6000, -4000, -4976, -3232}; }

    HWND Progman() const { return m_hProgman; }
    HWND IconView() const { return m_hIconView; }
    HWND ListView() const { return m_hListView; }
    // Made by the first request: the "WorkerW" holding the icon view and the one after it.
    HWND IconWorker() const { return m_hIconWorker; }
    HWND WallpaperWorker() const { return m_hWallpaperWorker; }
    HWND UnrelatedWorker() const { return m_hUnrelatedWorker; }

    // Adds the "WorkerW" that follows the icon view's, as the shell does sooner or later.
    void AddWallpaperWorker();

    // (wParam, lParam) of every 0x52C request received, in order.
    std::vector<std::pair<WPARAM, LPARAM>> requests;

private:
    static LRESULT CALLBACK ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void AnswerRequest();
    HWND MakeTopLevel(const char* className, const char* title);
    HWND MakeChild(const char* className, HWND parent);
    void Arrange();

    Layout m_Layout;
    RECT m_rcDesktop;
    DWORD m_dwShownStyle;
    HWND m_hProgman = nullptr;
    HWND m_hIconView = nullptr;
    HWND m_hListView = nullptr;
    HWND m_hIconWorker = nullptr;
    HWND m_hWallpaperWorker = nullptr;
    HWND m_hUnrelatedWorker = nullptr;
};

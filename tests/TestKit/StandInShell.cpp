#include "StandInShell.h"

namespace {

constexpr UINT kShellWorkerMessage = 0x52C;
// SetWindowPos with these flags changes only the Z order: no move, no resize, no activation.
constexpr UINT kArrangeFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;

const char* const kShellClasses[] = {"WorkerW", "SHELLDLL_DefView", "SysListView32"};

// Registered anew by each stand-in: a class that is already registered stays as it is.
void RegisterShellClasses()
{
    for (const char* name : kShellClasses) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
    }
}

// True when the rectangle overlaps the virtual screen that spans all monitors. The default
// OffScreenDesktop ends at -4976, -3232 and so misses a virtual screen that starts at 0, 0.
bool OnTheDisplay(const RECT& rect)
{
    const RECT screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                         GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                         GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT overlap;
    return IntersectRect(&overlap, &rect, &screen) != 0;
}

} // namespace

// WS_VISIBLE only for a desktop off the display, so the test display never sees one of these
// windows hidden.
StandInShell::StandInShell(Layout layout, bool unrelatedWorkerFirst, RECT desktop)
    : m_Layout(layout), m_rcDesktop(desktop), m_dwShownStyle(OnTheDisplay(desktop) ? 0 : WS_VISIBLE)
{
    RegisterShellClasses();
    WNDCLASSA progmanClass = {};
    progmanClass.lpfnWndProc = &ProgmanProc;
    progmanClass.hInstance = GetModuleHandleA(nullptr);
    progmanClass.lpszClassName = "Progman";
    RegisterClassA(&progmanClass);

    // The user data is set only after creation, so messages sent during CreateWindowExA reach
    // ProgmanProc with no shell and go to DefWindowProcA.
    m_hProgman = MakeTopLevel("Progman", "Program Manager");
    SetWindowLongPtrA(m_hProgman, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hIconView = MakeChild("SHELLDLL_DefView", m_hProgman);
    m_hListView = MakeChild("SysListView32", m_hIconView);
    // Made after Progman; Arrange still puts it in front of the shell's own workers.
    if (unrelatedWorkerFirst)
        m_hUnrelatedWorker = MakeTopLevel("WorkerW", "");
    Arrange();
}

StandInShell::~StandInShell()
{
    // The icon and list views are children, so they go with whichever top-level window holds them
    // at that moment.
    for (HWND window : {m_hWallpaperWorker, m_hIconWorker, m_hUnrelatedWorker, m_hProgman})
        if (window && IsWindow(window))
            DestroyWindow(window);
    // The process's own "SysListView32" would otherwise stand in for the system's list view in
    // every later dialog; a class another stand-in's windows still use stays registered.
    for (const char* name : kShellClasses)
        UnregisterClassA(name, GetModuleHandleA(nullptr));
    UnregisterClassA("Progman", GetModuleHandleA(nullptr));
}

HWND StandInShell::MakeTopLevel(const char* className, const char* title)
{
    // Every top-level window covers the desktop rectangle: the default gives 1024 × 768 at -6000,
    // -4000. WS_EX_TOOLWINDOW keeps it off the taskbar.
    return CreateWindowExA(WS_EX_TOOLWINDOW, className, title, WS_POPUP | m_dwShownStyle, m_rcDesktop.left,
                           m_rcDesktop.top, m_rcDesktop.right - m_rcDesktop.left, m_rcDesktop.bottom - m_rcDesktop.top,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND StandInShell::MakeChild(const char* className, HWND parent)
{
    RECT client;
    GetClientRect(parent, &client);
    // GetClientRect starts at 0, 0, so right and bottom are the parent's width and height, and the
    // child fills it.
    return CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, parent, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

LRESULT CALLBACK StandInShell::ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* shell = reinterpret_cast<StandInShell*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == kShellWorkerMessage && shell) {
        shell->requests.emplace_back(wParam, lParam);
        // Requests with any other wParam are only recorded.
        if (wParam == 13)
            shell->AnswerRequest();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void StandInShell::AnswerRequest()
{
    // A request is answered once: with the icon worker already made, or with the icons staying in
    // Progman, nothing changes.
    if (m_Layout == Layout::IconsStayInProgman || m_hIconWorker)
        return;
    m_hIconWorker = MakeTopLevel("WorkerW", "");
    SetParent(m_hIconView, m_hIconWorker);
    // With NoWorkerAfterIcons the wallpaper worker stays null until AddWallpaperWorker makes it.
    if (m_Layout == Layout::IconsMoveToWorker)
        m_hWallpaperWorker = MakeTopLevel("WorkerW", "");
    Arrange();
}

void StandInShell::AddWallpaperWorker()
{
    // Repeated calls make no second worker and only restack.
    if (!m_hWallpaperWorker)
        m_hWallpaperWorker = MakeTopLevel("WorkerW", "");
    Arrange();
}

// Front to back: the unrelated worker, the icon view's worker, the one after it.
void StandInShell::Arrange()
{
    // Each existing window goes right behind the one placed before it, the first to the top; null
    // windows are skipped without breaking the order.
    HWND previous = HWND_TOP;
    for (HWND window : {m_hUnrelatedWorker, m_hIconWorker, m_hWallpaperWorker})
        if (window) {
            SetWindowPos(window, previous, 0, 0, 0, 0, kArrangeFlags);
            previous = window;
        }
}

// SettingsDialogDriver: runs the module's settings dialog from its real template in the test's
// process over a scripted platform (a FakeDirect3D, the test's own settings root) and drives its
// controls as the user would: a click toggles a check box and tells the dialog, a choice selects
// a list entry by its item value and sends the list's notifications, a slide moves a slider.
// The dialog's quit message is taken off the queue after each run.
#pragma once

#include "FakeDirect3D.h"
#include "ModuleLanguageTable.h"
#include "PrivateSettingsRoot.h"
#include "ScriptedModulePlatform.h"
#include "SettingsDlg.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace dialog {

inline HWND Control(HWND dialog, int id)
{
    return GetDlgItem(dialog, id);
}

inline std::string Text(HWND window)
{
    char text[2048] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

inline std::string Text(HWND dialog, int id)
{
    return Text(Control(dialog, id));
}

inline bool IsEnabled(HWND dialog, int id)
{
    return IsWindowEnabled(Control(dialog, id)) != FALSE;
}

inline bool IsChecked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

// A button press; a check box changes its check first, as an auto check box does.
inline void Click(HWND dialog, int id)
{
    const HWND control = Control(dialog, id);
    if ((GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX)
        CheckDlgButton(dialog, id, IsChecked(dialog, id) ? BST_UNCHECKED : BST_CHECKED);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The entries of a drop-down list, in order.
inline std::vector<std::string> Entries(HWND dialog, int id)
{
    std::vector<std::string> entries;
    const HWND list = Control(dialog, id);
    const LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[512] = {};
        SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    return entries;
}

// The selected entry's text; "" when none is selected.
inline std::string Selected(HWND dialog, int id)
{
    const HWND list = Control(dialog, id);
    const LRESULT selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR)
        return std::string();
    char text[512] = {};
    SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
    return text;
}

// Selects the entry with that item value and sends CBN_SELCHANGE and CBN_SELENDOK; false when
// no entry has it.
inline bool Choose(HWND dialog, int id, LPARAM itemValue)
{
    const HWND list = Control(dialog, id);
    const LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != itemValue)
            continue;
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(list));
        return true;
    }
    return false;
}

// Moves the slider and tells the dialog as a finished drag does.
inline void Slide(HWND dialog, int id, int position)
{
    const HWND slider = Control(dialog, id);
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

inline int Position(HWND dialog, int id)
{
    return static_cast<int>(SendMessageA(Control(dialog, id), TBM_GETPOS, 0, 0));
}

inline void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(dialog, id)));
}

} // namespace dialog

class SettingsDialogTest : public ::testing::Test
{
protected:
    SettingsDialogTest() : m_Scoped(&m_Platform)
    {
        m_Platform.root = m_Root.Root();
        m_Platform.dialogTemplate.clear();
        m_Platform.direct3D = &m_Direct3D;
    }
    ~SettingsDialogTest() override
    {
        g_ModuleLanguageTable.SetLanguage("en");
        g_ModuleLanguageTable.SetTextBlock("Screensaver Settings Dialog");
    }

    // An adapter with that desktop and its modes (the desktop's among them) on the real
    // primary monitor, so that the monitor records are named.
    FakeDirect3D::Adapter& AddAdapter(UINT width = 1920, UINT height = 1080)
    {
        const std::string device = "\\\\.\\DISPLAY" + std::to_string(m_Direct3D.GetAdapterCount() + 1);
        FakeDirect3D::Adapter& adapter = m_Direct3D.AddAdapter(device.c_str(), "Fake adapter");
        adapter.desktop = {width, height, 60, D3DFMT_X8R8G8B8};
        adapter.modes = {
            {width, height, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}};
        adapter.monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        return adapter;
    }
    // An integer setting as stored before the dialog opens.
    void Store(const char* name, int value) { m_Root.Store(name, "2: " + std::to_string(value)); }

    // Runs the settings dialog with the script; the script ends it (or the guard does). The
    // dialog object stays for the test to read.
    void Run(std::function<void(HWND)> script)
    {
        m_Platform.onTemplate[kSettingsDialogId] = std::move(script);
        m_Dialog.Run(nullptr);
        MSG quit;
        m_bQuitPosted = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    }
    // The stored text of a setting; "" when it is not stored.
    std::string Stored(const char* name)
    {
        const std::map<std::string, std::string> values = m_Root.Stored();
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    }

    FakeDirect3D m_Direct3D;
    PrivateSettingsRoot m_Root;
    ScriptedModulePlatform m_Platform;
    ScopedModulePlatform m_Scoped;
    CSettingsDlg m_Dialog;
    bool m_bQuitPosted = false;
};

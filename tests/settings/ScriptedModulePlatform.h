// ScriptedModulePlatform: the module's system calls answered by the test: a FakeDirect3D (or
// none) for Direct3D's creation, fixed video-memory figures, a recorded message box that never
// shows, dialogs run modelessly from a template of the test's (never a modal loop), a counted
// password change and the test's own registry root for the settings. Put in place for one test
// by ScopedModulePlatform.
#pragma once

#include "FakeDirect3D.h"
#include "ModulePlatform.h"

#include <functional>
#include <string>
#include <vector>

class ScriptedModulePlatform : public ModulePlatform
{
public:
    struct Box
    {
        HWND owner;
        std::string text;
        std::string caption;
        UINT type;
    };

    IDirect3D9* CreateDirect3D() override
    {
        if (direct3D)
            direct3D->AddRef();
        return direct3D;
    }
    DWORD GetVideoMemoryViaWmi(HMONITOR monitor) override
    {
        wmiMonitors.push_back(monitor);
        return wmiBytes;
    }
    DWORD GetDirectDrawVideoMemory() override { return directDrawBytes; }
    int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override
    {
        boxes.push_back({owner, text, caption, type});
        return IDOK;
    }
    // Makes the dialog modelessly from dialogTemplate, hands it to onDialog, then handles the
    // queued messages until it is ended. A dialog still open then is destroyed: the run gives
    // -1, as does a dialog that cannot be made.
    INT_PTR RunModalDialog(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC procedure, LPARAM param) override
    {
        dialogRuns.push_back({templateId, owner});
        m_hDialog = CreateDialogIndirectParamA(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
                                               owner, procedure, param);
        if (!m_hDialog)
            return -1;
        m_nResult = -1;
        if (onDialog)
            onDialog(m_hDialog);
        MSG message;
        while (m_hDialog && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (m_hDialog) {
            DestroyWindow(m_hDialog);
            m_hDialog = nullptr;
            return -1;
        }
        return m_nResult;
    }
    bool EndModalDialog(HWND dialog, INT_PTR result) override
    {
        if (dialog != m_hDialog)
            return false;
        m_nResult = result;
        m_hDialog = nullptr;
        DestroyWindow(dialog);
        return true;
    }
    void ChangePassword() override { ++passwordChanges; }
    HKEY SettingsRoot() override { return root; }

    struct DialogRun
    {
        UINT templateId;
        HWND owner;
    };
    // An empty, untitled 100 × 50 dialog of no controls; tests may give their own template.
    static std::vector<WORD> EmptyDialogTemplate()
    {
        std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
        auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
        header->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        header->cx = 100;
        header->cy = 50;
        words.insert(words.end(), {0, 0, 0}); // no menu, the default class, no title
        return words;
    }

    // Handed out with a reference added; null: no Direct3D.
    FakeDirect3D* direct3D = nullptr;
    DWORD wmiBytes = 0;
    DWORD directDrawBytes = 0;
    HKEY root = HKEY_LOCAL_MACHINE;
    std::vector<HMONITOR> wmiMonitors;
    std::vector<Box> boxes;
    int passwordChanges = 0;
    std::vector<WORD> dialogTemplate = EmptyDialogTemplate();
    std::function<void(HWND)> onDialog;
    std::vector<DialogRun> dialogRuns;

private:
    HWND m_hDialog = nullptr;
    INT_PTR m_nResult = -1;
};

class ScopedModulePlatform
{
public:
    explicit ScopedModulePlatform(ModulePlatform* platform) { SetModulePlatform(platform); }
    ~ScopedModulePlatform() { SetModulePlatform(nullptr); }
    ScopedModulePlatform(const ScopedModulePlatform&) = delete;
    ScopedModulePlatform& operator=(const ScopedModulePlatform&) = delete;
};

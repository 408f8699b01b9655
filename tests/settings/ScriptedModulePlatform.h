// ScriptedModulePlatform: the module's system calls answered by the test: a FakeDirect3D (or
// none) for Direct3D's creation, fixed video-memory figures, a recorded message box that never
// shows, dialogs run modelessly (never a modal loop) from a template of the test's or the
// module's own, the open-file dialog's answer scripted, opened addresses recorded, a counted
// password change and the test's own registry root for the settings. Put in place for one test
// by ScopedModulePlatform.
#pragma once

#include "FakeDirect3D.h"
#include "ModulePlatform.h"

#include <algorithm>
#include <functional>
#include <map>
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
    // Makes the dialog modelessly from dialogTemplate (empty: the template of that id in the
    // test program's resources), hands it to the script for its template (else onDialog), then
    // handles the queued messages until it is ended; runs nest. A dialog still open when the
    // queue is empty is destroyed: the run gives -1, as does a dialog that cannot be made.
    INT_PTR RunModalDialog(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC procedure, LPARAM param) override
    {
        dialogRuns.push_back({templateId, owner});
        const HWND dialog =
            dialogTemplate.empty()
                ? CreateDialogParamA(instance, MAKEINTRESOURCEA(templateId), owner, procedure, param)
                : CreateDialogIndirectParamA(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
                                             owner, procedure, param);
        if (!dialog)
            return -1;
        m_Open.push_back({dialog, -1, false});
        const auto script = onTemplate.find(templateId);
        if (script != onTemplate.end())
            script->second(dialog);
        else if (onDialog)
            onDialog(dialog);
        MSG message;
        while (!Find(dialog)->ended && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const Open run = *Find(dialog);
        m_Open.erase(Find(dialog));
        if (!run.ended) {
            DestroyWindow(dialog);
            return -1;
        }
        return run.result;
    }
    bool EndModalDialog(HWND dialog, INT_PTR result) override
    {
        const auto run = Find(dialog);
        if (run == m_Open.end() || run->ended)
            return false;
        run->result = result;
        run->ended = true;
        DestroyWindow(dialog);
        return true;
    }
    bool ChooseFiles(OPENFILENAMEA& request) override
    {
        const char* end = request.lpstrFilter;
        while (end && (end[0] || end[1]))
            ++end;
        fileRequests.push_back({request.hwndOwner,
                                std::string(request.lpstrFilter, end ? end - request.lpstrFilter + 2 : 0),
                                request.Flags, request.nMaxFile, request.nFilterIndex});
        if (chosenFiles.empty())
            return false;
        const size_t size = std::min<size_t>(chosenFiles.size(), request.nMaxFile);
        std::copy(chosenFiles.begin(), chosenFiles.begin() + static_cast<std::ptrdiff_t>(size), request.lpstrFile);
        request.nFileOffset = chosenFileOffset;
        return true;
    }
    void OpenAddress(const char* address) override { openedAddresses.push_back(address); }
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
    // Scripts for the dialogs of one template id, before onDialog.
    std::map<UINT, std::function<void(HWND)>> onTemplate;
    std::vector<DialogRun> dialogRuns;
    // The open-file dialog's answer: the buffer it fills (empty: the user cancels) and the
    // offset of the first file name.
    std::string chosenFiles;
    WORD chosenFileOffset = 0;
    struct FileRequest
    {
        HWND owner;
        // The filter pairs, each text NUL-ended, with the closing NUL.
        std::string filter;
        DWORD flags;
        DWORD maxFile;
        DWORD filterIndex;
    };
    std::vector<FileRequest> fileRequests;
    std::vector<std::string> openedAddresses;

private:
    struct Open
    {
        HWND dialog;
        INT_PTR result;
        bool ended;
    };
    std::vector<Open>::iterator Find(HWND dialog)
    {
        return std::find_if(m_Open.begin(), m_Open.end(), [&](const Open& run) { return run.dialog == dialog; });
    }

    std::vector<Open> m_Open;
};

class ScopedModulePlatform
{
public:
    explicit ScopedModulePlatform(ModulePlatform* platform) { SetModulePlatform(platform); }
    ~ScopedModulePlatform() { SetModulePlatform(nullptr); }
    ScopedModulePlatform(const ScopedModulePlatform&) = delete;
    ScopedModulePlatform& operator=(const ScopedModulePlatform&) = delete;
};

// CPlaylistDlg: the playlist dialog (template 162) that edits the user's own music list, stored
// as the registry value PlayList apart from the settings tree: OK writes it at once, whatever
// the settings dialog does later. Files that no longer exist drop out when it opens.
#pragma once

#include "ModuleDialog.h"

#include <string>
#include <vector>

// The paths an open-file dialog returned in its buffer: one full path when fileOffset is 0 or
// the character before it is not a NUL; otherwise the folder, then each NUL-ended name up to
// the empty one, joined with one "\".
std::vector<std::string> SplitOpenFileNames(const char* buffer, size_t fileOffset);

class CPlaylistDlg : public CModuleDialog
{
public:
    // productName names the registry key "Software\Tavrenik\<productName>".
    explicit CPlaylistDlg(std::string productName);

    // Runs the dialog modally, owned by that window.
    INT_PTR Run(HWND owner);
    // Appends the file, or the existing files an .m3u playlist names (the extension written in
    // lower case), to the list and the entries.
    void AddFile(const std::string& path);
    const std::vector<std::string>& Entries() const { return m_Entries; }

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    BOOL OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnOK();
    void Append(const std::string& entry);

    std::string m_strProductName;
    HWND m_hList = nullptr;
    std::vector<std::string> m_Entries;
};

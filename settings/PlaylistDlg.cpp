/*
 * Implements the playlist editor dialog and the parser for multi-select open-file results. The
 * dialog keeps m_Entries and the list view rows in the same order: OnInitDialog fills both from
 * the stored PlayList text, adding and removing change both together, and OnOK serializes
 * m_Entries back to the registry before closing. Cancel and close end the dialog without writing
 * anything.
 */
#include "PlaylistDlg.h"

#include "Log.h"
#include "ModuleLanguageTable.h"
#include "ModulePlatform.h"
#include "Playlist.h"
#include "Registry.h"
#include "SettingsDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <utility>

namespace {

constexpr int IDC_PLAYLIST = 1053;
constexpr int IDC_ADD = 1054;
constexpr int IDC_REMOVE = 1055;
// The open-file buffer size; a multi-selection returns the folder and every chosen name in one
// buffer, so it is sized for many paths.
constexpr size_t kFileBufferSize = 65535;
constexpr size_t kTitleBufferSize = 261;

// OnInitDialog and OnOK both build the key here, so the value is read from and written to the same
// place.
std::string PlaylistKey(const std::string& productName)
{
    return "Software\\Tavrenik\\" + productName;
}

} // namespace

std::vector<std::string> SplitOpenFileNames(const char* buffer, size_t fileOffset)
{
    std::vector<std::string> paths;
    // With OFN_EXPLORER multi-select, one file yields a full path with fileOffset just past its
    // last "\"; several files yield the folder, a NUL, then the names, so the character before
    // fileOffset is a NUL.
    if (fileOffset == 0 || buffer[fileOffset - 1] != '\0') {
        paths.push_back(buffer);
        return paths;
    }
    // Example: "C:\Music\0a.mp3\0b.mp3\0\0" with offset 9 gives "C:\Music\a.mp3" and
    // "C:\Music\b.mp3"; a root such as "C:\" already ends in "\" and gets none added.
    std::string folder = buffer;
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    // Each name is skipped by its length plus its NUL; the empty name at the double NUL ends the
    // loop.
    for (const char* name = buffer + fileOffset; *name; name += std::char_traits<char>::length(name) + 1)
        paths.push_back(folder + name);
    return paths;
}

CPlaylistDlg::CPlaylistDlg(std::string productName) : m_strProductName(std::move(productName)) {}

INT_PTR CPlaylistDlg::Run(HWND owner)
{
    return DoModal(kPlaylistDialogId, owner);
}

bool CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message) {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return true;
    case WM_COMMAND:
        // Only button clicks are handled; other notifications return false and get default
        // processing.
        if (HIWORD(wParam) != BN_CLICKED)
            return false;
        switch (LOWORD(wParam)) {
        case IDC_ADD:
            OnAdd();
            return true;
        case IDC_REMOVE:
            OnRemove();
            return true;
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            // Cancel leaves the registry untouched; edits lived only in m_Entries and the list.
            EndDialog(0);
            return true;
        default:
            return false;
        }
    case WM_CLOSE:
        EndDialog(0);
        return true;
    default:
        return false;
    }
}

BOOL CPlaylistDlg::OnInitDialog()
{
    CenterWindow();
    m_hList = GetDlgItem(m_hWnd, IDC_PLAYLIST);
    // Cleared first because Append uses m_Entries.size() as the row index, which must start at 0.
    m_Entries.clear();
    // A label padded with 98 blanks makes LVM_GETSTRINGWIDTHA measure a wide column; 15 pixels are
    // added as a margin.
    std::string columnText = "FileName" + std::string(98, ' ');
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.pszText = &columnText[0];
    column.cx =
        static_cast<int>(SendMessageA(m_hList, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(columnText.c_str()))) +
        15;
    SendMessageA(m_hList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

    std::string stored;
    ReadRegistryString(GetModulePlatform().SettingsRoot(), PlaylistKey(m_strProductName), "PlayList", stored, true);
    Playlist playlist;
    // The stored text is parsed with an empty base folder; stored starts empty and the read's
    // result is not checked.
    ParsePlaylistText(playlist, std::string(), stored);
    for (int i = 0; i < playlist.GetEntryCount(); ++i)
        Append(playlist.GetEntry(i));

    // Translation runs after the rows are added, using the settings dialog's text block.
    g_ModuleLanguageTable.SetTextBlock("Screensaver Settings Dialog");
    g_ModuleLanguageTable.TranslateWindow(m_hWnd);
    return TRUE;
}

void CPlaylistDlg::Append(const std::string& entry)
{
    // Copied because LVITEMA takes a non-const text pointer.
    std::string text = entry;
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    // Inserting at the current count appends, so row i always shows m_Entries[i], the order
    // OnRemove relies on.
    item.iItem = static_cast<int>(m_Entries.size());
    item.pszText = &text[0];
    SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    m_Entries.push_back(entry);
}

void CPlaylistDlg::AddFile(const std::string& path)
{
    // Only a lower-case "m3u" suffix is expanded; "list.M3U" or a .pls file is appended as a
    // single entry.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0) {
        Playlist playlist;
        LoadPlaylist(playlist, path);
        for (int i = 0; i < playlist.GetEntryCount(); ++i)
            Append(playlist.GetEntry(i));
        return;
    }
    Append(path);
}

void CPlaylistDlg::OnAdd()
{
    struct Filter
    {
        std::string description;
        const char* pattern;
    };
    const Filter filters[] = {
        {Translate("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
         "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
        {Translate("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls"},
        {"MP3 (*.mp3)", "*.mp3"},
        {"Windows Media Audio (*.wma)", "*.wma"},
        {"Advanced Audio Coding (*.aac)", "*.aac"},
        {"Ogg Vorbis (*.ogg)", "*.ogg"},
        {"Advanced Audio Coding (*.m4a)", "*.m4a"},
        {"FLAC (*.flac)", "*.flac"},
        {"Windows Audio File (*.wav)", "*.wav"},
        {"MIDI File (*.mid)", "*.mid"},
    };
    std::string filter;
    for (const Filter& f : filters) {
        filter += f.description;
        // The filter is description/pattern pairs, each NUL-ended, with one more NUL closing the
        // list; std::string holds the embedded NULs.
        filter += '\0';
        filter += f.pattern;
        filter += '\0';
    }
    filter += '\0';

    // One byte more than nMaxFile and all zero, so the result stays NUL-ended even when the dialog
    // fills nMaxFile.
    std::vector<char> files(kFileBufferSize + 1, '\0');
    std::vector<char> title(kTitleBufferSize, '\0');
    OPENFILENAMEA request = {};
    request.lStructSize = sizeof(request);
    request.hwndOwner = m_hWnd;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = files.data();
    request.nMaxFile = static_cast<DWORD>(kFileBufferSize);
    request.lpstrFileTitle = title.data();
    request.nMaxFileTitle = static_cast<DWORD>(kTitleBufferSize);
    request.lpstrDefExt = "*.*";
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    // A canceled or failed choice adds nothing.
    if (!GetModulePlatform().ChooseFiles(request))
        return;
    for (const std::string& path : SplitOpenFileNames(files.data(), request.nFileOffset))
        AddFile(path);
}

void CPlaylistDlg::OnRemove()
{
    if (SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return;
    // The index advances only past unselected rows, since deleting row i shifts the next row into
    // i: rows 0 to 3 with 1 and 2 selected delete at index 1 twice, leaving the old rows 0 and 3.
    for (int index = 0; index < static_cast<int>(m_Entries.size());) {
        if (SendMessageA(m_hList, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_SELECTED) & LVIS_SELECTED) {
            SendMessageA(m_hList, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
            m_Entries.erase(m_Entries.begin() + index);
        } else {
            ++index;
        }
    }
}

void CPlaylistDlg::OnOK()
{
    // Rebuilt from m_Entries, which mirror the rows in order.
    Playlist playlist;
    for (const std::string& entry : m_Entries)
        playlist.AddEntry(entry);
    std::string text;
    JoinPlaylistText(playlist, text);
    // A failed write is logged and shown, yet the dialog still closes and the edits are lost.
    if (FAILED(WriteRegistryString(GetModulePlatform().SettingsRoot(), PlaylistKey(m_strProductName), "PlayList", text,
                                   true))) {
        LogPrintf(&g_Log, "Writing the playlist to \"%s\" failed\n", PlaylistKey(m_strProductName).c_str());
        ShowRegistryWriteError(m_hWnd);
    }
    EndDialog(0);
}

// The playlist dialog from its real template, driven by messages over a scripted open-file
// dialog: the returned buffer's paths, .m3u playlists expanded, removing selected entries,
// missing files dropped at the opening, OK and Cancel, and a write the registry refuses.
#include "PlayerLaunch.h"
#include "PlaylistDlg.h"
#include "PrivateSettingsRoot.h"
#include "ScriptedModulePlatform.h"
#include "SettingsDlg.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Control ids of the list, Add and Remove in the dialog's template.
constexpr int kList = 1053;
constexpr int kAdd = 1054;
constexpr int kRemove = 1055;

// The texts, each followed by a NUL, as a filter holds them.
std::string Pairs(std::initializer_list<const char*> texts)
{
    std::string joined;
    for (const char* text : texts) {
        joined += text;
        // Each text ends with a NUL; the filter's closing extra NUL is added by the caller.
        joined += '\0';
    }
    return joined;
}

// When the offset falls inside the first string, that string is the whole path: in
// "C:\\Music\\a.mp3", 9 is where "a.mp3" starts. When the offset lies one past the folder's NUL,
// the names follow the folder: "C:\\Music" is 8 characters, so the names start at 9. A folder
// already ending in a backslash gets no second one. The explicit lengths keep the embedded NULs
// that a plain C-string constructor would stop at.
TEST(OpenFileNames, TheBufferGivesOnePathOrAFolderWithItsNames)
{
    const struct
    {
        const char* rule;
        std::string buffer;
        size_t fileOffset;
        std::vector<std::string> paths;
    } cases[] = {
        {"one file", std::string("C:\\Music\\a.mp3\0", 16), 9, {"C:\\Music\\a.mp3"}},
        {"one file at offset 0", std::string("a.mp3\0", 7), 0, {"a.mp3"}},
        {"three files of one folder, in order",
         std::string("C:\\Music\0b.ogg\0a.mp3\0c.wav\0\0", 28),
         9,
         {"C:\\Music\\b.ogg", "C:\\Music\\a.mp3", "C:\\Music\\c.wav"}},
        {"a folder ending in a backslash", std::string("C:\\\0a.mp3\0b.mp3\0\0", 17), 4, {"C:\\a.mp3", "C:\\b.mp3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitOpenFileNames(c.buffer.data(), c.fileOffset), c.paths) << c.rule;
}

class PlaylistDialogTest : public ::testing::Test
{
protected:
    // Installs the scripted platform for the fixture's lifetime and hands it the private registry
    // key as its root.
    PlaylistDialogTest() : m_Scoped(&m_Platform), m_Folder("osv_playlist_dialog")
    {
        m_Platform.root = m_Root.Root();
        m_Platform.dialogTemplate.clear();
    }

    // A file in the test's folder; its full path.
    std::string MakeFile(const std::string& name, const std::string& content = std::string())
    {
        // The folder path ends in a backslash, so the name is appended directly; with no content
        // the file is created empty.
        const std::string path = m_Folder.Path() + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        return path;
    }
    // Runs the dialog with the script; the list's texts as the script left them are kept.
    INT_PTR Run(CPlaylistDlg& dialog, std::function<void(HWND)> script)
    {
        // The script is copied into the handler, and the list is read right after it returns,
        // while the dialog window still exists, so m_Listed holds the state the script left.
        m_Platform.onTemplate[kPlaylistDialogId] = [&, script](HWND window) {
            script(window);
            m_Listed = ListTexts(window);
        };
        return dialog.Run(nullptr);
    }
    // Reads column 0 of each row in order; a text longer than 1023 characters is cut short.
    static std::vector<std::string> ListTexts(HWND dialog)
    {
        const HWND list = GetDlgItem(dialog, kList);
        std::vector<std::string> texts;
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[1024] = {};
            LVITEMA item = {};
            item.pszText = text;
            item.cchTextMax = sizeof(text);
            SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            texts.push_back(text);
        }
        return texts;
    }
    // Add and Remove act at once; OK and Cancel are posted, so that the script's list is read first.
    static void Press(HWND dialog, int id)
    {
        if (id == IDOK || id == IDCANCEL)
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        else
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
    // The stored PlayList, or "(absent)".
    std::string StoredPlaylist()
    {
        const auto values = m_Root.Stored();
        const auto found = values.find("PlayList");
        return found == values.end() ? "(absent)" : found->second;
    }

    // Declaration order matters: the platform exists before m_Scoped takes its address, and
    // destruction runs in reverse, so the dialog goes first and the registry key last.
    PrivateSettingsRoot m_Root;
    ScriptedModulePlatform m_Platform;
    ScopedModulePlatform m_Scoped;
    TempFolder m_Folder;
    CPlaylistDlg m_Dialog{kProductName};
    std::vector<std::string> m_Listed;
};

// The add dialog's buffer lists a folder followed by two names, and the entries must keep the
// buffer's order (b before a), not sort by name. The test also checks the request's flags, buffer
// size, first filter and the ends of the filter text.
TEST_F(PlaylistDialogTest, AddingSeveralFilesAppendsThemInTheSystemsOrder)
{
    const std::string b = MakeFile("b.ogg");
    const std::string a = MakeFile("a.mp3");
    // The trailing backslash is dropped to give the folder form of a multiple selection, such as
    // "C:\\Music" followed by a NUL.
    const std::string folder = m_Folder.Path().substr(0, m_Folder.Path().size() - 1);
    m_Platform.chosenFiles = folder + '\0' + "b.ogg" + '\0' + "a.mp3" + '\0' + '\0';
    // For example, with a 20-character folder the names start at 21, just past the folder's NUL.
    m_Platform.chosenFileOffset = static_cast<WORD>(folder.size() + 1);

    Run(m_Dialog, [](HWND d) {
        Press(d, kAdd);
        Press(d, IDOK);
    });

    EXPECT_EQ(m_Listed, (std::vector<std::string>{b, a}));
    EXPECT_EQ(StoredPlaylist(), b + "\n" + a + "\n");
    ASSERT_EQ(m_Platform.fileRequests.size(), 1u);
    const ScriptedModulePlatform::FileRequest& request = m_Platform.fileRequests[0];
    EXPECT_EQ(request.flags,
              static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT));
    EXPECT_EQ(request.maxFile, 65535u);
    EXPECT_EQ(request.filterIndex, 1u);
    const std::string first =
        Pairs({"All supported files (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
               "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid", "Playlist Files (*.m3u,*.pls)",
               "*.m3u;*.pls", "MP3 (*.mp3)", "*.mp3"});
    // The extra NUL closes the whole filter list.
    const std::string last = Pairs({"MIDI File (*.mid)", "*.mid"}) + '\0';
    ASSERT_GT(request.filter.size(), first.size() + last.size());
    EXPECT_EQ(request.filter.substr(0, first.size()), first);
    EXPECT_EQ(request.filter.substr(request.filter.size() - last.size()), last);
}

// Adding an .m3u brings in its listed files: "one.mp3" is resolved against the playlist's folder,
// the absolute path is kept, and neither the header line nor missing.mp3 gives an entry. A file
// ending in ".M3U" is added as one entry and is not expanded.
TEST_F(PlaylistDialogTest, AnM3uAddsItsExistingFilesAndCapitalM3uIsOneEntry)
{
    const std::string one = MakeFile("one.mp3");
    const std::string two = MakeFile("two.ogg");
    const std::string list = MakeFile("list.m3u", "#EXTM3U\none.mp3\nmissing.mp3\n" + two + "\n");
    const std::string capital = MakeFile("other.M3U", "one.mp3\n");

    Run(m_Dialog, [&](HWND) {
        m_Dialog.AddFile(list);
        m_Dialog.AddFile(capital);
    });

    EXPECT_EQ(m_Dialog.Entries(), (std::vector<std::string>{one, two, capital}));
    EXPECT_EQ(m_Listed, m_Dialog.Entries());
}

TEST_F(PlaylistDialogTest, RemoveTakesExactlyTheSelectedItems)
{
    std::string stored;
    std::vector<std::string> files;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"}) {
        files.push_back(MakeFile(name));
        stored += files.back() + "\n";
    }
    m_Root.Store("PlayList", stored);

    Run(m_Dialog, [](HWND d) {
        const HWND list = GetDlgItem(d, kList);
        // Selects items 1 and 3 of the five; after Remove, items 0, 2 and 4 remain and are stored
        // in order, each followed by "\n".
        for (int index : {1, 3}) {
            LVITEMA item = {};
            item.stateMask = LVIS_SELECTED;
            item.state = LVIS_SELECTED;
            SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        }
        Press(d, kRemove);
        Press(d, IDOK);
    });

    EXPECT_EQ(m_Listed, (std::vector<std::string>{files[0], files[2], files[4]}));
    EXPECT_EQ(StoredPlaylist(), files[0] + "\n" + files[2] + "\n" + files[4] + "\n");
}

// With nothing selected, Remove does nothing, and Add returns no file because chosenFiles is
// empty.
TEST_F(PlaylistDialogTest, RemoveWithoutSelectionAndACancelledAddChangeNothing)
{
    const std::string song = MakeFile("song.mp3");
    m_Root.Store("PlayList", song + "\n");

    Run(m_Dialog, [](HWND d) {
        Press(d, kRemove);
        Press(d, kAdd);
    });

    EXPECT_EQ(m_Listed, std::vector<std::string>{song});
}

// The stored text holds a comment line, a missing file and a blank line; only the existing file
// stays, and OK rewrites the text with it alone.
TEST_F(PlaylistDialogTest, MissingFilesAreDroppedAtTheOpening)
{
    const std::string kept = MakeFile("kept.mp3");
    m_Root.Store("PlayList", "# comment\n" + m_Folder.Path() + "gone.mp3\n\n" + kept + "\n");

    Run(m_Dialog, [](HWND d) { Press(d, IDOK); });

    EXPECT_EQ(m_Listed, std::vector<std::string>{kept});
    EXPECT_EQ(StoredPlaylist(), kept + "\n");
}

// Cancel and WM_CLOSE both return 0 and leave no PlayList value. OK with an empty list stores an
// empty text and shows no box. Each run uses a fresh dialog object.
TEST_F(PlaylistDialogTest, OkWithAnEmptyListStoresAnEmptyTextAndCancelStoresNothing)
{
    EXPECT_EQ(Run(m_Dialog, [](HWND d) { Press(d, IDCANCEL); }), 0);
    EXPECT_EQ(StoredPlaylist(), "(absent)");

    CPlaylistDlg closed(kProductName);
    EXPECT_EQ(Run(closed, [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); }), 0);
    EXPECT_EQ(StoredPlaylist(), "(absent)");

    CPlaylistDlg confirmed(kProductName);
    EXPECT_EQ(Run(confirmed, [](HWND d) { Press(d, IDOK); }), 0);
    EXPECT_EQ(StoredPlaylist(), "");
    EXPECT_TRUE(m_Platform.boxes.empty());
}

TEST_F(PlaylistDialogTest, AFailingWriteIsToldAndStoresNothing)
{
    const std::string song = MakeFile("song.mp3");
    // A single path followed by two NULs is the one-file form, so Add gives one entry and OK has
    // something to write.
    m_Platform.chosenFiles = song + std::string(2, '\0');
    // A root whose key was deleted while open: nothing can be created under it.
    const std::string gonePath = m_Root.Path() + "\\Gone";
    HKEY gone = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, gonePath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gone, nullptr),
        ERROR_SUCCESS);
    // The handle stays open after its key is deleted, and the platform is given it as root, so the
    // dialog's write under it fails.
    RegDeleteTreeA(HKEY_CURRENT_USER, gonePath.c_str());
    m_Platform.root = gone;
    HWND window = nullptr;

    const INT_PTR result = Run(m_Dialog, [&](HWND d) {
        window = d;
        Press(d, kAdd);
        Press(d, IDOK);
    });

    RegCloseKey(gone);
    // The dialog still returns 0 when the write fails.
    EXPECT_EQ(result, 0) << "the dialog closes all the same";
    ASSERT_EQ(m_Platform.boxes.size(), 1u);
    EXPECT_EQ(m_Platform.boxes[0].owner, window);
    EXPECT_EQ(m_Platform.boxes[0].caption, "Error!");
    // An rfind starting at position 0 that returns 0 checks that the text starts with this
    // sentence.
    EXPECT_EQ(m_Platform.boxes[0].text.rfind("Error writing to the system registry.", 0), 0u);
    EXPECT_EQ(m_Platform.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    // Nothing may reach the fixture's real root either.
    EXPECT_TRUE(m_Root.Stored().empty());
}

} // namespace

// The owner is 700 by 500 at (120, 90), so its centre is (470, 340); the dialog's centre may
// differ by one pixel because of integer halving.
TEST_F(PlaylistDialogTest, OpensCentredOverItsOwner)
{
    const HWND owner = CreateWindowA("STATIC", "owner", WS_POPUP | WS_VISIBLE, 120, 90, 700, 500, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    RECT dialog = {};
    m_Platform.onTemplate[kPlaylistDialogId] = [&](HWND window) {
        GetWindowRect(window, &dialog);
        Press(window, IDCANCEL);
    };
    m_Dialog.Run(owner);
    DestroyWindow(owner);
    EXPECT_GT(dialog.right - dialog.left, 0);
    EXPECT_NEAR((dialog.left + dialog.right) / 2, 120 + 700 / 2, 1) << "left " << dialog.left;
    EXPECT_NEAR((dialog.top + dialog.bottom) / 2, 90 + 500 / 2, 1) << "top " << dialog.top;
}

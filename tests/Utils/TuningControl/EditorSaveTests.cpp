// Saving from the editor: a key sequence through a window's messages that edits values and
// saves on Escape, the five rotating backups, and saves that fail without losing anything.
#include "EditorTestHelpers.h"
#include "TuningTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TuningControl;

namespace {

// A fresh, empty folder under the temporary folder, removed with everything in it at the end.
class TempFolder
{
public:
    explicit TempFolder(const char* name) : m_strPath(TuningTest::TempPath(name))
    {
        // Clearing first removes anything an earlier run left under the same name, so checks that
        // expect "<missing>" or a file's absence see only what this test wrote.
        RemoveTree(m_strPath);
        CreateDirectoryA(m_strPath.c_str(), nullptr);
    }
    // The tree goes when the object is destroyed. A test must therefore declare a CurrentFolder
    // after its TempFolder, so the process leaves the folder before this removal runs; Windows
    // will not remove a folder that is the current directory.
    ~TempFolder() { RemoveTree(m_strPath); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Joins with a backslash, for example folder / "values.txt" gives the folder path plus
    // "\values.txt". A name may itself hold a backslash to reach into a subfolder, as
    // "values.txt.bak5\\inside" does.
    std::string operator/(const std::string& name) const { return m_strPath + "\\" + name; }
    const std::string& Path() const { return m_strPath; }

    // Deletes depth first: every entry found by the "\*" search is deleted or recursed into, and
    // only then is the emptied folder removed. On a path that does not exist, FindFirstFileA
    // fails, and RemoveDirectoryA fails without any effect.
    static void RemoveTree(const std::string& path)
    {
        WIN32_FIND_DATAA entry;
        const HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = entry.cFileName;
                // The search lists the folder itself and its parent; recursing into either would
                // delete outside the tree or never end.
                if (name == "." || name == "..")
                    continue;
                const std::string child = path + "\\" + name;
                // Attributes are reset first because DeleteFileA refuses read-only files.
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(child);
                else
                    DeleteFileA(child.c_str());
            } while (FindNextFileA(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryA(path.c_str());
    }

private:
    std::string m_strPath;
};

bool Exists(const std::string& path)
{
    // True for folders as well as files, which the missing-folder check relies on.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The file's bytes, or "<missing>".
std::string Contents(const std::string& path)
{
    // Binary mode keeps the "\r\n" endings the save writes, which the text checks look for byte
    // for byte.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "<missing>";
    const std::string text = TuningTest::ReadAll(file);
    std::fclose(file);
    return text;
}

// The backups as their contents, ".bak1" first.
std::vector<std::string> Backups(const TempFolder& folder)
{
    std::vector<std::string> backups;
    // Six slots are read although rotation keeps five, so that a sixth backup appearing would show
    // up as a value instead of "<missing>".
    for (int n = 1; n <= 6; ++n)
        backups.push_back(Contents(folder / ("values.txt.bak" + std::to_string(n))));
    return backups;
}

void WriteFiles(const TempFolder& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& file : files)
        TuningTest::WriteFile(folder / file.first, file.second);
}

// Reads with IgnoreDisabledMark, as the reload in the first test does for a value written behind
// #. A path with no leaf gives -1000, which no check expects, so a lost value fails the
// comparison.
float LoadedNumber(const std::string& file, const std::string& path)
{
    ::TuningControl::TuningControl tuning;
    tuning.LoadFromFile(file.c_str(), IgnoreDisabledMark);
    CLeaf* leaf = tuning.GetPathFinder().FindLeaf(path);
    return leaf ? leaf->GetValue(0)->GetFloat() : -1000.0f;
}

// Routes key-down messages as the application does: to the editor while "EnableControl" is
// above 0; Escape saves "values.txt" in the current folder when the tree has changes, then
// closes the window.
class EditorWindow
{
public:
    // Passes this as the creation parameter so Procedure can find the object. A second
    // construction in the same process fails to register the class again, but the class registered
    // first remains, so CreateWindowA still finds it.
    explicit EditorWindow(::TuningControl::TuningControl& tuning) : m_Tuning(tuning)
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &EditorWindow::Procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TuningEditorTestWindow";
        RegisterClassA(&windowClass);
        // A 10 by 10 popup without WS_VISIBLE: it only needs to exist to receive posted messages.
        m_hWnd = CreateWindowA("TuningEditorTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               windowClass.hInstance, this);
    }
    ~EditorWindow()
    {
        // Escape may already have destroyed the window through WM_CLOSE, so it is destroyed here
        // only if it still exists.
        if (IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
    }
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool IsOpen() const { return IsWindow(m_hWnd) != FALSE; }
    // The result of the save Escape made, when it made one.
    int SaveResult() const { return m_nSaveResult; }

    // Posts the key-down message with the modifiers held and handles every message waiting.
    void Key(int code, bool control = false, bool shift = false)
    {
        // Modifiers are set in the thread's keyboard state for as long as the message is handled,
        // and restored when Key returns.
        const EditorTest::HeldKeys held(control, shift);
        PostMessageA(m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(code), 1);
        MSG message;
        // Drains the queue, including the WM_CLOSE that Escape posts, so the window is already
        // destroyed when Key returns after Escape.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // WM_NCCREATE carries the CREATESTRUCTA holding this. Messages that arrive before it find
        // no pointer in GWLP_USERDATA, so self is null and they go to DefWindowProcA.
        if (message == WM_NCCREATE)
            SetWindowLongPtrA(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<EditorWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // Key-downs reach the editor only while EnableControl is above 0; otherwise, and for every
        // other message, DefWindowProcA handles them.
        if (self && message == WM_KEYDOWN && *self->m_Tuning.GetLiveValue("EnableControl") > 0.0f) {
            if (wParam == VK_ESCAPE) {
                // Save takes a relative name, so it writes into the current folder, which the
                // tests set with CurrentFolder. Without changes no save happens and the result
                // stays -1.
                if (self->m_Tuning.HasChanges())
                    self->m_nSaveResult = self->m_Tuning.Save("values.txt") ? 1 : 0;
                // Posted rather than destroyed here, so the close runs in Key's drain loop after
                // this handler has returned.
                PostMessageA(window, WM_CLOSE, 0, 0);
            } else {
                self->m_Tuning.OnKey(static_cast<int>(wParam));
            }
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    ::TuningControl::TuningControl& m_Tuning;
    HWND m_hWnd = nullptr;
    // -1 means no save was made, 1 a save that succeeded, 0 one that failed.
    int m_nSaveResult = -1;
};

// Runs in the folder while it lives.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::string& path)
    {
        // The previous folder is saved first so the destructor can return to it.
        GetCurrentDirectoryA(MAX_PATH, m_Previous);
        SetCurrentDirectoryA(path.c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryA(m_Previous); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    char m_Previous[MAX_PATH];
};

} // namespace

TEST(EditorSave, KeysEditValuesAndEscapeSavesWithTheBackupsRotated)
{
    const TempFolder folder("osv_tuning_keys");
    // With five backups present, a save drops "B5", shifts the others up one, and makes "OLD" the
    // new ".bak1".
    WriteFiles(folder, {{"values.txt", "OLD"},
                        {"values.txt.bak1", "B1"},
                        {"values.txt.bak2", "B2"},
                        {"values.txt.bak3", "B3"},
                        {"values.txt.bak4", "B4"},
                        {"values.txt.bak5", "B5"}});
    // Declared after folder, so it is destroyed first and leaves the folder before TempFolder
    // removes it.
    const CurrentFolder inFolder(folder.Path());

    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText(EditorTest::SmallTree(), KeepDisabled));
    // Only Light.On gets a live pointer, so Light.Mode counts as never requested when the tree is
    // written.
    float* on = tuning.GetLiveValue("Light.On");
    EditorWindow window(tuning);
    ASSERT_TRUE(window.IsOpen());

    // F5 opens every row so the filter and moves below act on the whole tree.
    window.Key(VK_F5);
    // Letters typed with Ctrl go into the filter instead of acting as editor keys.
    for (int code : {'L', 'I', 'G', 'H', 'T'})
        window.Key(code, true);
    EXPECT_EQ(tuning.GetVisibleFilter().GetText(), "LIGHT");
    // With the filter "LIGHT" and the selection on row 0, seven steps down pass Light,
    // Light.Colour, its three elements and Light.On, and land on Light.Mode at row 7.
    for (int i = 0; i < 7; ++i)
        window.Key('A');
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Light.Mode");
    window.Key('W'); // the candidate after Mid: High
    window.Key(VK_DELETE);
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Light.Mode") << "still selected without the filter";
    // In the unfiltered list Light.On is the row just above Light.Mode.
    window.Key('Q');
    EXPECT_EQ(tuning.GetSelection().m_strPath, "Light.On");
    window.Key('S');
    EXPECT_EQ(*on, 0.0f) << "the program sees the edit through its pointer at once";
    window.Key(VK_ESCAPE);

    EXPECT_FALSE(window.IsOpen()) << "Escape closes";
    EXPECT_EQ(window.SaveResult(), 1) << "and saves first";
    const std::string saved = Contents(folder / "values.txt");
    EXPECT_NE(saved.find("Light.On 0.0000000000 (bool)\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#Light.Mode 3.0000000000 {Low = 1.000000} {Mid = 2.000000} {High = 3.000000}\r\n"),
              std::string::npos)
        << "a value the program never requested is written behind #";
    EXPECT_NE(saved.find("%Light \r\n"), std::string::npos);
    // Guards the substr below, which throws when the start lies past the end of the string.
    ASSERT_GT(saved.size(), 13u);
    // "(Light.On) \r\n" is 13 characters: 10 for the parentheses and the path, then the space, \r
    // and \n.
    EXPECT_EQ(saved.substr(saved.size() - 13), "(Light.On) \r\n") << "the selected path comes last";
    EXPECT_EQ(Backups(folder), (std::vector<std::string>{"OLD", "B1", "B2", "B3", "B4", "<missing>"}));
    EXPECT_FALSE(Exists(folder / "values.txt.tmp"));

    ::TuningControl::TuningControl reloaded;
    // IgnoreDisabledMark lets the Light.Mode line written behind # load its 3.
    ASSERT_TRUE(reloaded.LoadFromFile((folder / "values.txt").c_str(), IgnoreDisabledMark));
    EXPECT_EQ(reloaded.GetPathFinder().FindLeaf("Light.Mode")->GetValue(0)->GetFloat(), 3.0f);
    EXPECT_EQ(reloaded.GetPathFinder().FindLeaf("Light.On")->GetValue(0)->GetFloat(), 0.0f);
    EXPECT_EQ(reloaded.GetSelection().m_strPath, "Light.On") << "the selection comes back";

    // Without changes Escape only closes.
    ::TuningControl::TuningControl unchanged;
    ASSERT_TRUE(unchanged.LoadFromText(EditorTest::SmallTree(), KeepDisabled));
    // Second window in the same folder: 'A' only moves the selection, so the tree has no changes
    // to save.
    EditorWindow quiet(unchanged);
    quiet.Key('A');
    quiet.Key(VK_ESCAPE);
    EXPECT_FALSE(quiet.IsOpen());
    EXPECT_EQ(quiet.SaveResult(), -1);
    // ".bak1" still holding "OLD" shows that no save and no rotation happened.
    EXPECT_EQ(Backups(folder)[0], "OLD");
}

TEST(EditorSave, FiveBackupsNewestFirst)
{
    const TempFolder folder("osv_tuning_backups");
    // An absolute path, so this test needs no CurrentFolder.
    const std::string file = folder / "values.txt";
    ::TuningControl::TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("Count 0\n", KeepDisabled));
    float* count = tuning.GetLiveValue("Count");

    // The first save finds no file and makes no backup. The second moves Count 1 to ".bak1". The
    // third leaves ".bak1" holding 2 and ".bak2" holding 1.
    for (int save = 1; save <= 3; ++save) {
        *count = static_cast<float>(save);
        ASSERT_TRUE(tuning.Save(file.c_str()));
    }
    EXPECT_EQ(LoadedNumber(file, "Count"), 3.0f);
    EXPECT_EQ(LoadedNumber(folder / "values.txt.bak1", "Count"), 2.0f);
    EXPECT_EQ(LoadedNumber(folder / "values.txt.bak2", "Count"), 1.0f);
    EXPECT_FALSE(Exists(folder / "values.txt.bak3"));

    // After save 8, backup n holds 8 - n: ".bak1" holds 7 and ".bak5" holds 3, while 2 and 1 have
    // been dropped.
    for (int save = 4; save <= 8; ++save) {
        *count = static_cast<float>(save);
        ASSERT_TRUE(tuning.Save(file.c_str()));
    }
    EXPECT_EQ(LoadedNumber(file, "Count"), 8.0f);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(LoadedNumber(folder / ("values.txt.bak" + std::to_string(n)), "Count"), static_cast<float>(8 - n));
    EXPECT_FALSE(Exists(folder / "values.txt.bak6"));
    EXPECT_FALSE(Exists(folder / "values.txt.tmp"));
}

TEST(EditorSave, FailuresAreReportedAndLoseNothing)
{
    ::TuningControl::TuningControl tuning;
    // Setting 42 through the live pointer gives a known value to look for and makes HasChanges
    // true.
    ASSERT_TRUE(tuning.LoadFromText("Count 0\n", KeepDisabled));
    *tuning.GetLiveValue("Count") = 42.0f;

    // A folder that does not exist: nothing is written anywhere.
    {
        const TempFolder folder("osv_tuning_missing");
        const std::string missing = folder / "no_such_folder";
        const LogWatch log;
        // Save does not create the missing folder; it reports failure and logs exactly one
        // message.
        EXPECT_FALSE(tuning.Save((missing + "\\values.txt").c_str()));
        EXPECT_FALSE(Exists(missing));
        ASSERT_EQ(log.Messages().size(), 1u);
        // rfind with start 0 can only match at position 0, so comparing its result with 0 tests
        // whether the message starts with the prefix.
        EXPECT_EQ(log.Messages()[0].rfind("TuningControl::Save: FAILED to open ", 0), 0u) << log.Messages()[0];
    }

    // The values file held open by another program: it cannot be replaced. It keeps its
    // contents, and the complete new file waits beside it.
    {
        const TempFolder folder("osv_tuning_in_use");
        WriteFiles(folder, {{"values.txt", "OLD"}, {"values.txt.bak1", "B1"}});
        const std::string file = folder / "values.txt";
        // The handle shares reading only, so while it is open the file cannot be written, deleted
        // or renamed over.
        const HANDLE reader = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        const LogWatch log;
        EXPECT_FALSE(tuning.Save(file.c_str()));
        EXPECT_FALSE(tuning.Save(file.c_str())) << "a retry while the file is still held";
        CloseHandle(reader);
        EXPECT_EQ(Contents(file), "OLD");
        // The new file was written out complete beside the old one before the replace step failed.
        EXPECT_EQ(LoadedNumber(file + ".tmp", "Count"), 42.0f);
        // Backups stay where they are: ".bak1" still holds "B1", so rotation has not run for a
        // save whose replace failed.
        EXPECT_EQ(Backups(folder),
                  (std::vector<std::string>{"B1", "<missing>", "<missing>", "<missing>", "<missing>", "<missing>"}))
            << "a failed save shifts no backup";
        ASSERT_FALSE(log.Messages().empty());
        EXPECT_EQ(log.Messages().back().rfind("TuningControl::Save: FAILED to replace ", 0), 0u);
        EXPECT_TRUE(tuning.HasChanges()) << "nothing was saved";

        // After the handle closes, the save succeeds, and the ".tmp" left by the failed attempts
        // is gone afterwards.
        EXPECT_TRUE(tuning.Save(file.c_str())) << "once the file is free, saving works again";
        EXPECT_EQ(LoadedNumber(file, "Count"), 42.0f);
        EXPECT_FALSE(Exists(file + ".tmp"));
        // One rotation: "OLD" becomes ".bak1" and "B1" becomes ".bak2".
        EXPECT_EQ(Backups(folder),
                  (std::vector<std::string>{"OLD", "B1", "<missing>", "<missing>", "<missing>", "<missing>"}));
        EXPECT_FALSE(tuning.HasChanges()) << "the saved file holds every change";
    }

    // The oldest backup cannot be deleted: the new file is in place, no backup moves, and the
    // previous file waits beside them.
    {
        const TempFolder folder("osv_tuning_stuck_backup");
        WriteFiles(folder, {{"values.txt", "OLD"}, {"values.txt.bak1", "B1"}});
        // ".bak5" is a non-empty folder, so deleting it as the oldest backup fails, and
        // TempFolder's recursive removal cleans it up afterwards.
        CreateDirectoryA((folder / "values.txt.bak5").c_str(), nullptr);
        TuningTest::WriteFile(folder / "values.txt.bak5\\inside", "x");
        const std::string file = folder / "values.txt";
        const LogWatch log;
        // Save writes here even though the previous block left no changes; only the window's
        // Escape handling checks HasChanges. The failed delete still counts as a successful save.
        EXPECT_TRUE(tuning.Save(file.c_str()));
        EXPECT_EQ(LoadedNumber(file, "Count"), 42.0f);
        EXPECT_EQ(Contents(file + ".bak1"), "B1");
        EXPECT_FALSE(Exists(file + ".bak2"));
        EXPECT_EQ(Contents(file + ".old"), "OLD");
        EXPECT_FALSE(Exists(file + ".tmp"));
        const std::vector<std::string> messages = log.Messages();
        // Two messages: first the failed delete, then one naming the ".old" file that kept the
        // previous contents.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].rfind("TuningControl::Save: FAILED to delete ", 0), 0u) << messages[0];
        EXPECT_NE(messages[1].find("the previous file is " + file + ".old"), std::string::npos) << messages[1];
    }
}

// Playlists in temporary folders: the text form's skipping rules, relative and absolute
// entries, over-long lines, and the round trips through text and files.
#include "Playlist.h"

#include "LogWatch.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void WriteBinary(const std::string& path, const std::string& bytes)
{
    // The file is written in binary mode so that the test, not the library, decides the line
    // endings.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Entries(const Playlist& playlist)
{
    std::vector<std::string> entries;
    for (int i = 0; i < playlist.GetEntryCount(); ++i)
        entries.push_back(playlist.GetEntry(i));
    return entries;
}

} // namespace

TEST(Playlist, SkipsCommentsBlanksAndMissingFilesAndResolvesBesideThePlaylist)
{
    TempFolder music("osv_pl_music");
    TempFolder elsewhere("osv_pl_else");
    music.Touch("a.mp3");
    elsewhere.Touch("x.ogg");
    elsewhere.Touch("a.mp3");
    elsewhere.Touch("b.mp3");
    WriteBinary(music.Path() + "list.m3u",
                "#EXTM3U comment\r\n\r\na.mp3\r\n" + elsewhere.Path() + "x.ogg\r\nmissing.mp3\r\nb.mp3");

    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // Entries are resolved with the working folder set to elsewhere, which holds its own a.mp3 and
    // b.mp3. The folder is restored before any check, so a failure cannot leave the process in the
    // temporary folder.
    SetCurrentDirectoryA(elsewhere.Path().c_str());
    Playlist playlist;
    const bool loaded = LoadPlaylist(playlist, music.Path() + "list.m3u");
    SetCurrentDirectoryA(previous);

    EXPECT_TRUE(loaded);
    // a.mp3 exists in both folders and resolves beside the playlist. b.mp3 exists only in the
    // working folder and stays relative. missing.mp3 exists in neither and is dropped.
    const std::vector<std::string> expected = {music.Path() + "a.mp3", elsewhere.Path() + "x.ogg", "b.mp3"};
    EXPECT_EQ(Entries(playlist), expected) << "the file beside the playlist wins over the working folder's; "
                                              "the last line needs no line end";
}

TEST(Playlist, RefusesOnlyAnOverlongLineAndReadsOn)
{
    TempFolder music("osv_pl_long");
    music.Touch("a.mp3");
    music.Touch("b.mp3");
    const std::string longLine(2500, 'x');
    WriteBinary(music.Path() + "list.m3u", "a.mp3\n" + longLine + "\nb.mp3\n" + std::string(2022, 'y') + "\n");

    LogWatch log;
    Playlist playlist;
    EXPECT_TRUE(LoadPlaylist(playlist, music.Path() + "list.m3u"));
    const std::vector<std::string> expected = {music.Path() + "a.mp3", music.Path() + "b.mp3"};
    EXPECT_EQ(Entries(playlist), expected);
    EXPECT_TRUE(
        log.Contains("LoadPlaylist: line 2 of " + music.Path() + "list.m3u is longer than 2022 characters, skipped\n"));
    // 2,022 characters is the longest accepted length; only a longer line is logged and skipped.
    EXPECT_FALSE(log.Contains("line 4")) << "2,022 characters are still a line";
}

TEST(Playlist, AFileThatCannotBeOpenedReadsAsEmpty)
{
    Playlist playlist;
    // The path names a folder that does not exist, so the file cannot be opened; the load reports
    // false and adds nothing.
    EXPECT_FALSE(LoadPlaylist(playlist, "C:\\no such folder\\list.m3u"));
    EXPECT_EQ(playlist.GetEntryCount(), 0);
}

TEST(Playlist, TextAndFileRoundTrips)
{
    TempFolder music("osv_pl_trip");
    music.Touch("a.ogg");
    music.Touch("b.mp3");
    Playlist playlist;
    playlist.AddEntry(music.Path() + "a.ogg");
    playlist.AddEntry(music.Path() + "b.mp3");

    std::string text = "kept:";
    JoinPlaylistText(playlist, text);
    // Each entry is followed by a newline, including the last one.
    EXPECT_EQ(text, "kept:" + music.Path() + "a.ogg\n" + music.Path() + "b.mp3\n") << "appends, never clears";

    Playlist parsed;
    // substr(5) drops the five-character "kept:" prefix, leaving only the joined entries to parse.
    EXPECT_TRUE(ParsePlaylistText(parsed, "", text.substr(5)));
    EXPECT_EQ(Entries(parsed), Entries(playlist));

    ASSERT_TRUE(SavePlaylist(playlist, music.Path() + "saved.m3u"));
    Playlist loaded;
    EXPECT_TRUE(LoadPlaylist(loaded, music.Path() + "saved.m3u"));
    EXPECT_EQ(Entries(loaded), Entries(playlist));
}

TEST(Playlist, AnEmptyTextAnswersWhetherTheListAlreadyHadEntries)
{
    Playlist empty;
    // With no text to add, the parse reports whether the list already holds entries: false for an
    // empty list and true for one with an earlier entry, which is kept.
    EXPECT_FALSE(ParsePlaylistText(empty, "", ""));
    Playlist filled;
    filled.AddEntry("earlier");
    EXPECT_TRUE(ParsePlaylistText(filled, "", ""));
    EXPECT_EQ(filled.GetEntryCount(), 1);

    filled.AddEntry("second");
    filled.RemoveEntry(0);
    EXPECT_EQ(Entries(filled), std::vector<std::string>{"second"});
    // Index 5 is past the end, so the call leaves the list unchanged.
    filled.RemoveEntry(5);
    EXPECT_EQ(filled.GetEntryCount(), 1);
}

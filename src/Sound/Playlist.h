// Playlist: the user's list of music files and its text form (one path a line), read from and
// written to playlist files and the registry's text. Knows nothing of sound devices or players,
// so the screensaver module links it alone (library osv_playlist).
#pragma once

#include <string>
#include <vector>

class Playlist
{
public:
    void AddEntry(const std::string& entry) { m_Entries.push_back(entry); }
    // Removes the entry at the index; the later ones move up. An index out of range does nothing.
    void RemoveEntry(int index);
    int GetEntryCount() const { return static_cast<int>(m_Entries.size()); }
    // A copy of the entry at the index; empty out of range.
    std::string GetEntry(int index) const;

private:
    std::vector<std::string> m_Entries;
};

// The longest line a playlist file may hold; longer lines cannot be paths and are refused alone.
const size_t kMaxPlaylistLine = 2022;

// Appends the entries of a playlist file (relative entries against its folder); a file that
// cannot be opened reads as empty. True when the playlist then holds an entry.
bool LoadPlaylist(Playlist& playlist, const std::string& path);
// Appends the text's entries: lines that are neither empty nor comments ("#") and that name an
// existing path, folder + line first, else the line as it is. The folder is empty or ends in
// "\". True when the playlist then holds an entry.
bool ParsePlaylistText(Playlist& playlist, const std::string& folder, const std::string& text);
// Appends every entry and a line feed to the text.
void JoinPlaylistText(const Playlist& playlist, std::string& text);
// Writes the file anew, one entry a line; false when it cannot be written.
bool SavePlaylist(const Playlist& playlist, const std::string& path);

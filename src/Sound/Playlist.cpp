/*
 * Keeps a list of track paths and moves it to and from text files, one path per line. LoadPlaylist
 * reads the file into newline-joined text. ParsePlaylistText then keeps only the lines that name
 * an existing path, tried first beside the playlist file and then as written. SavePlaylist writes
 * the entries back through JoinPlaylistText.
 */
#include "Playlist.h"

#include "Log.h"

#include <windows.h>

#include <cstdio>

namespace {

bool PathExists(const std::string& path)
{
    // True for any existing file or folder.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void Playlist::RemoveEntry(int index)
{
    if (index >= 0 && index < GetEntryCount())
        m_Entries.erase(m_Entries.begin() + index);
}

std::string Playlist::GetEntry(int index) const
{
    return index >= 0 && index < GetEntryCount() ? m_Entries[static_cast<size_t>(index)] : std::string();
}

bool LoadPlaylist(Playlist& playlist, const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rt")) {
        std::string line;
        int lineNumber = 1;
        const auto endLine = [&]() {
            // Overlong lines are logged and dropped, but still counted, so the line numbers in
            // later log messages match the file.
            if (line.size() > kMaxPlaylistLine)
                LogPrintf(&g_Log, "LoadPlaylist: line %d of %s is longer than %u characters, skipped\n", lineNumber,
                          path.c_str(), static_cast<unsigned>(kMaxPlaylistLine));
            else
                text += line + "\n";
            line.clear();
            ++lineNumber;
        };
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            if (c == '\n')
                endLine();
            else
                line += static_cast<char>(c);
        }
        // A last line without a newline is still kept.
        if (!line.empty())
            endLine();
        std::fclose(file);
    }
    // The folder keeps its trailing backslash, e.g. music\list.txt gives music\, and a bare file
    // name gives an empty folder. An unreadable file leaves the text empty.
    const size_t slash = path.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return ParsePlaylistText(playlist, folder, text);
}

bool ParsePlaylistText(Playlist& playlist, const std::string& folder, const std::string& text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Empty lines and lines starting with # are skipped, and a line naming no existing path is
        // dropped without a log message.
        if (line.empty() || line[0] == '#')
            continue;
        if (PathExists(folder + line))
            playlist.AddEntry(folder + line);
        else if (PathExists(line))
            playlist.AddEntry(line);
    }
    // Counts the whole playlist, entries it held before included, so a non-empty list returns true
    // even after an unreadable file.
    return playlist.GetEntryCount() > 0;
}

void JoinPlaylistText(const Playlist& playlist, std::string& text)
{
    // Appends to text without clearing it first.
    for (int i = 0; i < playlist.GetEntryCount(); ++i)
        text += playlist.GetEntry(i) + "\n";
}

bool SavePlaylist(const Playlist& playlist, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wt");
    if (!file) {
        LogPrintf(&g_Log, "SavePlaylist: cannot write %s\n", path.c_str());
        return false;
    }
    std::string text;
    JoinPlaylistText(playlist, text);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose flushes the buffered text, so its result is checked together with the fwrite count.
    return std::fclose(file) == 0 && written;
}

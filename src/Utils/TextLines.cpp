/*
 * Loads a storage text file, perhaps only its first bytes, and splits it into lines.
 */
#include "TextLines.h"

#include "Engine/MainStorage.h"
#include "Log.h"

#include <algorithm>
#include <limits>

void LoadTextLines(const std::string& fileName, std::vector<std::string>* lines)
{
    bool cut = false;
    // No bound: the largest uint32_t covers any size the storage reports.
    LoadTextLines(fileName, std::numeric_limits<std::uint32_t>::max(), lines, &cut);
}

void LoadTextLines(const std::string& fileName, std::uint32_t maxBytes, std::vector<std::string>* lines, bool* cut)
{
    *cut = false;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    const uint32_t size = file ? file->GetSize() : 0;
    const uint32_t count = std::min(size, maxBytes);
    std::string text(count, '\0');
    if (size == 0 || file->Read(&text[0], count) != 1) {
        storage->CloseFile(file);
        LogPrintf(&g_Log, "Error: Failed to open strings file name \"%s\".\n", fileName.c_str());
        return;
    }
    storage->CloseFile(file);
    if (count < size) {
        *cut = true;
        const std::string::size_type end = text.find_last_of("\r\n");
        // Example: with maxBytes 10 and "ab\ncd\nefgh..." the last line end is at 5, so the text
        // becomes "ab\ncd\n" and gives "ab" and "cd"; with no line end at all, nothing is kept and
        // lines ends up empty.
        text.resize(end == std::string::npos ? 0 : end + 1);
    }

    std::vector<std::string> result;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
        // A CR directly followed by LF ends one line, so "a\r\n\r\nb" gives "a", "", "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    lines->swap(result);
}

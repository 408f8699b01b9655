// Helpers of the tuning tests: what the log received since a point, and the tree as the
// writer puts it into a file.
#pragma once

#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TuningTest {

// The messages logged after construction, without their time stamps, one per line.
class LogWatch
{
public:
    LogWatch() : m_nStart(g_Log.GetText().size()) {}

    std::vector<std::string> Messages() const
    {
        const std::string text = g_Log.GetText().substr(m_nStart);
        std::vector<std::string> messages;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            messages.push_back(line.size() >= 16 ? line.substr(16) : line); // "hh:mm:ss:mmmm - "
            start = end + 1;
        }
        return messages;
    }

private:
    size_t m_nStart;
};

inline std::string ReadAll(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, read);
    return text;
}

// The leaf lines (and, when asked, the opened lines) of the tree, "\n" kept as it is.
inline std::string Written(TuningControl::CBranch& root, bool withOpened = false)
{
    std::FILE* file = std::tmpfile();
    root.WriteValues(file, "");
    if (withOpened)
        root.WriteOpenedPaths(file, "");
    const std::string text = ReadAll(file);
    std::fclose(file);
    return text;
}

inline std::string TempPath(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace TuningTest

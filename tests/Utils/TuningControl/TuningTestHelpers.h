// Helpers of the tuning tests: the tree as the writer puts it into a file, and temporary
// files.
#pragma once

#include "LogWatch.h"
#include "TuningControl/TuningControl.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TuningTest {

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

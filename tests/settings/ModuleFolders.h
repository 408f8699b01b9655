// The folders of a module test under the temporary folder: the base (a TempFolder) and named
// sub-folders made on request and removed, with their files, at the end; and the built
// module and probe copied into them.
#pragma once

#include "TempFolder.h"

#include <windows.h>

#include <string>
#include <vector>

class ModuleFolders
{
public:
    explicit ModuleFolders(const char* prefix) : m_Base(prefix) {}
    ~ModuleFolders()
    {
        for (auto it = m_Folders.rbegin(); it != m_Folders.rend(); ++it)
            RemoveFolder(*it);
    }
    ModuleFolders(const ModuleFolders&) = delete;
    ModuleFolders& operator=(const ModuleFolders&) = delete;

    // The sub-folder's path without a trailing backslash, made when missing.
    std::string Folder(const std::string& name) { return Adopt(m_Base.Path() + name); }
    // A folder outside the base that the test makes and removes (it must not exist yet).
    std::string Adopt(const std::string& path)
    {
        if (CreateDirectoryA(path.c_str(), nullptr))
            m_Folders.push_back(path);
        return path;
    }

    // The built program of that file name beside the test program.
    static std::string Built(const std::string& fileName)
    {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        const std::string path = self;
        return path.substr(0, path.find_last_of('\\') + 1) + fileName;
    }

    // Removes the plain files of a folder, then the folder.
    static void RemoveFolder(const std::string& folder)
    {
        WIN32_FIND_DATAA data;
        const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((folder + "\\" + data.cFileName).c_str());
            while (FindNextFileA(search, &data));
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    }

private:
    TempFolder m_Base;
    std::vector<std::string> m_Folders;
};

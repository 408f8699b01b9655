// TempFolder: a fresh folder under the temporary folder for a test's files, named from a
// prefix and the process id, removed with the files in it at the end. It removes only plain
// files directly inside it; a test that makes sub-folders removes them itself.
#pragma once

#include <windows.h>

#include <string>

class TempFolder
{
public:
    explicit TempFolder(const char* prefix)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_Path = std::string(temp) + prefix + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(m_Path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        WIN32_FIND_DATAA data;
        const HANDLE search = FindFirstFileA((m_Path + "*").c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((m_Path + data.cFileName).c_str());
            while (FindNextFileA(search, &data));
            FindClose(search);
        }
        RemoveDirectoryA(m_Path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path with its trailing backslash.
    const std::string& Path() const { return m_Path; }
    // An empty file of that name in the folder.
    void Touch(const std::string& name) const
    {
        const HANDLE file = CreateFileA((m_Path + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }

private:
    std::string m_Path;
};

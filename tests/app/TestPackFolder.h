// TestPackFolder: one subfolder of the app tests' working folder ("sky", "skybox", ...) put in
// front of the embedded packs while it lives, so the scene build and the skybox loader read
// the packs generated there; the main storage forgets it again at the end.
#pragma once

#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"

#include <windows.h>

#include <string>

class TestPackFolder
{
public:
    explicit TestPackFolder(const std::string& subfolder)
    {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        m_Folder.SetPath(std::string(folder) + "\\" + subfolder);
        Storage::GetMainStorage()->AddStorage(&m_Folder, true);
    }
    ~TestPackFolder() { Storage::GetMainStorage()->RemoveStorage(&m_Folder); }
    TestPackFolder(const TestPackFolder&) = delete;
    TestPackFolder& operator=(const TestPackFolder&) = delete;

private:
    Storage::CDiskStorage m_Folder;
};

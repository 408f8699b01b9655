// A folder on disk added at the front of the main storage for one test; removed, with the
// files written through it, when the object goes.
#pragma once

#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// Test helper that gives a test its own disk folder inside the main storage for as long as the
// object lives; the main storage keeps the address of m_Storage, so the object has to outlive
// every lookup made through it.
class StorageFolder
{
public:
    StorageFolder()
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // The process id keeps two test processes from sharing a folder; for example, process 4120
        // gets "<temp>\osv_rtt_storage_4120". A failed CreateDirectoryA, such as on a folder that
        // already exists, is not checked.
        m_strPath = std::string(base) + "osv_rtt_storage_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_strPath.c_str(), nullptr);
        m_Storage.SetPath(m_strPath);
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
    }
    ~StorageFolder()
    {
        // The storage is taken out of the main storage first, so that no lookup can reach it while
        // its files and folder are being deleted.
        Storage::GetMainStorage()->RemoveStorage(&m_Storage);
        // Only names recorded through Add are deleted; any other file left in the folder makes
        // RemoveDirectoryA fail, so the folder stays.
        for (const std::string& name : m_Files)
            DeleteFileA(Path(name).c_str());
        RemoveDirectoryA(m_strPath.c_str());
    }
    std::string Path(const std::string& name) const { return m_strPath + "\\" + name; }
    std::string Add(const std::string& name)
    {
        // A name added twice is recorded twice; the second DeleteFileA then fails quietly.
        m_Files.push_back(name);
        return Path(name);
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        std::FILE* file = std::fopen(Add(name).c_str(), "wb");
        // ASSERT_NE in a void function returns from Write only, not from the test. The name was
        // already recorded by Add before the open.
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

private:
    std::string m_strPath;
    Storage::CDiskStorage m_Storage;
    std::vector<std::string> m_Files;
};

// CampaignContext: what every reader of one campaign process shares, made on first use: the
// in-memory files in front of the main storage, a private temporary folder for readers that
// only open paths, and on request the test kit's real device (bound to the device-state
// manager, with the effect manager over the main storage). It owns all of them for the
// process's life; it never runs a reader.
#pragma once

#include "MemoryStorage.h"

#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

class RealDevice;

class CampaignContext
{
public:
    static CampaignContext& Get();
    // The folder to use instead of a fresh one; called before the first Get.
    static void UseFolder(const std::string& folder);

    MemoryStorage& Files() { return m_Files; }
    // The folder's path with its trailing backslash.
    const std::string& Folder() const { return m_strFolder; }
    // Writes the bytes to a file of that name in the folder and returns its path.
    std::string WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) const;
    // A file of the program's own data through the main storage; empty when missing.
    static std::vector<unsigned char> ReadData(const std::string& name);
    // The device, created on the first call; null when it cannot be created.
    IDirect3DDevice9* Device();

private:
    CampaignContext();

    MemoryStorage m_Files;
    std::string m_strFolder;
    std::unique_ptr<RealDevice> m_pDevice;
};

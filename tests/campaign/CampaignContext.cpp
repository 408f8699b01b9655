/*
 * Builds the process-wide campaign context on the first Get. The folder is the one set by
 * UseFolder, or else a per-process folder under the temp path; it is created, and the in-memory
 * files are put in front of the main storage. WriteFile puts bytes into that folder for readers
 * that open paths, and ReadData fetches the program's data through the main storage. Device makes
 * a 256 by 256 real device on first use and binds it to the device-state and effect managers.
 * UseFolder must run before the first Get, because the constructor copies the folder only once.
 */
#include "CampaignContext.h"

#include "Engine/DeviceStateManager.h"
#include "Engine/EffectManager.h"
#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "RealDevice.h"

#include <windows.h>

#include <cstdio>

namespace {
// Kept outside the context so UseFolder can set it before the singleton exists; only the
// constructor reads it.
std::string g_strFolder;
} // namespace

void CampaignContext::UseFolder(const std::string& folder)
{
    g_strFolder = folder;
}

CampaignContext& CampaignContext::Get()
{
    // A function-local static is built on the first call only, so a UseFolder call after that
    // changes nothing.
    static CampaignContext context;
    return context;
}

CampaignContext::CampaignContext()
{
    m_strFolder = g_strFolder;
    if (m_strFolder.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_strFolder = std::string(temp) + "campaign" + std::to_string(GetCurrentProcessId()) + "\\";
    }
    CreateDirectoryA(m_strFolder.c_str(), nullptr);
    Storage::GetMainStorage()->AddStorage(&m_Files, true);
}

std::string CampaignContext::WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) const
{
    const std::string path = m_strFolder + name;
    // CREATE_ALWAYS truncates any earlier file of that name, so after a successful write the file
    // holds exactly these bytes.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // An empty vector still leaves a zero-length file; only the write call is skipped.
        if (!bytes.empty())
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    return path;
}

std::vector<unsigned char> CampaignContext::ReadData(const std::string& name)
{
    std::vector<unsigned char> bytes;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return bytes;
    bytes.resize(file->GetSize());
    // Any Read result other than 1 empties the bytes, so a failed read looks the same to callers
    // as a missing file.
    if (!bytes.empty() && file->Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != 1)
        bytes.clear();
    storage->CloseFile(file);
    return bytes;
}

IDirect3DDevice9* CampaignContext::Device()
{
    if (!m_pDevice) {
        m_pDevice = std::make_unique<RealDevice>(256, 256);
        if (!m_pDevice->IsValid()) {
            std::fprintf(stderr, "campaign: no Direct3D device (0x%08lX)\n", m_pDevice->Result());
            return nullptr;
        }
        // The device is bound first and the effect manager is then fetched over the main storage,
        // so both managers are set up before a reader gets the device.
        DeviceStateManager::Instance().SetDevice(m_pDevice->Device());
        EffectManager::GetInstance(Storage::GetMainStorage());
    }
    return m_pDevice->Device();
}

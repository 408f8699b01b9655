/*
 * Picks the adapter from the stored CurMonitor setting and asks WMI, through the platform, how
 * much memory it has. Falls back to DirectDraw's figure when Direct3D is missing or WMI reports 0.
 */
#include "AdapterVideoMemory.h"

#include "ModulePlatform.h"
#include "PlayerLaunch.h"
#include "Registry.h"

#include <cstdlib>
#include <string>

DWORD GetAdapterVideoMemory()
{
    ModulePlatform& platform = GetModulePlatform();
    if (IDirect3D9* direct3D = platform.CreateDirect3D()) {
        std::string stored;
        ReadRegistryString(platform.SettingsRoot(), kProductKey, "CurMonitor", stored, true);
        UINT adapter = 0;
        if (stored.size() >= 2) {
            // Reads the digits after the first two characters; with no digits the result is 0, so
            // adapter 0 is used.
            const long ordinal = std::strtol(stored.c_str() + 2, nullptr, 10);
            if (ordinal >= 0 && static_cast<UINT>(ordinal) < direct3D->GetAdapterCount())
                adapter = static_cast<UINT>(ordinal);
        }
        const DWORD bytes = platform.GetVideoMemoryViaWmi(direct3D->GetAdapterMonitor(adapter));
        direct3D->Release();
        if (bytes != 0)
            return bytes;
    }
    return platform.GetDirectDrawVideoMemory();
}

// The registry of a host program's quiet run: logging on with the player's log written into the
// run's folder, no sound and no music. Every value is put back as it was found when the object
// goes; other settings a test changes are its own.
#pragma once

#include "../settings/RegistryValueGuard.h"

#include <string>

class QuietHostSettings
{
public:
    explicit QuietHostSettings(const std::string& logFolder)
    {
        m_DisableLogging.Delete();
        m_Sound.Set("2: 1");
        m_Music.Set("2: 1");
        m_LogsRoot.Set(logFolder);
    }

private:
    RegistryValueGuard m_LogsRoot{"Software\\Tavrenik", "LogsRootDir"};
    RegistryValueGuard m_DisableLogging{"Software\\Tavrenik", "DisableLogging"};
    RegistryValueGuard m_Sound{"Software\\Tavrenik\\Ostrevane 3D Screensaver", "DisableSound"};
    RegistryValueGuard m_Music{"Software\\Tavrenik\\Ostrevane 3D Screensaver", "DisableMusic"};
};

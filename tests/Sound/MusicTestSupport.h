// The music tests' BASS double, loaded by full path from its folder beside the test program
// and reset for each test; the player under test loads the same module from that folder.
#pragma once

#include "BassDouble.h"
#include "SoundPlatform.h"

#include <string>

class BassDoubleLibrary
{
public:
    // form: "full", "noplugins" or "partial".
    explicit BassDoubleLibrary(const char* form)
        : m_Folder(GetProgramFolder() + "bassdouble\\" + form + "\\"),
          m_hModule(LoadLibraryA((m_Folder + "bass.dll").c_str()))
    {
        const auto state = reinterpret_cast<BassDoubleStateFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "BassDouble_State")));
        m_pState = state ? state(TRUE) : nullptr;
    }
    ~BassDoubleLibrary()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
    }
    BassDoubleLibrary(const BassDoubleLibrary&) = delete;
    BassDoubleLibrary& operator=(const BassDoubleLibrary&) = delete;

    const std::string& Folder() const { return m_Folder; }
    BassDoubleState* State() const { return m_pState; }
    BassDoubleStream& Stream(int index) const { return m_pState->streams[index]; }

private:
    std::string m_Folder;
    HMODULE m_hModule;
    BassDoubleState* m_pState = nullptr;
};

// LaunchProbeWatch: the test's side of the kit's launch_probe program: where the built probe
// is, the events it sets and waits for (tagged with this process's id, which the probes this
// process starts inherit through OSV_PROBE_TAG), and what a probe wrote. It starts nothing.
#pragma once

#include "ProgramRun.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

class LaunchProbeWatch
{
public:
    // hold: probes wait after writing their report until Release.
    explicit LaunchProbeWatch(bool hold)
    {
        const std::string tag = std::to_string(GetCurrentProcessId());
        SetEnvironmentVariableA("OSV_PROBE_TAG", tag.c_str());
        m_hDone = CreateEventA(nullptr, FALSE, FALSE, ("OsvLaunchProbeDone" + tag).c_str());
        if (hold)
            m_hRelease = CreateEventA(nullptr, TRUE, FALSE, ("OsvLaunchProbeRelease" + tag).c_str());
    }
    ~LaunchProbeWatch()
    {
        Release();
        if (m_hRelease)
            CloseHandle(m_hRelease);
        CloseHandle(m_hDone);
        SetEnvironmentVariableA("OSV_PROBE_TAG", nullptr);
    }
    LaunchProbeWatch(const LaunchProbeWatch&) = delete;
    LaunchProbeWatch& operator=(const LaunchProbeWatch&) = delete;

    // launch_probe.exe beside the running test program.
    static std::string ProbePath()
    {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        const std::string path = self;
        return path.substr(0, path.find_last_of('\\')) + "\\launch_probe.exe";
    }

    // Whether a probe reported within the time; it then holds if the watch holds.
    bool WaitDone(DWORD milliseconds = ProgramRun::kDefaultWaitMs)
    {
        return WaitForSingleObject(m_hDone, milliseconds) == WAIT_OBJECT_0;
    }
    // Lets held probes end.
    void Release()
    {
        if (m_hRelease)
            SetEvent(m_hRelease);
    }

    struct Report
    {
        std::string commandLine;
        std::string path;
        std::string workingFolder;
    };
    // What a probe standing in for the player (OSV_PROBE_PLAYER) wrote into "player.log" in
    // that folder; empty when it was never told to reload.
    static std::string ReadPlayerLog(const std::string& folder)
    {
        std::ifstream file(folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + "player.log",
                           std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // What the probe in that folder wrote; empty texts when it wrote nothing.
    static Report Read(const std::string& folder)
    {
        std::ifstream file(folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + "probe.txt",
                           std::ios::binary);
        Report report;
        std::getline(file, report.commandLine);
        std::getline(file, report.path);
        std::getline(file, report.workingFolder);
        return report;
    }

private:
    HANDLE m_hDone = nullptr;
    HANDLE m_hRelease = nullptr;
};

// A crash end to end: the probe program crashes with an access violation, writes the dump into
// its temporary folder and restarts itself with "/SHOWEXCEPTION"; the test answers the report
// dialog of that process and the loopback peer gets the mail. Every wait is bounded.
#include "LoopbackSmtpServer.h"
#include "ProcessWindows.h"
#include "ProgramRun.h"
#include "ReportRegistry.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A bound, not a pace: each wait ends as soon as the probe does. Writing the dump and leaving
// the process take Wine tens of seconds on a busy machine.
constexpr DWORD kProcessWaitMs = ProgramRun::kDefaultWaitMs;

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// This environment with TEMP and TMP pointing into the folder.
std::vector<char> EnvironmentWithTemp(const std::string& folder)
{
    std::vector<char> block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
        if (_strnicmp(entry, "TEMP=", 5) != 0 && _strnicmp(entry, "TMP=", 4) != 0)
            block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
    }
    FreeEnvironmentStringsA(strings);
    for (const std::string& entry : {"TEMP=" + folder, "TMP=" + folder})
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back('\0');
    return block;
}

// The id of a process that the parent started; 0 when there is none.
DWORD FindChildProcess(DWORD parent)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    DWORD child = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && !child; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent)
            child = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return child;
}

// The report dialog of that process, waited for up to the tests' hang bound; null when it never
// came. It is found once shown, that is once its controls exist and WM_INITDIALOG has run.
HWND WaitForReportDialog(DWORD process, HANDLE handle)
{
    ProcessWindowQuery query;
    query.process = process;
    query.caption = "Error";
    query.control = 202;
    return WaitForProcessWindow(query, handle, kProcessWaitMs);
}

class CrashProbe : public ::testing::Test
{
protected:
    // Starts the probe in the folder, with its temporary folder there too; false when the start failed.
    bool StartProbe()
    {
        std::string commandLine = "\"" + ProgramRun::Folder() + "crash_probe.exe\"";
        std::vector<char> environment = EnvironmentWithTemp(m_Folder.Path());
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        return CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, environment.data(),
                              m_Folder.Path().c_str(), &startup, &m_Probe) != FALSE;
    }
    // The crashed probe's exit code, or STILL_ACTIVE when it did not end in time.
    DWORD WaitForProbe()
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(m_Probe.hProcess, kProcessWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_Probe.hProcess, &code);
        return code;
    }
    void TearDown() override
    {
        if (m_Probe.hProcess) {
            CloseHandle(m_Probe.hThread);
            CloseHandle(m_Probe.hProcess);
        }
        for (const char* name : {"minidump.dmp", "CrashProbe.log", "DBGHELP.DLL", "decoy-loaded.txt"})
            DeleteFileA((m_Folder.Path() + name).c_str());
    }

    ReportRegistry m_Registry;
    TempFolder m_Folder{"crashprobe"};
    PROCESS_INFORMATION m_Probe = {};
};

} // namespace

TEST_F(CrashProbe, DumpsRestartsAndMailsOnlyAfterConsent)
{
    struct Case
    {
        const char* rule;
        int button;
        bool mailed;
    };
    const Case cases[] = {
        {"\"Send Error Report\" mails the log and the dump and stamps today", 202, true},
        {"\"Don't send\" mails nothing and leaves no stamp", 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ReportRegistry::SetLastReport("");
        ASSERT_TRUE(CopyFileA((ProgramRun::Folder() + "decoy\\DBGHELP.DLL").c_str(),
                              (m_Folder.Path() + "DBGHELP.DLL").c_str(), FALSE));
        LoopbackSmtpServer server;
        ASSERT_NE(server.Port(), 0);
        ReportRegistry::PointMailAt(server.Port());

        ASSERT_TRUE(StartProbe());
        EXPECT_EQ(WaitForProbe(), 1u);
        std::ifstream dump(m_Folder.Path() + "minidump.dmp", std::ios::binary);
        char magic[4] = {};
        dump.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "MDMP") << "the dump is in the temporary folder";
        dump.close();
        EXPECT_FALSE(FileExists(m_Folder.Path() + "decoy-loaded.txt")) << "DBGHELP.DLL of the working folder loaded";

        const DWORD restarted = FindChildProcess(m_Probe.dwProcessId);
        ASSERT_NE(restarted, 0u) << "no restart with /SHOWEXCEPTION";
        const HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, restarted);
        ASSERT_NE(handle, nullptr);
        const HWND dialog = WaitForReportDialog(restarted, handle);
        ASSERT_NE(dialog, nullptr) << "the restarted probe shows no report dialog";
        char sendText[64] = {};
        GetDlgItemTextA(dialog, 202, sendText, sizeof(sendText));
        EXPECT_STREQ(sendText, "Send Error Report");
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(handle, kProcessWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(handle, &code);
        CloseHandle(handle);
        EXPECT_EQ(code, 1u);
        server.Join();

        EXPECT_EQ(server.Connected(), c.mailed);
        EXPECT_EQ(ReportRegistry::LastReport(), c.mailed ? ReportRegistry::Today() : "");
        if (c.mailed) {
            const std::string& mail = server.Message();
            EXPECT_NE(mail.find("Content-Type: multipart/mixed;"), std::string::npos) << mail.substr(0, 400);
            EXPECT_NE(mail.find("filename=\"CrashProbe.txt\"\r\n\r\n"), std::string::npos);
            EXPECT_NE(mail.find("filename=\"minidump.dmp\"\r\n\r\nTURNU"), std::string::npos) << "the dump, base64";
        }
        CloseHandle(m_Probe.hThread);
        CloseHandle(m_Probe.hProcess);
        m_Probe = {};
    }
}

TEST_F(CrashProbe, ASecondCrashTheSameDayEndsWithoutRestart)
{
    ReportRegistry::SetLastReport(ReportRegistry::Today());
    LoopbackSmtpServer server;
    ReportRegistry::PointMailAt(server.Port());

    ASSERT_TRUE(StartProbe());
    EXPECT_EQ(WaitForProbe(), 1u);

    EXPECT_TRUE(FileExists(m_Folder.Path() + "minidump.dmp"));
    EXPECT_EQ(FindChildProcess(m_Probe.dwProcessId), 0u) << "restarted although a report was sent today";
}

// The two halves of the campaign program. The driver starts one child process per reader
// (several at once), watches each input's time through memory shared with the child, and
// records crashes, hangs, big allocations and garbage loads with the input that caused them;
// a child feeds its reader one range of inputs under the allocation guard and a working-set
// watch. Neither half knows a reader's format; the reader table does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct CampaignShared
{
    volatile LONG64 index;   // the input being read; -1 between inputs
    volatile LONG64 started; // GetTickCount64 when it started
    volatile LONG64 next;    // the first input not yet finished
    volatile LONG64 loaded;
    volatile LONG64 refused;
    volatile LONG64 garbage;
    volatile LONG64 saved;     // garbage inputs written to the output folder
    volatile LONG64 exception; // code of an unhandled exception, 0 when none
    volatile LONG64 peakWorkingSet;
    volatile LONG64 readerCpu; // processor milliseconds of the child's reading thread so far
    volatile LONG64 cpuIndex;  // the input the watch thread first saw at cpuBase milliseconds
    volatile LONG64 cpuBase;
    char detail[1024]; // what the child found, for the driver's report
};

struct CampaignOptions
{
    std::vector<std::string> readers;                     // empty: all
    std::vector<std::pair<std::string, uint64_t>> counts; // per-reader counts over the default
    uint64_t count = 3000;
    uint64_t from = 0; // the first input of every reader: one input again is --from N --count N+1
    uint64_t seed = 1;
    unsigned jobs = 2;
    std::string out = "campaign-findings";
    uint64_t ceilingBytes = 256ull << 20;
    unsigned hangMilliseconds = 2000;
    std::string resultFile; // the verdict for the test host; none when empty
};

// Exit codes of a child that stopped on a finding of its own.
constexpr DWORD kExitFinding = 0x46; // exception left the reader, or an allocation was refused
constexpr DWORD kExitMemory = 0x4D;  // working set over the ceiling
constexpr DWORD kExitHang = 0x48;    // set by the driver when it ends a child

int RunDriver(const CampaignOptions& options);
int RunChild(const std::string& reader, const std::string& sharedName, const std::string& folder,
             const std::string& out, uint64_t seed, uint64_t from, uint64_t to, uint64_t ceilingBytes);
int RunReplay(const std::string& reader, const std::string& file, std::size_t seedIndex, const std::string& folder);
// The folder the children of a reader share with the driver (its seeds may name it).
std::string ReaderFolder(const std::string& reader, DWORD driverProcess);

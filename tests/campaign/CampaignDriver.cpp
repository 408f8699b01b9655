/*
 * Runs the driver half of the campaign. For each chosen reader it makes a ReaderRun, which shares
 * a CampaignShared block through a named file mapping and launches this same program as a child
 * over a range of inputs. RunDriver polls the runs every 20 ms. On each poll a run's Step starts a
 * child, checks a running child for a hang, or collects a child that has exited. When a child
 * stops on an input, Collect classifies the finding, Save writes that input again into the output
 * folder, and the next child resumes after it. At the end each run reports, and the summary sets
 * the exit code and the optional result file.
 */
#include "CampaignReader.h"
#include "CampaignRun.h"
#include "TestResultFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

// One recorded finding: its kind, the input index, what was found, and the text from Save. The
// text is empty for driver and broken findings.
struct Finding
{
    std::string kind;
    uint64_t index;
    std::string detail;
    std::string file;
};

// One reader's share of the campaign: its children, one after another, each from the input
// after the last finding.
class ReaderRun
{
public:
    // The mapping name and the folder are keyed by the driver's process id and the reader name, so
    // they differ per reader and per driver process.
    ReaderRun(const CampaignReader& reader, const CampaignOptions& options, uint64_t count)
        : m_Reader(reader), m_Options(options), m_nCount(count),
          m_strFolder(ReaderFolder(reader.name, GetCurrentProcessId())), m_nNext(options.from)
    {
        m_strShared = "Local\\campaign-" + std::to_string(GetCurrentProcessId()) + "-" + reader.name;
        m_hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CampaignShared),
                                        m_strShared.c_str());
        // A view size of 0 maps the whole section, which is sizeof(CampaignShared). A failed
        // mapping leaves m_pShared null, and Start then records the run as broken.
        m_pShared = m_hMapping ? static_cast<CampaignShared*>(MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                               : nullptr;
        CreateDirectoryA(m_strFolder.c_str(), nullptr);
    }
    // A child that is still running when the run is destroyed is terminated here.
    ~ReaderRun()
    {
        if (m_Process.hProcess) {
            TerminateProcess(m_Process.hProcess, 1);
            CloseHandle(m_Process.hProcess);
        }
        if (m_pShared)
            UnmapViewOfFile(m_pShared);
        if (m_hMapping)
            CloseHandle(m_hMapping);
    }
    ReaderRun(const ReaderRun&) = delete;
    ReaderRun& operator=(const ReaderRun&) = delete;

    // Starts or watches the child; false once the reader's inputs are all read.
    bool Step()
    {
        if (m_bFinished)
            return false;
        if (!m_Process.hProcess) {
            // When no child is running, the run either has read all m_nCount inputs or starts a
            // child at m_nNext. A failed start ends the run instead of retrying.
            if (m_nNext >= m_nCount || !Start()) {
                Finish();
                return false;
            }
            return true;
        }
        // A zero timeout only polls, so the driver never blocks on one child and keeps watching
        // the others.
        const DWORD waited = WaitForSingleObject(m_Process.hProcess, 0);
        if (waited == WAIT_TIMEOUT) {
            if (IsHanging()) {
                // The child is killed with kExitHang so that Collect classifies it as a hang. The
                // infinite wait makes sure the exit code is final before GetExitCodeProcess reads
                // it.
                TerminateProcess(m_Process.hProcess, kExitHang);
                WaitForSingleObject(m_Process.hProcess, INFINITE);
            } else {
                return true;
            }
        }
        DWORD code = 0;
        GetExitCodeProcess(m_Process.hProcess, &code);
        CloseHandle(m_Process.hProcess);
        // Clearing the handle makes the next Step start a fresh child at the m_nNext that Collect
        // sets.
        m_Process = {};
        Collect(code);
        return true;
    }

    void Report(std::FILE* out) const
    {
        // Tick counts are milliseconds: 3000 inputs in 12000 ms print 12.0 s (250 inputs/s).
        const double seconds = static_cast<double>(m_nEnd - m_nBegin) / 1000.0;
        std::fprintf(out,
                     "%-14s %9llu inputs %9llu loaded %9llu refused  crashes %llu  hangs %llu  big allocations %llu"
                     "  garbage %llu  %.1f s (%.0f inputs/s)  [%s]\n",
                     m_Reader.name, m_nRead, m_nLoaded, m_nRefused, m_nCrashes, m_nHangs, m_nBigAllocations, m_nGarbage,
                     seconds, seconds > 0 ? static_cast<double>(m_nRead) / seconds : 0.0, m_Reader.entry);
        // Only the findings Note stored are listed here, at most 20, while the counters include
        // all of them.
        for (const Finding& finding : m_Findings)
            std::fprintf(out, "    %s at input %llu: %s\n      %s\n", finding.kind.c_str(), finding.index,
                         finding.detail.c_str(), finding.file.c_str());
    }
    // One line on how far the reader is, for long runs.
    void Progress(std::FILE* out) const
    {
        // Prints only for a run whose child is alive, reading next from that child's shared block.
        if (m_bFinished || !m_pShared || !m_Process.hProcess)
            return;
        std::fprintf(out, "  %s: input %lld of %llu\n", m_Reader.name, static_cast<long long>(m_pShared->next),
                     m_nCount);
    }
    // Refused inputs are not failures, but broken children (driver-side errors) are.
    bool Failed() const { return m_nCrashes + m_nHangs + m_nBigAllocations + m_nGarbage + m_nBroken > 0; }

private:
    bool Start()
    {
        // Timing starts at the first child, not at construction, so a run waiting for a job slot
        // is not charged for the wait.
        if (m_nBegin == 0)
            m_nBegin = GetTickCount64();
        if (!m_pShared) {
            Note("driver", m_nNext, "no shared memory", "");
            ++m_nBroken;
            return false;
        }
        // Cleared before each child so that Collect does not count the previous child's counters
        // twice. cpuIndex -2 matches no index, including -1, so IsHanging counts no processor time
        // until the watch thread records an input.
        std::memset(m_pShared, 0, sizeof *m_pShared);
        m_pShared->index = -1;
        m_pShared->cpuIndex = -2;
        // next starts at m_nNext, so a child that dies before finishing any input adds no progress
        // in Collect.
        m_pShared->next = static_cast<LONG64>(m_nNext);
        char program[MAX_PATH];
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        // The folder goes without its trailing backslash, because a backslash before the closing
        // quote would escape the quote on the Windows command line.
        std::string line = std::string("\"") + program + "\" --child " + m_Reader.name + " --shared " + m_strShared +
                           " --folder \"" + m_strFolder.substr(0, m_strFolder.size() - 1) + "\" --out \"" +
                           m_Options.out + "\" --seed " + std::to_string(m_Options.seed) + " --from " +
                           std::to_string(m_nNext) + " --to " + std::to_string(m_nCount) + " --ceiling " +
                           std::to_string(m_Options.ceilingBytes);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        // Handles are inheritable (TRUE). Only the process handle is kept; the thread handle is
        // closed straight away.
        if (!CreateProcessA(program, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &m_Process)) {
            Note("driver", m_nNext, "CreateProcess failed: " + std::to_string(GetLastError()), "");
            ++m_nBroken;
            return false;
        }
        CloseHandle(m_Process.hThread);
        m_Process.hThread = nullptr;
        return true;
    }

    void Collect(DWORD code)
    {
        // Reads the exited child's shared block. It adds the child's counters and advances by how
        // far the child got, then decides between a clean end, a broken run and a finding on the
        // input at index.
        const LONG64 index = m_pShared->index;
        const uint64_t next = static_cast<uint64_t>(m_pShared->next);
        m_nLoaded += static_cast<uint64_t>(m_pShared->loaded);
        m_nRefused += static_cast<uint64_t>(m_pShared->refused);
        m_nGarbage += static_cast<uint64_t>(m_pShared->garbage);
        // A child started at 100 that reached next 140 adds 40 read inputs.
        m_nRead += next - m_nNext;
        m_nNext = next;
        const std::string detail(m_pShared->detail);
        // Under Wine a child killed from outside can read as ending with 0: only one that read
        // its inputs to the last has finished.
        if (code == 0 && index < 0 && next >= m_nCount) {
            // A clean end jumps to m_nCount, so the next Step finishes the run.
            m_nNext = m_nCount;
            return;
        }
        if (index < 0) {
            // Outside any input: the child could not start its reader, or was ended between inputs.
            Note("broken", m_nNext,
                 "child ended with 0x" + Hex(code) + " outside its inputs, before input " + std::to_string(next) +
                     ": " + detail,
                 "");
            ++m_nBroken;
            // Setting m_nNext to m_nCount ends the run at the next Step instead of starting
            // another child.
            m_nNext = m_nCount;
            return;
        }
        std::string kind;
        std::string what = detail;
        // The driver's own kill code is checked first. The hang text uses the times that IsHanging
        // saved just before the kill.
        if (code == kExitHang) {
            kind = "hang";
            what = std::to_string(m_nHangCpu) + " ms of processor time, " + std::to_string(m_nHangWall) +
                   " ms on the clock";
            ++m_nHangs;
        } else if (code == kExitMemory || (code == kExitFinding && detail.find("allocation") == 0)) {
            kind = "big allocation";
            ++m_nBigAllocations;
        } else if (code == kExitFinding) {
            kind = "crash";
            ++m_nCrashes;
        } else {
            kind = "crash";
            what = "exit code 0x" + Hex(code) +
                   (m_pShared->exception ? ", exception 0x" + Hex(static_cast<DWORD>(m_pShared->exception)) : "");
            ++m_nCrashes;
        }
        // The failing input counts as read, and the next child resumes after it: a crash on input
        // 57 restarts at 58.
        ++m_nRead;
        m_nNext = static_cast<uint64_t>(index) + 1;
        Note(kind, static_cast<uint64_t>(index), what, Save(kind, static_cast<uint64_t>(index)));
    }

    // An input hangs when the reading thread has spent the limit of processor time on it, as the
    // child's watch thread measures it from its first look at the input (a watch thread kept
    // from running by a loaded machine then blames no other input), or ten times the limit has
    // passed on the clock: on a loaded machine the clock alone would blame slow inputs.
    bool IsHanging()
    {
        const LONG64 index = m_pShared->index;
        if (index < 0)
            return false;
        // Wall-clock time since the child stamped started for this input.
        const ULONGLONG wall = GetTickCount64() - static_cast<ULONGLONG>(m_pShared->started);
        const LONG64 base = m_pShared->cpuBase;
        // Processor time counts only when the watch thread's base belongs to this same input.
        // Otherwise it is 0, so a base taken on an earlier input cannot make this one look slow.
        const ULONGLONG cpu = m_pShared->cpuIndex == index ? static_cast<ULONGLONG>(m_pShared->readerCpu - base) : 0;
        m_nHangWall = wall;
        m_nHangCpu = cpu;
        // With the default limit of 2000 ms, an input hangs after 2000 ms of reading-thread time
        // or 20000 ms on the clock.
        return cpu > m_Options.hangMilliseconds || wall > 10ull * m_Options.hangMilliseconds;
    }

    // The input again, from the same seeds and number, into the output folder.
    std::string Save(const std::string& kind, uint64_t index)
    {
        // The mutator is made on the first finding and reused for later ones. It rebuilds the
        // input from the reader's seeds, the campaign seed and the index.
        if (!m_pMutator)
            m_pMutator = std::make_unique<Mutator>(m_Reader.seeds(), m_Options.seed, m_Reader.repair);
        const Mutator::Input input = m_pMutator->Make(index);
        std::string name = kind;
        // Spaces become underscores, giving file names like <reader>-s3-1-57-big_allocation.bin.
        for (char& c : name)
            if (c == ' ')
                c = '_';
        const std::string file = m_Options.out + "\\" + m_Reader.name + "-s" + std::to_string(input.seed) + "-" +
                                 std::to_string(m_Options.seed) + "-" + std::to_string(index) + "-" + name + ".bin";
        std::ofstream stream(file, std::ios::binary);
        stream.write(reinterpret_cast<const char*>(input.bytes.data()),
                     static_cast<std::streamsize>(input.bytes.size()));
        // The returned text names the file, the input's description and the --replay command that
        // reads it again.
        return file + " (" + input.description + "); replay: --replay " + m_Reader.name + " \"" + file +
               "\" --input-seed " + std::to_string(input.seed);
    }

    void Note(const std::string& kind, uint64_t index, const std::string& detail, const std::string& file)
    {
        // At most 20 findings are stored for Report. Every finding is still printed and flushed at
        // once, so findings show while the run goes on.
        if (m_Findings.size() < 20)
            m_Findings.push_back({kind, index, detail, file});
        std::fprintf(stdout, "%s: %s at input %llu: %s\n", m_Reader.name, kind.c_str(), index, detail.c_str());
        std::fflush(stdout);
    }

    void Finish()
    {
        m_bFinished = true;
        m_nEnd = GetTickCount64();
        // A run that never started a child gets a zero duration, which Report prints as 0
        // inputs/s.
        if (m_nBegin == 0)
            m_nBegin = m_nEnd;
    }

    static std::string Hex(DWORD value)
    {
        char text[16];
        // Eight upper-case hex digits: 255 prints as 000000FF.
        std::snprintf(text, sizeof text, "%08lX", value);
        return text;
    }

    // These refer to the static reader table and to the caller's options, and RunDriver keeps the
    // options alive for as long as its runs.
    const CampaignReader& m_Reader;
    const CampaignOptions& m_Options;
    uint64_t m_nCount;
    std::string m_strFolder;
    std::string m_strShared;
    HANDLE m_hMapping = nullptr;
    CampaignShared* m_pShared = nullptr;
    PROCESS_INFORMATION m_Process = {};
    // The first input that no child has finished yet; it starts at options.from.
    uint64_t m_nNext;
    std::unique_ptr<Mutator> m_pMutator;
    uint64_t m_nRead = 0, m_nLoaded = 0, m_nRefused = 0, m_nGarbage = 0;
    uint64_t m_nCrashes = 0, m_nHangs = 0, m_nBigAllocations = 0, m_nBroken = 0;
    ULONGLONG m_nBegin = 0, m_nEnd = 0;
    ULONGLONG m_nHangCpu = 0, m_nHangWall = 0;
    bool m_bFinished = false;
    std::vector<Finding> m_Findings;
};

} // namespace

// The path keeps its trailing backslash. ReaderRun's constructor creates the folder, and Start
// strips the backslash for the child.
std::string ReaderFolder(const std::string& reader, DWORD driverProcess)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "campaign-" + std::to_string(driverProcess) + "-" + reader + "\\";
}

int RunDriver(const CampaignOptions& options)
{
    // Created up front because Save writes findings into it.
    CreateDirectoryA(options.out.c_str(), nullptr);
    std::vector<std::unique_ptr<ReaderRun>> runs;
    for (const CampaignReader& reader : CampaignReaders()) {
        // When a list of readers is given, readers are filtered by name; a name that matches no
        // reader selects nothing.
        if (!options.readers.empty() && std::find(options.readers.begin(), options.readers.end(),
                                                  std::string(reader.name)) == options.readers.end())
            continue;
        uint64_t count = options.count;
        // A per-reader count replaces the default; if a name appears twice, the last entry wins.
        for (const auto& entry : options.counts)
            if (entry.first == reader.name)
                count = entry.second;
        runs.push_back(std::make_unique<ReaderRun>(reader, options, count));
    }
    if (runs.empty()) {
        std::fprintf(stderr, "campaign: no reader chosen\n");
        // Exit code 2 is kept apart from 1, which means the campaign found faults.
        return 2;
    }
    const ULONGLONG begin = GetTickCount64();
    ULONGLONG lastProgress = begin;
    std::size_t first = 0;
    // first is the lowest run not yet finished, and the loop ends once every run has finished.
    while (first < runs.size()) {
        // Every 60 s this prints the elapsed time and a progress line for each live child.
        if (GetTickCount64() - lastProgress > 60000) {
            lastProgress = GetTickCount64();
            std::printf("%.0f s\n", static_cast<double>(lastProgress - begin) / 1000.0);
            for (const auto& run : runs)
                run->Progress(stdout);
            std::fflush(stdout);
        }
        std::size_t active = 0;
        // Runs are stepped in order from first, stopping once options.jobs of them report work, so
        // later runs wait for a slot.
        for (std::size_t i = first; i < runs.size() && active < options.jobs; ++i)
            if (runs[i]->Step())
                ++active;
        // Skips past runs that report finished. A run stepped above may be stepped again here,
        // which only polls it or starts its next child.
        while (first < runs.size() && !runs[first]->Step())
            ++first;
        // The 20 ms sleep keeps the loop from spinning and sets how often exits and hangs are
        // checked.
        Sleep(20);
    }
    std::printf("\nCampaign seed %llu, %.0f s:\n", options.seed,
                static_cast<double>(GetTickCount64() - begin) / 1000.0);
    TestResultFile::Summary summary;
    summary.tests = runs.size();
    for (const auto& run : runs) {
        run->Report(stdout);
        if (run->Failed())
            ++summary.failed;
    }
    // Passes only when no run has a crash, a hang, a big allocation, a garbage load or a broken
    // child.
    summary.passed = summary.failed == 0;
    std::printf(summary.passed ? "passed: no findings\n" : "FAILED: the campaign found faults (inputs in %s)\n",
                options.out.c_str());
    std::fflush(stdout);
    if (!options.resultFile.empty())
        TestResultFile::Write(options.resultFile, summary);
    return summary.passed ? 0 : 1;
}

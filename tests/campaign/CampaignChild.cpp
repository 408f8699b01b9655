/*
 * Runs one reader over a range of mutated inputs in a child process and reports into a
 * CampaignShared block mapped by name. The block holds the loaded, refused and garbage counts, the
 * current index and its start time, the reading thread's processor time, the peak working set and
 * a detail text. RunChild first loads each unmutated seed, then starts a detached watcher thread.
 * For each index it arms the allocation guard, runs the reader and counts the verdict. A refused
 * allocation or an escaping exception ends the child with kExitFinding; memory growth ends it from
 * the watcher with kExitMemory. RunReplay runs one saved file and prints the verdict and the log.
 */
#include "AllocationGuard.h"
#include "CampaignContext.h"
#include "CampaignReader.h"
#include "CampaignRun.h"

#include "Log.h"

#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <thread>

namespace {

// This stays null until RunChild maps the block, and Detail and NoteException check for that.
CampaignShared* g_pShared = nullptr;

void Detail(const std::string& text)
{
    if (!g_pShared)
        return;
    // The text is cut to leave room for the terminator: if detail holds N bytes, at most N-1
    // characters are kept.
    const std::size_t length = std::min(text.size(), sizeof g_pShared->detail - 1);
    std::memcpy(g_pShared->detail, text.data(), length);
    g_pShared->detail[length] = '\0';
}

LONG WINAPI NoteException(EXCEPTION_POINTERS* pointers)
{
    // EXCEPTION_EXECUTE_HANDLER from an unhandled-exception filter ends the process without a
    // dialog, after the exception code has been left for the driver.
    if (g_pShared)
        g_pShared->exception = static_cast<LONG64>(pointers->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A replay reports where it crashed instead of handing the crash to Wine's debugger.
LONG WINAPI ReportException(EXCEPTION_POINTERS* pointers)
{
    const void* address = pointers->ExceptionRecord->ExceptionAddress;
    HMODULE module = nullptr;
    // This looks up the module that contains the crashing address, without taking a reference that
    // would have to be released.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    char name[MAX_PATH] = "?";
    if (module)
        GetModuleFileNameA(module, name, MAX_PATH);
    std::printf(
        "CRASH: exception 0x%08lX at %p (%s + 0x%llx)\n", pointers->ExceptionRecord->ExceptionCode, address, name,
        static_cast<unsigned long long>(static_cast<const char*>(address) - reinterpret_cast<const char*>(module)));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

uint64_t WorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

// Publishes the reading thread's processor time, and ends the process when its working set grows past the ceiling
// during one input (measured from the first sample after the input started), or past four ceilings over what it held
// after the warm-up (memory kept from input to input): the memory the allocation guard cannot see (C libraries, Wine's
// heaps).
void WatchWorkingSet(HANDLE reader, uint64_t baseline, uint64_t ceiling)
{
    // This starts equal to the -1 that the index holds between inputs, so inputBase keeps the
    // baseline until an input starts.
    LONG64 watched = -1;
    uint64_t inputBase = baseline;
    for (;;) {
        // The reading thread's processor time, for the driver's hang watch.
        FILETIME created, exited, kernel, user;
        // If the reading thread's times cannot be read, the whole process's times are used
        // instead.
        if (g_pShared && (GetThreadTimes(reader, &created, &exited, &kernel, &user) ||
                          GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))) {
            const auto count = [](const FILETIME& time) {
                // FILETIME counts 100 ns units, so dividing by 10000 gives milliseconds:
                // 25,000,000 becomes 2500 ms.
                return (static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) / 10000;
            };
            // Index first: a time taken after it belongs to that input or a later one.
            const LONG64 index = g_pShared->index;
            const LONG64 cpu = static_cast<LONG64>(count(kernel) + count(user));
            // On a new index, cpuBase is reset, so readerCpu - cpuBase is the time spent on that
            // input.
            if (index != g_pShared->cpuIndex) {
                g_pShared->cpuBase = cpu;
                g_pShared->cpuIndex = index;
            }
            g_pShared->readerCpu = cpu;
        }
        const uint64_t now = WorkingSet();
        if (g_pShared && static_cast<LONG64>(now) > g_pShared->peakWorkingSet)
            g_pShared->peakWorkingSet = static_cast<LONG64>(now);
        const LONG64 index = g_pShared ? g_pShared->index : -1;
        // Any change of index, including the return to -1, rebases the per-input measure.
        if (index != watched) {
            watched = index;
            inputBase = now;
        }
        // This check runs only while an input is running. Example: with a ceiling of 512 MiB and
        // 300 MiB at the start, the process ends above 812 MiB.
        if (index >= 0 && now > inputBase + ceiling) {
            Detail("working set " + std::to_string(now >> 20) + " MiB, " + std::to_string(inputBase >> 20) +
                   " MiB when the input started");
            TerminateProcess(GetCurrentProcess(), kExitMemory);
        }
        // Example: with a 200 MiB baseline and a 512 MiB ceiling, the process ends above 2248 MiB,
        // whether or not an input is running.
        if (now > baseline + 4 * ceiling) {
            Detail("working set " + std::to_string(now >> 20) + " MiB, " + std::to_string(baseline >> 20) +
                   " MiB before the first input: memory kept from input to input");
            TerminateProcess(GetCurrentProcess(), kExitMemory);
        }
        Sleep(5);
    }
}

// An exception left the reader: a refused allocation when the guard refused one (the reader let
// std::bad_alloc through), else the exception itself. Either ends the child.
int ExceptionFinding(const std::string& what)
{
    // Disarming first stops the refusals, so the detail strings built below can allocate.
    const uint64_t refused = AllocationGuard::Disarm();
    if (refused)
        Detail("allocation of " + std::to_string(refused) + " bytes refused");
    else
        Detail("exception left the reader: " + (what.empty() ? std::string("not a std::exception") : what));
    return kExitFinding;
}

void SaveGarbage(const std::string& out, const CampaignReader& reader, uint64_t seed, uint64_t index,
                 const Mutator::Input& input, const std::string& reason)
{
    // Example: reader "png", input seed 3, seed 7, index 42 gives "png-s3-7-42-garbage.bin".
    const std::string base = out + "\\" + reader.name + "-s" + std::to_string(input.seed) + "-" + std::to_string(seed) +
                             "-" + std::to_string(index) + "-garbage.bin";
    std::ofstream file(base, std::ios::binary);
    file.write(reinterpret_cast<const char*>(input.bytes.data()), static_cast<std::streamsize>(input.bytes.size()));
    std::ofstream log(out + "\\" + reader.name + "-garbage.txt", std::ios::app);
    log << reader.name << " seed " << seed << " input " << index << " (" << input.description << "): " << reason
        << "\n  " << base << "\n";
}

} // namespace

int RunChild(const std::string& readerName, const std::string& sharedName, const std::string& folder,
             const std::string& out, uint64_t seed, uint64_t from, uint64_t to, uint64_t ceilingBytes)
{
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, sharedName.c_str());
    // Size 0 maps the whole shared section.
    g_pShared = mapping ? static_cast<CampaignShared*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    if (!g_pShared) {
        std::fprintf(stderr, "campaign child: no shared state %s\n", sharedName.c_str());
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&NoteException);
    // Logging stops after the first line: a million refusals must not fill the memory.
    g_Log.SetMaxLines(1);

    const CampaignReader* reader = FindCampaignReader(readerName);
    if (!reader) {
        Detail("no reader " + readerName);
        return 2;
    }
    // The folder is passed without its trailing backslash, which would escape the quote.
    CampaignContext::UseFolder(folder + "\\");
    // The mutator gets the reader's seeds, the campaign seed and the reader's repair.
    const Mutator mutator(reader->seeds(), seed, reader->repair);
    if (mutator.GetSeeds().empty()) {
        Detail("no seed files");
        return 2;
    }
    // The warm-up: the unmutated seeds, which also make the device and whatever the reader
    // keeps, outside the watch.
    for (std::size_t i = 0; i < mutator.GetSeeds().size(); ++i) {
        Mutator::Input input;
        input.seed = i;
        input.bytes = mutator.GetSeeds()[i].bytes;
        // The warm-up uses the same run as the mutated inputs; any verdict other than Loaded fails
        // the whole child.
        const CampaignVerdict verdict = reader->run(input, mutator.GetSeeds());
        if (verdict.kind != CampaignVerdict::Loaded) {
            Detail("seed " + mutator.GetSeeds()[i].name + " does not load: " +
                   (verdict.kind == CampaignVerdict::Refused ? std::string("refused") : verdict.reason));
            return kExitFinding;
        }
    }
    HANDLE readingThread = nullptr;
    // GetCurrentThread gives a pseudo-handle that means whichever thread uses it. Duplicating it
    // gives a real handle, so the watcher reads this thread's times and not its own.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &readingThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // The baseline is taken after the warm-up, so the device and the seeds' memory count as kept.
    std::thread(&WatchWorkingSet, readingThread, WorkingSet(), ceilingBytes).detach();

    for (uint64_t index = from; index < to; ++index) {
        const Mutator::Input input = mutator.Make(index);
        g_pShared->started = static_cast<LONG64>(GetTickCount64());
        // The index is published before the input runs; the watcher rebases its per-input working
        // set when it sees the change.
        g_pShared->index = static_cast<LONG64>(index);
        AllocationGuard::Arm(ceilingBytes);
        CampaignVerdict verdict;
        try {
            verdict = reader->run(input, mutator.GetSeeds());
        } catch (const std::exception& error) {
            return ExceptionFinding(error.what());
        } catch (...) {
            return ExceptionFinding("");
        }
        // The reader may catch std::bad_alloc itself and still return a verdict; a refusal is a
        // finding even then.
        const uint64_t refused = AllocationGuard::Disarm();
        if (refused) {
            Detail("allocation of " + std::to_string(refused) + " bytes refused");
            return kExitFinding;
        }
        // With the index at -1, the watcher skips the per-input check between inputs.
        g_pShared->index = -1;
        switch (verdict.kind) {
        case CampaignVerdict::Loaded:
            ++g_pShared->loaded;
            break;
        case CampaignVerdict::Refused:
            ++g_pShared->refused;
            break;
        case CampaignVerdict::Garbage:
            ++g_pShared->garbage;
            // The saved counter lives in the shared block, and at most 20 garbage inputs are
            // written to disk.
            if (g_pShared->saved < 20) {
                ++g_pShared->saved;
                SaveGarbage(out, *reader, seed, index, input, verdict.reason);
            }
            break;
        }
        // next tells the driver where to resume if the child ends early.
        g_pShared->next = static_cast<LONG64>(index + 1);
    }
    std::fflush(stdout);
    // Readers' singletons are left to the process's end, not torn down one by one.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

int RunReplay(const std::string& readerName, const std::string& file, std::size_t seedIndex, const std::string& folder)
{
    const CampaignReader* reader = FindCampaignReader(readerName);
    if (!reader) {
        std::fprintf(stderr, "no reader %s\n", readerName.c_str());
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&ReportException);
    if (!folder.empty())
        CampaignContext::UseFolder(folder);
    // Seed 0 is enough here: the mutator only supplies the seed list the reader needs.
    const Mutator mutator(reader->seeds(), 0, reader->repair);
    Mutator::Input input;
    input.seed = seedIndex;
    std::ifstream stream(file, std::ios::binary);
    // The whole file is read as the input's bytes.
    input.bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    std::printf("%s: %u bytes from %s (seed file %s)\n", reader->name, static_cast<unsigned>(input.bytes.size()),
                file.c_str(), seedIndex < mutator.GetSeeds().size() ? mutator.GetSeeds()[seedIndex].name.c_str() : "?");
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    const CampaignVerdict verdict = reader->run(input, mutator.GetSeeds());
    const char* kinds[] = {"refused", "loaded", "GARBAGE"};
    std::printf("%s in %lu ms %s\n", kinds[verdict.kind], GetTickCount() - start, verdict.reason.c_str());
    std::printf("--- log ---\n%s", g_Log.GetText().c_str());
    std::fflush(stdout);
    // A garbage verdict gives exit code 1; any other verdict gives 0.
    TerminateProcess(GetCurrentProcess(), verdict.kind == CampaignVerdict::Garbage ? 1 : 0);
    return 0;
}

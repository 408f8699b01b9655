/*
 * Reads the result-file option and writes the verdict. The summary goes to a ".partial" file
 * beside the target and is then renamed over it, so the named file holds either a complete summary
 * or nothing new.
 */
#include "TestResultFile.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

std::string TestResultFile::PathFromArguments(int argc, char** argv)
{
    const std::size_t length = std::strlen(kOption);
    std::string path;
    // The last matching argument wins. "--test-result=" with nothing after it yields an empty
    // path, the same as no option.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kOption, length) == 0)
            path = argv[i] + length;
    return path;
}

bool TestResultFile::Write(const std::string& path, const Summary& summary)
{
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "test result: opening %s failed\n", partial.c_str());
        return false;
    }
    std::fprintf(file, "osv-test-result 1\ntests %llu\nfailed %llu\nskipped %llu\noutside %llu\nresult %s\nend\n",
                 static_cast<unsigned long long>(summary.tests), static_cast<unsigned long long>(summary.failed),
                 static_cast<unsigned long long>(summary.skipped), static_cast<unsigned long long>(summary.outside),
                 summary.passed ? "passed" : "failed");
    // Checking fflush and ferror before fclose makes buffered write errors count as a failure.
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "test result: writing %s failed\n", partial.c_str());
        DeleteFileA(partial.c_str());
        return false;
    }
    // Replaces a file left by an earlier run. Write-through returns only once the move has reached
    // the disk.
    if (!MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::fprintf(stderr, "test result: moving %s into place failed (%lu)\n", partial.c_str(), GetLastError());
        DeleteFileA(partial.c_str());
        return false;
    }
    return true;
}

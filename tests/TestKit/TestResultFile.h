// TestResultFile: the file in which a test program records its own verdict for the host that
// ran it (scripts/test-result.sh reads it). The host names the file with the option
// "--test-result=FILE"; the file appears whole or not at all, so a program that ends or is
// killed before it records its verdict leaves no file. It only writes; it judges nothing.
//
// The format, one "name value" line each, in this order:
//   osv-test-result 1
//   tests N      the tests run
//   failed N     the tests that failed
//   skipped N    the tests skipped (not failures)
//   outside N    failures outside any test (a suite's or the program's set-up or tear-down)
//   result passed|failed
//   end
#pragma once

#include <cstdint>
#include <string>

class TestResultFile
{
public:
    struct Summary
    {
        uint64_t tests = 0;
        uint64_t failed = 0;
        uint64_t skipped = 0;
        uint64_t outside = 0;
        bool passed = false;
    };

    static constexpr const char* kOption = "--test-result=";

    // The file that "--test-result=FILE" names in the arguments; empty when none does.
    static std::string PathFromArguments(int argc, char** argv);

    // Writes the summary beside the file and then moves it into place; false, with a line on
    // the error output naming the failed operation, when that fails.
    static bool Write(const std::string& path, const Summary& summary);
};

// Base of the tests that write HKEY_LOCAL_MACHINE: everything goes below one test-only key,
// which is removed (in both registry views) before and after every test. Raw reads and
// writes name the 64-bit view explicitly, so they see what the other programs see.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

class RegistryFixture : public ::testing::Test
{
protected:
    static const char* const kRoot;

    void SetUp() override;
    void TearDown() override;

    static std::string Key(const std::string& subKey);
    // Stores exactly these bytes, also for strings without a terminating NUL.
    static void WriteRaw(const std::string& key, const std::string& name, DWORD type, const std::string& bytes);

    struct RawValue
    {
        bool exists = false;
        DWORD type = 0;
        std::string bytes;
    };
    static RawValue ReadRaw(const std::string& key, const std::string& name, REGSAM view = KEY_WOW64_64KEY);
    // RegSetValueExA counts a terminating NUL the caller left out whenever one follows the
    // data in memory, so a string written from a std::string is stored with it; this drops it.
    static std::string WithoutTerminator(const std::string& bytes);
    static bool KeyExists(const std::string& key, REGSAM view);

private:
    static void RemoveRoot();
};

/*
 * Keeps every test's registry writes below kRoot in HKEY_LOCAL_MACHINE, which SetUp and TearDown
 * both delete. Key builds paths below that root. WriteRaw and ReadRaw bypass the code under test
 * to store and fetch exact bytes and types in the 64-bit view, and KeyExists checks a key in a
 * chosen view.
 */
#include "RegistryFixture.h"

#include <vector>

const char* const RegistryFixture::kRoot = "Software\\Ostrevane Utils Tests";

void RegistryFixture::SetUp()
{
    RemoveRoot();
}

void RegistryFixture::TearDown()
{
    RemoveRoot();
}

void RegistryFixture::RemoveRoot()
{
    // Both views are cleared because tests check that nothing appears in the 32-bit view, and a
    // key left there by an earlier run would fail them. A view whose Software key cannot be opened
    // is skipped.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        HKEY software;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | view, &software) != ERROR_SUCCESS)
            continue;
        // The tree call empties the key and the key call removes it by name in this view. Both
        // results are ignored, so an absent root is no error.
        RegDeleteTreeA(software, "Ostrevane Utils Tests");
        RegDeleteKeyExA(software, "Ostrevane Utils Tests", view, 0);
        RegCloseKey(software);
    }
}

std::string RegistryFixture::Key(const std::string& subKey)
{
    return subKey.empty() ? std::string(kRoot) : std::string(kRoot) + "\\" + subKey;
}

void RegistryFixture::WriteRaw(const std::string& key, const std::string& name, DWORD type, const std::string& bytes)
{
    HKEY handle;
    // An ASSERT here returns from WriteRaw only, so the calling test goes on after a failed
    // create.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS)
        << key;
    // A byte other than NUL after the data keeps the system from adding a terminator.
    const std::string guarded = bytes + '\x01';
    // The length passed leaves out the guard byte, so "abc" is stored as exactly 3 bytes with no
    // terminator.
    EXPECT_EQ(RegSetValueExA(handle, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(guarded.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS)
        << name;
    RegCloseKey(handle);
}

RegistryFixture::RawValue RegistryFixture::ReadRaw(const std::string& key, const std::string& name, REGSAM view)
{
    RawValue value;
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    // This first query passes no buffer and only learns the type and size. A missing value leaves
    // exists false.
    if (RegQueryValueExA(handle, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<char> bytes(size + 1);
        if (RegQueryValueExA(handle, name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(bytes.data()),
                             &size) == ERROR_SUCCESS) {
            value.exists = true;
            // size now holds what the second query copied, so the bytes are exactly as stored.
            value.bytes.assign(bytes.data(), size);
        }
    }
    RegCloseKey(handle);
    return value;
}

bool RegistryFixture::KeyExists(const std::string& key, REGSAM view)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::string RegistryFixture::WithoutTerminator(const std::string& bytes)
{
    // Drops one trailing NUL only: "abc\0" becomes "abc", while "abc" and "" come back unchanged.
    return !bytes.empty() && bytes.back() == '\0' ? bytes.substr(0, bytes.size() - 1) : bytes;
}

/*
 * Checks the registry helpers against the fixture's raw access: each test writes through one side
 * and reads through the other, so a wrong view, type or terminator shows up in the stored bytes.
 * Every failure is expected as the single code kFail, whatever the registry reported, and a
 * failing read must leave its output argument untouched.
 */
#include "Registry.h"
#include "RegistryFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The one failure code the helpers are expected to return for a missing key, a missing value or a
// value of the wrong type.
const HRESULT kFail = static_cast<HRESULT>(0x80004005);

} // namespace

class RegistryHelpers : public RegistryFixture
{
};

TEST(Wow64, IsFalseForThisProcessSoTheNativeViewIsUsed)
{
    static_assert(sizeof(void*) == 8, "the programs are 64-bit");
    // In a 64-bit process IsWow64 must be false, so no helper asks for redirection.
    EXPECT_FALSE(IsWow64());
}

TEST_F(RegistryHelpers, WriteRegistryStringStoresTextInTheNativeView)
{
    // The flag's two values must land in the same 64-bit view in a 64-bit process.
    for (bool use64BitView : {true, false}) {
        const std::string key = Key(use64BitView ? "Asked64" : "NotAsked");
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "Name", "text", use64BitView), S_OK);
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "Empty", "", use64BitView), S_OK);
        const RawValue name = ReadRaw(key, "Name");
        EXPECT_TRUE(name.exists);
        EXPECT_EQ(name.type, DWORD(REG_SZ));
        EXPECT_EQ(WithoutTerminator(name.bytes), "text");
        const RawValue empty = ReadRaw(key, "Empty");
        EXPECT_TRUE(empty.exists);
        EXPECT_EQ(empty.type, DWORD(REG_SZ));
        // An empty string is stored as zero bytes, not as a lone NUL.
        EXPECT_EQ(empty.bytes.size(), 0u);
        EXPECT_FALSE(KeyExists(key, KEY_WOW64_32KEY)) << "nothing in the redirected view";

        std::string text = "unchanged";
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "Name", text, use64BitView), S_OK);
        EXPECT_EQ(text, "text");
    }
}

TEST_F(RegistryHelpers, ReadRegistryStringReadsOnlyStringValues)
{
    const std::string key = Key("Read");
    // WriteRaw stores these without a terminator, so the reader must not depend on one.
    WriteRaw(key, "NoNul", REG_SZ, "abc");
    WriteRaw(key, "Nul", REG_SZ, std::string("ab\0cd", 5));
    WriteRaw(key, "Empty", REG_SZ, "");
    WriteRaw(key, "Expand", REG_EXPAND_SZ, std::string("%TEMP%\0", 7));
    WriteRaw(key, "Number", REG_DWORD, std::string("\x01\x00\x00\x00", 4));

    struct Case
    {
        const char* subKey;
        const char* name;
        HRESULT result;
        std::string text;
    };
    // "ab\0cd" reads as "ab", up to the first NUL. "Empty" succeeds but leaves the text as it was.
    // REG_EXPAND_SZ and REG_DWORD values fail like missing ones.
    const Case cases[] = {
        {"Read", "NoNul", S_OK, "abc"},
        {"Read", "Nul", S_OK, "ab"},
        {"Read", "Empty", S_OK, "before"},
        {"Read", "Expand", kFail, "before"},
        {"Read", "Number", kFail, "before"},
        {"Read", "Missing", kFail, "before"},
        {"Missing", "NoNul", kFail, "before"},
    };
    for (const Case& c : cases) {
        std::string text = "before";
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, Key(c.subKey), c.name, text, true), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(RegistryHelpers, ReadRegistryDwordReadsOnlyDwordValues)
{
    const std::string key = Key("Dword");
    // Stored low byte first, these four bytes read back as 0x12345678.
    WriteRaw(key, "Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4));
    WriteRaw(key, "Text", REG_SZ, "1");

    DWORD value = 7;
    EXPECT_EQ(ReadRegistryDword(key, "Number", value), S_OK);
    EXPECT_EQ(value, 0x12345678u);
    for (const char* name : {"Text", "Missing"}) {
        // value is reset before each failing read so the check below proves the failure left it
        // unchanged.
        value = 7;
        EXPECT_EQ(ReadRegistryDword(key, name, value), kFail) << name;
        EXPECT_EQ(value, 7u) << name;
    }
    EXPECT_EQ(ReadRegistryDword(Key("Missing"), "Number", value), kFail);
}

TEST_F(RegistryHelpers, DeleteRegistryValueRemovesTheValueTheOthersWrote)
{
    const std::string key = Key("Delete");
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "Gone", "x", true), S_OK);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "Kept", "y", true), S_OK);

    EXPECT_EQ(DeleteRegistryValue(key, "Gone"), S_OK);
    std::string text = "before";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "Gone", text, true), kFail);
    EXPECT_TRUE(ReadRaw(key, "Kept").exists);
    // A value that is already deleted fails the second time, as does a key that is absent.
    EXPECT_EQ(DeleteRegistryValue(key, "Gone"), kFail) << "already gone";
    EXPECT_EQ(DeleteRegistryValue(Key("Missing"), "Kept"), kFail);
}

/*
 * Tests the storages that serve files by name: folders on disk, the program's own raw-data
 * resources, and the main storage that asks its children in order. TempFolder gives each test
 * fresh folders that are removed with it. ReadWhole opens, reads and closes a file through one
 * storage. RecordingDiskStorage records every close so tests can see which storage released which
 * file. The tests cover lookup order and case, which files a removal or a close touches, the
 * whole-name pattern search and the work limit on each search, the read calls on both kinds of
 * file, and the refusal of names that leave a folder.
 */
#include "Engine/DiskStorage.h"
#include "Engine/MainStorage.h"
#include "Engine/ResourceStorage.h"
#include "HostilePatterns.h"
#include "Log.h"
#include "LogWatch.h"
#include "NamePattern.h"

#include <gtest/gtest.h>
#include <sys/utime.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// IStorage is qualified throughout: the Windows headers declare a COM interface of that name.
using Storage::CDiskStorage;
using Storage::CMainStorage;
using Storage::CNamePattern;
using Storage::CResourceStorage;
using Storage::GetMainStorage;
using Storage::IStorageFile;

namespace
{

// The texts of the resources StorageShared.txt and StorageOnly.txt. The folders write other text,
// so every read shows which child answered.
const std::string kShared = "shared, from the resources";
const std::string kOnly = "only in the resources";

// A folder of its own under the temporary folder, removed with everything in it.
class TempFolder
{
public:
    // The process id and the static counter keep the names unique between folders of one test and
    // between test programs running at the same time.
    TempFolder()
    {
        static int s_nCount = 0;
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_strPath = std::string(temp) + "osv-storage-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(++s_nCount);
        std::filesystem::create_directories(m_strPath);
    }
    // remove_all also deletes the files and subfolders written inside.
    ~TempFolder() { std::filesystem::remove_all(m_strPath); }

    const std::string& Path() const { return m_strPath; }
    // Creates any subfolders in the name first, so "inner\\sub\\deep.txt" works, and returns the
    // full path.
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string path = m_strPath + "\\" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode writes the bytes unchanged, with no line-end translation.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::string m_strPath;
};

// Opens, reads whole and closes through the same storage, as every loader does.
std::string ReadWhole(Storage::IStorage& storage, const std::string& name)
{
    IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return "<not found>";
    // GetData of the whole size from the opening position returns the whole file. "<not found>"
    // and "<no data>" cannot be mistaken for any content the tests write.
    const void* data = file->GetData(file->GetSize());
    const std::string text = data ? std::string(static_cast<const char*>(data), file->GetSize()) : "<no data>";
    storage.CloseFile(file);
    return text;
}

// Records which files it was asked to close.
class RecordingDiskStorage : public CDiskStorage
{
public:
    // Records the file, then forwards so the file is still really closed.
    void CloseFile(IStorageFile* file) override
    {
        m_Closed.push_back(file);
        CDiskStorage::CloseFile(file);
    }
    std::vector<IStorageFile*> m_Closed;
};

} // namespace

TEST(Storage, ResourcesComeBeforeFoldersAddedAtTheBackAndAfterFoldersAddedAtTheFront)
{
    TempFolder front, back;
    front.Write("StorageShared.txt", "front");
    front.Write("FrontOnly.txt", "front only");
    back.Write("StorageShared.txt", "back");
    back.Write("StorageOnly.txt", "back copy");
    back.Write("BackOnly.txt", "back only");
    CDiskStorage frontStorage, backStorage;
    frontStorage.SetPath(front.Path());
    backStorage.SetPath(back.Path());

    CMainStorage main;
    // A new main storage already answers from the resources with no folder added.
    EXPECT_EQ(ReadWhole(main, "StorageShared.txt"), kShared) << "resources alone";

    // false adds the folder at the back, after the resources, so StorageShared.txt and
    // StorageOnly.txt keep coming from the resources.
    main.AddStorage(&backStorage, false);
    struct Case
    {
        const char* name;
        std::string afterBack;
        std::string afterFront;
    };
    const Case cases[] = {
        {"StorageShared.txt", kShared, "front"},
        {"storageshared.TXT", kShared, "front"},
        {"StorageOnly.txt", kOnly, kOnly},
        {"STORAGEONLY.TXT", kOnly, kOnly},
        {"BackOnly.txt", "back only", "back only"},
        {"backonly.TXT", "back only", "back only"},
        {"FrontOnly.txt", "<not found>", "front only"},
        {"Missing.txt", "<not found>", "<not found>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadWhole(main, c.name), c.afterBack) << c.name << " with a folder at the back";

    // true puts this folder before the resources, so its StorageShared.txt now wins.
    // StorageOnly.txt is not in it and still comes from the resources.
    main.AddStorage(&frontStorage, true);
    for (const Case& c : cases)
        EXPECT_EQ(ReadWhole(main, c.name), c.afterFront) << c.name << " with folders at the front and back";

    main.RemoveStorage(&frontStorage);
    main.RemoveStorage(&backStorage);
    EXPECT_EQ(ReadWhole(main, "StorageShared.txt"), kShared) << "after removing the folders";
    EXPECT_EQ(ReadWhole(main, "BackOnly.txt"), "<not found>");
}

TEST(Storage, GetMainStorageIsOneObjectOverTheProgramsResources)
{
    CMainStorage* main = GetMainStorage();
    ASSERT_NE(main, nullptr);
    // Every call returns the same object.
    EXPECT_EQ(GetMainStorage(), main);
    EXPECT_EQ(ReadWhole(*main, "storageonly.txt"), kOnly);
}

TEST(Storage, RemoveStorageClosesTheFilesOfThatChildOnly)
{
    TempFolder folderA, folderB;
    folderA.Write("a.txt", "aaa");
    folderB.Write("b.txt", "bbb");
    RecordingDiskStorage a, b;
    a.SetPath(folderA.Path());
    b.SetPath(folderB.Path());
    CMainStorage main;
    main.AddStorage(&a, false);
    main.AddStorage(&b, false);

    IStorageFile* a1 = main.OpenFile("a.txt");
    // The same file opened twice by names differing in case gives two handles, and both must be
    // closed.
    IStorageFile* a2 = main.OpenFile("A.TXT");
    IStorageFile* fromB = main.OpenFile("b.txt");
    IStorageFile* fromResources = main.OpenFile("StorageOnly.txt");
    ASSERT_TRUE(a1 && a2 && fromB && fromResources);

    // Removing a closes the files the main storage opened through a, each by a's own CloseFile.
    main.RemoveStorage(&a);
    // Both lists are sorted because the order of the closes is not part of the check.
    std::sort(a.m_Closed.begin(), a.m_Closed.end());
    std::vector<IStorageFile*> expected = {a1, a2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(a.m_Closed, expected);
    EXPECT_TRUE(b.m_Closed.empty());
    EXPECT_EQ(main.OpenFile("a.txt"), nullptr) << "the removed folder is no longer asked";

    main.RemoveStorage(&a);
    EXPECT_EQ(a.m_Closed.size(), 2u) << "removing a storage that is not a child does nothing";

    char text[3];
    // Read returns 1 when the whole request is read and 0 on a short read, as tested further down.
    EXPECT_EQ(fromB->Read(text, 3), 1) << "files of the other children stay open";
    EXPECT_EQ(std::string(text, 3), "bbb");
    // Closing through the main storage reaches the child that opened the file.
    main.CloseFile(fromB);
    EXPECT_EQ(b.m_Closed, std::vector<IStorageFile*>{fromB});
    main.CloseFile(fromResources);
}

TEST(Storage, CloseFileLeavesFilesItDidNotOpenAlone)
{
    TempFolder folder;
    folder.Write("x.txt", "xyz");
    RecordingDiskStorage disk;
    disk.SetPath(folder.Path());
    CMainStorage main;
    main.AddStorage(&disk, false);

    IStorageFile* direct = disk.OpenFile("x.txt");
    ASSERT_NE(direct, nullptr);
    // Neither a file opened directly on the child nor a null pointer is passed on by the main
    // storage, so disk records no close.
    main.CloseFile(direct);
    main.CloseFile(nullptr);
    EXPECT_TRUE(disk.m_Closed.empty());
    char text[3];
    EXPECT_EQ(direct->Read(text, 3), 1);
    disk.CloseFile(direct);
    main.RemoveStorage(&disk);
}

TEST(Storage, FindFilesMatchesWholeNamesWithoutRegardToCaseInChildOrder)
{
    TempFolder front, back, empty;
    front.Write("storagefront.xml", "");
    front.Write("notes.txt", "");
    back.Write("StorageBack.Xml", "");
    back.Write("storageeffecta.XML", "");
    CDiskStorage frontStorage, backStorage;
    frontStorage.SetPath(front.Path());
    backStorage.SetPath(back.Path());
    CMainStorage main;
    main.AddStorage(&backStorage, false);
    main.AddStorage(&frontStorage, true);

    std::vector<std::string> names;
    // The pattern must match a whole name, and case is ignored on both sides.
    EXPECT_TRUE(main.FindFiles("storage.*\\.xml", &names));
    // Children in order (front folder, resources, back folder); resource names come in the
    // upper case of the resource table, folder names as on disk; a name in both is listed twice.
    const std::vector<std::string> expected = {"storagefront.xml", "STORAGEEFFECTA.XML", "STORAGEEFFECTB.XML",
                                               "StorageBack.Xml", "storageeffecta.XML"};
    EXPECT_EQ(names, expected);

    CResourceStorage resources;
    struct Case
    {
        const char* pattern;
        bool result;
        std::vector<std::string> names;
    };
    // "xml" and "storageeffecta" match only part of a name, so they find nothing. "[" does not
    // compile, which fails the search and is logged.
    const Case resourceCases[] = {
        {"storageeffecta\\.xml", true, {"STORAGEEFFECTA.XML"}},
        {"STORAGEEFFECT.\\.XML", true, {"STORAGEEFFECTA.XML", "STORAGEEFFECTB.XML"}},
        {"xml", false, {}},
        {"storageeffecta", false, {}},
        {"[", false, {}},
    };
    for (const Case& c : resourceCases) {
        std::vector<std::string> found;
        EXPECT_EQ(resources.FindFiles(c.pattern, &found), c.result) << c.pattern;
        EXPECT_EQ(found, c.names) << c.pattern;
    }
    // A null list is allowed; the result then only says whether anything matched.
    EXPECT_TRUE(resources.FindFiles(".*\\.xml", nullptr));
    EXPECT_FALSE(resources.FindFiles("nothing\\.here", nullptr));
    EXPECT_NE(g_Log.GetText().find("invalid name pattern \"[\""), std::string::npos);

    CDiskStorage emptyStorage, missingStorage;
    emptyStorage.SetPath(empty.Path());
    missingStorage.SetPath(empty.Path() + "\\missing");
    names.clear();
    // A folder's search reports whether the folder could be listed, so a folder with no match
    // still gives true, while the resource search above gives false when nothing matches.
    EXPECT_TRUE(emptyStorage.FindFiles(".*\\.xml", &names)) << "an existing folder without matches";
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(missingStorage.FindFiles(".*", &names)) << "a missing folder";
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(frontStorage.FindFiles(".*", &names));
    std::sort(names.begin(), names.end());
    // ".*" also matches the folder listing's "." and ".." entries.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "notes.txt", "storagefront.xml"}));
}

TEST(Storage, NamePatternsThatBacktrackWithoutEndStillAnswer)
{
    // Nested repeats make a depth-first matcher try every split of the name: with a name of 40
    // letters it never answers. Back-references would need that matcher and are refused.
    const std::string name(40, 'a');
    const struct
    {
        const char* pattern;
        bool valid;
        bool matches;
    } cases[] = {
        {"(.*)*x", true, false},
        {"(a*)*b", true, false},
        {".*.*.*.*.*.*.*.*.*.*.*.*.*.*x", true, false},
        {"(a|aa)*", true, true},
        {"(A*)*", true, true},
        {"(a)\\1.*", false, false},
    };
    for (const auto& c : cases) {
        CNamePattern pattern(c.pattern);
        EXPECT_EQ(pattern.IsValid(), c.valid) << c.pattern;
        EXPECT_EQ(pattern.Matches(name), c.matches) << c.pattern;
    }
}

// Every pattern that has crashed, stalled or cost a matcher seconds, compiled and matched on a
// small stack against a 100,000-character name, and asked of a folder's storage: each is
// refused with the storages' log line, answers as RE2 matches it, or is cut by its search's
// allowance with a line of its own.
TEST(Storage, HostilePatternsAreRefusedOrAnsweredOnASmallStack)
{
    const std::string longName = HostilePatterns::LongName();
    TempFolder folder;
    folder.Write("Fir01_a.lua", "x = 1");
    CDiskStorage disk;
    disk.SetPath(folder.Path());
    const std::vector<HostilePatterns::Pattern> patterns = HostilePatterns::AllAndCostly();
    for (const HostilePatterns::Pattern& hostile : patterns) {
        SCOPED_TRACE(hostile.rule);
        const LogWatch log;
        bool valid = false;
        bool matches = false;
        bool found = false;
        std::vector<std::string> names;
        // The lambda captures by reference, so its results are read after it has run on the small
        // stack.
        ASSERT_TRUE(HostilePatterns::OnSmallStack([&] {
            CNamePattern pattern(hostile.text);
            valid = pattern.IsValid();
            matches = pattern.Matches(longName);
            found = disk.FindFiles(hostile.text, &names);
        }));
        const bool refused = hostile.outside == HostilePatterns::Outside::Refused;
        const bool spent = hostile.outside == HostilePatterns::Outside::Spent;
        EXPECT_EQ(valid, !refused);
        // A search that ran out of work matches nothing, even where the pattern would match the
        // long name.
        EXPECT_EQ(matches, !refused && !spent && hostile.matchesLongName);
        // The folder exists, so its search returns true even for a refused pattern.
        EXPECT_TRUE(found) << "the folder is there";
        if (refused) {
            EXPECT_TRUE(names.empty());
        }
        // The log line quotes only the first 255 characters of the pattern.
        const std::string line = "Storage::FindFiles: invalid name pattern \"" + hostile.text.substr(0, 255) + "\": ";
        EXPECT_EQ(log.Contains(line), refused);
        // The spent line quotes the text where the work ran out, also cut to 255 characters.
        EXPECT_EQ(log.Contains("\" has spent the work allowed for one search; names from \"" + longName.substr(0, 255) +
                               "\" on are not searched"),
                  spent);
    }
}

// A costly pattern over a folder of 2,000 names: the search stops where its allowance is spent,
// keeps the names found before and says so once; a cheap one lists every name. A storage of
// storages asks each with one allowance, so that the second folder is not searched at all.
TEST(Storage, ASearchStopsWhereItsAllowanceIsSpent)
{
    TempFolder first;
    TempFolder second;
    // Names Module10000.lua to Module11999.lua are 15 characters each, 6 + 5 + 4. The second
    // folder gets the same names with a leading B.
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "Module" + std::to_string(10000 + i) + ".lua";
        first.Write(name, "");
        second.Write("B" + name, "");
    }
    CDiskStorage firstDisk;
    firstDisk.SetPath(first.Path());
    CDiskStorage secondDisk;
    secondDisk.SetPath(second.Path());
    // A storage of storages whose one search allowance is shared by its children.
    Storage::CMetaStorage both;
    both.AddStorage(&firstDisk, false);
    both.AddStorage(&secondDisk, false);

    // 2,000 instructions: each 15-character name costs 32,768 units, so what one search has
    // left after compiling (5,497,952 units) reaches 167 names of 2,000, with "." and ".." or
    // without.
    const std::string costly = "(?:.?){664}\\.lua";
    std::vector<std::string> names;
    {
        const LogWatch log;
        ASSERT_TRUE(firstDisk.FindFiles(costly, &names));
        EXPECT_EQ(names.size(), 167u);
        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), 1u) << log.Text();
        // rfind from position 0 returning 0 checks that the message starts with this text.
        EXPECT_EQ(messages[0].rfind("Storage::FindFiles: the name pattern \"" + costly +
                                        "\" has spent the work allowed for one search; names from \"Module",
                                    0),
                  0u)
            << messages[0];
    }
    std::vector<std::string> everyName;
    // "module" and "LUA" match the names on disk regardless of case, and this cheap pattern
    // reaches all 2,000.
    ASSERT_TRUE(firstDisk.FindFiles("module\\d+\\.LUA", &everyName));
    EXPECT_EQ(everyName.size(), 2000u);

    std::vector<std::string> fromBoth;
    {
        const LogWatch log;
        both.FindFiles(costly, &fromBoth);
        // The first folder spends the shared allowance, so the second adds no names and no second
        // log line.
        EXPECT_EQ(fromBoth.size(), names.size()) << "the second folder's search has nothing left";
        EXPECT_EQ(log.Messages().size(), 1u) << log.Text();
    }
    std::vector<std::string> cheapFromBoth;
    EXPECT_TRUE(both.FindFiles(".*\\.lua", &cheapFromBoth));
    // 4,000 is the 2,000 names of each folder.
    EXPECT_EQ(cheapFromBoth.size(), 4000u);
}

// What the program asks the storages for: every effect description, every file of a folder,
// and the module searches "?.lua" and "?" with the shipped module and with the longest name.
TEST(Storage, ShippedNamePatternsStillMatch)
{
    const std::string longest(255, 'm');
    // A module search allows four more characters than this limit around the longest name, the
    // length of ".lua".
    const std::size_t outside = CPatternAllowance::kMaxTextLength;
    const struct
    {
        std::string pattern;
        std::string name;
        bool matches;
        std::size_t maxTextLength; // what a module search allows around the longest name
    } cases[] = {
        {".*\\.xml", "MATDIFFMIX.DIFFUSE.XML", true, outside},
        {".*\\.xml", "MatDiffMix.lua", false, outside},
        {".*", "storagefront.xml", true, outside},
        {".*", "", true, outside},
        {"MatDiffMix.lua", "MATDIFFMIX.LUA", true, outside},
        {"MatDiffMix", "MatDiffMix", true, outside},
        {"MatDiffMix", "MatDiffMix.lua", false, outside},
        {longest + ".lua", longest + ".LUA", true, outside + 4},
        {longest, longest, true, outside},
    };
    for (const auto& c : cases) {
        // A fresh allowance for each case, so earlier cases cannot use up the work of later ones.
        CPatternAllowance allowance(CPatternAllowance::kCallUnits);
        CNamePattern pattern(c.pattern, &allowance, c.maxTextLength);
        EXPECT_TRUE(pattern.IsValid()) << c.pattern;
        EXPECT_EQ(pattern.Matches(c.name), c.matches) << c.pattern << " / " << c.name;
    }

    std::vector<std::string> names;
    EXPECT_TRUE(GetMainStorage()->FindFiles(".*\\.xml", &names));
    EXPECT_NE(std::find(names.begin(), names.end(), "STORAGEEFFECTA.XML"), names.end());
}

TEST(Storage, ResourceAndDiskFilesReadAlike)
{
    TempFolder folder;
    folder.Write("StorageOnly.txt", kOnly);
    CResourceStorage resources;
    CDiskStorage disk;
    disk.SetPath(folder.Path());
    const uint32_t size = static_cast<uint32_t>(kOnly.size());

    for (Storage::IStorage* storage : {static_cast<Storage::IStorage*>(&resources), static_cast<Storage::IStorage*>(&disk)}) {
        const char* kind = storage == &disk ? "disk" : "resource";
        IStorageFile* file = storage->OpenFile("storageonly.txt");
        ASSERT_NE(file, nullptr) << kind;
        EXPECT_EQ(file->GetSize(), size) << kind;

        char text[64] = {};
        EXPECT_EQ(file->Read(text, 5), 1) << kind;
        EXPECT_EQ(std::string(text, 5), kOnly.substr(0, 5)) << kind;
        EXPECT_EQ(file->Tell(), 5u) << kind;

        // GetData(4) gives bytes 5 to 8, the ones after what was read, without moving the
        // position.
        const void* data = file->GetData(4);
        ASSERT_NE(data, nullptr) << kind;
        EXPECT_EQ(std::string(static_cast<const char*>(data), 4), kOnly.substr(5, 4)) << kind;
        EXPECT_EQ(file->Tell(), 5u) << kind << ": GetData keeps the position";
        // From position 5, the whole size is more than what remains, so no pointer is given.
        EXPECT_EQ(file->GetData(size), nullptr) << kind << ": more than remains";
        file->ReleaseData();

        file->Seek(2);
        EXPECT_EQ(file->Tell(), 2u) << kind;
        // From position 2 only size - 2 bytes remain, so the read is short, returns 0 and leaves
        // the position at the end.
        EXPECT_EQ(file->Read(text, size), 0) << kind << ": a short read";
        EXPECT_EQ(file->Tell(), size) << kind << ": a short read ends at the end";
        storage->CloseFile(file);
    }

    IStorageFile* file = resources.OpenFile("StorageOnly.txt");
    // Type 10 is the raw-data resource type, RT_RCDATA. Equal pointers show that GetData hands out
    // the loaded resource's own bytes.
    const HRSRC info = FindResourceA(nullptr, "StorageOnly.txt", MAKEINTRESOURCEA(10));
    EXPECT_EQ(file->GetData(size), LockResource(LoadResource(nullptr, info))) << "resource bytes are not copied";
    file->Seek(size + 10);
    EXPECT_EQ(file->Tell(), size) << "seeking past the end stops at the end";
    resources.CloseFile(file);
    EXPECT_EQ(resources.OpenFile("Missing.txt"), nullptr);
}

// Every raw-data resource the program lists opens by its name, in either case. Beside
// "StorageEffectA.xml", "Storage_Under.txt" puts the module's name directory in an order in
// which the loader's own search misses names.
TEST(Storage, EveryListedResourceOpensByItsName)
{
    CResourceStorage resources;
    std::vector<std::string> names;
    // Resource names are listed in upper case. Each one is also asked in lower case, so the lookup
    // must ignore case.
    ASSERT_TRUE(resources.FindFiles("storage.*", &names));
    ASSERT_NE(std::find(names.begin(), names.end(), "STORAGE_UNDER.TXT"), names.end());
    for (const std::string& name : names) {
        std::string lower = name;
        // The cast to unsigned char keeps std::tolower away from negative char values.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const std::string& asked : {name, lower}) {
            IStorageFile* file = resources.OpenFile(asked);
            ASSERT_NE(file, nullptr) << asked;
            EXPECT_GT(file->GetSize(), 0u) << asked;
            resources.CloseFile(file);
        }
    }
    IStorageFile* file = resources.OpenFile("Storage_Under.txt");
    ASSERT_NE(file, nullptr);
    const std::string text(static_cast<const char*>(file->GetData(file->GetSize())), file->GetSize());
    EXPECT_EQ(text, "A raw-data resource whose name holds an underscore.\r\n");
    resources.CloseFile(file);
    // A name that is a prefix of the resource's name, or longer than it, is not found; only the
    // whole name opens it.
    EXPECT_EQ(resources.OpenFile("Storage_Under.tx"), nullptr);
    EXPECT_EQ(resources.OpenFile("Storage_Under.txt2"), nullptr);
}

TEST(Storage, DiskStorageJoinsNamesToItsFolder)
{
    TempFolder folder;
    const std::string path = folder.Write("dated.txt", "dated");
    // A fixed modification time, so GetFileTime can be compared with a known number.
    __utimbuf64 times = {1600000000, 1600000000};
    ASSERT_EQ(_utime64(path.c_str(), &times), 0);

    // With or without a trailing backslash, GetPath ends in exactly one.
    for (const std::string& base : {folder.Path(), folder.Path() + "\\"}) {
        CDiskStorage disk;
        disk.SetPath(base);
        EXPECT_EQ(disk.GetPath(), folder.Path() + "\\") << base;
        EXPECT_EQ(ReadWhole(disk, "dated.txt"), "dated") << base;
        EXPECT_EQ(disk.GetFileTime("dated.txt"), 1600000000) << base;
        EXPECT_EQ(disk.GetFileTime("missing.txt"), 0) << base;
    }

    CDiskStorage disk;
    disk.SetPath(folder.Path());
    CMainStorage main;
    main.AddStorage(&disk, false);
    // The resources report no time, 0, while DATED.TXT is found in the folder regardless of case.
    EXPECT_EQ(main.GetFileTime("StorageOnly.txt"), 0) << "resources have no time";
    EXPECT_EQ(main.GetFileTime("DATED.TXT"), 1600000000);
    main.RemoveStorage(&disk);
}

TEST(Storage, DiskStorageOpensNothingOutsideItsFolder)
{
    TempFolder root;
    const std::string secret = root.Write("secret.txt", "secret");
    root.Write("inner\\inside.txt", "inside");
    root.Write("inner\\sub\\deep.txt", "deep");
    CDiskStorage disk;
    disk.SetPath(root.Path() + "\\inner");

    // Names that climb out with either slash, with blanks or extra dots around "..", the file's
    // full path and two cut-down forms of it, a long-path prefix, a named stream, and the empty
    // name.
    const std::string refused[] = {
        "..\\secret.txt",
        "../secret.txt",
        "sub\\..\\..\\secret.txt",
        "sub/../../secret.txt",
        ".. \\secret.txt",
        ". .\\secret.txt",
        "...\\secret.txt",
        ". . /secret.txt",
        "sub\\.. \\.. \\secret.txt",
        "... \\..\\secret.txt",
        secret,
        secret.substr(2),
        secret.substr(0, 2) + "..\\secret.txt",
        "\\\\?\\" + secret,
        "inside.txt:stream",
        "",
    };
    // Under Wine a name like ".. \\x" may not climb at all, so "not found" alone proves nothing:
    // each refusal must be the storage's own, with its log line.
    for (const std::string& name : refused) {
        const LogWatch log;
        EXPECT_EQ(ReadWhole(disk, name), "<not found>") << name;
        EXPECT_EQ(disk.GetFileTime(name), 0) << name;
        // Each refused name must log exactly one line for each of the two calls.
        const std::string outside = "\", it leads outside \"" + disk.GetPath() + "\"";
        const std::vector<std::string> messages = log.Messages();
        for (const char* operation : {"OpenFile", "GetFileTime"}) {
            const std::string line = std::string("CDiskStorage::") + operation + ": refused \"" + name + outside;
            EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line << " in\n" << log.Text();
        }
    }

    // Single-dot segments and either slash stay inside the folder and must be allowed.
    const std::pair<std::string, std::string> allowed[] = {
        {"inside.txt", "inside"},
        {"sub\\deep.txt", "deep"},
        {"sub/deep.txt", "deep"},
        {".\\inside.txt", "inside"},
        {"sub\\.\\deep.txt", "deep"},
    };
    for (const auto& [name, content] : allowed) {
        EXPECT_EQ(ReadWhole(disk, name), content) << name;
        // A nonzero time shows the file was found through the same joined path.
        EXPECT_NE(disk.GetFileTime(name), 0) << name;
    }
}

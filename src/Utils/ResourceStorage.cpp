/*
 * Opens raw-data resources of a module by name as CResourceFile objects and lists the module's
 * resource names for pattern searches. OpenFile tries the loader first and, when it finds nothing,
 * walks the PE resource directory itself. Names for FindMatching are enumerated once across every
 * resource type into m_ResourceNames and reused by later calls.
 */
#include "Engine/ResourceFile.h"
#include "Engine/ResourceStorage.h"

#include "NamePattern.h"

#include <cctype>

namespace Storage
{

namespace
{

constexpr WORD kRawData = 10; // RT_RCDATA

// The entry array starts right after the directory header; EntryCount gives its length.
const IMAGE_RESOURCE_DIRECTORY_ENTRY* Entries(const unsigned char* directory)
{
    return reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(directory + sizeof(IMAGE_RESOURCE_DIRECTORY));
}

unsigned EntryCount(const unsigned char* directory)
{
    const auto* header = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(directory);
    return header->NumberOfNamedEntries + header->NumberOfIdEntries;
}

// Compares ASCII only and ignores case; lengths are in UTF-16 units, and any character above 0x7F
// fails the match.
bool SameName(const IMAGE_RESOURCE_DIR_STRING_U* stored, const std::string& name)
{
    if (stored->Length != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const WCHAR c = stored->NameString[i];
        if (c > 0x7F || std::toupper(static_cast<unsigned char>(c)) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// The loader searches a module's names by halving, which needs the directory in the order its
// own comparison gives. The resource compiler orders names by their lower case and Wine's loader
// compares them by their upper case, so a name holding '_' (between the two cases) can be missed.
// This walks the raw-data names one by one instead: the data of the first language, or null.
const unsigned char* FindRawDataByWalk(HMODULE module, const std::string& name, DWORD* size)
{
    // A null module means the executable of the current process.
    const auto* base = reinterpret_cast<const unsigned char*>(module ? module : GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& table = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (table.VirtualAddress == 0)
        return nullptr;
    const unsigned char* root = base + table.VirtualAddress;
    for (unsigned t = 0; t < EntryCount(root); ++t) {
        const IMAGE_RESOURCE_DIRECTORY_ENTRY& type = Entries(root)[t];
        if (type.NameIsString || type.Id != kRawData || !type.DataIsDirectory)
            continue;
        // Offsets inside the directory tree are relative to the start of the resource section, so
        // each one is added to root.
        const unsigned char* names = root + type.OffsetToDirectory;
        for (unsigned n = 0; n < EntryCount(names); ++n) {
            const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry = Entries(names)[n];
            if (!entry.NameIsString || !entry.DataIsDirectory ||
                !SameName(reinterpret_cast<const IMAGE_RESOURCE_DIR_STRING_U*>(root + entry.NameOffset), name))
                continue;
            const unsigned char* languages = root + entry.OffsetToDirectory;
            // Only the first language entry is taken; a further directory level there is not
            // followed.
            if (EntryCount(languages) == 0 || Entries(languages)[0].DataIsDirectory)
                return nullptr;
            const auto* data =
                reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(root + Entries(languages)[0].OffsetToData);
            *size = data->Size;
            // A data entry's offset, unlike the directory offsets, is relative to the image base.
            return base + data->OffsetToData;
        }
    }
    return nullptr;
}

} // namespace

IStorageFile* CResourceStorage::OpenFile(const std::string& name)
{
    const HRSRC info = FindResourceA(m_hModule, name.c_str(), MAKEINTRESOURCEA(kRawData));
    if (!info) {
        DWORD size = 0;
        const unsigned char* data = FindRawDataByWalk(m_hModule, name, &size);
        // A walked resource has no loader handle, so the file gets null to free.
        return data ? new CResourceFile(data, size, nullptr) : nullptr;
    }
    const HGLOBAL resource = LoadResource(m_hModule, info);
    const void* data = resource ? LockResource(resource) : nullptr;
    if (!data)
        return nullptr;
    return new CResourceFile(static_cast<const unsigned char*>(data), SizeofResource(m_hModule, info), resource);
}

void CResourceStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

BOOL CALLBACK CResourceStorage::AddTypeNames(HMODULE module, LPSTR type, LONG_PTR self)
{
    // Returning TRUE keeps the type enumeration going whatever the name enumeration did.
    EnumResourceNamesA(module, type, &CResourceStorage::AddName, self);
    return TRUE;
}

BOOL CALLBACK CResourceStorage::AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR self)
{
    std::vector<std::string>& names = reinterpret_cast<CResourceStorage*>(self)->m_ResourceNames;
    // Integer ids are stored as decimal text, so id 101 becomes "101".
    if (IS_INTRESOURCE(name))
        names.push_back(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
    else
        names.push_back(name);
    return TRUE;
}

bool CResourceStorage::FindMatching(CNamePattern& pattern, std::vector<std::string>* names)
{
    // An empty cache triggers enumeration; since names of every type are added, a name used under
    // two types appears twice.
    if (m_ResourceNames.empty())
        EnumResourceTypesA(m_hModule, &CResourceStorage::AddTypeNames, reinterpret_cast<LONG_PTR>(this));
    bool found = false;
    for (const std::string& name : m_ResourceNames) {
        if (!pattern.Matches(name)) {
            // A miss after which the pattern reports itself spent ends the scan early.
            if (pattern.Spent())
                break;
            continue;
        }
        // Without an output list, the first match answers the question.
        if (!names)
            return true;
        names->push_back(name);
        found = true;
    }
    return found;
}

} // namespace Storage

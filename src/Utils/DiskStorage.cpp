/*
 * A storage rooted at a folder on disk. Every name is checked to stay inside the folder before it
 * is joined to the base path. Files open read-only in binary mode as CDiskFile objects, which
 * CloseFile deletes. FindMatching lists the folder's entries and keeps those the CNamePattern
 * matches, stopping once the pattern reports itself spent.
 */
#include "Engine/DiskFile.h"
#include "Engine/DiskStorage.h"

#include "Log.h"
#include "NamePattern.h"

#include <windows.h>

#include <sys/stat.h>

#include <algorithm>

namespace Storage
{

void CDiskStorage::SetPath(const std::string& path)
{
    // A trailing backslash lets base + name join directly. An empty path stays empty, so names
    // then resolve against the current directory.
    m_strBasePath = path;
    if (!m_strBasePath.empty() && m_strBasePath.back() != '\\')
        m_strBasePath += '\\';
}

bool CDiskStorage::IsNameInsideFolder(const std::string& name)
{
    // A colon names a drive ("C:") or a stream ("file:stream"); a leading separator a root
    // or a network share.
    if (name.empty() || name.find(':') != std::string::npos || name[0] == '\\' || name[0] == '/')
        return false;
    // Windows drops trailing dots and spaces of a path part, so ". ." and "..." climb
    // out just like "..".
    size_t start = 0;
    // The test uses <= so that the empty part after a final separator is also visited: "a/" yields
    // the parts "a" and "".
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        // A part made only of dots and spaces is refused when it has more than one dot. So "..",
        // ". ." and "..." are refused, while "." and " " pass.
        if (part.find_first_not_of(". ") == std::string::npos && std::count(part.begin(), part.end(), '.') > 1)
            return false;
        start = end + 1;
    }
    return true;
}

IStorageFile* CDiskStorage::OpenFile(const std::string& name)
{
    if (!IsNameInsideFolder(name)) {
        LogPrintf(&g_Log, "CDiskStorage::OpenFile: refused \"%s\", it leads outside \"%s\"\n", name.c_str(),
                  m_strBasePath.c_str());
        return nullptr;
    }
    std::FILE* stream = std::fopen((m_strBasePath + name).c_str(), "rb");
    // Null when the file cannot be opened. A non-null file is released through CloseFile.
    return stream ? new CDiskFile(stream) : nullptr;
}

void CDiskStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

bool CDiskStorage::FindMatching(CNamePattern& pattern, std::vector<std::string>* names)
{
    WIN32_FIND_DATAA entry;
    // "*" lists every entry, including "." and "..", and leaves the filtering to the pattern.
    const HANDLE find = FindFirstFileA((m_strBasePath + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    // With null names the call only reports whether the folder could be listed.
    if (names) {
        do {
            if (pattern.Matches(entry.cFileName))
                names->push_back(entry.cFileName);
        } while (!pattern.Spent() && FindNextFileA(find, &entry));
    }
    FindClose(find);
    return true;
}

int64_t CDiskStorage::GetFileTime(const std::string& name)
{
    if (!IsNameInsideFolder(name)) {
        LogPrintf(&g_Log, "CDiskStorage::GetFileTime: refused \"%s\", it leads outside \"%s\"\n", name.c_str(),
                  m_strBasePath.c_str());
        return 0;
    }
    struct _stat64 status;
    if (_stat64((m_strBasePath + name).c_str(), &status) != 0)
        return 0;
    // Modification time in seconds since the epoch. A refused or missing name also gives 0, so 0
    // cannot tell these cases apart.
    return status.st_mtime;
}

} // namespace Storage

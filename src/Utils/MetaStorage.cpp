/*
 * Combines child storages into one. A file opens from the first child that yields it, and the
 * child is recorded so that closing the file goes back to that child. Searches ask every child. A
 * file's time comes from the first child that reports a nonzero one.
 */
#include "Engine/MetaStorage.h"

#include <algorithm>

namespace Storage
{

void CMetaStorage::AddStorage(IStorage* storage, bool atFront)
{
    if (!storage)
        return;
    if (atFront)
        m_Children.insert(m_Children.begin(), storage);
    else
        m_Children.push_back(storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage)
{
    const auto child = std::find(m_Children.begin(), m_Children.end(), storage);
    if (child == m_Children.end())
        return;
    // Files still open through this child are closed before it is dropped, so no entry of
    // m_OpenFiles is left naming a removed child.
    for (auto open = m_OpenFiles.begin(); open != m_OpenFiles.end();) {
        if (open->second == storage) {
            storage->CloseFile(open->first);
            open = m_OpenFiles.erase(open);
        } else {
            ++open;
        }
    }
    m_Children.erase(std::remove(m_Children.begin(), m_Children.end(), storage), m_Children.end());
}

IStorageFile* CMetaStorage::OpenFile(const std::string& name)
{
    for (IStorage* child : m_Children) {
        if (IStorageFile* file = child->OpenFile(name)) {
            m_OpenFiles[file] = child;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file)
{
    const auto open = m_OpenFiles.find(file);
    if (open == m_OpenFiles.end())
        return;
    open->second->CloseFile(file);
    m_OpenFiles.erase(open);
}

bool CMetaStorage::FindMatching(CNamePattern& pattern, std::vector<std::string>* names)
{
    bool found = false;
    // The child's call comes before the "||" so that every child adds its names even after an
    // earlier child has matched.
    for (IStorage* child : m_Children)
        found = child->FindMatching(pattern, names) || found;
    return found;
}

int64_t CMetaStorage::GetFileTime(const std::string& name)
{
    for (IStorage* child : m_Children) {
        if (const int64_t time = child->GetFileTime(name))
            return time;
    }
    return 0;
}

} // namespace Storage

/*
 * Turns a pattern string into a CNamePattern and hands it to the storage's FindMatching.
 */
#include "Engine/IStorage.h"

#include "NamePattern.h"

namespace Storage
{

bool IStorage::FindFiles(const std::string& pattern, std::vector<std::string>* names)
{
    CNamePattern matcher(pattern);
    return FindMatching(matcher, names);
}

} // namespace Storage

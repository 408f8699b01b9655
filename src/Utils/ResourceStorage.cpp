#include "Engine/ResourceFile.h"
#include "Engine/ResourceStorage.h"

#include "NamePattern.h"

namespace Storage
{

IStorageFile* CResourceStorage::OpenFile(const std::string& name)
{
    const HRSRC info = FindResourceA(m_hModule, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!info)
        return nullptr;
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
    EnumResourceNamesA(module, type, &CResourceStorage::AddName, self);
    return TRUE;
}

BOOL CALLBACK CResourceStorage::AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR self)
{
    std::vector<std::string>& names = reinterpret_cast<CResourceStorage*>(self)->m_ResourceNames;
    if (IS_INTRESOURCE(name))
        names.push_back(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
    else
        names.push_back(name);
    return TRUE;
}

bool CResourceStorage::FindFiles(const std::string& pattern, std::vector<std::string>* names)
{
    if (m_ResourceNames.empty())
        EnumResourceTypesA(m_hModule, &CResourceStorage::AddTypeNames, reinterpret_cast<LONG_PTR>(this));
    const CNamePattern matcher(pattern);
    bool found = false;
    for (const std::string& name : m_ResourceNames) {
        if (!matcher.Matches(name))
            continue;
        if (!names)
            return true;
        names->push_back(name);
        found = true;
    }
    return found;
}

} // namespace Storage

/*
 * Wraps one effect file held in a storage. Construction checks whether the name exists on disk and
 * reads the header: the Name text and the Condition textures, parsed with pugixml. The file stays
 * open from ReadHeader until the destructor or the next ReadHeader. GetEffect builds the Effect
 * from that same open data on its first call and caches it. CheckModified compares the disk
 * modification time, and MatchesCondition compares texture names against the header.
 */
#include "Engine/EffectFile.h"

#include "Engine/Effect.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "Engine/LuaMetaText.h"
#include "Log.h"

#include <algorithm>

namespace {

// The value of the element's first text or CDATA child, else empty.
std::string NodeText(const pugi::xml_node& node)
{
    // Only the first child is looked at, so an element that opens with a comment yields empty
    // text.
    const pugi::xml_node child = node.first_child();
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
        return child.value();
    return std::string();
}

} // namespace

EffectFile::EffectFile(Storage::IStorage* storage, LuaHost* luaHost, const std::string& fileName)
    : m_pStorage(storage), m_pLuaHost(luaHost), m_strFileName(fileName)
{
    // When the name cannot be stat'ed on disk, m_bOnDisk is false and CheckModified always reports
    // no change.
    m_bOnDisk = _stat64(m_strFileName.c_str(), &m_FileStatus) == 0;
    ReadHeader();
}

EffectFile::~EffectFile()
{
    if (m_pFile)
        m_pStorage->CloseFile(m_pFile);
}

void EffectFile::ReadHeader()
{
    // ReadHeader may be called again. The previous file is closed and the cached effect dropped,
    // so the next GetEffect rebuilds it.
    if (m_pFile)
        m_pStorage->CloseFile(m_pFile);
    m_pFile = nullptr;
    m_pEffect.reset();
    m_strEffectName.clear();
    m_ConditionTextures.clear();
    m_pDocument = std::make_shared<pugi::xml_document>();
    m_pFile = m_pStorage->OpenFile(m_strFileName);
    if (!m_pFile) {
        LogPrintf(&g_Log, "EffectFile::ReadHeader: cannot open effect file %s\n", m_strFileName.c_str());
        return;
    }
    const uint32_t size = m_pFile->GetSize();
    // Every effect file's text may be a meta text: one longer than a meta text may be is not read.
    if (!CLuaMetaText::AcceptsLength(size, "EffectFile::ReadHeader", "effect file " + m_strFileName)) {
        m_pStorage->CloseFile(m_pFile);
        m_pFile = nullptr;
        return;
    }
    const void* data = m_pFile->GetData(size);
    // A failed or skipped load leaves the document empty; pugixml's null nodes then give an empty
    // name and no condition textures.
    if (data)
        m_pDocument->load_buffer(data, size);

    const pugi::xml_node root = m_pDocument->first_child();
    m_strEffectName = NodeText(root.child("Name"));
    for (const pugi::xml_node& texture : root.child("Condition").children("Texture"))
        m_ConditionTextures.push_back(NodeText(texture));
}

std::shared_ptr<Effect> EffectFile::GetEffect()
{
    // The cached effect is returned; it is null while no file is open.
    if (m_pEffect || !m_pFile)
        return m_pEffect;
    auto effect = std::make_shared<Effect>();
    effect->SetLuaHost(m_pLuaHost);
    effect->SetSourceName(m_strFileName);
    const uint32_t size = m_pFile->GetSize();
    const char* data = static_cast<const char*>(m_pFile->GetData(size));
    // The effect is cached even when ReadSource fails.
    effect->ReadSource(data, data ? size : 0);
    m_pEffect = effect;
    return m_pEffect;
}

bool EffectFile::CheckModified()
{
    if (!m_bOnDisk)
        return false;
    struct _stat64 status = {};
    // The baseline is replaced on every call, so each change of modification time is reported
    // exactly once.
    _stat64(m_strFileName.c_str(), &status);
    const bool changed = status.st_mtime != m_FileStatus.st_mtime;
    m_FileStatus = status;
    return changed;
}

bool EffectFile::MatchesCondition(const std::vector<std::string>& names) const
{
    // Each given name must be among the condition textures, and the counts must match. With names
    // {a, a} and textures {a, b}, the result is true.
    if (names.size() != m_ConditionTextures.size())
        return false;
    for (const std::string& name : names)
        if (std::find(m_ConditionTextures.begin(), m_ConditionTextures.end(), name) == m_ConditionTextures.end())
            return false;
    return true;
}

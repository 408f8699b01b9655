// EffectFile: one effect file the effect manager listed, its header (effect name and condition
// textures, read with pugixml) and the effect parsed from it on first request. It keeps the
// storage file open while it exists; it never chooses between files.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

class Effect;
class LuaHost;

namespace Storage {
class IStorage;
class IStorageFile;
} // namespace Storage

class EffectFile
{
public:
    // Takes the file's status and reads its header.
    EffectFile(Storage::IStorage* storage, LuaHost* luaHost, const std::string& fileName);
    // Closes the file through its storage.
    ~EffectFile();
    EffectFile(const EffectFile&) = delete;
    EffectFile& operator=(const EffectFile&) = delete;

    // Re-opens the file and reads its header; the parsed effect is dropped. A file that no
    // longer opens leaves an empty header.
    void ReadHeader();
    // The effect, parsed on the first call after the header was read; empty without a file.
    std::shared_ptr<Effect> GetEffect();
    // For a file on disk: true when its modification time changed since the last check.
    bool CheckModified();
    // Same count, and every name is among the condition textures.
    bool MatchesCondition(const std::vector<std::string>& names) const;

    const std::string& GetFileName() const { return m_strFileName; }
    const std::string& GetEffectName() const { return m_strEffectName; }
    const std::vector<std::string>& GetConditionTextures() const { return m_ConditionTextures; }
    bool IsOnDisk() const { return m_bOnDisk; }

private:
    Storage::IStorage* m_pStorage;
    Storage::IStorageFile* m_pFile = nullptr;
    LuaHost* m_pLuaHost;
    std::string m_strFileName;
    std::string m_strEffectName;
    std::vector<std::string> m_ConditionTextures;
    std::shared_ptr<Effect> m_pEffect;
    std::shared_ptr<pugi::xml_document> m_pDocument;
    struct _stat64 m_FileStatus = {};
    bool m_bOnDisk = false;
};

#include "Engine/EffectManager.h"

#include "BoundedExpression.h"
#include "Engine/Effect.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaMetaText.h"
#include "Log.h"
#include "PatternAllowance.h"

#include <algorithm>

namespace {

EffectManager* g_pEffectManager = nullptr;

} // namespace

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage)
{
    if (!g_pEffectManager)
        g_pEffectManager = new EffectManager(storage);
    return g_pEffectManager;
}

EffectManager* EffectManager::GetExistingInstance()
{
    return g_pEffectManager;
}

void EffectManager::DestroyInstance()
{
    delete g_pEffectManager;
    g_pEffectManager = nullptr;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_pStorage(storage)
{
    LuaBlockEnvironment& environment = LuaBlockEnvironment::Instance();
    environment.SetModuleStorage(storage);
    environment.ClearSearchPatterns();
    environment.AddSearchPattern("?.lua");
    environment.AddSearchPattern("?");
    m_LuaHost.SetVariableTableName("Variable");
    m_LuaHost.RegisterFunction(&LuaBlockEnvironment::PrintToLog, "PrintToLog");
    m_LuaHost.RegisterFunction(&LuaBlockEnvironment::LoadLuaLibraries, "require");
    m_LuaHost.RegisterFunction(&LuaBlockEnvironment::Print, "print");
}

EffectManager::~EffectManager()
{
    m_CompiledMetaEffects.clear();
    m_Files.clear();
    LuaBlockEnvironment::Instance().SetModuleStorage(nullptr);
}

void EffectManager::LoadEffectFileList()
{
    if (m_bFilesListed)
        return;
    m_bFilesListed = true;
    std::vector<std::string> names;
    m_pStorage->FindFiles(".*\\.xml", &names);
    for (const std::string& name : names)
        m_Files.push_back(std::make_unique<EffectFile>(m_pStorage, &m_LuaHost, name));
}

EffectFile* EffectManager::FindFile(const std::vector<std::string>& mapNames, const std::string& pattern)
{
    // A pattern comes from a material's script or file: one lookup gets a call's work, and all
    // lookups of one pattern together a list file's.
    std::int64_t& used = m_PatternUnitsUsed[pattern];
    const std::int64_t units = std::min(CPatternAllowance::kCallUnits, CPatternAllowance::kFileUnits - used);
    CPatternAllowance allowance(units);
    CBoundedExpression expression;
    std::string refusal;
    EffectFile* found = nullptr;
    if (allowance.Compile(pattern, &expression, &refusal)) {
        for (const auto& file : m_Files) {
            if (allowance.Matches(expression, file->GetEffectName()) && file->MatchesCondition(mapNames)) {
                found = file.get();
                break;
            }
            if (allowance.Spent())
                break;
        }
    }
    // A lookup cut by what all of them had left ends them all.
    used = allowance.Spent() && units < CPatternAllowance::kCallUnits ? CPatternAllowance::kFileUnits
                                                                       : used + units - allowance.Left();
    if (!allowance.Spent()) {
        if (!expression.IsValid() && m_ReportedPatterns.insert(pattern).second)
            LogPrintf(&g_Log, "EffectManager::FindEffect: invalid name pattern \"%s\": %s\n", pattern.c_str(),
                      refusal.c_str());
    } else if (units < CPatternAllowance::kCallUnits) {
        // Logged by the lookup that spent the last of it; later ones find nothing at once.
        if (units > 0)
            LogPrintf(&g_Log,
                      "EffectManager::FindEffect: the name pattern \"%.255s\" has spent the work allowed for all "
                      "its lookups; it finds no more effects\n",
                      pattern.c_str());
    } else if (m_ReportedPatterns.insert(pattern).second) {
        LogPrintf(&g_Log,
                  "EffectManager::FindEffect: the name pattern \"%.255s\" has spent the work allowed for one "
                  "lookup; its lookups end there\n",
                  pattern.c_str());
    }
    return found;
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& mapNames, const std::string& namePattern)
{
    LoadEffectFileList();
    EffectFile* file = nullptr;
    if (!m_strMaterialSetName.empty())
        file = FindFile(mapNames, m_strMaterialSetName + "\\." + namePattern);
    if (!file)
        file = FindFile(mapNames, namePattern);
    return file ? file->GetEffect().get() : nullptr;
}

Effect* EffectManager::GetWaterDepthEffect()
{
    LoadEffectFileList();
    for (const std::string& name : {m_strMaterialSetName + ".WaterDepth", std::string("WaterDepth")})
        for (const auto& file : m_Files)
            if (file->GetEffectName() == name)
                return file->GetEffect().get();
    return nullptr;
}

std::shared_ptr<Effect> EffectManager::LoadEffect(const std::string& fileName)
{
    auto effect = std::make_shared<Effect>();
    Storage::IStorageFile* file = m_pStorage->OpenFile(fileName);
    if (!file)
        return effect;
    const uint32_t size = file->GetSize();
    bool loaded = false;
    if (CLuaMetaText::AcceptsLength(size, "EffectManager::LoadEffect", "effect file " + fileName)) {
        const char* data = static_cast<const char*>(file->GetData(size));
        effect->SetLuaHost(&m_LuaHost);
        effect->SetSourceName(fileName);
        loaded = effect->ReadSource(data, data ? size : 0);
    }
    m_pStorage->CloseFile(file);
    return loaded ? effect : nullptr;
}

Effect* EffectManager::FindCompiledMetaEffect(const std::string& sourceName,
                                              const std::map<std::string, int32_t>& values)
{
    const auto it = m_CompiledMetaEffects.find({sourceName, values});
    return it != m_CompiledMetaEffects.end() ? it->second.get() : nullptr;
}

void EffectManager::AddCompiledMetaEffect(const std::string& sourceName, const std::map<std::string, int32_t>& values,
                                          const Effect& effect)
{
    m_CompiledMetaEffects[{sourceName, values}] = std::make_unique<Effect>(effect);
}

uint64_t EffectManager::GetMetaEffectTimeUsed(const std::string& sourceName) const
{
    const auto it = m_MetaEffectTimes.find(sourceName);
    return it != m_MetaEffectTimes.end() ? it->second : 0;
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_strMaterialSetName.empty())
        LogPrintf(&g_Log, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                          "won't be changed.\n");
    m_strMaterialSetName = name;
}

void EffectManager::UpdateChangedEffectFiles()
{
    std::vector<EffectFile*> changed;
    for (const auto& file : m_Files) {
        if (file->CheckModified()) {
            LogPrintf(&g_Log, "Update effect file: %s\n", file->GetFileName().c_str());
            changed.push_back(file.get());
        }
    }
    if (changed.empty())
        return;
    m_CompiledMetaEffects.clear();
    for (EffectFile* file : changed) {
        m_RefusedMetaEffects.erase(file->GetFileName());
        m_MetaEffectTimes.erase(file->GetFileName());
        file->ReadHeader();
        NotifyAll(file->GetEffect());
    }
}

/*
 * Keeps one process-wide manager of the effect files held in storage. It lists the XML files once,
 * finds an effect by matching a name template against each file's effect name and map condition,
 * loads effect sources into Effect objects that share one Lua host, and caches compiled meta
 * effects by source name and value map. Template lookups draw on a shared work allowance: each
 * call may spend a per-call amount taken from a pool that UpdateChangedEffectFiles refills.
 * GetExistingInstance returns null until GetInstance has run, and DestroyInstance detaches the
 * shared Lua environment from the storage.
 */
#include "Engine/EffectManager.h"

#include "BoundedExpression.h"
#include "Engine/Effect.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "Engine/LuaBlockBudget.h"
#include "Engine/LuaBlockEnvironment.h"
#include "Engine/LuaMetaText.h"
#include "Log.h"
#include "PatternAllowance.h"

#include <algorithm>

namespace {

// The single instance: null before the first GetInstance and after DestroyInstance.
EffectManager* g_pEffectManager = nullptr;

} // namespace

// Only the first call builds the manager, so the storage passed to any later call is ignored.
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
    // Resetting the pointer lets a later GetInstance build a new manager instead of handing out
    // the deleted one.
    g_pEffectManager = nullptr;
}

// The template pool starts full, with the allowance for a whole file.
EffectManager::EffectManager(Storage::IStorage* storage)
    : m_pStorage(storage), m_nTemplateUnitsLeft(CPatternAllowance::kFileUnits)
{
    // The Lua environment is shared, so building a manager points module loading at this storage
    // and discards any search patterns set before.
    LuaBlockEnvironment& environment = LuaBlockEnvironment::Instance();
    environment.SetModuleStorage(storage);
    environment.ClearSearchPatterns();
    // A module name is tried first with ".lua" appended, then exactly as written.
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
    // Detaching the storage keeps the shared Lua environment from reading through a pointer whose
    // owner is going away.
    LuaBlockEnvironment::Instance().SetModuleStorage(nullptr);
}

void EffectManager::LoadEffectFileList()
{
    // Files are listed only once, so XML files added to storage later are never seen by lookups.
    if (m_bFilesListed)
        return;
    m_bFilesListed = true;
    std::vector<std::string> names;
    // Every matching file becomes an EffectFile that shares this manager's storage and Lua host.
    m_pStorage->FindFiles(".*\\.xml", &names);
    for (const std::string& name : names)
        m_Files.push_back(std::make_unique<EffectFile>(m_pStorage, &m_LuaHost, name));
}

EffectFile* EffectManager::FindFile(const std::vector<std::string>& mapNames, const std::string& pattern)
{
    // A name template comes from a material's script or file: one lookup gets a call's work, and
    // the lookups of every template together a list file's, however each is written. A template
    // is compiled on its first lookup only; a text longer than a template may be is kept by its
    // first characters past that length, which refuse it all the same.
    const std::int64_t units = std::min(CPatternAllowance::kCallUnits, m_nTemplateUnitsLeft);
    // The call's budget is the smaller of the per-call amount and what the pool has left, so a
    // pool with only part of a call's amount left gives this call only that part.
    if (units <= 0)
        return nullptr;
    CPatternAllowance allowance(units);
    const std::string key = pattern.substr(0, CPatternAllowance::kMaxTextLength + 1);
    auto compiled = m_Templates.find(key);
    if (compiled == m_Templates.end()) {
        CBoundedExpression expression;
        std::string refusal;
        // A refusal is logged only when the allowance did not run out; an invalid template is
        // still cached, so it is neither recompiled nor logged again.
        if (!allowance.Compile(key, &expression, &refusal) && !allowance.Spent())
            LogPrintf(&g_Log, "EffectManager::FindEffect: invalid name pattern \"%.255s\": %s\n", key.c_str(),
                      refusal.c_str());
        if (!allowance.Spent()) {
            // Each kept template holds its matcher's memory: their number is bounded.
            if (m_Templates.size() >= kMaxKeptTemplates)
                m_Templates.clear();
            compiled = m_Templates.emplace(key, std::move(expression)).first;
        }
    }
    EffectFile* found = nullptr;
    // Files are tried in listing order, and the first whose name matches the template and whose
    // condition accepts the map names wins.
    if (compiled != m_Templates.end() && compiled->second.IsValid())
        for (const auto& file : m_Files) {
            if (allowance.Matches(compiled->second, file->GetEffectName()) && file->MatchesCondition(mapNames)) {
                found = file.get();
                break;
            }
            // The check comes after the match test, so a match on the file that used up the
            // allowance is still returned.
            if (allowance.Spent())
                break;
        }
    // The pool is charged only for what this call used, the budget minus what the allowance has
    // left.
    m_nTemplateUnitsLeft -= units - allowance.Left();
    if (!allowance.Spent())
        return found;
    // A budget below the per-call amount means this call held the last of the pool.
    if (units < CPatternAllowance::kCallUnits) {
        // The last of what all lookups may spend: every later lookup finds nothing at once.
        m_nTemplateUnitsLeft = 0;
        LogPrintf(&g_Log,
                  "EffectManager::FindEffect: the name templates have spent the work allowed for all their "
                  "lookups at \"%.255s\"; no more effects are found\n",
                  key.c_str());
    } else if (m_ReportedPatterns.insert(key).second) {
        LogPrintf(&g_Log,
                  "EffectManager::FindEffect: the name pattern \"%.255s\" has spent the work allowed for one "
                  "lookup; its lookups end there\n",
                  key.c_str());
    }
    return found;
}

// With material set "Snow" and pattern "Rock.*", "Snow\\.Rock.*" is tried first, where the escaped
// dot matches only a literal dot, and then "Rock.*". Each attempt spends its own allowance.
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
    // Exact names, not templates, so no allowance is spent; the set-qualified name is searched
    // across all files before the plain one.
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
    // A file that cannot be opened yields an empty Effect, while a refused length or a failed read
    // yields null.
    if (!file)
        return effect;
    const uint32_t size = file->GetSize();
    bool loaded = false;
    if (CLuaMetaText::AcceptsLength(size, "EffectManager::LoadEffect", "effect file " + fileName)) {
        const char* data = static_cast<const char*>(file->GetData(size));
        effect->SetLuaHost(&m_LuaHost);
        effect->SetSourceName(fileName);
        // A null data pointer is passed with length 0, so ReadSource never gets a size for missing
        // data.
        loaded = effect->ReadSource(data, data ? size : 0);
    }
    // Runs on every path once the file is open, whether or not it was read.
    m_pStorage->CloseFile(file);
    return loaded ? effect : nullptr;
}

Effect* EffectManager::FindCompiledMetaEffect(const std::string& sourceName,
                                              const std::map<std::string, int32_t>& values)
{
    // The key is the source name together with the whole value map, so the same source with any
    // value changed is a separate entry.
    const auto it = m_CompiledMetaEffects.find({sourceName, values});
    return it != m_CompiledMetaEffects.end() ? it->second.get() : nullptr;
}

void EffectManager::AddCompiledMetaEffect(const std::string& sourceName, const std::map<std::string, int32_t>& values,
                                          const Effect& effect)
{
    // Stores a copy and replaces any entry that already has the same key.
    m_CompiledMetaEffects[{sourceName, values}] = std::make_unique<Effect>(effect);
}

uint64_t EffectManager::GetMetaEffectTimeUsed(const std::string& sourceName) const
{
    const auto it = m_MetaEffectTimes.find(sourceName);
    // A source with no recorded time reads as 0.
    return it != m_MetaEffectTimes.end() ? it->second : 0;
}

void EffectManager::SetProcessorClock(const ProcessorClock* clock)
{
    m_pClock = clock;
    // The clock is also handed to LuaBlockBudget, which keeps it for all Lua blocks.
    LuaBlockBudget::SetClock(clock);
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_strMaterialSetName.empty())
        LogPrintf(&g_Log, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                          "won't be changed.\n");
    // The new name applies only to later lookups; effects already found are kept.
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
    // Every compiled meta effect is dropped, not only those built from the changed files.
    m_CompiledMetaEffects.clear();
    // The materials look their effects up again: a new piece of work for the templates.
    m_nTemplateUnitsLeft = CPatternAllowance::kFileUnits;
    for (EffectFile* file : changed) {
        // Refusal and time records are cleared per file, so the reread source starts over.
        m_RefusedMetaEffects.erase(file->GetFileName());
        m_MetaEffectTimes.erase(file->GetFileName());
        // The header is reread before NotifyAll, so whatever it notifies sees the new contents.
        file->ReadHeader();
        NotifyAll(file->GetEffect());
    }
}

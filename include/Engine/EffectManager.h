// EffectManager: the process-wide registry of effect files. It lists the storage's ".xml" files
// once, reads their headers, parses an effect on first request, picks the effect for a map set
// and a name pattern, caches compiled meta effects and owns the Lua host their blocks run in.
// It never draws and never compiles a meta effect itself.
#pragma once

#include "Engine/EffectFile.h"
#include "Engine/EffectUpdateManager.h"
#include "BoundedExpression.h"
#include "Engine/LuaHost.h"
#include "Engine/ProcessorClock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Effect;

namespace Storage {
class IStorage;
}

// A meta effect's source name and the static-variable values it was compiled with.
struct MetaEffectKey
{
    std::string sourceName;
    std::map<std::string, int32_t> values;

    bool operator<(const MetaEffectKey& other) const
    {
        return sourceName != other.sourceName ? sourceName < other.sourceName : values < other.values;
    }
};

class EffectManager : public EffectUpdateManager
{
public:
    // The manager, created over the storage on the first call.
    static EffectManager* GetInstance(Storage::IStorage* storage);
    // The manager when one exists, else null.
    static EffectManager* GetExistingInstance();
    static void DestroyInstance();

    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager() override;

    // Lists the storage's effect files and reads their headers, once.
    void LoadEffectFileList();
    // The first file whose effect name matches the set-specific pattern, then the pattern itself,
    // with exactly the given maps as conditions; null when none does.
    Effect* FindEffect(const std::vector<std::string>& mapNames, const std::string& namePattern);
    Effect* GetWaterDepthEffect();
    std::shared_ptr<Effect> LoadEffect(const std::string& fileName);

    Effect* FindCompiledMetaEffect(const std::string& sourceName, const std::map<std::string, int32_t>& values);
    // Stores a copy, replacing one stored under the same key.
    void AddCompiledMetaEffect(const std::string& sourceName, const std::map<std::string, int32_t>& values,
                               const Effect& effect);
    size_t GetCompiledMetaEffectCount() const { return m_CompiledMetaEffects.size(); }
    // Meta effect files whose Lua blocks ran into a bound in a material's compile: materials
    // refuse them from then on without running them. A changed file is run again.
    void RefuseMetaEffect(const std::string& sourceName) { m_RefusedMetaEffects.insert(sourceName); }
    bool IsMetaEffectRefused(const std::string& sourceName) const { return m_RefusedMetaEffects.count(sourceName) > 0; }
    // The processor time (the clock's 100-nanosecond units) every compile of a meta effect file
    // used so far, whichever material made it: the runs of its Lua blocks and the reading of the
    // texts they generated. The compiles of one file share the blocks' time limit, so that many
    // materials on it cost no more than one. A changed file starts again from none.
    uint64_t GetMetaEffectTimeUsed(const std::string& sourceName) const;
    void AddMetaEffectTimeUsed(const std::string& sourceName, uint64_t time) { m_MetaEffectTimes[sourceName] += time; }
    // The clock the compiles of meta effects are timed on, the blocks' budget's too
    // (LuaBlockBudget::SetClock); null restores the calling thread's own.
    void SetProcessorClock(const ProcessorClock* clock);
    const ProcessorClock& GetProcessorClock() const { return m_pClock ? *m_pClock : m_ThreadClock; }

    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_strMaterialSetName; }
    // Reloads the effect files changed on disk and notifies the observers. Nothing in the program
    // calls it: effect files are read once a run.
    void UpdateChangedEffectFiles();
    LuaHost& GetLuaHost() { return m_LuaHost; }
    const std::vector<std::unique_ptr<EffectFile>>& GetFiles() const { return m_Files; }

private:
    void ClearCompiledMetaEffects();
    // Effect files whose name matches the pattern as a whole and whose conditions are the maps.
    EffectFile* FindFile(const std::vector<std::string>& mapNames, const std::string& pattern);

    std::vector<std::unique_ptr<EffectFile>> m_Files;
    bool m_bFilesListed = false;
    Storage::IStorage* m_pStorage;
    LuaHost m_LuaHost;
    std::map<MetaEffectKey, std::unique_ptr<Effect>> m_CompiledMetaEffects;
    std::string m_strMaterialSetName;
    std::set<std::string> m_ReportedPatterns;
    // The name templates compiled so far, a refused one as an invalid expression, at most
    // kMaxKeptTemplates of them; and what the lookups of all templates may still spend: one list
    // file's work, CPatternAllowance::kFileUnits, for the whole run (UpdateChangedEffectFiles
    // would renew it, but nothing in the program calls that).
    static constexpr std::size_t kMaxKeptTemplates = 64;
    std::map<std::string, CBoundedExpression> m_Templates;
    std::int64_t m_nTemplateUnitsLeft;
    std::set<std::string> m_RefusedMetaEffects;
    std::map<std::string, uint64_t> m_MetaEffectTimes;
    const ProcessorClock m_ThreadClock;
    const ProcessorClock* m_pClock = nullptr;
};

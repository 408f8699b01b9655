// The process-wide state that the Lua blocks of effect text share with their native functions
// (print buffer, current block and source name, static variables read and missed, modules
// loaded, module search patterns and storage), and those functions. One run at a time, on the
// render thread; it owns none of the maps or storages it points at.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Storage {
class IStorage;
}
class CPatternAllowance;

// Static variables a run reads: name to the location of its value (null reads as 0).
using LuaStaticVariables = std::map<std::string, const int32_t*>;

class LuaBlockEnvironment
{
public:
    // The most text the blocks of one text may print, and write to the log through PrintToLog,
    // together; more raises a Lua error that ends the block.
    static constexpr std::size_t kMaxPrintBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxLogBytes = 64 * 1024;
    // The longest module name require takes, a file name's most: the storages compile and
    // match the expanded path as a pattern by recursion, and a far longer name exhausts the
    // stack. A longer one raises a Lua error that ends the block.
    static constexpr std::size_t kMaxModuleNameBytes = 255;
    // The most names the blocks of one text may read through the variable table that the
    // static-variable map lacks, and their bytes together: the names are kept outside the Lua
    // state's memory ceiling and become the material's static variables. Once a name would pass
    // either, logged once, every further read of the table raises a Lua error that ends the block.
    static constexpr std::size_t kMaxVariableNames = 1024;
    static constexpr std::size_t kMaxVariableNameBytes = 64 * 1024;

    static LuaBlockEnvironment& Instance();

    // Set up by the effect manager.
    void AddSearchPattern(const std::string& pattern) { m_SearchPatterns.push_back(pattern); }
    void ClearSearchPatterns() { m_SearchPatterns.clear(); }
    void SetModuleStorage(Storage::IStorage* storage) { m_pModuleStorage = storage; }
    // The effect file being compiled, shown by PrintToLog.
    void SetSourceName(const std::string& name) { m_strSourceName = name; }
    const std::string& GetSourceName() const { return m_strSourceName; }

    // A run: nothing loaded, missed, printed or logged yet, static variables read from the map
    // (none: null).
    void BeginRun(const LuaStaticVariables* variables);
    void EndRun() { m_pStaticVariables = nullptr; }
    // A block: the print buffer emptied.
    void BeginBlock(int index);
    const std::string& GetPrintBuffer() const { return m_strPrintBuffer; }
    const std::set<std::string>& GetAccessedVariables() const { return m_AccessedVariables; }
    // True once a block of this run went past a bound above (bytes printed or logged, names
    // read).
    bool RanIntoBound() const { return m_bRanIntoBound; }

    // The native functions the blocks see. Print, PrintToLog and LoadLuaLibraries (as
    // "require") take strings or numbers, else raise "incorrect argument"; VariableIndex is the
    // lookup of the variable table's metatable.
    static int Print(lua_State* state);
    static int PrintToLog(lua_State* state);
    // The names of one require call are name patterns whose searches share one call's work
    // (CPatternAllowance::kCallUnits), however many they are: once it is spent, one log line names
    // the name it ran out at, the modules found up to there are loaded and nothing more is
    // searched. Before each name the block's work and time are checked: once they are spent the
    // call raises that error. A module's own require is a call of its own, with an allowance of
    // its own: the module runs as Lua in between, whose compile and calls check the block's time,
    // and LuaBlockBudget::EnterNested bounds how deep modules nest.
    static int LoadLuaLibraries(lua_State* state);
    static int VariableIndex(lua_State* state);

private:
    LuaBlockEnvironment() = default;

    // The value of a static variable of this run; a name the map lacks is noted and reads 0.
    int32_t ReadStaticVariable(const std::string& name);
    // How a require call ends: loaded (as far as its allowance went), or with the error its
    // caller raises from a frame that holds no C++ objects.
    enum class RequireEnd
    {
        Loaded,
        IncorrectArgument,
        NameTooLong,
        TooDeep,
        BlockSpent
    };
    RequireEnd LoadModules(lua_State* state);
    // Runs every module file of every search pattern for the name once per run, the searches
    // paid from the call's allowance; a search it cannot pay for is not marked as done. False
    // when a module's run was refused (LuaBlockBudget::EnterNested): the caller raises the error.
    bool LoadModule(lua_State* state, const std::string& name, CPatternAllowance* allowance);
    bool RunModuleFile(lua_State* state, const std::string& fileName);

    std::string m_strPrintBuffer;
    std::size_t m_nPrintedBytes = 0;
    std::size_t m_nLoggedBytes = 0;
    int m_nCurrentBlock = 0;
    std::string m_strSourceName;
    const LuaStaticVariables* m_pStaticVariables = nullptr;
    std::set<std::string> m_AccessedVariables;
    std::size_t m_nAccessedVariableBytes = 0;
    bool m_bVariableNamesFull = false;
    bool m_bRanIntoBound = false;
    std::set<std::string> m_LoadedLibraries;
    std::vector<std::string> m_SearchPatterns;
    Storage::IStorage* m_pModuleStorage = nullptr;
};

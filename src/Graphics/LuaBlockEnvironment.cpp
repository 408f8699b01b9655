/*
 * Keeps one shared environment for the Lua blocks of a text and supplies the C functions those
 * blocks call to print, write to the log, require modules and read static variables. BeginRun
 * resets the per-text counters and sets the variable table. BeginBlock, called before each block,
 * sets the block index used in log lines and empties the print buffer, so every byte and name
 * bound spans all blocks of a run. Require and variable reads leave their work to helpers that
 * return plain values, so their errors are raised only after those helpers' C++ objects are gone.
 */
#include "Engine/LuaBlockEnvironment.h"

#include "Engine/IStorage.h"
#include "Engine/LuaBlockBudget.h"
#include "Log.h"
#include "NamePattern.h"
#include "PatternAllowance.h"

#include <vector>

// Under MinGW a Lua error raised inside a C function skips the destructors of that function's
// C++ objects: every function below raises its error only from a frame that holds none, after
// the helpers that own strings and buffers have returned.

namespace {

const char kIncorrectArgument[] = "incorrect argument";

} // namespace

// A function-local static, created on first use; the Lua C functions reach it through here because
// they receive only the lua_State.
LuaBlockEnvironment& LuaBlockEnvironment::Instance()
{
    static LuaBlockEnvironment environment;
    return environment;
}

// Runs once per text before its blocks, so every bound below counts afresh. The variable table is
// kept only as a pointer, so it must stay valid while the blocks run.
void LuaBlockEnvironment::BeginRun(const LuaStaticVariables* variables)
{
    m_LoadedLibraries.clear();
    m_AccessedVariables.clear();
    m_nAccessedVariableBytes = 0;
    m_bVariableNamesFull = false;
    m_bRanIntoBound = false;
    m_nPrintedBytes = 0;
    m_nLoggedBytes = 0;
    m_pStaticVariables = variables;
}

// Only the print buffer is per block; m_nPrintedBytes is left alone, so the print bound spans all
// blocks of the text.
void LuaBlockEnvironment::BeginBlock(int index)
{
    m_nCurrentBlock = index;
    m_strPrintBuffer.clear();
}

int LuaBlockEnvironment::Print(lua_State* state)
{
    // Each argument (string or number, since lua_isstring accepts both) is appended with no
    // separator. The bound is tested as a subtraction, which cannot wrap because m_nPrintedBytes
    // never passes kMaxPrintBytes. If the bound were 100 with 90 bytes printed, a 10-byte argument
    // fits and an 11-byte one raises, while earlier arguments of the same call stay in the buffer.
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (!lua_isstring(state, i))
            return luaL_error(state, kIncorrectArgument);
        std::size_t length = 0;
        const char* text = lua_tolstring(state, i, &length);
        LuaBlockEnvironment& environment = Instance();
        if (length > kMaxPrintBytes - environment.m_nPrintedBytes) {
            environment.m_bRanIntoBound = true;
            return luaL_error(state, "print buffer full: the blocks of a text print at most %d bytes",
                              static_cast<int>(kMaxPrintBytes));
        }
        environment.m_nPrintedBytes += length;
        environment.m_strPrintBuffer.append(text, length);
    }
    return 0;
}

int LuaBlockEnvironment::PrintToLog(lua_State* state)
{
    // Uses the same bound scheme as Print, counted against kMaxLogBytes, and each argument becomes
    // its own log entry headed by the source name and block index. The entry is written with %s,
    // so it ends at the argument's first zero byte even though its whole length is counted.
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (!lua_isstring(state, i))
            return luaL_error(state, kIncorrectArgument);
        std::size_t length = 0;
        const char* text = lua_tolstring(state, i, &length);
        LuaBlockEnvironment& environment = Instance();
        if (length > kMaxLogBytes - environment.m_nLoggedBytes) {
            environment.m_bRanIntoBound = true;
            return luaL_error(state, "log full: the blocks of a text write at most %d bytes to the log",
                              static_cast<int>(kMaxLogBytes));
        }
        environment.m_nLoggedBytes += length;
        LogPrintf(&g_Log, "%s(%i) ", environment.m_strSourceName.c_str(), environment.m_nCurrentBlock);
        LogPrintf(&g_Log, "- %s \n", text);
    }
    return 0;
}

int LuaBlockEnvironment::LoadLuaLibraries(lua_State* state)
{
    // The search runs in LoadModules, whose allowance and strings are destroyed before this switch
    // raises. Loaded, including a stop because the allowance was spent, returns no values.
    switch (Instance().LoadModules(state)) {
    case RequireEnd::IncorrectArgument:
        return luaL_error(state, kIncorrectArgument);
    case RequireEnd::NameTooLong:
        return luaL_error(state, "module name too long: require takes names of at most %d characters",
                          static_cast<int>(kMaxModuleNameBytes));
    case RequireEnd::TooDeep:
        return LuaBlockBudget::RaiseTooDeep(state);
    case RequireEnd::BlockSpent:
        return LuaBlockBudget::RaiseSpent(state);
    case RequireEnd::Loaded:
        break;
    }
    return 0;
}

LuaBlockEnvironment::RequireEnd LuaBlockEnvironment::LoadModules(lua_State* state)
{
    // Every name of the call is a name pattern: their searches share one call's work, however
    // many names the call is given.
    CPatternAllowance allowance(CPatternAllowance::kCallUnits);
    // Names are taken one at a time: a bad argument or an over-long name ends the call, and
    // modules already run for earlier names stay loaded.
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (!lua_isstring(state, i))
            return RequireEnd::IncorrectArgument;
        std::size_t length = 0;
        const char* text = lua_tolstring(state, i, &length);
        if (length > kMaxModuleNameBytes)
            return RequireEnd::NameTooLong;
        const std::string name(text, length);
        // The modules run so far may have spent the block's work or time.
        if (LuaBlockBudget::IsSpent())
            return RequireEnd::BlockSpent;
        // LoadModule fails only when a module's nested run could not be entered.
        if (!LoadModule(state, name, &allowance))
            return RequireEnd::TooDeep;
        // Spending the allowance is not an error here; the call logs it and returns Loaded.
        if (allowance.Spent()) {
            LogPrintf(&g_Log,
                      "Error LoadLuaLibraries: require has spent the work allowed for one call at its name %d of %d, "
                      "\"%.255s\"; the modules found before are loaded, the rest is not searched\n",
                      i, count, name.c_str());
            break;
        }
    }
    return RequireEnd::Loaded;
}

int LuaBlockEnvironment::VariableIndex(lua_State* state)
{
    // Reads key 2 as an index function would, and a key that is neither string nor number is
    // handed back itself. Numbers pass lua_isstring and are looked up by their text form.
    if (!lua_isstring(state, 2)) {
        lua_pushvalue(state, 2);
        return 1;
    }
    LuaBlockEnvironment& environment = Instance();
    // The std::string built for this call is destroyed before luaL_error can run. Once the name
    // bound has been hit, every later string read raises, even for a name the table has, because
    // the flag is tested after the lookup.
    const int32_t value = environment.ReadStaticVariable(lua_tostring(state, 2));
    if (environment.m_bVariableNamesFull)
        return luaL_error(state,
                          "too many variable names: the blocks of a text read at most %d names the material lacks, "
                          "of %d bytes together",
                          static_cast<int>(kMaxVariableNames), static_cast<int>(kMaxVariableNameBytes));
    lua_pushnumber(state, value);
    return 1;
}

int32_t LuaBlockEnvironment::ReadStaticVariable(const std::string& name)
{
    // A name that is in the table with a null pointer reads as 0.
    if (m_pStaticVariables) {
        const auto found = m_pStaticVariables->find(name);
        if (found != m_pStaticVariables->end())
            return found->second ? *found->second : 0;
    }
    // A name missing from the table is recorded once, and an already recorded name never trips the
    // bound. A new name trips it when kMaxVariableNames are recorded or when its length would pass
    // the byte bound, again tested by subtraction so the sum cannot wrap. The flag stays set until
    // the next BeginRun.
    if (!m_bVariableNamesFull && !m_AccessedVariables.count(name) &&
        (m_AccessedVariables.size() >= kMaxVariableNames ||
         name.size() > kMaxVariableNameBytes - m_nAccessedVariableBytes)) {
        LogPrintf(&g_Log,
                  "Error LuaBlockEnvironment: the blocks of %s read more than %d variable names the material lacks, "
                  "or more than %d bytes of them; each further read fails its block\n",
                  m_strSourceName.c_str(), static_cast<int>(kMaxVariableNames),
                  static_cast<int>(kMaxVariableNameBytes));
        m_bVariableNamesFull = true;
        m_bRanIntoBound = true;
    }
    if (!m_bVariableNamesFull && m_AccessedVariables.insert(name).second)
        m_nAccessedVariableBytes += name.size();
    // Missing names read as 0 whether or not they were recorded.
    return 0;
}

bool LuaBlockEnvironment::LoadModule(lua_State* state, const std::string& name, CPatternAllowance* allowance)
{
    // The name is as long as an outside pattern may be at most, and each search pattern around
    // it is ours.
    for (const std::string& pattern : m_SearchPatterns) {
        if (allowance->Spent())
            return true;
        std::string path;
        std::size_t longest = 0;
        // Each '?' is replaced by the name, and longest is the path length for a name of the
        // largest allowed size. For example, pattern lib/?.lua with name x gives lib/x.lua and
        // longest = 8 + kMaxModuleNameBytes.
        for (const char c : pattern) {
            if (c == '?') {
                path += name;
                longest += kMaxModuleNameBytes;
            } else {
                path += c;
                ++longest;
            }
        }
        // A path already searched in this run is skipped, so requiring the same name twice, or a
        // module requiring its own name, runs nothing again. The path is recorded even when there
        // is no storage.
        if (!m_LoadedLibraries.insert(path).second || !m_pModuleStorage)
            continue;
        std::vector<std::string> files;
        Storage::CNamePattern matcher(path, allowance, longest);
        if (!matcher.IsValid() && allowance->Spent()) {
            // A search the call could not pay for at all was not tried: a later call may.
            m_LoadedLibraries.erase(path);
            return true;
        }
        // Every matching file runs in the order FindMatching gives, and running stops at the first
        // file whose nested run could not be entered.
        m_pModuleStorage->FindMatching(matcher, &files);
        for (const std::string& file : files)
            if (!RunModuleFile(state, file))
                return false;
    }
    return true;
}

bool LuaBlockEnvironment::RunModuleFile(lua_State* state, const std::string& fileName)
{
    Storage::IStorageFile* file = m_pModuleStorage->OpenFile(fileName);
    // A file that cannot be opened is skipped as if it were absent.
    if (!file)
        return true;
    // A file longer than a compile takes is not read at all.
    const std::size_t size = file->GetSize();
    const char* refusal = LuaBlockBudget::RefuseCompile(state, size);
    if (refusal) {
        m_pModuleStorage->CloseFile(file);
        LogPrintf(&g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", fileName.c_str(), 1);
        LogPrintf(&g_Log, "Error message: %s\n", refusal);
        return true;
    }
    // One extra zero byte ends the text, so the length given to luaL_loadbufferx stops at the
    // file's end or at its first zero byte.
    std::vector<char> text(size + 1, '\0');
    file->Read(text.data(), static_cast<uint32_t>(size));
    m_pModuleStorage->CloseFile(file);

    // A module's run is a native call that runs Lua: a module that requires a new name matching
    // itself would otherwise nest until the native stack overflows.
    if (!LuaBlockBudget::EnterNested())
        return false;
    const int top = lua_gettop(state);
    const std::string chunkName = "@" + fileName;
    // Mode t accepts only source text, not precompiled chunks. Any load or run error is caught by
    // lua_pcall, logged, and not passed on to the caller.
    if (luaL_loadbufferx(state, text.data(), std::char_traits<char>::length(text.data()), chunkName.c_str(), "t") !=
            0 ||
        lua_pcall(state, 0, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        LogPrintf(&g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", fileName.c_str(), 1);
        LogPrintf(&g_Log, "Error message: %s\n", message ? message : "");
    }
    LuaBlockBudget::LeaveNested();
    // Drops the module's results or error message so the stack is as the caller left it.
    lua_settop(state, top);
    return true;
}

/*
 * Adds hand-made seeds to a reader's shipped ones. Each is a meta effect XML file whose body holds
 * one or more Lua blocks that push the script host hard: nested calls, endless loops, huge strings
 * and tables, costly patterns passed to require and long chained expressions. Plain module files
 * for those blocks to require are added as well. WithLuaBlockSeeds wraps each block set in a fixed
 * effect document and appends the modules under their own prefix. AsMetaEffectInput moves an input
 * made from a block seed to seed 0.
 */
#include "LuaBlockSeeds.h"

#include "HostilePatterns.h"

#include <string>

namespace {

// AsMetaEffectInput tells block seeds apart by this name prefix.
const char kPrefix[] = "LuaBlockSeed.";
// Module files are read by the shipped meta effect's run as they are, not as a meta effect.
const char kModulePrefix[] = "LuaModuleSeed.";

struct BlockSeed
{
    const char* name;
    std::string blocks;
};

// Joins times copies; a times of zero or less gives an empty string.
std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::vector<BlockSeed> BlockSeeds()
{
    std::string manyPrints;
    // Forty separate blocks, each printing a string of 4194304 newlines, so the total output grows
    // with the number of blocks.
    for (int i = 0; i < 40; ++i)
        manyPrints += "<lua>print(('\\n'):rep(4194304))</lua>\n";
    // Three identical endless-loop blocks in one effect.
    std::string threeLoops;
    for (int i = 0; i < 3; ++i)
        threeLoops += "<lua>local n = 0 while true do n = n + 1 if n % 2 == 0 then n = n - 1 end end</lua>\n";
    return {
        {"FinaliserRaises",
         "<lua>local p = newproxy(true) getmetatable(p).__gc = function() error('x') end p = nil error('fail')</lua>"},
        {"FinaliserLoops",
         "<lua>local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil</lua>"},
        {"HandlerNestsXpcall",
         "<lua>local function h(m) return xpcall(error, h) end print(tostring(xpcall(error, h)))</lua>"},
        {"ResumeNests", "<lua>local function f() return coroutine.resume(coroutine.create(f)) end f()</lua>"},
        {"WrapNests", "<lua>local function f() return coroutine.wrap(f)() end f()</lua>"},
        {"CompareLongTexts",
         "<lua>local a, b = ('x'):rep(1e7), ('x'):rep(1e7 - 1) .. 'y' while true do local c = a < b end</lua>"},
        {"NumberOfLongText", "<lua>local s = ('1'):rep(1e7) while true do local n = tonumber(s) end</lua>"},
        {"UnpackMany",
         "<lua>local t = {} for i = 1, 7990 do t[i] = i end while true do local n = select('#', unpack(t)) end</lua>"},
        {"InsertAtFront", "<lua>local t = {} while true do table.insert(t, 1, #t) end</lua>"},
        {"CollectManyTables",
         "<lua>local t = {} for i = 1, 500000 do t[i] = {} end while true do collectgarbage() end</lua>"},
        {"LoadFromReader", "<lua>local s = (' '):rep(1e7) print(tostring(load(function() return s end)))</lua>"},
        {"ErrorLevelTwo", "<lua>while true do pcall(error, 'x', 2) end</lua>"},
        {"PrintToLogLong", "<lua>local s = ('z'):rep(14000) for i = 1, 20000 do PrintToLog(s) end</lua>"},
        {"LongDateFormat", "<lua>local f = ('%c'):rep(100000) while true do local d = os.date(f) end</lua>"},
        {"ManyBlocksPrint", manyPrints},
        {"ThreeLoops", threeLoops},
        {"VariableNamesWithoutEnd", "<lua>local V = Variable for i = 1, 1e8 do local _ = V[i] end</lua>"},
        {"RequireRepeatedGroup", "<lua>require(\"(.*){12000}\")</lua>"},
        {"RequirePosixClassGroups",
         "<lua>require('(((((.*[[:alpha:](]*){6}[[:alpha:](]*){6}[[:alpha:](]*){6}[[:alpha:](]*){6}[[:alpha:](]*){6}')"
         "</lua>"},
        {"RequireNestedLookaheads", "<lua>require('(?=.*(?=.*(?=.*(?=.*(?=.*(?=.*))))))')</lua>"},
        {"RequireNestedGroups", "<lua>require(('('):rep(5000) .. '.*' .. (')'):rep(5000))</lua>"},
        {"RequireLongLiteral", "<lua>require(('F'):rep(20000))</lua>"},
        {"RequireLargeProgram", "<lua>require('(?:.?){1000}\\x01')</lua>"},
        {"RequireNearTheSize", "<lua>require('(?:.?){660}\\x01')</lua>"},
        {"RequireManyRanges", "<lua>require('(?:" + HostilePatterns::SparseClass() + "?){500}\\x01')</lua>"},
        {"RequireUnicodeClasses", "<lua>require([==[" + HostilePatterns::UnicodeAlternation() + "]==])</lua>"},
        {"RequireFoldedClasses", "<lua>require('(?i)' .. ('\\\\W|'):rep(60) .. '\\\\W')</lua>"},
        {"LoadReaderLoadsAgain", "<lua>local function reader() local n = 0 return function() n = n + 1 "
                                 "if n == 1 then return \"return \" .. (\"function() return \"):rep(95) end "
                                 "if n == 2 then load(reader()) end end end load(reader())</lua>"},
        {"RequireNests", "<lua>require('LuaModuleSeed.Evil.lua')</lua>"},
        {"LoadAndChain", "<lua>local s = \"x = a\" .. (\" and a\"):rep(100000) load(s)</lua>"},
        {"AndChainBlock", "<lua>x = a" + Repeated(" and a", 100000) + "</lua>"},
        {"TenAndChainBlocks", Repeated("<lua>x = a" + Repeated(" and a", 30000) + "</lua>\n", 10)},
        {"NumberInBase16", "<lua>local s = ('f'):rep(3e7) while true do local n = tonumber(s, 16) end</lua>"},
        {"NumberInBase36", "<lua>local s = ('z'):rep(3e7) while true do local n = tonumber(s, 36) end</lua>"},
        {"CollectMoreTables",
         "<lua>local t = {} for i = 1, 900000 do t[i] = {} end while true do collectgarbage() end</lua>"},
        {"SortMillions", "<lua>local t = {} for i = 1, 2e6 do t[i] = (i * 7919) % 2000003 end table.sort(t)</lua>"},
        {"NumberOfMegabyteForASecond", "<lua>local s = ('1'):rep(1e6) local t = os.clock() "
                                       "while os.clock() - t < 1 do local n = tonumber(s) end</lua>"},
        {"LoopUnderTheBudget", "<lua>for i = 1, 19000000 do end</lua>"},
        {"TablesLeftInTheState", "<lua>local t = {} for i = 1, 900000 do t[i] = {} end kept = t</lua>"},
        {"CollectorTunedOff", "<lua>collectgarbage('setpause', 1e26) collectgarbage('setstepmul', 1e26) "
                              "local t = {} for i = 1, 900000 do t[i] = {} end t = nil "
                              "for i = 1, 900000 do local u = {} end</lua>"
                              "<lua>local t = {} for i = 1, 900000 do t[i] = {} end</lua>"},
        {"LoopAfterAFailedBlock", "<lua>error('x')</lua><lua>while true do end</lua>"},
        {"RequireModuleOverACompile", "<lua>require('LuaModuleSeed.Over.lua')</lua>"},
        {"RequireModulesPastTheText", "<lua>for i = 1, 20 do require('LuaModuleSeed.Most.lua|' .. i) end</lua>"},
        {"RequireManyCostlyNames",
         "<lua>local t = {} for i = 1, 1000 do t[i] = '(?:.?){650}x' .. i end require(unpack(t))</lua>"},
    };
}

// Module files beside the seeds, as they are: one that requires a new name matching itself, one
// of the most bytes a compile takes and one a byte longer.
std::vector<BlockSeed> ModuleSeeds()
{
    // code is 17 bytes, so Most.lua is padded to exactly 65536 bytes and Over.lua to 65537.
    // Evil.lua raises a global counter and requires its own name with a new suffix each time it
    // loads.
    const std::string code = "n = (n or 0) + 1\n";
    return {
        {"Evil.lua", "n = (n or 0) + 1 require('LuaModuleSeed.Evil.lua|' .. n)\n"},
        {"Most.lua", code + std::string(65536 - code.size(), ' ')},
        {"Over.lua", code + std::string(65537 - code.size(), ' ')},
    };
}

} // namespace

std::vector<Mutator::Seed> WithLuaBlockSeeds(std::vector<Mutator::Seed> shipped)
{
    // An empty shipped list is returned as it is, so these seeds are never added without the
    // shipped ones.
    if (shipped.empty())
        return shipped;
    for (const BlockSeed& seed : BlockSeeds()) {
        // Each block set goes between the effect's Name and a minimal one-pass Technique, so the
        // document is the same around every set of blocks.
        const std::string text =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Effect>\n  <Name>MatDiffMix.Diffuse</Name>\n" + seed.blocks +
            "\n  <Technique><Name>T</Name><Pass><lua>print('')</lua></Pass></Technique>\n</Effect>\n";
        shipped.push_back(
            {std::string(kPrefix) + seed.name + ".xml", std::vector<unsigned char>(text.begin(), text.end())});
    }
    // Module seeds keep their bytes unwrapped, under the module prefix that the blocks' require
    // calls name.
    for (const BlockSeed& seed : ModuleSeeds())
        shipped.push_back({std::string(kModulePrefix) + seed.name,
                           std::vector<unsigned char>(seed.blocks.begin(), seed.blocks.end())});
    return shipped;
}

Mutator::Input AsMetaEffectInput(const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds)
{
    Mutator::Input meta = input;
    // rfind with position 0 tests for a prefix. Only inputs from block seeds are moved to seed 0;
    // other inputs, and seed indexes past the end of seeds, pass through unchanged.
    if (input.seed < seeds.size() && seeds[input.seed].name.rfind(kPrefix, 0) == 0)
        meta.seed = 0;
    return meta;
}

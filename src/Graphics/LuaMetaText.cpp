#include "Engine/LuaMetaText.h"

#include "BoundedExpression.h"
#include "Engine/LuaBlockBudget.h"
#include "Engine/LuaHost.h"
#include "Log.h"
#include "PatternAllowance.h"

#include <cstddef>

namespace {

// Appends the text with every lone line feed made a carriage return and a line feed.
void AppendWithCrLf(const std::string& text, std::string* out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            *out += '\r';
        *out += text[i];
    }
}

const std::string& EmptyText()
{
    static const std::string empty;
    return empty;
}

// The start of a block's code as the log shows it: a failed block may be far longer than a log
// line should be.
constexpr size_t kLoggedBlockBytes = 200;

std::string BlockStart(const std::string& code)
{
    if (code.size() <= kLoggedBlockBytes)
        return code;
    return code.substr(0, kLoggedBlockBytes) + " ...";
}

} // namespace

bool CLuaMetaText::AcceptsLength(std::size_t bytes, const char* operation, const std::string& name)
{
    if (bytes <= kMaxTextBytes)
        return true;
    LogPrintf(&g_Log, "Error %s: %.255s has %lu bytes, more than the %lu a meta text may have; refused\n", operation,
              name.c_str(), static_cast<unsigned long>(bytes), static_cast<unsigned long>(kMaxTextBytes));
    return false;
}

bool CLuaMetaText::SetText(const char* text, size_t length)
{
    m_bHasRun = false;
    const bool accepted = AcceptsLength(text ? length : 0, "CLuaMetaText::SetText", "the text");
    m_pSourceText = text && accepted && length > 0 ? std::make_shared<const std::string>(text, length) : nullptr;
    m_pSplit.reset();
    return accepted;
}

const std::string& CLuaMetaText::GetSourceText() const
{
    return m_pSourceText ? *m_pSourceText : EmptyText();
}

const std::string& CLuaMetaText::GetGeneratedText() const
{
    return m_pGeneratedText ? *m_pGeneratedText : EmptyText();
}

void CLuaMetaText::SetTags(const std::string& openTag, const std::string& closeTag)
{
    m_strOpenTag = openTag;
    m_strCloseTag = closeTag;
    m_bHasRun = false;
}

void CLuaMetaText::ClearGeneratedText()
{
    m_pGeneratedText.reset();
    m_bHasRun = false;
}

void CLuaMetaText::Parse()
{
    // Copies may share the split in use: this text gets a new one.
    auto split = std::make_shared<Split>();
    std::vector<Piece>& pieces = split->pieces;
    const std::string& text = GetSourceText();
    const auto piece = [](size_t start, size_t end, bool isBlock) {
        return Piece{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start), isBlock};
    };

    // A block is the open tag, the shortest text, then the close tag: the close tag is searched
    // from the open tag's end on. The tags come with the text: compiling them and every search
    // share one allowance, which grows with the text, since every block's search reads on.
    CPatternAllowance allowance(CPatternAllowance::kCallUnits +
                                kTagUnitsPerCharacter * static_cast<std::int64_t>(text.size()));
    CBoundedExpression open;
    CBoundedExpression close;
    std::string refusal;
    const bool valid =
        allowance.Compile(m_strOpenTag, &open, &refusal) && allowance.Compile(m_strCloseTag, &close, &refusal);
    if (!valid)
        LogPrintf(&g_Log, "Error CLuaMetaText::Parse: the tags \"%.255s\" and \"%.255s\" are no regular expressions\n",
                  m_strOpenTag.c_str(), m_strCloseTag.c_str());

    size_t position = 0;
    size_t start = 0;
    size_t codeStart = 0;
    size_t codeEnd = 0;
    size_t end = 0;
    while (valid && position < text.size() && allowance.Find(open, text, position, &start, &codeStart) &&
           allowance.Find(close, text, codeStart, &codeEnd, &end)) {
        // Tags that match empty text would find the same block for ever.
        if (end == start)
            break;
        if (start > position)
            pieces.push_back(piece(position, start, false));
        pieces.push_back(piece(codeStart, codeEnd, true));
        ++split->blockCount;
        position = end;
    }
    if (valid && allowance.Spent())
        LogPrintf(&g_Log,
                  "Error CLuaMetaText::Parse: the tags \"%.255s\" and \"%.255s\" have spent the work allowed for "
                  "its text; the text from offset %u on is kept as it is\n",
                  m_strOpenTag.c_str(), m_strCloseTag.c_str(), static_cast<unsigned>(position));
    if (position < text.size())
        pieces.push_back(piece(position, text.size(), false));
    pieces.shrink_to_fit();
    m_pSplit = std::move(split);
}

std::set<std::string> CLuaMetaText::Update(const LuaStaticVariables& variables)
{
    static const Split kNoSplit;
    const Split& split = m_pSplit ? *m_pSplit : kNoSplit;
    const std::string& source = GetSourceText();
    const size_t blockCount = split.blockCount;
    if (blockCount > 0 && m_pLuaHost)
        m_pLuaHost->Reset();
    lua_State* state = blockCount > 0 && m_pLuaHost ? m_pLuaHost->GetState() : nullptr;
    LuaBlockEnvironment& environment = LuaBlockEnvironment::Instance();
    environment.BeginRun(&variables);
    // One budget for all blocks of the text: many blocks get no more work, time or output
    // than one.
    if (state)
        LuaBlockBudget::Begin(state);
    // The static pieces and the blocks' output joined in text order. A block the bounds would
    // refuse is left out: not compiled, not logged on its own, its output empty. Once the work or
    // time is spent that is every block left.
    auto generated = std::make_shared<std::string>();
    size_t block = 0;
    size_t leftOut = 0;
    size_t firstLeftOut = 0;
    bool spent = false;
    for (const Piece& piece : split.pieces) {
        if (!piece.isBlock) {
            generated->append(source, piece.offset, piece.length);
            continue;
        }
        const size_t index = block++;
        if (spent)
            continue;
        if (state && IsPastTheBounds(index, piece.length)) {
            spent = LuaBlockBudget::IsSpent();
            firstLeftOut = leftOut == 0 ? index : firstLeftOut;
            leftOut += spent ? blockCount - index : 1;
            continue;
        }
        environment.BeginBlock(static_cast<int>(index));
        RunBlock(source.substr(piece.offset, piece.length));
        AppendWithCrLf(environment.GetPrintBuffer(), generated.get());
    }
    if (leftOut > 0)
        LogPrintf(&g_Log, "Error CLuaMetaText::Update: %lu %s left out, the first block %lu: %s\n",
                  static_cast<unsigned long>(leftOut), leftOut == 1 ? "block" : "blocks",
                  static_cast<unsigned long>(firstLeftOut),
                  LuaBlockBudget::IsSpent()
                      ? "the blocks' work or time is spent"
                      : (leftOut == 1 ? "it passes what the blocks may compile together"
                                      : "they pass what the blocks may compile together"));
    // Blocks that spent the work or time may have left a state of millions of objects, and
    // blocks that filled more than a kept heap holds leave it with the host: either is freed
    // now, with this text's work, not with the next text's (its heap goes whole). A state that
    // reached the memory ceiling stays until the next text, so that its user can tell.
    const bool release = state && (LuaBlockBudget::IsSpent() ||
                                   (m_pLuaHost->HoldsMoreThanItKeeps() && !m_pLuaHost->ReachedMemoryLimit()));
    if (state)
        LuaBlockBudget::End(state);
    if (release)
        m_pLuaHost->Reset();
    environment.EndRun();

    generated->shrink_to_fit();
    m_pGeneratedText = std::move(generated);
    m_bHasRun = true;
    return environment.GetAccessedVariables();
}

bool CLuaMetaText::IsPastTheBounds(size_t index, size_t bytes) const
{
    return index > 0 && (LuaBlockBudget::IsSpent() || LuaBlockBudget::IsPastCompileLimit(bytes));
}

void CLuaMetaText::RunBlock(const std::string& code)
{
    lua_State* state = m_pLuaHost ? m_pLuaHost->GetState() : nullptr;
    if (!state) {
        LogPrintf(&g_Log, "Error CLuaMetaText::Update: no Lua state for block %s\n", BlockStart(code).c_str());
        return;
    }
    const int top = lua_gettop(state);
    const char* refusal = LuaBlockBudget::RefuseCompile(state, code.size());
    const bool failed = refusal || luaL_loadbufferx(state, code.data(), code.size(), code.c_str(), "t") != 0 ||
                        lua_pcall(state, 0, LUA_MULTRET, 0) != 0;
    if (failed) {
        const char* message = refusal ? refusal : lua_tostring(state, -1);
        LogPrintf(&g_Log, "Error CLuaMetaText::Update in block:\n");
        g_Log.Write(BlockStart(code).c_str());
        g_Log.Write("\n");
        LogPrintf(&g_Log, "(the block has %lu bytes)\n", static_cast<unsigned long>(code.size()));
        LogPrintf(&g_Log, "Error message: %s\n", message ? message : "");
    }
    lua_settop(state, top);
    // A block that failed may have stopped at the memory ceiling; what it left unreachable is
    // freed at once, as Lua does not collect when an allocation is refused (nor when a block
    // tuned the collector never to run). Once the blocks' work or time is spent no later block
    // runs, and the state is freed whole at the end of the run.
    if (failed && !LuaBlockBudget::IsSpent())
        m_pLuaHost->CollectGarbage();
}

// CLuaMetaText: an effect text with Lua blocks between an open and a close tag ("<lua>",
// "</lua>"). It splits the text into static pieces and blocks, runs the blocks in its Lua host
// and joins the pieces with what the blocks printed. It does not own the host, and it never
// reads the generated text as an effect. The blocks of one text share one budget of work,
// processor time and output (LuaBlockBudget, LuaBlockEnvironment); a block over it fails with
// its error line, and the blocks after it have only what is left: once the work or time is
// spent, or a compile was refused for the bytes the blocks compiled together, the blocks that
// would be refused too are left out untried. A text longer than kMaxTextBytes is refused whole.
// Copies share the source text, its split and the last generated text, which are never changed
// once made: every material on one effect file holds one copy of them.
#pragma once

#include "Engine/LuaBlockEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class LuaHost;

class CLuaMetaText
{
public:
    CLuaMetaText() = default;

    // The longest text taken: room for blocks that compile all the bytes the blocks of a text may
    // (LuaBlockBudget::kMaxTextCompileBytes) with their tags and the text between them. Our effect
    // files have under 20 KB.
    static constexpr std::size_t kMaxTextBytes = 2 * 1024 * 1024;
    static_assert(kMaxTextBytes <= UINT32_MAX, "the pieces of a text are placed by 32-bit offsets");
    // Whether a text of that many bytes may be taken; when not, the refusal is logged as the
    // operation's, naming the text ("effect file X").
    static bool AcceptsLength(std::size_t bytes, const char* operation, const std::string& name);

    // False, logged, for a text longer than kMaxTextBytes: the text is then empty.
    bool SetText(const char* text, size_t length);
    // The tags are regular expressions (RE2's syntax, the text taken as Latin-1 bytes): patterns
    // from outside, whose compiling and searching in Parse share one allowance of
    // CPatternAllowance::kCallUnits and kTagUnitsPerCharacter for each character of the text.
    void SetTags(const std::string& openTag, const std::string& closeTag);
    // What tags of up to 16 instructions each need to find every block of any text: each search
    // pays twice for what it reads up to its match.
    static constexpr std::int64_t kTagUnitsPerCharacter = 256;
    void SetLuaHost(LuaHost* host) { m_pLuaHost = host; }

    // Splits the source text; an open tag without a close tag after it starts no block. Once the
    // tags' allowance is spent, that is logged and the rest of the text is kept as it is.
    void Parse();
    bool HasBlocks() const { return m_pSplit && m_pSplit->blockCount > 0; }

    // Runs every block in a fresh state of the host, reading static variables from the map,
    // and builds the generated text. Returns the names the blocks read that the map lacks.
    std::set<std::string> Update(const LuaStaticVariables& variables);
    bool HasRun() const { return m_bHasRun; }

    const std::string& GetGeneratedText() const;
    const std::string& GetSourceText() const;
    void ClearGeneratedText();

private:
    // A static piece or a block's code: where it lies in the source text.
    struct Piece
    {
        std::uint32_t offset;
        std::uint32_t length;
        bool isBlock;
    };
    // The source text's static pieces and blocks in text order.
    struct Split
    {
        std::vector<Piece> pieces;
        size_t blockCount = 0;
    };

    // Runs the block's code, printing into the environment's print buffer.
    void RunBlock(const std::string& code);
    // Whether a bound that an earlier block of this run spent would refuse the block: the work or
    // time, or the bytes compiled together. The first block is always tried, so that what
    // stopped the text is logged with it.
    bool IsPastTheBounds(size_t index, size_t bytes) const;

    bool m_bHasRun = false;
    LuaHost* m_pLuaHost = nullptr;
    std::string m_strOpenTag = "<lua>";
    std::string m_strCloseTag = "</lua>";
    // Null for an empty text, no split and no text generated.
    std::shared_ptr<const std::string> m_pSourceText;
    std::shared_ptr<const Split> m_pSplit;
    std::shared_ptr<const std::string> m_pGeneratedText;
};

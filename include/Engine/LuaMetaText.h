// CLuaMetaText: an effect text with Lua blocks between an open and a close tag ("<lua>",
// "</lua>"). It splits the text into static pieces and blocks, runs the blocks in its Lua host
// and joins the pieces with what the blocks printed. It does not own the host, and it never
// reads the generated text as an effect. The blocks of one text share one budget of work,
// processor time and output (LuaBlockBudget, LuaBlockEnvironment); a block over it fails with
// its error line, and the blocks after it have only what is left: once the work or time is
// spent, or a compile was refused for the bytes the blocks compiled together, the blocks that
// would be refused too are left out untried. A text longer than kMaxTextBytes is refused whole.
#pragma once

#include "Engine/LuaBlockEnvironment.h"

#include <cstddef>
#include <cstdint>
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
    bool HasBlocks() const { return !m_Blocks.empty(); }

    // Runs every block in a fresh state of the host, reading static variables from the map,
    // and builds the generated text. Returns the names the blocks read that the map lacks.
    std::set<std::string> Update(const LuaStaticVariables& variables);
    bool HasRun() const { return m_bHasRun; }

    const std::string& GetGeneratedText() const { return m_strGeneratedText; }
    const std::string& GetSourceText() const { return m_strSourceText; }
    void ClearGeneratedText();

private:
    struct Block
    {
        std::string code;
        std::string output;
    };
    struct Piece
    {
        bool isBlock;
        size_t index;
    };

    void RunBlock(Block& block);
    // Whether a bound that an earlier block of this run spent would refuse the block: the work or
    // time, or the bytes compiled together. The first block is always tried, so that what
    // stopped the text is logged with it.
    bool IsPastTheBounds(size_t index) const;

    bool m_bHasRun = false;
    LuaHost* m_pLuaHost = nullptr;
    std::string m_strOpenTag = "<lua>";
    std::string m_strCloseTag = "</lua>";
    std::string m_strSourceText;
    std::string m_strGeneratedText;
    std::vector<std::string> m_StaticPieces;
    std::vector<Block> m_Blocks;
    std::vector<Piece> m_Order;
};

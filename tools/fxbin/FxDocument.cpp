/*
 * Parses the effect text into parameters and techniques by recursive descent over a token scanner.
 * Parse reads the top-level declarations and hands each technique to ParseTechnique, which hands
 * each pass to ParsePass, which hands each assignment to ParseState. The Scanner tracks the
 * current line, so every Fail message names the line where parsing stopped. Any error returns
 * false at once and leaves the document partly filled. Parameter references are checked only after
 * the whole text is read.
 */
#include "FxDocument.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace {

// The named constants our passes assign, with their Direct3D values.
const std::map<std::string, uint32_t>& NamedValues()
{
    // Keys are lower case; ParseState lowers the token before the lookup, so "SrcAlpha" finds 5.
    // Several names share a value, e.g. "false" and "none" are both 0.
    static const std::map<std::string, uint32_t> values = {
        {"false", 0},      {"true", 1},       {"zero", 1},        {"one", 2},     {"srcalpha", 5},
        {"invsrcalpha", 6}, {"wrap", 1},       {"mirror", 2},      {"clamp", 3},   {"border", 4},
        {"none", 0},       {"point", 1},      {"linear", 2},      {"anisotropic", 3}, {"ccw", 3},
        {"cw", 2},
    };
    return values;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for negative chars.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class Scanner
{
public:
    explicit Scanner(const std::string& text) : m_Text(text) {}

    int Line() const { return m_Line; }

    // The next token: a word (letters, digits, '_', '.', '-'), or one punctuation character;
    // empty at the end. Comments and white space are skipped.
    std::string Next()
    {
        // Skipping first means Line() already counts the newlines before the token.
        SkipSpace();
        if (m_Pos >= m_Text.size())
            return std::string();
        const char c = m_Text[m_Pos];
        // Since '.' and '-' are word characters, "-1", "0x1F" and "1.5" each come back as one
        // token, and ParseState decides whether it is a valid number.
        if (IsWordChar(c))
        {
            const size_t start = m_Pos;
            while (m_Pos < m_Text.size() && IsWordChar(m_Text[m_Pos]))
                ++m_Pos;
            return m_Text.substr(start, m_Pos - start);
        }
        ++m_Pos;
        return std::string(1, c);
    }

    std::string Peek()
    {
        // Position and line are both restored, so a peek never changes the line later messages
        // report.
        const size_t pos = m_Pos;
        const int line = m_Line;
        std::string token = Next();
        m_Pos = pos;
        m_Line = line;
        return token;
    }

    // The raw text up to the '}' that closes a block whose '{' was just read.
    bool Block(std::string& text)
    {
        // Depth starts at 1 for the '{' already consumed, and every brace character counts,
        // including any in the assembly's own comments. Example: " a { b } c }" yields " a { b } c
        // " and leaves the position after the last '}'. The result is false when the text ends
        // first.
        int depth = 1;
        const size_t start = m_Pos;
        for (; m_Pos < m_Text.size(); ++m_Pos)
        {
            const char c = m_Text[m_Pos];
            if (c == '\n')
                ++m_Line;
            else if (c == '{')
                ++depth;
            else if (c == '}' && --depth == 0)
            {
                text = m_Text.substr(start, m_Pos - start);
                ++m_Pos;
                return true;
            }
        }
        return false;
    }

private:
    static bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'; }

    // Only '//' line comments are skipped; a lone '/' becomes a punctuation token.
    void SkipSpace()
    {
        while (m_Pos < m_Text.size())
        {
            const char c = m_Text[m_Pos];
            if (c == '\n')
            {
                ++m_Line;
                ++m_Pos;
            }
            else if (std::isspace(static_cast<unsigned char>(c)))
                ++m_Pos;
            else if (m_Text.compare(m_Pos, 2, "//") == 0)
            {
                while (m_Pos < m_Text.size() && m_Text[m_Pos] != '\n')
                    ++m_Pos;
            }
            else
                break;
        }
    }

    // The scanner holds a reference, so the text must outlive it.
    const std::string& m_Text;
    size_t m_Pos = 0;
    int m_Line = 1;
};

bool Fail(std::string& error, int line, const std::string& message)
{
    error = "line " + std::to_string(line) + ": " + message;
    return false;
}

// The next token is consumed even on a mismatch, and the message shows what was found, e.g.
// "expected ';', found '}'", or an empty token at the end of the text.
bool Expect(Scanner& scanner, const std::string& token, std::string& error)
{
    const std::string found = scanner.Next();
    if (found == token)
        return true;
    return Fail(error, scanner.Line(), "expected '" + token + "', found '" + found + "'");
}

// Only the first character is checked; letters, digits, '_', '.' and '-' may follow in the same
// token.
bool IsName(const std::string& token)
{
    return !token.empty() && (std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_');
}

bool ParseState(Scanner& scanner, const std::string& name, FxState& state, std::string& error)
{
    state.name = name;
    state.line = scanner.Line();
    std::string token = scanner.Next();
    if (token == "[")
    {
        const std::string index = scanner.Next();
        char* end = nullptr;
        // A stray character such as "1a" leaves end off the terminator. The empty case needs its
        // own test because strtoul of "" also leaves end at '\0'.
        state.index = static_cast<uint32_t>(std::strtoul(index.c_str(), &end, 10));
        if (index.empty() || *end != '\0')
            return Fail(error, scanner.Line(), "bad index '" + index + "' of " + name);
        if (!Expect(scanner, "]", error))
            return false;
        token = scanner.Next();
    }
    if (token != "=")
        return Fail(error, scanner.Line(), "expected '=' after " + name);
    token = scanner.Next();
    if (token == "<")
    {
        state.kind = FxState::Kind::Reference;
        state.text = scanner.Next();
        if (!IsName(state.text) || !Expect(scanner, ">", error))
            return Fail(error, scanner.Line(), "bad parameter reference in " + name);
    }
    else if (token == "asm")
    {
        state.kind = FxState::Kind::Shader;
        if (!Expect(scanner, "{", error))
            return false;
        // The assembly is kept raw, without its braces, for the writer's assembler.
        if (!scanner.Block(state.text))
            return Fail(error, scanner.Line(), "asm block of " + name + " not closed");
    }
    else if (!token.empty() && (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-'))
    {
        // Base 0 takes decimal, "0x" hex and leading-zero octal. "-1" becomes 0xFFFFFFFF through
        // the cast, and a lone "-" fails because nothing is read.
        char* end = nullptr;
        state.value = static_cast<uint32_t>(std::strtol(token.c_str(), &end, 0));
        if (*end != '\0')
            return Fail(error, scanner.Line(), "bad number '" + token + "'");
    }
    else
    {
        const auto found = NamedValues().find(Lower(token));
        if (found == NamedValues().end())
            return Fail(error, scanner.Line(), "unknown value '" + token + "' of " + name);
        state.value = found->second;
    }
    return Expect(scanner, ";", error);
}

bool ParsePass(Scanner& scanner, FxPass& pass, std::string& error)
{
    pass.name = scanner.Next();
    if (!IsName(pass.name))
        return Fail(error, scanner.Line(), "pass without a name");
    if (!Expect(scanner, "{", error))
        return false;
    for (;;)
    {
        // At the end of the text the empty token fails IsName, so an unclosed pass reports
        // "expected a state, found ''".
        const std::string token = scanner.Next();
        if (token == "}")
            return true;
        if (!IsName(token))
            return Fail(error, scanner.Line(), "expected a state, found '" + token + "'");
        FxState state;
        if (!ParseState(scanner, token, state, error))
            return false;
        pass.states.push_back(state);
    }
}

bool ParseTechnique(Scanner& scanner, FxTechnique& technique, std::string& error)
{
    technique.name = scanner.Next();
    if (!IsName(technique.name))
        return Fail(error, scanner.Line(), "technique without a name");
    if (!Expect(scanner, "{", error))
        return false;
    for (;;)
    {
        const std::string token = scanner.Next();
        if (token == "}")
            return true;
        if (token != "pass")
            return Fail(error, scanner.Line(), "expected 'pass', found '" + token + "'");
        FxPass pass;
        if (!ParsePass(scanner, pass, error))
            return false;
        technique.passes.push_back(pass);
    }
}

} // namespace

// Both lists are cleared first. A top-level token is either "technique" or a type from kTypes, and
// types are compared case-sensitively.
bool FxDocument::Parse(const std::string& text, std::string& error)
{
    static const char* const kTypes[] = {"texture", "textureCUBE", "float", "float4", "float4x4"};
    parameters.clear();
    techniques.clear();
    Scanner scanner(text);
    for (;;)
    {
        const std::string token = scanner.Next();
        if (token.empty())
            break;
        if (token == "technique")
        {
            FxTechnique technique;
            if (!ParseTechnique(scanner, technique, error))
                return false;
            techniques.push_back(technique);
            continue;
        }
        bool known = false;
        for (const char* type : kTypes)
            known = known || token == type;
        if (!known)
            return Fail(error, scanner.Line(), "unknown type '" + token + "'");
        FxParameter parameter;
        parameter.type = token;
        parameter.name = scanner.Next();
        // FindParameter sees only the parameters already pushed, so a second declaration of a name
        // fails here.
        if (!IsName(parameter.name) || FindParameter(parameter.name))
            return Fail(error, scanner.Line(), "bad or repeated parameter name '" + parameter.name + "'");
        // The semantic is optional: Peek looks for ':' without consuming it, so "float4 Tint;" and
        // "float4 Tint : COLOR;" both parse.
        if (scanner.Peek() == ":")
        {
            scanner.Next();
            parameter.semantic = scanner.Next();
            if (!IsName(parameter.semantic))
                return Fail(error, scanner.Line(), "bad semantic of " + parameter.name);
        }
        if (!Expect(scanner, ";", error))
            return false;
        parameters.push_back(parameter);
    }
    // References are resolved only here, so a pass may name a parameter declared further down. The
    // message uses the line of the state's name.
    for (const FxTechnique& technique : techniques)
        for (const FxPass& pass : technique.passes)
            for (const FxState& state : pass.states)
                if (state.kind == FxState::Kind::Reference && !FindParameter(state.text))
                    return Fail(error, state.line, "unknown parameter <" + state.text + ">");
    if (techniques.empty())
        return Fail(error, scanner.Line(), "no technique");
    return true;
}

const FxParameter* FxDocument::FindParameter(const std::string& name) const
{
    // This is a linear search. The pointer stays valid only until parameters grows.
    for (const FxParameter& parameter : parameters)
        if (parameter.name == name)
            return &parameter;
    return nullptr;
}

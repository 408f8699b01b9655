#include "BoundedExpression.h"

#include <re2/re2.h>

#include <cstdint>

CBoundedExpression::CBoundedExpression() = default;
CBoundedExpression::~CBoundedExpression() = default;

CBoundedExpression::CBoundedExpression(const std::string& text, Case letterCase)
{
    std::string refusal;
    Assign(text, &refusal, letterCase);
}

namespace {

RE2::Options CompileOptions(CBoundedExpression::Case letterCase, std::int64_t memory)
{
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    options.set_max_mem(memory);
    options.set_case_sensitive(letterCase == CBoundedExpression::Case::Sensitive);
    return options;
}

// The memory within which RE2's compiler stops soon after a program passes maxProgramSize: it
// gives a program two thirds of its memory, and counts an instruction at 4 times its 8 bytes.
// The Prog object itself takes a few hundred bytes of it.
std::int64_t ProbeMemory(int maxProgramSize)
{
    return (std::int64_t(maxProgramSize) * 4 * 8 + 4096) * 3 / 2;
}

} // namespace

bool CBoundedExpression::Assign(const std::string& text, std::string* reason, Case letterCase)
{
    m_pExpression.reset();
    auto expression = std::make_shared<const re2::RE2>(text, CompileOptions(letterCase, kMemoryBudget));
    m_bTooLarge = expression->error_code() == RE2::ErrorPatternTooLarge;
    if (!expression->ok()) {
        *reason = m_bTooLarge
                      ? "larger than an expression may be"
                      : expression->error();
        return false;
    }
    m_pExpression = std::move(expression);
    return true;
}

bool CBoundedExpression::Assign(const std::string& text, std::string* reason, Case letterCase, int maxProgramSize)
{
    m_pExpression.reset();
    m_bTooLarge = false;
    // A first compile in little memory refuses a large program at about its size's cost; the
    // expression kept is compiled again in the whole budget, which its matcher's caches need.
    const re2::RE2 probe(text, CompileOptions(letterCase, ProbeMemory(maxProgramSize)));
    if (!probe.ok() && probe.error_code() != RE2::ErrorPatternTooLarge) {
        *reason = probe.error();
        return false;
    }
    if (!probe.ok() || probe.ProgramSize() > maxProgramSize) {
        m_bTooLarge = true;
        *reason = "larger than " + std::to_string(maxProgramSize) + " instructions";
        return false;
    }
    return Assign(text, reason, letterCase);
}

int CBoundedExpression::ProgramSize() const
{
    return m_pExpression ? m_pExpression->ProgramSize() : 0;
}

bool CBoundedExpression::Matches(const std::string& subject) const
{
    return m_pExpression && RE2::FullMatch(subject, *m_pExpression);
}

bool CBoundedExpression::Matches(const std::string& subject, std::vector<std::string>* groups) const
{
    groups->clear();
    if (!m_pExpression)
        return false;
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(m_pExpression->NumberOfCapturingGroups()) + 1);
    if (!m_pExpression->Match(subject, 0, subject.size(), RE2::ANCHOR_BOTH, pieces.data(),
                              static_cast<int>(pieces.size())))
        return false;
    for (const re2::StringPiece& piece : pieces)
        groups->emplace_back(piece.data() ? std::string(piece.data(), piece.size()) : std::string());
    return true;
}

bool CBoundedExpression::Find(const std::string& subject, std::size_t from, std::size_t* begin,
                              std::size_t* end) const
{
    if (!m_pExpression || from > subject.size())
        return false;
    const re2::StringPiece text(subject.data() + from, subject.size() - from);
    re2::StringPiece match;
    if (!m_pExpression->Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1))
        return false;
    *begin = static_cast<std::size_t>(match.data() - subject.data());
    *end = *begin + match.size();
    return true;
}

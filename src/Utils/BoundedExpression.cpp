#include "BoundedExpression.h"

#include <re2/re2.h>

CBoundedExpression::CBoundedExpression() = default;
CBoundedExpression::~CBoundedExpression() = default;

CBoundedExpression::CBoundedExpression(const std::string& text, Case letterCase)
{
    std::string refusal;
    Assign(text, &refusal, letterCase);
}

bool CBoundedExpression::Assign(const std::string& text, std::string* reason, Case letterCase)
{
    m_pExpression.reset();
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    options.set_max_mem(kMemoryBudget);
    options.set_case_sensitive(letterCase == Case::Sensitive);
    auto expression = std::make_shared<const re2::RE2>(text, options);
    if (!expression->ok()) {
        *reason = expression->error_code() == RE2::ErrorPatternTooLarge
                      ? "larger than an expression may be"
                      : expression->error();
        return false;
    }
    m_pExpression = std::move(expression);
    return true;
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

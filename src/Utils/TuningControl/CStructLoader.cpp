/*
 * Parses a values file one line at a time with a Boost.Spirit classic grammar. Its semantic
 * actions call back into the loader, gathering the line's path segments, numbers and description
 * in m_Segments, m_Numbers and m_Info as the parse proceeds. A leaf line commits them to the tree
 * through StoreLeaf. A '%' line opens a branch or array leaf, a parenthesised path becomes the
 * selected path, and comment lines do nothing. The load mode, set per line, decides what a '#'
 * disabled mark does.
 */
#include "CStructLoader.h"

#include "Log.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>

#include <cfloat>
#include <cmath>

namespace TuningControl {

namespace {

namespace sc = boost::spirit::classic;

using Iterator = sc::position_iterator<std::string::const_iterator>;
using Scanner = sc::scanner<Iterator, sc::scanner_policies<sc::skipper_iteration_policy<>>>;
using Rule = sc::rule<Scanner>;

// The numbers of the values text are read as doubles and kept as floats; beyond the float
// range they become infinities.
float ToFloat(double number)
{
    // A number read as 1e40 becomes +infinity, and -1e40 becomes -infinity.
    if (number > FLT_MAX)
        return HUGE_VALF;
    if (number < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(number);
}

std::string JoinPath(const std::vector<std::string>& segments)
{
    std::string path;
    for (const std::string& segment : segments) {
        if (!path.empty())
            path += '.';
        path += segment;
    }
    return path;
}

} // namespace

// The end of a leaf line: anything but blanks after its last part is reported with its
// position, and the line is accepted all the same.
struct LineEndGuard : sc::parser<LineEndGuard>
{
    using self_t = LineEndGuard;

    template <typename ScannerT> struct result
    {
        using type = typename sc::match_result<ScannerT, sc::nil_t>::type;
    };

    template <typename ScannerT> typename sc::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const
    {
        if (!scan.at_end()) {
            const sc::file_position& position = scan.first.get_position();
            LogPrintf(&g_Log, "%s : %s [Line: %u; Column: %u]\n", position.file.c_str(),
                      "Error: Expected command or object tag", static_cast<unsigned>(position.line),
                      static_cast<unsigned>(position.column));
        }
        return scan.empty_match();
    }
};

struct CStructLoader::Grammar
{
    explicit Grammar(CStructLoader& loader);

    Rule line;
    Rule leafLine;
    Rule openLine;
    Rule selectLine;
    Rule commentLine;
    Rule arrayPath;
    Rule path;
    Rule segment;
    Rule identifier;
    Rule values;
    Rule range;
    Rule candidate;
};

CStructLoader::Grammar::Grammar(CStructLoader& loader)
{
    using Text = std::string;
    // Each action forwards to a loader member and runs as its part of the line matches, so
    // segments, values and bounds arrive in text order.
    auto disable = [&loader](char) { loader.Disable(); };
    auto pushSegment = [&loader](Iterator first, Iterator last) { loader.PushSegment(Text(first, last)); };
    auto setArray = [&loader](Iterator, Iterator) { loader.SetArray(); };
    auto addValue = [&loader](double number) { loader.AddValue(number); };
    auto addZero = [&loader](Iterator, Iterator) { loader.AddValue(0.0); };
    auto setStep = [&loader](double step) { loader.SetStep(step); };
    auto setType = [&loader](Iterator first, Iterator last) { loader.SetType(Text(first, last)); };
    auto setPrecision = [&loader](int precision) { loader.SetPrecision(precision); };
    auto setMin = [&loader](double number) { loader.SetMin(number); };
    auto setMax = [&loader](double number) { loader.SetMax(number); };
    auto setCandidateName = [&loader](Iterator first, Iterator last) { loader.SetCandidateName(Text(first, last)); };
    auto addCandidate = [&loader](double number) { loader.AddCandidate(number); };
    auto commit = [&loader](Iterator, Iterator) { loader.Commit(); };
    auto clearPath = [&loader](char) { loader.ClearPath(); };
    auto openNode = [&loader](Iterator, Iterator) { loader.OpenNode(); };
    auto selectPath = [&loader](Iterator, Iterator) { loader.SelectPath(); };

    // A leaf path cannot begin with '%', '(' or the comment characters, so each line kind is told
    // apart by its first character.
    line = leafLine[commit] | openLine[openNode] | selectLine[selectPath] | commentLine;
    // For example, "#Camera.Fov 60 1 <10, 120> (2) {wide = 90}" gives a disabled leaf with value
    // 60, step 1, bounds 10 and 120, precision 2 and one candidate.
    leafLine = !sc::ch_p('#')[disable] >> arrayPath >> values >> !sc::real_p[setStep] >> !range >>
               !('(' >> (identifier[setType] | sc::int_p[setPrecision]) >> ')') >> *candidate >> LineEndGuard();
    openLine = sc::ch_p('%')[clearPath] >> arrayPath;
    selectLine = '(' >> path >> ')';
    // Comment lines start with '\', '/' or ';' and run to the line's end.
    commentLine = (sc::ch_p('\\') | '/' | ';') >> *sc::anychar_p;
    arrayPath = path >> !sc::str_p("[]")[setArray];
    path = segment[pushSegment] >> *('.' >> segment[pushSegment]);
    // lexeme_d keeps blanks out of a name; a segment may start with a digit, an identifier may
    // not.
    segment = sc::lexeme_d[+(sc::alnum_p | '_')];
    identifier = sc::lexeme_d[(sc::alpha_p | '_') >> *(sc::alnum_p | '_')];
    // If real_p rejects the first value and the text there starts with "inf", the value 0 is
    // stored instead.
    values = (sc::real_p[addValue] | sc::str_p("inf")[addZero]) >> *(';' >> sc::real_p[addValue]);
    // Either bound may be left out: "<, 5>" sets only the maximum.
    range = '<' >> !sc::real_p[setMin] >> ',' >> !sc::real_p[setMax] >> '>';
    candidate = '{' >> identifier[setCandidateName] >> '=' >> sc::real_p[addCandidate] >> '}';
}

CStructLoader::CStructLoader(CBranch* root) : m_pRoot(root), m_pGrammar(std::make_unique<Grammar>(*this)) {}

// Defined here, where Grammar is complete, as the unique_ptr to it requires.
CStructLoader::~CStructLoader() = default;

bool CStructLoader::ParseLine(const std::string& line, LoadMode mode, unsigned lineNumber)
{
    m_nMode = mode;
    m_nLineNumber = lineNumber;
    // Blank lines are accepted without parsing and without a Reset.
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    Reset();
    // The position carries the line number and column 1, which LineEndGuard reports.
    const Iterator first(line.begin(), line.end(), sc::file_position("Get", static_cast<int>(lineNumber), 1));
    const Iterator last;
    // Only hit is returned, so a line whose start matches is accepted even with text left over.
    return sc::parse(first, last, m_pGrammar->line, sc::space_p).hit;
}

void CStructLoader::Reset()
{
    m_Info.Reset();
    m_Numbers.clear();
    m_Segments.clear();
}

void CStructLoader::Disable()
{
    // In IgnoreDisabledMark mode a '#' line loads as enabled.
    if (m_nMode != IgnoreDisabledMark)
        m_Info.m_bDisabled = true;
}

void CStructLoader::PushSegment(const std::string& segment)
{
    m_Segments.push_back(segment);
}

void CStructLoader::SetArray()
{
    m_Info.m_bArray = true;
}

void CStructLoader::AddValue(double number)
{
    // A non-array leaf keeps only its last number: "Speed 1; 2" logs an error and stores {2}.
    if (!m_Numbers.empty() && !m_Info.m_bArray) {
        LogPrintf(&g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Numbers.clear();
    }
    m_Numbers.push_back(ToFloat(number));
}

void CStructLoader::SetStep(double step)
{
    const float x = ToFloat(step);
    int exponent = 0;
    // Steps below 1e-10, including 0 and negatives, give exponent 0. Otherwise the logarithm is
    // truncated toward zero: 100 gives 2, and 0.5 gives 0.
    if (x >= 1e-10f) {
        // Single precision first: the written steps lie just above the powers of ten.
        const float logarithm = static_cast<float>(std::log10(static_cast<double>(x)));
        if (std::isfinite(logarithm))
            exponent = static_cast<int>(logarithm);
    }
    m_Info.m_nStepExponent = exponent;
}

void CStructLoader::SetType(const std::string& word)
{
    if (word == "bool") {
        m_Info.m_nType = TypeBool;
    } else if (word == "int") {
        m_Info.m_nType = TypeInt;
    } else {
        // An unknown type word is logged and the leaf is read as a float.
        if (word != "float")
            LogPrintf(&g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n", word.c_str());
        m_Info.m_nType = TypeFloat;
    }
}

void CStructLoader::SetPrecision(int precision)
{
    m_Info.m_nPrecision = precision;
}

void CStructLoader::SetMin(double number)
{
    m_Info.m_fMin = ToFloat(number);
    m_Info.m_bHasMin = true;
}

void CStructLoader::SetMax(double number)
{
    m_Info.m_fMax = ToFloat(number);
    m_Info.m_bHasMax = true;
}

void CStructLoader::SetCandidateName(const std::string& name)
{
    m_strCandidateName = name;
}

void CStructLoader::AddCandidate(double number)
{
    m_Info.m_Candidates.emplace_back(m_strCandidateName, ToFloat(number));
}

bool CStructLoader::PathWithinBound() const
{
    if (m_Segments.size() <= kMaxPathSegments)
        return true;
    LogPrintf(&g_Log, "Values file line %u: a path of %u names, more than %u; the line is ignored\n", m_nLineNumber,
              static_cast<unsigned>(m_Segments.size()), static_cast<unsigned>(kMaxPathSegments));
    return false;
}

void CStructLoader::Commit()
{
    if (!PathWithinBound()) {
        Reset();
        return;
    }
    // SkipDisabled mode drops '#' lines. A repeated path is logged but still stored, so the later
    // line's description and values reach that leaf.
    if (m_nMode != SkipDisabled || !m_Info.m_bDisabled) {
        if (FindLeafByPath(*m_pRoot, m_Segments))
            LogPrintf(&g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n",
                      JoinPath(m_Segments).c_str());
        StoreLeaf(*m_pRoot, m_Segments, m_Info, m_Numbers);
    }
    Reset();
}

void CStructLoader::ClearPath()
{
    m_Segments.clear();
    // The array flag is cleared too, so "%a" opens a branch and "%a[]" opens an array leaf.
    m_Info.m_bArray = false;
}

void CStructLoader::OpenNode()
{
    if (!PathWithinBound())
        return;
    CNode* node = nullptr;
    if (m_Info.m_bArray)
        node = FindLeafByPath(*m_pRoot, m_Segments);
    else
        node = FindBranchByPath(*m_pRoot, m_Segments);
    // A path naming nothing is ignored without a message.
    if (node)
        node->SetOpened(true);
}

void CStructLoader::SelectPath()
{
    if (!PathWithinBound())
        return;
    // The segments are only recorded here; the tree is not touched.
    m_SelectedPath = m_Segments;
}

} // namespace TuningControl

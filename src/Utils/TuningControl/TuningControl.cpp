/*
 * Front end of the tuning tree. Values text, taken from a file or from a CONTROLFILE resource,
 * goes line by line through the CStructLoader, and every loading entry point ends in
 * FinishLoading. Parameters are reached by path through the CPathFinder, which hands out live
 * float pointers or CValue references. Link functions sit in five multimaps keyed by path, one map
 * for each count of paths; a multi-path link is entered once under each of its paths, so a change
 * to any of them calls it. Path rules, tried in the order they were added, remap link paths and
 * move existing one-path links.
 */
#include "TuningControl.h"

#include "Log.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <tuple>

namespace TuningControl {

namespace {

// The longest line LoadValues takes from a resource; longer lines come in pieces.
constexpr size_t kResourceLineLength = 1022;

// Finds the CONTROLFILE resource with the given id in the executable and copies its bytes. Returns
// false when the resource is missing or cannot be locked.
bool ReadControlResource(int id, std::string& text)
{
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(static_cast<WORD>(id)), "CONTROLFILE");
    if (!info)
        return false;
    const HGLOBAL handle = LoadResource(module, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data)
        return false;
    // The bytes are copied, using SizeofResource's length, before the handle is released, so NUL
    // bytes are kept and no terminator is needed.
    text.assign(static_cast<const char*>(data), SizeofResource(module, info));
    FreeResource(handle);
    return true;
}

// Splits text at line feeds, which are dropped, and cuts each line into pieces of at most
// maxLength; 0 means no cutting. "a\nbcde" with 2 gives {1,"a"}, {2,"bc"}, {2,"de"}. Empty text
// gives one empty line, and a final line feed adds an empty last line.
template <typename Line> std::vector<Line> CutAtLineFeeds(const std::string& text, size_t maxLength)
{
    std::vector<Line> lines;
    unsigned number = 1;
    size_t start = 0;
    for (;;) {
        const size_t lineFeed = text.find('\n', start);
        const size_t end = lineFeed == std::string::npos ? text.size() : lineFeed;
        size_t piece = start;
        // The do loop makes an empty line still give one empty piece, so every line reaches the
        // loader.
        do {
            const size_t length = maxLength ? std::min(maxLength, end - piece) : end - piece;
            lines.push_back(Line{number, text.substr(piece, length)});
            piece += length;
        } while (piece < end);
        if (lineFeed == std::string::npos)
            return lines;
        start = lineFeed + 1;
        ++number;
    }
}

// The lines of a file as fgets reads them into a 1,024-byte buffer: longer lines come in
// pieces of 1,023 characters, each numbered with the line it belongs to. NUL bytes are kept.
template <typename Line> std::vector<Line> ReadFileLines(std::FILE* file)
{
    constexpr size_t kPieceLength = 1023;
    std::vector<Line> lines;
    unsigned number = 1;
    std::string piece;
    int c;
    // Unlike CutAtLineFeeds, the line feed stays in its piece. A line of exactly 1,023 characters
    // plus its feed gives one full piece and then "\n" alone, both with the same number.
    while ((c = std::getc(file)) != EOF) {
        piece += static_cast<char>(c);
        if (c == '\n' || piece.size() == kPieceLength) {
            lines.push_back(Line{number, piece});
            piece.clear();
            if (c == '\n')
                ++number;
        }
    }
    // A last line without a line feed is kept too.
    if (!piece.empty())
        lines.push_back(Line{number, piece});
    return lines;
}

std::string WithoutLineEnd(std::string text)
{
    // Strips "\r\n" and "\n" endings, for the log only.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The log line of a values-text line that does not read.
void ReportBadLine(unsigned number, const std::string& text)
{
    LogPrintf(&g_Log, "ошибка описания параметра в строке %i '%s'\n", static_cast<int>(number),
              WithoutLineEnd(text).c_str());
}

// Copies the links under one path, so the table may change during the calls that follow without
// affecting this pass.
template <typename Link>
std::vector<Link> EntriesUnder(const std::multimap<std::string, Link>& table, const std::string& path)
{
    std::vector<Link> links;
    const auto range = table.equal_range(path);
    for (auto entry = range.first; entry != range.second; ++entry)
        links.push_back(entry->second);
    return links;
}

template <typename Link> std::vector<Link> AllEntries(const std::multimap<std::string, Link>& table)
{
    std::vector<Link> links;
    for (const auto& entry : table)
        links.push_back(entry.second);
    return links;
}

// Tests the key path of each entry. A multi-path link has one entry per path, so only the entries
// whose key matches are removed; the same link stays under its other paths.
template <typename Table> void EraseMatching(Table& table, const CBoundedExpression& expression)
{
    for (auto entry = table.begin(); entry != table.end();) {
        if (expression.Matches(entry->first))
            entry = table.erase(entry);
        else
            ++entry;
    }
}

// Owners are compared by address. Every entry of a link carries its owner, so all entries of that
// link go together.
template <typename Table> void EraseOwned(Table& table, const void* owner)
{
    for (auto entry = table.begin(); entry != table.end();) {
        if (entry->second.m_pOwner == owner)
            entry = table.erase(entry);
        else
            ++entry;
    }
}

} // namespace

TuningControl::TuningControl()
    : m_pLoader(std::make_unique<CStructLoader>(&m_Root)), m_pPathFinder(std::make_unique<CPathFinder>(&m_Root)),
      m_pVisibleFilter(std::make_unique<CVisibleFilter>(&m_Root))
{
    // The three helpers work on m_Root through the address taken above.
    m_Root.SetRoot();
}

TuningControl::~TuningControl()
{
    // The helpers are released in this order, before m_Root and the link tables are destroyed.
    m_pLoader.reset();
    m_pPathFinder.reset();
    m_pVisibleFilter.reset();
}

bool TuningControl::ParseLine(const std::string& line, LoadMode mode)
{
    return m_pLoader->ParseLine(line, mode);
}

bool TuningControl::LoadFromResource()
{
    std::string text;
    bool result = false;
    // The built-in text is not cut into pieces and keeps disabled leaves marked. Reading stops at
    // the first bad line, which is logged.
    if (ReadControlResource(kBuiltInValuesId, text))
        result = ParseUntilFailure(CutAtLineFeeds<TextLine>(text, 0), KeepDisabled, true);
    else
        LogPrintf(&g_Log, "TuningControl: the built-in values (CONTROLFILE %d) are missing\n", kBuiltInValuesId);
    // Runs even when the resource is missing, so the root is opened and the selection applied in
    // every case.
    FinishLoading();
    return result;
}

bool TuningControl::LoadValues(const char* fileName, int resourceId, LoadMode mode)
{
    std::vector<TextLine> lines;
    bool found = true;
    // A file found on disk is used instead of the resource. Its lines keep their line feeds, while
    // resource lines lose them and are cut at 1,022 characters.
    if (std::FILE* file = std::fopen(fileName, "rb")) {
        lines = ReadFileLines<TextLine>(file);
        std::fclose(file);
    } else {
        std::string text;
        found = ReadControlResource(resourceId, text);
        if (found)
            lines = CutAtLineFeeds<TextLine>(text, kResourceLineLength);
    }
    const bool read = ParseUntilFailure(lines, mode, true);
    FinishLoading();
    // A missing resource leaves no lines, which parse as true, so found is what makes the result
    // false.
    return found && read;
}

bool TuningControl::LoadFromFile(const char* fileName, LoadMode mode)
{
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        LogPrintf(&g_Log, "ERROR: File '%s' not found\n", fileName);
        FinishLoading();
        return false;
    }
    const std::vector<TextLine> lines = ReadFileLines<TextLine>(file);
    std::fclose(file);
    bool result = true;
    // Unlike the other loaders, this one reads every line: each bad line is logged and the rest
    // still load.
    for (const TextLine& line : lines) {
        if (!m_pLoader->ParseLine(line.m_strText, mode, line.m_nNumber)) {
            ReportBadLine(line.m_nNumber, line.m_strText);
            result = false;
        }
    }
    FinishLoading();
    return result;
}

bool TuningControl::LoadFromText(const std::string& text, LoadMode mode)
{
    // No log lines here: the first bad line only ends reading and makes the result false.
    const bool result = ParseUntilFailure(CutAtLineFeeds<TextLine>(text, 0), mode, false);
    FinishLoading();
    return result;
}

bool TuningControl::ParseUntilFailure(const std::vector<TextLine>& lines, LoadMode mode, bool report)
{
    for (const TextLine& line : lines) {
        // Lines read before a bad one stay in the tree; nothing is undone.
        if (!m_pLoader->ParseLine(line.m_strText, mode, line.m_nNumber)) {
            if (report)
                ReportBadLine(line.m_nNumber, line.m_strText);
            return false;
        }
    }
    return true;
}

void TuningControl::FinishLoading()
{
    // The root is opened, then the path the loader last selected is selected.
    m_Root.SetOpened(true);
    SelectPath(m_pLoader->GetSelectedPath(), -1);
}

bool TuningControl::HasParameter(const std::string& path)
{
    return m_pPathFinder->FindLeaf(path) != nullptr;
}

float* TuningControl::GetLiveValue(const std::string& path)
{
    return m_pPathFinder->GetLeaf(path, false)->RequestLiveValue();
}

float* TuningControl::RegisterParameter(float defaultValue, const std::string& path)
{
    // The default is written only when the path was not found, so a loaded value is never
    // overwritten: a file giving 3 with a default of 1 leaves 3.
    if (!HasParameter(path))
        *m_pPathFinder->GetLeaf(path, false)->RequestLiveValue() = defaultValue;
    return GetLiveValue(path);
}

CValue& TuningControl::GetParameterValue(float defaultValue, const std::string& path)
{
    if (!HasParameter(path))
        *m_pPathFinder->GetLeaf(path, false)->RequestLiveValue() = defaultValue;
    // Returns the leaf's first CValue, with its description and text forms, rather than a bare
    // pointer.
    return m_pPathFinder->GetLeaf(path, false)->RequestFirstValue();
}

std::vector<float*> TuningControl::GetLivePointers(const std::string& path)
{
    return m_pPathFinder->GetLeaf(path, true)->RequestLivePointers();
}

bool TuningControl::HasChanges() const
{
    // Stays true after an edit even when every value is back at its loaded number.
    return m_bEdited || m_Root.HasChanges();
}

void TuningControl::AddParameterLink(const std::string& path, const Function1& function, const void* owner)
{
    m_Links1.emplace(path, CLink1{function, owner});
    // The function is called at once with the current value, so the linked code starts in step
    // with the parameter.
    function(*GetLiveValue(path));
}

void TuningControl::AddParameterLink2(const std::string& path1, const std::string& path2, const Function2& function,
                                      const void* owner)
{
    AddLink(CLink2{function, {path1, path2}, owner}, m_Links2, std::make_index_sequence<2>());
}

void TuningControl::AddParameterLink3(const std::string& path1, const std::string& path2, const std::string& path3,
                                      const Function3& function, const void* owner)
{
    AddLink(CLink3{function, {path1, path2, path3}, owner}, m_Links3, std::make_index_sequence<3>());
}

void TuningControl::AddParameterLink4(const std::string& path1, const std::string& path2, const std::string& path3,
                                      const std::string& path4, const Function4& function, const void* owner)
{
    AddLink(CLink4{function, {path1, path2, path3, path4}, owner}, m_Links4, std::make_index_sequence<4>());
}

void TuningControl::AddParameterLink5(const std::string& path1, const std::string& path2, const std::string& path3,
                                      const std::string& path4, const std::string& path5, const Function5& function,
                                      const void* owner)
{
    AddLink(CLink5{function, {path1, path2, path3, path4, path5}, owner}, m_Links5, std::make_index_sequence<5>());
}

template <typename Link, size_t... Index>
void TuningControl::AddLink(Link link, std::multimap<std::string, Link>& table, std::index_sequence<Index...>)
{
    // Adds one entry per path, each a copy of the whole link, so a change to any of its paths
    // finds it. A path named twice gives two entries and two calls per change.
    for (const std::string& path : link.m_Paths)
        table.emplace(path, link);
    // Fetched from the last path to the first: missing parameters are created in that order.
    std::array<float*, sizeof...(Index)> live;
    for (size_t i = live.size(); i-- > 0;)
        live[i] = GetLiveValue(link.m_Paths[i]);
    // The values reach the function in path order.
    link.m_Function(*live[Index]...);
}

template <typename Link> void TuningControl::CallLink(const Link& link)
{
    CallLink(link, std::make_index_sequence<std::tuple_size<decltype(link.m_Paths)>::value>());
}

template <typename Link, size_t... Index> void TuningControl::CallLink(const Link& link, std::index_sequence<Index...>)
{
    // All values are read before the call, so the function sees one consistent set, passed as
    // numbers rather than pointers.
    const float values[] = {*GetLiveValue(link.m_Paths[Index])...};
    link.m_Function(values[Index]...);
}

void TuningControl::RemoveLinks(const std::string& expression)
{
    CBoundedExpression compiled;
    std::string refusal;
    // An expression that does not compile is logged and removes nothing.
    if (!compiled.Assign(expression, &refusal)) {
        LogPrintf(&g_Log, "TuningControl::RemoveLinks: invalid expression '%s'\n", expression.c_str());
        return;
    }
    EraseMatching(m_Links1, compiled);
    EraseMatching(m_Links2, compiled);
    EraseMatching(m_Links3, compiled);
    EraseMatching(m_Links4, compiled);
    EraseMatching(m_Links5, compiled);
}

void TuningControl::RemoveLinksOf(const void* owner)
{
    // A null owner removes nothing, not even links registered with a null owner.
    if (!owner)
        return;
    EraseOwned(m_Links1, owner);
    EraseOwned(m_Links2, owner);
    EraseOwned(m_Links3, owner);
    EraseOwned(m_Links4, owner);
    EraseOwned(m_Links5, owner);
}

void TuningControl::CallMultiPathLinks(const std::string& path)
{
    // Links are called by count of paths, from two to five. Within one count, entries under the
    // same key follow their insertion order.
    for (const CLink2& link : EntriesUnder(m_Links2, path))
        CallLink(link);
    for (const CLink3& link : EntriesUnder(m_Links3, path))
        CallLink(link);
    for (const CLink4& link : EntriesUnder(m_Links4, path))
        CallLink(link);
    for (const CLink5& link : EntriesUnder(m_Links5, path))
        CallLink(link);
}

void TuningControl::NotifyEdited(float value, const std::string& path)
{
    // The change handler hears first. One-path links get the edited value as passed, while
    // multi-path links read every value from the tree.
    if (m_pChangeHandler)
        m_pChangeHandler->OnChange(path, value);
    for (const CLink1& link : EntriesUnder(m_Links1, path))
        link.m_Function(value);
    CallMultiPathLinks(path);
}

void TuningControl::NotifyChanged(const std::string& path)
{
    // Here one-path links read the live value instead of taking it from the caller.
    for (const CLink1& link : EntriesUnder(m_Links1, path))
        link.m_Function(*GetLiveValue(path));
    CallMultiPathLinks(path);
}

void TuningControl::NotifyAll()
{
    // The pairs are copied because the path is needed too. A multi-path link is called once for
    // each of its entries, so a link on three paths runs three times.
    const std::vector<std::pair<std::string, CLink1>> ones(m_Links1.begin(), m_Links1.end());
    for (const auto& entry : ones)
        entry.second.m_Function(*GetLiveValue(entry.first));
    for (const CLink2& link : AllEntries(m_Links2))
        CallLink(link);
    for (const CLink3& link : AllEntries(m_Links3))
        CallLink(link);
    for (const CLink4& link : AllEntries(m_Links4))
        CallLink(link);
    for (const CLink5& link : AllEntries(m_Links5))
        CallLink(link);
}

void TuningControl::AddPathRule(const std::string& expression, const std::string& replacement)
{
    CBoundedExpression compiled;
    std::string refusal;
    if (!compiled.Assign(expression, &refusal)) {
        LogPrintf(&g_Log, "TuningControl::AddPathRule: invalid expression '%s'\n", expression.c_str());
        return;
    }
    // MapPath stops at the first rule that matches, so the new rule decides only for paths that no
    // earlier rule matches.
    m_PathRules.push_back(CPathRule{compiled, replacement});

    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newPaths;
    // Moves are collected before any is made, so entries added by the moves are not mapped again
    // in this pass. An empty mapping means no rule matched, and it is not a move.
    for (const auto& entry : m_Links1) {
        const std::string mapped = MapPath(entry.first);
        if (!mapped.empty() && mapped != entry.first) {
            moves.emplace_back(entry.first, mapped);
            newPaths.insert(mapped);
        }
    }
    // A path with several links is listed once per link. Its first move takes all of them, and the
    // repeats find nothing left to move.
    for (const auto& move : moves) {
        for (const CLink1& link : EntriesUnder(m_Links1, move.first))
            m_Links1.emplace(move.second, link);
        m_Links1.erase(move.first);
        // The old leaf is disabled. Only one-path links move; multi-path links keep their old
        // paths.
        m_pPathFinder->GetLeaf(move.first, false)->Disable();
    }
    // Each new path is fetched, then its links are called with its current value.
    for (const std::string& path : newPaths) {
        GetLiveValue(path);
        NotifyChanged(path);
    }
}

std::string TuningControl::MapPath(const std::string& path) const
{
    for (const CPathRule& rule : m_PathRules) {
        std::vector<std::string> match;
        if (!rule.m_Expression.Matches(path, &match))
            continue;
        const std::string& replacement = rule.m_strReplacement;
        std::string result;
        // Builds the replacement for the first rule that matches. "&" gives the whole match, "\"
        // and a digit give that group, "\" and any other character give that character, and a
        // final lone "\" is dropped. With the groups "A.x" and "x", "\1_&" gives "x_A.x".
        for (size_t i = 0; i < replacement.size(); ++i) {
            const char c = replacement[i];
            if (c == '&') {
                result += match[0];
            } else if (c != '\\') {
                result += c;
            } else if (i + 1 == replacement.size()) {
                break;
            } else {
                const char next = replacement[++i];
                // Only one digit is read, so "\12" gives group 1 followed by "2"; a group number
                // beyond the match adds nothing.
                if (std::isdigit(static_cast<unsigned char>(next))) {
                    const size_t group = static_cast<size_t>(next - '0');
                    if (group < match.size())
                        result += match[group];
                } else {
                    result += next;
                }
            }
        }
        return result;
    }
    // No matching rule gives the empty string, which AddPathRule treats as no mapping.
    return std::string();
}

} // namespace TuningControl

/*
 * Reads the leaves list into sections. LoadLeavesSections fetches the file text from the main
 * storage within the byte bound, SplitLeavesListText cuts it into non-empty lines, and
 * ParseLeavesSections walks those lines, opening a section at each header and matching each entry
 * against the scene's geometry objects that no entry has taken yet. One pattern allowance is
 * shared by every entry, so the list's total compiling and matching work is bounded; once it is
 * spent, parsing stops with the sections it has. The sections hold pointers into the scene, which
 * is never changed here.
 */
#include "LeavesSection.h"

#include "BoundedExpression.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "NameListBounds.h"
#include "PatternAllowance.h"

#include <algorithm>
#include <utility>

bool LoadLeavesSections(const std::string& fileName, Scene& scene, std::vector<LeavesSection>* sections)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file) {
        LogPrintf(&g_Log, "Error while loading leaves. No list file \"%s\".\n", fileName.c_str());
        return false;
    }
    const uint32_t size = file->GetSize();
    // The buffer is the file size capped at the byte bound. For an empty file the string stays
    // empty and no read is made, which counts as success; otherwise only a read result of 1 counts
    // as success.
    std::string text(std::min(size, NameListBounds::kMaxBytes), '\0');
    const bool read = text.empty() || file->Read(&text[0], static_cast<uint32_t>(text.size())) == 1;
    storage->CloseFile(file);
    if (!read) {
        LogPrintf(&g_Log, "Error while loading leaves. Failed to read list file \"%s\".\n", fileName.c_str());
        return false;
    }
    if (text.size() < size) {
        LogPrintf(&g_Log,
                  "Error in leaves list: \"%s\" is larger than %u bytes; only the lines in its first %u are read.\n",
                  fileName.c_str(), static_cast<unsigned>(NameListBounds::kMaxBytes),
                  static_cast<unsigned>(NameListBounds::kMaxBytes));
        // The bound may cut a line in two, so the text is cut back to just after its last CR or
        // LF. If the kept bytes are "A\r\nBC", end is 2 and "A\r\n" remains; with no line break at
        // all nothing is parsed.
        const std::string::size_type end = text.find_last_of("\r\n");
        text.resize(end == std::string::npos ? 0 : end + 1);
    }
    *sections = ParseLeavesSections(fileName, SplitLeavesListText(text), scene);
    return true;
}

std::vector<LeavesSection> ParseLeavesSections(const std::string& fileName, const std::vector<std::string>& lines,
                                               Scene& scene)
{
    // The geometry objects no entry has matched yet, in name order.
    std::vector<std::pair<const std::string*, GeomObject*>> untaken;
    // Entries that are not geometry objects are skipped and can never be matched.
    for (const auto& entry : scene.GetObjects())
        if (GeomObject* object = dynamic_cast<GeomObject*>(entry.second))
            untaken.emplace_back(&entry.first, object);

    // The whole list's entries share one allowance: once it is spent, the sections found so far
    // are kept and the rest of the list is not read.
    CPatternAllowance allowance(CPatternAllowance::kFileUnits);
    std::vector<LeavesSection> sections;
    LeavesSection current;
    std::size_t count = 0;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        // Only non-empty lines are counted; headers and overlong lines count too.
        if (++count > NameListBounds::kMaxLines) {
            LogPrintf(&g_Log, "Error in leaves list: \"%s\" has more than %u lines; the rest are ignored.\n",
                      fileName.c_str(), static_cast<unsigned>(NameListBounds::kMaxLines));
            break;
        }
        if (line.size() > NameListBounds::kMaxLineLength) {
            LogPrintf(&g_Log,
                      "Error in leaves list: a line of \"%s\" is longer than %u characters; it is ignored: %.32s\n",
                      fileName.c_str(), static_cast<unsigned>(NameListBounds::kMaxLineLength), line.c_str());
            continue;
        }
        if (line[0] == '[') {
            // The name is the text between the first and last character, whatever the last one is:
            // "[Trees]" gives "Trees" and "[ab" gives "a".
            if (line.size() < 3)
                continue;
            // A section that has no objects is replaced by the new one rather than kept.
            if (!current.objects.empty())
                sections.push_back(std::move(current));
            current.name = line.substr(1, line.size() - 2);
            // A moved-from vector is valid but unspecified, so it is cleared to start the new
            // section empty.
            current.objects.clear();
            continue;
        }
        CBoundedExpression expression;
        std::string refusal;
        // A failure caused by the spent allowance is not reported as an invalid expression; it
        // goes on to the spent check below.
        if (!allowance.Compile(line, &expression, &refusal) && !allowance.Spent()) {
            LogPrintf(&g_Log, "Error in leaves list: \"%s\" is not a valid expression; it matches nothing.\n",
                      line.c_str());
            continue;
        }
        // Once every object is taken, entries are still compiled, so that every invalid one is
        // logged whatever the scene holds.
        auto kept = untaken.begin();
        // Matched objects go into the section and the rest are compacted to the front through kept
        // in their order, so each object is taken at most once; the erase below trims the tail.
        // When the allowance runs out mid-pass, parsing stops before that erase.
        for (const auto& candidate : untaken) {
            if (allowance.Matches(expression, *candidate.first))
                current.objects.push_back(candidate.second);
            else if (allowance.Spent())
                break;
            else
                *kept++ = candidate;
        }
        if (allowance.Spent()) {
            LogPrintf(&g_Log,
                      "Error in leaves list: the entries of \"%s\" have spent the work allowed for one list at "
                      "\"%s\"; the objects found before are kept and the rest of the list is not read.\n",
                      fileName.c_str(), line.c_str());
            break;
        }
        untaken.erase(kept, untaken.end());
    }
    if (!current.objects.empty())
        sections.push_back(std::move(current));
    return sections;
}

std::vector<std::string> SplitLeavesListText(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    // Each CR or LF ends a line, so a CRLF pair yields one line: "a\r\n\r\nb" gives "a" and "b".
    // Text after the last break becomes the final line.
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

/*
 * Keeps one level of a settings tree as a map from names to values; a value may hold a child Node,
 * and "/"-separated paths walk through these, with missing levels created on the way.
 * SaveToRegistry writes each subtree as a sub-key and each leaf as a REG_SZ string "kind: text",
 * where the kind is 1 for float, 2 for int and 3 for text. LoadFromRegistry reads the sub-keys
 * first, recursing into each, then parses the values, which replace entries of the same name.
 */
#include "Node.h"

#include "Log.h"
#include "Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{

using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)>;

// Registry names are limited far below this; a value that keeps outgrowing the buffers while
// being read is skipped.
const size_t kMaxBuffer = size_t(1) << 30;

// A registry name that is one entry of this level. A "/" in it would make it a path, which
// could run through a number ("X/Y") or name a subtree already loaded ("Sub/"): such names
// are skipped with a log line.
bool IsEntryName(const std::string& name, const char* what)
{
    if (name.find('/') == std::string::npos)
        return true;
    LogPrintf(&g_Log, "Node::LoadFromRegistry: skipped the %s \"%s\": a setting's name holds no \"/\"\n", what,
              name.c_str());
    return false;
}

std::string FormatData(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats with vsnprintf into 2048 bytes, then once more into a buffer sized to the reported
// length. The argument list is restarted on each pass because vsnprintf consumes it.
std::string FormatData(const char* format, ...)
{
    std::vector<char> buffer(2048);
    for (;;) {
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (length < 0)
            return std::string();
        // For example, a 3000-character result returns 3000, which does not fit 2048; the buffer
        // grows to 3001 and the second pass fits.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(static_cast<size_t>(length) + 1);
    }
}

// Reads "kind: text" data. The text starts after any whitespace that follows the colon and
// ends at the first tab. False for data of another form and for numbers that do not parse.
bool ParseValue(const std::string& data, SettingsNode& value)
{
    // Only "1: ", "2: " or "3: " at the front is accepted. For example, "2: 0x10\tnote" gives the
    // text "0x10", which base 0 reads as the int 16.
    if (data.size() < 3 || data[0] < '1' || data[0] > '3' || data[1] != ':' || data[2] != ' ')
        return false;
    size_t start = 2;
    while (start < data.size() && std::isspace(static_cast<unsigned char>(data[start])))
        ++start;
    // With no tab, find returns npos, and npos minus start is still larger than the rest, so
    // substr takes everything to the end.
    const std::string text = data.substr(start, data.find('\t', start) - start);
    char* end = nullptr;
    switch (data[0]) {
    case '1': {
        const float number = std::strtof(text.c_str(), &end);
        // Only a text that starts with no number at all is refused; characters after a number are
        // ignored, so "3.5abc" gives 3.5.
        if (end == text.c_str())
            return false;
        value.InitFloat(number);
        return true;
    }
    case '2': {
        const long number = std::strtol(text.c_str(), &end, 0);
        if (end == text.c_str())
            return false;
        value.InitInt(static_cast<int>(number));
        return true;
    }
    default:
        // Kind 3 keeps the text exactly as it stands, including any trailing spaces.
        value.InitText(text);
        return true;
    }
}

} // namespace

Node::Node() : m_bUse64BitView(IsWow64())
{
}

SettingsNode& Node::GetOrAdd(const std::string& path)
{
    // Each pass takes one segment: "a/b/c" looks up "a", then "b" in a's subtree, then returns
    // entry "c". Once a segment is missing, it and every deeper segment are created new, so a
    // throw can come only before anything was added.
    Node* node = this;
    std::string rest = path;
    for (;;) {
        const size_t slash = rest.find('/');
        const std::string head = rest.substr(0, slash);
        // A trailing slash leaves rest empty, so "a/" returns entry "a" itself. An empty path
        // names the entry whose name is empty.
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        const auto entry = node->m_Values.find(head);
        if (entry == node->m_Values.end()) {
            SettingsNode& added = node->m_Values[head];
            if (rest.empty())
                return added;
            Node* child = new Node;
            added.InitNode(child);
            node = child;
            continue;
        }
        if (rest.empty())
            return entry->second;
        // An existing entry with more path still to go must give a node; a null GetNode ends the
        // walk with KeyNotFound.
        node = entry->second.GetNode();
        if (!node)
            throw KeyNotFound();
    }
}

SettingsNode& Node::GetOrAddWithFallback(const std::string& path, const std::string& fallbackPath)
{
    SettingsNode& value = GetOrAdd(path);
    // The lookup of path adds it, not set, when it is missing, so that entry exists afterwards
    // even when the fallback is returned.
    return value.GetKind() == SettingsNode::KIND_NOT_SET ? GetOrAdd(fallbackPath) : value;
}

bool Node::Exists(const std::string& path, uint32_t kind) const
{
    // Checks one segment per call and recurses into the subtree for the rest; a missing entry or a
    // null subtree on the way gives false.
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    const auto entry = m_Values.find(head);
    if (entry == m_Values.end())
        return false;
    if (rest.empty())
        return entry->second.GetKind() == kind;
    const Node* child = entry->second.GetNode();
    return child && child->Exists(rest, kind);
}

bool Node::SaveToRegistry(HKEY parent, const std::string& subKey) const
{
    // RegCreateKeyExA takes a non-const class string, so a writable empty buffer is passed.
    char noClass[] = "";
    HKEY opened;
    if (RegCreateKeyExA(parent, subKey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | ViewFlag(),
                        nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return false;
    // KeyHandle closes the key on every return, the early false ones included.
    const KeyHandle key(opened, &RegCloseKey);
    for (const auto& [name, value] : m_Values) {
        std::string data;
        switch (value.GetKind()) {
        case SettingsNode::KIND_NODE:
            // A subtree is written as a sub-key of this key, named after its entry; an entry whose
            // node is null is skipped.
            if (value.GetNode() && !value.GetNode()->SaveToRegistry(opened, name))
                return false;
            continue;
        case SettingsNode::KIND_FLOAT:
            // %f keeps six decimals, so 0.5 is stored as "1: 0.500000" and smaller fractions are
            // rounded to that precision.
            data = FormatData("%u: %f", 1u, static_cast<double>(value.GetFloat()));
            break;
        case SettingsNode::KIND_INT:
            data = FormatData("%u: %i", 2u, value.GetInt());
            break;
        case SettingsNode::KIND_TEXT:
            // Empty texts are written too ("3: "), so that emptying a setting sticks.
            data = FormatData("%u: %s", 3u, value.GetString().c_str());
            break;
        default:
            // Entries of any other kind, such as not set, are not written.
            continue;
        }
        // data.size() leaves out the terminating null. The loader takes the returned length and
        // cuts at the first null, so it reads the value with or without one.
        if (RegSetValueExA(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
            return false;
    }
    // The result of the flush is not checked; success depends only on the value writes above.
    RegFlushKey(opened);
    return true;
}

bool Node::LoadFromRegistry(HKEY parent, const std::string& subKey)
{
    HKEY opened;
    if (RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_READ | ViewFlag(), &opened) != ERROR_SUCCESS)
        return false;
    const KeyHandle key(opened, &RegCloseKey);
    DWORD valueCount = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    // Only the value count and the longest value name and data are taken, to size the value
    // buffers below.
    if (RegQueryInfoKeyA(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return false;

    // Sub-keys are read by index until RegEnumKeyA stops returning success, normally at the end of
    // the list.
    std::vector<char> name(2048);
    for (DWORD index = 0; RegEnumKeyA(opened, index, name.data(), static_cast<DWORD>(name.size())) == ERROR_SUCCESS;
         ++index) {
        const std::string childName = name.data();
        if (!IsEntryName(childName, "sub-key"))
            continue;
        // IsEntryName ruled out "/", so GetOrAdd cannot throw here. An entry that is not a
        // subtree, or whose node is null, is replaced by a fresh empty subtree; an existing
        // subtree is kept and merged into.
        if (!Exists(childName, SettingsNode::KIND_NODE) || !GetOrAdd(childName).GetNode()) {
            SettingsNode subtree;
            subtree.InitNode(new Node);
            GetOrAdd(childName) = std::move(subtree);
        }
        // A sub-key that cannot be read stops the whole load with false, keeping what was merged
        // so far.
        if (!GetOrAdd(childName).GetNode()->LoadFromRegistry(opened, childName))
            return false;
    }

    // Sized for the longest name and data, so every value is read whole.
    name.resize(std::max<size_t>(2048, size_t(longestName) + 1));
    std::vector<char> data(std::max<size_t>(2048, size_t(longestData) + 1));
    for (DWORD index = 0; index < valueCount; ++index) {
        // Both lengths are reset before every call because RegEnumValueA overwrites them with the
        // sizes it read.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = static_cast<DWORD>(data.size());
        LONG result = RegEnumValueA(opened, index, name.data(), &nameLength, nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(data.data()), &dataLength);
        // Each retry doubles both buffers, 2048 to 4096 and so on, until the read fits or data
        // reaches kMaxBuffer; a value that still fails is skipped.
        while (result == ERROR_MORE_DATA && data.size() < kMaxBuffer) {
            // The value grew since the key was measured.
            name.resize(name.size() * 2);
            data.resize(data.size() * 2);
            nameLength = static_cast<DWORD>(name.size());
            dataLength = static_cast<DWORD>(data.size());
            result = RegEnumValueA(opened, index, name.data(), &nameLength, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(data.data()), &dataLength);
        }
        if (result != ERROR_SUCCESS)
            continue;
        // The returned length is used, and the text is then cut at the first null, so a stored
        // terminating null and anything after it are dropped.
        const std::string text(data.data(), dataLength);
        SettingsNode value;
        // A value that does not parse is skipped before its name is checked, leaving any entry of
        // that name untouched.
        if (!ParseValue(text.substr(0, text.find('\0')), value))
            continue;
        const std::string valueName(name.data(), nameLength);
        if (!IsEntryName(valueName, "value"))
            continue;
        // The name holds no "/", so GetOrAdd cannot throw and addresses this level only.
        SettingsNode& entry = GetOrAdd(valueName);
        if (Node* replaced = entry.GetNode()) {
            // A sub-key and a value of one name: the value wins and the subtree goes.
            replaced->DeleteTree();
            delete replaced;
        }
        entry = std::move(value);
    }
    return true;
}

void Node::DeleteTree()
{
    // Children are freed depth first, each after its own subtree.
    for (auto& entry : m_Values) {
        if (Node* child = entry.second.GetNode()) {
            child->DeleteTree();
            delete child;
        }
    }
    // Clearing afterwards removes the entries that still held the freed node pointers.
    m_Values.clear();
}

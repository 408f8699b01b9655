// One level of the settings tree and its registry form: sub-keys are subtrees, REG_SZ values
// "kind: text" are leaves. It knows no particular setting or key; its users name both. A
// node frees its subtrees only through DeleteTree.
#pragma once

#include "SettingsNode.h"

#include <windows.h>

#include <map>
#include <string>

class Node
{
public:
    // A path went on through an entry that is not a subtree.
    struct KeyNotFound
    {
    };

    Node();
    ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The value at a "/"-separated path, created (not set, inside new subtrees) when missing.
    // Throws KeyNotFound, changing nothing, when the path runs through a non-subtree entry.
    SettingsNode& GetOrAdd(const std::string& path);
    // The value at path unless it is not set; then the value at fallbackPath.
    SettingsNode& GetOrAddWithFallback(const std::string& path, const std::string& fallbackPath);
    // True when a value of exactly that kind exists at path; creates nothing.
    bool Exists(const std::string& path, uint32_t kind) const;

    // Writes the tree under parent\subKey, adding and overwriting only; false on the first
    // failing registry call, leaving what was written so far.
    bool SaveToRegistry(HKEY parent, const std::string& subKey) const;
    // Merges parent\subKey into the tree: sub-keys first, then values, which replace entries
    // of the same name. Names holding "/" are skipped with a log line, so nothing found in the
    // registry makes it throw. False when the key or a sub-key cannot be read.
    bool LoadFromRegistry(HKEY parent, const std::string& subKey);

    // Frees every subtree below, then empties this level.
    void DeleteTree();

private:
    REGSAM ViewFlag() const { return m_bUse64BitView ? KEY_WOW64_64KEY : 0; }

    std::map<std::string, SettingsNode> m_Values;
    bool m_bUse64BitView;
};

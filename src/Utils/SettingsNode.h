// One value of the settings tree: a float, an int, a text, a subtree or nothing yet. It never
// converts between kinds and never owns the subtree it points to: the tree's owner frees
// subtrees through Node::DeleteTree.
#pragma once

#include <cstdint>
#include <string>

class Node;

class SettingsNode
{
public:
    enum Kind : uint32_t
    {
        KIND_NODE = 0,
        KIND_FLOAT = 1,
        KIND_INT = 2,
        KIND_TEXT = 3,
        KIND_NOT_SET = 4,
    };

    SettingsNode() = default;
    SettingsNode(SettingsNode&& other) noexcept;
    // Takes the other's child pointer, numbers and kind, and its text, leaving that empty.
    // A subtree this value held is not freed.
    SettingsNode& operator=(SettingsNode&& other) noexcept;
    SettingsNode(const SettingsNode&) = delete;
    SettingsNode& operator=(const SettingsNode&) = delete;
    ~SettingsNode() = default;

    // Each sets the kind and clears every other field.
    void InitNotSet();
    void InitFloat(float value);
    void InitInt(int value);
    void InitText(const std::string& text);
    void InitText();
    void InitNode(Node* child);

    uint32_t GetKind() const { return m_nKind; }
    // Each answers for its own kind only: 0, false, an empty text or null otherwise.
    int GetInt() const;
    bool GetBool() const;
    float GetFloat() const;
    std::string GetString() const;
    Node* GetNode() const;

private:
    void Clear(uint32_t kind);

    Node* m_pChild = nullptr;
    float m_fValue = 0.0f;
    int32_t m_nValue = 0;
    std::string m_strText;
    uint32_t m_nKind = KIND_NOT_SET;
};

/*
 * Clear is the one reset that every Init call goes through, and the move operations hand the text
 * over while copying the other fields.
 */
#include "SettingsNode.h"

#include <utility>

// Members start from their default initializers, then the move assignment takes over.
SettingsNode::SettingsNode(SettingsNode&& other) noexcept
{
    *this = std::move(other);
}

SettingsNode& SettingsNode::operator=(SettingsNode&& other) noexcept
{
    if (this == &other)
        return *this;
    m_pChild = other.m_pChild;
    m_fValue = other.m_fValue;
    m_nValue = other.m_nValue;
    m_strText = std::move(other.m_strText);
    // A moved-from string is left valid but unspecified, so it is emptied explicitly.
    other.m_strText.clear();
    m_nKind = other.m_nKind;
    return *this;
}

void SettingsNode::Clear(uint32_t kind)
{
    m_pChild = nullptr;
    m_fValue = 0.0f;
    m_nValue = 0;
    m_strText.clear();
    m_nKind = kind;
}

void SettingsNode::InitNotSet()
{
    Clear(KIND_NOT_SET);
}

void SettingsNode::InitFloat(float value)
{
    Clear(KIND_FLOAT);
    m_fValue = value;
}

void SettingsNode::InitInt(int value)
{
    Clear(KIND_INT);
    m_nValue = value;
}

void SettingsNode::InitText(const std::string& text)
{
    // Copying before Clear keeps the text intact if it refers to this node's own m_strText.
    std::string copy = text;
    Clear(KIND_TEXT);
    m_strText = std::move(copy);
}

void SettingsNode::InitText()
{
    Clear(KIND_TEXT);
}

void SettingsNode::InitNode(Node* child)
{
    Clear(KIND_NODE);
    m_pChild = child;
}

int SettingsNode::GetInt() const
{
    return m_nKind == KIND_INT ? m_nValue : 0;
}

bool SettingsNode::GetBool() const
{
    // A float 1.0 reads false: only the int kind counts.
    return m_nKind == KIND_INT && m_nValue != 0;
}

float SettingsNode::GetFloat() const
{
    return m_nKind == KIND_FLOAT ? m_fValue : 0.0f;
}

std::string SettingsNode::GetString() const
{
    return m_nKind == KIND_TEXT ? m_strText : std::string();
}

Node* SettingsNode::GetNode() const
{
    return m_nKind == KIND_NODE ? m_pChild : nullptr;
}

// KeyBinding: one key the player offers while it runs, as the input handler matches it and the
// help lists show it. It holds the match, the action and the two help columns; it neither
// dispatches input nor draws anything itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class KeyBinding
{
public:
    // Runs for a matching message with the binding's parameter; true consumes the input.
    using Action = std::function<bool(std::intptr_t parameter)>;

    KeyBinding(int keyCode, int message, std::string keyLabel, std::string description, Action action,
               std::intptr_t parameter);

    // True when the message and its wParam are this binding's.
    bool Matches(int message, std::intptr_t keyCode) const { return message == m_Message && keyCode == m_KeyCode; }
    bool Run() const { return m_Action ? m_Action(m_Parameter) : false; }
    // Both help columns are non-empty; only such bindings are listed.
    bool IsListed() const { return !m_KeyLabel.empty() && !m_Description.empty(); }

    int GetKeyCode() const { return m_KeyCode; }
    int GetMessageId() const { return m_Message; }
    const std::string& GetKeyLabel() const { return m_KeyLabel; }
    const std::string& GetDescription() const { return m_Description; }

private:
    int m_KeyCode;
    int m_Message;
    std::string m_KeyLabel;
    std::string m_Description;
    Action m_Action;
    std::intptr_t m_Parameter;
};

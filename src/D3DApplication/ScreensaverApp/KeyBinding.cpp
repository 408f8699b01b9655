/*
 * Stores a binding's match, help texts, action and parameter; strings and action are taken by
 * value and moved in, so temporaries are not copied.
 */
#include "ScreensaverApp/KeyBinding.h"

#include <utility>

KeyBinding::KeyBinding(int keyCode, int message, std::string keyLabel, std::string description, Action action,
                       std::intptr_t parameter)
    : m_KeyCode(keyCode), m_Message(message), m_KeyLabel(std::move(keyLabel)), m_Description(std::move(description)),
      m_Action(std::move(action)), m_Parameter(parameter)
{
}

/*
 * Wraps the DirectInput system mouse as a singleton created on first use, whose Poll adds each
 * device read to running totals.
 */
#include "DirectInputMouse.h"

DirectInputMouse& DirectInputMouse::Instance()
{
    static DirectInputMouse mouse;
    return mouse;
}

DirectInputMouse::DirectInputMouse()
{
    // Calling Instance here finishes building the DirectInput object first, so at exit it is
    // destroyed after the mouse.
    IDirectInput8A* directInput = DirectInput8Object::Instance().GetInterface();
    if (!directInput)
        return;
    if (FAILED(directInput->CreateDevice(GUID_SysMouse, &m_pDevice, nullptr))) {
        m_pDevice = nullptr;
        return;
    }
    // This format matches the DIMOUSESTATE that Poll reads.
    m_pDevice->SetDataFormat(&c_dfDIMouse);
}

DirectInputMouse::~DirectInputMouse()
{
    if (m_pDevice)
        m_pDevice->Release();
}

const DirectInputMouse::Totals& DirectInputMouse::Poll()
{
    DIMOUSESTATE state;
    if (m_pDevice && SUCCEEDED(m_pDevice->GetDeviceState(sizeof(state), &state))) {
        m_Totals.x += state.lX;
        m_Totals.y += state.lY;
        m_Totals.wheel += state.lZ;
    }
    return m_Totals;
}

/*
 * Creates the process-wide DirectInput 8 interface once, on the first call of Instance, and
 * releases it when static objects are destroyed at exit.
 */
#include "DirectInput8Object.h"

#include "Log.h"
#include "d3dapp/D3DApplication.h"

DirectInput8Object& DirectInput8Object::Instance()
{
    static DirectInput8Object object;
    return object;
}

DirectInput8Object::DirectInput8Object()
{
    const HINSTANCE instance = g_hD3DAppInstance ? g_hD3DAppInstance : GetModuleHandleA(nullptr);
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&m_pDirectInput), nullptr))) {
        // Cleared so that GetInterface reports the failure and the destructor does not release it.
        m_pDirectInput = nullptr;
        LogPrintf(&g_Log, "Failed to create DirectInput8\n");
    }
}

DirectInput8Object::~DirectInput8Object()
{
    if (m_pDirectInput)
        m_pDirectInput->Release();
}

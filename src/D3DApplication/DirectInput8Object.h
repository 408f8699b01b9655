// The process-wide DirectInput 8 interface, created on first use for the instance handle the
// framework remembered (the program's own when none was) and released at process exit. It
// creates no devices itself; the system mouse lives in DirectInputMouse.
#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

class DirectInput8Object
{
public:
    static DirectInput8Object& Instance();

    // Null when DirectInput8Create failed ("Failed to create DirectInput8" in the log).
    IDirectInput8A* GetInterface() const { return m_pDirectInput; }

private:
    DirectInput8Object();
    ~DirectInput8Object();
    DirectInput8Object(const DirectInput8Object&) = delete;
    DirectInput8Object& operator=(const DirectInput8Object&) = delete;

    IDirectInput8A* m_pDirectInput = nullptr;
};

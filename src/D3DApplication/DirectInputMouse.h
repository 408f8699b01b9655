// The process-wide system mouse of DirectInput 8 with running totals of its relative motion.
// Created on first use, released at process exit. It never acquires the device: the
// framework does that when it creates the display device.
#pragma once

#include "DirectInput8Object.h"

class DirectInputMouse
{
public:
    static DirectInputMouse& Instance();

    // Null when DirectInput or the mouse device could not be created.
    IDirectInputDevice8A* GetDevice() const { return m_pDevice; }

    struct Totals
    {
        int x;
        int y;
        int wheel;
    };
    // Adds one read of the device's relative axes to the totals (unchanged when the read
    // fails or there is no device) and returns them.
    const Totals& Poll();
    const Totals& GetTotals() const { return m_Totals; }

private:
    DirectInputMouse();
    ~DirectInputMouse();
    DirectInputMouse(const DirectInputMouse&) = delete;
    DirectInputMouse& operator=(const DirectInputMouse&) = delete;

    IDirectInputDevice8A* m_pDevice = nullptr;
    Totals m_Totals = {0, 0, 0};
};

// Finds another process's top-level windows for tests that drive a second program: by class,
// caption, a control it must hold and whether it must be shown. It only looks; it never sends
// anything to the windows it finds.
#pragma once

#include <windows.h>

struct ProcessWindowQuery
{
    DWORD process = 0;
    const char* className = "#32770"; // dialogs by default
    const char* caption = nullptr;    // any caption when null
    int control = 0;                  // a control the window must hold; none asked when 0
    bool visible = true;              // a dialog counts once shown, when its controls exist
};

// The first matching window; null when there is none.
HWND FindProcessWindow(const ProcessWindowQuery& query);

// Polls for a matching window until timeoutMs passes or the process (its handle given) ends;
// null in both cases.
HWND WaitForProcessWindow(const ProcessWindowQuery& query, HANDLE process, DWORD timeoutMs);

// What the Direct3D framework calls of the screensaver application layer: the analytics switch
// and the screenshot writer. Declarations only: the application layer defines them (with the
// analytics client GoogleAnalytics4 and CD3DApplication::StartAnalytics).
#pragma once

#include <d3d9.h>

// True when the value DisableAnalytics under HKLM "Software\Tavrenik" (64-bit view) switches
// analytics off.
bool IsAnalyticsDisabled();

// Saves the front buffer of the adapter (of head `adapter` in multi-head mode, else head 0)
// as a JPEG file: to fileName when given, else to a numbered name in folder. Throws on failure.
void Screenshot(UINT adapter, bool multiHead, int unused, IDirect3DDevice9* device, const char* folder,
                const char* fileName);

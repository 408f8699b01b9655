// How much video memory the adapter the screensaver runs on has, for the settings' defaults.
// It asks through ModulePlatform and keeps nothing.
#pragma once

#include <windows.h>

// Bytes of video memory of the adapter named by the stored CurMonitor (adapter 0 when it is
// missing or out of range), as WMI reports it, else DirectDraw's total; 0 when unknown.
DWORD GetAdapterVideoMemory();

// What the Direct3D framework calls of the screensaver application layer: the analytics switch.
// Declarations only: the application layer defines it (with the analytics client
// GoogleAnalytics4 and CD3DApplication::StartAnalytics). The screenshot writer is Screenshot.h.
#pragma once

// True when the value DisableAnalytics under HKLM "Software\Tavrenik" (64-bit view) switches
// analytics off.
bool IsAnalyticsDisabled();

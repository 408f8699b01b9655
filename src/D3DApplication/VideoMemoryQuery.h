// How much memory the display adapter behind a monitor has, asked from Windows Management
// Instrumentation (or, in a second form, from the DirectX diagnostics) for the video
// controller whose plug-and-play identifier contains the monitor's display-device identifier.
// Nothing is logged; failures are results. COM is initialised only while a query runs.
#pragma once

#include <windows.h>

constexpr int kDeviceIdLength = 512;

// S_OK and the "AdapterRAM" of the first of at most 10 matching "Win32_VideoController"
// objects; E_FAIL with 0 bytes when the monitor's display device has no identifier or no
// controller matches. May wait up to 5 s for WMI.
HRESULT QueryAdapterRamWmi(HMONITOR monitor, DWORD* bytes);

// The "DeviceID" of the attached, non-mirroring display device whose DirectDraw driver drives
// the monitor; E_FAIL when none is found.
HRESULT FindMonitorDeviceId(HMONITOR monitor, WCHAR deviceId[kDeviceIdLength]);

// The DirectDraw enumeration callback of FindMonitorDeviceId; context is its search record.
// Always continues the enumeration.
BOOL WINAPI MonitorEnumCallback(GUID* driverGuid, LPSTR description, LPSTR driverName, LPVOID context,
                                HMONITOR monitor);

// The same question asked from the DirectX diagnostic provider ("szDisplayMemoryEnglish" of
// the display device whose "szKeyDeviceID" contains the identifier; the last match wins).
HRESULT QueryDisplayMemoryDxDiag(HMONITOR monitor, DWORD* bytes);

// DirectDraw 7's total of video memory (DirectDrawCreateEx, GetAvailableVidMem with
// DDSCAPS_VIDEOMEMORY); 0 when unknown. ddraw.dll is loaded from the system directory.
DWORD QueryDirectDrawVideoMemory();

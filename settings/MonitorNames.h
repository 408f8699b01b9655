// The names the settings dialog gives monitors: the friendly name WMI's WmiMonitorID reports
// for a display device, matched by the model token of its device identifier. It keeps nothing
// and shows nothing; any failure leaves the name empty.
#pragma once

#include <windows.h>

#include <string>

// The second "\"-separated token of a device-instance text ("MONITOR\DEL4085\{...}" → "DEL4085");
// empty when there is none.
std::wstring GetDeviceIdModel(const std::wstring& deviceInstance);
// The friendly name WMI reports for the monitor behind the display device; empty when WMI, the
// class or a matching monitor is missing.
void GetMonitorFriendlyNames(std::string& name, const DISPLAY_DEVICEA& displayDevice);

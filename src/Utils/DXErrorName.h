// The symbolic names of DirectX and COM result codes ("D3DERR_DEVICELOST") for log lines.
// One table for every subsystem: Direct3D 9 and D3DX 9, DirectDraw, DirectSound, DirectInput
// and the common COM and Win32 results. It only names codes; it never logs or decides anything.
#pragma once

#include <windows.h>

// The name of a result code, or "Unknown" when the table has none. Where several DirectX
// headers give one value different names, the common COM or Win32 name wins, then
// Direct3D's.
const char* GetDXErrorName(HRESULT result);

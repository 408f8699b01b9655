// The "D3DFMT_..." names of Direct3D 9 formats, for log lines. It only names formats: it
// never checks, logs or chooses one.
#pragma once

#include <d3d9.h>

// "D3DFMT_" and the enumerator name for the formats the log reports (for example
// "D3DFMT_X8R8G8B8"); "UNKNOWN FORMAT" for every other value. The text is constant.
const char* GetD3DFormatName(D3DFORMAT format);

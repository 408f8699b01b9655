// The one way the framework loads a system DLL by name: from the system directory only, so a
// DLL of the same name beside the program or in the working folder is never loaded instead.
// It loads nothing else and keeps no handles.
#pragma once

#include <windows.h>

// The system directory's copy of the DLL (LoadLibraryExA with LOAD_LIBRARY_SEARCH_SYSTEM32; on a
// system without that flag, its full path in the system directory); null when it is missing.
HMODULE LoadSystemLibrary(const char* name);

// The screensaver module's one language table: read from the module's own resource 11 with
// English selected before WinMain runs. The module never reads it from a file.
#pragma once

#include "LanguageTable.h"

extern LanguageTable g_ModuleLanguageTable;

// The translation of a text of the module.
inline std::string Translate(const char* text)
{
    return g_ModuleLanguageTable.Translate(text);
}

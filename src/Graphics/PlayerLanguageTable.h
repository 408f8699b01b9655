// The scene player's one language table, filled when the process starts from the languages
// document in its raw-data resource 111, with English selected. The application chooses the
// interface language and the text block itself; nothing here changes them.
#pragma once

#include "LanguageTable.h"

extern LanguageTable g_LanguageTable;

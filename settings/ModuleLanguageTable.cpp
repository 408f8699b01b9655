#include "ModuleLanguageTable.h"

LanguageTable g_ModuleLanguageTable(LanguageTable::kModuleResourceId);

namespace {

// Defined after the table, so it runs right after the table's construction, at process start.
struct InitLanguageTexts
{
    InitLanguageTexts() { g_ModuleLanguageTable.Init(""); }
} s_InitLanguageTexts;

} // namespace

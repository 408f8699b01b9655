#include "PlayerLanguageTable.h"

LanguageTable g_LanguageTable(LanguageTable::kPlayerResourceId);

namespace {

// Defined after the table, so it runs right after the table's construction, at process start.
struct PlayerTableLoader
{
    PlayerTableLoader() { g_LanguageTable.Init(""); }
} s_PlayerTableLoader;

} // namespace

/*
 * Chooses the interface language and serves the app's identity strings. Translate sets up the
 * shared language table on its first call in the process, or on the first call after
 * ResetInterfaceLanguage. It then looks each text up in that table. The name, tag and version come
 * straight from members. The build hash is read from a resource and kept once found.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "PlayerLanguageTable.h"
#include "Registry.h"

#include <cstring>

namespace {

// Set by the first translation of the process, which chooses the language and the text block.
bool g_bTranslationReady = false;

} // namespace

void ResetInterfaceLanguage()
{
    g_bTranslationReady = false;
}

std::string CScreensaverApp::GetLanguageCode()
{
    std::string value;
    // The result is ignored, and a failed read leaves the value empty, which maps to "en". Only
    // these exact strings select another language.
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "Language", value, true);
    if (value == "3: de")
        return "de";
    if (value == "3: fr")
        return "fr";
    if (value == "3: ru")
        return "ru";
    return "en";
}

std::string CScreensaverApp::Translate(const std::string& text)
{
    if (!g_bTranslationReady) {
        g_LanguageTable.SetLanguage(GetLanguageCode().c_str());
        // If there is no "Screensaver" block, the text block is cleared instead.
        if (!g_LanguageTable.SetTextBlock("Screensaver"))
            g_LanguageTable.ClearTextBlock();
        g_bTranslationReady = true;
    }
    return g_LanguageTable.Translate(text.c_str());
}

std::string CScreensaverApp::GetAppName()
{
    return m_ProductName;
}

std::string CScreensaverApp::GetAppTag()
{
    return m_ProductTag;
}

std::string CScreensaverApp::GetAppVersion()
{
    return m_Version;
}

std::string CScreensaverApp::GetBuildHash()
{
    // Only an empty cached hash triggers a lookup, so a missing or empty resource is looked up
    // again on every call.
    if (m_BuildHash.empty()) {
        const HMODULE module = GetModuleHandleA(nullptr);
        const HRSRC found = FindResourceA(module, "BUILDHASH", RT_RCDATA);
        const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        if (data)
            m_BuildHash.assign(data, strnlen(data, SizeofResource(module, found)));
    }
    return m_BuildHash;
}

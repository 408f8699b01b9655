/*
 * Sets up the player's application object from its command line and takes it down in a fixed
 * order. The constructor reads the mode switches, the frame-rate and vsync choices from the
 * registry and the version from the program file, and may write the autorun entry. The destructor
 * drops analytics first and unhooks each process-wide handler still pointing at this object.
 */
#include "ScreensaverApp/ScreensaverApp.h"

#include "AnalyticsTransport.h"
#include "ScreensaverApp/ScreensaverPlatform.h"
#include "ScreensaverServices.h"
#include "ServiceSettings.h"
#include "d3dapp/AnalyticsServices.h"

#include "Engine/GlobalTimer.h"
#include "Log.h"
#include "Registry.h"

#include <cstring>
#include <vector>

namespace {

const char kMakerKey[] = "Software\\Tavrenik";

} // namespace

// A plain, case-sensitive substring search anywhere in the line: "/s /w" holds "/w", while "/W"
// does not.
bool CScreensaverApp::HasSwitch(const std::string& commandLine, const char* name)
{
    return commandLine.find(name) != std::string::npos;
}

CScreensaverApp::CScreensaverApp(std::string commandLine)
    : CD3DApplication(commandLine.c_str()), m_AppClock(1.0f, 0.0f, GetGlobalTimer())
{
    m_bWallpaperMode = HasSwitch(commandLine, "/w");
    const bool autorunSwitch = HasSwitch(commandLine, "/a");

    m_ProductName = "Simple";
    m_Title = m_ProductName + " 3D Screensaver";
    m_ProductTag = "simple";
    m_Version = std::string(1, '\x01');
    m_ExtraName.clear();
    m_dwCreationWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));

    if (m_bWallpaperMode)
        m_fMaxFrameRate = 25.0f;

    m_FpsLocked = true;
    std::string text;
    // The frame-rate display stays locked unless, outside wallpaper mode, the registry value reads
    // exactly "1"; a missing value keeps it locked.
    if (!m_bWallpaperMode && SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableShowFPS", text, true)))
        m_FpsLocked = text != "1";
    text.clear();
    // A read value decides vsync ("1" on, anything else off); when it cannot be read the
    // framework's setting stays.
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVSync", text, true)))
        m_bVSync = text == "1";

    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH - 1);
    DWORD handle = 0;
    const DWORD size = length > 0 ? GetFileVersionInfoSizeA(program, &handle) : 0;
    if (size > 0) {
        std::vector<char> block(size + 1, 0);
        VS_FIXEDFILEINFO* info = nullptr;
        UINT infoSize = 0;
        // The root block holds the fixed file info; its high dword gives major.minor, e.g.
        // 0x00020005 → "2.5". Otherwise m_Version keeps its initial value.
        if (GetFileVersionInfoA(program, 0, size, block.data()) &&
            VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) && info &&
            infoSize >= sizeof(VS_FIXEDFILEINFO))
            m_Version = FormatString("%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                                     static_cast<unsigned>(LOWORD(info->dwFileVersionMS)));
    }

    // "/a" switches autorun on; it is acted on whether or not the program has a version.
    if (autorunSwitch && m_bWallpaperMode) {
        // The flags are raised only for WriteAutorunEntry and lowered again afterwards.
        m_RunAtStartup = true;
        m_RunAtStartupChanged = true;
        WriteAutorunEntry();
        m_RunAtStartup = false;
        m_RunAtStartupChanged = false;
    }
}

CScreensaverApp::~CScreensaverApp()
{
    // The framework's analytics client sends its end hit when released; the transport it sends
    // through is a member of this class and goes before the framework's destructor runs.
    m_pAnalytics.reset();
    // Cleared only while the process-wide services are still this object's, leaving any other
    // registration in place.
    if (m_pAnalyticsServices && &GetScreensaverServices() == m_pAnalyticsServices.get())
        SetScreensaverServices(nullptr);
    // The hooks device-object initialisation installed must not outlive the application.
    if (Map::GetTextureSizeModifier() == this)
        Map::SetTextureSizeModifier(nullptr);
    if (GetLoadingProgressHandler() == this)
        SetLoadingProgressHandler(nullptr);
    if (m_pLogoTexture)
        m_pLogoTexture->Release();
    m_DesktopWallpaperPath.clear();
    m_Settings.DeleteTree();
    m_Sounds.clear();
}

void CScreensaverApp::InstallAnalyticsServices()
{
    const AnalyticsSettings settings = ReadAnalyticsSettings();
    std::unique_ptr<AnalyticsTransport> transport =
        GetScreensaverPlatform().CreateAnalyticsTransport(GetAppName(), settings);
    // Members are destroyed in reverse declaration order, so the services, which hold a reference
    // to the transport, go before it.
    auto services = std::make_unique<AnalyticsServices>(
        AnalyticsProduct{GetAppName(), GetAppVersion(), GetBuildHash(), GetLanguageCode()}, *transport);
    SetScreensaverServices(services.get());
    m_pAnalyticsServices = std::move(services);
    m_pAnalyticsTransport = std::move(transport);
}

void CScreensaverApp::OnChange(const std::string&, float) {}

void CScreensaverApp::OnItemLoaded(unsigned index, unsigned count)
{
    OnLoadingProgress(static_cast<int>(index), static_cast<int>(count));
}

// CScreensaverApp: the application layer of the scene player between the framework and the
// scene application. It owns start-up and the one-instance-per-mode rule, the log and its
// banner, the settings tree and display modes, the run and the ordered shutdown, the autorun
// entry, the settings-module start and the translated texts. It is abstract: a scene
// application supplies the scene, its per-frame step and its render targets; it never draws
// the scene itself.
#pragma once

#include "d3dapp/D3DApplication.h"

#include "CachedText.h"
#include "Engine/LocalTimer.h"
#include "Engine/Map.h"
#include "Engine/Scene.h"
#include "GlyphFont.h"
#include "Node.h"
#include "ScreensaverApp/KeyBinding.h"
#include "ScreensaverApp/TextFader.h"
#include "SoundObject.h"
#include "TuningControl/TuningControl.h"

#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMusicPlayer;
class DeviceStateManager;
class Object;

// Names of the kernel objects of one mode: the two modes never share one.
struct InstanceObjectNames
{
    const char* mutex;
    const char* closeEvent;
};
extern const InstanceObjectNames kScreensaverInstanceNames;
extern const InstanceObjectNames kWallpaperInstanceNames;
// Created by the wallpaper, set by every screensaver start.
extern const char kWallpaperPauseEventName[];
// Exit code of a player ended by a newer start.
constexpr UINT kTerminatedPlayerExitCode = 9;

// True when the parent of this process is "explorer.exe".
bool IsStartedByExplorer();
// Ends every other process whose executable file is named as this program's, compared without
// regard to case, with exit code 9. Other programs' screensavers and the module run on.
void TerminateOtherPlayers();
// Lets the next translation choose the interface language and text block again, as the first
// one of a process does.
void ResetInterfaceLanguage();

class AnalyticsServices;
class AnalyticsTransport;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
public:
    explicit CScreensaverApp(std::string commandLine);
    ~CScreensaverApp() override;

    // Framework operations replaced here.
    HRESULT InitBeforeDevice() override;
    // After a device reset: reset through the device-state cache, resume the frame clock when
    // the reset succeeded, and re-apply the texture quality in any case. Always 0.
    HRESULT RestoreDeviceObjects() override;
    // The scene application's per-frame update before rendering.
    HRESULT UpdateFrame() override = 0;
    // Shutdown: statistics, settings written back, scene, sounds, DirectSound and managers.
    HRESULT DestroyDeviceObjects() override;
    // The run's frame-rate line (average, lowest, highest), once two frames were rendered at
    // different times.
    void LogRunStatistics();
    void SelectDisplayMode(DWORD adapter) override;
    // Switches, single instance, log and banner, crash handler, tuning values and settings,
    // then the framework's Create. E_FAIL when another instance keeps the mode's mutex.
    HRESULT Create(HINSTANCE instance) override;
    // The framework's loop, then the wallpaper clean-up and the settings start.
    int Run() override;
    std::string Translate(const std::string& text) override;
    std::string GetAppName() override;
    std::string GetAppTag() override;
    std::string GetAppVersion() override;
    // "de", "fr" or "ru" for exactly "3: de", "3: fr", "3: ru" as Language; else "en".
    std::string GetLanguageCode() override;
    // The "BUILDHASH" resource's text; "" when there is none.
    std::string GetBuildHash() override;

    // Operations added for the scene application.
    virtual void StartAmbientSoundOnce() {}
    // The first existing of the program's folder, AppPath (or the uninstall entries), the
    // program-files folder and the current folder, with the file name; "" when none exists.
    virtual std::string GetInstallPath(const std::string& fileName);
    // The folder (with "\") of the external scene pack; without one the player restarts with
    // "/SHOWNORES" and this process ends.
    virtual std::string OpenExternalScenePack();
    // Builds the scene and all its features into m_pMainScene.
    virtual void BuildScene() = 0;
    // Defaults, then the registry. Returns 0.
    virtual int ReadSettings();
    // The base defaults; a scene application's override calls this one first.
    virtual void SetDefaultSettings();
    // Every sound effect (only the 3D ones when asked) at SoundsVolumePercentage × percent / 100.
    virtual void SetSoundsVolume(int percent, bool only3D);
    // Stops and destroys every sound effect and the music player.
    virtual void UnloadLibraries();
    // Releases the scene application's render targets at shutdown.
    virtual void ReleaseRenderTargets() = 0;
    // The scene's per-frame step.
    virtual void Update() = 0;
    // Texture filters of the eight stages, the device-wide render states and the mip counts.
    virtual void SetTextureQuality();

    // Window messages: which input ends a screensaver run, the key bindings, the monitor-power
    // volumes and the settings reload; the rest goes on to the framework.
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // A key or mouse button in screensaver mode; true when it was consumed.
    virtual bool OnKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_USER: wParam 1 silences sounds and music (monitors off), 0 restores them. Always false.
    virtual bool OnUserMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Key bindings, in registration order; the second int is not used.
    void AddKeyBinding(int keyCode, int unused, int message, const std::string& keyLabel,
                       const std::string& description, const KeyBinding::Action& action, std::intptr_t parameter);
    // The player's keys: F1, W (not on a wide monitor), F, M, P, S (screensaver mode) and F9
    // (when video recording is enabled), each acting through OnBoundKey.
    void RegisterKeyBindings();
    // The action of every binding; the parameter is the key code. True consumes the key.
    virtual bool OnBoundKey(std::intptr_t keyCode);
    // Shows the listed bindings as fading texts, or hides a fully shown list early.
    virtual void ShowKeyHelp();
    // The opacity (0-255) of the first fading text; 0 when there is none.
    virtual int GetHelpTextAlpha();
    // F1 makes "Camera01" the scene's camera, F2 the user-controlled one (from the current);
    // both keys are consumed. Nothing calls it: a scene application may route keys here.
    virtual bool OnCameraKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // While "EnableControl" is above 0 every key goes to the tuning editor and is consumed;
    // Escape first saves changed values to "values.txt" and closes the window.
    virtual bool OnTuningEditorKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    const std::vector<KeyBinding>& GetKeyBindings() const { return m_KeyBindings; }

    // The monitor's physical aspect ratio from the setting MonitorAspectRatio.
    float GetMonitorAspectRatio();
    // 1.5, 1.35, 1.2, 1.1 or 1.0 for back-buffer widths up to 640, 800, 1024, 1280 and above.
    float GetTextSizeFactor() const;

    // After device creation: the debug overlay's tuning links, the loading screen's progress
    // from sound loading, viewports and widescreen state, font, device-state cache, gamma,
    // texture quality, key bindings, frame-rate cap, the wallpaper's set-up, the splash target,
    // the scene, the sounds, the frame-rate flag and the final loading screen. Always 0.
    HRESULT InitDeviceObjects() override;
    // The debug overlay, made now when it does not exist yet, and the tuning values that steer
    // it: its console's place, the meshes' debug vectors and the multipass depth bias.
    void LinkDebugTuning();
    // The full viewport and the letterboxed one of the emulated aspect ratio (32:9 and the
    // ultra-wide flag on screens wider than that).
    void SetUpViewports(const D3DVIEWPORT9& full);
    // Widescreen emulation at the start: screensaver mode, WidescreenMode set and a 5:4 or
    // 4:3 monitor (also one measured below 1.59).
    bool ShouldStartWidescreen();
    // GammaControl / 100 + 0.5 on the device's ramp; 50 leaves the ramp alone.
    void ApplyGamma();
    // "rusfont.fnt" for Russian, else "newfont.fnt" from the working folder or the resources;
    // the text batch's font, colour and scale.
    void LoadTextFont();
    // CustomFPSLimit in screensaver mode: n > 0 frames per second, else the refresh rate.
    void ApplyFpsLimit();
    // An optional sign and decimal digits that fit an int; false for anything else.
    static bool ParseFpsLimit(const std::string& text, int* limit);
    // Wallpaper mode: the tray icon and the desktop-wallpaper watch.
    void StartWallpaperTray();

    // One frame: the clear (black bars around the letterboxed picture when widescreen
    // emulation or an ultra-wide screen asks for them), the scene, the sounds, the frame-rate
    // text and the fading help texts, then the run statistics; the first frame logs the video
    // memory in use. Always 0.
    HRESULT Render() override;
    // Between BeginScene and EndScene of Render.
    void DrawFrame();
    // The tuning editor with the live "Tuning." values: its header line, then the tree from
    // the root branch around the selected row; every row once.
    void DrawTuningEditor(TuningControl::CTextCanvas& canvas);


    // The scene's side of the keys: every camera of the main scene takes the aspect ratio; a
    // key the user-controlled camera (when current) steers with.
    virtual void ApplyAspectToSceneCameras(float aspect);
    virtual bool IsControlledCameraKey(int virtualKey);

    // Tuning edits: nothing here; the scene application reacts to them.
    void OnChange(const std::string& path, float value) override;
    // One loaded item: the loading screen is drawn again when due, then the waiting messages
    // are dispatched. A WM_CLOSE among them ends the process at once (EndDuringLoading).
    void OnLoadingProgress(int index, int count) override;
    // Scene loading reports to the same routine.
    void OnItemLoaded(unsigned index, unsigned count) override;

    // The loading screen: adds the increment to the loading index and, at most every 0.05 s
    // and once at 100 %, draws the logo, the percentage, the bar and (screensaver mode) the key
    // help; the 100 % screen goes into the splash target when there is a usable one.
    virtual void DrawLoadingScreen(unsigned increment);
    // The listed key bindings into the text batch; x, y and the step in 1024 x 768 units.
    void DrawKeyHelp(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep);
    // Drawn after the progress bar and before the texts; nothing here.
    virtual void DrawLoadingScreenExtras() {}
    // Ends the process with exit code 0 while the scene loads, first undoing what the
    // wallpaper set-up changed on the desktop and taking the tray icon away.
    [[noreturn]] void EndDuringLoading();
    // Halves every texture while m_KeepFullTextureSize is 0.
    void ModifySize(const char* name, UINT* width, UINT* height) override;

    // Autorun entry and settings-module start.
    std::string GetAutorunCommand();
    void ReadAutorunState();
    void WriteAutorunEntry();
    void OpenSettingsProgram();
    void StartSettingsAfterRun();
    // The settings module's full path: the blank-free name on NTFS when that file exists, else
    // the name with blanks in the system folder.
    std::string GetSettingsModulePath();

    // Start-up steps of Create, in their order.
    // "/SHOWNORES": the missing-resource box, then the end of the process (exit code 0).
    void ShowMissingResourceAndExit();
    // "/SHOWEXCEPTION": the error-report dialog for the last crash, then the end of the process.
    void ShowLastCrashReportAndExit();
    // The single-instance rule of the mode; E_FAIL when the mutex stays taken.
    HRESULT AcquireInstance();
    // The close-request event of the mode; the pause event created (wallpaper) or set.
    void CreateModeEvents();
    // The log file's path: LogsRootDir or the system folder, with m_ProductName + ".log";
    // "" when DisableLogging is "1".
    std::string GetLogPath();
    void WriteBanner();
    // The run's usage analytics: this application's product, version and language answer the
    // framework's analytics questions, the hits going to the configured endpoint. Undone when
    // the application goes.
    void InstallAnalyticsServices();

    // Application sounds: DirectSound and the music player brought up once per run, the effects
    // loaded by name, the listener kept with the camera, and the wallpaper's sound switches.
    // The scene application's override calls this first, then loads its sounds and music.
    virtual void InitSounds();
    // Never null; without DirectSound the sound has no buffer. The first one primes the device.
    SoundObject* LoadSound(const std::string& name, bool is3D, bool frequencyControl);
    // Every frame while DirectSound is ready: the sounds' step and the listener at the camera.
    virtual void UpdateSounds();
    // The main scene's object of that name, of any kind (the sound scale's markers); none
    // without a scene.
    virtual Object* FindSceneObject(const std::string& name);
    bool IsSoundsInWallpaper();
    bool IsMusicInWallpaper();
    // Flip the switch, store it, and make the change audible now or at the next start.
    void SetSoundsInWallpaper();
    void SetMusicInWallpaper();
    // Stopping, pausing, starting and resuming the wallpaper silence and restore only what the
    // switches make audible.
    void MuteWallpaperSounds();
    void UnmuteWallpaperSounds();
    // While no frame is rendered (paused, stopped, monitors off, closing) the sound effects and
    // the music are held where they are (SoundObject::Pause, CMusicPlayer::Pause), so nothing
    // is mixed or decoded, and they play on once frames come again. A wallpaper whose monitors
    // the system turned off keeps what its switches make audible. While both are held the
    // DirectSound device is suspended with every buffer made on it, and made again first when
    // the hold ends (a device that cannot be opened again leaves the run silent).
    void HoldSoundWhileInactive();

    // Outside signals, from the framework's idle hook: a newer instance's close request in both
    // modes; in wallpaper mode, at most once a second, the pause for a screensaver run and the
    // resume after it (CheckWallpaperPause); then the sound's hold follows the active flag.
    void CheckControlEvents() override;
    void CheckWallpaperPause();
    // While no frame is rendered the loop waits for a message or the close request; in
    // wallpaper mode no longer than until the next pause check, in screensaver mode 100 ms.
    IdleWait GetIdleWait() override;
    // The watch on the user's desktop wallpaper (wallpaper mode); the answer is true once per
    // change of its path.
    void StartDesktopWallpaperWatch();
    bool HasDesktopWallpaperChanged();

    // The wallpaper's notification-area icon, its menu and the commands behind it; only in
    // wallpaper mode with the wallpaper output set up.
    struct TrayMenuItem
    {
        UINT id;
        UINT flags;
        std::string text;
    };
    // One right-click's menu as the main thread saw it: translated items and the command window.
    struct TrayMenuSnapshot
    {
        HWND commandWindow;
        std::vector<TrayMenuItem> items;
    };
    void AddTrayIcon();
    // 0 when the message was handled here, -1 when the caller goes on with its own handling.
    virtual LRESULT OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // A menu command by its id; any other id (0: the menu was dismissed) does nothing.
    virtual void OnTrayCommand(UINT id);
    std::vector<TrayMenuItem> GetTrayMenuItems();
    // One right-click's menu; takes the snapshot and deletes it. Posts the choice back.
    static DWORD WINAPI TrayMenuThread(LPVOID snapshot);
    virtual void ShowTrayBalloon(const std::string& text, float seconds);
    void StartWallpaper();
    void StopWallpaper();
    // Starts a new wallpaper instance (the shell's open when that fails) and closes this one.
    void Restart();
    void Close();

    // An integer setting: its value when it is one, else 0.
    int GetIntSetting(const std::string& name);
    void SetIntSetting(const std::string& name, int value);
    // "Software\Tavrenik\" + m_Title.
    std::string GetSettingsKey() const;
    static bool HasSwitch(const std::string& commandLine, const char* name);

protected:
    std::string m_ProductName = "Simple";
    std::string m_Title = "Simple 3D Screensaver";
    std::string m_WallpaperTitle;
    std::string m_ProductTag = "simple";
    std::string m_Version = std::string(1, '\x01');
    std::string m_ExtraName;
    std::string m_BuildHash;
    HANDLE m_InstanceMutex = nullptr;
    bool m_PausedByScreensaver = false;
    HANDLE m_CloseEvent = nullptr;
    HANDLE m_PauseEvent = nullptr;
    GlyphFont m_OverlayFont;
    CachedText m_TextBatch;
    float m_TextColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_TextScale = 1.0f;
    Scene* m_pMainScene = nullptr;
    const bool m_SplashEnabled = true;
    CMusicPlayer* m_MusicPlayer = nullptr;
    std::vector<SoundObject*> m_Sounds;
    bool m_SoundInitPending = true;
    bool m_MusicInitPending = true;
    bool m_SoundReady = false;
    bool m_MusicReady = false;
    bool m_SoundsMutedByStop = false;
    bool m_MusicMutedByStop = false;
    bool m_SoundsHeld = false;
    bool m_MusicHeld = false;
    bool m_SoundDeviceReleased = false;
    const bool m_OfferSoundsItem = true;
    const bool m_OfferMusicItem = true;
    Node m_Settings;
    float m_Gamma = 1.0f;
    int m_ShowFps = 0;
    bool m_ShowFpsChanged = false;
    bool m_WidescreenChanged = false;
    DeviceStateManager* m_pDeviceStates = nullptr;
    CLocalTimer m_AppClock;
    bool m_MonitorIsWide = false;
    bool m_FpsLocked = true;
    bool m_FrontBufferPrimed = false; // the screenshot key made its throw-away read
    unsigned m_LoadingIndex = 0;
    unsigned m_LoadingTotal = 0;
    float m_AspectRatio = 4.0f / 3.0f;
    bool m_WidescreenOn = false;
    float m_EmulatedAspectRatio = 1.6f;
    bool m_UltraWide = false;
    D3DVIEWPORT9 m_FullViewport = {};
    D3DVIEWPORT9 m_LetterboxViewport = {};
    const int m_KeyHelpOffset = 0;
    float m_TextSizeFactors[4] = {1.5f, 1.35f, 1.2f, 1.1f};
    D3DCOLOR m_ClearColour = D3DCOLOR_ARGB(255, 0, 0, 0);
    const int m_VideoRecording = 0;
    bool m_FirstFrameRendered = false;
    int m_KeepFullTextureSize = 1;
    bool m_OpenSettingsAfterRun = false;
    UINT m_ReloadMessage = 0;
    const bool m_TuningEditorAllowed = true;
    TuningControl::TuningControl m_Tuning;
    int m_LastMouseX = -1;
    int m_LastMouseY = -1;
    unsigned m_FrameCount = 0;
    float m_LowestFps = 0.0f;
    float m_HighestFps = 0.0f;
    // The framework's millisecond clock when the first frame began and when the last counted one
    // began: the run's average is the frames after the first over the time between, on the clock
    // the frame-rate samples are measured on.
    DWORD m_StatsStartTick = 0;
    DWORD m_StatsLastTick = 0;
    HWND m_TrayCommandWindow = nullptr;
    NOTIFYICONDATAA m_TrayIconData = {};
    UINT m_TaskbarCreatedMessage = 0;
    bool m_RunAtStartup = false;
    bool m_RunAtStartupChanged = false;
    std::string m_DesktopWallpaperPath;
    HANDLE m_DesktopKeyChanged = nullptr;
    HKEY m_DesktopKey = nullptr;
    // The millisecond clock at the last pause check; none before the first idle call.
    bool m_PauseCheckStarted = false;
    DWORD m_LastPauseCheck = 0;

    // The loading screen's state, made by its first call and never reset: the colours
    // copied from the tuning values then, the last percentage (255: none drawn yet) and the
    // time it was drawn, and the logo, tried once.
    bool m_LoadingColoursRead = false;
    float m_LoadingHelpColour[3] = {};
    float m_LoadingTextColour[3] = {};
    float m_LoadingBarBackColour[3] = {};
    float m_LoadingBarColour[3] = {};
    unsigned m_LoadingLastPercent = 255;
    double m_LoadingLastDrawTime = 0.0;
    IDirect3DTexture9* m_pLogoTexture = nullptr;
    bool m_LogoTried = false;
    RECT m_LogoRect = {};
    float m_LogoBottomLimit = 0.0f;
    void ReadLoadingColours();
    void LoadLogo();
    // The millisecond clock of the framework's platform, in seconds.
    static double LoadingClockSeconds();

    // Fixed by the first frame: the run's first-frame report, the tuning editor's visibility
    // and the text shadow; the first frame-rate sample above 1, and the logo colour read with
    // the first frame-rate text.
    bool m_FirstFrameLogged = false;
    bool m_EditorVisible = false;
    float m_ShadowShift[2] = {};
    bool m_FpsSampled = false;
    bool m_LogoColourRead = false;
    float m_LogoColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    std::vector<KeyBinding> m_KeyBindings;
    // The help list's clock over the frame clock, made by the first F1, and the delay and
    // duration of the last row shown.
    std::unique_ptr<CLocalTimer> m_pHelpClock;
    float m_HelpLastDelay = 0.0f;
    float m_HelpLastDuration = 0.0f;
    // The fader the help texts go to; the process's own when null.
    TextFader* m_pTextFader = nullptr;
    TextFader& GetTextFader() { return m_pTextFader ? *m_pTextFader : TextFader::Instance(); }

private:
    // The window title the framework shows; released at shutdown.
    std::string m_WindowTitleText;
    // The analytics hits' transport: the framework's client sends through it until the end hit.
    std::unique_ptr<AnalyticsTransport> m_pAnalyticsTransport;
    std::unique_ptr<AnalyticsServices> m_pAnalyticsServices;
};

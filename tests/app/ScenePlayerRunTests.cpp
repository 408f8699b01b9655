// The scene player and the scene host (SceneHost.cpp) as programs of their own, each started in
// a folder of the test's that also receives its log: the player's testing-mode run with its
// screenshots and its last log lines, and the host's last back buffer, the same on every run.
#include "../settings/RegistryValueGuard.h"
#include "PictureFile.h"
#include "ProgramRun.h"
#include "RealDevice.h"
#include "TempFolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kMakerKey[] = "Software\\Tavrenik";

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The last back buffer the scene host saved in the folder; empty when there is none.
PictureFile LastBackBuffer(RealDevice& device, const std::string& folder)
{
    return PictureFile::Read(device, folder + "LastFrame.png");
}

// The user's pictures folder as the shell reports it, with its closing backslash.
std::string PicturesFolder()
{
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        return std::string();
    return folder + std::string("\\");
}

// Gives the user a pictures folder of the test's own for as long as it lives, through the
// prefix's shell folder keys, and puts the old ones back at the end. Under Wine every prefix's
// pictures folder is the home folder, which all runs on the machine share and number their
// screenshots in; a folder of its own lets no other run take or delete the test's shot.
class OwnPicturesFolder
{
public:
    explicit OwnPicturesFolder(const std::string& folder)
    {
        for (int i = 0; i < 2; ++i) {
            Value& value = m_Values[i];
            HKEY key;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, kKeys[i], 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                                &key, nullptr) != ERROR_SUCCESS)
                continue;
            char data[MAX_PATH * 2] = {};
            DWORD size = sizeof(data) - 1;
            value.existed = RegQueryValueExA(key, kValueName, nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                                             &size) == ERROR_SUCCESS;
            if (value.existed)
                value.data.assign(data, size);
            RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>(folder.size() + 1));
            RegCloseKey(key);
        }
    }
    ~OwnPicturesFolder()
    {
        for (int i = 0; i < 2; ++i) {
            const Value& value = m_Values[i];
            HKEY key;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeys[i], 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
                continue;
            if (value.existed)
                RegSetValueExA(key, kValueName, 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                               static_cast<DWORD>(value.data.size()));
            else
                RegDeleteValueA(key, kValueName);
            RegCloseKey(key);
        }
    }
    OwnPicturesFolder(const OwnPicturesFolder&) = delete;
    OwnPicturesFolder& operator=(const OwnPicturesFolder&) = delete;

private:
    static constexpr const char* kValueName = "My Pictures";
    static constexpr const char* kKeys[2] = {
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};
    // The value as found under each key.
    struct Value
    {
        bool existed = false;
        DWORD type = REG_SZ;
        std::string data;
    };
    Value m_Values[2];
};

class ScenePlayerRun : public ::testing::Test
{
protected:
    void SetUp() override { m_DisableLogging.Delete(); }
    // The run's log in the folder, with its line ends as "\n".
    static std::string Log(const std::string& folder)
    {
        std::string text = ProgramRun::FileText(folder + "Ostrevane.log");
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    RegistryValueGuard m_LogsRoot{kMakerKey, "LogsRootDir"};
    RegistryValueGuard m_DisableLogging{kMakerKey, "DisableLogging"};
};

} // namespace

TEST_F(ScenePlayerRun, ATestingModeRunShootsTwiceAndReleasesTheDevice)
{
    // The shipped settings, on the test's driver: Mesa's llvmpipe reads the front buffer back
    // black, so the shots are the frames the run last rendered before them.
    RegistryValueGuard quality{std::string(kMakerKey) + "\\Ostrevane 3D Screensaver", "GraphicsQuality"};
    quality.Delete();
    TempFolder folder("osv_scene_player_");
    m_LogsRoot.Set(folder.Path());
    EXPECT_EQ(ProgramRun::Run("Ostrevane 3D Screensaver.exe", "/s /TESTINGMODE=2,1,1", folder.Path()), 0);
    EXPECT_FALSE(FileExists(folder.Path() + "Ostrevane03.jpg"));
    // Each shot shows the night scene from the director's first camera: a dark blue sky along
    // the top and a green meadow below it.
    RealDevice reader;
    ASSERT_TRUE(reader.IsValid()) << "CreateDevice returned 0x" << std::hex << reader.Result();
    for (const char* name : {"Ostrevane01.jpg", "Ostrevane02.jpg"}) {
        const PictureFile shot = PictureFile::Read(reader, folder.Path() + name);
        ASSERT_GT(shot.width, 0u) << name << " was not written";
        long long red = 0, blue = 0, all = 0;
        for (UINT y = 0; y < shot.height / 20; ++y) {
            for (UINT x = 0; x < shot.width; ++x) {
                const uint32_t p = shot.At(x, y);
                red += p >> 16 & 0xFF;
                blue += p & 0xFF;
                all += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
            }
        }
        const long long count = static_cast<long long>(shot.width) * (shot.height / 20);
        EXPECT_GT(blue, red + 2 * count) << name << ": the sky's blue and red " << blue / count << ", " << red / count;
        EXPECT_LT(all, 3 * 80 * count) << name << ": the sky's brightness " << all / count / 3;
        const size_t green = std::count_if(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) {
            return static_cast<int>(p >> 8 & 0xFF) > static_cast<int>(p >> 16 & 0xFF) + 10 &&
                   (p >> 8 & 0xFF) > (p & 0xFF);
        });
        EXPECT_GT(green, shot.pixels.size() / 10) << name << ": the meadow";
    }
    const std::string log = Log(folder.Path());
    const size_t device = log.find(" - Release m_pd3dDevice\n");
    ASSERT_NE(device, std::string::npos) << log;
    EXPECT_NE(log.find(" - Release m_pD3D\n", device), std::string::npos) << log;
    // Testing mode steps its clock by 1/25 s a frame: the run's rate is that, on average and in
    // every sample.
    EXPECT_NE(log.find("Average FPS: 25.0 (lowest: 25.0, highest: 25.0)\n"), std::string::npos) << log;
}

TEST_F(ScenePlayerRun, TheHostedSceneEndsOnTheSameLastFrameOnEveryRun)
{
    RealDevice device;
    ASSERT_TRUE(device.IsValid()) << "CreateDevice returned 0x" << std::hex << device.Result();

    TempFolder first("osv_scene_host_a_");
    TempFolder second("osv_scene_host_b_");
    for (const TempFolder* folder : {&first, &second}) {
        m_LogsRoot.Set(folder->Path());
        ASSERT_EQ(ProgramRun::Run("scene_host.exe", "/s /TESTINGMODE=1,2,1", folder->Path()), 0) << Log(folder->Path());
    }
    const PictureFile picture = LastBackBuffer(device, first.Path());
    ASSERT_GT(picture.width, 0u) << "no LastFrame.png: " << Log(first.Path());
    EXPECT_TRUE(ProgramRun::FileText(first.Path() + "LastFrame.png") ==
                ProgramRun::FileText(second.Path() + "LastFrame.png"))
        << "the two runs differ";

    // The camera director chooses the view, so the stand-in scene's parts are found by their
    // colours rather than at fixed places: a dark blue night sky along the top, the green ground
    // and firs, the pond mirroring the sky, the red roof and the warm lit windows of the house.
    const auto red = [](uint32_t p) { return static_cast<int>(p >> 16 & 0xFF); };
    const auto green = [](uint32_t p) { return static_cast<int>(p >> 8 & 0xFF); };
    const auto blue = [](uint32_t p) { return static_cast<int>(p & 0xFF); };
    const uint32_t sky = picture.At(picture.width / 2, 0);
    EXPECT_GT(blue(sky), red(sky) + 10) << std::hex << "0x" << sky;
    EXPECT_LT(red(sky) + green(sky) + blue(sky), 3 * 160) << std::hex << "0x" << sky;
    // The pond mirrors the night sky, so it is found as sky-blue pixels with ground above them
    // in their column: the sky itself never lies below the ground.
    size_t greenery = 0, pond = 0, roof = 0, window = 0;
    std::vector<bool> groundAbove(picture.width, false);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t p = picture.pixels[i];
        const size_t column = i % picture.width;
        const bool ground = green(p) > red(p) + 10 && green(p) > blue(p);
        greenery += ground;
        pond += groundAbove[column] && blue(p) > red(p) + 30 && blue(p) > green(p) + 10;
        roof += red(p) > green(p) + 60 && red(p) > blue(p) + 60;
        window += red(p) > 200 && green(p) > 140 && blue(p) < green(p) - 40;
        if (ground)
            groundAbove[column] = true;
    }
    const size_t all = picture.pixels.size();
    EXPECT_GT(greenery, all / 10) << "the ground and the firs";
    EXPECT_GT(pond, all / 2000) << "the pond";
    EXPECT_GT(roof, all / 2000) << "the house's roof";
    EXPECT_GT(window, 0u) << "the house's lit windows";
}

TEST_F(ScenePlayerRun, TheKeysHelpFrameRateAndFirstScreenshotAreReadableOnTheNightSky)
{
    RealDevice device;
    ASSERT_TRUE(device.IsValid()) << "CreateDevice returned 0x" << std::hex << device.Result();
    RegistryValueGuard enableFps{kMakerKey, "EnableShowFPS"};
    RegistryValueGuard showFps{std::string(kMakerKey) + "\\Ostrevane 3D Screensaver", "ShowFPS"};
    enableFps.Set("1");
    TempFolder pictures("osv_scene_keys_pictures_");
    const OwnPicturesFolder ownPictures(pictures.Path().substr(0, pictures.Path().size() - 1));
    ASSERT_EQ(PicturesFolder(), pictures.Path()) << "the run's pictures folder is not its own";
    const std::string keyShot = pictures.Path() + "Ostrevane Screenshot 01.jpg";

    // F1 and F after the third frame, P after the fortieth; the last back buffer is that of
    // frame 50, two seconds into the run.
    TempFolder folder("osv_scene_keys_");
    m_LogsRoot.Set(folder.Path());
    // Softpipe's full-size frames take many minutes on a machine busy with other runs: the bound
    // is most of the test's own time limit.
    constexpr DWORD kKeyRunWaitMs = 1500000;
    ASSERT_EQ(
        ProgramRun::Run("scene_host.exe", "/s /TESTINGMODE=1,2,1 /PRESS=3:70,3:46,40:50", folder.Path(), kKeyRunWaitMs),
        0)
        << Log(folder.Path());
    const std::string log = Log(folder.Path());
    EXPECT_EQ(log.find("Loading index"), std::string::npos) << "the loading total is the steps reported";
    const PictureFile picture = LastBackBuffer(device, folder.Path());
    ASSERT_GT(picture.width, 0u) << "no LastFrame.png: " << log;
    CopyFileA((folder.Path() + "LastFrame.png").c_str(), "scene_keys_help_and_fps.png", FALSE);

    // The help list and the frame rate are drawn in the logo colour (89, 97, 238) over a black
    // shadow: the help list down the left side from a ninth of the height, the frame rate in the
    // top-left corner.
    const auto logoColoured = [](uint32_t p) {
        const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        return std::abs(r - 89) < 40 && std::abs(g - 97) < 40 && b > 190;
    };
    const auto count = [&](UINT left, UINT top, UINT right, UINT bottom) {
        size_t n = 0;
        for (UINT y = top; y < bottom; ++y)
            for (UINT x = left; x < right; ++x)
                n += logoColoured(picture.At(x, y));
        return n;
    };
    const UINT w = picture.width, h = picture.height;
    EXPECT_GT(count(0, 0, w / 8, h / 30), 20u) << "the frame rate";
    EXPECT_GT(count(w / 40, h / 8, w / 3, h / 8 + h / 5), 200u) << "the key help";
    EXPECT_LT(count(w / 2, h / 2, w, h), 20u) << "the logo colour elsewhere";

    // The first screenshot of the key shows the scene, not a black picture.
    const PictureFile shot = PictureFile::Read(device, keyShot);
    ASSERT_GT(shot.width, 0u) << "no screenshot from the P key: " << Log(folder.Path());
    size_t lit = 0;
    for (uint32_t p : shot.pixels)
        lit += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) > 60;
    EXPECT_GT(lit, shot.pixels.size() / 4) << "the screenshot is black";
    CopyFileA(keyShot.c_str(), "scene_keys_screenshot.jpg", FALSE);
}

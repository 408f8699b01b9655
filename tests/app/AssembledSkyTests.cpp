// The night sky of the assembled player: the scene application built by its own build sequence
// from the player's embedded packs and the shipped values file, drawn through the framework's
// frame on the kit's device. The placed moon stands where its topocentric position puts it in
// the observer's sky, widescreen emulation keeps the sky and its stars, and two frames with the
// same camera draw the same sky. Pictures are saved for a person to look at.
#include "AstronomyClock.h"
#include "Moon.h"
#include "OstrevaneApp.h"
#include "PinnedSky.h"
#include "SharedDeviceTest.h"
#include "SkyAngles.h"
#include "SolarSeries.h"
#include "SunObject.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/MultimediaTimer.h"
#include "Engine/Scene.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;

// The player's application on the kit's device; it gives the device back to the kit when it ends.
class AssembledApp : public COstrevaneApp
{
public:
    // In testing mode the frame clock steps 1/25 s a frame, as in the player's testing runs.
    AssembledApp() : COstrevaneApp("/s /TESTINGMODE=1,1,1") {}
    ~AssembledApp() override
    {
        m_pFrameClock = new CMultimediaTimer;
        ReleaseRenderTargets();
        delete m_pMainScene;
        m_pMainScene = nullptr;
        m_pd3dDevice = nullptr;
    }

    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_d3dsdBackBuffer;
    using CD3DApplication::m_pd3dDevice;
    using CD3DApplication::m_pFrameClock;
    using CD3DApplication::StepFrame;
    using COstrevaneApp::m_bStarrySkyEnabled;
    using COstrevaneApp::m_StarrySky;
    using CScreensaverApp::m_LetterboxViewport;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_Tuning;
    using CScreensaverApp::m_WidescreenOn;
};

class AssembledSky : public SharedDeviceTest
{
protected:
    static constexpr UINT kWidth = 320;
    static constexpr UINT kHeight = 240;

    AssembledSky() : SharedDeviceTest(kWidth, kHeight) {}

    // The player's build at quality 3 on a 4:3 monitor: the shipped values and the change handler
    // as start-up takes them, then the device objects set up as at start.
    std::unique_ptr<AssembledApp> Build(bool widescreen)
    {
        auto app = std::make_unique<AssembledApp>();
        app->m_Tuning.LoadFromResource();
        app->m_Tuning.SetChangeHandler(app.get());
        app->SetDefaultSettings();
        app->SetIntSetting("GraphicsQuality", 3);
        app->SetIntSetting("DisableSound", 1);
        app->SetIntSetting("DisableMusic", 1);
        app->SetIntSetting("MonitorAspectRatio", 1);
        app->SetIntSetting("WidescreenMode", widescreen ? 1 : 0);
        app->m_pd3dDevice = &Device();
        Real()->GetDeviceCaps(&app->m_d3dCaps);
        IDirect3DSurface9* backBuffer = nullptr;
        if (SUCCEEDED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
            backBuffer->GetDesc(&app->m_d3dsdBackBuffer);
            backBuffer->Release();
        }
        app->InitDeviceObjects();
        app->m_pFrameClock->SetSpeed(1.0f / CD3DApplication::kTestingFramesPerSecond);
        // Past the fade-in of the first seconds.
        for (int frame = 0; frame < 4 * CD3DApplication::kTestingFramesPerSecond; ++frame)
            app->StepFrame();
        return app;
    }

    // One frame of the framework: the clock's step, the clear, the letterbox, the scene's update
    // and the overlay.
    std::vector<std::uint32_t> Frame(AssembledApp& app)
    {
        app.StepFrame();
        return Pixels();
    }

    std::vector<std::uint32_t> Pixels()
    {
        IDirect3DSurface9* backBuffer = nullptr;
        if (FAILED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
            return {};
        std::vector<std::uint32_t> pixels = SharedRealDevice().ReadPixels(backBuffer);
        backBuffer->Release();
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }

    void Save(const char* path)
    {
        IDirect3DSurface9* backBuffer = nullptr;
        ASSERT_EQ(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        EXPECT_EQ(D3DXSaveSurfaceToFileA(path, D3DXIFF_PNG, backBuffer, nullptr, nullptr), D3D_OK) << path;
        backBuffer->Release();
    }
};

// A rectangle of the picture.
struct Region
{
    UINT left, top, right, bottom;
};

unsigned CountLit(const std::vector<std::uint32_t>& pixels, const Region& region, UINT width)
{
    unsigned lit = 0;
    for (UINT y = region.top; y < region.bottom; ++y)
        for (UINT x = region.left; x < region.right; ++x)
            lit += pixels[static_cast<std::size_t>(y) * width + x] != 0;
    return lit;
}

unsigned CountDifferent(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, const Region& region,
                        UINT width)
{
    unsigned different = 0;
    for (UINT y = region.top; y < region.bottom; ++y)
        for (UINT x = region.left; x < region.right; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            different += a[i] != b[i];
        }
    return different;
}

// Altitude and azimuth (degrees, azimuth from north through east) of a direction of the
// observer's horizon frame: +Z up, -X north, +Y east.
void HorizonAngles(const D3DXVECTOR3& direction, double* altitude, double* azimuth)
{
    const double length =
        std::sqrt(static_cast<double>(direction.x) * direction.x + static_cast<double>(direction.y) * direction.y +
                  static_cast<double>(direction.z) * direction.z);
    *altitude = std::asin(direction.z / length) * kDegrees;
    *azimuth = std::atan2(static_cast<double>(direction.y), -static_cast<double>(direction.x)) * kDegrees;
}

double AngleDifference(double a, double b)
{
    double difference = std::fmod(a - b, 360.0);
    if (difference > 180.0)
        difference -= 360.0;
    if (difference < -180.0)
        difference += 360.0;
    return difference;
}

} // namespace

TEST_F(AssembledSky, ThePlacedMoonStandsAtItsTopocentricAltitudeAndAzimuth)
{
    auto app = Build(false);
    GeomObject* moon = app->m_pMainScene->FindGeomObject("PLANET_Moon");
    ASSERT_NE(moon, nullptr);

    struct Case
    {
        const char* name;
        FILETIME utc;
        float latitude, longitude;
        bool southernMoonUp;
    };
    const Case cases[] = {
        {"the values file's place", PinnedSky::FromDate(2026, 1, 15, 22, 0, 0), 37.0105552673f, -110.242767334f, false},
        {"Cape Town", PinnedSky::FromDate(2026, 3, 10, 2, 0, 0), -33.92f, 18.42f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedSky night(c.utc);
        *app->m_Tuning.GetLiveValue("StarrySky.GeoLocation.Latitude") = c.latitude;
        *app->m_Tuning.GetLiveValue("StarrySky.GeoLocation.Longitude") = c.longitude;
        app->m_Tuning.NotifyChanged("StarrySky.GeoLocation.Latitude");
        Frame(*app);

        // The project's own topocentric position of the moon, turned into the local sky.
        CSunObject sun;
        CMoon& reference = sun.GetMoon();
        reference.SetObserver(c.latitude, c.longitude);
        sun.Update(nullptr);
        double rightAscension = 0.0, declination = 0.0, distance = 0.0;
        reference.ComputeEquatorial(0.0, 0.0, sun.GetObliquity(), rightAscension, declination, distance);
        const double hourAngle = (MeanSiderealTime() + c.longitude) / kDegrees - rightAscension;
        const double latitude = c.latitude / kDegrees;
        const double expectedAltitude = std::asin(std::sin(latitude) * std::sin(declination) +
                                                  std::cos(latitude) * std::cos(declination) * std::cos(hourAngle)) *
                                        kDegrees;
        const double expectedAzimuth =
            std::atan2(-std::sin(hourAngle) * std::cos(declination),
                       std::cos(latitude) * std::sin(declination) -
                           std::sin(latitude) * std::cos(declination) * std::cos(hourAngle)) *
            kDegrees;
        if (c.southernMoonUp) {
            ASSERT_LT(declination, 0.0) << "a moon south of the equator";
            ASSERT_GT(expectedAltitude, 0.0) << "and above the horizon";
        }

        const D3DXMATRIX& world = moon->GetWorldMatrix();
        double altitude = 0.0, azimuth = 0.0;
        HorizonAngles(D3DXVECTOR3(world._41, world._42, world._43), &altitude, &azimuth);
        EXPECT_NEAR(altitude, expectedAltitude, 0.05) << "declination " << declination * kDegrees;
        EXPECT_NEAR(AngleDifference(azimuth, expectedAzimuth), 0.0, 0.05) << "azimuth " << azimuth;

        // The sunlight on the moon comes from where the sun stands in the same sky.
        const EarthFixedPosition sunPlace = SunApparentPosition(0.0);
        const double sunDeclination = sunPlace.declination / kDegrees;
        const double sunHourAngle = (c.longitude - sunPlace.angle) / kDegrees;
        const double sunAltitude = std::asin(std::sin(latitude) * std::sin(sunDeclination) +
                                             std::cos(latitude) * std::cos(sunDeclination) * std::cos(sunHourAngle));
        const double sunAzimuth =
            std::atan2(-std::sin(sunHourAngle) * std::cos(sunDeclination),
                       std::cos(latitude) * std::sin(sunDeclination) -
                           std::sin(latitude) * std::cos(sunDeclination) * std::cos(sunHourAngle));
        const D3DXVECTOR3 light = app->m_StarrySky.GetSun().GetMoon().GetLightDirection();
        double lightAltitude = 0.0, lightAzimuth = 0.0;
        HorizonAngles(-light, &lightAltitude, &lightAzimuth);
        EXPECT_NEAR(lightAltitude, sunAltitude * kDegrees, 0.05) << "the light comes from the sun's altitude";
        EXPECT_NEAR(AngleDifference(lightAzimuth, sunAzimuth * kDegrees), 0.0, 0.05) << "and from its azimuth";
    }
    Save("AssembledSkyMoon.png");
}

TEST_F(AssembledSky, WidescreenEmulationKeepsTheSkyAndItsStars)
{
    PinnedSky night(PinnedSky::FromDate(2026, 1, 15, 22, 0, 0));
    enum class Start
    {
        Full,
        WidescreenSetting,
        WidescreenKey
    };
    struct Seen
    {
        unsigned lit = 0;
        unsigned stars = 0;
        unsigned area = 0;
    };
    const auto look = [&](Start start, const char* picture) {
        auto app = Build(start == Start::WidescreenSetting);
        if (start == Start::WidescreenKey) {
            EXPECT_TRUE(app->OnBoundKey('W')) << "the W key switches widescreen emulation on";
        }
        const bool widescreen = start != Start::Full;
        EXPECT_EQ(app->m_WidescreenOn, widescreen);
        const D3DVIEWPORT9 box = widescreen ? app->m_LetterboxViewport : D3DVIEWPORT9{0, 0, kWidth, kHeight, 0, 1};
        // The upper fifth of the picture is sky in the player's first view.
        const Region sky = {box.X, box.Y, box.X + box.Width, box.Y + box.Height / 5};
        Frame(*app);
        const std::vector<std::uint32_t> whole = Frame(*app);
        Save(picture);
        app->m_bStarrySkyEnabled = false;
        const std::vector<std::uint32_t> starless = Frame(*app);
        Seen seen;
        seen.lit = CountLit(whole, sky, kWidth);
        seen.stars = CountDifferent(whole, starless, sky, kWidth);
        seen.area = (sky.right - sky.left) * (sky.bottom - sky.top);
        return seen;
    };
    const Seen full = look(Start::Full, "AssembledSkyFull.png");
    ASSERT_GT(full.stars, 10u) << "stars in the sky of the full picture";
    const struct
    {
        Start start;
        const char* picture;
    } cases[] = {{Start::WidescreenSetting, "AssembledSkyWidescreen.png"},
                 {Start::WidescreenKey, "AssembledSkyWidescreenKey.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        const Seen letterboxed = look(c.start, c.picture);
        EXPECT_GT(letterboxed.lit, letterboxed.area / 2) << "the letterboxed sky is not black";
        EXPECT_GT(letterboxed.stars * 2, full.stars * letterboxed.area / full.area)
            << "the letterboxed sky shows its stars: " << letterboxed.stars << " against " << full.stars;
    }
}

TEST_F(AssembledSky, TwoFramesWithTheSameCameraDrawTheSameSky)
{
    PinnedSky night(PinnedSky::FromDate(2026, 1, 15, 22, 0, 0));
    auto app = Build(false);
    // The clock stands still: the camera, the stars' twinkle and the smoke keep their state.
    app->m_pFrameClock->SetSpeed(0.0f);
    const Region sky = {0, 0, kWidth, kHeight / 3};
    std::vector<std::uint32_t> previous = Frame(*app);
    for (int frame = 1; frame < 10; ++frame) {
        const std::vector<std::uint32_t> next = Frame(*app);
        const unsigned changed = CountDifferent(previous, next, sky, kWidth);
        EXPECT_EQ(changed, 0u) << "frame " << frame;
        if (changed != 0)
            Save(("AssembledSkyBand" + std::to_string(frame) + ".png").c_str());
        previous = next;
    }
}

// The night sky of the assembled player: the scene application built by its own build sequence
// from the player's embedded packs and the shipped values file, drawn through the framework's
// frame on the kit's device. The placed moon stands where its topocentric position puts it in
// the observer's sky, widescreen emulation keeps the sky and its stars, and two frames with the
// same camera draw the same sky, also when the first of them is the first after a camera move.
// Pictures are saved for a person to look at.
#include "AstronomyClock.h"
#include "Moon.h"
#include "OstrevaneApp.h"
#include "PinnedSky.h"
#include "SharedDeviceTest.h"
#include "SkyAngles.h"
#include "SolarSeries.h"
#include "SunObject.h"

#include "Engine/Camera.h"
#include "Engine/CameraDirector.h"
#include "Engine/GeomObject.h"
#include "Engine/MultimediaTimer.h"
#include "Engine/Scene.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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
    using COstrevaneApp::m_CameraDirector;
    using COstrevaneApp::m_StarrySky;
    using CScreensaverApp::m_LetterboxViewport;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_Tuning;
    using CScreensaverApp::m_WidescreenOn;

    // From now on every frame looks from eye towards target, whatever the director chooses.
    void HoldCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        if (!m_pHeldCamera) {
            const Camera* main = m_pMainScene->FindCamera("MainCamera01");
            m_pHeldCamera = std::make_unique<Camera>(std::string("HeldCamera"));
            m_pHeldCamera->SetFov(main ? main->GetFov() : 0.785f);
            m_pHeldCamera->SetAspect(main ? main->GetAspect() : 4.0f / 3.0f);
            m_pHeldCamera->SetNearPlane(main ? main->GetNearPlane() : 0.5f);
            m_pHeldCamera->SetFarPlane(main ? main->GetFarPlane() : 2000.0f);
        }
        D3DXMATRIX place, identity;
        D3DXMatrixTranslation(&place, eye.x, eye.y, eye.z);
        D3DXMatrixIdentity(&identity);
        m_pHeldCamera->SetLocalMatrix(place);
        m_pHeldCamera->UpdateTransform(identity);
        m_pHeldCamera->SetTargetPoint(target.x, target.y, target.z);
        m_pHeldCamera->SetUseTargetPoint(true);
    }

protected:
    void UpdateCamera() override
    {
        COstrevaneApp::UpdateCamera();
        if (m_pHeldCamera)
            m_pMainScene->SetCamera(m_pHeldCamera.get());
    }

private:
    std::unique_ptr<Camera> m_pHeldCamera;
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

// Pixels of the region where a and b differ by more than tolerance in any channel.
unsigned CountDifferent(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, const Region& region,
                        UINT width, int tolerance = 0)
{
    unsigned different = 0;
    for (UINT y = region.top; y < region.bottom; ++y)
        for (UINT x = region.left; x < region.right; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            for (int shift = 0; shift < 24; shift += 8) {
                const int channelA = static_cast<int>(a[i] >> shift & 0xFF);
                const int channelB = static_cast<int>(b[i] >> shift & 0xFF);
                if (std::abs(channelA - channelB) > tolerance) {
                    ++different;
                    break;
                }
            }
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

// The first frame after the camera moves draws the same sky as the next one from the same place:
// what the sky pass draws round the camera is drawn round where the camera is in that frame, so
// no backdrop left round the old place cuts across the sky for a frame. The camera moves as the
// director's cuts move it, from each of its positions to the next; the clock is held, so nothing
// else changes between the two frames.
TEST_F(AssembledSky, TheFirstFrameAfterTheCameraMovesDrawsTheSkyOfTheNext)
{
    PinnedSky night(PinnedSky::FromDate(2026, 1, 15, 22, 0, 0));
    auto app = Build(false);
    app->m_pFrameClock->SetSpeed(0.0f);
    const auto place = [](const Object* object) {
        const D3DXMATRIX& world = object->GetWorldMatrix();
        return D3DXVECTOR3(world._41, world._42, world._43);
    };
    const auto& positions = app->m_CameraDirector.GetPositions();
    const int count = positions.GetCount();
    ASSERT_GE(count, 2);
    const Region sky = {0, 0, kWidth, kHeight / 2};
    for (int i = 0; i < count; ++i) {
        const CameraDirector::Position& from = positions.GetItem((i + count - 1) % count);
        const CameraDirector::Position& to = positions.GetItem(i);
        SCOPED_TRACE(to.position->GetName());
        app->HoldCamera(place(from.position), place(from.target));
        Frame(*app);
        app->HoldCamera(place(to.position), place(to.target));
        const std::vector<std::uint32_t> moved = Frame(*app);
        const std::string picture = "AssembledSkyCut" + std::to_string(i + 1);
        Save((picture + ".png").c_str());
        const std::vector<std::uint32_t> stayed = Frame(*app);
        const unsigned changed = CountDifferent(moved, stayed, sky, kWidth, 4);
        EXPECT_EQ(changed, 0u) << "pixels of the sky that change in the second frame";
        if (changed != 0)
            Save((picture + "Next.png").c_str());
    }
}

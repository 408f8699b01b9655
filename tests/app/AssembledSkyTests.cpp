// The night sky of the assembled player: the scene application built by its own build sequence
// from the player's embedded packs and the shipped values file, drawn through the framework's
// frame on the kit's device. The placed moon stands where its topocentric position puts it in
// the observer's sky and shows there in a view of the director, lit on the sun's side in its
// phase; widescreen emulation keeps the sky and its stars, two frames with the same
// camera draw the same sky, also when the first of them is the first after a camera move, and the
// stars and the milky way fade into the horizon's haze with no line across the sky. Pictures are
// saved for a person to look at.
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
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "LookingCamera.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;

// Where an object of the scene stands in the world.
D3DXVECTOR3 WorldPlace(const Object* object)
{
    const D3DXMATRIX& world = object->GetWorldMatrix();
    return D3DXVECTOR3(world._41, world._42, world._43);
}

// The player's application on the kit's device; it gives the device back to the kit when it ends.
class AssembledApp : public COstrevaneApp
{
public:
    // In testing mode the frame clock steps 1/25 s a frame, as in the player's testing runs.
    AssembledApp() : COstrevaneApp("/s /TESTINGMODE=1,1,1") {}
    ~AssembledApp() override
    {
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
    using COstrevaneApp::m_Backgrounds;
    using COstrevaneApp::m_bStarrySkyEnabled;
    using COstrevaneApp::m_CameraDirector;
    using COstrevaneApp::m_LightHalos;
    using COstrevaneApp::m_StarrySky;
    using CScreensaverApp::m_AspectRatio;
    using CScreensaverApp::m_LetterboxViewport;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_Tuning;
    using CScreensaverApp::m_WidescreenOn;

    // From now on every frame looks from eye towards target, whatever the director chooses, with
    // the main camera's field of view or, when one is given, that one (radians).
    void HoldCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov = 0.0f)
    {
        if (!m_pHeldCamera) {
            const Camera* main = m_pMainScene->FindCamera("MainCamera01");
            m_pHeldCamera = std::make_unique<Camera>(std::string("HeldCamera"));
            m_MainFov = main ? main->GetFov() : 0.785f;
            m_pHeldCamera->SetAspect(main ? main->GetAspect() : 4.0f / 3.0f);
            m_pHeldCamera->SetNearPlane(main ? main->GetNearPlane() : 0.5f);
            m_pHeldCamera->SetFarPlane(main ? main->GetFarPlane() : 2000.0f);
        }
        m_pHeldCamera->SetFov(fov > 0.0f ? fov : m_MainFov);
        PlaceLookingAt(*m_pHeldCamera, eye, target);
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
    float m_MainFov = 0.785f;
};

class AssembledSky : public SharedDeviceTest
{
protected:
    // A 16:9 mode: on the 4:3 monitor of the build below its pixels are not square.
    static constexpr UINT kWidth = 384;
    static constexpr UINT kHeight = 216;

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

namespace {

// The light the stars add to a pixel: the largest channel step over the starless frame.
int StarLight(std::uint32_t withStars, std::uint32_t without)
{
    int light = 0;
    for (int shift = 0; shift < 24; shift += 8)
        light =
            std::max(light, static_cast<int>(withStars >> shift & 0xFF) - static_cast<int>(without >> shift & 0xFF));
    return light;
}

// A frame of the player's sky: the frame, the same frame without stars, the viewport the scene
// drew into and the aspect ratio its cameras had.
struct SkyPicture
{
    std::vector<std::uint32_t> whole;
    std::vector<std::uint32_t> starless;
    D3DVIEWPORT9 box = {};
    float aspect = 0.0f;
};

// A rectangle in signed pixels of the buffer: a viewport reaching outside the buffer keeps its
// place (its X and Y read as the signed values they were computed as).
struct Area
{
    int left, top, right, bottom;

    static Area Of(const D3DVIEWPORT9& box)
    {
        const int left = static_cast<std::int32_t>(box.X);
        const int top = static_cast<std::int32_t>(box.Y);
        return {left, top, left + static_cast<int>(box.Width), top + static_cast<int>(box.Height)};
    }
    bool Within(int width, int height) const { return left >= 0 && top >= 0 && right <= width && bottom <= height; }
    // The part inside a buffer of the given size.
    Region Clipped(int width, int height) const
    {
        const auto clamp = [](int value, int most) { return static_cast<UINT>(std::min(std::max(value, 0), most)); };
        return {clamp(left, width), clamp(top, height), clamp(right, width), clamp(bottom, height)};
    }
};

// The light the stars add to the pixels of the square of the given half-size about (x, y),
// counting only those inside the region.
int LightAround(const SkyPicture& picture, int x, int y, int half, const Region& region, UINT width)
{
    int light = 0;
    for (int py = y - half; py <= y + half; ++py)
        for (int px = x - half; px <= x + half; ++px)
            if (px >= static_cast<int>(region.left) && px < static_cast<int>(region.right) &&
                py >= static_cast<int>(region.top) && py < static_cast<int>(region.bottom)) {
                const std::size_t i = static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px);
                light += StarLight(picture.whole[i], picture.starless[i]);
            }
    return light;
}

// Pixels of the region that the stars light.
unsigned CountStarPixels(const SkyPicture& picture, const Region& region, UINT width)
{
    unsigned count = 0;
    for (UINT y = region.top; y < region.bottom; ++y)
        for (UINT x = region.left; x < region.right; ++x)
            count += LightAround(picture, static_cast<int>(x), static_cast<int>(y), 0, region, width) > 0;
    return count;
}

struct StarPoint
{
    int x, y, light;
};

// The stars of the region drawn over more than one pixel (the light of the 3 x 3 square about
// their brightest pixel at least `least`): a star of one pixel or less comes and goes with the
// pixel grid when the picture is scaled. One point each, brightest first.
std::vector<StarPoint> LargeStars(const SkyPicture& picture, const Region& region, UINT width, int least)
{
    std::vector<StarPoint> points;
    for (UINT y = region.top; y < region.bottom; ++y)
        for (UINT x = region.left; x < region.right; ++x) {
            const int light = LightAround(picture, static_cast<int>(x), static_cast<int>(y), 1, region, width);
            if (light >= least)
                points.push_back({static_cast<int>(x), static_cast<int>(y), light});
        }
    std::stable_sort(points.begin(), points.end(),
                     [](const StarPoint& a, const StarPoint& b) { return a.light > b.light; });
    std::vector<StarPoint> stars;
    for (const StarPoint& point : points)
        if (std::none_of(stars.begin(), stars.end(), [&](const StarPoint& star) {
                return std::abs(star.x - point.x) <= 3 && std::abs(star.y - point.y) <= 3;
            }))
            stars.push_back(point);
    return stars;
}

} // namespace

// The player on a 16:9 mode of a 4:3 monitor: the emulated 16:10 picture has black bars above and
// below, and its sky is the full picture's sky scaled into the letterbox, stars and all.
TEST_F(AssembledSky, WidescreenEmulationKeepsTheSkyAndItsStars)
{
    PinnedSky night(PinnedSky::FromDate(2026, 1, 15, 22, 0, 0));
    enum class Start
    {
        Full,
        WidescreenSetting,
        WidescreenKey
    };
    const auto look = [&](Start start, const char* picture) {
        // The director's choices come from the C library's generator: one seed, one view.
        std::srand(53);
        auto app = Build(start == Start::WidescreenSetting);
        if (start == Start::WidescreenKey) {
            EXPECT_TRUE(app->OnBoundKey('W')) << "the W key switches widescreen emulation on";
        }
        const bool widescreen = start != Start::Full;
        EXPECT_EQ(app->m_WidescreenOn, widescreen);
        SkyPicture seen;
        seen.box = widescreen ? app->m_LetterboxViewport : D3DVIEWPORT9{0, 0, kWidth, kHeight, 0, 1};
        seen.aspect = app->m_AspectRatio;
        Frame(*app);
        // The clock stands still for the two frames: the stars alone tell them apart.
        app->m_pFrameClock->SetSpeed(0.0f);
        seen.whole = Frame(*app);
        Save(picture);
        app->m_bStarrySkyEnabled = false;
        seen.starless = Frame(*app);
        return seen;
    };
    const int width = static_cast<int>(kWidth);
    const int height = static_cast<int>(kHeight);
    // The upper fifth of the picture is sky in the player's first view; stars are looked for in
    // the upper half, over the sky and what stands in it.
    const auto skyOf = [&](const Area& area, int share) {
        const Area top = {area.left, area.top, area.right, area.top + (area.bottom - area.top) / share};
        return top.Clipped(width, height);
    };

    const SkyPicture full = look(Start::Full, "AssembledSkyFull.png");
    const Area fullArea = Area::Of(full.box);
    const Region fullSky = skyOf(fullArea, 5);
    const unsigned fullSkyArea = (fullSky.right - fullSky.left) * (fullSky.bottom - fullSky.top);
    const unsigned fullStars = CountStarPixels(full, fullSky, kWidth);
    ASSERT_GT(fullStars, 10u) << "stars in the sky of the full picture";
    const std::vector<StarPoint> large = LargeStars(full, skyOf(fullArea, 2), kWidth, 48);
    ASSERT_GE(large.size(), 5u) << "stars of more than a pixel in the full picture";

    const struct
    {
        Start start;
        const char* picture;
    } cases[] = {{Start::WidescreenSetting, "AssembledSkyWidescreen.png"},
                 {Start::WidescreenKey, "AssembledSkyWidescreenKey.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        const SkyPicture letterboxed = look(c.start, c.picture);
        const Area box = Area::Of(letterboxed.box);

        // The picture area fills the buffer's width between black bars above and below.
        EXPECT_TRUE(box.Within(width, height)) << "the picture area (" << box.left << ", " << box.top << ") to ("
                                               << box.right << ", " << box.bottom << ") lies inside the buffer";
        EXPECT_EQ(box.left, 0);
        EXPECT_EQ(box.right, width);
        EXPECT_GT(box.top, 0);
        EXPECT_EQ(box.top, height - box.bottom) << "bars of one height";
        const Region picture = box.Clipped(width, height);
        EXPECT_EQ(CountLit(letterboxed.whole, {0, 0, kWidth, picture.top}, kWidth), 0u) << "the bar above";
        EXPECT_EQ(CountLit(letterboxed.whole, {0, picture.bottom, kWidth, kHeight}, kWidth), 0u) << "the bar below";

        const Region sky = skyOf(box, 5);
        const unsigned skyArea = (sky.right - sky.left) * (sky.bottom - sky.top);
        EXPECT_GT(CountLit(letterboxed.whole, sky, kWidth), skyArea / 2) << "the letterboxed sky is not black";
        const unsigned stars = CountStarPixels(letterboxed, sky, kWidth);
        EXPECT_GT(stars * 2, fullStars * skyArea / fullSkyArea)
            << "the letterboxed sky shows its stars: " << stars << " against " << fullStars;

        // Each of those stars shines where the letterbox's scale puts it: the vertical field of
        // view is kept, so the picture shrinks about its centre by the box's height over the
        // buffer's, and across by the box's width over the buffer's times the aspects' ratio.
        const float scaleX = full.aspect / letterboxed.aspect * static_cast<float>(box.right - box.left) / kWidth;
        const float scaleY = static_cast<float>(box.bottom - box.top) / kHeight;
        const float centreX = (box.left + box.right) * 0.5f;
        const float centreY = (box.top + box.bottom) * 0.5f;
        std::string missing;
        for (const StarPoint& star : large) {
            const int x = static_cast<int>(std::lround(centreX + (star.x + 0.5f - width * 0.5f) * scaleX - 0.5f));
            const int y = static_cast<int>(std::lround(centreY + (star.y + 0.5f - height * 0.5f) * scaleY - 0.5f));
            if (LightAround(letterboxed, x, y, 2, picture, kWidth) < 8)
                missing += " (" + std::to_string(star.x) + ", " + std::to_string(star.y) + ") at (" +
                           std::to_string(x) + ", " + std::to_string(y) + ")";
        }
        EXPECT_TRUE(missing.empty()) << "stars of the full picture missing from the letterbox:" << missing << " of "
                                     << large.size();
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
    const auto& positions = app->m_CameraDirector.GetPositions();
    const int count = positions.GetCount();
    ASSERT_GE(count, 2);
    const Region sky = {0, 0, kWidth, kHeight / 2};
    for (int i = 0; i < count; ++i) {
        const CameraDirector::Position& from = positions.GetItem((i + count - 1) % count);
        const CameraDirector::Position& to = positions.GetItem(i);
        SCOPED_TRACE(to.position->GetName());
        app->HoldCamera(WorldPlace(from.position), WorldPlace(from.target));
        Frame(*app);
        app->HoldCamera(WorldPlace(to.position), WorldPlace(to.target));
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

namespace {

// Elevation (degrees) of the sky seen through each pixel of the camera's frame of the given size.
std::vector<double> PixelElevations(const Camera& camera, UINT width, UINT height)
{
    D3DXMATRIX toWorld;
    D3DXMatrixInverse(&toWorld, nullptr, &camera.GetViewMatrix());
    const D3DXMATRIX& projection = camera.GetProjectionMatrix();
    std::vector<double> elevations(static_cast<std::size_t>(width) * height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const D3DXVECTOR3 view((2.0f * (x + 0.5f) / width - 1.0f) / projection._11,
                                   (1.0f - 2.0f * (y + 0.5f) / height) / projection._22, 1.0f);
            D3DXVECTOR3 world;
            D3DXVec3TransformNormal(&world, &view, &toWorld);
            elevations[static_cast<std::size_t>(y) * width + x] =
                std::asin(world.z / D3DXVec3Length(&world)) * kDegrees;
        }
    return elevations;
}

// Night sky: blue well above red and green (the clear colour, the haze, the milky way). The hills,
// the firs, the house, the smoke, the bats and the moon are not.
bool IsSkyColour(std::uint32_t pixel)
{
    const int red = static_cast<int>(pixel >> 16 & 0xFF);
    const int green = static_cast<int>(pixel >> 8 & 0xFF);
    const int blue = static_cast<int>(pixel & 0xFF);
    return blue >= red + 8 && blue >= green + 8;
}

double Brightness(std::uint32_t pixel)
{
    return ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) / 3.0;
}

// What one view of the sky shows above the hills: sky-coloured pixels at least kLowest degrees up.
struct HorizonLook
{
    static constexpr double kLowest = 4.0;
    // The largest change of the sky's mean brightness (stars left out) from one row to the next,
    // over the rows that lie wholly above kLowest and are at least a quarter sky.
    double rowStep = 0.0;
    // The largest change, from one pixel to the one below it, of the light the milky way adds.
    int columnStep = 0;
    // Star pixels and sky pixels low over the hills (up to 10 degrees) and higher up (14 to 20).
    unsigned lowStars = 0, lowSky = 0, highStars = 0, highSky = 0;
};

// From the same frame three times: whole, without the stars, and without the starry sky (no stars,
// no milky way), with each pixel's elevation.
HorizonLook LookAtHorizon(const std::vector<std::uint32_t>& whole, const std::vector<std::uint32_t>& starless,
                          const std::vector<std::uint32_t>& skyless, const std::vector<double>& elevation, UINT width,
                          UINT height)
{
    HorizonLook look;
    const auto isSky = [&](std::size_t i) { return elevation[i] >= HorizonLook::kLowest && IsSkyColour(starless[i]); };
    double previousMean = -1.0;
    for (UINT y = 0; y < height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        const bool wholeRow = *std::min_element(elevation.begin() + rowStart, elevation.begin() + rowStart + width) >=
                              HorizonLook::kLowest;
        double sum = 0.0;
        unsigned count = 0;
        for (UINT x = 0; x < width; ++x) {
            const std::size_t i = rowStart + x;
            if (!isSky(i))
                continue;
            sum += Brightness(starless[i]);
            ++count;
            const bool star = StarLight(whole[i], starless[i]) >= 16;
            if (elevation[i] < 10.0) {
                ++look.lowSky;
                look.lowStars += star;
            } else if (elevation[i] >= 14.0 && elevation[i] < 20.0) {
                ++look.highSky;
                look.highStars += star;
            }
            const std::size_t below = i + width;
            if (y + 1 < height && isSky(below))
                look.columnStep = std::max(look.columnStep, std::abs(StarLight(starless[i], skyless[i]) -
                                                                     StarLight(starless[below], skyless[below])));
        }
        if (!wholeRow || count < width / 4) {
            previousMean = -1.0;
            continue;
        }
        const double mean = sum / count;
        if (previousMean >= 0.0)
            look.rowStep = std::max(look.rowStep, std::fabs(mean - previousMean));
        previousMean = mean;
    }
    return look;
}

} // namespace

// The sky over the horizon as the player shows it, from each position of the director on one night:
// from the top of the picture down to the hills its brightness changes smoothly, with no line
// across it; the milky way fades into the horizon's haze without being cut; and the stars thin out
// into the haze, so some are still seen low over the hills, fewer than higher up.
TEST_F(AssembledSky, TheSkyFadesIntoTheHorizonWithoutALine)
{
    PinnedSky night(PinnedSky::FromDate(2026, 1, 15, 22, 0, 0));
    auto app = Build(false);
    app->m_pFrameClock->SetSpeed(0.0f);
    float* starsVisible = app->m_Tuning.GetLiveValue("StarrySky.Stars.Visible");
    ASSERT_NE(starsVisible, nullptr);
    const auto showStars = [&](bool shown) {
        *starsVisible = shown ? 1.0f : 0.0f;
        app->m_Tuning.NotifyChanged("StarrySky.Stars.Visible");
    };
    const auto& positions = app->m_CameraDirector.GetPositions();
    ASSERT_GE(positions.GetCount(), 1);
    for (int i = 0; i < positions.GetCount(); ++i) {
        const CameraDirector::Position& position = positions.GetItem(i);
        SCOPED_TRACE(position.position->GetName());
        app->HoldCamera(WorldPlace(position.position), WorldPlace(position.target));
        Frame(*app);
        const std::vector<std::uint32_t> whole = Frame(*app);
        Save(("AssembledSkyHorizon" + std::to_string(i + 1) + ".png").c_str());
        showStars(false);
        const std::vector<std::uint32_t> starless = Frame(*app);
        showStars(true);
        app->m_bStarrySkyEnabled = false;
        const std::vector<std::uint32_t> skyless = Frame(*app);
        app->m_bStarrySkyEnabled = true;
        const HorizonLook look =
            LookAtHorizon(whole, starless, skyless, PixelElevations(*app->m_pMainScene->GetCamera(), kWidth, kHeight),
                          kWidth, kHeight);

        EXPECT_LE(look.rowStep, 1.25) << "the sky's brightness jumps from one row to the next";
        EXPECT_LE(look.columnStep, 8) << "the milky way's glow is cut";
        ASSERT_GT(look.lowSky, kWidth * 10) << "sky low over the hills";
        ASSERT_GT(look.highSky, kWidth) << "sky higher up";
        EXPECT_GE(look.lowStars, 3u) << "stars low over the hills";
        EXPECT_LT(static_cast<double>(look.lowStars) / look.lowSky, static_cast<double>(look.highStars) / look.highSky)
            << "the stars thin out towards the horizon: " << look.lowStars << " of " << look.lowSky
            << " pixels low over the hills, " << look.highStars << " of " << look.highSky << " higher up";
    }
}

namespace {

// Where a direction from the camera's eye meets the picture of the given size: pixel coordinates,
// x to the right and y down. False when it points behind the camera.
bool ProjectDirection(const Camera& camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, UINT width,
                      UINT height, double* x, double* y)
{
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera.GetViewMatrix(), &camera.GetProjectionMatrix());
    const D3DXVECTOR3 point = eye + direction * 1000.0f;
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &viewProjection);
    if (clip.w <= 0.0f)
        return false;
    *x = (clip.x / clip.w + 1.0) * 0.5 * width;
    *y = (1.0 - clip.y / clip.w) * 0.5 * height;
    return true;
}

// The moon as one picture shows it: its pixels are those the moon changes (against the same frame
// without it) by at least a tenth of its brightest change, measured in the disc's own radii about
// the point its direction projects to. The disc is an ellipse where the pixels are not square.
struct MoonLook
{
    unsigned pixels = 0;    // the moon's pixels
    unsigned outside = 0;   // of them, farther than the rim (plus a pixel) from the centre
    int brightest = 0;      // its largest change of a channel
    double centroidX = 0.0; // the mean place of its pixels, in radii from the centre
    double centroidY = 0.0;
    double discArea = 0.0; // the whole disc's area in pixels
};

MoonLook LookAtMoon(const std::vector<std::uint32_t>& whole, const std::vector<std::uint32_t>& moonless, UINT width,
                    UINT height, double centreX, double centreY, double radiusX, double radiusY)
{
    MoonLook look;
    std::vector<int> change(whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        change[i] = StarLight(whole[i], moonless[i]);
        look.brightest = std::max(look.brightest, change[i]);
    }
    const int least = std::max(8, look.brightest / 10);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            if (change[static_cast<std::size_t>(y) * width + x] < least)
                continue;
            const double dx = (x + 0.5 - centreX) / radiusX;
            const double dy = (y + 0.5 - centreY) / radiusY;
            ++look.pixels;
            look.centroidX += dx;
            look.centroidY += dy;
            const double rimX = (radiusX + 1.0) / radiusX;
            const double rimY = (radiusY + 1.0) / radiusY;
            look.outside += dx * dx / (rimX * rimX) + dy * dy / (rimY * rimY) > 1.0;
        }
    if (look.pixels > 0) {
        look.centroidX /= look.pixels;
        look.centroidY /= look.pixels;
    }
    look.discArea = kPi * radiusX * radiusY;
    return look;
}

} // namespace

// The placed moon as the player shows it. On a pinned night it stands inside the view of one of
// the director's positions, and that view shows it where its direction projects. Seen through a
// narrow lens from the same place, its lit part faces the sun: a half disc on the sun's side at a
// quarter moon, a whole round disc at full moon.
TEST_F(AssembledSky, TheMoonShowsWhereItStandsLitFromTheSunInItsPhase)
{
    const struct
    {
        const char* name;
        FILETIME utc;
        bool half;
        const char* picture;
    } cases[] = {
        {"a waning half moon low in the south-east before dawn", PinnedSky::FromDate(2026, 2, 9, 9, 30, 0), true,
         "AssembledMoonHalf"},
        {"a full moon rising in the east at dusk", PinnedSky::FromDate(2026, 2, 2, 2, 0, 0), false,
         "AssembledMoonFull"},
    };
    auto app = Build(false);
    app->m_pFrameClock->SetSpeed(0.0f);
    GeomObject* moon = app->m_pMainScene->FindGeomObject("PLANET_Moon");
    ASSERT_NE(moon, nullptr);
    ASSERT_GT(moon->GetNumMeshes(), 0u);
    float* size = app->m_Tuning.GetLiveValue("StarrySky.Planets.Moon.size");
    ASSERT_NE(size, nullptr);
    const float shippedSize = *size;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedSky night(c.utc);
        const auto showMoon = [&](bool shown) {
            *size = shown ? shippedSize : 0.0f;
            app->m_Tuning.NotifyChanged("StarrySky.Planets.Moon.size");
        };
        // The whole frame and the same frame without the moon (its size 0).
        const auto twoFrames = [&](std::vector<std::uint32_t>* whole, std::vector<std::uint32_t>* moonless,
                                   const std::string& picture) {
            Frame(*app);
            *whole = Frame(*app);
            Save((picture + ".png").c_str());
            showMoon(false);
            *moonless = Frame(*app);
            showMoon(true);
            // Placed again at its size, for what is measured of it next.
            Frame(*app);
        };

        // The moon's direction and its angular radius seen from an eye of the scene.
        const auto moonFrom = [&](const D3DXVECTOR3& eye, D3DXVECTOR3* direction, double* angularRadius) {
            const D3DXMATRIX& world = moon->GetWorldMatrix();
            const double dx = static_cast<double>(world._41) - eye.x;
            const double dy = static_cast<double>(world._42) - eye.y;
            const double dz = static_cast<double>(world._43) - eye.z;
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            *direction = D3DXVECTOR3(static_cast<float>(dx / distance), static_cast<float>(dy / distance),
                                     static_cast<float>(dz / distance));
            const double scale =
                std::sqrt(static_cast<double>(world._11) * world._11 + static_cast<double>(world._12) * world._12 +
                          static_cast<double>(world._13) * world._13);
            const double radius = moon->GetMesh(0)->GetBoundsMax().x * scale;
            *angularRadius = std::asin(radius / distance);
        };

        // The director's position whose view holds the moon farthest inside its edges.
        const auto& positions = app->m_CameraDirector.GetPositions();
        ASSERT_GE(positions.GetCount(), 1);
        int chosen = -1;
        double bestMargin = 0.0;
        for (int i = 0; i < positions.GetCount(); ++i) {
            const CameraDirector::Position& position = positions.GetItem(i);
            app->HoldCamera(WorldPlace(position.position), WorldPlace(position.target));
            Frame(*app);
            const D3DXVECTOR3 eye = WorldPlace(position.position);
            D3DXVECTOR3 direction;
            double angularRadius = 0.0, x = 0.0, y = 0.0;
            moonFrom(eye, &direction, &angularRadius);
            if (!ProjectDirection(*app->m_pMainScene->GetCamera(), eye, direction, kWidth, kHeight, &x, &y))
                continue;
            const double margin = std::min(std::min(x, kWidth - x), std::min(y, kHeight - y));
            if (margin > bestMargin) {
                bestMargin = margin;
                chosen = i;
            }
        }
        ASSERT_GE(chosen, 0) << "the moon stands in the view of one of the director's positions";
        ASSERT_GT(bestMargin, 8.0) << "well inside it";

        // That view: the moon's pixels lie on the disc about where its direction projects.
        const CameraDirector::Position& position = positions.GetItem(chosen);
        SCOPED_TRACE(position.position->GetName());
        const D3DXVECTOR3 eye = WorldPlace(position.position);
        app->HoldCamera(eye, WorldPlace(position.target));
        std::vector<std::uint32_t> whole, moonless;
        twoFrames(&whole, &moonless, std::string(c.picture) + "View");
        {
            const Camera& camera = *app->m_pMainScene->GetCamera();
            D3DXVECTOR3 direction;
            double angularRadius = 0.0, x = 0.0, y = 0.0;
            moonFrom(eye, &direction, &angularRadius);
            ASSERT_TRUE(ProjectDirection(camera, eye, direction, kWidth, kHeight, &x, &y));
            const D3DXMATRIX& projection = camera.GetProjectionMatrix();
            const double radiusX = std::tan(angularRadius) * projection._11 * kWidth / 2;
            const double radiusY = std::tan(angularRadius) * projection._22 * kHeight / 2;
            const MoonLook look = LookAtMoon(whole, moonless, kWidth, kHeight, x, y, radiusX, radiusY);
            EXPECT_GE(look.brightest, 48) << "the moon stands out of the sky";
            EXPECT_GE(look.pixels, 2u) << "the moon is seen at (" << x << ", " << y << ")";
            EXPECT_EQ(look.outside, 0u) << "and only where its direction projects, (" << x << ", " << y
                                        << ") with radii " << radiusX << " and " << radiusY;
        }

        // A narrow lens from the same eye, centred on the moon, so that the disc is about 80
        // pixels high.
        D3DXVECTOR3 direction;
        double angularRadius = 0.0;
        moonFrom(eye, &direction, &angularRadius);
        const float lens = static_cast<float>(2.0 * std::atan(std::tan(angularRadius) * kHeight / 80.0));
        app->HoldCamera(eye, eye + direction * 1000.0f, lens);
        twoFrames(&whole, &moonless, c.picture);
        const Camera& camera = *app->m_pMainScene->GetCamera();
        moonFrom(eye, &direction, &angularRadius);
        double x = 0.0, y = 0.0;
        ASSERT_TRUE(ProjectDirection(camera, eye, direction, kWidth, kHeight, &x, &y));
        const D3DXMATRIX& projection = camera.GetProjectionMatrix();
        const double radiusX = std::tan(angularRadius) * projection._11 * kWidth / 2;
        const double radiusY = std::tan(angularRadius) * projection._22 * kHeight / 2;
        const MoonLook look = LookAtMoon(whole, moonless, kWidth, kHeight, x, y, radiusX, radiusY);
        EXPECT_GE(look.brightest, 64);
        EXPECT_LE(look.outside, static_cast<unsigned>(look.discArea * 0.01)) << "the moon keeps to its disc";

        // Where the sunlight comes from across the picture at the moon, in the disc's radii.
        const D3DXVECTOR3 toSun = -app->m_StarrySky.GetSun().GetMoon().GetLightDirection();
        const D3DXVECTOR3 across = toSun - direction * D3DXVec3Dot(&toSun, &direction);
        D3DXVECTOR3 sunward = direction + across * (0.2f * static_cast<float>(angularRadius) / D3DXVec3Length(&across));
        D3DXVec3Normalize(&sunward, &sunward);
        double sunX = 0.0, sunY = 0.0;
        ASSERT_TRUE(ProjectDirection(camera, eye, sunward, kWidth, kHeight, &sunX, &sunY));
        const double towardsX = (sunX - x) / radiusX;
        const double towardsY = (sunY - y) / radiusY;
        const double towards = std::sqrt(towardsX * towardsX + towardsY * towardsY);
        const double offset = std::sqrt(look.centroidX * look.centroidX + look.centroidY * look.centroidY);
        const double share = look.pixels / look.discArea;
        if (c.half) {
            // A half disc's centre of area lies 4 / 3 pi (0.42) radii from the centre.
            EXPECT_GT(share, 0.3) << "about half the disc is lit";
            EXPECT_LT(share, 0.6) << "about half the disc is lit";
            EXPECT_GT(offset, 0.25) << "the lit half lies to one side";
            EXPECT_LT(offset, 0.6);
            EXPECT_GT((look.centroidX * towardsX + look.centroidY * towardsY) / (offset * towards), 0.95)
                << "the lit half faces the sun: lit towards (" << look.centroidX << ", " << look.centroidY
                << "), the sun towards (" << towardsX << ", " << towardsY << ")";
        } else {
            EXPECT_GT(share, 0.85) << "the whole disc is lit";
            EXPECT_LT(offset, 0.1) << "round about its centre";
        }
    }
}

// The backdrops and halos that the sky set-up takes out of the scene's name table and queue stay
// the scene's: when the application's clean-up deletes the scene they go with it, and each lets
// go of its meshes. The test holds each mesh once more and so holds the last reference.
TEST_F(AssembledSky, TheTakenBackdropsAndHalosGoWithTheScene)
{
    auto app = Build(false);
    ASSERT_FALSE(app->m_Backgrounds.empty());
    ASSERT_FALSE(app->m_LightHalos.empty());
    std::set<Mesh*> meshes;
    for (const std::vector<GeomObject*>* taken : {&app->m_Backgrounds, &app->m_LightHalos}) {
        for (GeomObject* object : *taken) {
            EXPECT_EQ(app->m_pMainScene->FindGeomObject(object->GetName()), nullptr) << object->GetName();
            for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
                meshes.insert(object->GetMesh(i));
        }
    }
    ASSERT_FALSE(meshes.empty());
    for (Mesh* mesh : meshes)
        mesh->AddRef();

    app.reset();
    for (Mesh* mesh : meshes)
        EXPECT_EQ(mesh->Release(), 0) << "a taken object outlived the scene and still holds its mesh";
}

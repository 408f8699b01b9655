/*
 * Draws the star field and the background space meshes and drives the sun's bodies for an observer
 * on the earth. LoadTuning registers parameters and links callbacks that store values and rebuild
 * the star buffer when magnitude, scale, alpha, ambient or power settings change. It must run
 * before Init for the bodies to be bound. Init prepares the sprite material, reads the catalogue,
 * finds the space objects and builds the buffers. Each Render calls Update, which turns the sky
 * for the clock's sidereal angle and the observer's place and centres it on the camera. Render
 * then draws space and one quad per shown star.
 */
#include "StarrySky.h"

#include "AstronomyClock.h"
#include "DXErrorName.h"
#include "SkyAngles.h"

#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Log.h"
#include "TuningControl/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Tuning changes smaller than this are treated as no change and trigger no rebuild.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kPi = 3.14159265358979f;
// The sidereal angle of the catalogue directions (J2000.0).
constexpr float kJ2000SiderealAngle = 280.46061837f;
// Sidereal turns per day.
constexpr double kSiderealRate = 1.0027379038908448;
constexpr double kFullTurn = 6.2831854820251465;
// The observer frame needs an axis: the poles are approached, never reached.
constexpr float kLatitudeLimit = 89.9999f;
constexpr float kSpaceScale = 10000.0f;

float RandomPhase()
{
    // rand scaled by 32767 and then by pi, a phase in [0, pi] where rand tops out at 32767.
    return static_cast<float>(std::rand()) / 32767.0f * kPi;
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// A record whose numbers are all finite; others would make counts and positions meaningless.
bool HasFiniteNumbers(const StarRecord& star)
{
    return std::isfinite(star.rightAscension) && std::isfinite(star.declination) && std::isfinite(star.magnitude) &&
           std::isfinite(star.absoluteMagnitude) && std::isfinite(star.distance) && std::isfinite(star.size);
}

// The one test that decides both the star count and the quads written, so the two never differ.
bool IsShown(const StarRecord& star, float limit)
{
    // Smaller magnitudes are brighter. With limit 7 a 6.5 star is shown and a 7.2 star is not.
    return star.magnitude <= limit;
}
} // namespace

// Both matrices start as identity, so the first transforms are defined before any tuning callback
// runs.
StarrySky::StarrySky() : m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_StarWorldMatrix);
    D3DXMatrixIdentity(&m_SpaceRotation);
}

StarrySky::~StarrySky()
{
    // Without LoadTuning nothing was linked, so there is nothing to remove.
    if (!m_pTuning)
        return;
    // Removes the links held under this object and under each body, so no callback reaches them
    // after destruction.
    m_pTuning->RemoveLinksOf(this);
    for (CPlanet* body : m_Sun.GetBodies())
        m_pTuning->RemoveLinksOf(body);
}

void StarrySky::LoadTuning(TuningControl::TuningControl& tuning)
{
    m_pTuning = &tuning;
    const std::string magnitude = "StarrySky.Stars.EarthMode.MinVisibleMagnitude";
    const std::string minScale = "StarrySky.Stars.EarthMode.MinVisibleScale";
    const std::string maxScale = "StarrySky.Stars.EarthMode.MaxVisibleScale";
    const std::string alphaBegin = "StarrySky.Stars.EarthMode.AlphaBegin";
    const std::string alphaEnd = "StarrySky.Stars.EarthMode.AlphaEnd";
    const std::string twinkleSpeed = "StarrySky.Stars.TwinkleSpeed";
    const std::string twinkleAmbient = "StarrySky.Stars.TwinkleAmbient";
    const std::string roll = "StarrySky.Space.Roll";
    const std::string pitch = "StarrySky.Space.Pitch";
    const std::string yaw = "StarrySky.Space.Yaw";
    const std::string scale = "StarrySky.Space.Scale";
    const std::string offset = "StarrySky.Space.Offset";
    const std::string spaceVisible = "StarrySky.Space.Visible";
    const std::string starsVisible = "StarrySky.Stars.Visible";
    const std::string latitude = "StarrySky.GeoLocation.Latitude";
    const std::string longitude = "StarrySky.GeoLocation.Longitude";
    const std::string powerFactor = "StarrySky.ScalePowerFactor";
    const std::string lodBias = "StarrySky.MipMapLodBias";

    tuning.RegisterParameter(7.0f, magnitude);
    tuning.RegisterParameter(0.5f, minScale);
    tuning.RegisterParameter(2.0f, maxScale);
    tuning.RegisterParameter(0.2f, alphaBegin);
    tuning.RegisterParameter(0.8f, alphaEnd);
    tuning.RegisterParameter(1.0f, twinkleSpeed);
    tuning.RegisterParameter(0.5f, twinkleAmbient);
    tuning.RegisterParameter(-0.19f, roll);
    tuning.RegisterParameter(0.46f, pitch);
    tuning.RegisterParameter(-1.02f, yaw);
    tuning.RegisterParameter(1.0f, scale);
    tuning.RegisterParameter(0.0f, offset);
    tuning.RegisterParameter(1.0f, spaceVisible);
    tuning.RegisterParameter(1.0f, starsVisible);
    tuning.RegisterParameter(37.010555f, latitude);
    tuning.RegisterParameter(-110.24277f, longitude);

    // Latitude and longitude arrive as one pair, so the stored observer and the moon's observer
    // change together.
    tuning.AddParameterLink2(
        latitude, longitude,
        [this](float lat, float lon) {
            m_fLatitude = lat;
            m_fLongitude = lon;
            m_Sun.GetMoon().SetObserver(lat, lon);
        },
        this);
    tuning.AddParameterLink3(
        magnitude, minScale, maxScale,
        [this](float limit, float low, float high) { OnMagnitudeAndScales(limit, low, high); }, this);
    tuning.AddParameterLink2(
        alphaBegin, alphaEnd, [this](float begin, float end) { OnAlphaRange(begin, end); }, this);
    tuning.AddParameterLink(
        twinkleSpeed, [this](float value) { m_fTwinkleSpeed = value; }, this);
    tuning.AddParameterLink(
        twinkleAmbient,
        [this](float value) {
            // Before Init the catalogue is empty, so a rebuild here only sets the star count to
            // zero.
            const bool changed = std::fabs(value - m_fTwinkleAmbient) > kEpsilon;
            m_fTwinkleAmbient = value;
            if (changed)
                BuildStarBuffer();
        },
        this);
    tuning.AddParameterLink5(
        roll, pitch, yaw, scale, offset,
        [this](float r, float p, float y, float, float) { D3DXMatrixRotationYawPitchRoll(&m_SpaceRotation, y, p, r); },
        this);
    tuning.RegisterParameter(1.0f, powerFactor);
    tuning.AddParameterLink(
        powerFactor,
        [this](float value) {
            const bool changed = std::fabs(value - m_fScalePowerFactor) > kEpsilon;
            m_fScalePowerFactor = value;
            if (changed)
                BuildStarBuffer();
        },
        this);
    tuning.AddParameterLink(
        spaceVisible, [this](float value) { m_bSpaceVisible = value > 0.5f; }, this);
    tuning.AddParameterLink(
        starsVisible, [this](float value) { m_bStarsVisible = value > 0.5f; }, this);
    tuning.AddParameterLink(
        "StarrySky.Stars.DrawNames", [this](float value) { m_bDrawNames = value > 0.5f; }, this);
    tuning.RegisterParameter(-0.5f, lodBias);
    tuning.AddParameterLink(
        lodBias, [this](float value) { m_fMipMapLodBias = value; }, this);
}

void StarrySky::OnMagnitudeAndScales(float magnitude, float minScale, float maxScale)
{
    // Both scales are kept at or above 0, and min at or below max: min 3 with max 2 gives min 2.
    m_fMaxVisibleScale = std::max(0.0f, maxScale);
    m_fMinVisibleScale = std::min(std::max(0.0f, minScale), m_fMaxVisibleScale);
    // Set after the scales, so a rebuild it triggers already uses the new scales.
    SetMinVisibleMagnitude(magnitude);
}

void StarrySky::SetMinVisibleMagnitude(float magnitude)
{
    const bool changed = std::fabs(magnitude - m_fMinVisibleMagnitude) > kEpsilon;
    m_fMinVisibleMagnitude = magnitude;
    // Before Init only the value is stored, and Init builds the buffer itself.
    if (m_bInitialised && changed)
        BuildStarBuffer();
}

void StarrySky::OnAlphaRange(float begin, float end)
{
    const bool changed = std::fabs(begin - m_fAlphaBegin) > kEpsilon || std::fabs(end - m_fAlphaEnd) > kEpsilon;
    // Both ends are clamped into [0, 1].
    m_fAlphaBegin = std::min(1.0f, std::max(0.0f, begin));
    m_fAlphaEnd = std::min(1.0f, std::max(0.0f, end));
    if (m_bInitialised && changed)
        BuildStarBuffer();
}

void StarrySky::Init(Scene& scene)
{
    m_pScene = &scene;
    m_pMaterial = std::make_unique<Material>();
    m_pMaterial->name = "StarrySky";
    TextureMapEntry sprite;
    sprite.textures.push_back("Star01.dds");
    Map* map = m_pMaterial->GetEffect().GetMap(MapDiffuseAlpha);
    map->Load(sprite, TextureImages(), scene, std::string());
    // The map is enabled only when the sprite texture gave at least one frame.
    m_pMaterial->SetMapEnabled(MapDiffuseAlpha, !map->GetFrames().empty());
    m_pMaterial->SetEffectNameTemplate("StarsEffect");

    Technique* technique = m_pMaterial->GetTechnique();
    // Left null when the technique has no StarsParams, and Update then skips setting it.
    if (technique && technique->GetVariables().count("StarsParams"))
        m_pStarsParams = technique->GetVariable("StarsParams");

    LoadCatalogue();
    FindSpaceObjects();
    // The first build happens before m_bInitialised is set, and from then on tuning changes
    // rebuild it.
    BuildStarBuffer();
    m_bInitialised = true;

    if (!m_pTuning) {
        LogPrintf(&g_Log, "StarrySky: no tuning values loaded, the sky bodies stay unbound\n");
        return;
    }
    // Bodies are bound only when tuning values exist.
    for (CPlanet* body : m_Sun.GetBodies())
        body->Bind(scene, *m_pTuning);
    CMoon& moon = m_Sun.GetMoon();
    if (moon.GetSceneObject())
        moon.SetVisible(true);
}

void StarrySky::LoadCatalogue()
{
    m_Catalogue.clear();
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile("stars.bin");
    if (!file) {
        LogPrintf(&g_Log, "FAILED to open star catalogue %s\n", "stars.bin");
        return;
    }
    const uint32_t size = file->GetSize();
    const auto* data = static_cast<const unsigned char*>(file->GetData(size));
    if (data) {
        // Whole records only: a trailing partial record is ignored.
        const std::size_t count = size / StarRecord::kFileRecordSize;
        m_Catalogue.reserve(count);
        std::size_t refused = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const StarRecord star = StarRecord::FromBytes(data + i * StarRecord::kFileRecordSize);
            // A record with any non-finite number is dropped and counted for the log.
            if (HasFiniteNumbers(star))
                m_Catalogue.push_back(star);
            else
                ++refused;
        }
        if (refused > 0)
            LogPrintf(&g_Log, "Star catalogue %s: %u records with a number that is not finite skipped\n", "stars.bin",
                      static_cast<unsigned>(refused));
    } else {
        LogPrintf(&g_Log, "FAILED to read star catalogue %s\n", "stars.bin");
    }
    // Data is released and the file closed whether or not reading succeeded.
    file->ReleaseData();
    storage->CloseFile(file);
}

void StarrySky::FindSpaceObjects()
{
    m_SpaceObjects.clear();
    if (!m_pScene)
        return;
    static const char* const kNames[] = {"Space01", "Space02", "Space03"};
    // Names missing from the scene are skipped.
    for (const char* name : kNames) {
        GeomObject* object = m_pScene->FindGeomObject(name);
        if (!object)
            continue;
        // Blending ONE/ZERO writes the source colour as is, and with Z writes off the space meshes
        // hide nothing drawn after them.
        object->SetSrcBlend(D3DBLEND_ONE);
        object->SetDestBlend(D3DBLEND_ZERO);
        object->SetAlphaBlend(true);
        object->SetAmbientColour(0xFFFFFFFF);
        object->SetFogEnable(false);
        object->SetZWrite(FALSE);
        if (object->GetNumMeshes() > 0)
            object->GetMesh(0)->SetCullingEnabled(false);
        // Hidden so the scene's own drawing skips them, and Render shows them only for its own
        // calls.
        object->SetVisible(false, true);
        m_SpaceObjects.push_back(object);
    }
}

void StarrySky::BuildStarBuffer()
{
    // The first pass counts the shown stars and finds the brightest magnitude. The second pass
    // writes the quads with the same IsShown test, so the buffer sizes match what is written.
    const float limit = m_fMinVisibleMagnitude;
    unsigned count = 0;
    float brightest = limit;
    for (const StarRecord& star : m_Catalogue) {
        if (IsShown(star, limit)) {
            // The first shown star sets brightest, so it does not stay at the limit.
            brightest = count == 0 ? star.magnitude : std::min(brightest, star.magnitude);
            ++count;
        }
    }
    m_nStarCount = count;
    // A new build lets a draw failure be logged once more.
    m_bDrawFailureLogged = false;
    // With no stars the draw is skipped, because Render checks m_nStarCount.
    if (count == 0)
        return;

    m_nVertexCount = 4 * count;
    // Each star takes 4 vertices and 6 32-bit indices.
    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        count * 4 * sizeof(StarVertex), kStarFvf, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Stars");
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(count * 6 * sizeof(DWORD), D3DFMT_INDEX32,
                                                                   D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Stars");
    auto* vertices = static_cast<StarVertex*>(m_pVertexBuffer->Lock(true));
    auto* indices = static_cast<DWORD*>(m_pIndexBuffer->Lock(true));

    const float magnitudeSpan = limit - brightest;
    const float scaleSpan = m_fMaxVisibleScale - m_fMinVisibleScale;
    const float alphaMagnitudeSpan = m_fAlphaFaintMagnitude - m_fAlphaBrightMagnitude;
    const float alphaSpan = m_fAlphaEnd - m_fAlphaBegin;
    DWORD k = 0;
    for (const StarRecord& star : m_Catalogue) {
        if (!IsShown(star, limit))
            continue;
        const float m = star.magnitude;
        const D3DXVECTOR3 p =
            SkyDirection(star.declination, star.rightAscension - kJ2000SiderealAngle) * StarRecord::kSphereRadius;
        // The brightest star gets the full scale, also when it is the only magnitude shown.
        const float relative = magnitudeSpan > 0.0f ? (limit - m) / magnitudeSpan : 1.0f;
        // With power 1, min scale 0.5 and max scale 2, that 0.5 gives (0.5 * 1.5 + 0.5) * 1000 =
        // 1250 for the quad edge.
        const float s = (std::pow(relative, m_fScalePowerFactor) * scaleSpan + m_fMinVisibleScale) * 1000.0f;

        const D3DXVECTOR3 n = Normalised(p);
        // (0, -nz, ny) is perpendicular to n with length sqrt(ny^2 + nz^2). When n lies near the X
        // axis that length drops below 0.5, and the other perpendicular is used instead.
        D3DXVECTOR3 t(0.0f, -n.z, n.y);
        if (std::fabs(D3DXVec3Length(&t) - 1.0f) > 0.5f)
            t = D3DXVECTOR3(n.z, 0.0f, -n.x);
        t = Normalised(t);
        // n, t and b form an orthonormal frame, so the quad lies flat against the sphere, facing
        // the centre.
        const D3DXVECTOR3 b = Normalised(Cross(n, t));

        // v0 is the centre minus half the diagonal, and v1 to v3 walk around the square of side s.
        const D3DXVECTOR3 v0 = p - (s * b + s * t) / 2.0f;
        const D3DXVECTOR3 v1 = v0 + s * b;
        const D3DXVECTOR3 v2 = v1 + s * t;
        const D3DXVECTOR3 v3 = v2 - s * b;

        // Values at or below AlphaBegin stay AlphaBegin and values at or above AlphaEnd stay
        // AlphaEnd. Values between are stretched: with 0.2 and 0.8, 0.65 becomes 0.75.
        float a = (m_fAlphaFaintMagnitude - m) / alphaMagnitudeSpan;
        if (a <= m_fAlphaBegin)
            a = m_fAlphaBegin;
        else if (a >= m_fAlphaEnd)
            a = m_fAlphaEnd;
        else
            a = (a - m_fAlphaBegin) / alphaSpan;
        // Alpha goes to the top byte. Because the colour is 0x00RRGGBB the sum does not carry, and
        // alpha 1 gives 0xFF in the top byte.
        const D3DCOLOR colour = static_cast<DWORD>(a * 255.0f) * 0x1000000u + star.colour;

        // Two random phases per star, copied to all four vertices, so stars twinkle out of step.
        const float phase1 = RandomPhase();
        const float phase2 = RandomPhase();
        const D3DXVECTOR3 corners[4] = {v0, v1, v2, v3};
        // Texture corners follow the order of v0 to v3.
        static const float kUV[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
        for (int c = 0; c < 4; ++c)
            vertices[4 * k + c] = {corners[c].x, corners[c].y, corners[c].z, colour,
                                   kUV[c][0],    kUV[c][1],    phase1,       phase2};
        const DWORD first = 4 * k;
        // Two triangles per star, 0-1-2 and 2-3-0.
        const DWORD quad[6] = {first, first + 1, first + 2, first + 2, first + 3, first};
        std::memcpy(indices + 6 * k, quad, sizeof(quad));
        ++k;
    }
}

void StarrySky::Update(float frameTime)
{
    const double d = GetAstronomyTimer().GetJulianDay() - 2451545.0;
    // The fraction of sidereal turns since J2000 times a full turn, negated, gives a spin about +Z
    // in (-2 pi, 0] radians.
    const float turn = static_cast<float>(-kFullTurn * FractionalPart(d * kSiderealRate));

    // Keeping clear of the poles keeps the zenith off +Z, so the cross product below is never
    // zero.
    const float latitude = std::min(kLatitudeLimit, std::max(-kLatitudeLimit, m_fLatitude));
    const D3DXVECTOR3 zenith = SkyDirection(latitude, m_fLongitude);
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    // a is perpendicular to both zenith and pole, and m1 turns about it by the angle between them.
    const D3DXVECTOR3 a = Normalised(Cross(zenith, up));
    D3DXMATRIX m1;
    D3DXMatrixRotationAxis(&m1, &a, -std::acos(zenith.z));
    const D3DXVECTOR3 west(-1.0f, 0.0f, 0.0f);
    D3DXVECTOR3 w;
    D3DXVec3TransformNormal(&w, &west, &m1);
    w = Normalised(w);
    const D3DXVECTOR3 c = Normalised(Cross(a, zenith));
    const D3DXVECTOR3 e = Normalised(Cross(w, c));
    D3DXMATRIX m2;
    // The dot product is clamped so rounding past ±1 cannot make acos return NaN.
    D3DXMatrixRotationAxis(&m2, &e, std::acos(std::min(1.0f, std::max(-1.0f, D3DXVec3Dot(&w, &c)))));
    D3DXMATRIX observer = m1 * m2;
    D3DXMATRIX inverse;
    // The inverse of the two observer turns serves the stars here and the sun's bodies below.
    D3DXMatrixInverse(&inverse, nullptr, &observer);

    D3DXMATRIX spin;
    D3DXMatrixRotationAxis(&spin, &up, turn);
    D3DXVECTOR3 camera(0.0f, 0.0f, 0.0f);
    if (m_pScene && m_pScene->GetCamera())
        camera = *m_pScene->GetCamera()->GetPosition();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, camera.x, camera.y, camera.z);
    // Row-vector order applies the sidereal spin first, then the observer's inverse turn, then the
    // move to the camera, which keeps the sphere centred on the viewer.
    m_StarWorldMatrix = spin * inverse * translation;

    D3DXMATRIX spaceScale;
    D3DXMatrixScaling(&spaceScale, kSpaceScale, kSpaceScale, kSpaceScale);
    // Space meshes get their own rotation and a 10000 scale before the same sky transform.
    const D3DXMATRIX spaceMatrix = m_SpaceRotation * spaceScale * m_StarWorldMatrix;
    for (GeomObject* object : m_SpaceObjects)
        object->SetLocalMatrix(spaceMatrix);

    // Static locals are initialised once on the first Update and shared by every StarrySky.
    static float s_fTwinkleTime1 = RandomPhase();
    static float s_fTwinkleTime2 = RandomPhase();
    s_fTwinkleTime1 += frameTime * m_fTwinkleSpeed;
    // The second time advances 1 to 2 times as fast, with a random factor each frame, so the two
    // times drift apart.
    s_fTwinkleTime2 += (static_cast<float>(std::rand()) / 32767.0f + 1.0f) * frameTime * m_fTwinkleSpeed;
    if (m_pStarsParams)
        m_pStarsParams->SetVector(D3DXVECTOR4(m_fTwinkleAmbient, s_fTwinkleTime1, s_fTwinkleTime2, 1.0f));

    // The sky bodies are placed in the earth-fixed frame of this moment: only the observer's
    // rotation carries them among the stars.
    m_Sun.SetObserverRotation(inverse);
    m_Sun.Update(nullptr);
}

void StarrySky::Render()
{
    // Update runs from here with the frame time of this object's timer.
    Update(static_cast<float>(m_Timer.GetFrameTime()));

    DeviceStateManager& states = DeviceStateManager::Instance();
    IDirect3DDevice9* device = states.GetDevice();
    states.PushStates();
    DWORD bias;
    // The sampler state takes the float's bits in a DWORD, so the bits are copied unchanged.
    std::memcpy(&bias, &m_fMipMapLodBias, sizeof(bias));
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        states.SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bias);

    if (m_bSpaceVisible) {
        for (GeomObject* object : m_SpaceObjects) {
            for (unsigned mesh = 0; mesh < object->GetNumMeshes(); ++mesh) {
                // Each mesh is shown only for its own RenderPart call, so the scene's pass keeps
                // skipping it.
                object->SetVisible(true, true);
                object->RenderPart(device, mesh);
                object->SetVisible(false, true);
            }
        }
    }

    if (m_bStarsVisible && m_nStarCount > 0 && m_pMaterial) {
        states.SetTransform(D3DTS_WORLD, &m_StarWorldMatrix);
        const HRESULT pass = m_pMaterial->SetPass(device, 0);
        IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetBuffer();
        IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetBuffer();
        // A failure is logged once until the next BuildStarBuffer resets the flag.
        if (FAILED(pass) || !indexBuffer || !vertexBuffer) {
            if (!m_bDrawFailureLogged)
                LogPrintf(&g_Log, "StarrySky: cannot draw the stars: %s\n",
                          FAILED(pass) ? "no StarsEffect pass" : "no star buffers");
            m_bDrawFailureLogged = true;
        } else {
            device->SetIndices(indexBuffer);
            device->SetStreamSource(0, vertexBuffer, m_pVertexBuffer->GetOffset(), sizeof(StarVertex));
            const HRESULT drawn =
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nVertexCount,
                                             m_pIndexBuffer->GetOffset() / sizeof(DWORD), 2 * m_nStarCount);
            if (FAILED(drawn) && !m_bDrawFailureLogged)
                LogPrintf(&g_Log, "StarrySky: DrawIndexedPrimitive of the stars failed: %s\n", GetDXErrorName(drawn));
            m_bDrawFailureLogged = m_bDrawFailureLogged || FAILED(drawn);
        }
    }
    // Restores the sampler and other states pushed above.
    states.PopStates();
}

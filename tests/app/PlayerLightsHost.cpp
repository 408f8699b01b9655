// The scene application hosted as the player runs it on the stepped frame clock (its embedded
// data, its values file, its own build) with a camera of its own, for the checks of what reaches
// the materials: after the first frame the standard variables of a bump, an environment and a
// lamp-glass material are compared with the current camera and the device's lights, again after a
// light is switched off through its "Enable" value, and four frames look at the bench and a pond
// stone, each from the side the lamps light and from the side turned away, and two at the cobweb
// without and with it (these leave out the characters, the grass and the bats, which move with the
// run's clock). Each check writes one line ("ok ..." or "FAIL ...") to "PlayerLights.txt", ended by
// "done"; the frames are saved as PNG pictures beside it. Then the run ends as a closed window.
#include "SteppedPlayerHost.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Log.h"
#include "LookingCamera.h"

#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The light whose "Enable" value switches it off before the second frame: the first light in
// scene order, so that every other light moves down one slot.
constexpr char kSwitchedLight[] = "Bonfire01_light";
// The cobweb, whose parts the scene build draws additively after the scene.
constexpr char kWeb[] = "Web01_Elements01";

// The bump-mapped objects whose sides are compared: of the sides a camera can see (bits 1, 2,
// 4 and 8 for +x, -x, +y and -y; the bench's back is against the house), the one turned most
// toward the device's lights (after the switched light went off) against the one turned most
// away, each seen head-on. Their pictures are saved under these names.
struct FacingCheck
{
    const char* object;
    unsigned sides;
    const char* towardPicture;
    const char* awayPicture;
};
constexpr FacingCheck kFacingChecks[] = {{"Bench01", 1 | 2 | 8, "BenchToward.png", "BenchAway.png"},
                                         {"Pond_stones02", 1 | 2 | 4 | 8, "StonesToward.png", "StonesAway.png"}};

// One vertical side of an object's box: a point on it near its top edge, and its outward normal.
struct Face
{
    D3DXVECTOR3 point;
    D3DXVECTOR3 normal;
    float light;
};

bool Near(const D3DXVECTOR4& a, const D3DXVECTOR4& b)
{
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f &&
           std::fabs(a.w - b.w) < 1e-3f;
}

std::string Text(const D3DXVECTOR4& v)
{
    std::ostringstream text;
    text << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
    return text.str();
}

class PlayerLightsHost : public CSteppedPlayerHost
{
public:
    using CSteppedPlayerHost::CSteppedPlayerHost;
    ~PlayerLightsHost() override
    {
        if (m_pReport)
            std::fclose(m_pReport);
    }

    HRESULT Render() override
    {
        ++m_Frame;
        if (m_Frame == 1) {
            m_pReport = std::fopen("PlayerLights.txt", "w");
            Report(m_GraphicsQuality == 3, "graphics quality " + std::to_string(m_GraphicsQuality));
            LookAt(D3DXVECTOR3(0.0f, -22.0f, 5.0f), D3DXVECTOR3(-1.0f, 2.0f, 2.0f));
        } else if (m_Frame >= 3 && m_Frame <= 6) {
            const FacingCheck& check = kFacingChecks[(m_Frame - 3) / 2];
            if (m_Frame % 2 == 1)
                ChooseFaces(check);
            LookAtFace(m_Frame % 2 == 1 ? m_Toward : m_Away);
        } else if (m_Frame == 7 || m_Frame == 8) {
            LookAtWeb(m_Frame == 8);
        }
        const HRESULT result = COstrevaneApp::Render();
        if (FAILED(result) || m_Frame > 8)
            return result;
        switch (m_Frame) {
        case 1:
            SavePicture("Porch.png");
            CheckMaterials("after the first frame");
            SwitchLightOff();
            break;
        case 2:
            SavePicture("PorchLightOff.png");
            CheckMaterials("with " + std::string(kSwitchedLight) + " switched off");
            break;
        case 7:
            SavePicture("WebHidden.png");
            m_WebHidden = m_Pixels;
            break;
        case 8:
            SavePicture("Web.png");
            CheckWeb();
            if (m_pReport)
                std::fprintf(m_pReport, "done\n");
            PostMessageA(GetRenderWindow(), WM_CLOSE, 0, 0);
            break;
        default: {
            const FacingCheck& check = kFacingChecks[(m_Frame - 3) / 2];
            if (m_Frame % 2 == 1)
                m_TowardBrightness = FaceBrightness(check.towardPicture);
            else
                CompareFaces(check.object, FaceBrightness(check.awayPicture));
            break;
        }
        }
        return result;
    }

protected:
    // The director chooses its camera first; the host's camera then takes its place.
    void UpdateCamera() override
    {
        COstrevaneApp::UpdateCamera();
        if (m_pCamera)
            m_pMainScene->SetCamera(m_pCamera.get());
    }

    // What moves with the run's clock (the characters and their shadows, the grass in the wind,
    // the bats) is left out of the frames whose pixels are compared, where it could stand in
    // front of the checked surface.
    void RenderUnits() override
    {
        if (!StillLife())
            COstrevaneApp::RenderUnits();
    }
    void RenderShadowCasters() override
    {
        if (!StillLife())
            COstrevaneApp::RenderShadowCasters();
    }
    void RenderGrass() override
    {
        if (!StillLife())
            COstrevaneApp::RenderGrass();
    }
    void RenderBats() override
    {
        if (!StillLife())
            COstrevaneApp::RenderBats();
    }

private:
    bool StillLife() const { return m_Frame >= 3; }

    void Report(bool ok, const std::string& line)
    {
        if (m_pReport)
            std::fprintf(m_pReport, "%s %s\n", ok ? "ok" : "FAIL", line.c_str());
    }

    void LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        if (!m_pCamera)
            m_pCamera = std::make_unique<Camera>(std::string("HostCamera"));
        m_pCamera->SetFov(0.9f);
        m_pCamera->SetAspect(static_cast<float>(m_d3dsdBackBuffer.Width) /
                             static_cast<float>(m_d3dsdBackBuffer.Height ? m_d3dsdBackBuffer.Height : 1));
        m_pCamera->SetNearPlane(0.1f);
        m_pCamera->SetFarPlane(2000.0f);
        PlaceLookingAt(*m_pCamera, eye, target);
        m_Checked = target;
    }

    // How much light of the device's lights falls on the face, as the fixed-function pipeline
    // weighs it: each light's diffuse brightness times the cosine to the light, attenuated by
    // 1 / (A0 + A1 d + A2 d^2) within the range of a point light.
    float DirectLight(const D3DXVECTOR3& point, const D3DXVECTOR3& normal) const
    {
        float sum = 0.0f;
        LightManager* manager = DeviceStateManager::Instance().GetLightManager();
        if (!manager)
            return sum;
        for (const Light* light : manager->GetActiveLights()) {
            const D3DLIGHT9& own = light->GetLight();
            D3DXVECTOR3 toLight = -D3DXVECTOR3(own.Direction.x, own.Direction.y, own.Direction.z);
            float attenuation = 1.0f;
            if (own.Type != D3DLIGHT_DIRECTIONAL) {
                const D3DXMATRIX& world = light->GetWorldMatrix();
                toLight = D3DXVECTOR3(world._41, world._42, world._43) - point;
                const float distance = D3DXVec3Length(&toLight);
                if (distance > own.Range)
                    continue;
                attenuation =
                    1.0f / (own.Attenuation0 + own.Attenuation1 * distance + own.Attenuation2 * distance * distance);
            }
            D3DXVec3Normalize(&toLight, &toLight);
            const float cosine = std::max(0.0f, D3DXVec3Dot(&normal, &toLight));
            const float brightness = (own.Diffuse.r + own.Diffuse.g + own.Diffuse.b) / 3.0f;
            sum += brightness * attenuation * cosine;
        }
        return sum;
    }

    // Of the object's vertical sides that the check looks at, the one the lights fall on most and
    // the one they fall on least; each is seen at a point 10 cm below its top edge.
    void ChooseFaces(const FacingCheck& check)
    {
        GeomObject* object = m_pMainScene ? m_pMainScene->FindGeomObject(check.object) : nullptr;
        m_Toward = m_Away = Face{};
        if (!object) {
            Report(false, std::string("no object ") + check.object);
            return;
        }
        D3DXVECTOR3 low, high;
        object->GetBoundingBoxMin(&low, false);
        object->GetBoundingBoxMax(&high, false);
        const D3DXVECTOR3 centre = (low + high) * 0.5f;
        const float z = high.z - 0.1f;
        const Face sides[4] = {{D3DXVECTOR3(high.x, centre.y, z), D3DXVECTOR3(1, 0, 0), 0.0f},
                               {D3DXVECTOR3(low.x, centre.y, z), D3DXVECTOR3(-1, 0, 0), 0.0f},
                               {D3DXVECTOR3(centre.x, high.y, z), D3DXVECTOR3(0, 1, 0), 0.0f},
                               {D3DXVECTOR3(centre.x, low.y, z), D3DXVECTOR3(0, -1, 0), 0.0f}};
        bool first = true;
        for (unsigned i = 0; i < 4; ++i) {
            if (!(check.sides & 1u << i))
                continue;
            Face side = sides[i];
            side.light = DirectLight(side.point, side.normal);
            if (first || side.light > m_Toward.light)
                m_Toward = side;
            if (first || side.light < m_Away.light)
                m_Away = side;
            first = false;
        }
    }

    // The face seen head-on from 2 m, a little from above.
    void LookAtFace(const Face& face)
    {
        LookAt(face.point + face.normal * 2.0f + D3DXVECTOR3(0.0f, 0.0f, 0.3f), face.point);
    }

    // The mean brightness (0 to 765) of the 7 x 7 pixels round the checked point on the screen;
    // the picture is kept.
    long FaceBrightness(const char* picture)
    {
        SavePicture(picture);
        D3DVIEWPORT9 viewport = {0, 0, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, 0.0f, 1.0f};
        const D3DXMATRIX& view = m_pCamera->GetViewMatrix();
        const D3DXMATRIX& projection = m_pCamera->GetProjectionMatrix();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        D3DXVECTOR3 screen;
        D3DXVec3Project(&screen, &m_Checked, &viewport, &projection, &view, &identity);
        const int cx = static_cast<int>(screen.x), cy = static_cast<int>(screen.y);
        long sum = 0, count = 0;
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 3; x <= cx + 3; ++x)
                if (x >= 0 && y >= 0 && x < static_cast<int>(m_Width) && y < static_cast<int>(m_Height)) {
                    const uint32_t p = m_Pixels[static_cast<size_t>(y) * m_Width + x];
                    sum += static_cast<long>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
                    ++count;
                }
        return count ? sum / count : 0;
    }

    // The side the lights fall on is lit, and clearly brighter than the side turned away.
    void CompareFaces(const char* name, long away)
    {
        GeomObject* object = m_pMainScene->FindGeomObject(name);
        Material* material = object && object->GetNumMeshes() > 0 ? object->GetMesh(0)->GetMaterial() : nullptr;
        std::ostringstream line;
        line << name << " (" << (material ? material->GetEffectName() : std::string("no material"))
             << "): the side toward the lights (direct light " << m_Toward.light << ") has mean brightness "
             << m_TowardBrightness << " of 765, the side turned away (" << m_Away.light << ") " << away;
        Report(m_Toward.light > m_Away.light + 0.05f, line.str() + "; the lights fall unevenly on the sides");
        Report(m_TowardBrightness > 90, line.str() + "; the lit side is not dark");
        Report(m_TowardBrightness > away + 30, line.str() + "; the lit side is the brighter");
    }

    // The cobweb in the porch's corner, seen from the front a little from below, hidden (its
    // parts drawn as invisible) or shown; its screen rectangle is kept for the comparison.
    void LookAtWeb(bool shown)
    {
        GeomObject* web = m_pMainScene ? m_pMainScene->FindGeomObject(kWeb) : nullptr;
        if (!web) {
            Report(false, std::string("no object ") + kWeb);
            return;
        }
        web->SetVisible(shown, false);
        D3DXVECTOR3 low, high;
        web->GetBoundingBoxMin(&low, false);
        web->GetBoundingBoxMax(&high, false);
        const D3DXVECTOR3 centre = (low + high) * 0.5f;
        LookAt(centre + D3DXVECTOR3(0.0f, -2.5f, -0.8f), centre);
        D3DVIEWPORT9 viewport = {0, 0, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, 0.0f, 1.0f};
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m_WebLeft = m_WebTop = 1 << 30;
        m_WebRight = m_WebBottom = -(1 << 30);
        for (int corner = 0; corner < 8; ++corner) {
            const D3DXVECTOR3 point(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                    corner & 4 ? high.z : low.z);
            D3DXVECTOR3 screen;
            D3DXVec3Project(&screen, &point, &viewport, &m_pCamera->GetProjectionMatrix(), &m_pCamera->GetViewMatrix(),
                            &identity);
            m_WebLeft = std::min(m_WebLeft, static_cast<int>(screen.x));
            m_WebRight = std::max(m_WebRight, static_cast<int>(screen.x));
            m_WebTop = std::min(m_WebTop, static_cast<int>(screen.y));
            m_WebBottom = std::max(m_WebBottom, static_cast<int>(screen.y));
        }
    }

    // The cobweb adds its threads to what lies behind it: within its rectangle no pixel is darker
    // than without it, and its threads brighten some.
    void CheckWeb()
    {
        long inside = 0, darker = 0, brighter = 0, background = 0;
        for (int y = std::max(m_WebTop, 0); y <= std::min(m_WebBottom, static_cast<int>(m_Height) - 1); ++y)
            for (int x = std::max(m_WebLeft, 0); x <= std::min(m_WebRight, static_cast<int>(m_Width) - 1); ++x) {
                const size_t at = static_cast<size_t>(y) * m_Width + x;
                if (at >= m_WebHidden.size() || at >= m_Pixels.size())
                    continue;
                const auto sum = [](uint32_t p) {
                    return static_cast<long>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
                };
                const long before = sum(m_WebHidden[at]), after = sum(m_Pixels[at]);
                ++inside;
                background += before;
                darker += after < before - 6 ? 1 : 0;
                brighter += after > before + 30 ? 1 : 0;
            }
        std::ostringstream line;
        line << kWeb << ": of " << inside << " pixels in its rectangle (" << m_WebLeft << ", " << m_WebTop << ")-("
             << m_WebRight << ", " << m_WebBottom << "), with a mean brightness behind it of "
             << (inside ? background / inside : 0) << " of 765, " << darker << " are darker with it and " << brighter
             << " brighter";
        Report(inside > 400 && background > 30 * inside, line.str() + "; the web is seen against a lit background");
        Report(darker * 100 <= inside, line.str() + "; nothing behind it is darkened");
        Report(brighter * 50 >= inside, line.str() + "; its threads show");
    }

    void SwitchLightOff()
    {
        const std::string path = "Scene." + std::string(kSwitchedLight) + ".Enable";
        Report(m_Tuning.HasParameter(path), "the light's value " + path);
        *m_Tuning.GetLiveValue(path) = 0.0f;
        m_Tuning.NotifyChanged(path);
    }

    // Every standard eye and light variable the material's technique declares holds what the
    // current camera and the device's lights give.
    void CheckMaterials(const std::string& when)
    {
        LightManager* manager = DeviceStateManager::Instance().GetLightManager();
        const Camera* camera = Camera::GetCurrent();
        Report(manager == m_pMainScene->GetLightManager(), when + ": the main scene set the device's lights");
        Report(camera == m_pCamera.get(), when + ": the host's camera is current");
        if (!manager || !camera)
            return;
        const std::vector<Light*>& active = manager->GetActiveLights();
        bool switchedActive = false;
        for (size_t slot = 0; slot < active.size(); ++slot) {
            const D3DLIGHT9& cached = DeviceStateManager::Instance().CachedLight(static_cast<DWORD>(slot)).light;
            const D3DLIGHT9& own = active[slot]->GetLight();
            Report(cached.Range == own.Range && cached.Diffuse.r == own.Diffuse.r,
                   when + ": slot " + std::to_string(slot) + " holds " + active[slot]->GetName());
            switchedActive = switchedActive || active[slot]->GetName() == kSwitchedLight;
        }
        Report(switchedActive == (m_Frame == 1),
               when + ": " + kSwitchedLight + (m_Frame == 1 ? " is on the device" : " is off the device"));
        if (active.empty()) {
            Report(false, when + ": no light on the device");
            return;
        }
        const D3DXVECTOR3& eye = *camera->GetPosition();
        const D3DXVECTOR4 eyeValue(eye.x, eye.y, eye.z, 0.0f);
        // A light variable's single form holds the first light's value; its array form one entry
        // per light on the device, in slot order.
        const auto direction = [&active](size_t slot, bool) {
            const D3DVECTOR& value = active[slot]->GetLight().Direction;
            return D3DXVECTOR4(value.x, value.y, value.z, 0.0f);
        };
        const auto position = [&active](size_t slot, bool array) {
            const D3DXMATRIX& world = active[slot]->GetWorldMatrix();
            const D3DVECTOR& own = active[slot]->GetLight().Position;
            return array ? D3DXVECTOR4(world._41, world._42, world._43, world._44)
                         : D3DXVECTOR4(own.x, own.y, own.z, 0.0f);
        };
        const auto type = [&active](size_t slot, bool) {
            const auto value = static_cast<float>(active[slot]->GetLight().Type);
            return D3DXVECTOR4(value, value, value, value);
        };
        const auto range = [&active](size_t slot, bool array) {
            const float value = active[slot]->GetShaderRange();
            return D3DXVECTOR4(value, value, value, array ? 0.0f : value);
        };
        for (const char* name : {"Bench_Plastic_01", "Pipe_Metalenv_01", "Lamp_glass 01"}) {
            Material* material = m_pMainScene->FindMaterial(name);
            Technique* technique = material ? material->GetTechnique() : nullptr;
            if (!technique) {
                Report(false, when + ": " + name + " has no technique");
                continue;
            }
            const std::string prefix = when + ": " + name + " (" + material->GetEffectName() + ") ";
            int checked = 0;
            const auto expect = [&](const char* variable, const std::function<D3DXVECTOR4(size_t, bool)>& expected) {
                const auto found = technique->GetVariables().find(variable);
                if (found == technique->GetVariables().end() || !found->second.variable)
                    return;
                ++checked;
                const EffectVariable& value = *found->second.variable;
                if (value.GetType() != EffectVariable::TVVectorArray) {
                    Report(Near(*value.GetVector(), expected(0, false)), prefix + variable + " " +
                                                                             Text(*value.GetVector()) + ", expected " +
                                                                             Text(expected(0, false)));
                    return;
                }
                Report(value.GetVectorArrayCount() >= active.size(),
                       prefix + variable + " holds " + std::to_string(value.GetVectorArrayCount()) + " entries for " +
                           std::to_string(active.size()) + " lights");
                for (size_t slot = 0; slot < std::min<size_t>(value.GetVectorArrayCount(), active.size()); ++slot) {
                    const D3DXVECTOR4 entry = value.GetVectorArray()[slot];
                    Report(Near(entry, expected(slot, true)), prefix + variable + "[" + std::to_string(slot) + "] " +
                                                                  Text(entry) + ", expected " +
                                                                  Text(expected(slot, true)));
                }
            };
            expect("EyePosition", [&eyeValue](size_t, bool) { return eyeValue; });
            expect("LightPosition", position);
            expect("LightDirection", direction);
            expect("LightRange", range);
            expect("LightType", type);
            Report(checked >= 2, prefix + "declares the eye and a light variable (" + std::to_string(checked) + ")");
        }
    }

    // The back buffer as it stands now (the frame before the loading picture and the present),
    // kept as pixels and saved as a PNG file.
    void SavePicture(const char* file)
    {
        IDirect3DSurface9* copy = nullptr;
        D3DSURFACE_DESC desc = {};
        HRESULT result = CopyBackBufferToSystemMemory(m_pd3dDevice, &copy, &desc);
        m_Pixels.clear();
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(result) && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            m_Width = desc.Width;
            m_Height = desc.Height;
            for (UINT y = 0; y < desc.Height; ++y) {
                const auto* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
                m_Pixels.insert(m_Pixels.end(), row, row + desc.Width);
            }
            copy->UnlockRect();
        }
        if (SUCCEEDED(result))
            result = D3DXSaveSurfaceToFileA(file, D3DXIFF_PNG, copy, nullptr, nullptr);
        Report(SUCCEEDED(result), std::string("saved ") + file + ": " + GetDXErrorName(result));
        ReleaseAndClear(copy);
    }

    long long m_Frame = 0;
    std::FILE* m_pReport = nullptr;
    std::unique_ptr<Camera> m_pCamera;
    D3DXVECTOR3 m_Checked = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Face m_Toward = {};
    Face m_Away = {};
    long m_TowardBrightness = 0;
    std::vector<uint32_t> m_WebHidden;
    int m_WebLeft = 0, m_WebTop = 0, m_WebRight = 0, m_WebBottom = 0;
    std::vector<uint32_t> m_Pixels;
    UINT m_Width = 0;
    UINT m_Height = 0;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    PlayerLightsHost application{std::string(commandLine)};
    return application.RunToEnd(instance);
}

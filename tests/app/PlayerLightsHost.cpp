// The scene application hosted as the player runs it (its embedded data, its values file, its
// own build) with a camera of its own, for the checks of what reaches the materials: after the
// first frame the standard variables of a bump, an environment and a lamp-glass material are
// compared with the current camera and the device's lights, again after a light is switched off
// through its "Enable" value, and two frames look at the door and the pond stones near their
// lamps. Each check writes one line ("ok ..." or "FAIL ...") to "PlayerLights.txt", ended by
// "done"; the frames are saved as PNG pictures beside it. Then the run ends as a closed window.
#include "OstrevaneApp.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/Camera.h"
#include "LookingCamera.h"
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

#include <d3dx9.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The light whose "Enable" value switches it off before the second frame: the first light in
// scene order, so that every other light moves down one slot.
constexpr char kSwitchedLight[] = "Bonfire01_light";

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

class PlayerLightsHost : public COstrevaneApp
{
public:
    using COstrevaneApp::COstrevaneApp;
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
        } else if (m_Frame == 3) {
            LookAtObject("House01_door01", D3DXVECTOR3(0.0f, -3.0f, 0.4f), false);
        } else if (m_Frame == 4) {
            LookAtObject("Pond_stones02", D3DXVECTOR3(0.0f, -2.5f, 1.5f), true);
        }
        const HRESULT result = COstrevaneApp::Render();
        if (FAILED(result) || m_Frame > 4)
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
        case 3:
            CheckLit("House01_door01", "Door.png");
            break;
        case 4:
            CheckLit("Pond_stones02", "Stones.png");
            if (m_pReport)
                std::fprintf(m_pReport, "done\n");
            PostMessageA(GetRenderWindow(), WM_CLOSE, 0, 0);
            break;
        default:
            break;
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

private:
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

    // The middle of the object's box, seen from the offset; the checked point is that middle, or
    // the middle of its top face, which a lamp above it lights.
    void LookAtObject(const char* name, const D3DXVECTOR3& offset, bool topFace)
    {
        GeomObject* object = m_pMainScene ? m_pMainScene->FindGeomObject(name) : nullptr;
        if (!object) {
            Report(false, std::string("no object ") + name);
            return;
        }
        D3DXVECTOR3 low, high;
        object->GetBoundingBoxMin(&low, false);
        object->GetBoundingBoxMax(&high, false);
        const D3DXVECTOR3 centre = (low + high) * 0.5f;
        LookAt(centre + offset, centre);
        if (topFace)
            m_Checked = D3DXVECTOR3(centre.x, centre.y, high.z - 0.02f);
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
        const D3DXVECTOR3& direction = active[0]->GetLight().Direction;
        const D3DXVECTOR4 eyeValue(eye.x, eye.y, eye.z, 0.0f);
        const D3DXVECTOR4 directionValue(direction.x, direction.y, direction.z, 0.0f);
        const float range = active[0]->GetShaderRange();
        const D3DXVECTOR4 rangeValue(range, range, range, range);
        for (const char* name : {"Bench_Plastic_01", "Pipe_Metalenv_01", "Lamp_glass 01"}) {
            Material* material = m_pMainScene->FindMaterial(name);
            Technique* technique = material ? material->GetTechnique() : nullptr;
            if (!technique) {
                Report(false, when + ": " + name + " has no technique");
                continue;
            }
            const std::string prefix = when + ": " + name + " (" + material->GetEffectName() + ") ";
            int checked = 0;
            const auto expect = [&](const char* variable, const D3DXVECTOR4& expected) {
                const auto found = technique->GetVariables().find(variable);
                if (found == technique->GetVariables().end() || !found->second.variable)
                    return;
                ++checked;
                const D3DXVECTOR4 value = *found->second.variable->GetVector();
                Report(Near(value, expected), prefix + variable + " " + Text(value) + ", expected " + Text(expected));
            };
            expect("EyePosition", eyeValue);
            expect("LightDirection", directionValue);
            expect("LightRange", rangeValue);
            Report(checked >= 2, prefix + "declares the eye and a light variable (" + std::to_string(checked) + ")");
        }
    }

    // The checked point of the object is not black on the screen, and the picture is kept.
    void CheckLit(const char* name, const char* picture)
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
        const long mean = count ? sum / count : 0;
        GeomObject* object = m_pMainScene->FindGeomObject(name);
        Material* material = object && object->GetNumMeshes() > 0 ? object->GetMesh(0)->GetMaterial() : nullptr;
        std::ostringstream line;
        line << name << " (" << (material ? material->GetEffectName() : std::string("no material")) << ") at (" << cx
             << ", " << cy << ") is lit: mean brightness " << mean << " of 765";
        Report(count > 0 && mean > 45, line.str());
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

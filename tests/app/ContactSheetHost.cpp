// The scene application hosted as the player runs it (its embedded data, its values file, its
// own build), photographing the scene from every camera its director knows: one frame from each
// position (at its look-at target), one from each animated camera, and one more from the first
// position with widescreen emulation on (last, since it stays on), and one close look at the
// bonfire from its east side ("Bonfire_side", the fire in the middle). The frames, scaled down, go side by side into
// "ContactSheet.png"; "ContactSheet.txt" lists the tiles ("<x> <y> <width> <height> <name>"),
// ended by "done". Then the run ends as a closed window.
#include "OstrevaneApp.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Log.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kTileWidth = 320;
constexpr UINT kColumns = 3;

class ContactSheetHost : public COstrevaneApp
{
public:
    using COstrevaneApp::COstrevaneApp;
    ~ContactSheetHost() override
    {
        if (m_pSheet)
            m_pSheet->Release();
        if (m_pList)
            std::fclose(m_pList);
    }

    HRESULT Render() override
    {
        if (!m_Listed)
            ListShots();
        const HRESULT result = COstrevaneApp::Render();
        // The first frame only warms up: a device's first read back can be black.
        if (FAILED(result) || m_Next >= m_Shots.size() || ++m_Frames < 2)
            return result;
        CaptureTile(m_Shots[m_Next]);
        if (++m_Next == m_Shots.size())
            Finish();
        return result;
    }

protected:
    // The director chooses its camera first; the shot's camera then takes its place.
    void UpdateCamera() override
    {
        COstrevaneApp::UpdateCamera();
        if (m_Next >= m_Shots.size())
            return;
        const Shot& shot = m_Shots[m_Next];
        if (shot.widescreen && !m_WidescreenOn) {
            m_WidescreenOn = true;
            m_AspectRatio = m_EmulatedAspectRatio;
            ApplyAspectToSceneCameras(m_AspectRatio);
        }
        if (shot.camera && shot.camera->GetType() == Object::TypeCamera && !shot.target) {
            m_pMainScene->SetCamera(static_cast<Camera*>(shot.camera));
            return;
        }
        Camera* main = m_pMainScene->FindCamera("MainCamera01");
        if (!m_pCamera)
            m_pCamera = std::make_unique<Camera>(std::string("ContactSheetCamera"));
        m_pCamera->SetFov(main ? main->GetFov() : 0.785f);
        m_pCamera->SetAspect(m_AspectRatio);
        m_pCamera->SetNearPlane(m_CameraNearPlane > 0.0f ? m_CameraNearPlane : 0.5f);
        m_pCamera->SetFarPlane(m_CameraFarPlane > 0.0f ? m_CameraFarPlane : 2000.0f);
        const D3DXVECTOR3 to = shot.target ? Place(shot.target) : shot.look;
        const D3DXVECTOR3 from = shot.camera ? Place(shot.camera) : shot.eye;
        D3DXMATRIX place, identity;
        D3DXMatrixTranslation(&place, from.x, from.y, from.z);
        D3DXMatrixIdentity(&identity);
        m_pCamera->SetLocalMatrix(place);
        m_pCamera->UpdateTransform(identity);
        m_pCamera->SetTargetPoint(to.x, to.y, to.z);
        m_pCamera->SetUseTargetPoint(true);
        m_pMainScene->SetCamera(m_pCamera.get());
    }

private:
    struct Shot
    {
        Object* camera = nullptr; // none: from eye towards look
        Object* target = nullptr; // none for an animated camera
        bool widescreen = false;
        std::string name;
        D3DXVECTOR3 eye = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        D3DXVECTOR3 look = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    };

    static D3DXVECTOR3 Place(const Object* object)
    {
        const D3DXMATRIX& world = object->GetWorldMatrix();
        return D3DXVECTOR3(world._41, world._42, world._43);
    }

    void ListShots()
    {
        m_Listed = true;
        const auto& positions = m_CameraDirector.GetPositions();
        for (int i = 0; i < positions.GetCount(); ++i) {
            const CameraDirector::Position& position = positions.GetItem(i);
            if (position.position && position.target) {
                Shot shot;
                shot.camera = position.position;
                shot.target = position.target;
                shot.name = position.position->GetName();
                m_Shots.push_back(shot);
            }
        }
        const auto& animated = m_CameraDirector.GetAnimatedCameras();
        for (int i = 0; i < animated.GetCount(); ++i)
            if (Object* camera = animated.GetItem(i).camera) {
                Shot shot;
                shot.camera = camera;
                shot.name = camera->GetName();
                m_Shots.push_back(shot);
            }
        if (GeomObject* fire = m_pMainScene->FindGeomObject("Bonfire_fire01")) {
            Shot side;
            side.name = "Bonfire_side";
            side.look = Place(fire) + D3DXVECTOR3(0.0f, 0.0f, 0.9f);
            side.eye = side.look + D3DXVECTOR3(6.0f, 0.0f, 0.4f);
            m_Shots.push_back(side);
        }
        if (!m_Shots.empty()) {
            Shot wide = m_Shots.front();
            wide.widescreen = true;
            wide.name += "_widescreen";
            m_Shots.push_back(wide);
        }
        m_pList = std::fopen("ContactSheet.txt", "w");
        if (m_Shots.empty())
            Finish();
    }

    // The back buffer as it stands now, scaled into the shot's tile of the sheet.
    void CaptureTile(const Shot& shot)
    {
        IDirect3DSurface9* copy = nullptr;
        D3DSURFACE_DESC desc = {};
        HRESULT result = CopyBackBufferToSystemMemory(m_pd3dDevice, &copy, &desc);
        const UINT tileHeight = desc.Width ? kTileWidth * desc.Height / desc.Width : 0;
        if (SUCCEEDED(result) && !m_pSheet) {
            const UINT rows = static_cast<UINT>((m_Shots.size() + kColumns - 1) / kColumns);
            result = m_pd3dDevice->CreateOffscreenPlainSurface(kTileWidth * kColumns, tileHeight * rows,
                                                               D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pSheet, nullptr);
        }
        const UINT index = static_cast<UINT>(m_Next);
        const RECT tile = {static_cast<LONG>(index % kColumns * kTileWidth),
                           static_cast<LONG>(index / kColumns * tileHeight),
                           static_cast<LONG>((index % kColumns + 1) * kTileWidth),
                           static_cast<LONG>((index / kColumns + 1) * tileHeight)};
        if (SUCCEEDED(result))
            result = D3DXLoadSurfaceFromSurface(m_pSheet, nullptr, &tile, copy, nullptr, nullptr, D3DX_FILTER_BOX, 0);
        if (FAILED(result))
            LogPrintf(&g_Log, "Contact sheet: capturing %s FAILED: %s\n", shot.name.c_str(), GetDXErrorName(result));
        else if (m_pList)
            std::fprintf(m_pList, "%ld %ld %ld %ld %s\n", tile.left, tile.top, tile.right - tile.left,
                         tile.bottom - tile.top, shot.name.c_str());
        ReleaseAndClear(copy);
    }

    void Finish()
    {
        const HRESULT result =
            m_pSheet ? D3DXSaveSurfaceToFileA("ContactSheet.png", D3DXIFF_PNG, m_pSheet, nullptr, nullptr) : E_FAIL;
        if (FAILED(result))
            LogPrintf(&g_Log, "Contact sheet: saving the sheet FAILED: %s\n", GetDXErrorName(result));
        if (m_pList) {
            if (SUCCEEDED(result))
                std::fprintf(m_pList, "done\n");
            std::fclose(m_pList);
            m_pList = nullptr;
        }
        m_Next = m_Shots.size();
        PostMessageA(GetRenderWindow(), WM_CLOSE, 0, 0);
    }

    std::vector<Shot> m_Shots;
    bool m_Listed = false;
    long long m_Frames = 0;
    size_t m_Next = 0;
    std::unique_ptr<Camera> m_pCamera;
    IDirect3DSurface9* m_pSheet = nullptr;
    std::FILE* m_pList = nullptr;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    ContactSheetHost application{std::string(commandLine)};
    return application.RunToEnd(instance);
}

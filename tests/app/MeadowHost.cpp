// The scene application hosted as the player runs it on the stepped frame clock (its embedded
// data, its values file, its own build), looking north over the meadow from low above it with a
// camera of its own: one frame with the grass as the build made it ("Meadow.png"), then the grass
// switched off through its generation value, as the tuning editor does, and the same view again
// ("MeadowBare.png"). The director and the characters' poses are held still between the two.
// "Meadow.txt" gives the grass fields and the meadow's extent ("fields <n>", "extent <x0> <y0>
// <x1> <y1>", "after <n>"), ended by "done". Then the run ends as a closed window.
#include "SteppedPlayerHost.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/Camera.h"
#include "LookingCamera.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "GrassField.h"
#include "Log.h"

#include <d3dx9.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr char kGrassSwitch[] = "Grass.Generation.Grass_Surface01.Grass_Sample01";

class MeadowHost : public CSteppedPlayerHost
{
public:
    using CSteppedPlayerHost::CSteppedPlayerHost;
    ~MeadowHost() override
    {
        if (m_pReport)
            std::fclose(m_pReport);
    }

    HRESULT Render() override
    {
        ++m_Frame;
        const HRESULT result = COstrevaneApp::Render();
        if (FAILED(result))
            return result;
        // The first frame only warms up: a device's first read back can be black.
        if (m_Frame == 2) {
            m_pReport = std::fopen("Meadow.txt", "w");
            ReportGrass("fields");
            SavePicture("Meadow.png");
            *m_Tuning.GetLiveValue(kGrassSwitch) = 0.0f;
            m_Tuning.NotifyEdited(0.0f, kGrassSwitch);
        } else if (m_Frame == 3) {
            ReportGrass("after");
            SavePicture("MeadowBare.png");
            if (m_pReport)
                std::fprintf(m_pReport, "done\n");
            PostMessageA(GetRenderWindow(), WM_CLOSE, 0, 0);
        }
        return result;
    }

protected:
    // The director chooses the first frame's camera and the scripts pose the family for it; from
    // then on the director stays still, so that the poses do too, and the host's camera looks.
    void UpdateCamera() override
    {
        if (!m_pCamera) {
            COstrevaneApp::UpdateCamera();
            m_pCamera = std::make_unique<Camera>(std::string("MeadowCamera"));
            m_pCamera->SetFov(0.9f);
            m_pCamera->SetAspect(static_cast<float>(m_d3dsdBackBuffer.Width) /
                                 static_cast<float>(m_d3dsdBackBuffer.Height ? m_d3dsdBackBuffer.Height : 1));
            m_pCamera->SetNearPlane(0.1f);
            m_pCamera->SetFarPlane(2000.0f);
            PlaceLookingAt(*m_pCamera, D3DXVECTOR3(-2.0f, -22.0f, 2.2f), D3DXVECTOR3(-2.0f, -4.0f, 0.0f));
        }
        m_pMainScene->SetCamera(m_pCamera.get());
    }

private:
    void ReportGrass(const char* what)
    {
        if (!m_pReport)
            return;
        const int fields = m_pGrass ? m_pGrass->GetFieldCount() : 0;
        std::fprintf(m_pReport, "%s %d\n", what, fields);
        if (fields > 0 && std::string(what) == "fields") {
            const D3DXVECTOR3* corners = m_pGrass->GetField(0)->GetFieldCorners();
            std::fprintf(m_pReport, "extent %.1f %.1f %.1f %.1f\n", corners[0].x, corners[0].y, corners[2].x,
                         corners[2].y);
        }
    }

    void SavePicture(const char* file)
    {
        IDirect3DSurface9* copy = nullptr;
        HRESULT result = CopyBackBufferToSystemMemory(m_pd3dDevice, &copy);
        if (SUCCEEDED(result))
            result = D3DXSaveSurfaceToFileA(file, D3DXIFF_PNG, copy, nullptr, nullptr);
        if (FAILED(result))
            LogPrintf(&g_Log, "Meadow: saving %s FAILED: %s\n", file, GetDXErrorName(result));
        ReleaseAndClear(copy);
    }

    int m_Frame = 0;
    std::unique_ptr<Camera> m_pCamera;
    std::FILE* m_pReport = nullptr;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    MeadowHost application{std::string(commandLine)};
    return application.RunToEnd(instance);
}

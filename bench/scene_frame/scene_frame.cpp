// scene_frame: loads the generated frame pack (about 300 objects and 11 point lights, the size
// of the main scene) into a Scene on a real device and draws it from its own camera, printing
// the time per frame of the tree update and of the queue's sort and draw, and of a whole frame
// (clear, Scene::Render, present): the frame rate a user sees. Run: scene_frame.exe [FRAMES]   (default 300)
#include "../BenchClock.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "RealDevice.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: scene_frame [FRAMES]\n");
        return 2;
    }
    RealDevice real(1280, 720);
    if (!real.IsValid()) {
        std::fprintf(stderr, "scene_frame: no device (0x%08lx)\n", static_cast<unsigned long>(real.Result()));
        return 1;
    }
    IDirect3DDevice9* device = real.Device();
    DeviceStateManager::Instance().SetDevice(device);
    SceneMaterialLink link;
    SetMaterialScene(&link);
    {
        Scene scene(device);
        const double loadStart = BenchSeconds();
        if (!scene.LoadScene("Frame.sss", nullptr)) {
            std::fprintf(stderr, "scene_frame: Frame.sss did not load\n");
            return 1;
        }
        std::printf("load: %.3f s, %zu objects, %zu lights, %d materials\n", BenchSeconds() - loadStart,
                    scene.GetObjects().size(), scene.GetLights().size(), scene.GetMaterialCount());

        // The parts of a frame: Scene::Update then the queue's sort and draw, as Scene::Render does them.
        double update = 0.0, sortAndDraw = 0.0;
        for (int frame = 0; frame < frames; ++frame) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203060, 1.0f, 0);
            device->BeginScene();
            const double start = BenchSeconds();
            scene.Update();
            const double updated = BenchSeconds();
            scene.GetRenderQueue().Render();
            const double drawn = BenchSeconds();
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            update += updated - start;
            sortAndDraw += drawn - updated;
        }
        // Whole frames as the player makes them: clear, Scene::Render, present.
        const double framesStart = BenchSeconds();
        for (int frame = 0; frame < frames; ++frame) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203060, 1.0f, 0);
            device->BeginScene();
            scene.Render();
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        const double whole = BenchSeconds() - framesStart;
        const double perFrame = 1000.0 / frames;
        std::printf("per frame over %d frames: update %.3f ms, sort and draw %.3f ms; whole frame with "
                    "Scene::Render and Present %.3f ms (%.1f frames/s)\n",
                    frames, update * perFrame, sortAndDraw * perFrame, whole * perFrame,
                    whole > 0.0 ? frames / whole : 0.0);
    }
    SetMaterialScene(nullptr);
    DeviceStateManager::Instance().SetLightManager(nullptr);
    return 0;
}

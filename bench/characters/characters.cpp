// characters: the shipped character scripts on the stand-in scene's main and characters' packs,
// run by the unit controller as the scene application starts it, for FRAMES frames of
// UnitController::Update on the stepped testing-mode clock (0.1 s a frame) with a camera change
// every 300 frames; prints the mean and worst milliseconds per frame and the Lua memory in use
// (the characters run inside every frame). Run: characters.exe [FRAMES]   (default 3000)
#include "../BenchClock.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "RealDevice.h"
#include "TuningControl/TuningControl.h"
#include "UnitController.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: characters [FRAMES]\n");
        return 2;
    }
    EnableDebugTime();
    GetGlobalTimer()->SetSpeed(0.1f);
    RealDevice real(640, 480);
    if (!real.IsValid()) {
        std::fprintf(stderr, "characters: no device (0x%08lx)\n", static_cast<unsigned long>(real.Result()));
        return 1;
    }
    DeviceStateManager::Instance().SetDevice(real.Device());
    SceneMaterialLink link;
    SetMaterialScene(&link);
    std::srand(1);
    {
        Scene scene(real.Device());
        if (!scene.LoadScene("Ostrevane.SSS", nullptr) || !scene.LoadScene("Units.sss", nullptr)) {
            std::fprintf(stderr, "characters: the packs did not load\n");
            return 1;
        }
        TuningControl::TuningControl tuning;
        UnitController controller;
        controller.AddScene(&scene, "UnitScene");
        controller.ClearInitSurfaceNet();
        controller.SetUnitScene(&scene);
        const double startInit = BenchSeconds();
        controller.Init(&scene, &tuning, "Units.lua", "UnitSurface.bin");
        if (!controller.IsInitialised()) {
            std::fprintf(stderr, "characters: the controller did not start\n");
            return 1;
        }
        std::printf("start-up: %.1f ms\n", 1000.0 * (BenchSeconds() - startInit));
        controller.OnCtrlValueChanged("");
        double total = 0.0, worst = 0.0;
        for (int frame = 0; frame < frames; ++frame) {
            if (frame % 300 == 0)
                controller.OnCameraChanged();
            GetGlobalTimer()->Update();
            const double start = BenchSeconds();
            controller.Update();
            const double spent = BenchSeconds() - start;
            total += spent;
            worst = std::max(worst, spent);
            scene.GetRoot()->Update();
        }
        std::printf("UnitController::Update: mean %.3f ms, worst %.3f ms over %d frames\n", 1000.0 * total / frames,
                    1000.0 * worst, frames);
        std::printf("Lua memory in use: %d KB\n", lua_gc(controller.GetLuaState(), LUA_GCCOUNT, 0));
    }
    return 0;
}

// grass: the meadow of our stand-in scene on a real device. For each quality 0 to 4 it generates
// the grass on "Grass_Surface01" with the shipped values (the net from its ".bin" file) and prints
// the instances placed, the vertex and index bytes and the generation time; then it draws the
// main scene from its camera at one quality and prints the per-frame time of the grass pass and
// of the leaves pass (the firs and the bush), and of a whole frame with both and the present.
// Run: grass.exe [FRAMES [QUALITY]]   (defaults 200 and 4)
#include "../BenchClock.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/MainStorage.h"
#include "Engine/Scene.h"
#include "Engine/SceneMaterialLink.h"
#include "FogSettings.h"
#include "GrassController.h"
#include "GrassField.h"
#include "LeavesCollection.h"
#include "RealDevice.h"
#include "TuningControl/TuningControl.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

bool ReadStorageText(const std::string& name, std::string* text)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return false;
    text->assign(file->GetSize(), '\0');
    const bool read = text->empty() || file->Read(&(*text)[0], file->GetSize()) == 1;
    storage->CloseFile(file);
    return read;
}

void PrintFields(int quality, const GrassController& grass, double seconds)
{
    int instances = 0;
    unsigned long vertexBytes = 0, indexBytes = 0;
    for (int i = 0; i < grass.GetFieldCount(); ++i) {
        instances += grass.GetField(i)->GetPlacedInstances();
        vertexBytes += grass.GetField(i)->GetTotalVertexBytes();
        indexBytes += grass.GetField(i)->GetTotalIndexBytes();
    }
    std::printf("quality %d: %d fields, %d instances, %lu vertex bytes, %lu index bytes, generated in %.1f ms\n",
                quality, grass.GetFieldCount(), instances, vertexBytes, indexBytes, seconds * 1000.0);
}

int Run(IDirect3DDevice9* device, int frames, int drawQuality)
{
    std::string values;
    TuningControl::TuningControl tuning;
    if (!ReadStorageText("values.txt", &values) || !tuning.LoadFromText(values, TuningControl::KeepDisabled)) {
        std::fprintf(stderr, "grass: the embedded values.txt did not load\n");
        return 1;
    }
    Scene scene(device);
    if (!scene.LoadScene("Ostrevane.SSS", nullptr)) {
        std::fprintf(stderr, "grass: Ostrevane.SSS did not load\n");
        return 1;
    }
    D3DCAPS9 caps;
    device->GetDeviceCaps(&caps);

    // The controller takes the surface and the sample at its first generation; the other
    // qualities regenerate with the same objects, loading the net file again each time.
    double start = BenchSeconds();
    GrassController grass(&scene, caps, &tuning, "Grass", 0, "Ambient.Grass");
    PrintFields(0, grass, BenchSeconds() - start);
    for (int quality = 1; quality <= 4; ++quality) {
        start = BenchSeconds();
        grass.ApplyTuning(quality);
        PrintFields(quality, grass, BenchSeconds() - start);
    }
    grass.ApplyTuning(drawQuality);

    LeavesCollection leaves(&scene);
    for (const char* name : {"Fir01", "Fir02", "Fir03", "Fir04", "Fir05", "Fir06", "Fir07", "Bush01"})
        leaves.AddLeaves(name);

    FogSettings fog;
    fog.mode = D3DFOG_LINEAR;
    fog.start = 20.0f;
    fog.end = 200.0f;
    DeviceStateManager& states = DeviceStateManager::Instance();
    double grassTime = 0.0, leavesTime = 0.0;
    const double framesStart = BenchSeconds();
    for (int frame = 0; frame < frames; ++frame) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101828, 1.0f, 0);
        device->BeginScene();
        scene.Render();
        const double grassStart = BenchSeconds();
        grass.SetFog(fog);
        grass.Render();
        const double leavesStart = BenchSeconds();
        states.PushStates();
        leaves.SetFog(fog);
        leaves.Render();
        states.PopStates();
        const double done = BenchSeconds();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        grassTime += leavesStart - grassStart;
        leavesTime += done - leavesStart;
    }
    const double whole = BenchSeconds() - framesStart;
    const double perFrame = 1000.0 / frames;
    std::printf("per frame over %d frames at quality %d: grass pass %.3f ms, leaves pass %.3f ms (%u leaves); whole "
                "frame with the scene and Present %.3f ms\n",
                frames, drawQuality, grassTime * perFrame, leavesTime * perFrame, leaves.GetCount(), whole * perFrame);
    grass.Clear();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int quality = argc > 2 ? std::atoi(argv[2]) : 4;
    if (frames <= 0 || quality < 0 || quality > 4) {
        std::fprintf(stderr, "usage: grass [FRAMES [QUALITY 0-4]]\n");
        return 2;
    }
    RealDevice real(1280, 720);
    if (!real.IsValid()) {
        std::fprintf(stderr, "grass: no device (0x%08lx)\n", static_cast<unsigned long>(real.Result()));
        return 1;
    }
    DeviceStateManager::Instance().SetDevice(real.Device());
    SceneMaterialLink link;
    SetMaterialScene(&link);
    const int result = Run(real.Device(), frames, quality);
    SetMaterialScene(nullptr);
    DeviceStateManager::Instance().SetLightManager(nullptr);
    return result;
}

// The grass tests' world: a scene on the shared device with a flat 4 × 4 ground
// "Grass_Surface01" centred at (2, 2, 0) and one-quad samples, the tuning values of one field,
// and an in-memory storage in front of the main storage for the density images and net files.
#pragma once

#include "Engine/IStorage.h"
#include "Engine/Scene.h"
#include "SharedDeviceTest.h"
#include "TuningControl/TuningControl.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class GrassController;
class Material;

// Files by name, and the names asked for.
class MemoryStorage : public Storage::IStorage
{
public:
    void Put(const std::string& name, std::string bytes) { m_Files[name] = std::move(bytes); }
    void Remove(const std::string& name) { m_Files.erase(name); }
    Storage::IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(Storage::IStorageFile* file) override;
    bool FindMatching(Storage::CNamePattern&, std::vector<std::string>*) override { return false; }
    std::vector<std::string> opened;

private:
    std::map<std::string, std::string> m_Files;
};

class GrassTest : public SharedDeviceTest
{
protected:
    static constexpr int kSize = 128;
    GrassTest() : SharedDeviceTest(kSize, kSize) {}

    void SetUp() override;
    void TearDown() override;

    // A BMP of the size whose pixels come from the function (ARGB words).
    std::string Image(UINT width, UINT height, const std::function<uint32_t(UINT x, UINT y)>& pixel);
    std::string GreyImage(int level)
    {
        return Image(4, 4, [&](UINT, UINT) { return Grey(level); });
    }
    static uint32_t Grey(int level) { return 0xFF000000u | level * 0x010101u; }

    // A sample quad of the size in the XY plane (v = 1 at y = -size / 2, 0 at +size / 2), with
    // normals and texture coordinates.
    GeomObject* AddSample(const std::string& name, float size);
    // The values of one enabled pair at quality 0.
    void SetFieldValues(float grassPerCell, float minHeight, float totalScale, float maxScaleDelta);
    void SetValue(const std::string& path, float value) { *tuning.RegisterParameter(value, path) = value; }
    // A controller takes the samples (and hidden surfaces) out of the scene and deletes them with
    // itself: a second one needs new ones, made again under the same names and sizes.
    void ReturnObjects();
    std::unique_ptr<GrassController> MakeController(int quality);
    std::unique_ptr<GrassController> MakeController(int quality, const D3DCAPS9& caps);
    D3DCAPS9 RealCaps();

    // How many rand() results were taken since srand(seed) was called last.
    static int RandCallsSince(unsigned seed);

    MemoryStorage storage;
    TuningControl::TuningControl tuning;
    std::unique_ptr<Scene> scene;
    GeomObject* surface = nullptr;
    GeomObject* sample = nullptr;
    Material* groundMaterial = nullptr;
    Material* bladeMaterial = nullptr;

private:
    GeomObject* AddSurface();

    // The samples made, by name and size, for ReturnObjects.
    std::vector<std::pair<std::string, float>> m_Samples;
};

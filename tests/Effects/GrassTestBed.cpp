/*
 * Builds the grass tests' world and its helpers. MemoryStorage serves files from a name-to-bytes
 * map and records every name asked for, found or not. GrassTest::SetUp puts that storage in the
 * main storage, makes the scene with its Ground and Blade materials, the ground and one 0.5-unit
 * sample, and stores a grey density image; TearDown takes the storage out before the scene goes. A
 * controller takes the scene's samples with it, so ReturnObjects remakes them from the names and
 * sizes AddSample recorded. RandCallsSince finds how far rand has moved since a seed.
 */
#include "GrassTestBed.h"

#include "Engine/GeomObject.h"
#include "Engine/MainStorage.h"
#include "Engine/Material.h"
#include "GeomTestScene.h"
#include "GrassController.h"
#include "StringFile.h"

#include <cstdlib>

Storage::IStorageFile* MemoryStorage::OpenFile(const std::string& name)
{
    // The name is recorded before the lookup, so tests also see names that were not found; a found
    // file is a new StringFile that CloseFile deletes.
    opened.push_back(name);
    const auto found = m_Files.find(name);
    return found == m_Files.end() ? nullptr : new StringFile(found->second);
}

void MemoryStorage::CloseFile(Storage::IStorageFile* file)
{
    delete file;
}

void GrassTest::SetUp()
{
    SharedDeviceTest::SetUp();
    Storage::GetMainStorage()->AddStorage(&storage, true);
    // The scene sits on the recording device, so tests can read back the calls drawing makes.
    scene = std::make_unique<Scene>(&Device());
    groundMaterial = new Material();
    bladeMaterial = new Material();
    scene->SetMaterial("Ground", groundMaterial);
    scene->SetMaterial("Blade", bladeMaterial);
    surface = AddSurface();
    sample = AddSample("Grass_Sample01", 0.5f);
    // A 4 × 4 BMP of grey 128, named after the quality level Grass_Surface01_01 that
    // SetFieldValues configures.
    storage.Put("Grass_Surface01_01.jpg", GreyImage(128));
}

void GrassTest::TearDown()
{
    // The storage leaves the main storage before the scene is destroyed.
    Storage::GetMainStorage()->RemoveStorage(&storage);
    // The scene deletes what it still holds; the controllers deleted what they took.
    scene.reset();
    SharedDeviceTest::TearDown();
}

std::string GrassTest::Image(UINT width, UINT height, const std::function<uint32_t(UINT x, UINT y)>& pixel)
{
    // Pixels are gathered row by row; an empty string comes back when the texture cannot be made,
    // and also when saving it fails.
    std::vector<uint32_t> pixels;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            pixels.push_back(pixel(x, y));
    IDirect3DTexture9* texture = MakeTexture(width, height, pixels);
    if (!texture)
        return std::string();
    ID3DXBuffer* buffer = nullptr;
    std::string bytes;
    if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, texture, nullptr))) {
        bytes.assign(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
        buffer->Release();
    }
    texture->Release();
    return bytes;
}

// UpdateTransform with the identity fills the sample's world matrix; its name and size are
// recorded for ReturnObjects.
GeomObject* GrassTest::AddSample(const std::string& name, float size)
{
    GeomObject* object =
        new GeomObject(GeomMessage(name, D3DXVECTOR3(0, 0, 0), {SquareMesh(size, 0, "Blade")}), *scene);
    EXPECT_TRUE(scene->AddObject(object));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    object->UpdateTransform(identity);
    m_Samples.emplace_back(name, size);
    return object;
}

GeomObject* GrassTest::AddSurface()
{
    GeomObject* object =
        new GeomObject(GeomMessage("Grass_Surface01", D3DXVECTOR3(2, 2, 0), {SquareMesh(4, 0, "Ground")}), *scene);
    EXPECT_TRUE(scene->AddObject(object));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    object->UpdateTransform(identity);
    return object;
}

void GrassTest::SetFieldValues(float grassPerCell, float minHeight, float totalScale, float maxScaleDelta)
{
    // Enables the one surface and sample pair, shows the surface and splits it into 4 × 4 cells
    // and 3 × 3 sub-areas; the four arguments go to quality 0 with soft grass off.
    SetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 1);
    SetValue("Grass.Generation.Grass_Surface01.ShowSurface", 1);
    SetValue("Grass.Generation.Grass_Surface01.Subdivisions.WidthCells", 4);
    SetValue("Grass.Generation.Grass_Surface01.Subdivisions.HeightCells", 4);
    SetValue("Grass.Generation.Grass_Surface01.Subdivisions.WidthSubAreas", 3);
    SetValue("Grass.Generation.Grass_Surface01.Subdivisions.HeightSubAreas", 3);
    const std::string level = "Grass.Generation.Quality0.Grass_Surface01_01";
    SetValue(level + ".GrassPerCell", grassPerCell);
    SetValue(level + ".MinHeight", minHeight);
    SetValue(level + ".TotalScale", totalScale);
    SetValue(level + ".MaxScaleDelta", maxScaleDelta);
    SetValue(level + ".UseSoftGrass", 0);
}

void GrassTest::ReturnObjects()
{
    if (!scene->FindGeomObject("Grass_Surface01"))
        surface = AddSurface();
    // The record is copied and emptied, then each sample still in the scene is put back, while
    // AddSample re-records the remade ones, so each name ends up listed once.
    const std::vector<std::pair<std::string, float>> samples = m_Samples;
    m_Samples.clear();
    for (const auto& made : samples) {
        GeomObject* object = scene->FindGeomObject(made.first);
        if (!object)
            object = AddSample(made.first, made.second);
        else
            m_Samples.push_back(made);
        // sample always follows the current Grass_Sample01 object.
        if (made.first == "Grass_Sample01")
            sample = object;
    }
}

D3DCAPS9 GrassTest::RealCaps()
{
    D3DCAPS9 caps;
    Real()->GetDeviceCaps(&caps);
    return caps;
}

std::unique_ptr<GrassController> GrassTest::MakeController(int quality)
{
    return MakeController(quality, RealCaps());
}

std::unique_ptr<GrassController> GrassTest::MakeController(int quality, const D3DCAPS9& caps)
{
    // The controller gets the scene, the caps, the tuning, the prefix "Grass", the quality and an
    // empty string.
    return std::make_unique<GrassController>(scene.get(), caps, &tuning, "Grass", quality, "");
}

// Reading three values ahead moves rand on by three, and the reseed leaves rand at a new place, so
// callers must not expect the sequence unchanged afterwards.
int GrassTest::RandCallsSince(unsigned seed)
{
    // Three results in a row find the place in the sequence without chance matches.
    const int next[3] = {std::rand(), std::rand(), std::rand()};
    // If 5 results were taken since the seed, the window matches the three read values after 5
    // shifts and 5 is returned; −1 after a million shifts.
    std::srand(seed);
    int window[3] = {std::rand(), std::rand(), std::rand()};
    for (int calls = 0; calls < 1000000; ++calls) {
        if (window[0] == next[0] && window[1] == next[1] && window[2] == next[2])
            return calls;
        window[0] = window[1];
        window[1] = window[2];
        window[2] = std::rand();
    }
    return -1;
}

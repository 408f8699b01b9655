// What the material tests share: the fixture over the program's shared device with an effect
// manager of the test's choice (a folder of effect texts or our embedded set), a stand-in for
// the scene's camera and lights, and device lights set through the cache.
#pragma once

#include "BareSceneContext.h"
#include "Engine/DiskStorage.h"
#include "Engine/MaterialScene.h"
#include "Engine/ResourceStorage.h"
#include "Engine/SceneTextureCache.h"
#include "Engine/TextureLoading.h"
#include "SharedDeviceTest.h"
#include "TempFolder.h"

#include <memory>
#include <string>
#include <vector>

class FakeMaterialScene : public IMaterialScene
{
public:
    bool GetEyePosition(D3DXVECTOR3* eye) override
    {
        if (hasEye)
            *eye = this->eye;
        return hasEye;
    }
    void GetLights(LightManager*, std::vector<MaterialLight>* list) override { *list = lights; }

    bool hasEye = false;
    D3DXVECTOR3 eye = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    std::vector<MaterialLight> lights;
};

// The scene a material loads its maps into: the device and a texture cache of its own.
class TestSceneContext : public BareSceneContext
{
public:
    explicit TestSceneContext(IDirect3DDevice9* device) : m_pDevice(device) {}
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    SceneTextureCache& GetTextureCache() override { return m_Cache; }

private:
    IDirect3DDevice9* m_pDevice;
    SceneTextureCache m_Cache;
};

class MaterialTest : public SharedDeviceTest
{
protected:
    MaterialTest() : SharedDeviceTest(256, 256) {}

    void SetUp() override;
    void TearDown() override;

    // A new effect manager over a folder holding these (file name, text) pairs.
    void UseEffectTexts(const std::vector<std::pair<std::string, std::string>>& files);
    // A new effect manager over our embedded effect set.
    void UseShippedEffects();
    // The folder of UseEffectTexts' files, with its separator at the end.
    const std::string& EffectFolder() const { return m_Folder->Path(); }
    // Enables these device light slots (through the cache), each a point light at (slot, 0, 0)
    // scaled by 10, and makes the fake scene the current one with a light manager.
    void EnableLights(const std::vector<DWORD>& slots);
    // A stand-in for the scene's light manager: only its address is used.
    // A BMP file's bytes, width × height of one colour, kept until the test ends.
    ImageData MakeImage(UINT width, UINT height, std::uint32_t colour);
    LightManager* FakeLightManager() { return reinterpret_cast<LightManager*>(&m_LightManagerTag); }

    FakeMaterialScene m_Scene;

private:
    std::unique_ptr<TempFolder> m_Folder;
    Storage::CDiskStorage m_DiskStorage;
    Storage::CResourceStorage m_ResourceStorage;
    int m_LightManagerTag = 0;
    std::vector<ID3DXBuffer*> m_Images;
};

// An effect file's text: a name, its condition maps and the techniques' XML.
std::string EffectText(const std::string& name, const std::vector<std::string>& maps, const std::string& techniques);
// A technique of passes, each pass's XML given.
std::string TechniqueText(const std::string& name, const std::vector<std::string>& passes);

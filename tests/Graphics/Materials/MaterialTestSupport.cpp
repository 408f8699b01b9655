/*
 * Prepares the material tests' device state, effect managers, lights and images, and builds the
 * XML text of effect files. SetUp hands the fixture's scene to the material code, clears the light
 * manager, disables every light slot through the state manager and puts a white material on the
 * real device. TearDown undoes these steps in reverse, destroys the effect manager and releases
 * the BMP buffers MakeImage kept. UseEffectTexts and UseShippedEffects each destroy the existing
 * effect manager before calling GetInstance with their own storage. EffectText and TechniqueText
 * join XML fragments that tests write out as effect files.
 */
#include "MaterialTestSupport.h"

#include "Engine/EffectManager.h"

#include <cstdio>

void MaterialTest::SetUp()
{
    SharedDeviceTest::SetUp();
    SetMaterialScene(&m_Scene);
    Manager().SetLightManager(nullptr);
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
        Manager().LightEnable(slot, FALSE);
    // A white diffuse and ambient material gives every test the same starting material on the real
    // device.
    D3DMATERIAL9 white = {};
    white.Diffuse = white.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    Real()->SetMaterial(&white);
}

void MaterialTest::TearDown()
{
    // Slots are disabled again because EnableLights may have turned some on during the test.
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
        Manager().LightEnable(slot, FALSE);
    Manager().SetLightManager(nullptr);
    SetMaterialScene(nullptr);
    // The effect manager was created with pointers to this fixture's storage members, so it is
    // destroyed before the fixture goes away.
    EffectManager::DestroyInstance();
    // The buffers are released only here because the ImageData that MakeImage returned points into
    // them.
    for (ID3DXBuffer* image : m_Images)
        image->Release();
    m_Images.clear();
    SharedDeviceTest::TearDown();
}

void MaterialTest::UseEffectTexts(const std::vector<std::pair<std::string, std::string>>& files)
{
    EffectManager::DestroyInstance();
    // The old folder is released first because the new one is made under the same name.
    m_Folder.reset();
    m_Folder = std::make_unique<TempFolder>("osv_material_effects");
    for (const auto& file : files) {
        std::FILE* out = std::fopen((m_Folder->Path() + file.first).c_str(), "wb");
        // A failed ASSERT here returns only from this helper, so the calling test keeps running.
        ASSERT_NE(out, nullptr) << file.first;
        std::fwrite(file.second.data(), 1, file.second.size(), out);
        std::fclose(out);
    }
    m_DiskStorage.SetPath(m_Folder->Path());
    EffectManager::GetInstance(&m_DiskStorage);
}

void MaterialTest::UseShippedEffects()
{
    EffectManager::DestroyInstance();
    EffectManager::GetInstance(&m_ResourceStorage);
}

void MaterialTest::EnableLights(const std::vector<DWORD>& slots)
{
    for (DWORD slot : slots) {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        // Each slot gets its own position, ten units apart along x; slot 2, for example, sits at
        // (20, 0, 0).
        light.Position = {10.0f * static_cast<float>(slot), 0.0f, 0.0f};
        light.Range = 100.0f;
        light.Attenuation0 = 1.0f;
        Manager().SetLight(slot, &light);
        Manager().LightEnable(slot, TRUE);
    }
    // The fixture's tag address is installed as the light manager; SetUp and TearDown set it back
    // to null.
    Manager().SetLightManager(FakeLightManager());
}

std::string EffectText(const std::string& name, const std::vector<std::string>& maps, const std::string& techniques)
{
    std::string text = "<Effect><Name>" + name + "</Name>";
    // With no maps there is no Condition element, so EffectText("BasicNone", {}, t) is
    // "<Effect><Name>BasicNone</Name>" followed by t and "</Effect>".
    if (!maps.empty()) {
        text += "<Condition>";
        for (const std::string& map : maps)
            text += "<Texture>" + map + "</Texture>";
        text += "</Condition>";
    }
    return text + techniques + "</Effect>";
}

std::string TechniqueText(const std::string& name, const std::vector<std::string>& passes)
{
    std::string text = "<Technique><Name>" + name + "</Name>";
    for (const std::string& pass : passes)
        text += "<Pass>" + pass + "</Pass>";
    return text + "</Technique>";
}

ImageData MaterialTest::MakeImage(UINT width, UINT height, std::uint32_t colour)
{
    IDirect3DTexture9* texture = MakeTexture(width, height, std::vector<std::uint32_t>(width * height, colour));
    ID3DXBuffer* buffer = nullptr;
    // If texture creation failed, buffer stays null and the caller gets an empty ImageData.
    if (texture) {
        D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, texture, nullptr);
        texture->Release();
    }
    if (!buffer)
        return ImageData();
    // The buffer is kept until TearDown so the returned pointer stays valid for the rest of the
    // test.
    m_Images.push_back(buffer);
    return ImageData{static_cast<const unsigned char*>(buffer->GetBufferPointer()), buffer->GetBufferSize()};
}

// Lights on the recording device: pack lights and their types, the eight device slots, the
// per-light slot switch, following the tree, and the tuning values.
#include "Engine/DeviceStateManager.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/LightTuning.h"
#include "Engine/ScenePackReader.h"
#include "SceneTestDevice.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using Call = RecordingDevice::Call;

// The twelve lights of the lights pack, in pack order, enabled as the scene enables them.
struct PackLights
{
    // owned keeps each Light alive for the fixture's life. lights holds the same pointers in pack
    // order, for the tests and for the tuning binder.
    std::vector<std::unique_ptr<Light>> owned;
    std::vector<Light*> lights;
    LightManager manager;
    PackLights()
    {
        ScenePack::Scene pack;
        EXPECT_TRUE(ParseScenePack("Lights.sss", pack));
        for (const ScenePack::Light& message : pack.light()) {
            EXPECT_EQ(Light::MessageError(message), "");
            owned.emplace_back(new Light(message));
            lights.push_back(owned.back().get());
            // Each light is enabled before the manager gets it, so the setups below count it.
            lights.back()->Enable();
            manager.AddLight(lights.back(), true);
        }
        // An identity parent transform leaves each light at its pack position; the slot checks
        // read the first eight at x = 10(i+1).
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (Light* light : lights)
            light->UpdateTransform(identity);
    }
};

// Keeps only the records that switch or set a light, so other device calls do not disturb the
// counts.
std::vector<RecordingDevice::Record> LightCalls(const RecordingDevice& device)
{
    std::vector<RecordingDevice::Record> calls;
    for (const RecordingDevice::Record& record : device.Records())
        if (record.call == Call::LightEnable || record.call == Call::SetLight)
            calls.push_back(record);
    return calls;
}

TEST(Light, PackLightsTakeTheirTypesAndValues)
{
    PackLights pack;
    ASSERT_EQ(pack.lights.size(), 12u);
    const Light& lamp = *pack.lights[9];
    EXPECT_EQ(lamp.GetName(), "Lamp 1.a");
    EXPECT_EQ(lamp.GetLight().Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(lamp.GetLight().Range, 60.0f);
    // The device range and the shader range start equal; the tuning test later moves only the
    // shader range.
    EXPECT_FLOAT_EQ(lamp.GetShaderRange(), 60.0f);
    EXPECT_FLOAT_EQ(lamp.GetLight().Position.x, 100.0f);
    EXPECT_TRUE(pack.lights[0]->IsExcluded("Ground"));
    EXPECT_FALSE(pack.lights[0]->IsExcluded("ground")) << "names compare byte for byte";

    const Light& spot = *pack.lights[10];
    EXPECT_EQ(spot.GetLight().Type, D3DLIGHT_SPOT);
    EXPECT_NEAR(spot.GetLight().Phi, 3.14159265f / 4, 1e-6f);
    // The spot looks from (0, -30, 40) at the origin along its node's -Z axis.
    D3DXVECTOR3 expected(0, 30, -40);
    D3DXVec3Normalize(&expected, &expected);
    const D3DXVECTOR3 direction = spot.GetDirection();
    EXPECT_NEAR(D3DXVec3Dot(&direction, &expected), 1.0f, 1e-5f);

    const Light& sun = *pack.lights[11];
    EXPECT_EQ(sun.GetLight().Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(sun.GetLight().Range, 0.0f) << "no range for a directional light";
    EXPECT_FLOAT_EQ(sun.GetShaderRange(), 0.0f);
    EXPECT_EQ(sun.GetExcludedObjects(), (std::vector<std::string>{"Box", "BoxLid"}));
}

TEST(Light, EightSlotsInSceneOrder)
{
    RecordingDevice& device = BindSceneTestDevice();
    DeviceStateManager& states = DeviceStateManager::Instance();
    PackLights pack;
    // Setup binds the manager into the device state manager. It fills the eight device slots with
    // the first eight enabled lights, in pack order.
    pack.manager.SetupLights(nullptr);
    EXPECT_EQ(states.GetLightManager(), &pack.manager);
    EXPECT_EQ(device.Count(Call::SetLight), 8u);
    EXPECT_EQ(device.Count(Call::LightEnable), 8u);
    EXPECT_EQ(states.GetEnabledLightCount(), 8);
    ASSERT_EQ(pack.manager.GetActiveLights().size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pack.lights[i]->GetIndex(), i);
        EXPECT_FLOAT_EQ(states.CachedLight(i).light.Position.x, 10.0f * (i + 1)) << "slot " << i;
    }
    // The ninth light gets an index of 8 or more, past the device's eight slots.
    EXPECT_GE(pack.lights[8]->GetIndex(), 8);

    // Lights past the eighth have no slot to switch.
    device.ClearRecords();
    pack.lights[8]->SetDeviceEnabled(false);
    pack.lights[9]->SetDeviceEnabled(false);
    EXPECT_TRUE(LightCalls(device).empty());
    // A light with a slot switches only that slot: one LightEnable for slot 3 with FALSE, and the
    // enabled count drops from 8 to 7.
    pack.lights[3]->SetDeviceEnabled(false);
    ASSERT_EQ(LightCalls(device).size(), 1u);
    EXPECT_EQ(LightCalls(device)[0], (RecordingDevice::Record{Call::LightEnable, 3, 0, FALSE}));
    EXPECT_EQ(states.GetEnabledLightCount(), 7);
}

TEST(Light, DisabledLightTakesNoSlot)
{
    RecordingDevice& device = BindSceneTestDevice();
    DeviceStateManager& states = DeviceStateManager::Instance();
    PackLights pack;
    pack.manager.SetupLights(nullptr);
    // Disabling light 1 and setting up again moves every later light up one slot. Light 2 takes
    // slot 1 with its x of 30, and light 8 fills slot 7.
    pack.lights[1]->Disable();
    device.ClearRecords();
    pack.manager.SetupLights(nullptr);
    EXPECT_EQ(pack.lights[2]->GetIndex(), 1) << "the next light moves up";
    EXPECT_EQ(pack.manager.GetActiveLights()[1], pack.lights[2]);
    EXPECT_EQ(pack.manager.GetActiveLights()[7], pack.lights[8]);
    EXPECT_FLOAT_EQ(states.CachedLight(1).light.Position.x, 30.0f);
    // The records were cleared after the first setup, so all 16 come from the second.
    EXPECT_EQ(device.Count(Call::LightEnable), 16u) << "every slot off, then eight on";
    pack.lights[1]->SetDeviceEnabled(true);
    EXPECT_EQ(device.Count(Call::LightEnable), 16u) << "a disabled light switches nothing";
    pack.manager.UpdateLightIndices();
    EXPECT_EQ(pack.lights[1]->GetIndex(), -1);
    EXPECT_EQ(pack.lights[2]->GetIndex(), 1);
}

TEST(Light, FollowsItsParentWhileEnabled)
{
    PackLights pack;
    Light& lamp = *pack.lights[0];
    // The tree is root, then cart, then lamp. Once root updates, the lamp sits at its pack x of 10
    // plus the cart's y move of 100.
    Object root("Root");
    Object cart("Cart");
    root.AddChild(&cart);
    cart.AddChild(&lamp);
    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, 0, 100, 0);
    cart.SetLocalMatrix(move);
    root.Update();
    EXPECT_FLOAT_EQ(lamp.GetLight().Position.y, 100.0f);
    EXPECT_FLOAT_EQ(lamp.GetLight().Position.x, 10.0f);

    // The test expects a disabled light to ignore the tree's update, so moving the cart to 200
    // leaves it at 100.
    lamp.Disable();
    D3DXMatrixTranslation(&move, 0, 200, 0);
    cart.SetLocalMatrix(move);
    root.Update();
    EXPECT_FLOAT_EQ(lamp.GetLight().Position.y, 100.0f) << "a disabled light stays where it was";
    // Destruction runs cart, then root, then pack, so the lamp, which pack owns, is taken out of
    // cart first.
    cart.RemoveChild(&lamp);
}

TEST(Light, TuningValues)
{
    PackLights pack;
    TuningControl::TuningControl tuning;
    // A key is the prefix, then the light name with its space and dot turned into underscores,
    // then the parameter; Lamp_1_a addresses "Lamp 1.a".
    ASSERT_TRUE(tuning.LoadFromText("Lights.Lamp_1_a.Range 77\n"
                                    "Lights.Point2.Enable 0.4\n"
                                    "Lights.Point3.Color.g 0.25\n"
                                    "Lights.Point4.AttenuationLinear 0.5\n"
                                    "Lights.Point5.ShaderAttenuationSmooth 3\n",
                                    TuningControl::KeepDisabled));
    // Binding applies the loaded values to the lights and registers each light's pack values as
    // defaults for the parameters the text leaves out.
    BindLightTuning("Lights.", tuning, pack.lights);
    const Light& lamp = *pack.lights[9];
    const Light& point1 = *pack.lights[0];
    const Light& point2 = *pack.lights[1];
    const Light& point3 = *pack.lights[2];
    const Light& point4 = *pack.lights[3];
    const Light& point5 = *pack.lights[4];

    const struct
    {
        const char* rule;
        float actual, expected;
    } values[] = {
        {"values-file Range overrides the pack's shader range", lamp.GetShaderRange(), 77.0f},
        {"the device range keeps the pack's", lamp.GetLight().Range, 60.0f},
        {"values-file Color.g sets diffuse", point3.GetLight().Diffuse.g, 0.25f},
        {"and specular", point3.GetLight().Specular.g, 0.25f},
        {"with alpha 1", point3.GetLight().Diffuse.a, 1.0f},
        {"pack colour kept where the file is silent", point3.GetLight().Diffuse.r, 0.3f},
        {"values-file attenuation", point4.GetLight().Attenuation1, 0.5f},
        {"pack attenuation kept", point4.GetLight().Attenuation0, 1.0f},
        {"missing ShaderAttenuationSmooth is 1", point1.GetShaderAttenuationSmooth(), 1.0f},
        {"values-file ShaderAttenuationSmooth", point5.GetShaderAttenuationSmooth(), 3.0f},
        {"defaults registered from the pack", *tuning.GetLiveValue("Lights.Point1.AttenuationLinear"), 0.01f},
    };
    for (const auto& v : values)
        EXPECT_FLOAT_EQ(v.actual, v.expected) << v.rule;
    // Enable works as a switch with its threshold between 0.4 and 0.6; a missing Enable keeps the
    // light on.
    EXPECT_FALSE(point2.IsEnabled()) << "Enable 0.4 disables";
    EXPECT_TRUE(point1.IsEnabled()) << "a missing Enable is 1";

    // The test sets a value and then announces it with NotifyChanged under the same key, and
    // expects the light to follow.
    tuning.GetParameterValue(0, "Lights.Point2.Enable").Set(0.6f);
    tuning.NotifyChanged("Lights.Point2.Enable");
    EXPECT_TRUE(point2.IsEnabled()) << "0.6 enables";
    tuning.GetParameterValue(0, "Lights.Lamp_1_a.Range").Set(12.0f);
    tuning.NotifyChanged("Lights.Lamp_1_a.Range");
    EXPECT_FLOAT_EQ(lamp.GetShaderRange(), 12.0f);
    EXPECT_FLOAT_EQ(lamp.GetLight().Range, 60.0f);
}
} // namespace

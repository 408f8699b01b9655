// The sky bodies bound to a loaded scene: the moon takes "PLANET_Moon" with its drawing switches
// and the "Moon" effect's variables, or stays unbound and says so; a body shows and hides its
// geometry with the geometry below it.
#include "Moon.h"
#include "PinnedSky.h"
#include "SunObject.h"

#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/ResourceStorage.h"
#include "Engine/Scene.h"
#include "LogWatch.h"
#include "SharedDeviceTest.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

namespace {

// Runs each test on a shared 64 by 64 device and gives the EffectManager singleton this fixture's
// resource storage.
class SkyBodyBinding : public SharedDeviceTest
{
protected:
    SkyBodyBinding() : SharedDeviceTest(64, 64) {}
    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        // The old instance is destroyed first, so the instance made next uses m_Resources and not
        // one left from an earlier test.
        EffectManager::DestroyInstance();
        EffectManager::GetInstance(&m_Resources);
    }
    void TearDown() override
    {
        // Destroyed before the base teardown so the manager is gone before m_Resources is.
        EffectManager::DestroyInstance();
        SharedDeviceTest::TearDown();
    }

    Storage::CResourceStorage m_Resources;
    PinnedSky m_Pinned{2451545.0};
    ::TuningControl::TuningControl m_Tuning;
};

TEST_F(SkyBodyBinding, TheMoonTakesItsObjectDrawnUnculledWithoutFogByTheMoonEffect)
{
    Scene scene(&Device());
    ASSERT_TRUE(scene.LoadScene("Planets.sss", nullptr));
    GeomObject* object = scene.FindGeomObject("PLANET_Moon");
    ASSERT_NE(object, nullptr);

    CSunObject sun;
    CMoon& moon = sun.GetMoon();
    LogWatch log;
    // Binding finds the node, turns off its culling, takes the effect variables and links the
    // tuning.
    moon.Bind(scene, m_Tuning);
    EXPECT_EQ(moon.GetSceneObject(), object);
    EXPECT_FALSE(object->GetMesh(0)->IsCullingEnabled()) << "the moon is never frustum-culled";
    Material* material = object->GetMesh(0)->GetMaterial();
    ASSERT_NE(material, nullptr);
    Technique* technique = material->GetTechnique();
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(technique->GetEffectName(), "Moon");
    EXPECT_TRUE(moon.HasVariables());
    EXPECT_FALSE(log.Contains("Failed to find")) << log.Text();
    EXPECT_EQ(moon.GetSize(), 100000.0f) << "the tuning is linked";

    // Fog is turned on and the records cleared, so a FALSE fog state found among the records can
    // only come from the moon's own drawing.
    Manager().SetRenderState(D3DRS_FOGENABLE, TRUE);
    Device().ClearRecords();
    object->RenderPart(&Device(), 0);
    bool fogOff = false;
    for (const RecordingDevice::Record& record : Device().Records())
        fogOff = fogOff || (record.call == RecordingDevice::Call::SetRenderState && record.type == D3DRS_FOGENABLE &&
                            record.value == FALSE);
    EXPECT_TRUE(fogOff) << "fog is switched off while the moon draws";

    sun.Update(nullptr);
    const D3DXMATRIX& local = object->GetLocalMatrix();
    // _41 to _43 are the translation.
    const D3DXVECTOR3 position(local._41, local._42, local._43);
    EXPECT_GT(D3DXVec3Length(&position), 1e8f) << "placed on the sky sphere";
}

TEST_F(SkyBodyBinding, WithoutAMoonObjectThatHasAMeshTheMoonStaysUnboundAndSaysSo)
{
    // Both a missing object and an object without meshes must leave the moon unbound with the same
    // log line.
    const bool withBareObject[] = {false, true};
    for (bool bare : withBareObject) {
        SCOPED_TRACE(bare ? "a PLANET_Moon without meshes" : "no PLANET_Moon");
        Scene scene(&Device());
        if (bare)
            scene.AddObject(new GeomObject("PLANET_Moon"));
        CSunObject sun;
        LogWatch log;
        sun.GetMoon().Bind(scene, m_Tuning);
        EXPECT_EQ(sun.GetMoon().GetSceneObject(), nullptr);
        EXPECT_TRUE(log.Contains("FAILED to find geomobject PLANET_Moon in scene\n")) << log.Text();
        sun.Update(nullptr);
        if (bare) {
            const D3DXMATRIX& local = scene.FindGeomObject("PLANET_Moon")->GetLocalMatrix();
            // An unbound moon leaves the translation at its initial 0.
            EXPECT_EQ(local._41, 0.0f) << "an unbound moon places nothing";
        }
    }
}

TEST_F(SkyBodyBinding, ABodyShowsAndHidesItsGeometryAndTheGeometryBelow)
{
    Scene scene(&Device());
    ASSERT_TRUE(scene.LoadScene("Planets.sss", nullptr));
    GeomObject* moonObject = scene.FindGeomObject("PLANET_Moon");
    GeomObject* crater = scene.FindGeomObject("PLANET_MoonCrater");
    ASSERT_NE(crater, nullptr);
    // The crater hangs below the moon node, so it shows whether hiding the moon also reaches its
    // children.
    ASSERT_EQ(crater->GetParent(), moonObject);

    CSunObject sun;
    sun.GetMoon().Bind(scene, m_Tuning);
    sun.GetMoon().SetVisible(false);
    EXPECT_FALSE(moonObject->IsVisible());
    EXPECT_FALSE(crater->IsVisible());
    sun.SetPlanetsVisible(true);
    // The moon keeps its own switch, so showing the planets leaves it hidden.
    EXPECT_FALSE(moonObject->IsVisible()) << "the moon is not one of the listed planets";
    sun.GetMoon().SetVisible(true);
    EXPECT_TRUE(moonObject->IsVisible());
    EXPECT_TRUE(crater->IsVisible());
}

} // namespace

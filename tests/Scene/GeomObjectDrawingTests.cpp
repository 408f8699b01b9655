// Geometry-object drawing on the recording device: lights kept off the object and switched
// back, render-state overrides undone by the pop, range culling, what hidden objects draw,
// the parts' sort keys and groups, and the screen extents and picks seen from a camera.
#include "DebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GeomObjectPart.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RenderQueueObjectPart.h"
#include "GeomTestScene.h"
#include "SceneTestDevice.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
using Call = RecordingDevice::Call;
using Record = RecordingDevice::Record;

// Copies the float's bit pattern into a DWORD, the form in which a float render state such as
// D3DRS_FOGDENSITY travels through SetRenderState; memcpy reinterprets the bits without breaking
// aliasing rules.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class GeomDrawingTest : public ::testing::Test
{
protected:
    // m_Device is declared first, so it is bound before m_Scene takes its address. Every mesh made
    // here names the "Plain" material, and the 256 by 256 viewport puts the screen centre at (128,
    // 128), which the view tests rely on.
    GeomDrawingTest() : m_Device(BindSceneTestDevice()), m_Scene(&m_Device), m_States(DeviceStateManager::Instance())
    {
        m_Scene.AddBlankMaterial("Plain");
        const D3DVIEWPORT9 viewport = {0, 0, 256, 256, 0.0f, 1.0f};
        m_Device.SetViewport(&viewport);
    }
    // The device-state manager is a singleton shared by every test, so all light slots are
    // switched off in it and its light manager is cleared. This also leaves it no pointer to
    // m_LightManager, which is destroyed right after this body.
    ~GeomDrawingTest() override
    {
        for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
            m_States.LightEnable(slot, FALSE);
        m_States.SetLightManager(nullptr);
    }

    // A drawable object of the scene: its meshes draw once without their material and skip
    // the frustum test unless asked.
    GeomObject* Make(const std::string& name, const D3DXVECTOR3& position, std::vector<ScenePack::Mesh> meshes,
                     bool culling = false)
    {
        // Adds the object to the scene, then updates its transform under an identity parent, so
        // its world matrix is just the placement from the message.
        GeomObject* object = new GeomObject(GeomMessage(name, position, meshes), m_Scene);
        m_Scene.AddObject(object);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        object->UpdateTransform(identity);
        // Meshes draw without their material so only geometry and the object's own states reach
        // the device. Frustum culling stays off by default, so an object draws wherever it stands.
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
            object->GetMesh(i)->SetUseMaterial(false);
            object->GetMesh(i)->SetCullingEnabled(culling);
        }
        return object;
    }

    // Lights in slots 0, 1, ... through a light manager the device-state cache knows.
    void SetUpLights(const std::vector<std::pair<D3DXVECTOR3, float>>& placesAndRanges)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // Each light is named after m_Lights.size() before the push, so the name matches the slot
        // it lands in. Repeated calls keep counting from where the last call stopped.
        for (const auto& entry : placesAndRanges) {
            m_Lights.push_back(std::make_unique<Light>(
                PointLightMessage("Light" + std::to_string(m_Lights.size()), entry.first, entry.second)));
            m_Lights.back()->Enable();
            m_Lights.back()->UpdateTransform(identity);
            m_LightManager.AddLight(m_Lights.back().get(), true);
        }
        // Lights are pushed to the device only after all of them are added. A later change of a
        // light's enable flag needs another SetupLights to reach the device.
        m_LightManager.SetupLights(nullptr);
    }

    std::vector<Record> RecordsOf(Call call) const
    {
        // Copies the matching records in recording order.
        std::vector<Record> found;
        for (const Record& record : m_Device.Records())
            if (record.call == call)
                found.push_back(record);
        return found;
    }

    // The position of the first record of the call; the record count when there is none.
    std::size_t PositionOf(Call call, DWORD index, DWORD value) const
    {
        const std::vector<Record>& records = m_Device.Records();
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].call == call && records[i].index == index && records[i].value == value)
                return i;
        // The record count serves as the not-found value, so a check such as PositionOf(...) <
        // draw is false when the call never happened.
        return records.size();
    }

    std::size_t DrawPosition() const
    {
        const std::vector<Record>& records = m_Device.Records();
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].call == Call::DrawIndexedPrimitive)
                return i;
        // Callers assert that this is below the record count before trusting it as a real draw.
        return records.size();
    }

    RecordingDevice& m_Device;
    GeomTestScene m_Scene;
    DeviceStateManager& m_States;
    // Holds raw pointers to the lights that m_Lights owns. Both members live exactly as long as
    // the fixture.
    LightManager m_LightManager;
    std::vector<std::unique_ptr<Light>> m_Lights;
};

TEST_F(GeomDrawingTest, ExcludedLightsAreOffForTheDrawAndOnAgainAfter)
{
    // All three lights sit at the origin with range 1000, so range alone switches none of them
    // off.
    SetUpLights({{D3DXVECTOR3(0, 0, 0), 1000}, {D3DXVECTOR3(0, 0, 0), 1000}, {D3DXVECTOR3(0, 0, 0), 1000}});
    GeomObject* object = Make("Shy", D3DXVECTOR3(0, 0, 0), {SquareMesh(2, 0, "Plain")});
    object->AddExcludedLight(m_Lights[1].get());
    // Only the Light object is disabled here, not the device cache, which still counts three
    // enabled lights below.
    m_Lights[2]->Disable();
    object->AddExcludedLight(m_Lights[2].get());
    ASSERT_EQ(m_States.GetEnabledLightCount(), 3);

    // Positions are counted from the start of this draw alone.
    m_Device.ClearRecords();
    object->RenderPart(&m_Device, 0);
    const std::size_t draw = DrawPosition();
    ASSERT_LT(draw, m_Device.Records().size()) << "the mesh is drawn";
    EXPECT_LT(PositionOf(Call::LightEnable, 1, FALSE), draw) << "the excluded light is off while it draws";
    const std::size_t backOn = PositionOf(Call::LightEnable, 1, TRUE);
    EXPECT_GT(backOn, draw);
    EXPECT_LT(backOn, m_Device.Records().size()) << "and on again afterwards";
    // Exactly two calls, slot 1 off and then on. The disabled excluded light in slot 2 and the
    // unexcluded slot 0 are never touched.
    EXPECT_EQ(RecordsOf(Call::LightEnable).size(), 2u) << "a disabled excluded light and the others stay";
    EXPECT_EQ(m_States.GetEnabledLightCount(), 3);
    EXPECT_TRUE(m_States.CachedLight(1).enable);
    // A level of zero means each save pushed for the draw was popped again.
    EXPECT_EQ(m_States.GetSaveLevel(), 0) << "every level opened is closed";
}

TEST_F(GeomDrawingTest, RenderStateOverridesAreSentInOrderAndUndoneByThePop)
{
    // Each row gives the value put in the cache beforehand and the value the styled object
    // overrides it with. The row order is the order in which the overrides are expected on the
    // device.
    const struct
    {
        D3DRENDERSTATETYPE type;
        DWORD before, during;
    } states[] = {
        {D3DRS_ZWRITEENABLE, TRUE, FALSE},
        {D3DRS_AMBIENT, 0, 0xFF102030},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO},
        {D3DRS_FOGCOLOR, 0, 0xFF00FF00},
        {D3DRS_FOGENABLE, FALSE, TRUE},
        {D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
        {D3DRS_FOGDENSITY, FloatBits(1.0f), FloatBits(0.25f)},
    };
    // Putting the "before" values in the cache means any differing override has to be sent, and
    // the pop has known values to restore.
    for (const auto& state : states)
        m_States.SetRenderState(state.type, state.before);
    GeomObject* plain = Make("Plain", D3DXVECTOR3(0, 0, 0), {SquareMesh(2, 0, "Plain")});
    GeomObject* styled = Make("Styled", D3DXVECTOR3(0, 0, 0), {SquareMesh(2, 0, "Plain")});
    // A z write of 0 becomes D3DRS_ZWRITEENABLE FALSE, unlike the TRUE already cached.
    styled->SetZWrite(0);
    styled->SetAmbientColour(0xFF102030);
    styled->SetSrcBlend(D3DBLEND_ONE);
    styled->SetDestBlend(D3DBLEND_ZERO);
    styled->SetFogColour(0xFF00FF00);
    styled->SetFogEnable(true);
    styled->SetAlphaBlend(true);
    styled->SetFogDensity(0.25f);

    // Collects (state, value) pairs for the table's states sent before the first draw. If there is
    // no draw, DrawPosition returns the record count and the whole record list is scanned.
    const auto overridesBeforeDraw = [&]() {
        std::vector<std::pair<DWORD, DWORD>> sent;
        const std::size_t draw = DrawPosition();
        for (std::size_t i = 0; i < draw; ++i) {
            const Record& record = m_Device.Records()[i];
            if (record.call != Call::SetRenderState)
                continue;
            for (const auto& state : states)
                if (record.type == static_cast<DWORD>(state.type))
                    sent.emplace_back(record.type, record.value);
        }
        return sent;
    };

    m_Device.ClearRecords();
    plain->RenderPart(&m_Device, 0);
    EXPECT_TRUE(overridesBeforeDraw().empty()) << "z write 1 is already in force; nothing else is overridden";

    m_Device.ClearRecords();
    styled->RenderPart(&m_Device, 0);
    std::vector<std::pair<DWORD, DWORD>> expected;
    for (const auto& state : states)
        expected.emplace_back(static_cast<DWORD>(state.type), state.during);
    // Vector equality checks count and order, so a duplicated or reordered override fails.
    EXPECT_EQ(overridesBeforeDraw(), expected) << "every override, in order, before the draw";
    // Once RenderPart returns, the cache holds the "before" values again.
    for (const auto& state : states)
        EXPECT_EQ(m_States.GetRenderState(state.type), state.before)
            << DeviceStateManager::RenderStateName(state.type) << " is put back by the pop";
}

TEST_F(GeomDrawingTest, EnableAmbientReachesEveryGeometryNodeBelowEvenUnderALight)
{
    // root and lamp live on the stack, while the two geometry objects come from Make and belong to
    // the scene test setup. Placing one object under the light shows that the walk descends
    // through a light node.
    GeomObject root("Root");
    Light lamp(PointLightMessage("Lamp", D3DXVECTOR3(0, 0, 0), 10));
    GeomObject* underLight = Make("UnderLight", D3DXVECTOR3(0, 0, 0), {SquareMesh(2, 0, "Plain")});
    GeomObject* child = Make("Child", D3DXVECTOR3(0, 0, 0), {SquareMesh(2, 0, "Plain")});
    root.AddChild(&lamp);
    lamp.AddChild(underLight);
    root.AddChild(child);
    for (GeomObject* object : {underLight, child}) {
        object->SetAmbientColour(0xFF304050);
        object->EnableAmbient(false, false);
    }
    // A cached ambient of 0 differs from 0xFF304050, so the colour shows up as a SetRenderState
    // record whenever it is applied.
    m_States.SetRenderState(D3DRS_AMBIENT, 0);
    const auto ambientSent = [&](GeomObject* object) {
        m_Device.ClearRecords();
        object->RenderPart(&m_Device, 0);
        for (const Record& record : RecordsOf(Call::SetRenderState))
            if (record.type == D3DRS_AMBIENT && record.value == 0xFF304050)
                return true;
        return false;
    };
    EXPECT_FALSE(ambientSent(child)) << "switched off, the colour is kept but not applied";
    // Called on root with both flags true, this reaches child directly and underLight through
    // lamp.
    root.EnableAmbient(true, true);
    EXPECT_TRUE(ambientSent(child));
    EXPECT_TRUE(ambientSent(underLight)) << "the walk goes through every node, lights too";
    // With the second flag false only root is touched, so child keeps the ambient switched on by
    // the previous call.
    root.EnableAmbient(false, false);
    EXPECT_TRUE(ambientSent(child)) << "not recursive: only the node itself";
    // The children are detached before the stack nodes go out of scope, underLight from lamp first
    // and then lamp and child from root.
    lamp.RemoveChild(underLight);
    root.RemoveChild(&lamp);
    root.RemoveChild(child);
}

TEST_F(GeomDrawingTest, LightRangeCullingOnlyForOmniPassOrMaterialLessMeshes)
{
    Material* omni = m_Scene.AddBlankMaterial("Omni");
    omni->GetEffect().SetOmniPass();
    Material* plain = m_Scene.FindMaterial("Plain");
    // farLightOff says whether the far light is switched off for the draw. From the rows, range
    // culling happens only when every mesh has no material or an OmniPass material.
    const struct
    {
        const char* rule;
        std::vector<Material*> materials;
        bool farLightOff;
    } cases[] = {
        {"meshes without a material: range culling", {nullptr}, true},
        {"OmniPass materials: range culling", {omni, omni}, true},
        {"a plain material: every light reaches it", {plain}, false},
        {"one plain mesh among OmniPass ones: no range culling", {omni, plain}, false},
    };
    // Slot 0 at (0,0,5) with range 10 reaches a square at the origin. Slot 1, 500 units away along
    // x, does not.
    SetUpLights({{D3DXVECTOR3(0, 0, 5), 10}, {D3DXVECTOR3(500, 0, 0), 10}});
    int n = 0;
    for (const auto& c : cases) {
        // Every mesh starts with "Plain", and the loop below replaces it per case. Each object
        // gets its own name because they all stay in the same scene.
        std::vector<ScenePack::Mesh> meshes(c.materials.size(), SquareMesh(4, 0, "Plain"));
        GeomObject* object = Make("Ranged" + std::to_string(n++), D3DXVECTOR3(0, 0, 0), meshes);
        for (std::size_t i = 0; i < c.materials.size(); ++i)
            object->GetMesh(static_cast<unsigned>(i))->SetMaterial(c.materials[i]);
        m_Device.ClearRecords();
        object->RenderPart(&m_Device, 0);
        const std::size_t draw = DrawPosition();
        ASSERT_LT(draw, m_Device.Records().size()) << c.rule;
        // A far light never switched off leaves PositionOf at the record count, so the comparison
        // is false.
        EXPECT_EQ(PositionOf(Call::LightEnable, 1, FALSE) < draw, c.farLightOff) << c.rule;
        EXPECT_EQ(PositionOf(Call::LightEnable, 0, FALSE), m_Device.Records().size())
            << c.rule << ": the near light reaches the object";
        EXPECT_TRUE(m_States.CachedLight(1).enable) << c.rule << ": on again after the draw";
    }
}

TEST_F(GeomDrawingTest, RangeCullingFollowsTheLightsAndTheObjectFromDrawToDraw)
{
    // Slot 3 starts disabled, and the SetupLights call below pushes that to the device, so only
    // slots 1 and 2 are out of range at first.
    SetUpLights({{D3DXVECTOR3(0, 0, 5), 10},
                 {D3DXVECTOR3(500, 0, 0), 10},
                 {D3DXVECTOR3(0, 0, -500), 10},
                 {D3DXVECTOR3(-500, 0, 0), 10}});
    m_Lights[3]->Disable();
    m_LightManager.SetupLights(nullptr);
    GeomObject* object =
        Make("Ranged", D3DXVECTOR3(0, 0, 0), {SquareMesh(4, 0, "Plain"), SquareMesh(4, 0, "Plain")});
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
        object->GetMesh(i)->SetMaterial(nullptr);
    // Sets a translation as the local matrix and updates under an identity parent, so the world
    // position equals the translation.
    const auto place = [](Object* placed, const D3DXVECTOR3& position) {
        D3DXMATRIX matrix;
        D3DXMatrixTranslation(&matrix, position.x, position.y, position.z);
        placed->SetLocalMatrix(matrix);
        D3DXMatrixIdentity(&matrix);
        placed->UpdateTransform(matrix);
    };
    // The slots switched off for the draw of each part.
    const auto switchedOff = [&]() {
        std::vector<std::vector<DWORD>> parts;
        for (unsigned part = 0; part < object->GetNumMeshes(); ++part) {
            m_Device.ClearRecords();
            object->RenderPart(&m_Device, part);
            const std::size_t draw = DrawPosition();
            EXPECT_LT(draw, m_Device.Records().size()) << "part " << part << " is drawn";
            std::vector<DWORD> off;
            for (std::size_t i = 0; i < draw; ++i) {
                const Record& record = m_Device.Records()[i];
                if (record.call == Call::LightEnable && record.value == FALSE)
                    off.push_back(record.index);
            }
            parts.push_back(off);
        }
        return parts;
    };
    // The steps are cumulative: each one builds on the lights and the object as the previous steps
    // left them.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        std::vector<DWORD> off;
    } steps[] = {
        {"as set up", [] {}, {1, 2}},
        {"the far light comes near", [&] { place(m_Lights[1].get(), D3DXVECTOR3(3, 0, 2)); }, {2}},
        {"its range shrinks", [&] { m_Lights[1]->GetLight().Range = 0.5f; }, {1, 2}},
        {"a far light is switched on",
         [&] {
             m_Lights[3]->Enable();
             m_LightManager.SetupLights(nullptr);
         },
         {1, 2, 3}},
        {"the object moves down to the third light",
         [&] { place(object, D3DXVECTOR3(0, 0, -498)); },
         {0, 1, 3}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        // Both meshes have no material and share the object's position, so each part sees the same
        // lights.
        EXPECT_EQ(switchedOff(), std::vector<std::vector<DWORD>>(2, step.off)) << "both parts alike";
    }
}

TEST_F(GeomDrawingTest, HiddenCulledAndOutOfViewObjectsDrawNoMesh)
{
    CDebugInfo& debug = CDebugInfo::GetInstance();
    Camera eye("Eye");
    eye.SetFov(D3DX_PI / 2);
    eye.SetAspect(1.0f);
    eye.SetNearPlane(1.0f);
    // From the rows, z -20 is in front of this camera and z 20 behind it.
    eye.Apply();
    const struct
    {
        const char* rule;
        D3DXVECTOR3 position;
        bool visible, octreeCulled, debugShapes, culling;
        bool drawn;
        // Debug lines count line segments, and each segment is two vertices, hence 2 * debugLines
        // below. Fifteen is the three axes plus the twelve box edges.
        UINT debugLines;
    } cases[] = {
        {"visible in view: drawn", {0, 0, -20}, true, false, false, true, true, 0},
        {"visible with debug shapes: drawn, three axes and twelve box edges",
         {0, 0, -20},
         true,
         false,
         true,
         true,
         true,
         15},
        {"invisible: only the debug shapes", {0, 0, -20}, false, false, true, true, false, 15},
        {"invisible without debug shapes: nothing", {0, 0, -20}, false, false, false, true, false, 0},
        {"octree-culled: only the debug shapes", {0, 0, -20}, true, true, true, true, false, 15},
        {"behind the camera with culling: not drawn", {0, 0, 20}, true, false, false, true, false, 0},
        {"behind the camera without culling: drawn", {0, 0, 20}, true, false, false, false, true, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        GeomObject* object = Make("Shown" + std::to_string(n++), c.position, {SquareMesh(2, 0, "Plain")}, c.culling);
        object->SetVisible(c.visible, false);
        object->SetOctreeCulled(c.octreeCulled);
        if (c.debugShapes)
            object->ShowAllDebugShapes();
        // The debug info is a singleton, so its lines are cleared before each case and again after
        // the loop.
        debug.ClearFrame();
        m_Device.ClearRecords();
        object->RenderPart(&m_Device, 0);
        EXPECT_EQ(RecordsOf(Call::DrawIndexedPrimitive).size(), c.drawn ? 1u : 0u) << c.rule;
        EXPECT_EQ(debug.GetLines().GetVertexCount(), 2 * c.debugLines) << c.rule;
        EXPECT_EQ(m_States.GetSaveLevel(), 0) << c.rule;
        const std::vector<Record> transforms = RecordsOf(Call::SetTransform);
        // Anything drawn, mesh or debug shape, is preceded by a world transform as the first
        // SetTransform.
        if (c.drawn || c.debugLines) {
            ASSERT_FALSE(transforms.empty()) << c.rule;
            EXPECT_EQ(transforms.front().type, static_cast<DWORD>(D3DTS_WORLD)) << c.rule;
        }
    }
    debug.ClearFrame();
}

TEST_F(GeomDrawingTest, SortKeysAndGroups)
{
    // Resets the buffer numbering, so the first buffer met in this test gets group 100000.
    GeomObjectPart::ForgetVertexBufferOrdinals();
    {
        // The camera is applied and then destroyed at the end of the scope, leaving no current
        // camera.
        Camera gone("Gone");
        gone.Apply();
    }
    ASSERT_EQ(Camera::GetCurrent(), nullptr);

    GeomObject* first = Make("First", D3DXVECTOR3(3, 4, 0), {SquareMesh(2, 0, "Plain"), SquareMesh(3, 0, "Plain")});
    GeomObject* sharing = Make("Sharing", D3DXVECTOR3(30, 0, 0), {SquareMesh(2, 0, "Plain")});
    // The false argument gives this square another vertex format, so it lands in another pooled
    // buffer.
    GeomObject* other = Make("Other", D3DXVECTOR3(0, 0, 0), {SquareMesh(2, 0, "Plain", false)});
    GeomObject* blended = Make("Blended", D3DXVECTOR3(0, 0, -10),
                               {SquareMesh(1, 0, "Plain"), SquareMesh(1, 0, "Plain"), SquareMesh(1, 0, "Plain")});
    for (unsigned i = 0; i < 3; ++i)
        blended->GetMesh(i)->SetTransparent(true);

    RenderQueueObjectPart* first0 = first->GetPart(0);
    RenderQueueObjectPart* first1 = first->GetPart(1);
    first0->UpdateSortKey();
    first1->UpdateSortKey();
    // The key is the camera distance plus 0.0001 times the part index. Part 1 with distance 0
    // gives 0.0001.
    EXPECT_EQ(first0->GetSortKey(), 0.0f) << "no current camera: distance 0";
    EXPECT_FLOAT_EQ(first1->GetSortKey(), 0.0001f) << "the index term alone";
    EXPECT_EQ(first0->GetGroup(), 100000) << "the first buffer seen in the run";
    EXPECT_EQ(first1->GetGroup(), 100000);

    Camera eye("Eye");
    eye.Apply();
    RenderQueueObjectPart* sharing0 = sharing->GetPart(0);
    RenderQueueObjectPart* other0 = other->GetPart(0);
    sharing0->UpdateSortKey();
    other0->UpdateSortKey();
    first0->UpdateSortKey();
    // (3,4,0) is 5 from a camera at the origin: sqrt(9 + 16) = 5.
    EXPECT_FLOAT_EQ(first0->GetSortKey(), 5.0f) << "distance from the camera at the origin";
    EXPECT_FLOAT_EQ(sharing0->GetSortKey(), 30.0f);
    EXPECT_EQ(sharing0->GetGroup(), 100000) << "a mesh in the same pooled buffer, the same group";
    EXPECT_EQ(other0->GetGroup(), 100001) << "another vertex format, another buffer, the next group";
    EXPECT_TRUE(static_cast<GeomObjectPart*>(other0)->IsNumbered());

    for (unsigned i = 0; i < 3; ++i) {
        GeomObjectPart* part = static_cast<GeomObjectPart*>(blended->GetPart(i));
        EXPECT_EQ(part->GetGroup(), 200000) << "blended parts wait in the blended group";
        part->UpdateSortKey();
        EXPECT_EQ(part->GetGroup(), 200000) << "and keep it";
        EXPECT_FALSE(part->IsNumbered());
    }
    // Blended parts sort back to front with a negated key: -(10 + 2 × 0.0001) = -10.0002 for part
    // 2.
    EXPECT_FLOAT_EQ(blended->GetPart(2)->GetSortKey(), -10.0002f) << "back to front: distance 10, index 2";

    m_Device.ClearRecords();
    // After this call the blend and alpha-test states stay set in the cache. The opaque part
    // rendered next switches them off again.
    blended->GetPart(0)->Render();
    EXPECT_EQ(m_States.GetRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(m_States.GetRenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(m_States.GetRenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(m_States.GetRenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(RecordsOf(Call::DrawIndexedPrimitive).size(), 1u);
    first0->Render();
    EXPECT_EQ(m_States.GetRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(m_States.GetRenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(GeomObject::GetObjectBeingRendered(), first);
}

// A camera at the origin looking down -Z with a 90-degree field of view on the square viewport.
class GeomViewTest : public GeomDrawingTest
{
protected:
    // m_Eye is built before this body runs. The 1000 far plane leaves the objects at 50 units well
    // inside the frustum.
    GeomViewTest()
    {
        m_Eye.SetFov(D3DX_PI / 2);
        m_Eye.SetAspect(1.0f);
        m_Eye.SetNearPlane(1.0f);
        m_Eye.SetFarPlane(1000.0f);
        m_Eye.Apply();
    }
    Camera m_Eye{"Eye"};
};

TEST_F(GeomViewTest, ScreenExtentsOfBoxesInsideOutsideAndAcrossTheEdge)
{
    const struct
    {
        const char* rule;
        D3DXVECTOR3 position;
        // Worked example: the 20-unit square at z -50 has half-width 10. With a 90-degree fov,
        // 10/50 = 0.2 of the half-screen, and 128 ± 0.2 × 128 gives 102.4 and 153.6.
        float minX, minY, maxX, maxY;
    } cases[] = {
        {"wholly inside: the projected corners", {0, 0, -50}, 102.4f, 102.4f, 153.6f, 153.6f},
        {"across the left edge: min x is the viewport's left", {-50, 0, -50}, 0.0f, 102.4f, 25.6f, 153.6f},
        {"behind the camera: the start values", {0, 0, 50}, FLT_MAX, FLT_MAX, 1.17549435e-38f, 1.17549435e-38f},
        {"far off to the side: the start values", {-500, 0, -50}, FLT_MAX, FLT_MAX, 1.17549435e-38f, 1.17549435e-38f},
    };
    int n = 0;
    for (const auto& c : cases) {
        GeomObject* object = Make("Extents" + std::to_string(n++), c.position, {SquareMesh(20, 0, "Plain")});
        float minX, minY, maxX, maxY;
        object->GetScreenExtents(&m_Eye, &minX, &minY, &maxX, &maxY);
        EXPECT_NEAR(minX, c.minX, 0.01f) << c.rule;
        EXPECT_NEAR(minY, c.minY, 0.01f) << c.rule;
        EXPECT_NEAR(maxX, c.maxX, 0.01f) << c.rule;
        EXPECT_NEAR(maxY, c.maxY, 0.01f) << c.rule;
    }
}

TEST_F(GeomViewTest, PickDistanceIsPositiveInFrontAndNegativeBehind)
{
    GeomObject* front = Make("Front", D3DXVECTOR3(0, 0, -50), {SquareMesh(20, 0, "Plain")});
    GeomObject* behind = Make("Behind", D3DXVECTOR3(0, 0, 30), {SquareMesh(20, 0, "Plain")});
    GeomObject* aside = Make("Aside", D3DXVECTOR3(200, 0, -50), {SquareMesh(20, 0, "Plain")});
    float distance = 0;
    // The centre pixel maps to a ray straight down -Z, which meets the square at z -50 at distance
    // 50.
    EXPECT_TRUE(front->PickAtScreenPoint(128, 128, &distance));
    EXPECT_NEAR(distance, 50.0f, 1e-3f);
    // Behind the camera the hit lies on the ray's backward extension, reported as the negative
    // distance -30.
    EXPECT_TRUE(behind->PickAtScreenPoint(128, 128, &distance)) << "the whole line through the point counts";
    EXPECT_NEAR(distance, -30.0f, 1e-3f);
    EXPECT_FALSE(aside->PickAtScreenPoint(128, 128, &distance));
    // Pixel (140,120) maps to about (4.7, 3.1) at depth 50, inside the half-width 10. Pixel 250
    // maps to about x 47.7, outside it.
    EXPECT_TRUE(front->PickAtScreenPoint(140, 120, nullptr)) << "the distance may be null";
    EXPECT_FALSE(front->PickAtScreenPoint(250, 128, nullptr)) << "off the square";

    EXPECT_TRUE(front->IsInViewFrustum());
    // Checks that the cached world transform is the object's own world matrix.
    EXPECT_EQ(*reinterpret_cast<const D3DXMATRIX*>(m_States.CachedTransform(D3DTS_WORLD)), front->GetWorldMatrix())
        << "the frustum test places the object first";
    EXPECT_FALSE(behind->IsInViewFrustum());
    EXPECT_FALSE(aside->IsInViewFrustum());

    float hitDistance = 0;
    EXPECT_TRUE(front->HitTest(128, 128, &hitDistance)) << "the overlay's hit test is the pick";
    EXPECT_NEAR(hitDistance, 50.0f, 1e-3f);
}
} // namespace

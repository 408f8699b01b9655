/*
 * Exercises DeviceStateManager as driven through a recording device, Device(), which logs every
 * call it receives, lets a test script failing results, and passes calls on to the real device,
 * Real(), where tests read values back. The tests check which render, texture-stage, sampler,
 * transform, light and clip-plane sets reach the device, and how PushStates/PopStates levels undo
 * changes. They also cover the order of release hooks around a device reset, per-category video
 * memory counts, state type names and the manager's own self test. Several tests put back states
 * or counts they changed, since later tests start from the same manager.
 */
#include "BoundDeviceTest.h"
#include "Engine/DeviceObject.h"
#include "Engine/DeviceStateManager.h"
#include "Engine/VideoMemorySize.h"
#include "Log.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Call = RecordingDevice::Call;
using Record = RecordingDevice::Record;

// Bit pattern of the float 1.0, as DWORD states carry float values; the cache treats it as a plain
// DWORD when comparing.
const DWORD kFloatOne = 0x3F800000;

// Turns recorded calls into "{call index type value}" groups, printed only when an expectation
// fails so the log shows what actually reached the device.
std::string Describe(const std::vector<Record>& records)
{
    std::ostringstream text;
    for (const Record& r : records)
        text << "{" << static_cast<int>(r.call) << " " << r.index << " " << r.type << " " << r.value << "} ";
    return text.str();
}

// Builds the record a render-state set should leave on the recording device; render states have no
// index, so it is always 0.
Record RenderCall(DWORD type, DWORD value)
{
    return {Call::SetRenderState, 0, type, value};
}

Record StageCall(DWORD stage, DWORD type, DWORD value)
{
    return {Call::SetTextureStageState, stage, type, value};
}

Record SamplerCall(DWORD sampler, DWORD type, DWORD value)
{
    return {Call::SetSamplerState, sampler, type, value};
}

// Diagonal matrix with 1 in the last slot: a pure scale, whose effect on a clip plane can be
// worked out by hand.
D3DMATRIX Scale(float x, float y, float z)
{
    D3DMATRIX m = {};
    m._11 = x;
    m._22 = y;
    m._33 = z;
    m._44 = 1.0f;
    return m;
}

class DeviceStateCache : public BoundDeviceTest
{
};

TEST_F(DeviceStateCache, SetsEqualToTheAssumedStateAreNotSentOthersAre)
{
    enum Kind
    {
        Render,
        Stage,
        Sampler
    };
    struct Case
    {
        Kind kind;
        DWORD index;
        DWORD type;
        DWORD value;
        unsigned expectedCalls;
    };
    // Each case is one set, plus the number of device calls it should cause: 0 when the value
    // equals what the cache assumes the device already holds, 1 when it differs or the type lies
    // outside the cached range. For example, stage 5 TEXCOORDINDEX is assumed to be 5, so setting
    // 5 sends nothing and setting 0 sends one call.
    const Case cases[] = {
        {Render, 0, D3DRS_ZFUNC, D3DCMP_LESSEQUAL, 0},
        {Render, 0, D3DRS_CULLMODE, D3DCULL_CCW, 0},
        {Render, 0, D3DRS_CULLMODE, D3DCULL_NONE, 1},
        {Render, 0, D3DRS_FOGSTART, kFloatOne, 0},
        {Render, 0, D3DRS_POINTSCALE_B, kFloatOne, 0},
        {Render, 0, D3DRS_POINTSIZE_MAX, 0, 0},
        {Render, 0, D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE, 0},
        {Render, 0, D3DRS_COLORWRITEENABLE, 0xF, 0},
        // Outside the assumed state the cache knows nothing about the device: always sent.
        {Render, 0, D3DRS_SCISSORTESTENABLE, 0, 1},
        {Render, 0, D3DRS_COLORWRITEENABLE1, 0, 1},
        {Stage, 0, D3DTSS_COLOROP, D3DTOP_MODULATE, 0},
        {Stage, 1, D3DTSS_COLOROP, D3DTOP_DISABLE, 0},
        {Stage, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, 0},
        {Stage, 5, D3DTSS_TEXCOORDINDEX, 5, 0},
        {Stage, 5, D3DTSS_TEXCOORDINDEX, 0, 1},
        {Stage, 2, D3DTSS_RESULTARG, D3DTA_CURRENT, 0},
        {Stage, 2, D3DTSS_CONSTANT, 0, 1},
        {Sampler, 3, D3DSAMP_MAXANISOTROPY, kFloatOne, 0},
        {Sampler, 3, D3DSAMP_MAXANISOTROPY, 1, 1},
        {Sampler, 7, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP, 0},
        {Sampler, 7, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, 1},
    };
    for (const Case& c : cases) {
        // Each case rebinds the device and clears the records first, so the count covers only that
        // case's single set.
        Manager().SetDevice(&Device());
        Device().ClearRecords();
        if (c.kind == Render)
            Manager().SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.type), c.value);
        else if (c.kind == Stage)
            Manager().SetTextureStageState(c.index, static_cast<D3DTEXTURESTAGESTATETYPE>(c.type), c.value);
        else
            Manager().SetSamplerState(c.index, static_cast<D3DSAMPLERSTATETYPE>(c.type), c.value);
        // The streamed fields name the failing case, since one loop checks all of them.
        EXPECT_EQ(Device().Records().size(), c.expectedCalls)
            << "kind " << c.kind << " index " << c.index << " type " << c.type << " value " << c.value;
    }
}

TEST_F(DeviceStateCache, SendsAChangedValueOnceAndReportsItFromTheCache)
{
    // The second set of each pair equals the value the first one left cached, so only the first
    // one reaches the device.
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Manager().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Manager().SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);

    const std::vector<Record> expected = {RenderCall(D3DRS_CULLMODE, D3DCULL_NONE),
                                          StageCall(1, D3DTSS_COLOROP, D3DTOP_ADD),
                                          SamplerCall(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)};
    EXPECT_EQ(Device().Records(), expected) << Describe(Device().Records());
    // The getters answer from the cache; the read from Real() below checks that the value also
    // reached the device.
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(Manager().GetTextureStageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_ADD));
    DWORD onDevice = 0;
    Real()->GetRenderState(D3DRS_CULLMODE, &onDevice);
    EXPECT_EQ(onDevice, static_cast<DWORD>(D3DCULL_NONE));
}

// PushStates opens a level; PopStates sends back, for each state changed inside it, the value it
// held at the push, but only where the current value differs.
TEST_F(DeviceStateCache, PopRestoresExactlyTheStatesChangedInsideTheLevel)
{
    Manager().SetRenderState(D3DRS_FOGCOLOR, 0x00112233); // at level 0: never undone
    Manager().PushStates();
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Manager().SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL); // equal: not a change
    Manager().SetRenderState(D3DRS_ALPHAREF, 5);             // A -> B -> A
    Manager().SetRenderState(D3DRS_ALPHAREF, 0);
    Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager().SetRenderState(D3DRS_LIGHTING, 0);
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); // second change: nothing new recorded
    Manager().SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device().ClearRecords();
    // Records are cleared just before the pop, so only the restoring calls are compared. ALPHAREF
    // is missing from them because it ended at its pushed value, and ZFUNC because its set changed
    // nothing.
    Manager().PopStates();

    // Render states in the order of their first change, then stage, then sampler states.
    const std::vector<Record> expected = {RenderCall(D3DRS_CULLMODE, D3DCULL_CCW), RenderCall(D3DRS_LIGHTING, 1),
                                          StageCall(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
                                          SamplerCall(2, D3DSAMP_MINFILTER, D3DTEXF_POINT)};
    EXPECT_EQ(Device().Records(), expected) << Describe(Device().Records());
    // After popping the only level, the save level is back at 0.
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(Manager().GetRenderState(D3DRS_FOGCOLOR), 0x00112233u);
    DWORD onDevice = 0;
    Real()->GetSamplerState(2, D3DSAMP_MINFILTER, &onDevice);
    EXPECT_EQ(onDevice, static_cast<DWORD>(D3DTEXF_POINT));

    // The restored values are cached: setting them again sends nothing.
    Device().ClearRecords();
    // Both values equal what the pop just sent, so the cache must hold them.
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Manager().SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    EXPECT_TRUE(Device().Records().empty()) << Describe(Device().Records());
}

// Each level remembers the value from its own push: popping level 2 restores 2 (the value set
// inside level 1) and popping level 1 restores the assumed 0.
TEST_F(DeviceStateCache, NestedLevelsRestoreTheValueOfTheirOwnPush)
{
    Manager().PushStates();
    Manager().SetRenderState(D3DRS_STENCILREF, 2);
    Manager().PushStates();
    Manager().SetRenderState(D3DRS_STENCILREF, 3);
    Manager().PushStates(); // opened and closed with nothing changed: no call
    Manager().PopStates();
    Device().ClearRecords();

    // Records are not cleared between the two pops, so the second expectation lists both calls.
    Manager().PopStates();
    EXPECT_EQ(Device().Records(), std::vector<Record>{RenderCall(D3DRS_STENCILREF, 2)});
    Manager().PopStates();
    EXPECT_EQ(Device().Records(),
              (std::vector<Record>{RenderCall(D3DRS_STENCILREF, 2), RenderCall(D3DRS_STENCILREF, 0)}));
    EXPECT_EQ(Manager().GetSaveLevel(), 0);
}

TEST_F(DeviceStateCache, ALevelOpenedAgainRecordsItsChangesAfresh)
{
    // The second opening of level 1 must not find the first one's changed flags.
    const std::vector<Record> restored = {RenderCall(D3DRS_CULLMODE, D3DCULL_CCW),
                                          StageCall(1, D3DTSS_COLOROP, D3DTOP_DISABLE),
                                          SamplerCall(2, D3DSAMP_MINFILTER, D3DTEXF_POINT)};
    // Both rounds must give the same three restores; flags kept from round 1 would change what
    // round 2 sends.
    for (int round = 1; round <= 2; ++round) {
        Manager().PushStates();
        Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Manager().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        Manager().SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Device().ClearRecords();
        Manager().PopStates();
        EXPECT_EQ(Device().Records(), restored) << "round " << round << ": " << Describe(Device().Records());
    }
}

// Unlike render states, transforms are sent even when unchanged. World matrices at index 4 and 9
// map to one cached slot, while WORLD3 and TEXTURE7 keep their own.
TEST_F(DeviceStateCache, TransformsAreAlwaysSentAndShareOneSlotBeyondTheirOwn)
{
    const D3DMATRIX a = Scale(2, 3, 4);
    const D3DMATRIX b = Scale(5, 6, 7);
    Manager().SetTransform(D3DTS_VIEW, &a);
    Manager().SetTransform(D3DTS_VIEW, &a);
    // Two identical sets of the view matrix make two device calls.
    EXPECT_EQ(Count(Call::SetTransform), 2u);
    EXPECT_EQ(std::memcmp(Manager().CachedTransform(D3DTS_VIEW), &a, sizeof(a)), 0);

    Manager().SetTransform(D3DTS_WORLDMATRIX(4), &a);
    Manager().SetTransform(D3DTS_WORLDMATRIX(9), &b);
    Manager().SetTransform(D3DTS_TEXTURE7, &b);
    Manager().SetTransform(D3DTS_WORLD3, &a);
    // Index 4 and index 9 yield the same pointer, and it holds b because the index-9 write came
    // last.
    EXPECT_EQ(Manager().CachedTransform(D3DTS_WORLDMATRIX(4)), Manager().CachedTransform(D3DTS_WORLDMATRIX(9)));
    EXPECT_EQ(std::memcmp(Manager().CachedTransform(D3DTS_WORLDMATRIX(4)), &b, sizeof(b)), 0);
    // TEXTURE7 and WORLD3 (index 3) stay apart from the shared slot, so WORLD3 still holds a.
    EXPECT_NE(Manager().CachedTransform(D3DTS_TEXTURE7), Manager().CachedTransform(D3DTS_WORLDMATRIX(4)));
    EXPECT_NE(Manager().CachedTransform(D3DTS_WORLD3), Manager().CachedTransform(D3DTS_WORLDMATRIX(4)));
    EXPECT_EQ(std::memcmp(Manager().CachedTransform(D3DTS_WORLD3), &a, sizeof(a)), 0);
    D3DMATRIX onDevice;
    Real()->GetTransform(D3DTS_TEXTURE7, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &b, sizeof(b)), 0);
}

// Light enables are filtered like render states. Any nonzero flag counts as on, and the manager
// keeps a count of lights that are on.
TEST_F(DeviceStateCache, LightEnablesAreFilteredAndCountedAsOnOrOff)
{
    // Every light is switched off first so the count starts from a known 0; the resulting calls
    // are cleared below.
    for (DWORD i = 0; i < DeviceStateManager::kLightCount; ++i)
        Manager().LightEnable(i, FALSE);
    Device().ClearRecords();
    const int before = Manager().GetEnabledLightCount();
    ASSERT_EQ(before, 0);

    EXPECT_EQ(Manager().LightEnable(2, TRUE), S_OK);
    EXPECT_EQ(Manager().LightEnable(2, TRUE), S_OK);
    // A flag of 2 is treated as TRUE, so it neither sends a call nor changes the count.
    EXPECT_EQ(Manager().LightEnable(2, 2), S_OK); // still the same light, switched on
    EXPECT_EQ(Count(Call::LightEnable), 1u);
    EXPECT_EQ(Manager().GetEnabledLightCount(), 1);
    EXPECT_EQ(Manager().CachedLight(2).enable, TRUE);

    EXPECT_EQ(Manager().LightEnable(2, FALSE), S_OK);
    EXPECT_EQ(Count(Call::LightEnable), 2u);
    EXPECT_EQ(Manager().GetEnabledLightCount(), 0);

    // Index 8 is rejected with D3DERR_INVALIDCALL before anything reaches the device.
    EXPECT_EQ(Manager().LightEnable(8, TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(Count(Call::LightEnable), 2u);
}

// Light descriptions are sent on every call and copied into the cache; a null description is
// rejected.
TEST_F(DeviceStateCache, LightDescriptionsAreAlwaysSentAndCached)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Direction = {0.0f, -1.0f, 0.0f};
    EXPECT_EQ(Manager().SetLight(5, &light), D3D_OK);
    EXPECT_EQ(Manager().SetLight(5, &light), D3D_OK);
    EXPECT_EQ(Count(Call::SetLight), 2u);
    EXPECT_EQ(std::memcmp(&Manager().CachedLight(5).light, &light, sizeof(light)), 0);
    EXPECT_EQ(Manager().SetLight(5, nullptr), D3DERR_INVALIDCALL);

    int marker = 0;
    auto* lights = reinterpret_cast<LightManager*>(&marker);
    // The light manager pointer is only stored and handed back here, then cleared so later tests
    // don't see it.
    Manager().SetLightManager(lights);
    EXPECT_EQ(Manager().GetLightManager(), lights);
    Manager().SetLightManager(nullptr);
}

// A clip plane given in world space is moved into clip space only while a vertex shader is bound,
// and moved back to world space once none is.
TEST_F(DeviceStateCache, ClipPlaneMovesIntoClipSpaceOnlyWhileAVertexShaderIsBound)
{
    const float world[4] = {1.0f, 0.0f, 0.0f, -1.0f}; // x = 1
    const D3DMATRIX identity = Scale(1, 1, 1);
    const D3DMATRIX projection = Scale(2, 1, 1); // x' = 2x, so the plane becomes x' = 2
    Manager().SetTransform(D3DTS_VIEW, &identity);
    Manager().SetTransform(D3DTS_PROJECTION, &projection);
    Manager().SetClipPlane(world);
    // Marks the plane just set as world space, which is what UpdateClipPlaneSpace compares
    // against.
    Manager().MarkClipPlaneWorldSpace();
    Manager().SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    Device().ClearRecords();
    // With no vertex shader bound and the plane disabled, nothing changes and nothing is sent.
    EXPECT_FALSE(Manager().UpdateClipPlaneSpace());
    EXPECT_TRUE(Device().Records().empty());

    ID3DXBuffer* code = nullptr;
    const char source[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    // Assembles a minimal pass-through vs_1_1 shader; the length excludes the source's terminating
    // zero.
    ASSERT_EQ(D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(Real()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    code->Release();
    Real()->SetVertexShader(shader);

    Manager().SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    EXPECT_TRUE(Manager().UpdateClipPlaneSpace());
    float sent[4] = {};
    Real()->GetClipPlane(0, sent);
    // The plane x = 1 under x' = 2x reads 0.5x' - 1 = 0, that is x' = 2, hence 0.5 in the first
    // slot and -1 kept in the last.
    EXPECT_FLOAT_EQ(sent[0], 0.5f);
    EXPECT_FLOAT_EQ(sent[1], 0.0f);
    EXPECT_FLOAT_EQ(sent[2], 0.0f);
    EXPECT_FLOAT_EQ(sent[3], -1.0f);

    Device().ClearRecords();
    // The plane is already in clip space, so the call returns false but still sends the plane once
    // more.
    EXPECT_FALSE(Manager().UpdateClipPlaneSpace()); // already in clip space, sent again
    EXPECT_EQ(Count(Call::SetClipPlane), 1u);

    Real()->SetVertexShader(nullptr);
    shader->Release();
    // With the shader unbound, the world-space plane returns to the device unchanged.
    EXPECT_FALSE(Manager().UpdateClipPlaneSpace());
    Real()->GetClipPlane(0, sent);
    EXPECT_EQ(std::memcmp(sent, world, sizeof(world)), 0);
    // Disabled again so later tests start with no clip plane.
    Manager().SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// Notes the order of its release hook relative to the device's reset.
class ProbeObject : public CDeviceObject
{
public:
    ProbeObject(std::vector<int>* order, int id) : m_pOrder(order), m_nId(id) {}
    void ReleaseDeviceResources() override
    {
        // Counts resets the shared recording device has seen at the moment of the hook, so a test
        // can tell whether the hook ran before the device reset.
        m_nResetsSeen = SharedRecordingDevice().Count(RecordingDevice::Call::Reset);
        m_pOrder->push_back(m_nId);
    }
    // Starts at 99 so a hook that never ran cannot pass for one that ran before the reset.
    unsigned m_nResetsSeen = 99;

private:
    std::vector<int>* m_pOrder;
    int m_nId;
};

class DeviceReset : public BoundDeviceTest
{
};

// Each CDeviceObject is added to the manager's list on construction and taken out on destruction.
TEST_F(DeviceReset, DeviceObjectsAreListedForTheirLifetime)
{
    const std::size_t before = Manager().GetDeviceObjectCount();
    std::vector<int> order;
    {
        ProbeObject first(&order, 1);
        ProbeObject second(&order, 2);
        EXPECT_EQ(Manager().GetDeviceObjectCount(), before + 2);
    }
    EXPECT_EQ(Manager().GetDeviceObjectCount(), before);
}

// After a successful reset, the cache returns to its assumed values. It also sends every state and
// light enable once more, even values equal to the assumed ones, because the device went back to
// its defaults.
TEST_F(DeviceReset, AfterARealResetEveryStateAndLightIsSentAgain)
{
    Manager().SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager().LightEnable(3, TRUE);
    const int litBefore = Manager().GetEnabledLightCount();
    ASSERT_GE(litBefore, 1);

    std::vector<int> order;
    ProbeObject first(&order, 1);
    ProbeObject second(&order, 2);
    D3DPRESENT_PARAMETERS pp = SharedRealDevice().PresentParameters();
    Device().ClearRecords();
    // Records were cleared just before, so the Reset count below counts this reset alone.
    ASSERT_TRUE(Manager().ResetDevice(&pp));

    // Release hooks run in construction order, and each saw 0 resets, so both ran before Reset.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(first.m_nResetsSeen, 0u);
    EXPECT_EQ(second.m_nResetsSeen, 0u);
    EXPECT_EQ(Count(Call::Reset), 1u);
    // CULLMODE was NONE before the reset and now reads the assumed CCW; the lit count is back to
    // 0.
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(Manager().GetEnabledLightCount(), 0);

    // The device went back to its defaults: the same values must reach it again.
    Device().ClearRecords();
    Manager().SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Manager().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_EQ(Manager().LightEnable(3, TRUE), D3D_OK);
    // The light-enable record carries the light index 3 and the flag 1 as value.
    const std::vector<Record> expected = {RenderCall(D3DRS_SCISSORTESTENABLE, 1),
                                          RenderCall(D3DRS_CULLMODE, D3DCULL_CCW),
                                          StageCall(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
                                          {Call::LightEnable, 3, 0, 1}};
    EXPECT_EQ(Device().Records(), expected) << Describe(Device().Records());
    EXPECT_EQ(Manager().GetEnabledLightCount(), 1);
    DWORD scissor = 0;
    BOOL lit = FALSE;
    Real()->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor);
    Real()->GetLightEnable(3, &lit);
    EXPECT_EQ(scissor, 1u);
    EXPECT_TRUE(lit);

    // Known again from here on.
    Device().ClearRecords();
    Manager().SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    Manager().LightEnable(3, TRUE);
    EXPECT_TRUE(Device().Records().empty()) << Describe(Device().Records());
    // Put back so later tests find scissor test and light 3 off.
    Manager().SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    Manager().LightEnable(3, FALSE);
}

// A failing reset still runs the release hooks, logs the error name, asks for a wait of 500 and
// returns false; the cache keeps its values.
TEST_F(DeviceReset, AFailedResetLogsWaitsAndKeepsTheCache)
{
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    std::vector<int> order;
    ProbeObject probe(&order, 7);
    // Makes the next Reset on the recording device fail with D3DERR_DEVICELOST.
    Device().ScriptResult(Call::Reset, D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = SharedRealDevice().PresentParameters();
    const std::size_t logBefore = g_Log.GetText().size();

    EXPECT_FALSE(Manager().ResetDevice(&pp));

    // The hook ran even though the reset then failed.
    EXPECT_EQ(order, std::vector<int>{7});
    const std::string logged = g_Log.GetText().substr(logBefore);
    EXPECT_NE(logged.find("FAILED to reset device: D3DERR_DEVICELOST\n"), std::string::npos) << logged;
    EXPECT_EQ(RequestedSleeps(), std::vector<DWORD>{500});
    Device().ClearRecords();
    // CULLMODE is still cached as NONE, so setting it again sends nothing.
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_TRUE(Device().Records().empty());
    EXPECT_EQ(Manager().GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
}

class VideoMemoryAccount : public BoundDeviceTest
{
protected:
    // Gives access to the manager's running totals, per category and overall.
    const DeviceStateManager::VideoMemoryAccount& Account() { return Manager().GetVideoMemoryAccount(); }
};

// Only differences against the starting snapshot are checked, since the account may already hold
// memory from earlier tests.
TEST_F(VideoMemoryAccount, CreationsAddToTotalAndCategoryAndReleasesSubtract)
{
    const DeviceStateManager::VideoMemoryAccount start = Account();

    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(Manager().CreateVertexBuffer(4000, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices), D3D_OK);
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(Manager().CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(Manager().CreateRenderTargetTexture(64, 32, D3DFMT_A8R8G8B8, &target), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(Manager().CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, &depth), D3D_OK);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(Manager().CreateCubeTexture(16, D3DFMT_A8R8G8B8, &cube), D3D_OK);

    EXPECT_EQ(Account().vertexBuffers - start.vertexBuffers, 4000u);
    EXPECT_EQ(Account().indexBuffers - start.indexBuffers, 600u);
    // The render target and the D24S8 depth surface are both counted at 4 bytes per pixel under
    // created textures, and the cube at 6 faces: 8192 + 4096 + 6144 = 18432.
    EXPECT_EQ(Account().createdTextures - start.createdTextures, 64u * 32 * 4 + 32u * 32 * 4 + 16u * 16 * 4 * 6);
    // The total adds the buffers to the texture bytes: 4000 + 600 + 18432 = 23032.
    EXPECT_EQ(Account().total - start.total, 4000u + 600 + 64 * 32 * 4 + 32 * 32 * 4 + 16 * 16 * 4 * 6);

    // Loaded textures: a picture written to memory and read back.
    ID3DXBuffer* file = nullptr;
    // Saves the render target as a BMP in memory, which then serves as an image file for the
    // loader.
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&file, D3DXIFF_BMP, target, nullptr), D3D_OK);
    IDirect3DTexture9* loaded = nullptr;
    const DWORD loadedBefore = Account().loadedTextures;
    ASSERT_EQ(Manager().CreateTextureFromFileInMemory(file->GetBufferPointer(), file->GetBufferSize(), &loaded),
              D3D_OK);
    // Loaded textures are counted in their own category, by TextureMemorySize of the created
    // texture.
    EXPECT_EQ(Account().loadedTextures - loadedBefore, TextureMemorySize(loaded));
    file->Release();

    // These calls take bytes off the account directly; the COM Release calls at the end are
    // separate from them.
    Manager().ReleaseVertexBufferBytes(4000);
    Manager().ReleaseIndexBufferBytes(600);
    Manager().ReleaseVideoMemory(DeviceStateManager::VideoMemory::CreatedTextures, 64 * 32 * 4);
    EXPECT_EQ(Account().vertexBuffers, start.vertexBuffers);
    EXPECT_EQ(Account().indexBuffers, start.indexBuffers);
    EXPECT_EQ(Account().createdTextures - start.createdTextures, 32u * 32 * 4 + 16u * 16 * 4 * 6);

    loaded->Release();
    cube->Release();
    depth->Release();
    target->Release();
    indices->Release();
    vertices->Release();
}

// A failed creation leaves the output null and every count unchanged; a release larger than the
// amount held leaves 0 instead of wrapping the unsigned count.
TEST_F(VideoMemoryAccount, AFailedCreationChangesNothingAndReleasesNeverGoBelowZero)
{
    const DeviceStateManager::VideoMemoryAccount start = Account();
    Device().ScriptResult(Call::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(Manager().CreateVertexBuffer(4000, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(Account().total, start.total);
    EXPECT_EQ(Account().vertexBuffers, start.vertexBuffers);

    // Releases 12345 more than the category holds; the count stops at 0.
    Manager().ReleaseVideoMemory(DeviceStateManager::VideoMemory::LoadedTextures, start.loadedTextures + 12345);
    EXPECT_EQ(Account().loadedTextures, 0u);
    // Adds the starting amount back so the category ends as it began.
    Manager().AddVideoMemory(DeviceStateManager::VideoMemory::LoadedTextures, start.loadedTextures);
}

// The shared cube texture is counted once even after a second creation: a 256-pixel X8R8G8B8 cube
// counts 256 * 256 * 4 * 6 = 1572864 bytes.
TEST_F(VideoMemoryAccount, TheSharedCubeTextureIsCountedOnceEvenWhenMadeAgain)
{
    const DWORD before = Account().createdTextures;
    ASSERT_EQ(Manager().CreateSharedCubeTexture(), D3D_OK);
    ASSERT_EQ(Manager().CreateSharedCubeTexture(), D3D_OK);
    ASSERT_NE(Manager().GetSharedCubeTexture(), nullptr);
    D3DSURFACE_DESC desc;
    Manager().GetSharedCubeTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Account().createdTextures - before, 256u * 256 * 4 * 6);
}

// Named state types map to fixed display strings; a type without a name, such as SCISSORTESTENABLE
// or an out-of-table value, gives an empty string.
TEST(DeviceStateNames, NamedTypesAndUnnamedOnes)
{
    EXPECT_STREQ(DeviceStateManager::RenderStateName(D3DRS_CULLMODE), "CullMode");
    EXPECT_STREQ(DeviceStateManager::RenderStateName(D3DRS_MULTISAMPLEANTIALIAS), "MultiSampleAntialias");
    EXPECT_STREQ(DeviceStateManager::RenderStateName(D3DRS_DEPTHBIAS), "DepthBias");
    EXPECT_STREQ(DeviceStateManager::RenderStateName(D3DRS_WRAP7), "Wrap7");
    EXPECT_STREQ(DeviceStateManager::RenderStateName(47), "");
    EXPECT_STREQ(DeviceStateManager::RenderStateName(D3DRS_SCISSORTESTENABLE), "");
    EXPECT_STREQ(DeviceStateManager::TextureStageStateName(D3DTSS_BUMPENVLOFFSET), "BumpEnvLOffset");
    EXPECT_STREQ(DeviceStateManager::TextureStageStateName(D3DTSS_TEXCOORDINDEX), "TexCoordIndex");
    EXPECT_STREQ(DeviceStateManager::TextureStageStateName(32), "");
}

class DeviceStateSelfTest : public BoundDeviceTest
{
};

// SelfTest runs straight on the real device. Its log must show no "Error:" line, and afterwards
// every named render state in the cache must match the device.
TEST_F(DeviceStateSelfTest, FindsNoDifferenceOnTheRealDevice)
{
    // Straight on the real device: the recording one would keep millions of records.
    Manager().SetDevice(Real());
    // A fixed seed makes the random sets the self test draws the same on every run.
    std::srand(12345);
    const std::size_t logBefore = g_Log.GetText().size();

    Manager().SelfTest();

    const std::string logged = g_Log.GetText().substr(logBefore);
    EXPECT_EQ(logged.find("Error:"), std::string::npos) << logged.substr(0, 2000);
    EXPECT_LE(Manager().GetSaveLevel(), 9);
    // The cache and the device agree on every named state afterwards.
    for (DWORD type = 0; type < DeviceStateManager::kRenderStateCount; ++type) {
        // Types without a name are skipped, just as the empty string marks them.
        if (!*DeviceStateManager::RenderStateName(type))
            continue;
        DWORD onDevice = 0;
        Real()->GetRenderState(static_cast<D3DRENDERSTATETYPE>(type), &onDevice);
        EXPECT_EQ(onDevice, Manager().GetRenderState(static_cast<D3DRENDERSTATETYPE>(type)))
            << DeviceStateManager::RenderStateName(type);
    }
    // Rebinds the recording device for the tests that follow.
    Manager().SetDevice(&Device());
}

} // namespace

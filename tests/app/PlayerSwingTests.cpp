// The assembled player's swing: the application built by its own build sequence from the
// player's embedded data and the shipped values file, its characters run by the shipped scripts
// on the stepped testing-mode clock, frame by frame as the frame moves them (the characters' step,
// then the scene's update). While a child rides the swing, the rope that swings shows and the
// child's hands hold its lower end at every frame of the swing, the child swinging in the rope's
// plane, which lies across the bar; while nobody rides it, the hanging rope only sways a little
// about the bar in the wind.
#include "OstrevaneApp.h"

#include "Engine/GeomObject.h"
#include "Engine/GlobalTimer.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "LuaEval.h"
#include "SharedDeviceTest.h"
#include "Unit.h"
#include "UnitController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kFrameSeconds = 1.0f / 30.0f;
// The swing's cycle is 60 frames; a little more than one cycle shows every part of it.
constexpr int kCycleFrames = 64;

class AssembledPlayer : public COstrevaneApp
{
public:
    AssembledPlayer() : COstrevaneApp("/s") {}
    ~AssembledPlayer() override
    {
        // The controller goes before the scene; the kit's device outlives the application.
        ReleaseUnits();
        ReleaseRenderTargets();
        delete m_pMainScene;
        m_pMainScene = nullptr;
        m_pd3dDevice = nullptr;
    }
    void DrawLoadingScreen(unsigned) override {}

    using COstrevaneApp::BuildScene;
    using COstrevaneApp::m_d3dCaps;
    using COstrevaneApp::m_pd3dDevice;
    using COstrevaneApp::m_pMainScene;
    using COstrevaneApp::m_pUnitController;
    using COstrevaneApp::m_Tuning;
    using COstrevaneApp::NotifyCameraChanged;
    using COstrevaneApp::SetDefaultSettings;
    using COstrevaneApp::UpdateUnits;
};

D3DXVECTOR3 Transformed(const D3DXVECTOR3& point, const D3DXMATRIX& matrix)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &point, &matrix);
    return out;
}

float Length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

// A rope's top and lower end in the world: the middle of its mesh's top and bottom.
struct RopeLine
{
    D3DXVECTOR3 top, end;
};
RopeLine LineOf(const GeomObject* rope)
{
    D3DXVECTOR3 low, high;
    rope->GetLocalBoundingBoxMin(&low);
    rope->GetLocalBoundingBoxMax(&high);
    const float x = (low.x + high.x) / 2, y = (low.y + high.y) / 2;
    return {Transformed(D3DXVECTOR3(x, y, high.z), rope->GetWorldMatrix()),
            Transformed(D3DXVECTOR3(x, y, low.z), rope->GetWorldMatrix())};
}

// A rider's hand, as the skinning draws it: the part of the forearm's skin farthest from the
// elbow (the vertices wholly on the forearm's bone at four fifths of the farthest one's distance
// from the bone's joint or more), carried by the bone as it is posed now.
class Hand
{
public:
    Hand(Scene* scene, GeomObject* body, const std::string& boneName)
        : m_pBone(scene->FindObject(boneName, Object::TypeObject))
    {
        if (!m_pBone || !body || body->GetNumMeshes() == 0)
            return;
        const Mesh& mesh = *body->GetMesh(0);
        int palette = -1;
        for (UINT i = 0; i < mesh.GetBoneCount(); ++i)
            if (mesh.GetBoneRef(i).name == boneName)
                palette = mesh.GetBoneRef(i).index;
        D3DXMATRIX bonePose = m_pBone->GetBindPose(), inverse;
        D3DXMatrixInverse(&inverse, nullptr, &bonePose);
        const D3DXMATRIX toBone = body->GetBindPose() * inverse;
        std::vector<D3DXVECTOR3> onBone;
        for (UINT v = 0; v < mesh.GetVertexCount() && v < mesh.GetBoneData().size(); ++v) {
            const Mesh::BoneWeights& weights = mesh.GetBoneData()[v];
            if (weights.bones[0] != palette || weights.weights[0] < 0.999f)
                continue;
            D3DXVECTOR3 position;
            std::memcpy(&position, &mesh.GetVertices()[static_cast<size_t>(v) * mesh.GetStride()], sizeof position);
            onBone.push_back(Transformed(position, toBone));
        }
        float farthest = 0.0f;
        for (const D3DXVECTOR3& point : onBone)
            farthest = std::max(farthest, Length(point));
        int count = 0;
        for (const D3DXVECTOR3& point : onBone)
            if (Length(point) >= 0.8f * farthest) {
                m_InBone += point;
                ++count;
            }
        if (count > 0)
            m_InBone /= static_cast<float>(count);
        m_bFound = count > 0;
    }
    bool Found() const { return m_bFound; }
    D3DXVECTOR3 Now() const { return Transformed(m_InBone, m_pBone->GetWorldMatrix()); }

private:
    Object* m_pBone = nullptr;
    D3DXVECTOR3 m_InBone = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool m_bFound = false;
};

class PlayerSwing : public SharedDeviceTest
{
protected:
    PlayerSwing() : SharedDeviceTest(256, 256) {}

    void SetUp() override
    {
        SharedDeviceTest::SetUp();
        EnableDebugTime();
        GetGlobalTimer()->SetSpeed(kFrameSeconds);
        GetGlobalTimer()->SetTime(0.0f);
        // As the player's start-up does before its device exists: the shipped values.
        m_App.m_Tuning.LoadFromResource();
        m_App.SetDefaultSettings();
        m_App.SetIntSetting("ShowPeople", 1);
        m_App.SetIntSetting("DisableSound", 1);
        m_App.SetIntSetting("DisableMusic", 1);
        m_App.m_pd3dDevice = &Device();
        Device().GetDeviceCaps(&m_App.m_d3dCaps);
        m_App.BuildScene();
        m_pScene = m_App.m_pMainScene;
        ASSERT_NE(m_App.m_pUnitController, nullptr);
        ASSERT_TRUE(m_App.m_pUnitController->IsInitialised());
    }

    // One frame as the player's frame moves the scene.
    void Frame()
    {
        GetGlobalTimer()->Update();
        m_App.UpdateUnits();
        m_pScene->GetRoot()->Update();
    }

    std::string Eval(const std::string& chunk) { return LuaEval(m_App.m_pUnitController->GetLuaState(), chunk); }

    bool Shown(const std::string& name)
    {
        GeomObject* object = m_pScene->FindGeomObject(name);
        return object && object->IsVisible();
    }

    AssembledPlayer m_App;
    Scene* m_pScene = nullptr;
};

// One frame of a child on the swing.
struct SwingSample
{
    RopeLine rope;
    D3DXVECTOR3 hands[2];
    D3DXVECTOR3 body[2]; // the chest's joint and the root bone's
    bool ropeShown, hangingRopeShown;
};

} // namespace

// A hand gripping a rope lies within a hand's length of the point it holds: a child's hand is
// about 0.13 m from the wrist to the fingertips, so 0.15 m allows the hand's own size and no more.
// A rider a tenth of the swing's cycle out of step with the rope is half a metre off at the
// bottom of the swing, and one hanging from another point of the rope is off all the time.
TEST_F(PlayerSwing, TheRiderHoldsTheRopesLowerEndAndSwingsWithItAcrossTheBar)
{
    constexpr float kHandsReach = 0.15f;
    GeomObject* rope = m_pScene->FindGeomObject("Rope01");
    GeomObject* bar = m_pScene->FindGeomObject("Swing01_bar");
    ASSERT_TRUE(rope && bar && m_pScene->FindGeomObject("Rope02"));
    D3DXVECTOR3 barLow, barHigh;
    bar->GetBoundingBoxMin(&barLow, false);
    bar->GetBoundingBoxMax(&barHigh, false);
    const D3DXVECTOR3 barSize = barHigh - barLow;
    ASSERT_GT(barSize.x, 3 * std::max(barSize.y, barSize.z)) << "the bar lies along X";

    // The riders' arrivals: each child on its own; one child taking over from the other while the
    // rope still swings for the one leaving, both ways; and the camera changes of the scripts'
    // own choosing, until each child has ridden.
    const struct
    {
        const char* name;
        const char* chunk;
    } arrivals[] = {
        {"the son", "SetUseStaticUnits('Daughter', false) UseOnly('Son', 'Son_swing') UpdateStaticUnits()"},
        {"the daughter after the son",
         "SetUseStaticUnits('Son', false) UseOnly('Daughter', 'Daughter_swing') UpdateStaticUnits()"},
        {"the son after the daughter",
         "SetUseStaticUnits('Daughter', false) UseOnly('Son', 'Son_swing') UpdateStaticUnits()"},
        {"nobody", "SetUseStaticUnits('Son', false) SetUseStaticUnits('Daughter', false) UpdateStaticUnits()"},
        {"the daughter", "SetUseStaticUnits('Son', false) UseOnly('Daughter', 'Daughter_swing') UpdateStaticUnits()"},
    };
    std::vector<std::string> ridden;
    int changes = 0;
    const auto sample = [&](const std::string& what) {
        std::string rider;
        for (const char* name : {"Son_swing", "Daughter_swing"})
            if (Shown(name))
                rider = name;
        if (rider.empty())
            return;
        SCOPED_TRACE(what + ": " + rider);
        GeomObject* body = m_pScene->FindGeomObject(rider);
        const Hand hands[2] = {Hand(m_pScene, body, rider + "_forearm_l"), Hand(m_pScene, body, rider + "_forearm_r")};
        ASSERT_TRUE(hands[0].Found() && hands[1].Found());
        Object* chest = m_pScene->FindObject(rider + "_chest", Object::TypeObject);
        Object* hips = m_pScene->FindObject(rider + "_root", Object::TypeObject);
        ASSERT_TRUE(chest && hips);
        std::vector<SwingSample> samples;
        for (int frame = 0; frame < kCycleFrames; ++frame) {
            Frame();
            samples.push_back({LineOf(rope),
                               {hands[0].Now(), hands[1].Now()},
                               {*chest->GetPosition(), *hips->GetPosition()},
                               rope->IsVisible(),
                               Shown("Rope02")});
        }
        // The rope's plane: through its top and its ends at the two sides of the swing.
        const auto farthest = std::minmax_element(
            samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.rope.end.y < b.rope.end.y; });
        const D3DXVECTOR3 top = samples.front().rope.top;
        const D3DXVECTOR3 a = farthest.first->rope.end - top, b = farthest.second->rope.end - top;
        D3DXVECTOR3 normal;
        D3DXVec3Cross(&normal, &a, &b);
        ASSERT_GT(Length(normal), 0.1f * Length(a) * Length(b)) << "the rope swings through a wide angle";
        D3DXVec3Normalize(&normal, &normal);
        EXPECT_GT(std::fabs(normal.x), std::cos(0.03f)) << "the rope swings across the bar, about it";
        for (size_t i = 0; i < samples.size(); ++i) {
            const SwingSample& s = samples[i];
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_TRUE(s.ropeShown) << "the swinging rope shows while the child rides";
            EXPECT_FALSE(s.hangingRopeShown) << "the hanging rope is away";
            for (const D3DXVECTOR3& hand : s.hands)
                EXPECT_LT(Length(hand - s.rope.end), kHandsReach)
                    << "a hand (" << hand.x << ", " << hand.y << ", " << hand.z << ") and the rope's end ("
                    << s.rope.end.x << ", " << s.rope.end.y << ", " << s.rope.end.z << ")";
            for (const D3DXVECTOR3& joint : s.body) {
                const D3DXVECTOR3 fromTop = joint - top;
                EXPECT_LT(std::fabs(D3DXVec3Dot(&normal, &fromTop)), 0.1f) << "the body in the rope's plane";
            }
        }
        if (std::find(ridden.begin(), ridden.end(), rider) == ridden.end())
            ridden.push_back(rider);
    };

    for (const auto& arrival : arrivals) {
        ASSERT_EQ(Eval(arrival.chunk), "(nil)") << arrival.name;
        const bool nobody = std::string(arrival.name) == "nobody";
        EXPECT_EQ(Shown("Rope01"), !nobody) << arrival.name;
        EXPECT_EQ(Shown("Rope02"), nobody) << arrival.name;
        sample(arrival.name);
        // The next child comes while the rope is half-way through a swing.
        for (int frame = 0; frame < 23; ++frame)
            Frame();
    }
    ASSERT_EQ(ridden.size(), 2u);
    ridden.clear();
    for (; changes < 300 && ridden.size() < 2; ++changes) {
        m_App.NotifyCameraChanged();
        sample("camera change " + std::to_string(changes));
        Frame();
    }
    EXPECT_EQ(ridden.size(), 2u) << "both children ride within " << changes << " camera changes";
}

// While nobody rides the swing, the hanging rope sways in the wind about the bar it hangs from:
// about the bar only, as the swing turns, and gently. The shipped strength, 0.05, scales noise
// that stays within -1 and 1, so the rope leans 0.05 radians (3 degrees) at most, a seventh of the
// swing's own reach of 0.35 radians; the noise swings through its range slowly, so ten minutes of
// it, every half second, show its largest leans.
TEST_F(PlayerSwing, TheHangingRopeSwaysGentlyAboutTheBar)
{
    GeomObject* hanging = m_pScene->FindGeomObject("Rope02");
    ASSERT_NE(hanging, nullptr);
    ASSERT_TRUE(Shown("Rope02"));
    ASSERT_FALSE(Shown("Rope01"));
    // Ten minutes of the scene, every half second.
    GetGlobalTimer()->SetSpeed(0.5f);
    float largest = 0.0f, across = 0.0f;
    for (int frame = 0; frame < 1200; ++frame) {
        Frame();
        const RopeLine line = LineOf(hanging);
        const D3DXVECTOR3 down = line.end - line.top;
        largest = std::max(largest, std::acos(std::min(1.0f, -down.z / Length(down))));
        across = std::max(across, std::fabs(down.x));
    }
    EXPECT_LE(largest, 0.05f) << "a gentle sway";
    EXPECT_GT(largest, 0.01f) << "the rope sways";
    EXPECT_LT(across, 0.01f) << "about the bar only";
}

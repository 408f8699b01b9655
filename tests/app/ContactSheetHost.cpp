// The scene application hosted as the player runs it (its embedded data, its values file, its
// own build), photographing the scene from every camera its director knows: one frame from each
// position (at its look-at target), one from each animated camera, and one more from the first
// position with widescreen emulation on (last, since it stays on), and one close look at the
// bonfire from its east side ("Bonfire_side", the fire in the middle); close looks at the stand-in
// scene's pieces: a skeleton risen out of its grave ("Skeleton_close", held until it has stood out
// of the ground a moment), the first chimney with its smoke ("Chimney_smoke"), the bonfire from the
// south-west ("Bonfire_close"), the torch ("Torch_close") and the end of the runners' path on the
// meadow ("PathEnd_close"); and one close look at a person the character scripts posed
// ("Person_close", from the side the posing family faces, held two frames with the director and
// the poses still); and the swing with a child riding it from two of the director's positions, the
// south one that sees its frame face on and the east one that sees it edge on ("Swing_" and the
// position's name), aimed at the swing and narrowed to it, taken with the poses still once the
// rope swings out near the end of its reach. The frames, scaled down, go side by side into
// "ContactSheet.png";
// "ContactSheet.txt" lists the tiles ("<x> <y> <width> <height> <name>"), ended by "done";
// "ContactSheetPerson.txt" names the posed character and where its head and its chest lie on the
// sheet ("<name> <head x> <head y> <chest x> <chest y>"); "ContactSheetSkeletons.txt" gives for
// each position of the director how many skeletons lie within their trigger distance of it and how
// many of those, risen, stand in its view ("<position> <near> <in view>"). Then the run ends as a
// closed window. The run is on the stepped frame clock: every wait is counted in scene time, the
// log gives each tile's frame and scene time ("Contact sheet: <name> at frame <n>, <seconds> s of
// scene time"), and a wait that ends in vain logs what it saw.
#include "SteppedPlayerHost.h"

#include "DXErrorName.h"
#include "DXUtil.h"
#include "Engine/Camera.h"
#include "LookingCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Log.h"
#include "Unit.h"

#include <d3dx9.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kTileWidth = 320;
constexpr UINT kColumns = 3;
// Scene time the person's shot waits for the scripts to pose someone.
constexpr double kPersonSearchSeconds = 2.4;
// Scene time a swing shot waits for a rider and the rope out near the end of its reach.
constexpr double kSwingWaitSeconds = 24.0;
// Scene time the skeleton's shot waits, after re-arming the skeleton, for it to have stood out of
// its grave for kSkeletonStandMs of its rise.
constexpr double kSkeletonWaitSeconds = 12.0;
constexpr float kSkeletonStandMs = 400.0f;
// The director's positions the swing is looked at from, and the lean of the rope, out of its 0.35
// radians' reach, at which the shot is taken.
const char* const kSwingPositions[] = {"Camera_d01_04", "Camera_d01_06"};
constexpr float kSwingLean = 0.28f;

class ContactSheetHost : public CSteppedPlayerHost
{
public:
    using CSteppedPlayerHost::CSteppedPlayerHost;
    ~ContactSheetHost() override
    {
        if (m_pSheet)
            m_pSheet->Release();
        if (m_pList)
            std::fclose(m_pList);
        if (m_pSkeletonList)
            std::fclose(m_pSkeletonList);
    }

    HRESULT Render() override
    {
        if (!m_Listed)
            ListShots();
        // Before the frame: its clear and its viewport follow the widescreen switch.
        if (m_Next < m_Shots.size() && m_Shots[m_Next].widescreen && !m_WidescreenOn) {
            m_WidescreenOn = true;
            m_AspectRatio = m_EmulatedAspectRatio;
            ApplyAspectToSceneCameras(m_AspectRatio);
        }
        const HRESULT result = COstrevaneApp::Render();
        // The first frame only warms up: a device's first read back can be black.
        if (FAILED(result) || m_Next >= m_Shots.size() || ++m_Frames < 2)
            return result;
        const Shot& shot = m_Shots[m_Next];
        // A shot's waits count from its first frame.
        if (m_ShotStart < 0.0)
            m_ShotStart = SceneSeconds();
        const double waited = SceneSeconds() - m_ShotStart;
        // The person's shot waits for the scripts to pose someone, then its first frame only aims:
        // the bones take their place in that frame's update.
        if (shot.person && !m_pPerson && waited < kPersonSearchSeconds)
            return result;
        if (shot.person && m_pPerson && ++m_ShotFrames < 2)
            return result;
        if (shot.skeleton && !SkeletonStands(shot, waited))
            return result;
        if (shot.swing && !SwingOut(shot, waited))
            return result;
        CaptureTile(shot);
        LogPrintf(&g_Log, "Contact sheet: %s at frame %lu, %.3f s of scene time\n", shot.name.c_str(),
                  static_cast<unsigned long>(m_dwFrameCount + 1), SceneSeconds());
        if (shot.person)
            MarkPerson();
        else if (shot.target && !shot.widescreen)
            CountSkeletons(shot);
        m_ShotFrames = 0;
        m_ShotStart = -1.0;
        if (++m_Next == m_Shots.size())
            Finish();
        return result;
    }

protected:
    // The director chooses its camera first; the shot's camera then takes its place.
    void UpdateCamera() override
    {
        // While the person or the swing's rider is held, the director stays still: its next camera
        // would make the scripts pose the family anew.
        const bool holding = m_Next < m_Shots.size() &&
                             ((m_Shots[m_Next].person && m_pPerson) || (m_Shots[m_Next].swing && RopeRidden()));
        if (!holding)
            COstrevaneApp::UpdateCamera();
        if (m_Next >= m_Shots.size())
            return;
        Shot& shot = m_Shots[m_Next];
        if (shot.person)
            AimAtPerson(&shot);
        // Until a child rides the swing, the scripts pose the family anew every frame.
        if (shot.swing && !RopeRidden())
            NotifyCameraChanged();
        if (shot.camera && shot.camera->GetType() == Object::TypeCamera && !shot.target && !shot.swing) {
            m_pMainScene->SetCamera(static_cast<Camera*>(shot.camera));
            return;
        }
        Camera* main = m_pMainScene->FindCamera("MainCamera01");
        if (!m_pCamera)
            m_pCamera = std::make_unique<Camera>(std::string("ContactSheetCamera"));
        m_pCamera->SetFov(shot.fov > 0.0f ? shot.fov : main ? main->GetFov() : 0.785f);
        m_pCamera->SetAspect(m_AspectRatio);
        m_pCamera->SetNearPlane(m_CameraNearPlane > 0.0f ? m_CameraNearPlane : 0.5f);
        m_pCamera->SetFarPlane(m_CameraFarPlane > 0.0f ? m_CameraFarPlane : 2000.0f);
        const D3DXVECTOR3 to = shot.target ? Place(shot.target) : shot.look;
        const D3DXVECTOR3 from = shot.camera ? Place(shot.camera) : shot.eye;
        PlaceLookingAt(*m_pCamera, from, to);
        m_pMainScene->SetCamera(m_pCamera.get());
    }

private:
    struct Shot
    {
        Object* camera = nullptr; // none: from eye towards look
        Object* target = nullptr; // none for an animated camera
        bool widescreen = false;
        bool person = false;
        bool swing = false;
        // The shot's own field of view; 0 for the main camera's.
        float fov = 0.0f;
        // The record of the skeleton the shot waits for, standing risen.
        SkeletonTrigger* skeleton = nullptr;
        std::string name;
        D3DXVECTOR3 eye = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        D3DXVECTOR3 look = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    };

    static D3DXVECTOR3 Place(const Object* object)
    {
        const D3DXMATRIX& world = object->GetWorldMatrix();
        return D3DXVECTOR3(world._41, world._42, world._43);
    }

    void ListShots()
    {
        m_Listed = true;
        const auto& positions = m_CameraDirector.GetPositions();
        for (int i = 0; i < positions.GetCount(); ++i) {
            const CameraDirector::Position& position = positions.GetItem(i);
            if (position.position && position.target) {
                Shot shot;
                shot.camera = position.position;
                shot.target = position.target;
                shot.name = position.position->GetName();
                m_Shots.push_back(shot);
            }
        }
        const auto& animated = m_CameraDirector.GetAnimatedCameras();
        for (int i = 0; i < animated.GetCount(); ++i)
            if (Object* camera = animated.GetItem(i).camera) {
                Shot shot;
                shot.camera = camera;
                shot.name = camera->GetName();
                m_Shots.push_back(shot);
            }
        if (GeomObject* fire = m_pMainScene->FindGeomObject("Bonfire_fire01")) {
            Shot side;
            side.name = "Bonfire_side";
            side.look = Place(fire) + D3DXVECTOR3(0.0f, 0.0f, 0.9f);
            side.eye = side.look + D3DXVECTOR3(6.0f, 0.0f, 0.4f);
            m_Shots.push_back(side);
        }
        AddCloseLooks();
        Shot person;
        person.person = true;
        person.name = "Person_close";
        m_Shots.push_back(person);
        AddSwingLooks();
        if (!m_Shots.empty()) {
            Shot wide = m_Shots.front();
            wide.widescreen = true;
            wide.name += "_widescreen";
            m_Shots.push_back(wide);
        }
        m_pList = std::fopen("ContactSheet.txt", "w");
        if (m_Shots.empty())
            Finish();
    }

    // A close look at an object of the scene: from its place plus eye towards its place plus look.
    Shot* AddCloseLook(const std::string& name, const char* object, const D3DXVECTOR3& look, const D3DXVECTOR3& eye)
    {
        Object* found = m_pMainScene->FindObject(object, Object::TypeObject);
        if (!found) {
            LogPrintf(&g_Log, "Contact sheet: no %s for %s\n", object, name.c_str());
            return nullptr;
        }
        Shot shot;
        shot.name = name;
        shot.look = Place(found) + look;
        shot.eye = shot.look + eye;
        m_Shots.push_back(shot);
        return &m_Shots.back();
    }

    void AddCloseLooks()
    {
        // The third skeleton, from in front, where it stands once risen (its armature lies in the
        // grave until then).
        if (m_Skeletons.size() >= 3) {
            const D3DXVECTOR3 grave = Place(m_Skeletons[2].rig);
            if (Shot* shot = AddCloseLook("Skeleton_close", m_Skeletons[2].rig->GetName().c_str(),
                                          D3DXVECTOR3(0.0f, 0.0f, 1.05f - grave.z), D3DXVECTOR3(0.9f, -3.4f, 0.4f)))
                shot->skeleton = &m_Skeletons[2];
        }
        AddCloseLook("Chimney_smoke", "House01_chimney01", D3DXVECTOR3(0.0f, 0.0f, 6.0f),
                     D3DXVECTOR3(-5.0f, -17.0f, -3.0f));
        AddCloseLook("Bonfire_close", "Bonfire_fire01", D3DXVECTOR3(0.0f, 0.0f, 0.8f), D3DXVECTOR3(-3.6f, -3.6f, 1.4f));
        AddCloseLook("Torch_close", "Torch01", D3DXVECTOR3(0.0f, 0.0f, 1.1f), D3DXVECTOR3(1.4f, -3.0f, 0.3f));
        AddCloseLook("PathEnd_close", "Run01_end", D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, -5.0f, 0.8f));
    }

    // The swing from the director's positions, aimed at the middle of the swept rope and narrowed
    // to take in 9 m about it.
    void AddSwingLooks()
    {
        GeomObject* rope = m_pMainScene->FindGeomObject("Rope01");
        if (!rope)
            return;
        D3DXVECTOR3 low, high;
        rope->GetBoundingBoxMin(&low, false);
        rope->GetBoundingBoxMax(&high, false);
        const D3DXVECTOR3 middle((low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2 - 0.5f);
        for (const char* name : kSwingPositions) {
            Object* position = m_pMainScene->FindObject(name, Object::TypeObject);
            if (!position) {
                LogPrintf(&g_Log, "Contact sheet: no %s for the swing\n", name);
                continue;
            }
            Shot shot;
            shot.camera = position;
            shot.swing = true;
            shot.name = std::string("Swing_") + name;
            shot.look = middle;
            const D3DXVECTOR3 offset = middle - Place(position);
            shot.fov = 2.0f * std::atan(4.5f / D3DXVec3Length(&offset));
            m_Shots.push_back(shot);
        }
    }

    // Whether a child rides the swing: the scripts show the swinging rope only then.
    bool RopeRidden()
    {
        GeomObject* rope = m_pMainScene->FindGeomObject("Rope01");
        return rope && rope->IsVisible();
    }

    // Whether a child rides the swing and the rope leans out near the end of its reach; after
    // waiting in vain, true with a log line of what the wait saw.
    bool SwingOut(const Shot& shot, double waited)
    {
        GeomObject* rope = m_pMainScene->FindGeomObject("Rope01");
        const D3DXMATRIX& world = rope->GetWorldMatrix();
        const D3DXVECTOR3 down(-world._31, -world._32, -world._33);
        const float lean = std::acos(std::min(1.0f, -down.z / std::max(D3DXVec3Length(&down), 1e-6f)));
        if (m_ShotFrames++ == 0) {
            m_Watch = WaitWatch();
            m_Watch.highest = 0.0f;
        }
        if (RopeRidden() && lean >= kSwingLean)
            return true;
        if (RopeRidden()) {
            m_Watch.seen = true;
            m_Watch.highest = std::max(m_Watch.highest, lean);
        }
        if (waited < kSwingWaitSeconds)
            return false;
        LogPrintf(&g_Log,
                  "Contact sheet: nobody rode the swing for %s in %d frames, %.2f s of scene time (%s; the ridden "
                  "rope's largest lean %.2f radians, the shot's %.2f)\n",
                  shot.name.c_str(), m_ShotFrames, waited, m_Watch.seen ? "ridden" : "never ridden", m_Watch.highest,
                  kSwingLean);
        return true;
    }

    // Whether the shot's skeleton has stood out of its grave for 0.4 s of its rise. The shot
    // re-arms the skeleton's trigger, as the camera leaving would, so that it rises again; after
    // waiting in vain, true with a log line of what the wait saw.
    bool SkeletonStands(const Shot& shot, double waited)
    {
        SkeletonTrigger& skeleton = *shot.skeleton;
        if (m_ShotFrames++ == 0) {
            skeleton.triggered = false;
            m_Watch = WaitWatch();
        }
        const float height = Place(skeleton.rig).z;
        const bool out = height > -0.01f;
        const float time = skeleton.rig->GetAnimationTime();
        m_Watch.seen = m_Watch.seen || skeleton.triggered;
        m_Watch.highest = std::max(m_Watch.highest, height);
        if (!out || !skeleton.triggered)
            m_Watch.since = -1.0f;
        else if (m_Watch.since < 0.0f || time < m_Watch.since)
            m_Watch.since = time;
        if (m_Watch.since >= 0.0f)
            m_Watch.longest = std::max(m_Watch.longest, time - m_Watch.since);
        if (m_Watch.since >= 0.0f && time >= m_Watch.since + kSkeletonStandMs)
            return true;
        if (waited < kSkeletonWaitSeconds)
            return false;
        Camera* camera = m_pMainScene->GetCamera();
        const D3DXVECTOR3 offset = camera ? *camera->GetPosition() - Place(skeleton.rig) : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        LogPrintf(&g_Log,
                  "Contact sheet: %s never stood risen in %d frames, %.2f s of scene time (%s; the camera %.1f m "
                  "away, the trigger %.1f m; highest at %.2f m; out of its grave for at most %.0f ms of its rise, "
                  "%.0f wanted)\n",
                  skeleton.rig->GetName().c_str(), m_ShotFrames, waited, m_Watch.seen ? "set off" : "never set off",
                  D3DXVec3Length(&offset), skeleton.triggerDistance, m_Watch.highest, m_Watch.longest,
                  kSkeletonStandMs);
        return true;
    }

    // The back buffer as it stands now, scaled into the shot's tile of the sheet.
    void CaptureTile(const Shot& shot)
    {
        IDirect3DSurface9* copy = nullptr;
        D3DSURFACE_DESC desc = {};
        HRESULT result = CopyBackBufferToSystemMemory(m_pd3dDevice, &copy, &desc);
        const UINT tileHeight = desc.Width ? kTileWidth * desc.Height / desc.Width : 0;
        if (SUCCEEDED(result) && !m_pSheet) {
            const UINT rows = static_cast<UINT>((m_Shots.size() + kColumns - 1) / kColumns);
            result = m_pd3dDevice->CreateOffscreenPlainSurface(kTileWidth * kColumns, tileHeight * rows,
                                                               D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pSheet, nullptr);
        }
        const UINT index = static_cast<UINT>(m_Next);
        const RECT tile = {static_cast<LONG>(index % kColumns * kTileWidth),
                           static_cast<LONG>(index / kColumns * tileHeight),
                           static_cast<LONG>((index % kColumns + 1) * kTileWidth),
                           static_cast<LONG>((index / kColumns + 1) * tileHeight)};
        if (SUCCEEDED(result))
            result = D3DXLoadSurfaceFromSurface(m_pSheet, nullptr, &tile, copy, nullptr, nullptr, D3DX_FILTER_BOX, 0);
        if (FAILED(result))
            LogPrintf(&g_Log, "Contact sheet: capturing %s FAILED: %s\n", shot.name.c_str(), GetDXErrorName(result));
        else if (m_pList)
            std::fprintf(m_pList, "%ld %ld %ld %ld %s\n", tile.left, tile.top, tile.right - tile.left,
                         tile.bottom - tile.top, shot.name.c_str());
        ReleaseAndClear(copy);
    }

    // The first person of the family the scripts show now (not the dog, nobody walking), and its
    // head and chest: above the neck joint, and between the chest joint and the neck.
    bool FindPerson(D3DXVECTOR3* head, D3DXVECTOR3* chest)
    {
        if (!m_pPerson) {
            for (const UnitRenderEntry& entry : m_UnitRenderEntries) {
                if (!entry.unit || !entry.unit->GetMesh() || !entry.unit->GetMesh()->IsVisible())
                    continue;
                const auto name = entry.unit->GetVariables().find("OrigName");
                if (name == entry.unit->GetVariables().end() || name->second.rfind("Dog", 0) == 0 ||
                    name->second.find("_walk") != std::string::npos || name->second.find("_run") != std::string::npos)
                    continue;
                m_pPerson = entry.unit;
                m_PersonName = name->second;
                break;
            }
        }
        Object* neck = m_pPerson ? m_pMainScene->FindObject(m_PersonName + "_head", Object::TypeObject) : nullptr;
        Object* joint = m_pPerson ? m_pMainScene->FindObject(m_PersonName + "_chest", Object::TypeObject) : nullptr;
        if (!neck || !joint)
            return false;
        const D3DXVECTOR3 up = Place(neck) - Place(joint);
        *head = Place(neck) + up * 0.35f;
        *chest = Place(joint) + up * 0.3f;
        return true;
    }

    // From 3.4 metres on the side the posing family faces (south), the whole person in view.
    void AimAtPerson(Shot* shot)
    {
        D3DXVECTOR3 head, chest;
        if (!FindPerson(&head, &chest)) {
            // Nobody of the family posed for this camera: the scripts pose them anew, as for the
            // director's next camera, and the camera looks at the yard meanwhile.
            NotifyCameraChanged();
            shot->look = D3DXVECTOR3(0.0f, 4.0f, 1.0f);
            shot->eye = D3DXVECTOR3(0.0f, -20.0f, 4.0f);
            return;
        }
        shot->look = chest - D3DXVECTOR3(0.0f, 0.0f, 0.35f);
        shot->eye = shot->look + D3DXVECTOR3(0.0f, -3.4f, 0.4f);
    }

    void MarkPerson()
    {
        D3DXVECTOR3 head, chest;
        Camera* camera = m_pMainScene->GetCamera();
        IDirect3DSurface9* backBuffer = nullptr;
        D3DSURFACE_DESC desc = {};
        if (!camera || !FindPerson(&head, &chest) ||
            FAILED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
            LogPrintf(&g_Log, "Contact sheet: no posed person to look at\n");
            return;
        }
        backBuffer->GetDesc(&desc);
        backBuffer->Release();
        const D3DVIEWPORT9 viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        const UINT index = static_cast<UINT>(m_Next);
        const float scale = static_cast<float>(kTileWidth) / static_cast<float>(desc.Width);
        const float left = static_cast<float>(index % kColumns * kTileWidth);
        const float top = static_cast<float>(index / kColumns * (kTileWidth * desc.Height / desc.Width));
        D3DXVECTOR3 marks[2];
        const D3DXVECTOR3 points[2] = {head, chest};
        for (int i = 0; i < 2; ++i)
            D3DXVec3Project(&marks[i], &points[i], &viewport, &camera->GetProjectionMatrix(), &camera->GetViewMatrix(),
                            &identity);
        if (std::FILE* file = std::fopen("ContactSheetPerson.txt", "w")) {
            std::fprintf(file, "%s %.0f %.0f %.0f %.0f\n", m_PersonName.c_str(), left + marks[0].x * scale,
                         top + marks[0].y * scale, left + marks[1].x * scale, top + marks[1].y * scale);
            std::fclose(file);
        }
    }

    // The skeletons the position brings the camera near enough to rise, and those of them whose
    // middle, risen a metre above the ground, the position's view shows.
    void CountSkeletons(const Shot& shot)
    {
        Camera* camera = m_pMainScene->GetCamera();
        if (!camera)
            return;
        if (!m_pSkeletonList)
            m_pSkeletonList = std::fopen("ContactSheetSkeletons.txt", "w");
        const D3DVIEWPORT9 viewport = {0, 0, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, 0.0f, 1.0f};
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        const D3DXVECTOR3 eye = Place(shot.camera);
        int close = 0, seen = 0;
        for (const SkeletonTrigger& skeleton : m_Skeletons) {
            D3DXVECTOR3 middle = Place(skeleton.rig);
            middle.z = 1.0f;
            const D3DXVECTOR3 offset = middle - eye;
            if (D3DXVec3Length(&offset) >= skeleton.triggerDistance)
                continue;
            ++close;
            D3DXVECTOR3 screen;
            D3DXVec3Project(&screen, &middle, &viewport, &camera->GetProjectionMatrix(), &camera->GetViewMatrix(),
                            &identity);
            seen += screen.x >= 0.0f && screen.y >= 0.0f && screen.x < static_cast<float>(viewport.Width) &&
                    screen.y < static_cast<float>(viewport.Height) && screen.z > 0.0f && screen.z < 1.0f;
        }
        if (m_pSkeletonList)
            std::fprintf(m_pSkeletonList, "%s %d %d\n", shot.name.c_str(), close, seen);
    }

    void Finish()
    {
        const HRESULT result =
            m_pSheet ? D3DXSaveSurfaceToFileA("ContactSheet.png", D3DXIFF_PNG, m_pSheet, nullptr, nullptr) : E_FAIL;
        if (FAILED(result))
            LogPrintf(&g_Log, "Contact sheet: saving the sheet FAILED: %s\n", GetDXErrorName(result));
        if (m_pList) {
            if (SUCCEEDED(result))
                std::fprintf(m_pList, "done\n");
            std::fclose(m_pList);
            m_pList = nullptr;
        }
        if (m_pSkeletonList) {
            std::fclose(m_pSkeletonList);
            m_pSkeletonList = nullptr;
        }
        m_Next = m_Shots.size();
        PostMessageA(GetRenderWindow(), WM_CLOSE, 0, 0);
    }

    // What a shot's wait has seen so far: whether the skeleton was set off or the rope ridden, the
    // skeleton's greatest height or the ridden rope's largest lean, and the skeleton's stand out of
    // its grave (since when on its animation's clock, -1 when it is not out; the longest, in ms).
    struct WaitWatch
    {
        bool seen = false;
        float highest = -1000.0f;
        float since = -1.0f;
        float longest = 0.0f;
    };

    std::vector<Shot> m_Shots;
    bool m_Listed = false;
    long long m_Frames = 0;
    size_t m_Next = 0;
    // The shot's frames so far and the scene time of its first frame (-1 before it).
    int m_ShotFrames = 0;
    double m_ShotStart = -1.0;
    WaitWatch m_Watch;
    CUnit* m_pPerson = nullptr;
    std::string m_PersonName;
    std::unique_ptr<Camera> m_pCamera;
    IDirect3DSurface9* m_pSheet = nullptr;
    std::FILE* m_pList = nullptr;
    std::FILE* m_pSkeletonList = nullptr;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    ContactSheetHost application{std::string(commandLine)};
    return application.RunToEnd(instance);
}

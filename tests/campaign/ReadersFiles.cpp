// Readers of plain files that read them by path or through the storage with no format check
// of their own: the controlled camera's viewpoint file (a raw array of records), the object-name
// lists that LoadTextLines splits and LoadGeomObjectList matches against the main scene (the
// leaves list also read into sections of expressions), and the values file through the program's
// own file path (lines cut at 1,023 characters).
#include "CampaignContext.h"
#include "CampaignReader.h"
#include "NullCanvas.h"

#include "Engine/ControlledCamera.h"
#include "Engine/ControlledCameraInput.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GeomObjectList.h"
#include "HostilePatterns.h"
#include "LeavesSection.h"
#include "TuningControl/TuningControl.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A user who holds the forward key and the left button and moves the mouse, inside the window.
class SteeringUser : public IControlledCameraInput
{
public:
    POINT GetCursorPos() override { return {100, 100}; }
    void SetCursorPos(int, int) override {}
    bool GetWindowRect(HWND, RECT* rect) override
    {
        *rect = {0, 0, 640, 480};
        return true;
    }
    bool IsKeyDown(int virtualKey) override { return virtualKey == VK_UP || virtualKey == VK_LBUTTON; }
    bool IsCapsLockOn() override { return false; }
    MouseTotals PollMouse() override
    {
        m_Totals.x += 7;
        m_Totals.y += 3;
        return m_Totals;
    }

private:
    MouseTotals m_Totals = {0, 0, 0};
};

bool IsFinite(const D3DXMATRIX& matrix)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(static_cast<const float*>(matrix)[i]))
            return false;
    return true;
}

void PutRecord(std::vector<unsigned char>& bytes, float x, float y, float z, bool valid)
{
    ControlledCameraState state = {};
    state.position[0] = x;
    state.position[1] = y;
    state.position[2] = z;
    for (int i = 0; i < 4; ++i)
        state.rotation[i * 5] = 1.0f;
    state.valid = valid ? 1 : 0;
    state.farPlane = 70000.0f;
    state.nearPlane = 2.0f;
    state.fov = 1.0471976f;
    const auto* raw = reinterpret_cast<const unsigned char*>(&state);
    bytes.insert(bytes.end(), raw, raw + sizeof state);
}

// The viewpoint file as a run leaves it: viewpoints 1 and 3 stored, the others cleared.
std::vector<Mutator::Seed> ViewpointSeeds()
{
    Mutator::Seed seed{CControlledCamera::kStatesFileName, {}};
    for (int i = 0; i < CControlledCamera::kStateCount; ++i)
        PutRecord(seed.bytes, 10.0f * static_cast<float>(i), 5.0f, -20.0f, i == 1 || i == 3);
    return {seed};
}

// The camera reads and writes its file in the current directory: the campaign's folder while
// it lives (the driver's paths are relative to the directory the child started in).
CampaignVerdict ReadViewpoints(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    static SteeringUser user;
    char started[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, started);
    if (!SetCurrentDirectoryA(CampaignContext::Get().Folder().c_str()))
        return CampaignVerdict::Broken("cannot enter the campaign folder");
    CampaignContext::Get().WriteFile(CControlledCamera::kStatesFileName, input.bytes);
    CControlledCamera::SetInput(&user);
    CControlledCamera* camera = CControlledCamera::Instance(nullptr);
    bool stored = false;
    std::string broken;
    // The start, every stored viewpoint recalled, and a step of flying from each.
    for (int i = -1; i < CControlledCamera::kStateCount && broken.empty(); ++i) {
        if (i >= 0) {
            if (!camera->GetState(i).valid)
                continue;
            stored = true;
            camera->LoadState(i);
        }
        camera->UpdateProjection();
        camera->UpdateViewMatrix();
        camera->HandleInput();
        camera->UpdateViewMatrix();
        const D3DXVECTOR3& position = *camera->GetPosition();
        if (!IsFinite(camera->GetViewMatrix()) || !IsFinite(camera->GetProjectionMatrix()) ||
            !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
            !std::isfinite(camera->GetSpeed()))
            broken = i < 0 ? "the camera started with numbers that are not finite"
                           : "viewpoint " + std::to_string(i) + " gives numbers that are not finite";
    }
    CControlledCamera::ReleaseInstance();
    CControlledCamera::SetInput(nullptr);
    SetCurrentDirectoryA(started);
    if (!broken.empty())
        return CampaignVerdict::Broken(broken);
    return stored ? CampaignVerdict::Load() : CampaignVerdict::Refuse();
}

// The main pack, loaded once: the objects the name lists are matched against.
Scene* MainScene()
{
    static std::unique_ptr<Scene> scene;
    if (!scene) {
        IDirect3DDevice9* device = CampaignContext::Get().Device();
        if (!device)
            return nullptr;
        scene = std::make_unique<Scene>(device);
        scene->LoadScene("Ostrevane.SSS", nullptr);
    }
    return scene.get();
}

// The shipped lists; lists of patterns at the state bound and far past it (a repeat that
// compiles into tens of thousands of states, a literal of thousands of letters); and lists that
// once cost seconds: 30 KB of ".*" lines, each matching every object again, 540 lines at the
// state bound, and a leaves header of 4 MB.
std::vector<Mutator::Seed> NameListSeeds()
{
    std::vector<Mutator::Seed> seeds = SeedsFromData({"UnderwaterObjects.txt", "AbovewaterObjects.txt", "Leaves.txt"});
    const std::string patterns = "(.*){42}\n(.*){42}1\n(.*){12000}\n" + std::string(20000, 'F') + "\nFir01\n";
    std::string everything;
    while (everything.size() < 30000)
        everything += ".*\r\n";
    std::string atTheBound;
    for (int i = 0; i < 540; ++i)
        atTheBound += "(.*){42}\n";
    // Lines that cost seconds without a bound on a list's work (programs past the fast matcher's
    // memory, one near it, and many ranges repeated), after a line that lists objects.
    // Lines whose parse costs milliseconds (Unicode classes, folded Perl classes, either ending in
    // a syntax error), lines near the size over long names, and lines of long repeats.
    const std::string folded = HostilePatterns::FoldedAlternation();
    const std::string unicode = HostilePatterns::UnicodeAlternation();
    std::string repeated, nearTheSize, classes, optionalClasses, unicodeLines, unicodeRefused, foldedLines,
        foldedRefused, nested, dotAll;
    for (int i = 0; i < 1024; ++i) {
        repeated += "(?:.?){1000}\\x01\n";
        nearTheSize += "(?:.?){660}\\x01\n";
        classes += HostilePatterns::SparseClass() + "{500}\n";
        optionalClasses += "(?:" + HostilePatterns::SparseClass() + "?){500}\\x01\n";
        unicodeLines += unicode + "\n";
        unicodeRefused += unicode.substr(0, unicode.size() - 4) + "(\n";
        foldedLines += folded + "\n";
        foldedRefused += folded.substr(0, folded.size() - 3) + "|(\n";
        nested += "(?:(?:.?){20}x?){32}\\x01\n";
        dotAll += "(?s)(?:.*a.{600})+z?\n";
    }
    const std::pair<const char*, std::string> lists[] = {
        {"glow_objects.txt", patterns},
        {"Leaves.txt", "[Fir]\n" + patterns},
        {"glow_objects.txt", everything},
        {"Leaves.txt", "[Fir]\r\n" + everything},
        {"glow_objects.txt", atTheBound},
        {"Leaves.txt", "[Fir]\n" + atTheBound},
        {"Leaves.txt", "[Fir]\r\nFir01\r\n[" + std::string(4 << 20, 'T') + "]\r\nFir0.\r\n"},
        {"glow_objects.txt", "Fir0.\n" + repeated},
        {"glow_objects.txt", "Fir0.\n" + nearTheSize},
        {"glow_objects.txt", "Fir0.\n" + classes},
        {"Leaves.txt", "[Fir]\nFir0.\n" + nearTheSize},
        {"Leaves.txt", "[Fir]\nFir0.\n" + optionalClasses},
        {"glow_objects.txt", "Fir0.\n" + unicodeLines},
        {"Leaves.txt", "[Fir]\nFir0.\n" + unicodeLines},
        {"glow_objects.txt", "Fir0.\n" + unicodeRefused},
        {"glow_objects.txt", "Fir0.\n" + foldedLines},
        {"Leaves.txt", "[Fir]\nFir0.\n" + foldedRefused},
        {"glow_objects.txt", "Fir0.\n" + nested.substr(0, 114 * 25)},
        {"Leaves.txt", "[Fir]\nFir0.\n" + nested},
        {"glow_objects.txt", "Fir0.\n" + dotAll},
    };
    for (const auto& list : lists)
        seeds.push_back({list.first, std::vector<unsigned char>(list.second.begin(), list.second.end())});
    return seeds;
}

// Empty when every object is one the scene holds, listed once; else what is wrong.
std::string CheckListed(const std::vector<GeomObject*>& objects, Scene& scene, std::set<GeomObject*>* listed)
{
    for (GeomObject* object : objects) {
        if (!object || scene.FindGeomObject(object->GetName()) != object)
            return "an object the scene does not hold";
        if (!listed->insert(object).second)
            return "an object listed twice";
    }
    return {};
}

CampaignVerdict MatchNameList(const Mutator::Input& input, const std::vector<Mutator::Seed>& seeds)
{
    Scene* scene = MainScene();
    if (!scene)
        return CampaignVerdict::Broken("no main scene");
    const std::string& name = seeds[input.seed].name;
    CampaignContext::Get().Files().SetFile(name, input.bytes);
    const std::vector<GeomObject*> objects = LoadGeomObjectList(name, *scene);
    std::set<GeomObject*> listed;
    std::string broken = CheckListed(objects, *scene, &listed);
    if (!broken.empty())
        return CampaignVerdict::Broken(broken);
    // The leaves list is also read as sections of expressions, as the vegetation build reads it;
    // an object joins one section only.
    if (name == "Leaves.txt") {
        std::vector<LeavesSection> sections;
        LoadLeavesSections(name, *scene, &sections);
        std::set<GeomObject*> taken;
        for (const LeavesSection& section : sections) {
            broken = CheckListed(section.objects, *scene, &taken);
            if (!broken.empty())
                return CampaignVerdict::Broken("a leaves section holds " + broken);
        }
    }
    return objects.empty() ? CampaignVerdict::Refuse() : CampaignVerdict::Load();
}

CampaignVerdict LoadValuesFile(const Mutator::Input& input, const std::vector<Mutator::Seed>&)
{
    const std::string path = CampaignContext::Get().WriteFile("values.txt", input.bytes);
    TuningControl::TuningControl tuning;
    // A resource number the program does not hold: a file that is there is read, never replaced.
    const bool loaded = tuning.LoadValues(path.c_str(), 0x7F01, TuningControl::KeepDisabled);
    tuning.SetAllOpened(true);
    NullCanvas canvas;
    tuning.Draw(canvas, tuning.BuildDrawSettings("Tuning."));
    tuning.Save((CampaignContext::Get().Folder() + "values-saved.txt").c_str());
    return loaded ? CampaignVerdict::Load() : CampaignVerdict::Refuse();
}

} // namespace

void AddFileReaders(std::vector<CampaignReader>& readers)
{
    readers.push_back({"camera_states", "CControlledCamera::Instance, LoadState, HandleInput", &ViewpointSeeds,
                       &ReadViewpoints});
    readers.push_back({"name_lists",
                       "LoadTextLines and LoadGeomObjectList over the main scene, the leaves list's sections",
                       &NameListSeeds, &MatchNameList});
    readers.push_back({"values_file", "TuningControl::LoadValues (ReadFileLines), Draw, Save",
                       [] { return SeedsFromData({"values.txt"}); }, &LoadValuesFile});
}

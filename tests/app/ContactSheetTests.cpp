// The contact sheet of the assembled player: the host (ContactSheetHost.cpp) runs the scene
// application as the player runs it and photographs the scene from every camera of its director,
// and once with widescreen emulation, into one picture, with close looks at the skeleton, the
// chimney's smoke, the bonfire, the torch, a path's end and the swing. Every tile must show a scene (not a
// black or flat frame), the widescreen tile its own framing, and the close look at the
// bonfire from its side the fire's glow in its middle; the close look at a person the scripts
// posed shows its head above its chest, the head in skin colours and the chest in the cloth that
// person wears; and the director brings the camera close enough to the graveyard for the skeletons
// to rise from more than one position, each showing them; the swing's shots find a child riding
// it. The host's frames step the scene by a fixed 1/25 s, so its run is the same on a busy machine
// as on a quiet one: every test looks at one run, and each tile is taken at its frame's number of
// steps of scene time. A failure shows the host's own lines of its log and its skeleton list. The
// sheet stays in the test's working folder as "ContactSheet.png" for a person to look at.
#include "QuietHostSettings.h"
#include "PictureFile.h"
#include "ProgramRun.h"
#include "RealDevice.h"
#include "TempFolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Tile
{
    int x = 0, y = 0, width = 0, height = 0;
    std::string name;
};

int Brightest(uint32_t rgb)
{
    return static_cast<int>(std::max({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}));
}

// The host's run in the folder, with its log there and without sound and music; its exit code.
int RunHost(const std::string& folder)
{
    const QuietHostSettings quiet(folder);
    return ProgramRun::Run("contact_sheet_host.exe", "/s", folder);
}

// What the host's run says of itself: its own lines of the log ("Contact sheet: ...": each tile's
// frame and scene time, a wait in vain with what it saw, a failed capture), and the skeletons it
// counted.
std::string HostLines(const std::string& folder)
{
    std::istringstream log(ProgramRun::FileText(folder + "Ostrevane.log"));
    std::string lines, line;
    while (std::getline(log, line)) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line.find("Contact sheet:") != std::string::npos)
            lines += line + "\n";
    }
    return "the host's lines:\n" + lines + "its skeletons (position, near, in view):\n" +
           ProgramRun::FileText(folder + "ContactSheetSkeletons.txt");
}

// One run of the host for every test: its frames step the scene by a fixed step, so any run shows
// the same. Its folder lasts until the last test has read it.
class ContactSheet : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pFolder = new TempFolder("osv_contact_sheet_");
        s_ExitCode = RunHost(s_pFolder->Path());
    }
    static void TearDownTestSuite()
    {
        delete s_pFolder;
        s_pFolder = nullptr;
    }
    static const std::string& Folder() { return s_pFolder->Path(); }

    static TempFolder* s_pFolder;
    static int s_ExitCode;
};
TempFolder* ContactSheet::s_pFolder = nullptr;
int ContactSheet::s_ExitCode = -1;

// The share of the pixels within radius of (x, y), a square, that pass the check.
template <typename Check> double Share(const PictureFile& sheet, int x, int y, int radius, Check check)
{
    int passing = 0, all = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx, ++all) {
            const uint32_t rgb = sheet.At(x + dx, y + dy);
            passing += check(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                             static_cast<int>(rgb & 0xFF));
        }
    return static_cast<double>(passing) / all;
}

} // namespace

TEST_F(ContactSheet, EveryCameraAndCloseLookShowsTheSceneAndTheBonfireShowsFromItsSide)
{
    const std::string& folder = Folder();
    EXPECT_EQ(s_ExitCode, 0) << ProgramRun::FileText(folder + "Ostrevane.log");
    const std::string list = ProgramRun::FileText(folder + "ContactSheet.txt");
    ASSERT_NE(list.find("done"), std::string::npos) << list << ProgramRun::FileText(folder + "Ostrevane.log");
    EXPECT_TRUE(CopyFileA((folder + "ContactSheet.png").c_str(), "ContactSheet.png", FALSE));
    const std::string log = ProgramRun::FileText(folder + "Ostrevane.log");
    EXPECT_EQ(log.find("never stood risen"), std::string::npos)
        << "the skeleton's close look waited in vain; " << HostLines(folder);
    EXPECT_EQ(log.find("nobody rode the swing"), std::string::npos)
        << "a swing shot waited in vain; " << HostLines(folder);

    std::vector<Tile> tiles;
    std::istringstream lines(list);
    Tile tile;
    while (lines >> tile.x >> tile.y >> tile.width >> tile.height >> tile.name)
        tiles.push_back(tile);
    std::set<std::string> names;
    for (const Tile& each : tiles)
        names.insert(each.name);
    // The stand-in scene's director: six positions round the house, one animated camera.
    for (const char* name :
         {"Camera_d01_01", "Camera_d01_02", "Camera_d01_03", "Camera_d01_04", "Camera_d01_05", "Camera_d01_06",
          "Camera_t02_10_01", "Camera_d01_01_widescreen", "Bonfire_side", "Person_close", "Skeleton_close",
          "Chimney_smoke", "Bonfire_close", "Torch_close", "PathEnd_close", "Swing_Camera_d01_04",
          "Swing_Camera_d01_06"})
        EXPECT_EQ(names.count(name), 1u) << name << " in\n" << list;

    RealDevice device;
    ASSERT_TRUE(device.IsValid());
    const PictureFile sheet = PictureFile::Read(device, folder + "ContactSheet.png");
    ASSERT_GT(sheet.width, 0u);
    const Tile* plain = nullptr;
    const Tile* wide = nullptr;
    const Tile* fire = nullptr;
    for (const Tile& each : tiles) {
        ASSERT_LE(static_cast<UINT>(each.x + each.width), sheet.width) << each.name;
        ASSERT_LE(static_cast<UINT>(each.y + each.height), sheet.height) << each.name;
        // A scene, not a black or flat frame: many colours and some light.
        std::set<uint32_t> colours;
        long long sum = 0;
        for (int y = 0; y < each.height; ++y)
            for (int x = 0; x < each.width; ++x) {
                const uint32_t rgb = sheet.At(each.x + x, each.y + y);
                colours.insert(rgb);
                sum += Brightest(rgb);
            }
        const long long mean = sum / (static_cast<long long>(each.width) * each.height);
        EXPECT_GT(colours.size(), 200u) << each.name << "; " << HostLines(folder);
        EXPECT_GT(mean, 8) << each.name << "; " << HostLines(folder);
        if (each.name == "Camera_d01_01")
            plain = &each;
        if (each.name == "Camera_d01_01_widescreen")
            wide = &each;
        if (each.name == "Bonfire_side")
            fire = &each;
    }
    ASSERT_TRUE(plain && wide && fire);
    // Flame colours (bright, red over blue) fill much of the middle of the side view.
    int flame = 0, looked = 0;
    for (int y = fire->height / 4; y < fire->height * 3 / 4; ++y)
        for (int x = fire->width * 3 / 8; x < fire->width * 5 / 8; ++x, ++looked) {
            const uint32_t rgb = sheet.At(fire->x + x, fire->y + y);
            const int r = rgb >> 16 & 0xFF, b = rgb & 0xFF;
            flame += r > 150 && r > b + 60;
        }
    EXPECT_GT(flame * 5, looked) << flame << " flame pixels of " << looked;
    // The widescreen tile shows the first position again, framed wider than the plain tile.
    int differing = 0;
    for (int y = 0; y < plain->height; ++y)
        for (int x = 0; x < plain->width; ++x)
            differing += sheet.At(plain->x + x, plain->y + y) != sheet.At(wide->x + x, wide->y + y);
    EXPECT_GT(differing * 10, plain->width * plain->height);
    // On the host's 5:4 screen the emulated 16:10 picture stands between black bars of a tenth
    // of the height each (112 of 1024 rows).
    const int bar = wide->height / 10;
    int lit = 0;
    for (int y = 0; y < bar; ++y)
        for (int x = 0; x < wide->width; ++x)
            lit += (sheet.At(wide->x + x, wide->y + y) | sheet.At(wide->x + x, wide->y + wide->height - 1 - y)) != 0;
    EXPECT_EQ(lit, 0) << "lit pixels in the widescreen tile's bars";
    int inside = 0;
    for (int x = 0; x < wide->width; ++x)
        inside += sheet.At(wide->x + x, wide->y + wide->height / 5) != 0;
    EXPECT_GT(inside * 2, wide->width) << "the picture's sky below the bar";
}

TEST_F(ContactSheet, TheCloseLookShowsAPosedPersonsHeadAboveItsChestInItsColours)
{
    const std::string& folder = Folder();
    EXPECT_EQ(s_ExitCode, 0) << ProgramRun::FileText(folder + "Ostrevane.log");
    std::istringstream marks(ProgramRun::FileText(folder + "ContactSheetPerson.txt"));
    std::string name;
    float headX = 0, headY = 0, chestX = 0, chestY = 0;
    ASSERT_TRUE(marks >> name >> headX >> headY >> chestX >> chestY) << ProgramRun::FileText(folder + "Ostrevane.log");
    EXPECT_TRUE(CopyFileA((folder + "ContactSheet.png").c_str(), "ContactSheetPerson.png", FALSE));

    RealDevice device;
    ASSERT_TRUE(device.IsValid());
    const PictureFile sheet = PictureFile::Read(device, folder + "ContactSheet.png");
    ASSERT_GT(sheet.width, 0u);
    const int hx = static_cast<int>(headX), hy = static_cast<int>(headY);
    const int cx = static_cast<int>(chestX), cy = static_cast<int>(chestY);
    // Boxes about the size of the head: an arm in front of the face or chest, as some poses hold
    // it, covers only part of them.
    const int radius = std::max(2, (cy - hy) / 3);
    ASSERT_TRUE(std::min({hx, hy, cx, cy}) >= radius && static_cast<UINT>(std::max(hx, cx) + radius) < sheet.width &&
                static_cast<UINT>(std::max(hy, cy) + radius) < sheet.height)
        << headX << " " << headY << " " << chestX << " " << chestY;
    EXPECT_LT(hy + 5, cy) << "the head above the chest";
    const auto hex = [&](int x, int y) {
        std::ostringstream text;
        text << std::hex << (sheet.At(x, y) & 0xFFFFFF);
        return text.str();
    };

    // Skin: red over green over blue, warm but not a saturated cloth colour.
    const auto skin = [](int r, int g, int b) { return r > g && g > b && r - b > r / 5 && (g - b) * 10 < r * 4; };
    EXPECT_GE(Share(sheet, hx, hy, radius, skin), 0.2) << name << "'s head: " << hex(hx, hy);

    // Each person's cloth, by its strongest channels.
    const struct
    {
        const char* person;
        bool (*cloth)(int r, int g, int b);
    } people[] = {
        {"Son", [](int r, int g, int b) { return b > r + 15 && b > g + 5; }},
        {"Daughter", [](int r, int g, int b) { return r > g + 30 && b > g; }},
        {"Father", [](int r, int g, int b) { return g > r + 10 && g > b + 10; }},
        {"Mother", [](int r, int g, int b) { return r > b + 40 && (g - b) * 10 > r * 4; }},
    };
    bool known = false;
    for (const auto& person : people)
        if (name.rfind(person.person, 0) == 0) {
            known = true;
            const double cloth = Share(sheet, cx, cy, radius, person.cloth);
            EXPECT_GE(cloth, 0.3) << name << "'s chest: " << hex(cx, cy);
            EXPECT_GT(cloth, Share(sheet, cx, cy, radius, skin)) << name << "'s chest is cloth, not skin";
        }
    EXPECT_TRUE(known) << name;
}

TEST_F(ContactSheet, MoreThanOnePositionOfTheDirectorRaisesTheSkeletonsInItsView)
{
    const std::string& folder = Folder();
    EXPECT_EQ(s_ExitCode, 0) << ProgramRun::FileText(folder + "Ostrevane.log");
    const std::string list = ProgramRun::FileText(folder + "ContactSheetSkeletons.txt");
    std::istringstream lines(list);
    std::string position;
    int close = 0, seen = 0, positions = 0, raising = 0;
    while (lines >> position >> close >> seen) {
        ++positions;
        // Most of the five, risen, in the picture of each position that raises them.
        if (close > 0) {
            ++raising;
            EXPECT_GE(seen, 3) << position << " raises " << close << " skeletons and shows " << seen;
        }
    }
    EXPECT_EQ(positions, 6) << list;
    EXPECT_GE(raising, 2) << list;
}

// The host's frames each move the scene by 1/25 s of scene time however long they take to draw:
// every tile is taken at its frame's number times 0.04 s, tile after tile in the order of the
// sheet. On the system's clock a frame lasts as long as the machine takes to draw it.
TEST_F(ContactSheet, EveryTileIsTakenAtItsFramesNumberTimesAFixedStepOfSceneTime)
{
    const std::string& folder = Folder();
    const std::string list = ProgramRun::FileText(folder + "ContactSheet.txt");
    std::istringstream tiles(list);
    std::vector<std::string> names;
    Tile tile;
    while (tiles >> tile.x >> tile.y >> tile.width >> tile.height >> tile.name)
        names.push_back(tile.name);
    ASSERT_GE(names.size(), 17u) << list;

    std::istringstream log(ProgramRun::FileText(folder + "Ostrevane.log"));
    std::string line, wrong;
    size_t next = 0;
    unsigned long lastFrame = 0;
    while (std::getline(log, line)) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        const size_t at = line.find("Contact sheet: ");
        const size_t frameAt = line.find(" at frame ");
        if (at == std::string::npos || frameAt == std::string::npos)
            continue;
        const std::string name = line.substr(at + 15, frameAt - at - 15);
        unsigned long frame = 0;
        double seconds = -1.0;
        const bool read =
            std::sscanf(line.c_str() + frameAt, " at frame %lu, %lf s of scene time", &frame, &seconds) == 2;
        if (!read || next >= names.size() || name != names[next] || frame <= lastFrame ||
            std::fabs(seconds - frame * 0.04) > 0.0005)
            wrong += line + "\n";
        lastFrame = frame;
        ++next;
    }
    EXPECT_TRUE(wrong.empty()) << "tiles not at their frame's number times 0.04 s of scene time, or out of order:\n"
                               << wrong;
    EXPECT_EQ(next, names.size()) << HostLines(folder);
}

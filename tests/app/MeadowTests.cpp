// The assembled player's meadow at night: the host (MeadowHost.cpp) runs the scene application as
// the player runs it and looks north over the meadow, with the grass and again with the grass
// switched off. The grass grows from under the main camera to the house, it shows over the whole
// meadow in view, near and far, and where it stands it is no brighter than the ground it grows
// on. The pictures stay in the test's working folder for a person to look at.
#include "QuietHostSettings.h"
#include "PictureFile.h"
#include "ProgramRun.h"
#include "RealDevice.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

double Luminance(uint32_t rgb)
{
    return 0.299 * (rgb >> 16 & 0xFF) + 0.587 * (rgb >> 8 & 0xFF) + 0.114 * (rgb & 0xFF);
}

bool Differs(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 3)
            return true;
    return false;
}

} // namespace

TEST(Meadow, TheGrassFillsTheMeadowInViewAndIsNoBrighterThanItsGround)
{
    TempFolder folder("osv_meadow_");
    const QuietHostSettings quiet(folder.Path());
    EXPECT_EQ(ProgramRun::Run("meadow_host.exe", "/s", folder.Path()), 0)
        << ProgramRun::FileText(folder.Path() + "Ostrevane.log");
    const std::string report = ProgramRun::FileText(folder.Path() + "Meadow.txt");
    ASSERT_NE(report.find("done"), std::string::npos)
        << report << ProgramRun::FileText(folder.Path() + "Ostrevane.log");
    for (const char* picture : {"Meadow.png", "MeadowBare.png"})
        EXPECT_TRUE(CopyFileA((folder.Path() + picture).c_str(), picture, FALSE)) << picture;

    std::istringstream lines(report);
    std::string word;
    int fields = 0, after = -1;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    while (lines >> word) {
        if (word == "fields")
            lines >> fields;
        else if (word == "extent")
            lines >> x0 >> y0 >> x1 >> y1;
        else if (word == "after")
            lines >> after;
    }
    EXPECT_EQ(fields, 1) << report;
    EXPECT_EQ(after, 0) << "the generation value switches the grass off:\n" << report;
    // From behind the main camera, south of the house, to the house and beyond it.
    EXPECT_LE(y0, -34.0f) << report;
    EXPECT_GE(y1, 16.0f) << report;
    EXPECT_LE(x0, -20.0f) << report;
    EXPECT_GE(x1, 20.0f) << report;

    RealDevice device;
    ASSERT_TRUE(device.IsValid());
    const PictureFile grass = PictureFile::Read(device, folder.Path() + "Meadow.png");
    const PictureFile bare = PictureFile::Read(device, folder.Path() + "MeadowBare.png");
    ASSERT_GT(grass.width, 0u);
    ASSERT_EQ(grass.width, bare.width);
    ASSERT_EQ(grass.height, bare.height);

    // The meadow fills the picture below the house's foot (0.45 of the height down); the middle
    // columns leave out the pond on the left. Far: the band below the house's foot, 15 to 25
    // metres away; near: the lower half.
    const UINT left = grass.width / 5, right = grass.width * 4 / 5;
    const UINT farTop = grass.height * 46 / 100, farBottom = grass.height / 2;
    int farGrass = 0, farPixels = 0, nearGrass = 0, nearPixels = 0;
    double withGrass = 0, withoutGrass = 0;
    for (UINT y = farTop; y < grass.height; ++y)
        for (UINT x = left; x < right; ++x) {
            const bool differs = Differs(grass.At(x, y), bare.At(x, y));
            if (y < farBottom) {
                ++farPixels;
                farGrass += differs;
            } else if (y >= grass.height / 2) {
                ++nearPixels;
                nearGrass += differs;
            }
            if (differs) {
                withGrass += Luminance(grass.At(x, y));
                withoutGrass += Luminance(bare.At(x, y));
            }
        }
    EXPECT_GT(nearGrass * 3, nearPixels) << nearGrass << " of " << nearPixels << " near pixels show grass";
    EXPECT_GT(farGrass * 3, farPixels) << farGrass << " of " << farPixels << " far pixels show grass";
    const int covered = farGrass + nearGrass;
    ASSERT_GT(covered, 0);
    EXPECT_LE(withGrass / covered, withoutGrass / covered + 1.0)
        << "the grass's mean brightness against the ground's where it stands";
}

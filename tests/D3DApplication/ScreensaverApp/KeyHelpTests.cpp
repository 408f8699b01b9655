// The F1 help list on a stepped clock: rows building up and going away, the early hide and the
// keys ignored around it, the layout and colour of the rows, and bindings left out of the list.
#include "ScreensaverRegistry.h"
#include "TestSceneApp.h"

#include "CachedText.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char* const kLabels[] = {"F1", "W", "F", "M", "P", "S", "F9"};

// An application with the player's seven bindings on a 1024 x 768 back buffer, its help texts
// going to a fader over a clock the test sets.
class HelpRun
{
public:
    HelpRun()
    {
        app.m_pFrameClock = &clock;
        app.m_pTextFader = &fader;
        app.m_FpsLocked = false;
        app.m_d3dsdBackBuffer.Width = 1024;
        app.m_d3dsdBackBuffer.Height = 768;
        app.SetDefaultSettings();
        app.RegisterKeyBindings();
    }

    void PressAt(double time)
    {
        clock.Set(time);
        app.OnBoundKey(VK_F1);
    }
    // What one frame draws: the texts with their shadows.
    std::vector<TextItem> Frame(double time)
    {
        clock.Set(time);
        CachedText batch;
        fader.Draw(batch);
        return batch.GetItems();
    }
    bool RowShown(double time, int row)
    {
        const std::vector<TextItem> items = Frame(time);
        return std::any_of(items.begin(), items.end(), [&](const TextItem& item) { return item.text == kLabels[row]; });
    }

    ManualClock clock;
    TextFader fader{&clock};
    TestSceneApp app{"/s"};
};

class KeyHelp : public ::testing::Test
{
protected:
    void SetUp() override { m_Recording.Set("1"); }

    RegistryValueGuard m_Recording{kMakerKey, "EnableVideoRecording"};
};

} // namespace

TEST_F(KeyHelp, RowsBuildUpFromTheTopAndGoAwayFromTheBottom)
{
    HelpRun run;
    ASSERT_EQ(run.app.GetKeyBindings().size(), 7u);
    run.PressAt(0.0);
    EXPECT_EQ(run.fader.GetItems().size(), 14u);
    struct Case
    {
        double time;
        int row;
        bool shown;
    };
    // In time order: a frame drops the texts that have ended.
    const Case cases[] = {{0.05, 0, true}, {0.35, 3, true},  {0.55, 6, false}, {0.65, 6, true},
                          {6.05, 6, true}, {6.15, 6, false}, {6.95, 0, true},  {7.05, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(run.RowShown(c.time, c.row), c.shown) << "row " << c.row << " at " << c.time;
    EXPECT_TRUE(run.fader.GetItems().empty()) << "finished texts are dropped";
}

TEST_F(KeyHelp, ARowFadesOutOverItsLastQuarterSecondInsteadOfVanishing)
{
    HelpRun run;
    run.PressAt(0.0);
    // The first row lasts 7 s; its key label and the label's shadow carry the row's alpha.
    const auto alpha = [&run](double time) {
        float found = -1.0f;
        for (const TextItem& item : run.Frame(time))
            if (item.text == kLabels[0])
                found = item.colour[3];
        return found;
    };
    EXPECT_FLOAT_EQ(alpha(3.0), 1.0f) << "fully shown in the middle";
    float previous = 1.0f;
    for (const double time : {6.80, 6.88, 6.96}) {
        const float now = alpha(time);
        EXPECT_GT(now, 0.0f) << "still drawn at " << time;
        EXPECT_LT(now, previous) << "fading at " << time;
        previous = now;
    }
}

TEST_F(KeyHelp, ASecondF1HidesOnlyAFullyShownList)
{
    struct Case
    {
        double second;
        bool hides;
    };
    const Case cases[] = {{0.9, false}, {1.0, true}, {5.6, true}, {5.8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        HelpRun run;
        run.PressAt(0.0);
        run.PressAt(c.second);
        EXPECT_EQ(run.fader.GetItems().size(), 14u) << "no second list";
        // Hidden: the last row ends 0.15 s after the key, the first 1.05 s after it.
        EXPECT_EQ(run.RowShown(c.second + 0.1, 6), true);
        EXPECT_EQ(run.RowShown(c.second + 0.2, 6), !c.hides && c.second + 0.2 < 6.1);
        EXPECT_EQ(run.RowShown(c.second + 1.0, 0), true);
        EXPECT_EQ(run.RowShown(c.second + 1.1, 0), !c.hides);
    }
}

TEST_F(KeyHelp, AfterAHideTheKeyWaitsUntilTheListIsGoneAndThenShowsItAgain)
{
    HelpRun run;
    run.PressAt(0.0);
    run.PressAt(1.0);
    run.PressAt(1.5);
    EXPECT_EQ(run.fader.GetItems().size(), 14u) << "ignored while the list goes away";
    run.Frame(2.1);
    EXPECT_TRUE(run.fader.GetItems().empty());
    run.PressAt(2.1);
    EXPECT_EQ(run.fader.GetItems().size(), 14u);
    EXPECT_TRUE(run.RowShown(2.2, 0));
}

TEST_F(KeyHelp, RowsAreLaidOutOnTheBackBufferInTheLogoColour)
{
    HelpRun run;
    TestSceneApp& app = run.app;
    *app.m_Tuning.GetLiveValue("LogoColorR") = 300.0f;
    *app.m_Tuning.GetLiveValue("LogoColorG") = 255.0f;
    *app.m_Tuning.GetLiveValue("LogoColorB") = 0.0f;
    app.m_d3dsdBackBuffer.Width = 1920;
    app.m_d3dsdBackBuffer.Height = 1080;
    app.m_TextScale = 1.25f;
    run.PressAt(0.0);
    const std::vector<TextItem> items = run.Frame(3.0);
    ASSERT_EQ(items.size(), 28u);
    // Row 1: shadow of the key label, the label, shadow of the description, the description.
    EXPECT_EQ(items[4].text, "W");
    EXPECT_FLOAT_EQ(items[4].x, 69.5f);
    EXPECT_FLOAT_EQ(items[4].y, 140.5f + 23.0f);
    EXPECT_FLOAT_EQ(items[4].colour[0], 0.0f);
    EXPECT_EQ(items[6].text, "- Widescreen emulation");
    EXPECT_FLOAT_EQ(items[6].x, 106.5f);
    EXPECT_FLOAT_EQ(items[5].x, 68.5f) << "moved up and left by the shadow offset";
    EXPECT_FLOAT_EQ(items[5].y, 162.5f);
    EXPECT_NEAR(items[5].colour[0], 44.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(items[5].colour[1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(items[5].colour[3], 1.0f);
    EXPECT_FLOAT_EQ(items[5].scale, 1.25f);
    EXPECT_EQ(app.GetHelpTextAlpha(), 255);

    run.Frame(0.1);
    EXPECT_NEAR(app.GetHelpTextAlpha(), 102, 1) << "fading in over 0.25 s";
}

TEST_F(KeyHelp, ABindingWithoutDescriptionActsButIsNotListed)
{
    HelpRun run;
    TestSceneApp& app = run.app;
    int runs = 0;
    app.AddKeyBinding(
        'Z', 0, WM_KEYDOWN, "Z", "",
        [&](std::intptr_t parameter) {
            runs += parameter == 'Z';
            return true;
        },
        'Z');
    app.m_FirstFrameRendered = true;
    app.OnKey(nullptr, WM_KEYDOWN, 'Z', 0);
    EXPECT_EQ(runs, 1);
    run.PressAt(0.0);
    const std::vector<TextItem> items = run.Frame(3.0);
    EXPECT_EQ(items.size(), 28u);
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const TextItem& item) { return item.text == "Z"; }));
}

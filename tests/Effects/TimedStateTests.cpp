/*
 * Checks a timed state cycler against a hand-set clock, and a blender that turns transition
 * progress into a mix of per-state values. A listener records what the cycler reports as text.
 * Each fixture test calls SeedFirstPick before Make when the first state matters, builds the
 * cycler with Make, and may bind it to a tuning store with LoadTuning. It then steps time with At,
 * which sets the clock, runs one Update and drains that update's events.
 */
#include "StateValueBlender.h"
#include "TimedStateCycler.h"

#include "ManualClock.h"
#include "TuningControl/TuningControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes what it hears as "enter i" and "i>j p".
class RecordingListener : public TimedStateListener
{
public:
    // The tests compare against these exact strings, so OnTransition(1, 0, 0.25f) must give "1>0
    // 0.25".
    void OnStateEntered(int index) override { events.push_back("enter " + std::to_string(index)); }
    void OnTransition(int from, int to, float progress) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d>%d %.2f", from, to, progress);
        events.push_back(text);
    }
    // Swapping hands over everything heard since the last Take and leaves events empty, so each At
    // returns only its own update's events.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }
    std::vector<std::string> events;
};

// Stores a tuning value and tells its links, as the values file and the editor do.
void SetTuning(::TuningControl::TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetLiveValue(path) = value;
    tuning.NotifyChanged(path);
}

// Seeds rand() so that the cycler's first pick, rand() % 2, is the given state.
void SeedFirstPick(int state)
{
    // Tries seeds 1, 2, and so on until the first rand() has the wanted parity, then seeds again
    // with the same value so that the next rand() gives that first number.
    for (unsigned seed = 1;; ++seed) {
        std::srand(seed);
        if (std::rand() % 2 == state) {
            std::srand(seed);
            return;
        }
    }
}

class TimedStateTest : public ::testing::Test
{
protected:
    // Moves the frame clock to the time and updates the cycler once.
    std::vector<std::string> At(double time)
    {
        m_Clock.Set(time);
        m_Cycler->Update();
        return m_Listener.Take();
    }
    void Make(const std::vector<std::string>& states)
    {
        // reset destroys any earlier cycler, so a test may call Make in a loop. The same listener
        // is added after the states each time.
        m_Cycler.reset(new TimedStateCycler(&m_Clock));
        for (const std::string& state : states)
            m_Cycler->AddState(state);
        m_Cycler->AddListener(&m_Listener);
    }
    using Events = std::vector<std::string>;

    ManualClock m_Clock;
    RecordingListener m_Listener;
    std::unique_ptr<TimedStateCycler> m_Cycler;
};

// Ten gets 10 s but only 5 s on its first visit. At 5.0 the transition starts silently and, with
// transition time 0, ends at the next update. Twenty keeps the 20 s default, so the next switch is
// at 5 + 20 = 25, and Ten then lasts to 35.
TEST_F(TimedStateTest, TheFirstStateIsHeldHalfItsTimeFromCreationThenFullTimesInTurn)
{
    SeedFirstPick(0);
    Make({"Ten", "Twenty"});
    ::TuningControl::TuningControl tuning;
    m_Cycler->LoadTuning(tuning, "States");
    SetTuning(tuning, "States.States.Ten.Time", 10.0f);
    EXPECT_EQ(m_Cycler->GetTransitionTime(), 0.0f);
    EXPECT_EQ(At(0.0), Events({"enter 0"}));
    EXPECT_EQ(At(4.9), Events());
    EXPECT_EQ(At(5.0), Events()) << "the transition starts untold";
    EXPECT_TRUE(m_Cycler->IsTransitioning());
    EXPECT_EQ(At(5.0), Events({"enter 1"})) << "transition time 0: over on the next update, no progress";
    EXPECT_EQ(At(24.9), Events());
    EXPECT_EQ(At(25.0), Events());
    EXPECT_EQ(At(25.0), Events({"enter 0"}));
    EXPECT_EQ(At(34.9), Events()) << "the first state's full 10 s at its later visits";
    EXPECT_EQ(At(35.0), Events());
    EXPECT_EQ(At(35.0), Events({"enter 1"}));
}

// B is held half of 20 s, and progress is (time - 10) / 4: 11 gives 0.25 and 13 gives 0.75. At
// 14.5 progress is past 1, so an entry is reported instead. A's 20 s count from that update,
// giving 14.5 + 20 = 34.5.
TEST_F(TimedStateTest, TransitionsReportProgressButNeverProgressOne)
{
    SeedFirstPick(1);
    Make({"A", "B"});
    ::TuningControl::TuningControl tuning;
    m_Cycler->LoadTuning(tuning, "States");
    SetTuning(tuning, "States.TransitionTime", 4.0f);
    EXPECT_EQ(At(0.0), Events({"enter 1"}));
    EXPECT_EQ(At(10.0), Events()) << "half of the tuning default of 20 s";
    EXPECT_EQ(At(11.0), Events({"1>0 0.25"}));
    EXPECT_EQ(At(13.0), Events({"1>0 0.75"}));
    EXPECT_EQ(At(14.5), Events({"enter 0"}));
    EXPECT_EQ(At(34.4), Events());
    EXPECT_EQ(At(34.5), Events());
    EXPECT_EQ(At(34.5), Events({"0>1 0.00"}));
}

// Without tuning, updates come every 6 s. The index is read from "enter N" past its six leading
// characters, and the order wraps from the last state to the first.
TEST_F(TimedStateTest, ThreeStatesStartingAtTheSecondCycleSecondThirdFirst)
{
    SeedFirstPick(1);
    Make({"A", "B", "C"});
    std::vector<int> entered;
    for (int i = 0; i < 40; ++i) {
        for (const std::string& event : At(i * 6.0))
            entered.push_back(std::stoi(event.substr(6)));
    }
    ASSERT_GE(entered.size(), 4u);
    EXPECT_EQ(std::vector<int>(entered.begin(), entered.begin() + 4), std::vector<int>({1, 2, 0, 1}));
}

TEST_F(TimedStateTest, FewerThanTwoStatesDoNothing)
{
    for (const std::vector<std::string>& states : {std::vector<std::string>(), std::vector<std::string>{"Only"}}) {
        Make(states);
        EXPECT_EQ(At(0.0), Events());
        EXPECT_EQ(At(100.0), Events());
        EXPECT_EQ(m_Cycler->GetCurrentState(), -1);
    }
}

// Both prefixes register the same three keys. Loading replaces a state's 10 s hold with the 20 s
// tuning default.
TEST_F(TimedStateTest, PrefixesWithAndWithoutTheDotGiveTheSameKeys)
{
    for (const char* prefix : {"States", "States."}) {
        SCOPED_TRACE(prefix);
        Make({"Snow", "NoSnow"});
        ::TuningControl::TuningControl tuning;
        m_Cycler->LoadTuning(tuning, prefix);
        EXPECT_TRUE(tuning.HasParameter("States.TransitionTime"));
        EXPECT_TRUE(tuning.HasParameter("States.States.Snow.Time"));
        EXPECT_TRUE(tuning.HasParameter("States.States.NoSnow.Time"));
        EXPECT_EQ(m_Cycler->GetStates()[0].holdTime, 20.0f) << "the tuning default replaces 10 s";
        SetTuning(tuning, "States.States.Snow.Time", 300.0f);
        SetTuning(tuning, "States.TransitionTime", 180.0f);
        EXPECT_EQ(m_Cycler->GetStates()[0].holdTime, 300.0f);
        EXPECT_EQ(m_Cycler->GetTransitionTime(), 180.0f);
    }
}

// The value is from × (1 - progress) + to × progress, with an unset state counting as 0. For
// example, 3>2 at 0.5 gives 8 × 0.5 + 0 = 4. The first OnTransition comes before SetCallback.
TEST(StateValueBlender, BlendsTheTwoStatesValues)
{
    StateValueBlender blender;
    std::vector<float> handed;
    blender.OnTransition(0, 1, 0.5f);
    blender.SetCallback([&handed](float value) { handed.push_back(value); });
    blender.SetValue(0, 0.0f);
    blender.SetValue(1, 1.0f);
    blender.SetValue(3, 8.0f);
    struct Case
    {
        int from, to;
        float progress;
        float value;
    };
    const std::vector<Case> cases = {
        {0, 1, 0.25f, 0.25f},
        {1, 0, 0.25f, 0.75f},
        {3, 2, 0.5f, 4.0f} /* state 2 has no value: 0 */,
        {1, 3, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
        blender.OnTransition(c.from, c.to, c.progress);
    std::vector<float> expected;
    for (const Case& c : cases)
        expected.push_back(c.value);
    EXPECT_EQ(handed, expected) << "nothing was handed before the callback was set";
}

// Snow (1) is held 10 s, and the 2 s fade gives 1 × (1 - p) at 10.5, 11.0 and 11.5. The silent
// start at 10.0 and the entry at 12.0 hand no value.
TEST_F(TimedStateTest, ABlenderListeningToACyclerFadesBetweenStates)
{
    SeedFirstPick(0);
    Make({"Snow", "NoSnow"});
    StateValueBlender blender;
    blender.SetValue(0, 1.0f);
    std::vector<float> amounts;
    blender.SetCallback([&amounts](float value) { amounts.push_back(value); });
    m_Cycler->AddListener(&blender);
    ::TuningControl::TuningControl tuning;
    m_Cycler->LoadTuning(tuning, "States");
    SetTuning(tuning, "States.TransitionTime", 2.0f);
    for (const double time : {0.0, 10.0, 10.5, 11.0, 11.5, 12.0})
        At(time);
    EXPECT_EQ(amounts, std::vector<float>({0.75f, 0.5f, 0.25f}));
}

} // namespace

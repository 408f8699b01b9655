// The worker thread base with real threads: a wake that arrives before the worker parks is
// kept, and ending the thread returns whether the worker is parked, resting or never started.
#include "ProgramRun.h"
#include "ThreadImpl.h"

#include "SoundPlatform.h"

#include <gtest/gtest.h>

namespace {

// A bound on waits for what must come, not a pace: a loaded machine may take its time.
constexpr DWORD kBoundMs = ProgramRun::kDefaultWaitMs;

// Each pass signals its number, waits for the test's gate and then parks (or rests).
class GatedWorker : public CThreadImpl
{
public:
    GatedWorker()
        : passDone(CreateEventA(nullptr, FALSE, FALSE, nullptr)), gate(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~GatedWorker() override
    {
        EndThread();
        CloseHandle(passDone);
        CloseHandle(gate);
    }

    HANDLE passDone;
    HANDLE gate;
    std::atomic<int> passes{0};
    bool rest = false;

protected:
    DWORD Run() override
    {
        for (;;) {
            ++passes;
            SetEvent(passDone);
            WaitForSingleObject(gate, kBoundMs);
            if (!(rest ? Rest(INFINITE) : Park()))
                return 0;
        }
    }
};

} // namespace

TEST(ThreadImpl, AWakeBeforeTheWorkerParksIsKept)
{
    SetSoundPlatform(nullptr);
    GatedWorker worker;
    ASSERT_NE(worker.GetThreadHandle(), nullptr);

    worker.Wake();
    ASSERT_EQ(WaitForSingleObject(worker.passDone, kBoundMs), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(worker.passes.load(), 1);

    // The wake comes while the worker is still busy with its pass; it parks only afterwards.
    worker.Wake();
    SetEvent(worker.gate);
    ASSERT_EQ(WaitForSingleObject(worker.passDone, kBoundMs), DWORD(WAIT_OBJECT_0)) << "the early wake was lost";
    EXPECT_EQ(worker.passes.load(), 2);
    SetEvent(worker.gate);
}

TEST(ThreadImpl, EndingReturnsForParkedRestingAndNeverStartedWorkers)
{
    SetSoundPlatform(nullptr);
    {
        GatedWorker neverStarted;
    }
    GatedWorker parked;
    parked.Wake();
    ASSERT_EQ(WaitForSingleObject(parked.passDone, kBoundMs), DWORD(WAIT_OBJECT_0));
    SetEvent(parked.gate);

    GatedWorker resting;
    resting.rest = true;
    resting.Wake();
    ASSERT_EQ(WaitForSingleObject(resting.passDone, kBoundMs), DWORD(WAIT_OBJECT_0));
    SetEvent(resting.gate);

    parked.EndThread();
    resting.EndThread();
    EXPECT_EQ(parked.GetThreadHandle(), nullptr);
    EXPECT_EQ(resting.GetThreadHandle(), nullptr);
    EXPECT_EQ(parked.passes.load(), 1);
    EXPECT_EQ(resting.passes.load(), 1);
}

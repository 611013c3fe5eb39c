/*
 * Exercises LibThread::OvThread from its owner's side. A Looper body loops while the handle
 * reports running and counts starts, overlapping bodies and steps. From those counts the tests
 * check that Stop waits for the body to return, that a body may stop itself or delete its own
 * handle, and that Start waits out a lingering body before a new run. A NiceProbe body reads its
 * own nice value, so the last two tests can compare the priority codes given to an OvThread_Win
 * with the process's nice value plus an offset. Every wait goes through WaitUntil, so a broken
 * handle fails a test instead of hanging it.
 */
#include "Tool/Thread/ovthread.h"

#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// An owner whose body loops while its thread runs and records what a test checks.
class Looper {
public:
    // The handle under test; the tests start it with this Looper as owner and Loop as body.
    LibThread::OvThread thread;
    std::atomic<int> steps{0};
    std::atomic<int> bodiesStarted{0};
    std::atomic<int> bodiesActive{0};
    // Highest value bodiesActive has reached; 1 at the end proves no two bodies ever overlapped.
    std::atomic<int> mostBodiesActive{0};
    std::atomic<bool> bodyEnded{false};
    // When set, the body calls Stop on its own handle at its third step.
    std::atomic<bool> stopItselfAtStep{false};
    std::atomic<bool> selfStopReturned{false};
    std::atomic<bool> endAtOnce{false};

    // Loops until stopped (or not at all with endAtOnce); lingers after the stop so that a
    // waiting Stop is seen to wait.
    void Loop()
    {
        Enter();
        // IsRunning is read on each pass, so after a Stop the body leaves at its next look; with
        // endAtOnce it returns without taking a single step.
        while (!endAtOnce && thread.IsRunning()) {
            // The count is bumped before the check, so after a self-stop steps stays at exactly 3
            // once the loop sees the stop.
            if (++steps == 3 && stopItselfAtStep) {
                thread.Stop();
                selfStopReturned = true;
            }
            std::this_thread::sleep_for(1ms);
        }
        // Lingering after the loop makes a Stop that returns too early visible: bodyEnded would
        // still be false.
        std::this_thread::sleep_for(50ms);
        Leave();
    }

private:
    void Enter()
    {
        // Cleared on entry so a test sees the end of this run, not of the one before.
        bodyEnded = false;
        ++bodiesStarted;
        const int active = ++bodiesActive;
        int most = mostBodiesActive;
        // Raises mostBodiesActive to active unless a larger value is already stored; a failed
        // compare_exchange_weak reloads most, and the loop ends once most is at least active.
        while (active > most && !mostBodiesActive.compare_exchange_weak(most, active)) {
        }
    }
    void Leave()
    {
        --bodiesActive;
        bodyEnded = true;
    }
};

int ThreadNice(pid_t thread)
{
    // getpriority may legitimately return -1, so errno is cleared first to tell that value from a
    // failure.
    errno = 0;
    // On Linux a thread id given with PRIO_PROCESS names that single thread, so this reads one
    // thread's nice value.
    return getpriority(PRIO_PROCESS, id_t(thread));
}

int ProcessNiceWith(int offset)
{
    // Clamped to the nice range -20..19: with the process at nice 15, an offset of 10 gives 19,
    // not 25.
    return std::clamp(ThreadNice(getpid()) + offset, -20, 19);
}

}  // namespace

TEST(OvThread, StopWaitsUntilTheBodyHasReturnedAndTheThreadRestarts)
{
    Looper owner;
    for (int run = 1; run <= 20; ++run) {
        ASSERT_TRUE(owner.thread.Start(&owner, &Looper::Loop));
        EXPECT_TRUE(owner.thread.IsRunning());
        // Waiting for one step past this count makes sure the new body really ran before it is
        // stopped.
        const int before = owner.steps;
        ASSERT_TRUE(WaitUntil([&] { return owner.steps > before; }));
        owner.thread.Stop();
        // True only if Stop waited out the body's 50 ms linger.
        EXPECT_TRUE(owner.bodyEnded);
        EXPECT_FALSE(owner.thread.IsRunning());
    }
    EXPECT_EQ(owner.bodiesStarted, 20);
    EXPECT_EQ(owner.mostBodiesActive, 1);
}

TEST(OvThread, StopOnANeverStartedHandleReturnsAtOnceAndTwiceIsHarmless)
{
    LibThread::OvThread thread;
    thread.Stop();
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(OvThread, StartTwiceBeginsOneThread)
{
    Looper owner;
    ASSERT_TRUE(owner.thread.Start(&owner, &Looper::Loop));
    // A Start while already running still reports success but must not begin a second body.
    EXPECT_TRUE(owner.thread.Start(&owner, &Looper::Loop));
    ASSERT_TRUE(WaitUntil([&] { return owner.steps > 5; }));
    owner.thread.Stop();
    EXPECT_EQ(owner.bodiesStarted, 1);
}

TEST(OvThread, StopFromTheBodyReturnsAtOnceAndTheBodyEndsAtItsNextLook)
{
    Looper owner;
    owner.stopItselfAtStep = true;
    owner.thread.Start(&owner, &Looper::Loop);  // false when the body has stopped itself already
    ASSERT_TRUE(WaitUntil([&] { return owner.bodyEnded.load(); }));
    EXPECT_TRUE(owner.selfStopReturned);
    // Exactly 3: the body saw its own stop at the next look and took no fourth step.
    EXPECT_EQ(owner.steps, 3);
    EXPECT_FALSE(owner.thread.IsRunning());

    // The owner's own stop afterwards is harmless, and a new run begins.
    owner.thread.Stop();
    owner.stopItselfAtStep = false;
    ASSERT_TRUE(owner.thread.Start(&owner, &Looper::Loop));
    ASSERT_TRUE(WaitUntil([&] { return owner.steps > 3; }));
    owner.thread.Stop();
    EXPECT_EQ(owner.bodiesStarted, 2);
}

TEST(OvThread, OwnerStopRightAfterASelfStopWaitsForTheBody)
{
    // A fresh owner each round repeats the race between the owner's Stop and the lingering body.
    for (int round = 0; round < 20; ++round) {
        Looper owner;
        owner.stopItselfAtStep = true;
        owner.thread.Start(&owner, &Looper::Loop);
        ASSERT_TRUE(WaitUntil([&] { return owner.selfStopReturned.load(); }));
        owner.thread.Stop();  // the body still lingers: this must wait for it
        EXPECT_TRUE(owner.bodyEnded);
    }
}

TEST(OvThread, RestartRightAfterASelfStopNeverRunsTwoBodies)
{
    Looper owner;
    for (int round = 0; round < 10; ++round) {
        // Reset each round so the self-stop fires again at step 3 of the new run.
        owner.selfStopReturned = false;
        owner.steps = 0;
        owner.stopItselfAtStep = true;
        owner.thread.Start(&owner, &Looper::Loop);
        ASSERT_TRUE(WaitUntil([&] { return owner.selfStopReturned.load(); }));
        owner.stopItselfAtStep = false;
        ASSERT_TRUE(owner.thread.Start(&owner, &Looper::Loop));  // waits for the lingering body first
        owner.thread.Stop();
    }
    // Each round runs a self-stopping body and a restarted one, 2 × 10 = 20 bodies, and none
    // overlap.
    EXPECT_EQ(owner.mostBodiesActive, 1);
    EXPECT_EQ(owner.bodiesStarted, 20);
}

TEST(OvThread, StopAfterARunEndedByItselfWaitsForTheNextRun)
{
    Looper owner;
    owner.endAtOnce = true;
    owner.thread.Start(&owner, &Looper::Loop);
    // Both conditions: the body has returned and the handle has noticed that its run ended.
    ASSERT_TRUE(WaitUntil([&] { return owner.bodyEnded && !owner.thread.IsRunning(); }));

    owner.endAtOnce = false;
    // A run that ended by itself must not block the next Start.
    ASSERT_TRUE(owner.thread.Start(&owner, &Looper::Loop));
    ASSERT_TRUE(WaitUntil([&] { return owner.steps > 0; }));
    owner.thread.Stop();
    EXPECT_TRUE(owner.bodyEnded);
}

namespace {

// Deletes itself (and with it the handle of its own thread) from its body.
class SelfDeleting {
public:
    explicit SelfDeleting(std::atomic<bool>* done) : m_done(done) {}
    LibThread::OvThread thread;
    std::atomic<bool> go{false};
    void Body()
    {
        while (!go)
            std::this_thread::sleep_for(1ms);
        // Copied to a local first, since the member is gone once the object is deleted.
        std::atomic<bool>* done = m_done;
        // Destroys the handle from its own thread; the thread must carry on without it.
        delete this;
        std::this_thread::sleep_for(10ms);
        done->store(true);
    }

private:
    std::atomic<bool>* m_done;
};

}  // namespace

TEST(OvThread, BodyThatDestroysItsOwnHandleEndsOnItsOwn)
{
    std::atomic<bool> done{false};
    auto* owner = new SelfDeleting(&done);
    ASSERT_TRUE(owner->thread.Start(owner, &SelfDeleting::Body));
    // The body waits for this flag, so it deletes its owner only after Start has returned.
    owner->go = true;
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    std::this_thread::sleep_for(20ms);  // let the detached thread finish before the process checks for leaks
}

namespace {

// Reports its thread's nice value once the test lets it look.
class NiceProbe {
public:
    std::atomic<bool> look{false};
    std::atomic<bool> release{false};
    // INT_MIN marks the value as not read yet; a nice value is never that low.
    std::atomic<int> nice{INT_MIN};
    std::atomic<pid_t> tid{0};

    void Body()
    {
        // Published first so a test can read the thread's nice value from outside before the probe
        // looks.
        tid = gettid();
        while (!look)
            std::this_thread::sleep_for(1ms);
        nice = ThreadNice(gettid());
        // Keeps the thread alive until the test is done with it.
        while (!release)
            std::this_thread::sleep_for(1ms);
    }
};

int NiceAtStartWith(int32_t code)
{
    NiceProbe probe;
    // The platform class is built directly so a priority code can be set before Start.
    auto imp = std::make_shared<LibThread::OvThread_Win<NiceProbe>>(&probe, &NiceProbe::Body);
    // Before Start the code is only stored; it must take effect when the thread begins.
    EXPECT_TRUE(imp->SetPriority(code));
    EXPECT_EQ(imp->GetPriority(), code);
    EXPECT_TRUE(imp->Start());
    probe.look = true;
    EXPECT_TRUE(WaitUntil([&] { return probe.nice != INT_MIN; }));
    probe.release = true;
    imp->Stop();
    return probe.nice;
}

}  // namespace

TEST(OvThread, PriorityCodeSetBeforeStartAppliesWhenTheThreadStarts)
{
    // The tests expect code 0 to give the process's nice plus 10, code 1 plus 5, and code 7 the
    // process's own value.
    EXPECT_EQ(NiceAtStartWith(0), ProcessNiceWith(10));
    EXPECT_EQ(NiceAtStartWith(1), ProcessNiceWith(5));
    EXPECT_EQ(NiceAtStartWith(7), ProcessNiceWith(0));
    // Raising needs the right to do so; without it the thread keeps the process's priority.
    const int highest = NiceAtStartWith(4);
    EXPECT_TRUE(highest == ProcessNiceWith(-10) || highest == ProcessNiceWith(0)) << highest;
}

TEST(OvThread, SetPriorityOnARunningThreadReportsWhetherTheSystemTookIt)
{
    NiceProbe probe;
    auto imp = std::make_shared<LibThread::OvThread_Win<NiceProbe>>(&probe, &NiceProbe::Body);
    ASSERT_TRUE(imp->Start());
    ASSERT_TRUE(WaitUntil([&] { return probe.tid != 0; }));

    EXPECT_TRUE(imp->SetPriority(0));  // lowering is always allowed
    EXPECT_EQ(ThreadNice(probe.tid), ProcessNiceWith(10));

    const bool raised = imp->SetPriority(4);
    EXPECT_EQ(imp->GetPriority(), 4);  // stored either way
    // A refused raise leaves the thread at the nice value that code 0 gave it just before.
    EXPECT_EQ(ThreadNice(probe.tid), raised ? ProcessNiceWith(-10) : ProcessNiceWith(10));

    // Both gates are opened so the body returns and Stop does not wait forever.
    probe.look = true;
    probe.release = true;
    imp->Stop();
    EXPECT_FALSE(imp->IsRunning());
    EXPECT_TRUE(imp->SetPriority(3));  // not running: only stored
    EXPECT_EQ(imp->GetPriority(), 3);
}

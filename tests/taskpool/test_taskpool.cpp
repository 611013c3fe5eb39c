/*
 * Tests of the task pool: each test gives owners tasks whose steps it chooses, starts them on a
 * CTaskThreadPool and, polling with WaitUntil, checks how many workers the pool keeps, the order
 * in which tasks take turns, that one task's steps never overlap, and how Stop, RequestStop,
 * StopAll and owner deletion interact with a step in progress. Stepper counts steps and concurrent
 * entries, and Gate holds a step until the test opens it, so a test can pin a worker inside a
 * step. Link pairs two tasks, and its supervisor stops both from inside its own step.
 */
#include "Tool/TaskPool/taskthreadpool.h"

#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Holds steps until the test opens it.
class Gate {
public:
    void Open() { m_open = true; }
    // Sleeps in 1 ms slices with no time-out, so a step blocked here keeps its worker busy until
    // Open; a test must open every gate a step waits at before the task is stopped.
    void Pass() const
    {
        while (!m_open)
            std::this_thread::sleep_for(1ms);
    }

private:
    std::atomic<bool> m_open{false};
};

// An owner with one task whose step the test chooses; it counts steps and how many run at
// once. The task is declared last, so it is stopped before anything its step touches goes.
class Stepper {
public:
    using Step = std::function<bool(Stepper&)>;

    explicit Stepper(Step step) : m_step(std::move(step)) {}

    // Runs on a pool worker. Both counters are raised before the chosen step runs, so a test that
    // sees active == 1 knows the step has entered.
    bool DoStep()
    {
        ++steps;
        // A value above 1 means two workers are inside the same task at once; overlapped stays
        // true once set.
        if (++active > 1)
            overlapped = true;
        struct Leave {
            std::atomic<int>& active;
            // The guard lowers active even when the step throws, which the "throws" case needs to
            // see active return to 0.
            ~Leave() { --active; }
        } leave{active};
        return m_step(*this);
    }
    // Registers this owner and DoStep with the task; the tests assert on the bool it returns.
    bool Start(CTaskThreadPool* pool) { return task.Start(this, &Stepper::DoStep, pool); }

    std::atomic<int> steps{0};
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};

private:
    Step m_step;

public:
    CTaskThread task;
};

// Returning true asks for another step; the short sleep keeps the loop from spinning flat out.
bool Again(Stepper&)
{
    std::this_thread::sleep_for(100us);
    return true;
}

}  // namespace

TEST(TaskPool, SecondTaskBringsASecondWorkerAndNeitherRunsTwiceAtOnce)
{
    // With room for 64 workers the pool still adds one per task: one after a, two after b.
    CTaskThreadPool pool(64);
    Stepper a(Again);
    Stepper b(Again);
    ASSERT_TRUE(a.Start(&pool));
    EXPECT_EQ(pool.GetWorkerCount(), 1u);
    // Lets a step a few times first, so b is added while a's worker is already looping.
    ASSERT_TRUE(WaitUntil([&] { return a.steps > 5; }));
    ASSERT_TRUE(b.Start(&pool));
    EXPECT_EQ(pool.GetWorkerCount(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return a.steps > 100 && b.steps > 100; }));
    EXPECT_TRUE(a.task.Stop());
    EXPECT_TRUE(b.task.Stop());
    EXPECT_FALSE(a.overlapped);
    EXPECT_FALSE(b.overlapped);
}

TEST(TaskPool, TasksTakeTurnsInQueueOrder)
{
    // A single worker forces A and B to share it, and the log records whose step ran each time.
    CTaskThreadPool pool(1);
    std::mutex logMutex;
    std::string log;
    auto logging = [&](char name) {
        return [&, name](Stepper&) {
            std::lock_guard lock(logMutex);
            log += name;
            return true;
        };
    };
    auto logged = [&] {
        std::lock_guard lock(logMutex);
        return log;
    };
    Stepper a(logging('A'));
    Stepper b(logging('B'));
    ASSERT_TRUE(a.Start(&pool));
    ASSERT_TRUE(WaitUntil([&] { return logged().size() >= 5; }));
    ASSERT_TRUE(b.Start(&pool));
    // Ten alternations show B has joined the rotation; seen is copied before stopping so no later
    // steps change it.
    ASSERT_TRUE(WaitUntil([&] { return logged().find("BABABABABABABABABABA") != std::string::npos; }));
    const std::string seen = logged();
    a.task.Stop();
    b.task.Stop();

    const size_t firstB = seen.find('B');
    ASSERT_NE(firstB, std::string::npos);
    EXPECT_EQ(seen.find_first_not_of('A'), firstB) << "one task alone runs back to back";
    // firstB is at least 5, after the A entries, so seen[i - 1] exists. Each later pair must
    // differ: "AAAAABABA" passes, "AAAAABBA" fails at index 6.
    for (size_t i = firstB; i < seen.size(); ++i)
        ASSERT_NE(seen[i], seen[i - 1]) << "turns broken at " << i << " in " << seen;
}

TEST(TaskPool, StepThatEndsItsSchedulingIsNotRunAgainButCountsAsRunningUntilStop)
{
    struct Case {
        const char* name;
        Stepper::Step step;
    };
    // A step that returns false and a step that throws are both expected to behave the same way.
    const std::vector<Case> cases = {
        {"returns false", [](Stepper&) { return false; }},
        {"throws", [](Stepper&) -> bool { throw std::runtime_error("step failed"); }},
    };
    CTaskThreadPool pool(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stepper owner(c.step);
        ASSERT_TRUE(owner.Start(&pool));
        // active == 0 shows the step has left, including by the throw.
        ASSERT_TRUE(WaitUntil([&] { return owner.steps == 1 && owner.active == 0; }));
        // The task leaves the pool's queue, but IsRunning stays true, so the second Start below
        // returns true and queues nothing.
        ASSERT_TRUE(WaitUntil([&] { return !pool.Contains(&owner.task); }));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(owner.steps, 1);
        EXPECT_TRUE(owner.task.IsRunning());
        EXPECT_TRUE(owner.Start(&pool));  // still holds its step: nothing happens
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(owner.steps, 1);

        EXPECT_TRUE(owner.task.Stop());
        EXPECT_FALSE(owner.task.IsRunning());
        // Once stopped, a second Stop returns false.
        EXPECT_FALSE(owner.task.Stop());

        ASSERT_TRUE(owner.Start(&pool));  // a stopped task starts again
        ASSERT_TRUE(WaitUntil([&] { return owner.steps == 2; }));
        EXPECT_TRUE(owner.task.Stop());
    }
}

TEST(TaskPool, StopDuringAStepReturnsOnlyAfterTheStep)
{
    CTaskThreadPool pool(4);
    Gate gate;
    Stepper owner([&](Stepper&) {
        gate.Pass();
        return true;
    });
    ASSERT_TRUE(owner.Start(&pool));
    // The step is now held at the gate.
    ASSERT_TRUE(WaitUntil([&] { return owner.active == 1; }));

    std::atomic<bool> stopReturned{false};
    // Stop runs on another thread because it must block while the step is inside; after 100 ms
    // stopReturned is still false.
    std::thread stopper([&] {
        EXPECT_TRUE(owner.task.Stop());
        EXPECT_EQ(owner.active, 0);
        stopReturned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stopReturned);
    EXPECT_TRUE(owner.task.IsRunning());
    gate.Open();
    stopper.join();
    EXPECT_FALSE(owner.task.IsRunning());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(owner.steps, 1);  // the step asked to run again, but the task was stopped
}

TEST(TaskPool, TaskWaitsForABusyPoolAndRunsWhenAWorkerComesBack)
{
    // a and b each hold one of the two workers at their gates, so c is queued with no worker free.
    CTaskThreadPool pool(2);
    Gate gateA;
    Gate gateB;
    Stepper a([&](Stepper&) {
        gateA.Pass();
        return false;
    });
    Stepper b([&](Stepper&) {
        gateB.Pass();
        return false;
    });
    Stepper c([](Stepper&) { return false; });
    ASSERT_TRUE(a.Start(&pool));
    ASSERT_TRUE(b.Start(&pool));
    ASSERT_TRUE(WaitUntil([&] { return a.active == 1 && b.active == 1; }));
    ASSERT_TRUE(c.Start(&pool));
    EXPECT_EQ(pool.GetWorkerCount(), 2u);
    EXPECT_TRUE(pool.Contains(&c.task));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(c.steps, 0);

    gateA.Open();
    // Opening only gateA frees one worker, which must pick up c; gateB is opened last so b's
    // worker does not stay blocked at the end of the test.
    EXPECT_TRUE(WaitUntil([&] { return c.steps == 1; }));
    gateB.Open();
}

TEST(TaskPool, StartTwiceAddsTheTaskOnce)
{
    // A second Start returns true, AddTask returns false for a task already present, and one
    // worker still serves it without overlap.
    CTaskThreadPool pool(4);
    Stepper owner(Again);
    ASSERT_TRUE(owner.Start(&pool));
    EXPECT_TRUE(owner.Start(&pool));
    EXPECT_FALSE(pool.AddTask(&owner.task));
    EXPECT_EQ(pool.GetWorkerCount(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return owner.steps > 50; }));
    EXPECT_TRUE(owner.task.Stop());
    EXPECT_FALSE(owner.overlapped);
}

TEST(TaskPool, StopOrRequestStopFromTheOwnStepNeverWaits)
{
    struct Case {
        const char* name;
        bool (CTaskThread::*stop)();
    };
    CTaskThreadPool pool(2);
    // The member pointer lets one body test both calls.
    for (const Case& c : {Case{"RequestStop", &CTaskThread::RequestStop}, Case{"Stop", &CTaskThread::Stop}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> stopResult{-1};
        std::atomic<bool> runningAfterRequest{false};
        Stepper owner([&](Stepper& self) {
            // At the third step the task stops itself. The call must return 1 without waiting for
            // the step it is called from, and IsRunning is still true inside that step.
            if (self.steps == 3) {
                stopResult = (self.task.*c.stop)() ? 1 : 0;
                runningAfterRequest = self.task.IsRunning();
            }
            return true;
        });
        ASSERT_TRUE(owner.Start(&pool));
        ASSERT_TRUE(WaitUntil([&] { return !owner.task.IsRunning(); }));
        EXPECT_EQ(stopResult, 1);
        EXPECT_TRUE(runningAfterRequest);  // stopped only once the step has returned
        std::this_thread::sleep_for(20ms);
        // Stays at 3: the step's true return is ignored once the task is stopped.
        EXPECT_EQ(owner.steps, 3);
        EXPECT_FALSE(owner.task.Stop());
        EXPECT_FALSE(owner.task.RequestStop());
    }
}

namespace {

// A link with two tasks: the reader loops; the supervisor, at its fifth step, stops both
// tasks from inside its own step without waiting.
class Link {
public:
    // The counters belong to the test and outlive the link.
    Link(std::atomic<int>* readerSteps, std::atomic<int>* readerStepsAtRequest)
        : m_readerSteps(readerSteps), m_readerStepsAtRequest(readerStepsAtRequest)
    {
    }

    bool ReaderStep()
    {
        ++*m_readerSteps;
        m_bytes.push_back(1);
        std::this_thread::sleep_for(50us);
        return true;
    }
    bool SupervisorStep()
    {
        // The reader is stopped before its count is read. A reader step already in progress can
        // still add one, which is why the test allows readerSteps up to the snapshot plus 1.
        if (++m_supervisorSteps == 5) {
            m_reader.RequestStop();
            *m_readerStepsAtRequest = m_readerSteps->load();
            m_supervisor.RequestStop();
        }
        return true;
    }
    void Start(CTaskThreadPool* pool)
    {
        m_reader.Start(this, &Link::ReaderStep, pool);
        m_supervisor.Start(this, &Link::SupervisorStep, pool);
    }
    // True once the supervisor has reached its fifth step or is no longer running.
    bool Stopping() const { return !m_supervisor.IsRunning() || m_supervisorSteps >= 5; }

private:
    std::atomic<int>* m_readerSteps;
    std::atomic<int>* m_readerStepsAtRequest;
    std::vector<int> m_bytes;
    std::atomic<int> m_supervisorSteps{0};
    // Declared after the data the steps touch, so both tasks are destroyed first, as in Stepper.
    CTaskThread m_reader;
    CTaskThread m_supervisor;
};

}  // namespace

TEST(TaskPool, RequestStopFromASiblingStepUnschedulesAndTheOwnerDeletionWaits)
{
    CTaskThreadPool pool(3);
    // Repeated because the stop races a reader step on another worker.
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> readerSteps{0};
        std::atomic<int> readerStepsAtRequest{-1};
        auto link = std::make_unique<Link>(&readerSteps, &readerStepsAtRequest);
        link->Start(&pool);
        ASSERT_TRUE(WaitUntil([&] { return link->Stopping(); }));
        link.reset();  // waits for any step still in progress
        ASSERT_GE(readerStepsAtRequest, 0);
        EXPECT_LE(readerSteps, readerStepsAtRequest + 1) << "round " << round;
    }
}

TEST(TaskPool, OwnerDeletedRightAfterStopIsNeverTouchedAgain)
{
    CTaskThreadPool pool(2);
    // Rounds vary the timing. round % 3 == 0 deletes without waiting for a step, otherwise the
    // test waits for steps > round % 5, and even rounds call RequestStop first. Round 4 waits for
    // 5 steps, requests a stop, then deletes; round 3 deletes at once without a request.
    for (int round = 0; round < 300; ++round) {
        auto owner = std::make_unique<Stepper>([](Stepper&) { return true; });
        ASSERT_TRUE(owner->Start(&pool));
        if (round % 3 != 0) {
            ASSERT_TRUE(WaitUntil([&] { return owner->steps > round % 5; }));
        }
        if (round % 2 == 0)
            owner->task.RequestStop();
        owner.reset();
    }
}

TEST(TaskPool, TaskAddedWhileTheLastWorkerRetiresIsNeverStranded)
{
    // One worker at most. Two tasks each run one step that ends their scheduling; the
    // moment one step is over the other task is added, just as the worker finds the queue
    // empty and retires. A task queued then must still find a worker.
    CTaskThreadPool pool(1);
    std::atomic<int> total{0};
    Stepper a([&](Stepper&) { return ++total, false; });
    Stepper b([&](Stepper&) { return ++total, false; });
    Stepper* tasks[2] = {&a, &b};
    ASSERT_TRUE(a.Start(&pool));
    // Round 1: next is b; stopping it does nothing, the test waits for a's step to make total 1,
    // then starts b. Round 2 stops a, which has finished, waits for b's step and restarts a. Each
    // Start thus comes right after the other step ends, when the lone worker may be retiring.
    for (int round = 1; round <= 3000; ++round) {
        Stepper& next = *tasks[round % 2];
        // Stop clears a task whose step returned false, so the Start below queues it again.
        next.task.Stop();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (total < round)
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stranded in round " << round;
        ASSERT_TRUE(next.Start(&pool));
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // 3001 is a's first step plus one step for each of the 3000 rounds.
    while (total < 3001)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "last task stranded";
}

TEST(TaskPool, StopAllWithAStepInProgressFinishesTheStepWithoutDeadlock)
{
    CTaskThreadPool pool(2);
    Gate gate;
    Stepper owner([&](Stepper&) {
        gate.Pass();
        return true;
    });
    ASSERT_TRUE(owner.Start(&pool));
    ASSERT_TRUE(WaitUntil([&] { return owner.active == 1; }));

    // A promise allows a timed wait; on a hang the test aborts, because the stopper thread could
    // not be joined.
    std::promise<void> stopped;
    std::thread stopper([&] {
        pool.StopAll();
        stopped.set_value();
    });
    std::this_thread::sleep_for(50ms);
    gate.Open();
    if (stopped.get_future().wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "StopAll hangs";
        std::abort();
    }
    stopper.join();
    // StopAll waits for the held step and leaves no workers.
    EXPECT_EQ(pool.GetWorkerCount(), 0u);
    EXPECT_TRUE(owner.task.IsRunning());  // still registered: its owner stops it
    EXPECT_TRUE(owner.task.Stop());
}

TEST(TaskPool, RetiredWorkersAreReapedByTheNextTaskAndByStopAll)
{
    // Both steps pass the same gate and return false, so both workers find nothing left and
    // retire.
    CTaskThreadPool pool(4);
    Gate first;
    auto once = [](Gate& gate) {
        return [&gate](Stepper&) {
            gate.Pass();
            return false;
        };
    };
    Stepper a(once(first));
    Stepper b(once(first));
    ASSERT_TRUE(a.Start(&pool));
    ASSERT_TRUE(b.Start(&pool));
    EXPECT_EQ(pool.GetWorkerCount(), 2u);
    first.Open();
    ASSERT_TRUE(WaitUntil([&] { return pool.GetWorkerCount() == 0; }));
    EXPECT_EQ(pool.GetRetiredCount(), 2u);

    Gate second;
    Stepper c(once(second));
    ASSERT_TRUE(c.Start(&pool));
    // Starting c reaps both retired workers and runs c on one new worker.
    EXPECT_EQ(pool.GetRetiredCount(), 0u);
    EXPECT_EQ(pool.GetWorkerCount(), 1u);
    second.Open();
    ASSERT_TRUE(WaitUntil([&] { return pool.GetWorkerCount() == 0 && pool.GetRetiredCount() == 1; }));

    pool.StopAll();
    EXPECT_EQ(pool.GetRetiredCount(), 0u);
    EXPECT_EQ(pool.GetWorkerCount(), 0u);
}

// StopAll may stop a worker before it first looks at the queue. The claim it was started
// with goes with it, so that a pool used again afterwards still sends a worker to a task
// that a step wakes and then waits for.
TEST(TaskPool, WorkersStoppedBeforeTheirFirstLookAtTheQueueLeaveNoClaimBehind)
{
    constexpr int kRounds = 1000;
    CTaskThreadPool pool(4, 20);
    // StopAll comes right after Start, often before the new worker has looked at the queue;
    // afterwards no claim may remain counted.
    for (int round = 0; round < kRounds; ++round) {
        Stepper owner([](Stepper&) { return false; });
        ASSERT_TRUE(owner.Start(&pool));
        pool.StopAll();
        owner.task.Stop();
    }
    EXPECT_EQ(pool.GetClaimedCount(), 0u);

    // Parks after each step, and GetParkedCount counts it.
    Stepper sleeper([](Stepper& self) {
        self.task.Park(-1);
        return true;
    });
    ASSERT_TRUE(sleeper.Start(&pool));
    ASSERT_TRUE(WaitUntil([&] { return sleeper.steps == 1 && pool.GetParkedCount() == 1; }));
    // No idle worker left that could find it by chance: the waker's is the only one.
    ASSERT_TRUE(WaitUntil([&] { return pool.GetWorkerCount() == 0; }));
    std::atomic<bool> ranWhileWaiting{false};
    // The first step wakes sleeper, then holds its own worker for up to 10 s waiting for sleeper's
    // second step, which can only run if the pool sends another worker.
    Stepper waker([&](Stepper& self) {
        if (self.steps == 1) {
            sleeper.task.Wake();
            ranWhileWaiting = WaitUntil([&] { return sleeper.steps == 2; }, 10s);
        }
        self.task.Park(-1);
        return true;
    });
    ASSERT_TRUE(waker.Start(&pool));
    ASSERT_TRUE(WaitUntil([&] { return waker.steps == 1 && pool.GetParkedCount() == 2; }));
    EXPECT_TRUE(ranWhileWaiting) << "the task woken by a step did not run while that step waited";
    waker.task.Stop();
    sleeper.task.Stop();
}

TEST(TaskPool, TasksWithoutAPoolRunOnTheProcessWidePool)
{
    // Instance returns the same pointer each time, and Start with a null pool runs on it.
    EXPECT_EQ(CTaskThreadPool::Instance(), CTaskThreadPool::Instance());
    Stepper owner([](Stepper&) { return false; });
    ASSERT_TRUE(owner.Start(nullptr));
    EXPECT_TRUE(WaitUntil([&] { return owner.steps == 1; }));
    EXPECT_TRUE(owner.task.Stop());
}

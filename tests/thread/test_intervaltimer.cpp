/*
 * Tests of CIntervalTimer driven by FakeClock, whose Source returns a time the test sets, so due
 * checks are exact to the millisecond. A table starts timers with a period and the one-shot,
 * restart and fire-now flags, polls IsDue at set times and checks whether the timer is still
 * enabled. Other tests cover a fresh or stopped timer, Restart, the default steady clock and
 * GetDueTime. The cases show that a period of p seconds falls due p + 1 whole seconds after it
 * starts.
 */
#include "Tool/Thread/intervaltimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test says so, in milliseconds after an origin.
class FakeClock {
public:
    CIntervalTimer::NowSource Source()
    {
        // Captures this, so each clock is declared before its timer and outlives it.
        return [this] { return m_now; };
    }
    // All test times are milliseconds after kOrigin.
    void At(int64_t ms) { m_now = kOrigin + std::chrono::milliseconds(ms); }

private:
    static constexpr CIntervalTimer::Clock::time_point kOrigin{std::chrono::hours(1000)};
    CIntervalTimer::Clock::time_point m_now{kOrigin};
};

struct Poll {
    int64_t ms;
    bool due;
};

struct TimerCase {
    const char* name;
    int32_t period;
    bool oneShot;
    bool restart;
    bool fireNow;
    std::vector<Poll> polls;  // started at 0 ms
    bool enabledAfter;
};

}  // namespace

TEST(IntervalTimer, IsDue_FollowsPeriodOneShotRestartAndFireNow)
{
    // Worked numbers: period 20 is due at 21000, not at 20900; with restart the next firing is
    // 21000 later, at 42000; period 0 comes due every 1000; without restart every poll from 21000
    // on is due; a one-shot fires once and ends disabled.
    const std::vector<TimerCase> cases = {
        {"one-shot of 20 s fires once 21 whole seconds passed", 20, true, true, false,
         {{20900, false}, {21000, true}, {21001, false}, {100000, false}}, false},
        {"fire-now with period 0 fires at once, then a second after the start", 0, false, true, true,
         {{0, true}, {500, false}, {999, false}, {1000, true}, {1999, false}, {2000, true}}, true},
        {"periodic with restart counts the next period from the firing", 20, false, true, false,
         {{21000, true}, {41999, false}, {42000, true}}, true},
        {"periodic without restart stays due", 20, false, false, false,
         {{20999, false}, {21000, true}, {21000, true}, {30000, true}}, true},
        {"no period fires at every poll", -1, false, true, false, {{0, true}, {0, true}}, true},
        {"fire-now does not disarm a one-shot timer", 20, true, true, true,
         {{0, true}, {20999, false}, {21000, true}, {50000, false}}, false},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        CIntervalTimer timer("test", clock.Source());
        timer.Start(c.period, c.oneShot, c.restart, c.fireNow);
        EXPECT_TRUE(timer.IsEnabled());
        for (const Poll& poll : c.polls) {
            clock.At(poll.ms);
            // IsDue is polled once per entry, so two polls at the same time check whether firing
            // consumed the period.
            EXPECT_EQ(timer.IsDue(), poll.due) << "at " << poll.ms << " ms";
        }
        EXPECT_EQ(timer.IsEnabled(), c.enabledAfter);
    }
}

TEST(IntervalTimer, FreshTimerIsNeverDueAndStopForgetsThePeriod)
{
    FakeClock clock;
    CIntervalTimer timer("select time-out", clock.Source());
    EXPECT_EQ(timer.GetName(), "select time-out");
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_EQ(timer.GetPeriod(), -1);
    clock.At(1000000);
    EXPECT_FALSE(timer.IsDue());

    // Fire-now is set, yet after Stop the timer is not due and its period is back to -1.
    timer.Start(5, false, true, true);
    EXPECT_EQ(timer.GetPeriod(), 5);
    timer.Stop();
    EXPECT_FALSE(timer.IsEnabled());
    EXPECT_EQ(timer.GetPeriod(), -1);
    EXPECT_FALSE(timer.IsDue());  // the pending fire-now is not honoured while disarmed
    clock.At(2000000);
    EXPECT_FALSE(timer.IsDue());
}

TEST(IntervalTimer, RestartBeginsANewPeriodAndKeepsTheRest)
{
    FakeClock clock;
    CIntervalTimer timer("t", clock.Source());
    timer.Start(10, true);
    clock.At(8000);
    // Restarting at 8000 with period 10 moves the due time to 8000 + 11000 = 19000.
    timer.Restart();
    clock.At(18999);
    EXPECT_FALSE(timer.IsDue());
    clock.At(19000);
    EXPECT_TRUE(timer.IsDue());
    EXPECT_FALSE(timer.IsEnabled());
}

TEST(IntervalTimer, RunsOnTheSteadyClockByDefault)
{
    CIntervalTimer timer("t");
    // A negative one-shot period fires on the first poll only; a period of 3600 is not due right
    // after Start on the real clock.
    timer.Start(-1, true);
    EXPECT_TRUE(timer.IsDue());
    EXPECT_FALSE(timer.IsDue());
    timer.Start(3600);
    EXPECT_FALSE(timer.IsDue());
}

TEST(IntervalTimer, DueTimeIsTheFirstMomentIsDueFires)
{
    using Clock = CIntervalTimer::Clock;
    struct Case {
        const char* name;
        int32_t period;
        bool fireNow;
    };
    for (const Case& c : {Case{"period 20", 20, false}, Case{"period 0", 0, false}, Case{"fire-now", 20, true},
                          Case{"negative period", -1, false}}) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        CIntervalTimer timer("T", clock.Source());
        EXPECT_EQ(timer.GetDueTime(), Clock::time_point::max());
        timer.Start(c.period, true, true, c.fireNow);
        // Due time measured from the origin: 21000 for period 20, 1000 for period 0, and 0 for
        // fire-now or a negative period, where the earlier check is skipped.
        const int64_t dueMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(timer.GetDueTime() - clock.Source()()).count();
        if (dueMs > 0) {
            clock.At(dueMs - 1);
            EXPECT_FALSE(timer.IsDue());
        }
        clock.At(dueMs);
        EXPECT_TRUE(timer.IsDue());
        // One-shot: disarmed once it fired, unless only the fire-now was spent.
        if (c.fireNow)
            EXPECT_EQ(timer.GetDueTime(), clock.Source()() + std::chrono::seconds(c.period + 1));
        else
            EXPECT_EQ(timer.GetDueTime(), Clock::time_point::max());
    }
}

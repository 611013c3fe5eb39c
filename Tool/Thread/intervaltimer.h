// A polled period timer counted in whole seconds of the steady clock. Each timer is
// armed and polled by the one task that owns it, so it takes no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class CIntervalTimer {
public:
    using Clock = std::chrono::steady_clock;
    // Where the timer reads the time; the steady clock unless a test gives its own.
    using NowSource = std::function<Clock::time_point()>;

    explicit CIntervalTimer(std::string name, NowSource now = {});

    // Arms the timer: a new period begins now. A period of -1 (or any negative one)
    // fires at the first poll. With one-shot the timer disarms when it fires; with
    // restart a new period begins at the moment of firing; with fire-now the next poll
    // fires whatever the time.
    void Start(int32_t period, bool oneShot = false, bool restart = true, bool fireNow = false);
    // Disarms the timer and forgets the period (-1).
    void Stop();
    // True when the timer fires at this poll: armed, and fire-now pending or more whole
    // seconds passed since the start of the period than the period holds (a period of 20
    // fires once 21 seconds have passed).
    bool IsDue();
    // Begins a new period now; nothing else changes.
    void Restart();
    // The earliest moment at which IsDue fires, on the timer's clock: the period's start
    // for fire-now or a negative period; time_point::max() when disarmed.
    Clock::time_point GetDueTime() const;

    bool IsEnabled() const { return m_enabled; }
    int32_t GetPeriod() const { return m_period; }
    const std::string& GetName() const { return m_name; }

private:
    Clock::time_point Now() const;

    bool m_enabled = false;
    std::string m_name;
    NowSource m_now;
    Clock::time_point m_start;
    int32_t m_period = -1;
    bool m_oneShot = false;
    bool m_restart = true;
    bool m_fireNow = false;
};

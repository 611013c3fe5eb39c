/*
 * Implements the polled seconds timer: each poll compares whole seconds since the period's start
 * with the period, after first using up any pending fire-now.
 */
#include "Tool/Thread/intervaltimer.h"

#include <utility>

// m_start reads Now(), which needs m_now; this works because m_now is declared before m_start.
CIntervalTimer::CIntervalTimer(std::string name, NowSource now)
    : m_name(std::move(name)), m_now(std::move(now)), m_start(Now())
{
}

CIntervalTimer::Clock::time_point CIntervalTimer::Now() const
{
    return m_now ? m_now() : Clock::now();
}

void CIntervalTimer::Start(int32_t period, bool oneShot, bool restart, bool fireNow)
{
    m_enabled = true;
    m_start = Now();
    m_period = period;
    m_oneShot = oneShot;
    m_restart = restart;
    m_fireNow = fireNow;
}

void CIntervalTimer::Stop()
{
    m_enabled = false;
    m_period = -1;
}

bool CIntervalTimer::IsDue()
{
    if (!m_enabled)
        return false;
    if (m_fireNow) {
        m_fireNow = false;
        return true;
    }
    const Clock::time_point now = Now();
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - m_start).count();
    // Seconds are truncated and compared with <=, so a period of 20 fires at 21; a negative period
    // fires at the first poll.
    if (elapsed <= m_period)
        return false;
    if (m_oneShot)
        m_enabled = false;
    // Without restart the start stays put, so every later poll fires too, unless the timer is
    // one-shot.
    if (m_restart)
        m_start = now;
    return true;
}

CIntervalTimer::Clock::time_point CIntervalTimer::GetDueTime() const
{
    if (!m_enabled)
        return Clock::time_point::max();
    if (m_fireNow || m_period < 0)
        return m_start;
    // More whole seconds than the period: one second past it.
    return m_start + std::chrono::seconds(int64_t(m_period) + 1);
}

void CIntervalTimer::Restart()
{
    m_start = Now();
}

// A re-entrant lock whose taker may give up after a time: for a lock that the GUI thread
// shares with pool tasks, so that a call from the GUI never hangs on a busy task. Built
// on a plain mutex and a condition variable, so that thread checkers see every hand-over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CTimedMutex {
public:
    CTimedMutex() = default;
    CTimedMutex(const CTimedMutex&) = delete;
    CTimedMutex& operator=(const CTimedMutex&) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_free.wait(guard, [this] { return IsFreeFor(std::this_thread::get_id()); });
        Take();
    }
    // False when another thread held it for the whole time.
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& time)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_free.wait_for(guard, time, [this] { return IsFreeFor(std::this_thread::get_id()); }))
            return false;
        Take();
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (--m_depth > 0)
                return;
            m_owner = std::thread::id();
        }
        m_free.notify_one();
    }

private:
    // With m_mutex held.
    bool IsFreeFor(std::thread::id thread) const { return m_depth == 0 || m_owner == thread; }
    void Take()
    {
        m_owner = std::this_thread::get_id();
        ++m_depth;
    }

    std::mutex m_mutex;
    std::condition_variable m_free;
    std::thread::id m_owner;
    int m_depth = 0;
};

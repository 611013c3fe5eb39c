// BlockingQueue: a bounded first-in first-out queue with timed put and get, between a
// link layer and its application layer. The IEC 101 master queues the ASDUs to send per
// outstation and the ASDUs received; the IEC 104 link queues its ASDUs (capacity 1).
//
// Time-outs are milliseconds: 0 makes one attempt, a negative one waits without limit, a
// positive t gives up once the polls of min(t, 3) ms would have passed t (t = 100 gives
// up after 102 ms). Every waiter sleeps on a condition variable and wakes as soon as its
// condition holds. Close wakes every waiter with failure and fails every later put and
// get until Open, so a stopping owner never waits on a queue that nobody serves.
#pragma once

#include "Tool/Thread/winmutex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

template <class T>
class BlockingQueue {
public:
    explicit BlockingQueue(size_t capacity) : m_capacity(capacity) {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // Appends a copy once the queue holds fewer items than its capacity. False when the
    // time-out passed first or the queue is closed.
    bool Put(const T& item, int ms)
    {
        std::unique_lock<CWinMutex> lock(m_mutex);
        if (!Wait(lock, m_notFull, ms, [this] { return m_items.size() < m_capacity; }))
            return false;
        m_items.push_back(item);
        m_notEmpty.notify_all();
        return true;
    }

    // Copies the oldest item once there is one, and removes it when remove is set. False
    // when the time-out passed first or the queue is closed.
    bool Get(T& out, int ms, bool remove = true)
    {
        std::unique_lock<CWinMutex> lock(m_mutex);
        if (!Wait(lock, m_notEmpty, ms, [this] { return !m_items.empty(); }))
            return false;
        out = m_items.front();
        if (remove) {
            m_items.pop_front();
            m_notFull.notify_all();
        }
        return true;
    }

    // Removes every item.
    void Clear()
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        m_items.clear();
        m_notFull.notify_all();
    }

    // Wakes every waiter with failure; puts and gets fail until Open. The items stay.
    void Close()
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        m_closed = true;
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }

    // Takes puts and gets again after a Close.
    void Open()
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        m_closed = false;
    }

    bool IsClosed() const
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        return m_closed;
    }
    size_t GetCount() const
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        return m_items.size();
    }
    size_t GetCapacity() const { return m_capacity; }

private:
    template <class Ready>
    bool Wait(std::unique_lock<CWinMutex>& lock, std::condition_variable_any& signal, int ms, Ready ready)
    {
        const auto done = [&] { return m_closed || ready(); };
        if (ms < 0)
            signal.wait(lock, done);
        else if (ms > 0 && !done()) {
            const int step = std::min(ms, 3);
            signal.wait_for(lock, std::chrono::milliseconds((ms / step + 1) * step), done);
        }
        return !m_closed && ready();
    }

    mutable CWinMutex m_mutex;
    std::condition_variable_any m_notEmpty;
    std::condition_variable_any m_notFull;
    std::deque<T> m_items;
    const size_t m_capacity;
    bool m_closed = false;
};

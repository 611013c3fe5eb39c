// CLockedQueue: a bounded first-in first-out queue guarded by one mutex, with waits
// bounded in milliseconds. The ports queue their received bytes in one; the channel
// capture queues its byte records in others.
#pragma once

#include "Tool/Thread/winmutex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// Time-outs: 0 makes one attempt, a negative one waits without limit, a positive t gives
// up after (t / s + 1) x s ms with s = min(t, 3): the bound of a poll every s ms, so
// t = 10 gives up after 12 ms and t = 1000 after 1002 ms. A waiter wakes as soon as its
// condition holds. Close wakes every waiter with failure and fails every later waiting
// push and pop until Open, so a stopping owner never waits on a queue nobody serves.
template <class T>
class CLockedQueue {
public:
    explicit CLockedQueue(uint32_t capacity) : m_capacity(capacity) {}
    CLockedQueue(const CLockedQueue&) = delete;
    CLockedQueue& operator=(const CLockedQueue&) = delete;

    // Appends the item once the queue is not full.
    bool Push(const T& item, int ms)
    {
        std::unique_lock<CWinMutex> lock(m_mutex);
        if (!WaitFor(lock, m_notFull, ms, [this] { return m_items.size() < m_capacity; }))
            return false;
        m_items.push_back(item);
        m_notEmpty.notify_all();
        return true;
    }

    // Copies the front item once there is one, and removes it when remove is set.
    bool Pop(T& out, int ms, bool remove = true)
    {
        std::unique_lock<CWinMutex> lock(m_mutex);
        if (!WaitFor(lock, m_notEmpty, ms, [this] { return !m_items.empty(); }))
            return false;
        out = m_items.front();
        if (remove) {
            m_items.pop_front();
            m_notFull.notify_all();
        }
        return true;
    }

    // Waits for the first item as Pop does, then takes every item already queued, n at
    // most. Returns the count taken (0 when nothing came in time).
    int PopSome(T* out, int n, int ms)
    {
        if (n < 1)
            return 0;
        std::unique_lock<CWinMutex> lock(m_mutex);
        if (!WaitFor(lock, m_notEmpty, ms, [this] { return !m_items.empty(); }))
            return 0;
        const int count = int(std::min<size_t>(size_t(n), m_items.size()));
        std::copy_n(m_items.begin(), count, out);
        m_items.erase(m_items.begin(), m_items.begin() + count);
        m_notFull.notify_all();
        return count;
    }

    // Appends every item without waiting: while the queue is full, the dropStep oldest
    // items are dropped to make room.
    void PushDropping(const T* items, uint32_t n, uint32_t dropStep)
    {
        if (m_capacity == 0 || n == 0)
            return;
        std::lock_guard<CWinMutex> lock(m_mutex);
        for (uint32_t i = 0; i < n; ++i) {
            if (m_items.size() >= m_capacity)
                m_items.erase(m_items.begin(), m_items.begin() + std::min<size_t>(std::max(dropStep, 1u), m_items.size()));
            m_items.push_back(items[i]);
        }
        m_notEmpty.notify_all();
    }

    // Waits up to ms for room, then appends as many of the n items as fit. Returns the
    // count appended (0 when no room came in time or the queue is closed).
    uint32_t PushSome(const T* items, uint32_t n, int ms)
    {
        if (n == 0)
            return 0;
        std::unique_lock<CWinMutex> lock(m_mutex);
        if (!WaitFor(lock, m_notFull, ms, [this] { return m_items.size() < m_capacity; }))
            return 0;
        const uint32_t count = std::min<uint32_t>(n, m_capacity - uint32_t(m_items.size()));
        m_items.insert(m_items.end(), items, items + count);
        m_notEmpty.notify_all();
        return count;
    }

    // Removes up to n items from the front.
    void Drop(int n)
    {
        if (n <= 0)
            return;
        std::lock_guard<CWinMutex> lock(m_mutex);
        m_items.erase(m_items.begin(), m_items.begin() + std::min<size_t>(size_t(n), m_items.size()));
        m_notFull.notify_all();
    }

    void Clear()
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        m_items.clear();
        m_notFull.notify_all();
    }

    // Wakes every waiter with failure; pushes and pops fail until Open. The items stay.
    void Close()
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        m_closed = true;
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }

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

    uint32_t GetSize() const
    {
        std::lock_guard<CWinMutex> lock(m_mutex);
        return uint32_t(m_items.size());
    }
    uint32_t GetCapacity() const { return m_capacity; }

    // How long a positive time-out waits in all.
    static std::chrono::milliseconds WaitLimit(int ms)
    {
        const int step = std::min(ms, 3);
        return std::chrono::milliseconds((ms / step + 1) * step);
    }

private:
    template <class Ready>
    bool WaitFor(std::unique_lock<CWinMutex>& lock, std::condition_variable_any& signal, int ms, Ready ready)
    {
        const auto done = [&] { return m_closed || ready(); };
        if (ms < 0)
            signal.wait(lock, done);
        else if (ms > 0 && !done())
            signal.wait_for(lock, WaitLimit(ms), done);
        return !m_closed && ready();
    }

    mutable CWinMutex m_mutex;
    std::condition_variable_any m_notEmpty;
    std::condition_variable_any m_notFull;
    std::deque<T> m_items;
    const uint32_t m_capacity;
    bool m_closed = false;
};

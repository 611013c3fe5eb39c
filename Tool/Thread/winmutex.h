// The plug-in's lock: re-entrant for its owner thread, taken without time-out.
#pragma once

#include <mutex>

class CWinMutex {
public:
    CWinMutex() = default;
    CWinMutex(const CWinMutex&) = delete;
    CWinMutex& operator=(const CWinMutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // For std::unique_lock and std::condition_variable_any.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Locks a mutex for a scope or, inverted, releases a held one for a scope.
class CScopedLock {
public:
    explicit CScopedLock(CWinMutex& mutex, bool inverted = false) : m_mutex(&mutex), m_inverted(inverted)
    {
        if (m_inverted)
            m_mutex->Unlock();
        else
            m_mutex->Lock();
    }
    ~CScopedLock()
    {
        if (m_inverted)
            m_mutex->Lock();
        else
            m_mutex->Unlock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CWinMutex* m_mutex;
    bool m_inverted;
};

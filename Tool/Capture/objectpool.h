// CObjectPool: records kept for reuse, so that capturing allocates no more records once
// the pool holds as many as are in flight. Producers acquire a record, whoever takes it
// from a queue gives it back; the pool never shrinks and frees its records when the
// process ends.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "Tool/Thread/winmutex.h"

#include <vector>

// Returns a record taken from the pool to the state of a new one: no bytes, no text,
// stamped now, direction undetermined, flags 0.
void ResetForReuse(CDataNode& record);

template <class T>
class CObjectPool {
public:
    CObjectPool() = default;
    CObjectPool(const CObjectPool&) = delete;
    CObjectPool& operator=(const CObjectPool&) = delete;
    virtual ~CObjectPool()
    {
        for (T* object : m_free)
            delete object;
    }

    // The process-wide pool, made on first use.
    static CObjectPool& Instance()
    {
        static CObjectPool pool;
        return pool;
    }

    // A record as new: the last one given back, or a new one when none waits.
    T* Acquire()
    {
        CScopedLock lock(m_mutex);
        T* object = nullptr;
        if (m_free.empty()) {
            object = new T();
        } else {
            object = m_free.back();
            m_free.pop_back();
            ResetForReuse(*object);
        }
        OnAcquire(object);
        return object;
    }

    // Gives a record back; null is ignored.
    void Recycle(T* object)
    {
        if (object == nullptr)
            return;
        OnRecycle(object);
        CScopedLock lock(m_mutex);
        m_free.push_back(object);
    }

protected:
    virtual void OnAcquire(T*) {}
    virtual void OnRecycle(T*) {}

private:
    std::vector<T*> m_free;
    CWinMutex m_mutex;
};

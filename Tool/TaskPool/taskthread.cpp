/*
 * Holds the owner's side of a pooled task: starting hands the step to a pool, stopping asks that
 * pool to unschedule it, and Park or Pause only record a request that the pool reads after the
 * step returns.
 */
#include "Tool/TaskPool/taskthread.h"

#include "Tool/TaskPool/taskthreadpool.h"

#include <utility>

CTaskThread::~CTaskThread()
{
    Stop();
}

bool CTaskThread::StartRunnable(std::unique_ptr<IRunnable> runnable, CTaskThreadPool* pool)
{
    m_runnable = std::move(runnable);
    CTaskThreadPool* target = pool ? pool : CTaskThreadPool::Instance();
    // The pool is published and the task marked running before AddTask, so a worker that picks it
    // up at once sees both.
    m_pool.store(target, std::memory_order_release);
    m_stopped.store(false, std::memory_order_release);
    target->AddTask(this);
    return true;
}

bool CTaskThread::Stop()
{
    if (!IsRunning())
        return false;
    return m_pool.load()->Unschedule(this, !CTaskThreadPool::IsInStepOf(this));
}

bool CTaskThread::RequestStop()
{
    if (!IsRunning())
        return false;
    return m_pool.load()->Unschedule(this, false);
}

void CTaskThread::Park(int ms, int fd, uint32_t events)
{
    m_park = {true, false, ms, fd, events};
}

void CTaskThread::Pause(int ms)
{
    m_park = {true, true, ms, -1, 0};
}

void CTaskThread::Wake()
{
    if (CTaskThreadPool* pool = m_pool.load(std::memory_order_acquire))
        pool->WakeTask(this);
}

bool CTaskThread::RunOnce()
{
    if (!IsRunning() || !m_runnable)
        return false;
    try {
        return m_runnable->Run();
    } catch (...) {
        return false;
    }
}

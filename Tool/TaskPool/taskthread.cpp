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
    m_pool = pool ? pool : CTaskThreadPool::Instance();
    m_stopped.store(false, std::memory_order_release);
    m_pool->AddTask(this);
    return true;
}

bool CTaskThread::Stop()
{
    if (!IsRunning())
        return false;
    return m_pool->Unschedule(this, !CTaskThreadPool::IsInStepOf(this));
}

bool CTaskThread::RequestStop()
{
    if (!IsRunning())
        return false;
    return m_pool->Unschedule(this, false);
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

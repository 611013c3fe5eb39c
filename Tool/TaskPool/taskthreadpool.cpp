#include "Tool/TaskPool/taskthreadpool.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// The task whose step this thread is running, if any.
thread_local const CTaskThread* t_stepTask = nullptr;

template <class Container, class T>
bool EraseOne(Container& items, const T& item)
{
    const auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

}  // namespace

CTaskThreadPool* CTaskThreadPool::Instance()
{
    static CTaskThreadPool pool(kProcessMaxWorkers);
    return &pool;
}

CTaskThreadPool::CTaskThreadPool(uint32_t maxWorkers) : m_maxWorkers(maxWorkers) {}

CTaskThreadPool::~CTaskThreadPool()
{
    StopAll();
}

bool CTaskThreadPool::AddTask(CTaskThread* task)
{
    CScopedLock lock(m_mutex);
    bool added = false;
    if (!Contains(task)) {
        m_queue.push_back(task);
        added = true;
        if (m_workers.size() < m_maxWorkers) {
            // Room first: a started worker that could not be listed would be joined while
            // it waits for the lock held here.
            m_workers.reserve(m_workers.size() + 1);
            auto worker = std::make_unique<_SystemThread>(this);
            if (worker->Start(worker.get(), &_SystemThread::Run))
                m_workers.push_back(std::move(worker));
        }
    }
    ReapWorkers();
    return added;
}

int CTaskThreadPool::RemoveTask(CTaskThread* task)
{
    CScopedLock lock(m_mutex);
    if (EraseOne(m_queue, task))
        return 1;
    if (EraseOne(m_running, task) || task->m_inStep)
        return 2;
    return 0;
}

bool CTaskThreadPool::Contains(CTaskThread* task)
{
    CScopedLock lock(m_mutex);
    return task->m_inStep || std::find(m_queue.begin(), m_queue.end(), task) != m_queue.end();
}

CTaskThread* CTaskThreadPool::TakeTask(_SystemThread* worker)
{
    CScopedLock lock(m_mutex);
    if (m_queue.empty()) {
        RetireWorker(worker);
        return nullptr;
    }
    CTaskThread* task = m_queue.front();
    m_queue.pop_front();
    m_running.push_back(task);
    task->m_inStep = true;
    return task;
}

void CTaskThreadPool::RunTask(CTaskThread* task)
{
    t_stepTask = task;
    const bool again = task->RunOnce();
    t_stepTask = nullptr;

    CScopedLock lock(m_mutex);
    task->m_inStep = false;
    if (!EraseOne(m_running, task)) {
        Finish(task);
        m_stepEnded.notify_all();
        return;
    }
    if (again)
        m_queue.push_back(task);
}

void CTaskThreadPool::RetireWorker(_SystemThread* worker)
{
    CScopedLock lock(m_mutex);
    const auto it = std::find_if(m_workers.begin(), m_workers.end(),
                                 [worker](const std::unique_ptr<_SystemThread>& w) { return w.get() == worker; });
    if (it == m_workers.end())
        return;
    m_retired.push_back(std::move(*it));
    m_workers.erase(it);
}

void CTaskThreadPool::ReapWorkers()
{
    for (const std::unique_ptr<_SystemThread>& worker : m_retired)
        worker->Stop();
    m_retired.clear();
}

void CTaskThreadPool::StopAll()
{
    std::vector<std::unique_ptr<_SystemThread>> workers;
    std::vector<std::unique_ptr<_SystemThread>> retired;
    {
        CScopedLock lock(m_mutex);
        workers.swap(m_workers);
        retired.swap(m_retired);
    }
    for (const std::unique_ptr<_SystemThread>& worker : workers)
        worker->Stop();
    for (const std::unique_ptr<_SystemThread>& worker : retired)
        worker->Stop();
}

size_t CTaskThreadPool::GetWorkerCount() const
{
    CScopedLock lock(m_mutex);
    return m_workers.size();
}

size_t CTaskThreadPool::GetRetiredCount() const
{
    CScopedLock lock(m_mutex);
    return m_retired.size();
}

bool CTaskThreadPool::Unschedule(CTaskThread* task, bool wait)
{
    std::unique_lock<CWinMutex> lock(m_mutex);
    if (!task->IsRunning())
        return false;
    RemoveTask(task);
    if (!task->m_inStep) {
        Finish(task);
        return true;
    }
    if (wait)
        m_stepEnded.wait(lock, [task] { return !task->IsRunning(); });
    return true;
}

void CTaskThreadPool::Finish(CTaskThread* task)
{
    task->m_runnable.reset();
    task->m_stopped.store(true, std::memory_order_release);
}

bool CTaskThreadPool::IsInStepOf(const CTaskThread* task)
{
    return t_stepTask == task;
}

void CTaskThreadPool::_SystemThread::Run()
{
    while (IsRunning()) {
        CTaskThread* task = m_pool->TakeTask(this);
        if (!task)
            break;
        m_pool->RunTask(task);
    }
}

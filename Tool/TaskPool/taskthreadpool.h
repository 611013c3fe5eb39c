// The pool of worker threads that runs cooperative tasks in turn. Runnable tasks wait in
// one first-in first-out queue; a worker takes the first, runs one step and, when the step
// asks for it, puts the task back at the end, so the tasks of the whole process take
// turns. Every task added while the pool has fewer workers than its limit brings one more
// worker; a worker that finds the queue empty retires and is reaped by the next AddTask.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/ovthread.h"
#include "Tool/Thread/winmutex.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CTaskThreadPool {
public:
    static constexpr uint32_t kProcessMaxWorkers = 64;

    // The process-wide pool (at most 64 workers), built at the first call and destroyed
    // at process end.
    static CTaskThreadPool* Instance();

    explicit CTaskThreadPool(uint32_t maxWorkers);
    virtual ~CTaskThreadPool();
    CTaskThreadPool(const CTaskThreadPool&) = delete;
    CTaskThreadPool& operator=(const CTaskThreadPool&) = delete;

    // Queues the task, with a new worker while below the limit. False, and nothing
    // changes, when the pool holds the task already.
    bool AddTask(CTaskThread* task);
    // Takes the task out of the pool: 1 when it was queued, 2 when a worker is inside its
    // step now, 0 when the pool does not hold it. A task taken out during its step is
    // marked stopped by the worker once the step has returned.
    int RemoveTask(CTaskThread* task);
    // The task is queued or a worker is inside its step.
    bool Contains(CTaskThread* task);
    // Stops every worker after the step it is in and reaps the retired ones. Tasks still
    // registered stay queued (a later AddTask brings new workers); their owners stop them.
    void StopAll();

    size_t GetWorkerCount() const;
    size_t GetRetiredCount() const;

private:
    friend class CTaskThread;

    class _SystemThread : public LibThread::OvThread {
    public:
        explicit _SystemThread(CTaskThreadPool* pool) : m_pool(pool) {}
        ~_SystemThread() override { Stop(); }
        void Run();

    private:
        CTaskThreadPool* m_pool;
    };

    // The first queued task, now counted as in its step; with the queue empty the worker
    // retires under the same lock, so a task queued meanwhile finds room for a new worker.
    CTaskThread* TakeTask(_SystemThread* worker);
    void RunTask(CTaskThread* task);
    void RetireWorker(_SystemThread* worker);
    // With the mutex held: joins the retired workers (they have left their loop) and
    // deletes them.
    void ReapWorkers();
    // Unschedules the task; a task outside its step is stopped at once, one inside its step
    // when the step returns, and `wait` waits for that.
    bool Unschedule(CTaskThread* task, bool wait);
    // The pool's last touch of a task: drops its step and marks it stopped.
    void Finish(CTaskThread* task);
    static bool IsInStepOf(const CTaskThread* task);

    mutable CWinMutex m_mutex;  // guards the lists and every task's m_inStep
    std::condition_variable_any m_stepEnded;
    std::vector<CTaskThread*> m_running;
    std::deque<CTaskThread*> m_queue;
    std::vector<std::unique_ptr<_SystemThread>> m_workers;
    std::vector<std::unique_ptr<_SystemThread>> m_retired;
    const uint32_t m_maxWorkers;
};

// The pool of worker threads that runs cooperative tasks in turn. Runnable tasks wait in
// one first-in first-out queue; a worker takes the first, runs one step and, when the step
// asks for it, puts the task back at the end, so the tasks of the whole process take
// turns. Every task added while the pool has fewer workers than its limit brings one more
// worker; a worker that finds the queue empty waits a while for work (the linger time),
// then retires and is joined when the next worker starts, so that the threads of a pool
// whose tasks wake now and then stay as few as its busiest moment needs.
//
// Each queued task that needs a worker claims one of its own: the idle worker that waited
// last, or a new one below the limit. A worker is claimed when it is chosen, not when it
// wakes, so a batch of tasks made runnable together gets as many workers as it has tasks.
//
// Parked tasks (see CTaskThread::Park) are held by the pool's poller thread, started at
// the first park: epoll on the descriptors they wait for and a timer list of their
// time-outs. What wakes a parked task puts it at the end of the queue, where an idle
// worker, or a new one below the limit, takes it. The workers bound the threads, not the
// tasks: any number of waiting tasks costs the poller only.
//
// A task woken from a step on one of the pool's workers is left to that worker, which
// takes it from the queue once the step has returned, instead of waking another worker:
// a hand-over between tasks then costs no thread switch. When one step wakes several, the
// others get workers of their own as it returns; and a step that goes on for long, or
// waits, after a wake does not hold the woken task: the poller looks every
// kHandOffCheckMs while hand-overs happen and gives what is still queued to a worker.
//
// A descriptor stays in the epoll set from a task's first park on it until the task parks
// on another descriptor or stops (and no other task holds it); each park only re-arms it,
// one-shot, for the events its parked tasks wait for. Every registration carries a
// generation: a descriptor closed while registered leaves the set (or, while a duplicate
// keeps its file open, stays there under the old generation, whose reports are ignored),
// and a new descriptor under the same number is added afresh.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/ovthread.h"
#include "Tool/Thread/winmutex.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class CTaskThreadPool {
public:
    static constexpr uint32_t kProcessMaxWorkers = 64;
    // How long a worker with nothing to do waits for work before it retires, by default.
    static constexpr int kWorkerLingerMs = 1000;
    // How often the poller looks for woken tasks a step's worker has not taken yet.
    static constexpr int kHandOffCheckMs = 10;

    // The process-wide pool (at most 64 workers), built at the first call and destroyed
    // at process end.
    static CTaskThreadPool* Instance();

    explicit CTaskThreadPool(uint32_t maxWorkers, int lingerMs = kWorkerLingerMs);
    // Starts no worker or poller any more, then stops the poller and every worker.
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
    // The task is queued, parked, or a worker is inside its step.
    bool Contains(CTaskThread* task);
    // Stops every worker after the step it is in and joins the retired ones, those started
    // meanwhile included. Tasks still registered stay queued or parked (a later AddTask
    // brings new workers); their owners stop them.
    void StopAll();

    // How long a worker waits for work before it retires, from its next wait on.
    void SetWorkerLinger(int ms);

    size_t GetWorkerCount() const;
    size_t GetRetiredCount() const;
    size_t GetIdleCount() const;
    size_t GetParkedCount() const;
    // Workers chosen for queued tasks that have not looked at the queue since.
    size_t GetClaimedCount() const;

private:
    friend class CTaskThread;
    using Clock = std::chrono::steady_clock;
    using Timers = CTaskThread::ParkTimers;

    class _SystemThread : public LibThread::OvThread {
    public:
        explicit _SystemThread(CTaskThreadPool* pool) : m_pool(pool) {}
        ~_SystemThread() override { Stop(); }
        void Run();

        // Guarded by the pool's mutex: the worker was chosen for a queued task (claimed
        // while idle, or started) and has not looked at the queue since.
        bool m_dispatched = false;
        // Signalled when the idle worker is claimed or the pool stops.
        std::condition_variable_any m_wake;

    private:
        CTaskThreadPool* m_pool;
    };

    // The first queued task, now counted as in its step; with the queue empty, or once the
    // worker is stopped, the worker retires under the same lock, so a task queued meanwhile
    // finds room for a new worker. Either way the worker's claim is given up.
    CTaskThread* TakeTask(_SystemThread* worker);
    void RunTask(CTaskThread* task);
    // With the mutex held: the worker leaves the workers for the retired ones.
    void RetireWorker(_SystemThread* worker);
    // With the mutex held: joins the retired workers (they have left their loop and need
    // the mutex no more) and deletes them.
    void ReapWorkers();
    // Unschedules the task; a task outside its step is stopped at once, one inside its step
    // when the step returns, and `wait` waits for that.
    bool Unschedule(CTaskThread* task, bool wait);
    // The pool's last touch of a task: drops its step and marks it stopped.
    void Finish(CTaskThread* task);
    static bool IsInStepOf(const CTaskThread* task);

    // With the mutex held: the task at the end of the queue, with a worker claimed for it.
    void Enqueue(CTaskThread* task);
    // With the mutex held: the idle worker that waited last is claimed or, when none
    // waits, a new one started below the limit; false when neither could be.
    bool Dispatch();
    // With the mutex held, for a wake from a step on one of this pool's workers: the task
    // leaves its parking for the queue, for that worker to take after the step.
    void HandOff(CTaskThread* task);
    // With the mutex held: the retired workers joined and one more worker started, when the
    // pool is below its limit and not closing; whether it started.
    bool StartWorker();
    // With the mutex held, for a task whose step asked to park: parked, or queued at once
    // when a wake came during the step or the time-out is 0.
    void Park(CTaskThread* task);
    // With the mutex held: the task leaves the descriptor and the timer list.
    void Unpark(CTaskThread* task);
    // From CTaskThread::Wake.
    void WakeTask(CTaskThread* task);
    // With the mutex held: the task holds the descriptor's registration (and leaves the
    // one it held before), or holds none (fd -1); the last holder removes it from the set.
    void HoldDescriptor(CTaskThread* task, int fd);
    // With the mutex held: the descriptor is armed once for the events its tasks wait for.
    void ArmDescriptor(int fd);
    // With the mutex held: the poller runs (started at the first park) and, when its wait
    // ends later than due, it is told.
    void StartPoller();
    void RemindPoller(Clock::time_point due);
    // The poller thread's loop.
    void Poll();
    // With the mutex held, by the poller: workers for tasks still queued after hand-overs.
    void CheckHandOffs(Clock::time_point now);
    // With the mutex held: wakes the tasks parked on the descriptor for the events.
    void OnDescriptorReady(int fd, uint32_t events);
    // With the mutex held: the task leaves its parking for the queue.
    void Release(CTaskThread* task);
    void StopPoller();

    mutable CWinMutex m_mutex;  // guards the lists, every task's pool fields and the parking
    std::condition_variable_any m_stepEnded;
    bool m_stopping = false;
    bool m_closing = false;  // set by the destructor: nothing starts any more
    std::vector<CTaskThread*> m_running;
    std::deque<CTaskThread*> m_queue;
    std::vector<std::unique_ptr<_SystemThread>> m_workers;
    std::vector<std::unique_ptr<_SystemThread>> m_retired;
    // The workers waiting for work, the one that began waiting last at the end.
    std::vector<_SystemThread*> m_idle;
    // Workers chosen for queued tasks that have not looked at the queue yet.
    size_t m_dispatchedCount = 0;
    const uint32_t m_maxWorkers;
    int m_lingerMs;

    size_t m_parkedCount = 0;
    // A descriptor held by tasks, and what the epoll set knows of it.
    struct Registration {
        uint32_t m_holders = 0;
        bool m_added = false;       // added under m_generation (the set may have lost it by a close)
        uint32_t m_generation = 0;  // in each report of the set, beside the descriptor
        // the tasks parked on it, with the events each waits for
        std::vector<std::pair<CTaskThread*, uint32_t>> m_waiters;
    };
    std::unordered_map<int, Registration> m_registered;
    uint32_t m_lastGeneration = 0;  // 0 marks the poller's own eventfd
    Timers m_timers;
    int m_epoll = -1;
    int m_pollerSignal = -1;  // an eventfd the poller watches
    Clock::time_point m_pollerDeadline = Clock::time_point::max();
    // The poller's next look at tasks handed to a step's worker, and how many were
    // handed over since its last look.
    Clock::time_point m_handOffCheck = Clock::time_point::max();
    size_t m_handOffs = 0;
    bool m_pollerQuit = false;
    std::thread m_poller;
};

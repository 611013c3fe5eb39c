// An owner's handle on one cooperative task run by a CTaskThreadPool.
//
// A task is stopped until Start, then queued; a worker takes it, runs one step and queues
// it again when the step returns true. A step that returns false (or throws) is not run
// again, yet the task counts as running and keeps its step until the owner stops it. A
// task is never run by two workers at once.
//
// Stopping:
// - Stop() unschedules the task and, when a worker is inside its step, waits until that
//   step has returned. Once it returns, no worker runs the step and none will, and the
//   owner may be destroyed at once. The destructor stops.
// - RequestStop() never waits. It is safe from the task's own step and from the step of a
//   sibling task (a link that stops all its tasks from inside one of them): it unschedules
//   the task, and a step in progress ends normally and is not run again. Whoever destroys
//   the owner afterwards calls Stop() (or lets the destructor do it), which waits until no
//   step of the task is in progress.
// - Stop() called from the task's own step does what RequestStop() does: a step cannot
//   wait for itself.
// - A step never destroys its own task or owner, and never calls the waiting Stop() of a
//   sibling whose step may in turn wait for it; it uses RequestStop() instead.
//
// Waiting: a step never waits for work on its worker. A step with nothing to do calls
// Park() and returns true; the task then holds no worker until what it waits for comes:
// its descriptor ready, its time-out, a Wake() (a record put into one of its queues, a
// change of state) or a stop. A wake that comes while the step still runs is kept, so the
// task runs again at once instead of parking: a step checks for work, then parks, and a
// producer first puts, then wakes. Pause() is the pacing form: only time or a stop ends it.
#pragma once

#include "Tool/TaskPool/runnable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

class CTaskThreadPool;

class CTaskThread {
public:
    CTaskThread() = default;
    virtual ~CTaskThread();
    CTaskThread(const CTaskThread&) = delete;
    CTaskThread& operator=(const CTaskThread&) = delete;

    // Registers `(owner->*member)()` as the task's step with the pool (null: the
    // process-wide pool). True; does nothing more while the task has not been stopped.
    template <class T>
    bool Start(T* owner, bool (T::*member)(), CTaskThreadPool* pool = nullptr);
    // False when the task was already stopped.
    bool Stop();
    // False when the task was already stopped.
    bool RequestStop();
    // Started and not yet stopped; callable from any thread.
    bool IsRunning() const { return !m_stopped.load(std::memory_order_acquire); }
    // One step: false when stopped, without a step, or when the step throws.
    bool RunOnce();

    // Only inside the task's own step, which then returns true: the task waits, on no
    // worker, until the descriptor is ready for the events (EPOLLIN, EPOLLOUT; fd -1: no
    // descriptor), until ms have passed (negative: no time limit), until Wake or until a
    // stop. The last call of a step counts.
    void Park(int ms, int fd = -1, uint32_t events = 0);
    // Only inside the task's own step, which then returns true: the task runs again after
    // ms; a wake meanwhile does not shorten the pause.
    void Pause(int ms);
    // From any thread: a parked task becomes runnable; a task inside its step runs again
    // right after it, whatever the step asked. Nothing for a task that is stopped or
    // already queued.
    void Wake();

private:
    friend class CTaskThreadPool;

    // What the step asked for; written by the step, read by its worker after it.
    struct ParkRequest {
        bool m_asked = false;
        bool m_pause = false;
        int m_ms = -1;
        int m_fd = -1;
        uint32_t m_events = 0;
    };

    // The pool's time-outs of parked tasks, earliest first.
    using ParkTimers = std::multimap<std::chrono::steady_clock::time_point, CTaskThread*>;
    // How the task is parked; guarded by the pool's mutex.
    struct Parking {
        bool m_parked = false;
        bool m_pause = false;
        int m_fd = -1;
        bool m_timed = false;
        ParkTimers::iterator m_timer;
    };

    bool StartRunnable(std::unique_ptr<IRunnable> runnable, CTaskThreadPool* pool);

    std::atomic<CTaskThreadPool*> m_pool{nullptr};
    std::unique_ptr<IRunnable> m_runnable;
    // Set last when the task stops: the pool touches the task no more after that store.
    std::atomic<bool> m_stopped{true};
    // Guarded by the pool's mutex: a worker is inside the step; a wake came during it;
    // the parking; the timer entry of the last timed park, kept for the next one; the
    // descriptor whose registration the task holds.
    bool m_inStep = false;
    bool m_woken = false;
    Parking m_parking;
    ParkTimers::node_type m_timerNode;
    int m_heldFd = -1;
    ParkRequest m_park;
};

template <class T>
bool CTaskThread::Start(T* owner, bool (T::*member)(), CTaskThreadPool* pool)
{
    if (IsRunning())
        return true;
    return StartRunnable(std::make_unique<TRunnable<T>>(owner, member), pool);
}

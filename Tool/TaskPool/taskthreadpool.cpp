#include "Tool/TaskPool/taskthreadpool.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <utility>

namespace {

// The task whose step this thread is running, if any, and the tasks that step handed to
// this thread.
thread_local const CTaskThread* t_stepTask = nullptr;
thread_local int t_handOffs = 0;

// What the epoll set reports for a registration: its generation and descriptor.
uint64_t EventData(uint32_t generation, int fd)
{
    return (uint64_t(generation) << 32) | uint32_t(fd);
}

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

CTaskThreadPool::CTaskThreadPool(uint32_t maxWorkers, int lingerMs) : m_maxWorkers(maxWorkers), m_lingerMs(lingerMs) {}

CTaskThreadPool::~CTaskThreadPool()
{
    {
        // From here on neither a wake of the poller nor a step's park starts a thread that
        // would outlive the pool.
        CScopedLock lock(m_mutex);
        m_closing = true;
    }
    StopAll();
    StopPoller();
}

bool CTaskThreadPool::AddTask(CTaskThread* task)
{
    CScopedLock lock(m_mutex);
    bool added = false;
    if (!Contains(task)) {
        m_queue.push_back(task);
        added = true;
        if (!StartWorker())
            Dispatch();
    }
    return added;
}

bool CTaskThreadPool::StartWorker()
{
    ReapWorkers();
    if (m_closing || m_workers.size() >= m_maxWorkers)
        return false;
    // Room first: a started worker that could not be listed would be joined while it
    // waits for the lock held here.
    m_workers.reserve(m_workers.size() + 1);
    auto worker = std::make_unique<_SystemThread>(this);
    worker->m_dispatched = true;
    if (!worker->Start(worker.get(), &_SystemThread::Run))
        return false;
    ++m_dispatchedCount;
    m_workers.push_back(std::move(worker));
    return true;
}

void CTaskThreadPool::Enqueue(CTaskThread* task)
{
    m_queue.push_back(task);
    Dispatch();
}

bool CTaskThreadPool::Dispatch()
{
    if (m_idle.empty())
        return StartWorker();
    _SystemThread* worker = m_idle.back();
    m_idle.pop_back();
    worker->m_dispatched = true;
    ++m_dispatchedCount;
    worker->m_wake.notify_one();
    return true;
}

void CTaskThreadPool::HandOff(CTaskThread* task)
{
    Unpark(task);
    m_queue.push_back(task);
    ++t_handOffs;
    ++m_handOffs;
    if (m_handOffCheck == Clock::time_point::max()) {
        StartPoller();
        m_handOffCheck = Clock::now() + std::chrono::milliseconds(kHandOffCheckMs);
        RemindPoller(m_handOffCheck);
    }
}

int CTaskThreadPool::RemoveTask(CTaskThread* task)
{
    CScopedLock lock(m_mutex);
    if (EraseOne(m_queue, task))
        return 1;
    if (task->m_parking.m_parked) {
        Unpark(task);
        return 1;
    }
    if (EraseOne(m_running, task) || task->m_inStep)
        return 2;
    return 0;
}

bool CTaskThreadPool::Contains(CTaskThread* task)
{
    CScopedLock lock(m_mutex);
    return task->m_inStep || task->m_parking.m_parked || std::find(m_queue.begin(), m_queue.end(), task) != m_queue.end();
}

CTaskThread* CTaskThreadPool::TakeTask(_SystemThread* worker)
{
    std::unique_lock<CWinMutex> lock(m_mutex);
    const Clock::time_point retire = Clock::now() + std::chrono::milliseconds(m_lingerMs);
    for (;;) {
        if (worker->m_dispatched) {
            worker->m_dispatched = false;
            --m_dispatchedCount;
        }
        if (!m_queue.empty() && worker->IsRunning())
            break;
        if (m_stopping || !worker->IsRunning() || Clock::now() >= retire) {
            RetireWorker(worker);
            return nullptr;
        }
        m_idle.push_back(worker);
        worker->m_wake.wait_until(lock, retire, [this, worker] { return worker->m_dispatched || m_stopping; });
        // A claim takes the worker off the idle list; a time-out or a stop leaves it there.
        if (!worker->m_dispatched)
            EraseOne(m_idle, worker);
    }
    CTaskThread* task = m_queue.front();
    m_queue.pop_front();
    m_running.push_back(task);
    task->m_inStep = true;
    task->m_woken = false;
    return task;
}

void CTaskThreadPool::RunTask(CTaskThread* task)
{
    t_stepTask = task;
    task->m_park = {};
    const bool again = task->RunOnce();
    t_stepTask = nullptr;

    CScopedLock lock(m_mutex);
    task->m_inStep = false;
    // This worker takes the first task the step woke; any others get workers of their own.
    for (; t_handOffs > 1; --t_handOffs)
        Dispatch();
    t_handOffs = 0;
    if (!EraseOne(m_running, task)) {
        Finish(task);
        m_stepEnded.notify_all();
        return;
    }
    if (!again)
        return;
    if (task->m_park.m_asked)
        Park(task);
    else
        m_queue.push_back(task);
}

void CTaskThreadPool::Park(CTaskThread* task)
{
    const CTaskThread::ParkRequest& request = task->m_park;
    if ((task->m_woken && !request.m_pause) || request.m_ms == 0) {
        m_queue.push_back(task);
        return;
    }
    CTaskThread::Parking& parking = task->m_parking;
    parking = {};
    parking.m_pause = request.m_pause;
    const bool watched = request.m_fd >= 0 && !request.m_pause;
    const bool timed = request.m_ms > 0;
    if (watched || timed)
        StartPoller();
    if (timed) {
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(request.m_ms);
        parking.m_timed = true;
        if (task->m_timerNode.empty()) {
            parking.m_timer = m_timers.emplace(due, task);
        } else {
            task->m_timerNode.key() = due;
            parking.m_timer = m_timers.insert(std::move(task->m_timerNode));
        }
        RemindPoller(due);
    }
    if (watched) {
        parking.m_fd = request.m_fd;
        HoldDescriptor(task, request.m_fd);
        m_registered[request.m_fd].m_waiters.emplace_back(task, request.m_events);
    }
    parking.m_parked = true;
    ++m_parkedCount;
    if (watched)
        ArmDescriptor(request.m_fd);
}

void CTaskThreadPool::Unpark(CTaskThread* task)
{
    CTaskThread::Parking& parking = task->m_parking;
    if (!parking.m_parked)
        return;
    parking.m_parked = false;
    --m_parkedCount;
    if (parking.m_timed)
        task->m_timerNode = m_timers.extract(parking.m_timer);
    // The descriptor stays armed: a report nobody waits for only ends the arming.
    if (const auto registration = m_registered.find(parking.m_fd); registration != m_registered.end()) {
        auto& waiters = registration->second.m_waiters;
        waiters.erase(std::remove_if(waiters.begin(), waiters.end(), [task](const auto& w) { return w.first == task; }),
                      waiters.end());
    }
}

void CTaskThreadPool::Release(CTaskThread* task)
{
    Unpark(task);
    Enqueue(task);
}

void CTaskThreadPool::WakeTask(CTaskThread* task)
{
    CScopedLock lock(m_mutex);
    if (!task->IsRunning())
        return;
    if (task->m_inStep) {
        task->m_woken = true;
        return;
    }
    if (!task->m_parking.m_parked || task->m_parking.m_pause)
        return;
    if (t_stepTask != nullptr && t_stepTask->m_pool.load(std::memory_order_relaxed) == this)
        HandOff(task);
    else
        Release(task);
}

void CTaskThreadPool::HoldDescriptor(CTaskThread* task, int fd)
{
    if (task->m_heldFd == fd)
        return;
    if (task->m_heldFd >= 0) {
        const auto held = m_registered.find(task->m_heldFd);
        if (held != m_registered.end() && --held->second.m_holders == 0) {
            // A descriptor closed meanwhile has left the set by itself, and its number may
            // now be another file's, which the set does not know under it: nothing to undo.
            if (held->second.m_added && m_epoll >= 0)
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, held->first, nullptr);
            m_registered.erase(held);
        }
    }
    task->m_heldFd = fd;
    if (fd >= 0)
        ++m_registered[fd].m_holders;
}

void CTaskThreadPool::ArmDescriptor(int fd)
{
    Registration& registration = m_registered[fd];
    uint32_t wanted = 0;
    for (const auto& [task, events] : registration.m_waiters)
        wanted |= events;
    if (wanted == 0)
        return;
    epoll_event event{};
    event.events = wanted | EPOLLONESHOT;
    event.data.u64 = EventData(registration.m_generation, fd);
    // The set may have lost the descriptor by a close, and the number may be another
    // file's now: that one is added under a new generation.
    bool armed = registration.m_added && epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0;
    if (!armed) {
        // 0 is the eventfd's, skipped when the count wraps.
        if (++m_lastGeneration == 0)
            ++m_lastGeneration;
        registration.m_generation = m_lastGeneration;
        event.data.u64 = EventData(registration.m_generation, fd);
        armed = epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0 ||
                (errno == EEXIST && epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0);
        registration.m_added = armed;
    }
    // A descriptor that cannot be watched is no reason to wait: its tasks run and find
    // out what is wrong with it.
    if (!armed)
        OnDescriptorReady(fd, EPOLLERR);
}

void CTaskThreadPool::OnDescriptorReady(int fd, uint32_t events)
{
    const auto found = m_registered.find(fd);
    if (found == m_registered.end())
        return;
    // Releasing a task takes it out of the waiters.
    const auto& waiters = found->second.m_waiters;
    for (size_t i = 0; i < waiters.size();) {
        if ((events & (waiters[i].second | EPOLLERR | EPOLLHUP)) != 0)
            Release(waiters[i].first);
        else
            ++i;
    }
    // The report ended the arming: the tasks still waiting, for other events, need another.
    ArmDescriptor(fd);
}

void CTaskThreadPool::StartPoller()
{
    if (m_poller.joinable() || m_closing)
        return;
    if (m_epoll < 0) {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_pollerSignal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = EventData(0, m_pollerSignal);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_pollerSignal, &event);
    }
    m_pollerQuit = false;
    m_poller = std::thread([this] { Poll(); });
}

void CTaskThreadPool::RemindPoller(Clock::time_point due)
{
    if (due >= m_pollerDeadline)
        return;
    m_pollerDeadline = due;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_pollerSignal, &one, sizeof one);
}

void CTaskThreadPool::Poll()
{
    constexpr int kEventsPerWait = 64;
    epoll_event events[kEventsPerWait];
    std::unique_lock<CWinMutex> lock(m_mutex);
    while (!m_pollerQuit) {
        const Clock::time_point now = Clock::now();
        while (!m_timers.empty() && m_timers.begin()->first <= now)
            Release(m_timers.begin()->second);
        if (m_handOffCheck <= now)
            CheckHandOffs(now);
        int timeout = -1;
        m_pollerDeadline = std::min(m_handOffCheck, m_timers.empty() ? Clock::time_point::max() : m_timers.begin()->first);
        if (m_pollerDeadline != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_pollerDeadline - now).count();
            timeout = int(std::min<int64_t>(left, INT_MAX));
        }
        lock.unlock();
        const int count = epoll_wait(m_epoll, events, kEventsPerWait, timeout);
        lock.lock();
        for (int i = 0; i < count; ++i) {
            const uint32_t generation = uint32_t(events[i].data.u64 >> 32);
            const int fd = int(uint32_t(events[i].data.u64));
            if (generation == 0) {
                uint64_t signals = 0;
                [[maybe_unused]] const ssize_t read = ::read(m_pollerSignal, &signals, sizeof signals);
                continue;
            }
            // A report of a registration no longer ours (a closed descriptor's file kept
            // open by a duplicate) is dropped; it was one-shot, so it does not come again.
            const auto registration = m_registered.find(fd);
            if (registration != m_registered.end() && registration->second.m_generation == generation)
                OnDescriptorReady(fd, events[i].events);
        }
    }
}

void CTaskThreadPool::CheckHandOffs(Clock::time_point now)
{
    // Still queued: the step that woke them has not returned; one worker for each that has
    // none coming, as far as the pool has them.
    for (size_t i = m_dispatchedCount; i < m_queue.size(); ++i) {
        if (!Dispatch())
            break;
    }
    // Looked at again while hand-overs go on.
    m_handOffCheck = m_handOffs > 0 ? now + std::chrono::milliseconds(kHandOffCheckMs) : Clock::time_point::max();
    m_handOffs = 0;
}

void CTaskThreadPool::StopPoller()
{
    {
        CScopedLock lock(m_mutex);
        m_pollerQuit = true;
        m_pollerDeadline = Clock::time_point::min();
        if (m_pollerSignal >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(m_pollerSignal, &one, sizeof one);
        }
    }
    if (m_poller.joinable())
        m_poller.join();
    // An owner's stop may still drop a descriptor from the set.
    CScopedLock lock(m_mutex);
    if (m_epoll >= 0)
        close(m_epoll);
    if (m_pollerSignal >= 0)
        close(m_pollerSignal);
    m_epoll = -1;
    m_pollerSignal = -1;
}

void CTaskThreadPool::RetireWorker(_SystemThread* worker)
{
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
    std::unique_lock<CWinMutex> lock(m_mutex);
    m_stopping = true;
    // A wake of the poller may start a worker while the others are joined; that one
    // retires at once and is joined in the next round.
    while (!m_workers.empty() || !m_retired.empty()) {
        std::vector<std::unique_ptr<_SystemThread>> workers;
        workers.swap(m_workers);
        workers.insert(workers.end(), std::make_move_iterator(m_retired.begin()),
                       std::make_move_iterator(m_retired.end()));
        m_retired.clear();
        for (_SystemThread* idle : m_idle)
            idle->m_wake.notify_one();
        lock.unlock();
        for (const std::unique_ptr<_SystemThread>& worker : workers)
            worker->Stop();
        lock.lock();
    }
    m_stopping = false;
}

void CTaskThreadPool::SetWorkerLinger(int ms)
{
    CScopedLock lock(m_mutex);
    m_lingerMs = ms;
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

size_t CTaskThreadPool::GetIdleCount() const
{
    CScopedLock lock(m_mutex);
    return m_idle.size();
}

size_t CTaskThreadPool::GetParkedCount() const
{
    CScopedLock lock(m_mutex);
    return m_parkedCount;
}

size_t CTaskThreadPool::GetClaimedCount() const
{
    CScopedLock lock(m_mutex);
    return m_dispatchedCount;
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
    HoldDescriptor(task, -1);
    task->m_runnable.reset();
    task->m_stopped.store(true, std::memory_order_release);
}

bool CTaskThreadPool::IsInStepOf(const CTaskThread* task)
{
    return t_stepTask == task;
}

void CTaskThreadPool::_SystemThread::Run()
{
    // Even a worker stopped before it began looks at the queue once: that gives up the
    // claim it was started with, and a stopped worker takes no task there.
    while (CTaskThread* task = m_pool->TakeTask(this))
        m_pool->RunTask(task);
}

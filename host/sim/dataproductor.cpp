// The productors' worker thread (see dataproductor.h).
#include "host/sim/dataproductor.h"

#include <chrono>

CProductorBase::CProductorBase(const void* owner, Ticking ticking) : CThreadBase(owner), m_ticking(ticking) {}

CProductorBase::~CProductorBase()
{
    Stop();
}

void CProductorBase::StartWorker()
{
    // A Manual productor never gets a worker; a joinable m_worker means one already exists, so
    // repeated AddNode calls start one thread.
    if (m_ticking == Ticking::Manual || m_worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_running = true;
    }
    m_worker = std::thread([this] { Run(); });
}

void CProductorBase::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_running = false;
    }
    m_wake.notify_all();
    // Returns without joining when called on the worker itself, since a thread cannot join itself.
    if (!m_worker.joinable() || m_worker.get_id() == std::this_thread::get_id())
        return;
    m_worker.join();
}

void CProductorBase::Run()
{
    m_random.Restart();
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // wait_for ends early only when Stop clears m_running; each 100 ms timeout yields false and
    // one Tick, run unlocked so Stop can set the flag meanwhile.
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(kTickMs), [this] { return !m_running; })) {
        lock.unlock();
        Tick();
        lock.lock();
    }
}

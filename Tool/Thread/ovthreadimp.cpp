/*
 * Keeps a thread's running flag, priority and start count behind one mutex, so any thread may read
 * or change them. A start is recognised by a change in the count rather than by the flag, so a
 * starter still wakes when the run began and has already ended.
 */
#include "Tool/Thread/ovthreadimp.h"

#include <utility>

namespace LibThread {

OvThreadImp::OvThreadImp(std::string name, int32_t priority) : m_priority(priority), m_name(std::move(name)) {}

bool OvThreadImp::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void OvThreadImp::SetRunning(bool running)
{
    std::lock_guard lock(m_mutex);
    m_running = running;
}

void OvThreadImp::Stop()
{
    SetRunning(false);
    // A body that stops itself skips Join, since a thread cannot join itself.
    if (!IsCurrentThread())
        Join();
}

int32_t OvThreadImp::GetPriority() const
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

void OvThreadImp::SignalStarted()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
        ++m_startedCount;
    }
    m_startedSignal.notify_all();
}

void OvThreadImp::WaitStarted(uint64_t startedBefore)
{
    std::unique_lock lock(m_mutex);
    m_startedSignal.wait(lock, [&] { return m_startedCount != startedBefore; });
}

uint64_t OvThreadImp::GetStartedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_startedCount;
}

}  // namespace LibThread

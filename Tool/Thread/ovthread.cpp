/*
 * Works on a snapshot of the shared implementation, taken under the mutex.
 */
#include "Tool/Thread/ovthread.h"

namespace LibThread {

OvThread::~OvThread()
{
    Stop();
}

bool OvThread::IsRunning() const
{
    const std::shared_ptr<OvThreadImp> imp = Implementation();
    return imp && imp->IsRunning();
}

void OvThread::Stop()
{
    const std::shared_ptr<OvThreadImp> imp = Implementation();
    if (!imp)
        return;
    const bool fromBody = imp->IsCurrentThread();
    imp->Stop();
    // A thread cannot wait for its own end, so the binding stays in place.
    if (fromBody)
        return;
    std::lock_guard lock(m_mutex);
    // Drops the binding only if no other call replaced it meanwhile.
    if (m_imp == imp)
        m_imp.reset();
}

std::shared_ptr<OvThreadImp> OvThread::Implementation() const
{
    std::lock_guard lock(m_mutex);
    return m_imp;
}

}  // namespace LibThread

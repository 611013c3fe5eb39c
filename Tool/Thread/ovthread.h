// The handle an owner keeps for a thread that runs one of the owner's member functions.
// The body is a loop that goes on while IsRunning says so; Stop clears that flag and, from
// any other thread, waits until the thread has ended. Threads are never killed.
#pragma once

#include "Tool/Thread/ovthreadimp_win.h"

#include <memory>
#include <mutex>

namespace LibThread {

class OvThread {
public:
    OvThread() = default;
    virtual ~OvThread();
    OvThread(const OvThread&) = delete;
    OvThread& operator=(const OvThread&) = delete;

    // Runs `(object->*member)()` on a thread of its own. The first call binds the object
    // and member; later calls reuse that binding until Stop from another thread drops it.
    // Returns once the thread is running (see OvThreadImp_Win::Start).
    template <class T>
    bool Start(T* object, void (T::*member)());
    // Callable from any thread, the body's own included.
    bool IsRunning() const;
    // From another thread: clears the running flag, waits until the thread has ended and
    // drops the binding, so the next Start binds afresh. From the body itself: clears the
    // flag and returns at once; the binding stays until the owner's next Start, Stop or
    // destruction, which then waits for the body to return. Harmless when not started.
    void Stop();

private:
    std::shared_ptr<OvThreadImp> Implementation() const;

    mutable std::mutex m_mutex;  // guards m_imp, never held while waiting
    std::shared_ptr<OvThreadImp> m_imp;
};

template <class T>
bool OvThread::Start(T* object, void (T::*member)())
{
    std::shared_ptr<OvThreadImp> imp;
    {
        std::lock_guard lock(m_mutex);
        if (!m_imp)
            m_imp = std::make_shared<OvThread_Win<T>>(object, member);
        imp = m_imp;
    }
    return imp->Start();
}

}  // namespace LibThread

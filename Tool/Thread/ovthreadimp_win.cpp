/*
 * Runs a body on a std::thread and turns priority codes into nice values. Start passes the new
 * thread a shared_ptr to this object. It waits until ThreadProc has stored the thread's ids and
 * signalled, then applies the stored priority. When the body returns, ThreadProc clears the
 * running flag and the ids under the mutex.
 */
#include "Tool/Thread/ovthreadimp_win.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace LibThread {

namespace {

constexpr int32_t kNormalPriority = 2;

int NiceOffset(int32_t code)
{
    switch (code) {
    case 0:
        return 10;
    case 1:
        return 5;
    case 3:
        return -5;
    case 4:
        return -10;
    default:
        return 0;
    }
}

// Sets the nice value of one thread relative to the process's own; the kernel refuses to
// raise a priority without the right to do so.
bool ApplyPriority(pid_t thread, int32_t code)
{
    // getpriority may return -1 as a real value, so errno is cleared first, and only -1 with errno
    // set counts as a failure.
    errno = 0;
    const int processNice = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (processNice == -1 && errno != 0)
        return false;
    // Keeps the sum within nice's range of -20 to 19: a process at nice 15 with code 0 gives 25,
    // which is clamped to 19.
    const int nice = std::clamp(processNice + NiceOffset(code), -20, 19);
    return setpriority(PRIO_PROCESS, id_t(thread), nice) == 0;
}

}  // namespace

OvThreadImp_Win::OvThreadImp_Win(std::string name) : OvThreadImp(std::move(name), kNormalPriority) {}

OvThreadImp_Win::~OvThreadImp_Win()
{
    if (!m_thread.joinable())
        return;
    // The thread itself may drop the last share at the end of ThreadProc; a thread cannot join
    // itself, so it detaches instead.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

bool OvThreadImp_Win::Start()
{
    if (IsRunning())
        return true;
    if (IsCurrentThread())
        return false;
    Join();
    // Null when no shared_ptr owns this object, and the new thread needs a share to hold.
    std::shared_ptr<OvThreadImp_Win> self = std::static_pointer_cast<OvThreadImp_Win>(weak_from_this().lock());
    if (!self)
        return false;
    // Taken before the thread exists, so this run's signal always changes the count, even if the
    // body returns at once.
    const uint64_t startedBefore = GetStartedCount();
    try {
        m_thread = std::thread(&OvThreadImp_Win::ThreadProc, std::move(self));
    } catch (const std::system_error&) {
        return false;
    }
    WaitStarted(startedBefore);
    // Only now is m_systemThreadId known, because the new thread stores it before it signals.
    SetPriority(GetPriority());
    return IsRunning();
}

bool OvThreadImp_Win::SetPriority(int32_t code)
{
    std::lock_guard lock(m_mutex);
    m_priority = code;
    if (!m_running)
        return true;
    return ApplyPriority(m_systemThreadId, code);
}

bool OvThreadImp_Win::IsCurrentThread() const
{
    std::lock_guard lock(m_mutex);
    return m_threadId == std::this_thread::get_id();
}

void OvThreadImp_Win::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void OvThreadImp_Win::ThreadProc(std::shared_ptr<OvThreadImp_Win> imp)
{
    {
        std::lock_guard lock(imp->m_mutex);
        imp->m_threadId = std::this_thread::get_id();
        imp->m_systemThreadId = gettid();
    }
    imp->SignalStarted();
    try {
        imp->Run();
    } catch (...) {
    }
    {
        std::lock_guard lock(imp->m_mutex);
        imp->m_running = false;
        imp->m_threadId = std::thread::id();
        imp->m_systemThreadId = 0;
    }
}

}  // namespace LibThread

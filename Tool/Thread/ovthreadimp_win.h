// A thread of its own (std::thread) that runs a body until the body returns, and the
// template that makes an object's member function that body.
#pragma once

#include "Tool/Thread/ovthreadimp.h"

#include <sys/types.h>

#include <memory>
#include <thread>

namespace LibThread {

class OvThreadImp_Win : public OvThreadImp {
public:
    explicit OvThreadImp_Win(std::string name);
    // Never destroyed while its thread runs: the thread holds a share. Destroyed from
    // another thread it joins the ended thread; destroyed by the thread itself as the
    // last holder it lets the thread end on its own.
    ~OvThreadImp_Win() override;

    // Returns true at once when running. Otherwise waits for the thread of an earlier
    // run to end, begins a new thread, returns once that thread has set running, applies
    // the stored priority, and returns the running flag read then (false when no thread
    // could be made, or when the body has already returned). A body that stopped itself
    // cannot start its own next run: false.
    bool Start() override;
    // Priorities are nice values relative to the process: 0 lowest (+10), 1 below normal
    // (+5), 3 above normal (-5), 4 highest (-10), any other code normal. Before the start
    // the code is only stored (true). On a running thread the result says whether the
    // system took it; raising a priority needs the right to do so (CAP_SYS_NICE or
    // RLIMIT_NICE). The code is stored either way.
    bool SetPriority(int32_t code) override;
    bool IsCurrentThread() const override;

protected:
    // The thread's body. An exception that leaves it ends the run as a return would.
    virtual void Run() = 0;
    void Join() override;

private:
    static void ThreadProc(std::shared_ptr<OvThreadImp_Win> imp);

    std::thread m_thread;          // touched only by the owner (and by the last holder)
    std::thread::id m_threadId;    // set while a body runs, under m_mutex
    pid_t m_systemThreadId = 0;    // kernel id of the running thread, under m_mutex
};

// Runs `(object->*member)()` on the thread.
template <class T>
class OvThread_Win : public OvThreadImp_Win {
public:
    using Member = void (T::*)();

    OvThread_Win(T* object, Member member) : OvThreadImp_Win(std::string()), m_member(member), m_object(object) {}

protected:
    void Run() override { (m_object->*m_member)(); }

private:
    Member m_member;
    T* m_object;
};

}  // namespace LibThread

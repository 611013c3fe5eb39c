// The state a thread shares with its owner: the running flag, the priority code and the
// name. Implementations always live in a std::shared_ptr, and the running thread holds a
// share of its own, so a thread that stops itself keeps its state until it has ended.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace LibThread {

class OvThreadImp : public std::enable_shared_from_this<OvThreadImp> {
public:
    OvThreadImp(std::string name, int32_t priority);
    virtual ~OvThreadImp() = default;
    OvThreadImp(const OvThreadImp&) = delete;
    OvThreadImp& operator=(const OvThreadImp&) = delete;

    // Begins a run unless one is running; see OvThreadImp_Win.
    virtual bool Start() = 0;
    // Stores the priority code (0 lowest, 1 below normal, 3 above normal, 4 highest,
    // any other normal) and applies it to a running thread.
    virtual bool SetPriority(int32_t code) = 0;
    virtual bool IsCurrentThread() const = 0;

    // True while the body is meant to run; callable from any thread.
    bool IsRunning() const;
    void SetRunning(bool running);
    // Clears the running flag. From the thread's own body it returns at once and the body
    // ends at its next look at the flag; from any other thread it returns once the thread
    // of the current run has ended (joined).
    void Stop();

    int32_t GetPriority() const;
    const std::string& GetName() const { return m_name; }

protected:
    // Called by the new thread when it begins: sets running and wakes the waiting start.
    void SignalStarted();
    // Waits until a run begun after `startedBefore` earlier runs has signalled its start.
    void WaitStarted(uint64_t startedBefore);
    uint64_t GetStartedCount() const;
    // Waits until the thread of the last run has ended; nothing to do without one.
    virtual void Join() = 0;

    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable m_startedSignal;
    uint64_t m_startedCount = 0;
    int32_t m_priority;
    bool m_running = false;

private:
    const std::string m_name;
};

}  // namespace LibThread

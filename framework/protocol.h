// CProtocol: the base of every protocol object handed to the host. It keeps the run
// state with its start, pause and stop, the last error text and the host callbacks, and
// gives neutral answers for what a role leaves out. A role opens and closes its ports
// and threads in OnStart and OnStop.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/callbacklist.h"
#include "framework/interfaces.h"

class CProtocol : public IProtocol {
public:
    CProtocol() = default;
    CProtocol(const CProtocol&) = delete;
    CProtocol& operator=(const CProtocol&) = delete;

    // Stops the object, then destroys it.
    void Release() override;
    // Empty until a start or a device operation fails; never cleared.
    const char* GetLastError() override;
    int32_t SendFrame(CDataNode* frame, int32_t timeout) override;
    int32_t ReadFrame(ShardBufNode* out, int32_t timeout) override;
    ICmd* CreateCmd(uint32_t type, bool primary) override;
    IFilter* CreateFilter(int32_t kind) override;
    const char* GetCmdName(uint32_t type, IParam** param) override;
    bool ExecCmd(uint32_t type, IDevice* device, IParam* param) override;
    // Stopped: runs and opens the role (back to stopped, false, when that fails).
    // Running: true. Paused: resumes, as Pause(false).
    bool Start() override;
    // Between running and paused only; false when the state does not change.
    bool Pause(bool pause) override;
    void Stop() override;
    RunState GetState() override;
    bool AddCallback(ICallback* callback) override;
    bool RemoveCallback(ICallback* callback) override;

    virtual ProtocolKind GetKind() = 0;
    // Telecontrol action 5 select, 6 execute, 7 cancel; the master sends it.
    virtual bool SendYkCmd(IDevice* device, int32_t number, int32_t action, bool close);
    // A spontaneous telemetry or telesignal change; the slave queues it.
    virtual void ReportYcChange(IDevice* device, int32_t number, double value);
    virtual void ReportYxChange(IDevice* device, int32_t number, bool state, const CTimeVal* time);
    virtual ~CProtocol();

    // Announces the state word of a change, then stores the state; false when the
    // state is already new.
    bool SetState(RunState state);
    void SetLastError(std::string_view text);
    CCallbackList& GetCallbackList() { return m_callbacks; }
    // Keeps a device or point that left its table until this object is released: link
    // tasks, monitor readers and the host's generators may still hold it.
    template <class T>
    void Retire(T* object)
    {
        if (object != nullptr)
            RetireErased(object, [](void* p) { delete static_cast<T*>(p); });
    }

protected:
    // Opens the role's ports and starts its threads; false with the reason in the last
    // error text.
    virtual bool OnStart() = 0;
    // Stops the role's threads and closes its ports.
    virtual void OnStop() = 0;

private:
    using Deleter = void (*)(void*);
    void RetireErased(void* object, Deleter deleter);

    CCallbackList m_callbacks;
    CWinMutex m_retiredMutex;
    std::vector<std::pair<void*, Deleter>> m_retired; // freed in the order retired
    std::string m_lastError;
    std::atomic<int32_t> m_state{kStateStopped};
};

// The body of a plug-in's entry: the protocol object of a project's kind (a null out only
// asks whether the kind is served). Nothing thrown reaches the host: a failure to make
// the object is a refusal.
template <class TMaster, class TSlave, class TMonitor>
bool MakeProtocolInstance(IProtocol** out, int32_t kind)
{
    if (kind != kProtocolMaster && kind != kProtocolSlave && kind != kProtocolMonitor)
        return false;
    if (out == nullptr)
        return true;
    try {
        switch (kind) {
        case kProtocolMaster:
            *out = new TMaster;
            break;
        case kProtocolSlave:
            *out = new TSlave;
            break;
        default:
            *out = new TMonitor;
            break;
        }
    } catch (...) {
        return false;
    }
    return true;
}

// CZel104Mal: the IEC 104 master station. It connects as a TCP client to one outstation
// address and serves every configured station (told apart by common address) over that
// connection: a per-station step machine runs the start-up general interrogation, clock
// synchronisation, the periodic group and general interrogations, and the terminations
// and confirmations it receives steer that machine; every other received ASDU goes to the
// points. It also sends telecontrol commands and the host's immediate commands.
//
// Threads: a poll task and a receive task of the task pool, and the host's threads in
// ExecCmd and SendYkCmd. Station state is touched only under the master mutex; the link's
// reset arrives from a link task as a pending mark that whoever next takes the mutex
// applies first, and ASDUs received before it update points but steer no station. No
// wait is unbounded: the host's calls wait about 1 s for the master mutex (the receive
// task lets go of it between ASDUs, at once when a host call waits) and about 1 s for the
// link's send queue, the tasks about 100 ms; a request not queued changes nothing.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/timedmutex.h"
#include "zel104/master/zel104mdl.h"
#include "zel104/protocol/zel104protocol.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Zel101 {
class Zel101Asdu;
}

namespace Zel104 {

class CZel104Mal : public CZel104Protocol {
public:
    // The tag of the frames of the host's immediate commands (their records' flag 0x200).
    static constexpr int32_t kImmediateTag = 512;
    // How long the tasks and the host's calls wait for room in the link's send queue.
    static constexpr int kTaskQueueWaitMs = 100;
    static constexpr int kHostQueueWaitMs = 1000;
    // How long the host's calls wait for the master mutex.
    static constexpr int kHostLockWaitMs = 1000;

    // The station steps.
    enum Step : int32_t {
        kStepGeneralCall = 0,
        kStepNone = 1,
        kStepClockSync = 2,
        kStepIdle = 3,
        kStepGroup2 = 4,
        kStepGroup9 = 5,
        kStepGroup10 = 6,
    };

    // The immediate commands of GetCmdName and ExecCmd.
    enum Command : uint32_t {
        kCmdGeneralCall = 0,
        kCmdClockSync = 1,
        kCmdTestFrame = 2,
        kCmdResetProcess = 3,
        kCmdGroupCall = 4,
    };

    // now: where the link's timers, the periods and the waits read the time.
    explicit CZel104Mal(CIntervalTimer::NowSource now = {});
    ~CZel104Mal() override;

    // "通讯参数定义": the link's "端口定义" and the field lengths' "协议定义".
    IParam* CreateParam() override;
    // Writes the bytes as they stand: the count written, 0 for none.
    int32_t SendFrame(CDataNode* frame, int32_t timeout) override;
    // One frame read from the link into out: its length, 0 when none came.
    int32_t ReadFrame(ShardBufNode* out, int32_t timeout) override;
    // Link-level only: type 0 an I-format template, type 1 an S-format one.
    ICmd* CreateCmd(uint32_t type, bool primary) override;
    const char* GetCmdName(uint32_t type, IParam** param) override;
    // True when the command's frame was queued for the link (a test frame for its send
    // task); the host's thread never writes to the connection here.
    bool ExecCmd(uint32_t type, IDevice* device, IParam* param) override;
    ProtocolKind GetKind() override { return kProtocolMaster; }
    // A single command (type 45) to the telecontrol point with that number: true when it
    // was queued.
    bool SendYkCmd(IDevice* device, int32_t number, int32_t action, bool close) override;
    void OnLinkReset() override;

    CZel104Mdl& GetLink() { return m_link; }

protected:
    // Refuses settings the link cannot use (the reason as last error) before connecting.
    bool OnStart() override;
    void OnStop() override;

private:
    bool Poll();
    bool Receive();
    // Under the master mutex.
    void ApplyPendingReset();
    void StepDevice(CZel104Dev& station);
    // current: the ASDU came on the connection that runs now, so it may steer the station.
    void HandleAsdu(const CDataNode& asdu, bool current);
    // The master mutex for a host call: false when it was not free within kHostLockWaitMs.
    bool LockForHost(std::unique_lock<CTimedMutex>& lock);
    // Ends the station's wait as the answer of a request does.
    void CompleteInterrogation(CZel104Dev& station, uint8_t qoi);
    void CompleteClockSync(CZel104Dev& station);
    void ReportRefusal(const char* request, uint8_t cause);
    // The station among ours, or null.
    CZel104Dev* FindStation(IDevice* device);

    // The senders: true when the ASDU was queued within ms.
    bool Queue(CZel104Dev& station, Zel101::Zel101Asdu& asdu, int32_t tag, int ms);
    bool SendInterrogation(CZel104Dev& station, uint8_t qoi, int32_t tag, int ms);
    // Also starts the station's wait timer with t4 when queued.
    bool SendClockSync(CZel104Dev& station, int32_t tag, int ms);
    bool SendResetProcess(CZel104Dev& station, int32_t tag, int ms);
    // The step's interrogation: when queued, the period starts now and the station waits.
    bool RequestInterrogation(CZel104Dev& station, uint8_t qoi);

    CZel104Mdl m_link;
    CZel104Dev* m_current = nullptr;
    CTaskThread m_receiveTask;
    CTaskThread m_pollTask;
    // The master mutex: a host call gives up on it rather than hang.
    CTimedMutex m_mutex;
    std::atomic<bool> m_resetPending{false};
    std::atomic<int> m_hostWaiting{0};  // host calls waiting for the master mutex
};

}  // namespace Zel104

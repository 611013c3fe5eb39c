// CZel101Mdl: the link layer of one master-station session. Bound to the session's port,
// it runs as one task of the task pool the link procedures of the controlling station
// towards every outstation in turn: link initialisation, the wait for the outstation's
// own initialisation in balanced mode, the sending of the ASDUs the application layer
// queued, class 1 and class 2 polling in unbalanced mode, the heartbeat in balanced mode,
// and the check of every frame an outstation sends. Received user data goes, with its
// outstation, into the receive queue that the application layer empties.
//
// Stopping: RequestStop wakes the task's pause and reads and closes the receive queue;
// Stop then waits for the step in progress. The port is closed by its owner afterwards.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "zel101/queue/blockingqueue.h"
#include "zel101/master/masterdevicecontext.h"
#include "zel101/link/zel101link.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CIOPortI;

namespace Zel101 {

class CZel101Mal;
class CZel101Master;
class CZel101MDev;

class CZel101Mdl : public CZel101Link {
public:
    static constexpr size_t kQueueCapacity = 65535;
    // How long the data phase waits for a queued ASDU, and a balanced idle read for a frame.
    static constexpr int kIdleWaitMs = 10;

    CZel101Mdl() = default;
    ~CZel101Mdl() override;

    // Binds the application layer and the port, resets every device of the master and
    // starts the link task. Whether the task runs.
    bool Start(CZel101Mal* mal, CIOPortI* port);
    // Asks the task to end and wakes it; never waits.
    void RequestStop();
    // Asks, wakes, and waits for the step in progress.
    void Stop();
    // The oldest received ASDU within ms, copied out with the arrival time of its frame;
    // its outstation, or null when none came.
    CZel101MDev* TakeReceived(CDataNode& out, int ms);
    // The device's link starts again with request status of link; its application state
    // starts again with general interrogation.
    void ResetDevice(CZel101MDev* device);
    // Checks a frame from an outstation, answers its requests and queues its user data.
    void CheckFrame(CZel101Frame& frame);
    // One step of the link task: one device, at most one primary service.
    bool Step();

    CIOPortI* GetPort() const override { return m_port; }

    // The text after "链路异常，" as a state event.
    void ReportError(const std::string& text) override;
    int Read(char* buffer, int length, int ms) override;
    int Write(const char* data, int length, int ms) override;
    int GetReplyTimeout() override;
    bool IsRunning() override;
    bool IsBalanced() override;
    bool IsPrimarySide() override { return true; }
    bool GetFcb(CZel101Dev* device) override;
    bool HasClass1Data(CZel101Dev*) override { return false; }
    void SetFcb(CZel101Dev* device, bool fcb) override;
    void OnFrame(CZel101Frame& frame) override;
    // "设备[%s,%d]已中断..." and a reset of the device.
    void OnLinkDown(CZel101Dev* device) override;

private:
    CZel101Master* GetMaster() const;
    std::shared_ptr<MasterDeviceContext> GetContext(CZel101Dev* device);
    void Output(const std::string& text);
    // Sleeps ms unless a stop is requested first; false when it was.
    bool Pause(uint32_t ms);
    bool IsStopping() const { return m_stopping.load(); }
    // The data phase of a device whose link is up in both directions.
    void Serve(CZel101MDev* device, MasterDeviceContext& context);
    void CheckAnswer(CZel101Frame& frame, MasterDeviceContext& context);
    void CheckRequest(CZel101Frame& frame, CZel101MDev* device, MasterDeviceContext& context);

    CTaskThread m_task;
    BlockingQueue<ReceivedAsdu> m_received{kQueueCapacity};
    CZel101Mal* m_mal = nullptr;
    CIOPortI* m_port = nullptr;
    CZel101MDev* m_cursor = nullptr;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    std::atomic<bool> m_stopping{false};
};

}  // namespace Zel101

// CZel101Mdl: the link layer of one master-station session. Bound to the session's port,
// it runs as one task of the task pool the link procedures of the controlling station
// towards every outstation in turn: link initialisation, the wait for the outstation's
// own initialisation in balanced mode, the sending of the ASDUs the application layer
// queued, class 1 and class 2 polling in unbalanced mode, the heartbeat in balanced mode,
// and the check of every frame an outstation sends. Received user data goes, with its
// outstation, into the receive queue that the application layer empties; the application
// layer is woken for it.
//
// The task never waits on its worker: it pauses for the send interval between visits, and
// while a request waits for its reply (or the outstation's own initialisation is awaited)
// it parks until octets can be read (on the port's socket, or woken by the port) or the
// reply time-out passes, and takes what came at its next step. A port that can tell
// neither is looked at every 10 ms.
//
// Stopping: RequestStop ends the reads of a step in progress and closes the receive
// queue; Stop then waits for the step in progress. The port is closed by its owner
// afterwards.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "zel101/queue/blockingqueue.h"
#include "zel101/master/masterdevicecontext.h"
#include "zel101/link/zel101link.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

class CIOPortI;

namespace Zel101 {

class CZel101Mal;
class CZel101Master;
class CZel101MDev;

class CZel101Mdl : public CZel101Link {
public:
    static constexpr size_t kQueueCapacity = 65535;

    CZel101Mdl() = default;
    ~CZel101Mdl() override;

    // Binds the application layer and the port, resets every device of the master and
    // starts the link task. Whether the task runs.
    bool Start(CZel101Mal* mal, CIOPortI* port);
    // Asks the task to end; never waits.
    void RequestStop();
    // Asks, lets go of the port's waker, and waits for the step in progress.
    void Stop();
    // The oldest received ASDU within ms, copied out with the arrival time of its frame;
    // its outstation, or null when none came. The application layer's receive task is
    // woken each time one is queued.
    CZel101MDev* TakeReceived(CDataNode& out, int ms);
    // The device's link starts again with request status of link; its application state
    // starts again with general interrogation.
    void ResetDevice(CZel101MDev* device);
    // Checks a frame from an outstation, answers its requests and queues its user data.
    void CheckFrame(CZel101Frame& frame);
    // One step of the link task: the pause before a visit, a visit of one device, or a
    // look at the service in progress (at most one primary service per visit).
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
    // "设备[%s,%d]已中断..." (once for a connection that has ended, see IsLossToTell) and a
    // reset of the device.
    void OnLinkDown(CZel101Dev* device) override;
    // An answer no request waits for (late, repeated, or of another station) steers
    // nothing and its user data is dropped; an address no outstation has is reported.
    void OnStrayAnswer(CZel101Frame& frame) override;

private:
    using Clock = std::chrono::steady_clock;

    // What the next step does.
    enum class Phase {
        kPace,         // pause for the send interval, then visit
        kVisit,        // visit the next device
        kExchange,     // take what came for the primary service in progress
        kAwaitRemote,  // balanced: wait for a frame of the outstation's own initialisation
        kClassOne,     // unbalanced: request class 1 data after the extra pause
    };

    CZel101Master* GetMaster() const;
    std::shared_ptr<MasterDeviceContext> GetContext(CZel101Dev* device);
    void Output(const std::string& text);
    bool IsStopping() const { return m_stopping.load(); }
    // The master's send interval.
    int GetSendIntervalMs() const;
    // The pause before the next visit.
    void Pace();
    // Parks the task until octets can be read or ms have passed.
    void ParkForOctets(int ms);
    void Visit(CZel101Master* master);
    // The data phase of a device whose link is up in both directions.
    void Serve(CZel101MDev* device, MasterDeviceContext& context);
    // Starts the primary service of the function for the visited device and runs it as
    // far as it goes without waiting.
    void BeginService(uint8_t function, const CDataNode* record = nullptr);
    void ContinueService();
    // What the ended service means for the device's link.
    void EndService(bool result);
    void AwaitRemote();
    // The outstation that sent the frame; null, with the text, when none has its address.
    CZel101MDev* FindSender(const CZel101Frame& frame);
    void CheckAnswer(CZel101Frame& frame, MasterDeviceContext& context);
    void CheckRequest(CZel101Frame& frame, CZel101MDev* device, MasterDeviceContext& context);

    CTaskThread m_task;
    BlockingQueue<ReceivedAsdu> m_received{kQueueCapacity};
    CZel101Mal* m_mal = nullptr;
    CIOPortI* m_port = nullptr;
    // The port wakes the task when octets come.
    std::atomic<bool> m_portWakes{false};
    std::atomic<bool> m_stopping{false};
    // The link task's own, across its steps: the device of the last visit, its context and
    // the service in progress for it, and the end of the wait for the outstation's own
    // initialisation.
    Phase m_phase = Phase::kPace;
    CZel101MDev* m_cursor = nullptr;
    std::shared_ptr<MasterDeviceContext> m_context;
    std::optional<CLinkExchange> m_exchange;
    Clock::time_point m_awaitEnd;
};

}  // namespace Zel101

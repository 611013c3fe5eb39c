// CZel104Link: the APCI link of one TCP connection. It brings the connection from not
// connected through starting to data transfer, numbers, sends and acknowledges I frames
// within K and W, answers STARTDT, STOPDT and TESTFR, supervises the connection with T0
// to T3, and passes ASDUs between the application and the connection through a send
// queue (capacity 1) and a receive queue (capacity 65535). Subclasses supply the byte
// transport (Read, Write), the way of connecting and starting, and what an error does.
//
// Threads: a receive task and a send task of the task pool; the application calls
// QueueAsdu, GetSendRoom, TakeAsdu, IsRunning, RequestTestFr and the U-frame senders from
// its own threads. Only RequestTestFr of these writes nothing on the caller's thread, so it
// is what a caller that must not wait for the connection uses.
//
// Locks, in this order: the link mutex (V(S), V(R), both unacknowledged counts, the
// unacknowledged list with its timers, T2, the state word's changes), then the base's read
// or write mutex, then the timer mutex (T0, T1 of a test frame, T3). The receive task waits
// for octets (the base's stream mode) and the send task for work without the link mutex,
// then they act under it, re-checking state and stop. The application's threads never
// take the link mutex. OnLinkError may run under the read mutex and never writes.
//
// Stopping: RequestStop never waits and may be called from a link task; it closes both
// queues, so no caller waits on them any longer. Stop requests, then waits for the runs
// in progress, each of which ends within about 100 ms.
//
// Waiting: neither task waits on its worker. With nothing to do the receive task parks
// until octets come or its next timer is due, the send task until an ASDU is queued, an
// acknowledgement opens the window, the state changes or a stop. The application's tasks
// given to SetQueueTasks are woken when the send queue has room again after it was found
// full and when an ASDU was received.
#pragma once

#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/intervaltimer.h"
#include "framework/link.h"
#include "zel101/queue/blockingqueue.h"
#include "zel104/frame/zel104frame.h"
#include "zel104/protocol/zel104protocol.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CTaskThreadPool;

namespace Zel104 {

enum LinkState : int32_t {
    kLinkNotConnected = 0,
    kLinkStarting = 1,     // connected, data transfer not yet started
    kLinkDataTransfer = 2,
};

// The link's parameters: K and W in frames, t0 to t4 in seconds (unsigned, as the
// settings tree edits them).
struct LinkParams {
    int32_t m_k = 12;
    int32_t m_w = 8;
    uint32_t m_t0 = 10;
    uint32_t m_t1 = 12;
    uint32_t m_t2 = 5;
    uint32_t m_t3 = 15;
    uint32_t m_t4 = 8;  // not the link's: the master's wait for a clock-synchronisation confirmation
};

// The ranges the link can work with: t0 to t3 as IEC 60870-5-104 allows them, t4 from
// 1 s, t2 below t1, 1 <= W <= K <= 32767. False with the refusal's text when a value is
// out of them; a W above two thirds of K is allowed but gives a warning text.
bool CheckLinkParams(const LinkParams& params, std::string& refusal, std::string& warning);

// A timer's seconds as the interval timers take them, values above their range cut.
int32_t TimerSeconds(uint32_t seconds);

class CZel104Link : public CReadAndWriteLinkI {
public:
    // Capacities of the two ASDU queues.
    static constexpr uint32_t kSendQueueCapacity = 1;
    static constexpr uint32_t kReceiveQueueCapacity = 65535;
    // The longest wait of any step, and the most frames or ASDUs one run handles.
    static constexpr int kStepWaitMs = 100;
    // The longest the receive task stays parked without a timer due, as a safety net.
    static constexpr int kParkLimitMs = 5000;
    static constexpr int kMaxItemsPerRun = 32;
    // K and W are used within 1 to this (half the sequence circle).
    static constexpr int32_t kMaxWindow = 16383;
    // QueueAsdu's answer to an ASDU no APDU can carry.
    static constexpr int kAsduTooLong = -2;

    explicit CZel104Link(CIntervalTimer::NowSource now = {});
    ~CZel104Link() override;

    // Stores the owner, enters state 1 (the subclass has connected where it needs to) and
    // adds both tasks to the process's pool (or the given one): true when both were added.
    bool Open(CZel104Protocol* owner, CTaskThreadPool* pool = nullptr);
    // Requests a stop, then waits for the runs in progress.
    void Stop();
    // The application's tasks to wake (null: none): `sender` when the send queue has room
    // again after a QueueAsdu found it full, `receiver` when an ASDU was received; both on every change of state and on a
    // stop. Set before Open; they must outlive the link's tasks.
    void SetQueueTasks(CTaskThread* sender, CTaskThread* receiver);
    // Never waits; safe inside a link task.
    void RequestStop();
    // Timers stopped but T3, send queue and octets of the connection emptied, sequence
    // state 0, the owner told; the receive queue keeps its contents.
    virtual void ResetState();

    // kAsduTooLong, with a text to the host, for an ASDU longer than an APDU carries; -1
    // once a stop was requested or the receive task has ended; 0 outside data transfer
    // (a STOPDT act waiting for its confirmation included, as no I frame may follow it)
    // or when the send queue stayed full for ms (negative: until it has room, data
    // transfer ends or a stop); else the ASDU's length. The node's flags become the tag
    // of its I frame. An ASDU still queued when the connection is reset is not sent.
    int QueueAsdu(const CDataNode& asdu, int ms);
    // Whether QueueAsdu would take an ASDU at once, for an application that takes the
    // next ASDU from its own queues only when the link can send it: kSendClosed outside
    // data transfer, while a STOPDT act waits for its confirmation and once a stop was
    // requested; kSendQueueFull while the send queue is full (the sender given to
    // SetQueueTasks is then woken when it has room).
    enum SendRoom { kSendRoom, kSendQueueFull, kSendClosed };
    SendRoom GetSendRoom();
    // -1 as QueueAsdu; the oldest received ASDU's length, or 0 when none came within ms.
    // generation, when given, receives the connection's generation the ASDU came in.
    int TakeAsdu(CDataNode& out, int ms, uint32_t* generation = nullptr);
    // The connection's generation: one more at every ResetState.
    uint32_t GetGeneration() const { return m_generation.load(); }
    // The receive task runs and no stop was requested.
    bool IsRunning() const;

    // U and S frames; the tag becomes the flags of the reported record. A confirmation is
    // written and gives false. STARTDT act then waits (up to t0) for STARTDT con, handling
    // every frame that comes meanwhile: true when it came. TESTFR act starts T1 test unless
    // one is unanswered: true when written. STOPDT and S frames: true when written.
    bool SendStartDt(bool confirm, int32_t tag = 0);
    bool SendTestFr(bool confirm, int32_t tag = 0);
    // A TESTFR act for the send task to write, so that the caller never waits for the
    // connection: true when asked for on a connection (false when not connected or
    // stopping). One asked for while another still waits to be written is the same; a
    // connection reset drops it.
    bool RequestTestFr(int32_t tag = 0);
    bool SendStopDt(bool confirm, int32_t tag = 0);
    bool SendSFrame(int32_t tag = 0);

    // Ends the work of the current run: the link leaves data transfer, and the subclass
    // hears of the first error of a connection through OnLinkError.
    void ReportError(const std::string& text) final;

    void SetParams(const LinkParams& params) { m_params = params; }
    const LinkParams& GetParams() const { return m_params; }
    // For settings trees that bind the parameters in place while the link is stopped.
    LinkParams& EditParams() { return m_params; }
    int32_t GetState() const { return m_state.load(); }
    CZel104Protocol* GetProtocol() const { return m_protocol; }

    // Sequence state as the link mutex guards it, for tests and diagnostics.
    struct Counters {
        uint32_t m_vs;
        uint32_t m_vr;
        uint32_t m_unackedSent;
        uint32_t m_unackedReceived;
    };
    Counters GetCounters();

protected:
    // The transport: connect in state 0 (true: state 1), start data transfer in state 1
    // after ResetState (false is reported as "启动失败", unless AwaitStartAct keeps
    // waiting: then the next run calls it again, without a new ResetState).
    virtual bool Connect() = 0;
    virtual bool StartTransfer() = 0;
    // For an end that waits for the peer's STARTDT act, called by StartTransfer with the
    // link mutex held: handles the frames read so far as the starting state does (TESTFR
    // act and STOPDT act confirmed, an I frame ends the connection) and runs the timers.
    // True once STARTDT act was confirmed; false while it keeps waiting, or when an error
    // or a stop ended the wait. The receive task waits for octets without the link mutex
    // between the runs.
    bool AwaitStartAct();
    // The first error of a connection; the link has left data transfer already.
    virtual void OnLinkError(const std::string& text) = 0;
    // The descriptor whose readability means octets to read, or -1. Without one, a
    // transport that calls WakeReceive when octets come says so with SetInputWakes;
    // otherwise the receive task looks for octets every kStepWaitMs.
    virtual int GetReadDescriptor() { return -1; }
    void SetInputWakes() { m_inputWakes = true; }
    // The receive task runs again (octets came); callable from any thread.
    void WakeReceive() { m_receiveTask.Wake(); }
    // The controlled end of a connection (the one that answers STARTDT act): a STOPDT
    // act stops data transfer and keeps the connection; at the controlling end it ends
    // the connection.
    virtual bool IsControlled() const { return false; }
    // The whole APDU within t1 (at least 1 s), as a Write must send it, cut short by a stop.
    int GetWriteTimeMs() const;
    std::function<bool()> KeepWriting() const;

    void OnFrameRead(CFrameI& frame) override;
    // Reports the record; rejected octets that announce an APDU longer than the standard
    // allows are marked, and the frame handling ends the connection.
    void ReportFrame(CDataNode* record) override;
    // An I frame gets N(S) = V(S) and N(R) = V(R), and V(S) advances before its octets
    // leave; an S frame gets N(R) = V(R).
    void OnBeforeWrite(CFrameI& frame) override;

private:
    struct UnackedIFrame {
        uint32_t m_sendSeq;
        CIntervalTimer m_t1;
    };
    // An ASDU in a queue with the generation of the connection it belongs to.
    struct QueuedAsdu {
        CDataNode m_asdu;
        uint32_t m_generation = 0;
    };

    bool RunReceive();
    bool RunSend();
    void ReceiveStep();
    void SendStep();
    // The state 0 and 1 steps, with the link mutex held: false when no connection was made.
    bool ConnectAndStart();
    // With the link mutex held: whether the run may act (no stop, owner running, a state
    // at least `least`).
    bool MayAct(int32_t least) const;
    bool OwnerRunning() const;
    // Every task of the link and of the application wakes.
    void Wake();
    // A new connection: the last one's leftover octets go, and its errors are told again.
    void BeginNewConnection();
    // The receive task parks until octets come or its next timer is due.
    void ParkReceive();
    // How long until the next timer the receive task polls is due, within GetParkLimitMs.
    int GetTimerWaitMs();
    // The longest the receive task stays parked, so it looks at its timers at least this
    // often: kParkLimitMs (kStepWaitMs on a clock of the caller's).
    int GetParkLimitMs() const;
    // Calls attempt(slice ms) until it gives a result, the time-out passes (0) or the link
    // stops running (-1); a negative ms has no time-out.
    template <class Attempt>
    int WaitSliced(int ms, Attempt attempt);

    // With the link mutex held: the frames the stream's octets complete are checked and
    // handled, kMaxItemsPerRun at most per call.
    void HandleFrames();
    void HandleFrame(CZel104Frame& frame);
    void AcknowledgeUpTo(uint32_t recvSeq);
    // A controlled end's STOPDT act: no further I frame; STOPDT con once every I frame
    // sent is acknowledged, then the link waits, stopped, for STARTDT act.
    void StopDataTransfer();
    void ConfirmStopOnceAcknowledged();
    void SendIFrame(const CDataNode& asdu);
    // The TESTFR act RequestTestFr asked for, if any, on the send task.
    void SendRequestedTestFr();
    bool SendU(ApciFrameKind kind, int32_t tag);
    void TimerStep();
    // Puts a received ASDU into the receive queue, waiting while it is full.
    void QueueReceived(const CDataNode& asdu);
    // K and W within 1 .. kMaxWindow.
    int32_t GetK() const;
    int32_t GetW() const;

    LinkParams m_params;
    CZel104Protocol* m_protocol = nullptr;
    std::atomic<int32_t> m_state{kLinkNotConnected};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_errorReported{false};  // this connection's first error went up
    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_lengthOverrun{false};  // rejected octets announced L above 253

    CWinMutex m_linkMutex;
    uint32_t m_vs = 0;
    uint32_t m_vr = 0;
    std::atomic<uint32_t> m_unackedSent{0};  // changed under the link mutex; read by the send wait
    uint32_t m_unackedReceived = 0;
    std::deque<UnackedIFrame> m_unacked;
    bool m_awaitingStartCon = false;
    bool m_startConReceived = false;
    // A passive end is waiting for STARTDT act; read by the receive task without the mutex.
    std::atomic<bool> m_awaitingStartAct{false};
    bool m_startActReceived = false;
    // STOPDT act received, its confirmation waits for the acknowledgements; read by the
    // send task's wait and by QueueAsdu and GetSendRoom without the mutex.
    std::atomic<bool> m_stopDtPending{false};

    // The frame the stream is gathered into (the base keeps the octets of the stream).
    CZel104Frame m_readFrame;

    std::mutex m_timerMutex;
    CIntervalTimer::NowSource m_now;
    CIntervalTimer m_t0Timer;
    CIntervalTimer m_t1TestTimer;
    CIntervalTimer m_t2Timer;
    CIntervalTimer m_t3Timer;

    BlockingQueue<QueuedAsdu> m_sendQueue{kSendQueueCapacity};
    BlockingQueue<QueuedAsdu> m_receiveQueue{kReceiveQueueCapacity};

    CTaskThread* m_queueSender = nullptr;
    std::atomic<bool> m_roomWanted{false};  // a QueueAsdu or GetSendRoom found the send queue full
    std::atomic<bool> m_testFrWanted{false};  // RequestTestFr asked for a TESTFR act
    std::atomic<int32_t> m_testFrTag{0};
    CTaskThread* m_queueReceiver = nullptr;
    bool m_inputWakes = false;

    CTaskThread m_receiveTask;
    CTaskThread m_sendTask;
};

}  // namespace Zel104

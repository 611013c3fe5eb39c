// CZel101Sdl: the link layer of one session of the slave station. Its task visits the
// slave's devices in turn: in unbalanced mode it only answers the master's requests; in
// balanced mode it also initialises its own link towards the master and sends the queued
// ASDUs as confirmed user data, class 1 before class 2. An ASDU counts as delivered only
// once the master acknowledged it: when its sendings find no acknowledgement the link is
// down, the slave initialises it again and the ASDU goes first once it is back. Every frame
// of the master is held against the link rules and each breach is reported as an output
// text. The link keeps the link state of every device itself; it reaches the session's
// application layer only through ISlaveApplication, on the link task.
//
// Locks: the step mutex around each step; the state mutex around the table of link
// states only (a state itself is used by the link task alone).
#pragma once

#include "Tool/IOPort/ioport.h"
#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/winmutex.h"
#include "zel101/link/linkstate.h"
#include "zel101/link/zel101link.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Zel101 {

class CZel101Protocol;
class ISlaveApplication;

// The link state of one device of the slave, with what the slave's link adds to it.
struct SlaveLinkState : LinkState {
    SlaveLinkState() { m_linkState = kLinkUp; }

    // The master's last accepted frame with a frame count was user data (FC 3) since its
    // last reset of the link, confirmed as m_userDataAck: an FC 3 with the same FCB is its
    // repetition.
    bool m_userDataLast = false;
    bool m_userDataAck = true;
    // The level that answered the master's last request for class 1 or 2 data, which a
    // repeated request takes again.
    int m_answerLevel = 1;
    // The level of the ASDU sent as confirmed user data and not acknowledged yet (balanced
    // mode): it stays handed out at the front of its level and goes again before anything
    // else. The master's reset of the link or process drops it with the queues.
    std::optional<int> m_unconfirmedLevel;
};

class CZel101Sdl : public CZel101Link {
public:
    CZel101Sdl() = default;
    ~CZel101Sdl() override;

    // Binds the slave, its application layer and the port, resets the link state of
    // every device of the slave and starts the task; true (also when it runs already).
    bool Start(CZel101Protocol* slave, ISlaveApplication* application, CIOPortI* port);
    // Waits for a step in progress; no step runs afterwards.
    void Stop();
    // Local and remote link not ready, link up, both frame count bits 0, no ASDU waiting
    // for its acknowledgement.
    void ResetDevice(CZel101Dev* device);
    // The device's link state, made at first use.
    std::shared_ptr<SlaveLinkState> GetLinkState(CZel101Dev* device);
    // Forgets the device's link state (the device left the slave).
    void ForgetDevice(const IDevice* device);
    // One visit: the next device of the slave, or a pause after the last.
    bool Step();
    // Checks a frame of the master and answers its requests.
    void CheckFrame(CZel101Frame& frame);

    CIOPortI* GetPort() const override { return m_port; }

    // Port errors of a slave are not shown.
    void ReportError(const std::string& text) override;
    int Read(char* buffer, int length, int ms) override;
    int Write(const char* data, int length, int ms) override;
    int GetReplyTimeout() override;
    bool IsRunning() override;
    bool IsBalanced() override;
    bool IsPrimarySide() override { return false; }
    bool GetFcb(CZel101Dev* device) override;
    // Class 1 data of the device not handed out yet.
    bool HasClass1Data(CZel101Dev* device) override;
    void SetFcb(CZel101Dev* device, bool fcb) override;
    void OnFrame(CZel101Frame& frame) override { CheckFrame(frame); }
    // An answer of the master that answers nothing the slave asked is held against the
    // link rules like every other frame.
    void OnStrayAnswer(CZel101Frame& frame) override { CheckFrame(frame); }
    // A service of the slave's own (balanced) side used up its sendings or met the end of
    // the connection: the text (once for a connection that has ended, see IsLossToTell),
    // and the slave initialises its link towards the master again, from the request of
    // link status.
    void OnLinkDown(CZel101Dev* device) override;

private:
    void Output(const std::string& text);
    // Parks the task after a step that found no frame, until the master's next octets
    // can come (or a pause, for what the link does besides answering).
    void ParkForOctets();
    // Sends the device's next ASDU as confirmed user data (balanced mode): the one not
    // acknowledged yet first, then class 1 before class 2.
    void SendData(CZel101Dev* device, SlaveLinkState& state);
    // An answer (PRM 0) of the master: balanced mode allows confirmations and the link
    // status only.
    void CheckAnswer(const CZel101Frame& frame);
    // A request (PRM 1) of the master to the device, held against the frame-count rules
    // and answered.
    void CheckRequest(CZel101Frame& frame, CZel101Dev* device, SlaveLinkState& state);
    // Answers a request for class 1 (level 0) or class 2 (level 1) data.
    void AnswerDataRequest(CZel101Dev* device, SlaveLinkState& state, const CZel101Frame& frame, int level);

    CZel101Protocol* m_slave = nullptr;
    ISlaveApplication* m_application = nullptr;
    CIOPortI* m_port = nullptr;
    CZel101Dev* m_cursor = nullptr;  // the device of the last step, under the step mutex
    CWinMutex m_stepMutex;
    std::map<const IDevice*, std::shared_ptr<SlaveLinkState>> m_states;  // by device
    CWinMutex m_stateMutex;
    // The port wakes the task when octets come.
    std::atomic<bool> m_portWakes{false};
    CTaskThread m_task;
};

}  // namespace Zel101

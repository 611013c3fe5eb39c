// CZel101Sdl: the link layer of one session of the slave station. Its task visits the
// slave's devices in turn: in unbalanced mode it only answers the master's requests; in
// balanced mode it also initialises its own link towards the master and sends the queued
// ASDUs as confirmed user data, class 1 before class 2. Every frame of the master is held
// against the link rules and each breach is reported as an output text. User data goes to
// the session's application layer on the link task.
#pragma once

#include "Tool/IOPort/ioport.h"
#include "Tool/TaskPool/taskthread.h"
#include "Tool/Thread/winmutex.h"
#include "zel101/link/zel101link.h"

#include <string>

namespace Zel101 {

class CZel101Sal;
class CZel101SDev;
class CZel101Slave;

class CZel101Sdl : public CZel101Link {
public:
    CZel101Sdl() = default;
    ~CZel101Sdl() override;

    // Binds the application layer and the port, resets the link state of every device of
    // the slave and starts the task; true (also when it runs already).
    bool Start(CZel101Sal* application, CIOPortI* port);
    // Waits for a step in progress; no step runs afterwards.
    void Stop();
    // Local and remote link not ready, link state 2, both frame count bits 0.
    void ResetDevice(CZel101Dev* device);
    // One visit: the next device of the slave, or a pause after the last.
    bool Step();
    // Checks and answers one frame of the master.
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
    void OnLinkDown(CZel101Dev* device) override;

private:
    CZel101Slave* GetSlave() const;
    void Output(const std::string& text);
    // Answers a request for class 1 (level 0) or class 2 (level 1) data.
    void AnswerDataRequest(CZel101Dev* device, const CZel101Frame& frame, int level);

    CZel101Sal* m_application = nullptr;
    CIOPortI* m_port = nullptr;
    CZel101SDev* m_cursor = nullptr;  // the device of the last step, under the step mutex
    CWinMutex m_stepMutex;
    CTaskThread m_task;
};

}  // namespace Zel101

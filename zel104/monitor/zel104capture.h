// CZel104Capture: the channel monitor of IEC 104. It takes no part in the link: a network
// capture follows both directions of a TCP connection, every APDU and every run of
// rejected octets goes to the host, and the ASDUs of both directions go to the points of
// stations that the monitor creates as it hears their common addresses ("Dev-" and the
// address). It checks no sequence numbers and answers nothing.
//
// Two reader threads, one per direction, rebuild the APDUs from the capture's queues. A
// stop ends both readers (they notice the stopped state between the capture's waits),
// then stops the capture. Pausing changes nothing: the points keep being updated. A port
// or adapter that fails ends the run: the capture reports it, the state goes to stopped.
#pragma once

#include "Tool/Capture/captureparam.h"
#include "Tool/Capture/mulriplecapture.h"
#include "Tool/Thread/ovthread.h"
#include "zel104/protocol/zel104protocol.h"

namespace Zel104 {

class CZel104Capture : public CZel104Protocol {
public:
    CZel104Capture();
    ~CZel104Capture() override;

    // "监听参数定义": the capture's port definition, then the group "协议定义" with the
    // three field lengths. The caller releases it.
    IParam* CreateParam() override;
    ProtocolKind GetKind() override { return kProtocolMonitor; }

    // The capture back end, whose sinks take packets and bytes.
    CMulripleCapture& GetCapture() { return m_capture; }
    // The port definition the settings tree edits, taken at each start.
    SCaptureParam& GetCaptureParam() { return m_captureParam; }

protected:
    // Opens the capture with the port definition and starts both readers; false, with
    // "监听网卡无效" and the capture's reason as the last error, and nothing left running
    // otherwise.
    bool OnStart() override;
    void OnStop() override;

private:
    void ReceiveLoop0();
    void ReceiveLoop1();
    void ReceiveLoop(int direction, LibThread::OvThread& reader);

    LibThread::OvThread m_reader0;
    LibThread::OvThread m_reader1;
    CMulripleCapture m_capture;
    SCaptureParam m_captureParam;
};

}  // namespace Zel104

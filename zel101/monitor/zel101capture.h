// CZel101Capture: the channel monitor of IEC 101. It takes no part in the link: a capture
// back end listens to both directions of it (a serial pair, one RS-485 port or a network
// adapter), every frame and every run of rejected octets goes to the host, and the ASDUs
// of both directions go to the points of devices that the monitor creates as it hears
// their link addresses ("Dev-" and the common address).
//
// Two reader threads, one per direction, rebuild the frames from the capture's queues.
// A stop ends both readers (they notice the stopped state between the capture's waits),
// then stops the capture. Pausing changes nothing: the points keep being updated. A port
// or adapter that fails ends the run: the capture reports it, the state goes to stopped.
#pragma once

#include "Tool/Capture/captureparam.h"
#include "Tool/Capture/mulriplecapture.h"
#include "Tool/Thread/ovthread.h"
#include "zel101/protocol/tzel101protocol.h"
#include "zel101/protocol/zel101dev.h"

#include <cstdint>

namespace Zel101 {

class CZel101Capture : public TZel101Protocol<CZel101Dev> {
public:
    CZel101Capture();
    ~CZel101Capture() override;

    // "监听参数定义": the monitor port definition, then the group "协议定义" with the four
    // field lengths. The caller releases it.
    IParam* CreateParam() override;
    ProtocolKind GetKind() override { return kProtocolMonitor; }

    // Applies the ASDU of a frame heard with the link address to the device of that
    // address, made when there is none yet. A record without an ASDU header that decodes
    // changes nothing.
    void HandleFrame(uint32_t linkAddress, const CDataNode& asdu);

    // The monitor port definition the settings tree edits, taken at each start.
    SCaptureParam& GetCaptureParam() { return m_captureParam; }

protected:
    // Opens the capture with the monitor port definition and starts both readers; false,
    // with the capture's reason as the last error, and nothing left running otherwise.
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

}  // namespace Zel101

// CZel101Slave: the IEC 101 slave-station simulation. It answers a real master from the
// point tables of its devices: its port server turns the port settings into sessions (one
// for a serial, TCP-client or UDP port, one per accepted master for a TCP server), each
// served by its own application layer with its own link task and send queues, and every
// spontaneous point change goes to every session.
//
// Locks: the session mutex, then a session's context-table mutex, then a queue mutex,
// then a point manager; the callback list always last. OnStop and a closing session hold
// the session mutex while they wait for a link task, so nothing that runs on a link task
// takes it.
#pragma once

#include "Tool/IOPort/mulripleportsrv.h"
#include "Tool/IOPort/portparam.h"
#include "Tool/Thread/winmutex.h"
#include "zel101/protocol/tzel101protocol.h"
#include "zel101/queue/sessionlist.h"
#include "zel101/protocol/zel101dev.h"
#include "zel101/slave/zel101sal.h"

#include <cstdint>
#include <string>

namespace Zel101 {

// A device of the slave: the IEC 101 device as it is.
class CZel101SDev : public CZel101Dev {
public:
    using CZel101Dev::CZel101Dev;
    ~CZel101SDev() override;
};

class CZel101Slave : public TZel101Protocol<CZel101SDev> {
public:
    CZel101Slave();
    ~CZel101Slave() override;

    // "通讯参数定义": the port definition, then "协议定义" with the telemetry data type,
    // the four field lengths and the balanced mode. Project files store it by node
    // position: the order and the binding tags never change.
    IParam* CreateParam() override;
    // Writes the bytes as they are on every session; the last session's result, 0 without
    // bytes or session.
    int32_t SendFrame(CDataNode* frame, int32_t timeout) override;
    // One frame read on the first session (each octet waited for up to timeout ms, no
    // limit when negative, yet a stop ends the wait), encoded into out: its length, or 0.
    int32_t ReadFrame(ShardBufNode* out, int32_t timeout) override;
    // Also drops at once everything the sessions keep for the device.
    bool RemoveDevice(IDevice* device) override;
    ProtocolKind GetKind() override { return kProtocolSlave; }
    // A change is queued in every session as spontaneous data.
    void ReportYcChange(IDevice* device, int32_t number, double value) override;
    void ReportYxChange(IDevice* device, int32_t number, bool state, const CTimeVal* time) override;

    // Port server callbacks: a session opens (accepted when its link task starts) or its
    // port has closed.
    bool OnOpenPort(CIOPortI* port, const std::string& text);
    void OnClosePort(CIOPortI* port);

    // The device belongs to this slave now.
    bool HasDevice(IDevice* device);
    // Measured values go out as normalised values (type 9), else as short floats (13).
    bool SendsNormalisedValues() const { return m_ycDataType == 0; }
    int GetSessionCount();

protected:
    // Opens the port; false with the port server's reason as the last error.
    bool OnStart() override;
    // Wakes the links by closing the session ports, stops and deletes the sessions, then
    // closes the port server.
    void OnStop() override;

private:
    CMulriplePortSrv m_server;
    SPortParam m_port;
    TSessionList<CZel101Sal> m_sessions;
    // "遥测数据类型", written in place through the settings tree.
    int32_t m_ycDataType = 0;
};

}  // namespace Zel101

// CZel101Master: the protocol object of an IEC 101 master-station simulation. It owns the
// communication settings and the outstations, opens the port through a port server, and
// gives every session the server opens its own application layer (which owns the
// session's link layer). Host requests (manual frames, immediate commands, telecontrol
// commands) go to these sessions.
//
// The settings of "协议定义" are read live by the sessions' tasks; the port definition
// takes effect at the next start.
#pragma once

#include "Tool/IOPort/mulripleportsrv.h"
#include "Tool/IOPort/portparam.h"
#include "Tool/Thread/winmutex.h"
#include "zel101/protocol/tzel101protocol.h"
#include "zel101/queue/sessionlist.h"
#include "zel101/master/zel101mal.h"
#include "zel101/master/zel101mdev.h"

#include <cstdint>
#include <string>

namespace Zel101 {

class CZel101Master : public TZel101Protocol<CZel101MDev> {
public:
    // Immediate commands of GetCmdName and ExecCmd.
    enum Command : uint32_t {
        kCmdGeneralCall = 0,
        kCmdClockSync = 1,
        kCmdTest = 2,
        kCmdResetProcess = 3,
        kCmdGroupCall = 4,
    };

    CZel101Master();
    ~CZel101Master() override;

    // "通讯参数定义": the port definition, then "协议定义". Project files store it by node
    // position: the order and the binding tags never change.
    IParam* CreateParam() override;
    // The record's octets as they are, on every session; the last session's result.
    int32_t SendFrame(CDataNode* frame, int32_t timeout) override;
    // One frame from the first session within the time-out per octet, encoded onto out:
    // out's octet count, 0 when none came.
    int32_t ReadFrame(ShardBufNode* out, int32_t timeout) override;
    // The command editor's frame templates: control direction (primary) 0 to 11,
    // monitor direction 0 to 4; null for another type.
    ICmd* CreateCmd(uint32_t type, bool primary) override;
    // Names of the immediate commands 0 to 4; the group call also hands out its parameter
    // node (a GroupCallAction) when param is given.
    const char* GetCmdName(uint32_t type, IParam** param) override;
    // Runs an immediate command for one of this master's devices on the first session;
    // the group call needs the GroupCallAction of GetCmdName.
    bool ExecCmd(uint32_t type, IDevice* device, IParam* param) override;
    // Removes the device and forgets it in every session at once.
    bool RemoveDevice(IDevice* device) override;
    ProtocolKind GetKind() override { return kProtocolMaster; }
    // Queues the telecontrol command on every session; the last session's result.
    bool SendYkCmd(IDevice* device, int32_t number, int32_t action, bool close) override;

    // The port server's callbacks: a session opens on the port (its text, when not empty,
    // is announced), or its port has closed.
    bool OnOpenPort(CIOPortI* port, const std::string& text);
    void OnClosePort(CIOPortI* port);

    uint32_t GetSendInterval() const { return m_sendInterval; }
    uint32_t GetLongNoResponseInterval() const { return m_longNoResponseInterval; }
    SPortParam& GetPortParam() { return m_portParam; }
    int GetSessionCount();

protected:
    bool OnStart() override;
    void OnStop() override;
    // Opens the port server on the port definition; false with the reason in error.
    virtual bool OpenPortServer(std::string& error);

private:
    // The device when it is one of this master's, else null.
    CZel101MDev* FindDevice(IDevice* device);

    CMulriplePortSrv m_server;
    SPortParam m_portParam;
    TSessionList<CZel101Mal> m_sessions;
};

}  // namespace Zel101

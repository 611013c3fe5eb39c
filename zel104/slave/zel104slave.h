// CZel104Slave: the IEC 104 slave-station simulation. It listens on one TCP port, gives
// every master that connects a connection of its own (CZel104Sal) and fans every point
// change of its stations out to all of them.
//
// Locks, in this order: the slave mutex (the connection list's), then a connection's
// locks (see CZel104Sal); the callback list last. OnStop and the accept task hold the
// slave mutex while they wait for a connection's tasks, so those tasks never take it.
#pragma once

#include "Tool/Socket/ovsocket.h"
#include "Tool/TaskPool/taskthread.h"
#include "zel101/queue/sessionlist.h"
#include "zel104/protocol/zel104protocol.h"
#include "zel104/slave/zel104sal.h"

#include <cstdint>
#include <string>
#include <vector>

class CTaskThreadPool;

namespace Zel104 {

class CZel104Slave : public CZel104Protocol {
public:
    CZel104Slave();
    ~CZel104Slave() override;

    // "通讯参数定义": "端口定义" with the local address and port, then "协议定义" with the
    // telemetry data type and the three field lengths. Project files store it by node
    // position: the order and the binding tags never change.
    IParam* CreateParam() override;
    // Writes the bytes as they are on every connection: the last one's result, 0 without
    // bytes or connection.
    int32_t SendFrame(CDataNode* frame, int32_t timeout) override;
    // One frame read on the first connection (within timeout ms, in slices a stop ends),
    // encoded into out: its length, or 0.
    int32_t ReadFrame(ShardBufNode* out, int32_t timeout) override;
    // Also drops at once what every connection keeps for the station.
    bool RemoveDevice(IDevice* device) override;
    ProtocolKind GetKind() override { return kProtocolSlave; }
    // A change is queued on every connection as spontaneous data.
    void ReportYcChange(IDevice* device, int32_t number, double value) override;
    void ReportYxChange(IDevice* device, int32_t number, bool state, const CTimeVal* time) override;

    // The stations in list order, as they are now.
    std::vector<IDevice*> GetStations();
    // The station belongs to this slave now.
    bool HasStation(IDevice* station);
    // The first station with the common address, or null.
    IDevice* FindStation(uint32_t commonAddress);
    // Telemetry goes out as normalised values (type 9), else as short floats (13).
    int32_t GetMeasuredType() const;
    int GetConnectionCount();
    // The port the listener is bound to (its ephemeral port when 0 was asked), 0 when it
    // does not listen.
    int GetListeningPort() const;
    // A connection has ended: the accept task removes it at once, which frees its
    // descriptor for a master waiting to be accepted. Never waits.
    void OnConnectionEnded();

    // Tests run the tasks on a pool of their own; set while stopped.
    void SetTaskPool(CTaskThreadPool* pool) { m_pool = pool; }
    // The link parameters of the connections accepted from now on.
    void SetLinkParams(const LinkParams& params) { m_linkParams = params; }

protected:
    // Listens and starts the accept task; false with the address and the socket error as
    // the last error when the listen fails.
    bool OnStart() override;
    // Stops the accept task, then every connection, then closes the listener.
    void OnStop() override;

private:
    bool RunAccept();
    void RemoveDeadConnections();
    // Takes the masters waiting now, kAcceptsPerRun at most: how many. starved tells
    // whether an accept failed for want of a descriptor (or of memory).
    int Accept(bool& starved);
    // A connection over the accepted stream, announced and listed when it started.
    void StartConnection(LibSocket::OvTcpStream& stream);

    Zel101::TSessionList<CZel104Sal> m_connections;
    LibSocket::OvTcpListen m_listener;
    CTaskThread m_acceptTask;
    CTaskThreadPool* m_pool = nullptr;
    LinkParams m_linkParams;
    // Settings, written in place through the tree.
    std::string m_localIp = "127.0.0.1";
    int32_t m_port = 2404;
    int32_t m_ycDataType = 0;
};

}  // namespace Zel104

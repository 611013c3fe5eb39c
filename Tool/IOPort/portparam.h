// SPortParam: the channel a station talks over (serial line, TCP client, TCP server or
// UDP) and the settings tree that edits it. Project files store the tree's nodes by
// position, so their order, captions, bindings and option keys never change.
#pragma once

#include "Tool/IOPort/serialparam.h"
#include "framework/interfaces.h"

#include <cstdint>
#include <string>

enum PortType : int32_t {
    kPortSerial = 0,
    kPortTcpClient = 1,
    kPortTcpServer = 2,
    kPortUdp = 3,
};

struct SPortParam {
    SPortParam() = default;

    // A new tree "端口定义" bound to this record, which must outlive it; the caller frees
    // it with Release. For the types 0 to 3 it holds ten nodes whatever the type: the type,
    // the five serial nodes and local IP, local port, remote IP, remote port, with only the
    // nodes of the chosen type captioned (visible). For another type only the type node.
    IParam* CreateParam();

    SSerialParam m_serial;                 // type 0
    std::string m_localIp = "127.0.0.1";   // TCP server: listen; UDP: bind
    int32_t m_localPort = 2404;
    std::string m_remoteIp = "127.0.0.1";  // TCP client: connect; UDP: the peer
    int32_t m_remotePort = 2404;
    int32_t m_type = kPortSerial;
};

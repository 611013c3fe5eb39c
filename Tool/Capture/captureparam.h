// SCaptureParam: the monitor port definition of a channel monitor, and the settings tree
// that edits it. Project files store the tree's nodes by position, so their order,
// captions, bindings and option keys never change.
#pragma once

#include "Tool/IOPort/serialparam.h"
#include "framework/interfaces.h"

#include <cstdint>
#include <string>

enum CaptureType : int32_t {
    kCaptureRs232 = 0,  // two serial ports, one per direction
    kCaptureRs485 = 1,  // one serial port carrying both directions
    kCaptureNetwork = 2,
};

struct SCaptureParam {
    SCaptureParam();

    // A new tree "监听端口定义" bound to this record, owned by the caller (IParam::Release).
    // The type node comes first; for a known type the ten further nodes follow, always in
    // the same order, those of the other types hidden but bound.
    IParam* CreateParam();

    // RS-232: the downlink port and the line settings of both ports; RS-485: the port.
    SSerialParam m_serial;
    // RS-232: the uplink port, opened with the line settings of the downlink port.
    std::string m_uplinkPort;
    // Network: the adapter's position in the adapter option list, from 0.
    int32_t m_adapter = 0;
    // Network: the packet filter; no settings node edits it.
    std::string m_filter;
    // Network: the stations' addresses in dotted decimal, and the TCP or UDP port of the
    // link (0: any port).
    std::string m_masterIp;
    std::string m_slaveIp;
    int32_t m_port = 2404;
    int32_t m_type = kCaptureRs232;
};

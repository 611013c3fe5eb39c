// SSerialParam: the serial settings a port definition holds, and the part of a settings
// tree that edits them. Project files store the tree's nodes by position, so their order,
// captions, bindings and option keys never change.
#pragma once

#include "framework/interfaces.h"

#include <cstdint>
#include <string>
#include <vector>

// An option list {position, text} of the texts, ended by the null entry. Every list is kept
// for the life of the process, so a settings tree made earlier keeps working when a list
// is made again; the same texts give the same list.
const NameEntry* InternOptionList(std::vector<std::string> texts);

struct SSerialParam {
    SSerialParam();

    // Adds five nodes to the parent: port, baud rate, data bits, stop bits, parity. With
    // show false every caption is null, which hides the nodes while they stay bound.
    // downlinkCaption names the port node for the downlink port of a channel monitor.
    void AddParams(IParam* parent, bool show, bool downlinkCaption);

    // The serial ports of this machine as an option list {position, port name}, ended by
    // the null entry. A list stays valid for the life of the process, so a settings tree
    // made earlier keeps working when the ports are listed again.
    static const NameEntry* GetPortOptions();

    // Microseconds one character takes on the line: start bit, data bits, parity bit and
    // stop bits at the baud rate; 0 for a baud rate below 1.
    int64_t GetOctetMicros() const;

    std::string m_port;       // the name the serial device opens: "ttyUSB0", a path, or "COMn"
    int32_t m_baud = 9600;
    int32_t m_dataBits = 8;   // 5 to 8
    int32_t m_stopBits = 0;   // 0 one, 1 one and a half, 2 two
    int32_t m_parity = 2;     // 0 none, 1 odd, 2 even
};

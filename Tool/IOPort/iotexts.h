// The IO-port texts, exactly as the user reads them: settings captions, option lists and
// the messages of a port that fails to open.
#pragma once

#include "framework/paramvalue.h"

namespace IoText {

// Serial settings.
extern const char kDownlinkPort[];
extern const char kPortName[];
extern const char kBaudRate[];
extern const char kDataBits[];
extern const char kStopBits[];
extern const char kParity[];
extern const NameEntry kBaudRates[];
extern const NameEntry kDataBitsOptions[];
extern const NameEntry kStopBitsOptions[];
extern const NameEntry kParityOptions[];

// Port definition.
extern const char kPortDefinition[];
extern const char kPortType[];
extern const NameEntry kPortTypes[];
extern const char kLocalIp[];
extern const char kPortNumber[];
extern const char kLocalPort[];
extern const char kTerminalIp[];
extern const char kRemoteIp[];
extern const char kRemotePort[];

// Failure texts; the formats take the port name, or an address and a port.
extern const char kSerialOpenFailed[];
extern const char kTcpConnectFailed[];
extern const char kUdpOpenFailed[];
extern const char kInvalidPortType[];
extern const char kConnectionRefused[];
// A new session: followed by "address:port" of the peer.
extern const char kSessionCreated[];

}  // namespace IoText

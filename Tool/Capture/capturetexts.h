// The channel-capture texts, exactly as the user reads them: the monitor port settings,
// their option list and the messages of a capture that fails to start.
#pragma once

#include "framework/paramvalue.h"

namespace CaptureText {

// Monitor port settings; the type and port-number captions are those of the IO ports.
extern const char kCaptureDefinition[];
extern const NameEntry kMonitorTypes[];
extern const char kUplinkPort[];
extern const char kAdapter[];
extern const char kMasterIp[];
extern const char kSlaveIp[];
extern const char kDefaultFilter[];
extern const char kDefaultIp[];

// A serial port of the monitor that does not open: the port name and the system's reason.
extern const char kSerialOpenFailed[];
// An adapter that does not open: the adapter name and the capture library's reason.
extern const char kAdapterOpenFailed[];
// The reason for an adapter whose link type is not Ethernet: the link type's name.
extern const char kNotEthernet[];
// No adapter at the chosen position.
extern const char kAdapterMissing[];

// A serial port that fails while the monitor runs: the port name.
extern const char kPortFailed[];
// An adapter whose capture fails while the monitor runs: the adapter name and the capture
// library's reason.
extern const char kAdapterFailed[];
// Packets the capture lost while the monitor fell behind: the adapter name and the count.
extern const char kPacketsLost[];
// The summary of the record that stands for octets of a TCP stream never captured: the
// count.
extern const char kOctetsMissed[];

// A filter set before an adapter was opened.
extern const char kFilterBeforeOpen[];

}  // namespace CaptureText

// UpdatePoints: the dispatch of one received monitor-direction ASDU to the points of a
// device, for the 101 protocol objects and for the 104 build with its own device class
// and lengths. It runs on the caller's thread; the points lock themselves.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "framework/protocol.h"
#include "zel101/asdu/config.h"

namespace Zel101 {

// By type identification: 1 and 3 state updates, 20 sixteen state updates per
// object, 2, 4, 30 and 31 sequence-of-events reports (the state of the point is not
// changed), 9, 11, 13 and 21 value updates; any other type is ignored. Only objects
// that decoded whole are applied. Points are looked up by information object address
// in the device's managers (a monitor creates missing ones); updates and events go
// through the points to the protocol's callbacks, and the sequence-of-events reports
// through the protocol's callback list with the point's full name as the source.
void UpdatePoints(CProtocol& protocol, IDevice& device, const AsduLengths& lengths, const CDataNode& record);

}  // namespace Zel101

// SlaveDeviceContext: what one session of the slave's application layer keeps per device:
// the two send queues and the time stamp of the last delay acquisition. The device's link
// state is the link layer's (SlaveLinkState). A queue that overflowed tells the host once
// per episode.
#pragma once

#include "Tool/Buffer/timeval.h"
#include "zel101/queue/asduqueuepair.h"
#include "zel101/queue/zel101asduque.h"

namespace Zel101 {

// Tells the host of the device's protocol, with an output text of level 0, that a full
// send queue of the device dropped that many unsent ASDUs.
void ReportQueueOverflow(IDevice* device, int dropped);

struct SlaveDeviceContext : AsduQueuePair<CZel101AsduNode> {
    // A queue overflow is told to the host naming the device.
    explicit SlaveDeviceContext(IDevice* device) : AsduQueuePair(device), m_device(device)
    {
        SetOverflowReporter([device](int dropped) { ReportQueueOverflow(device, dropped); });
    }

    // Now at creation; renewed by every accepted delay acquisition and sent as the time
    // of the clock-synchronisation confirmation.
    CTimeVal m_time;
    IDevice* m_device;
};

}  // namespace Zel101

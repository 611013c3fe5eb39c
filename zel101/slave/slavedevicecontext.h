// SlaveDeviceContext: what one session of the slave keeps per device: the two send
// queues, the time stamp of the last delay acquisition, and the device's link state. The
// link fields are read and written by the session's link task only.
#pragma once

#include "Tool/Buffer/timeval.h"
#include "zel101/queue/asduqueuepair.h"
#include "zel101/queue/zel101asduque.h"

namespace Zel101 {

struct SlaveDeviceContext : AsduQueuePair<CZel101AsduNode> {
    explicit SlaveDeviceContext(IDevice* device) : AsduQueuePair(device), m_device(device) {}

    // Now at creation; renewed by every accepted delay acquisition and sent as the time
    // of the clock-synchronisation confirmation.
    CTimeVal m_time;
    IDevice* m_device;
    // Balanced mode: 0 request the master's link status, 1 reset the master's link,
    // 2 running.
    int m_linkState = 2;
    // The slave's own link towards the master is reset (balanced), or the master has
    // reset the link (unbalanced).
    bool m_localLinkReady = false;
    // The master has reset the slave's link.
    bool m_remoteLinkReady = false;
    // The FCB of the slave's last confirmed primary frame.
    bool m_ownFcb = false;
    // The FCB of the master's last accepted primary frame.
    bool m_lastMasterFcb = false;
    // The level that answered the master's last request for class 1 or 2 data, which a
    // repeated request takes again.
    int m_answerLevel = 1;
};

}  // namespace Zel101

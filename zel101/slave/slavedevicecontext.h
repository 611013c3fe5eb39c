// SlaveDeviceContext: what one session of the slave keeps per device: the two send
// queues, the time stamp of the last delay acquisition, and the device's link state. The
// link fields are read and written by the session's link task only. A queue that
// overflowed tells the host once per episode.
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
    // The master's last accepted frame with a frame count was user data (FC 3) since its
    // last reset of the link, confirmed as m_userDataAck: an FC 3 with the same FCB is its
    // repetition.
    bool m_userDataLast = false;
    bool m_userDataAck = true;
    // The level that answered the master's last request for class 1 or 2 data, which a
    // repeated request takes again.
    int m_answerLevel = 1;
};

}  // namespace Zel101

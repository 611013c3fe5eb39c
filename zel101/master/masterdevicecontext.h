// What one session of the IEC 101 master keeps per outstation: the link state (LinkState,
// with the ACD of the outstation's last answer), the step
// of the application sequence with its time stamps and wait, and the queue of ASDUs to
// send. The link task, the application tasks and the host's commands read and write the
// fields without a lock (they are atomic); the queue locks itself.
//
// MasterDeviceTable: the contexts of one session by device. A context is created on
// first use and lives with the table, except that a device removed from the master is
// purged at once: its queue closes (waking whoever waits on it), its context leaves the
// table and is never made again, and the tasks that still hold it finish with their copy.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "Tool/Thread/winmutex.h"
#include "zel101/link/linkstate.h"
#include "zel101/queue/blockingqueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace Zel101 {

class CZel101MDev;

// One ASDU with its device: in a send queue the device is null (the queue belongs to one
// device); in the receive queue it is the outstation that sent it.
struct SendItem {
    CZel101MDev* m_device = nullptr;
    CDataNode m_record;
};
using ReceivedAsdu = SendItem;

class MasterDeviceContext : public LinkState {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kQueueCapacity = 65535;

    explicit MasterDeviceContext(CZel101MDev* device);
    MasterDeviceContext(const MasterDeviceContext&) = delete;
    MasterDeviceContext& operator=(const MasterDeviceContext&) = delete;

    // Queues a copy of the record within ms: its octet count, 0 when it was not queued.
    int PushSend(const CDataNode& record, int ms);
    // The oldest queued record within ms: its octet count, 0 when none came.
    int PopSend(CDataNode& out, int ms);
    // More whole seconds than the device's period have passed since the time stamp.
    bool IsHeartbeatDue() const;
    bool IsClockSyncDue() const;
    bool IsGroupCallDue() const;
    bool IsGeneralCallDue() const;
    // Whole seconds since a time stamp of this context.
    static int64_t SecondsSince(const std::atomic<Clock::time_point>& stamp);

    CZel101MDev* const m_device;
    std::atomic<int> m_step{0};
    // ACD of the last secondary frame from the device.
    std::atomic<bool> m_acd{false};
    // An application request awaits its completion; m_awaited is its type identification.
    std::atomic<bool> m_waiting{false};
    std::atomic<uint8_t> m_awaited{0};
    std::atomic<Clock::time_point> m_lastClockSync;
    std::atomic<Clock::time_point> m_lastGroupCall;
    // Last frame sent to or received from the device: the base of the heartbeat.
    std::atomic<Clock::time_point> m_lastExchange;
    std::atomic<Clock::time_point> m_lastGeneralCall;
    // Transmission delay in ms, measured by delay acquisition.
    std::atomic<int> m_delay{0};
    BlockingQueue<SendItem> m_sendQueue{kQueueCapacity};
};

class MasterDeviceTable {
public:
    MasterDeviceTable() = default;
    MasterDeviceTable(const MasterDeviceTable&) = delete;
    MasterDeviceTable& operator=(const MasterDeviceTable&) = delete;

    // The device's context, made on first use; null for a purged device.
    std::shared_ptr<MasterDeviceContext> GetOrCreate(CZel101MDev* device);
    void Purge(CZel101MDev* device);
    // Closes every send queue, those of contexts made later too, so that no one waits on
    // them any more.
    void CloseAll();

private:
    CWinMutex m_mutex;
    std::map<CZel101MDev*, std::shared_ptr<MasterDeviceContext>> m_contexts;
    // Removed devices stay allocated until the master is released, so their addresses
    // name no other device meanwhile.
    std::set<CZel101MDev*> m_purged;
    bool m_closed = false;
};

}  // namespace Zel101

/*
 * Keeps the per-outstation state of the master and the table that owns it. PushSend and PopSend
 * move records through the context's blocking queue and report octet counts. The due checks
 * compare whole elapsed seconds with the device's periods: the heartbeat period is in seconds, the
 * others are scaled from minutes. The table hands out shared contexts under its mutex and creates
 * them on demand. It refuses purged devices and closes the queues when a device is purged or the
 * table shuts down.
 */
#include "zel101/master/masterdevicecontext.h"

#include "zel101/master/zel101mdev.h"

namespace Zel101 {

// Every time stamp starts at construction, so each period is first measured from the moment the
// context is made.
MasterDeviceContext::MasterDeviceContext(CZel101MDev* device)
    : m_device(device),
      m_lastClockSync(Clock::now()),
      m_lastGroupCall(Clock::now()),
      m_lastExchange(Clock::now()),
      m_lastGeneralCall(Clock::now())
{
    // Until a reset says otherwise, the master's own side counts as initialised.
    m_localLinkReady = true;
}

int MasterDeviceContext::PushSend(const CDataNode& record, int ms)
{
    // The record's length is reported only when Put accepted it within ms; a zero-length record
    // reports 0 even when queued.
    return m_sendQueue.Put(SendItem{nullptr, record}, ms) ? int(record.GetLength()) : 0;
}

int MasterDeviceContext::PopSend(CDataNode& out, int ms)
{
    SendItem item;
    // When nothing arrives within ms, out is left untouched.
    if (!m_sendQueue.Get(item, ms))
        return 0;
    out = item.m_record;
    return int(out.GetLength());
}

int64_t MasterDeviceContext::SecondsSince(const std::atomic<Clock::time_point>& stamp)
{
    // The count truncates, so 59.9 s gives 59.
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - stamp.load()).count();
}

bool MasterDeviceContext::IsHeartbeatDue() const
{
    // The heartbeat period is taken as seconds, with no scaling.
    return SecondsSince(m_lastExchange) > int64_t(m_device->GetHeartbeatPeriod());
}

bool MasterDeviceContext::IsClockSyncDue() const
{
    // The period is in minutes; for example, period 5 is due once more than 300 whole seconds have
    // passed, that is, from 301 onwards.
    return SecondsSince(m_lastClockSync) > int64_t(m_device->GetClockSyncPeriod()) * 60;
}

bool MasterDeviceContext::IsGroupCallDue() const
{
    return SecondsSince(m_lastGroupCall) > int64_t(m_device->GetGroupCallPeriod()) * 60;
}

bool MasterDeviceContext::IsGeneralCallDue() const
{
    return SecondsSince(m_lastGeneralCall) > int64_t(m_device->GetGeneralCallPeriod()) * 60;
}

std::shared_ptr<MasterDeviceContext> MasterDeviceTable::GetOrCreate(CZel101MDev* device)
{
    if (device == nullptr)
        return nullptr;
    CScopedLock lock(m_mutex);
    // A purged device stays refused for the table's lifetime.
    if (m_purged.count(device) != 0)
        return nullptr;
    // The first lookup inserts an empty pointer, which the next lines fill.
    std::shared_ptr<MasterDeviceContext>& context = m_contexts[device];
    if (!context) {
        context = std::make_shared<MasterDeviceContext>(device);
        // A context made after CloseAll starts closed, so no one can block on it.
        if (m_closed)
            context->m_sendQueue.Close();
    }
    return context;
}

void MasterDeviceTable::Purge(CZel101MDev* device)
{
    CScopedLock lock(m_mutex);
    // The device is recorded even when it has no context yet, so a later GetOrCreate still refuses
    // it.
    m_purged.insert(device);
    const auto found = m_contexts.find(device);
    if (found == m_contexts.end())
        return;
    found->second->m_sendQueue.Close();
    // Erasing drops only the table's reference; tasks holding a shared_ptr keep the context alive.
    m_contexts.erase(found);
}

void MasterDeviceTable::CloseAll()
{
    CScopedLock lock(m_mutex);
    // This flag makes contexts created later start closed.
    m_closed = true;
    for (const auto& [device, context] : m_contexts)
        context->m_sendQueue.Close();
}

}  // namespace Zel101

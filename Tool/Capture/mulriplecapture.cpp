#include "Tool/Capture/mulriplecapture.h"

#include "framework/protocol.h"

#include <algorithm>
#include <chrono>

namespace {

// How long a wait on a queue goes before it looks again whether the capture or the owner
// stopped.
constexpr int kSliceMs = 100;

CObjectPool<CDataNode>& Pool()
{
    return CObjectPool<CDataNode>::Instance();
}

}  // namespace

CMulripleCapture::CMulripleCapture() = default;

CMulripleCapture::~CMulripleCapture()
{
    Stop();
}

bool CMulripleCapture::Open(CProtocol* owner, const SCaptureParam& settings)
{
    Stop();
    m_settings = settings;
    m_owner = owner;
    m_reporter.SetOwner(owner);
    return Start();
}

bool CMulripleCapture::Start()
{
    ClearQueues();
    m_stopped = false;
    bool started = false;
    switch (m_settings.m_type) {
    case kCaptureRs232:
    case kCaptureRs485: {
        const char* second = m_settings.m_type == kCaptureRs232 ? m_settings.m_uplinkPort.c_str() : nullptr;
        if (m_com.Open(m_settings.m_serial, second)) {
            m_com.AddMonitor(new TDoubleComMonitor<CMulripleCapture>(this));
            started = m_com.Start();
        }
        break;
    }
    case kCaptureNetwork:
        started = StartNetwork();
        break;
    default:
        break;
    }
    if (!started)
        Stop();
    return started;
}

bool CMulripleCapture::StartNetwork()
{
    const std::optional<SAdapter> adapter = CNetCapture::FindAdapter(int64_t(m_settings.m_adapter) + 1);
    if (!m_net.OpenAdapter(adapter ? &*adapter : nullptr))
        return false;
    m_net.AddMonitor(new TNetMonitor<CMulripleCapture>(this));
    // A filter that does not compile leaves the capture without one.
    m_net.SetFilter(*adapter, m_settings.m_filter.c_str());
    return m_net.Start();
}

void CMulripleCapture::Stop()
{
    // Producers waiting on a full queue give up from here on.
    m_stopped = true;
    m_com.Stop();
    m_net.Close();
    ClearQueues();
}

void CMulripleCapture::ClearQueues()
{
    for (CLockedQueue<CDataNode*>* queue : {&m_downlink, &m_uplink}) {
        CDataNode* record = nullptr;
        while (queue->Pop(record, 0))
            Pool().Recycle(record);
    }
}

uint32_t CMulripleCapture::GetQueuedCount(int direction) const
{
    return (direction == kUplink ? m_uplink : m_downlink).GetSize();
}

CLockedQueue<CDataNode*>& CMulripleCapture::QueueOf(int direction)
{
    return direction == kUplink ? m_uplink : m_downlink;
}

std::string CMulripleCapture::GetError() const
{
    switch (m_settings.m_type) {
    case kCaptureRs232:
    case kCaptureRs485:
        return m_com.GetError();
    case kCaptureNetwork:
        return m_net.GetError();
    default:
        return std::string();
    }
}

bool CMulripleCapture::IsCapturing() const
{
    return !m_stopped && (m_com.IsRunning() || m_net.IsRunning());
}

bool CMulripleCapture::Queue(CLockedQueue<CDataNode*>& queue, uint8_t byte, int32_t direction, const CTimeVal* time)
{
    CDataNode* record = Pool().Acquire();
    record->AppendByte(byte);
    record->m_direction = direction;
    if (time != nullptr)
        record->SetTime(time);
    while (!queue.Push(record, kSliceMs)) {
        if (m_stopped) {
            Pool().Recycle(record);
            return false;
        }
    }
    return true;
}

void CMulripleCapture::OnSerialData(int code, int byte)
{
    switch (code) {
    case 0:
        Queue(m_uplink, uint8_t(byte), kUplink, nullptr);
        break;
    case 1:
        Queue(m_downlink, uint8_t(byte), kDownlink, nullptr);
        break;
    case 2:
        Queue(m_downlink, uint8_t(byte), kUndetermined, nullptr);
        break;
    default:
        break;
    }
}

void CMulripleCapture::OnPacket(int, const uint8_t* source, int sourcePort, const uint8_t* destination,
                                int destinationPort, CDataNode* payload)
{
    if (payload == nullptr || source == nullptr || destination == nullptr)
        return;
    const int port = m_settings.m_port;
    if (port != 0 && sourcePort != port && destinationPort != port)
        return;
    const auto text = [](const uint8_t* a) { return FormatString("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); };
    const std::string from = text(source);
    const std::string to = text(destination);
    int32_t direction = kUndetermined;
    if (from == m_settings.m_masterIp || to == m_settings.m_slaveIp)
        direction = kDownlink;
    else if (from == m_settings.m_slaveIp || to == m_settings.m_masterIp)
        direction = kUplink;
    else
        return;
    payload->m_direction = direction;
    CLockedQueue<CDataNode*>& queue = QueueOf(direction);
    for (uint32_t i = 0; i < payload->GetLength(); ++i) {
        if (!Queue(queue, payload->GetAt(i), direction, &payload->m_time))
            return;
    }
}

int CMulripleCapture::ReadFrame(int direction, CFrameI& frame, int ms)
{
    if (!IsCapturing())
        return -1;
    CFrameCollector collector(m_reporter, frame, direction);
    CLockedQueue<CDataNode*>& queue = QueueOf(direction);
    const bool serial = m_settings.m_type == kCaptureRs232 || m_settings.m_type == kCaptureRs485;
    const int64_t octetMicros = serial ? m_settings.m_serial.GetOctetMicros() : 0;
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Each byte is waited for as the collector says (the first one up to ms), in
        // slices that look at the stop between them.
        const int wait = collector.GetWait(ms, octetMicros);
        const Clock::time_point deadline = Clock::now() + CLockedQueue<CDataNode*>::WaitLimit(std::max(wait, 1));
        CDataNode* record = nullptr;
        for (;;) {
            if (m_owner != nullptr && m_owner->GetState() == kStateStopped)
                return -1;
            int slice = kSliceMs;
            if (wait >= 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                slice = wait == 0 ? 0 : int(std::clamp<int64_t>(left, 0, kSliceMs));
            }
            if (queue.Pop(record, slice))
                break;
            if (!IsCapturing()) {
                collector.Flush();
                return -1;
            }
            if (wait >= 0 && (wait == 0 || Clock::now() >= deadline)) {
                collector.Flush();
                return 0;
            }
        }
        const CTimeVal time = record->GetTime();
        bool complete = false;
        for (uint32_t i = 0; i < record->GetLength() && !complete; ++i)
            complete = collector.Put(record->GetAt(i), &time);
        Pool().Recycle(record);
        if (complete)
            return int(collector.GetLength());
    }
}

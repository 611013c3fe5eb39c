/*
 * Implements the capture back end. Open and Start choose a serial or network source by the
 * settings' type and register this object as its sink, so that OnSerialData, OnCapturedPacket and
 * OnPacket turn each captured octet into a one-byte pooled record pushed onto the uplink or
 * downlink queue. ReadFrame, called once per direction by that direction's reader, pops those
 * records into a collector kept across calls in m_readers, and cuts the frame when its time runs
 * out or an octet-less break record arrives. Stop sets m_stopped first so blocked producers drop
 * their records, then stops both sources and recycles what is still queued.
 */
#include "Tool/Capture/mulriplecapture.h"

#include "Tool/Capture/capturetexts.h"
#include "framework/protocol.h"

#include <algorithm>
#include <chrono>

namespace {

// How long a wait on a queue goes before it looks again whether the capture or the owner
// stopped.
constexpr int kSliceMs = 100;
// What a serial port and the system may add to a frame's time on the line before its
// octets reach the capture.
constexpr int64_t kDeliveryMicros = 250'000;

// Signed microseconds from one time to the other. The seconds are widened to 64 bits before the
// multiply so the product cannot overflow. From 10 s 900000 µs to 11 s 100000 µs gives 1000000 -
// 800000 = 200000.
int64_t MicrosBetween(const CTimeVal& from, const CTimeVal& to)
{
    return (int64_t(to.m_seconds) - from.m_seconds) * 1'000'000 + (int64_t(to.m_microseconds) - from.m_microseconds);
}

// Reports what the collector gathered, and has it gather anew.
void Cut(CFrameCollector& collector)
{
    // Order matters: the gathered octets are reported by Flush before BeginNext starts the next
    // frame.
    collector.Flush();
    collector.BeginNext();
}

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
    // Stopping first frees the sinks of any earlier run, so no thread queues bytes while the
    // settings and owner are replaced.
    Stop();
    m_settings = settings;
    m_owner = owner;
    // Cleared so EndFailedRun can act once in the new run.
    m_runEnded = false;
    m_reporter.SetOwner(owner);
    return Start();
}

bool CMulripleCapture::Start()
{
    // Leftover records and TCP stream state from a previous run would otherwise be read as part of
    // this one. The collectors are dropped so CollectorOf builds fresh ones on the next ReadFrame.
    ClearQueues();
    m_streams.Clear();
    for (SReader& reader : m_readers) {
        reader.m_collector.reset();
        reader.m_frame = nullptr;
        reader.m_done = false;
    }
    // As an example, if the octet time were 1000 µs and kLongestFrameOctets were 300, a frame may
    // last 300000 + 250000 = 550000 µs from its first octet.
    m_frameMicros = m_settings.m_serial.GetOctetMicros() * kLongestFrameOctets + kDeliveryMicros;
    m_failed = false;
    // Cleared before the sources start, so their pushes wait on a full queue instead of dropping.
    m_stopped = false;
    bool started = false;
    switch (m_settings.m_type) {
    case kCaptureRs232:
    case kCaptureRs485: {
        // For RS-232 the uplink port name makes CComCapture read two ports, giving codes 0 and 1.
        // For RS-485 the null name makes it read one port, giving code 2.
        const char* second = m_settings.m_type == kCaptureRs232 ? m_settings.m_uplinkPort.c_str() : nullptr;
        if (m_com.Open(m_settings.m_serial, second)) {
            // Added only after Open succeeds. m_com owns the sink and frees it in its Stop.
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
    // Every failure path, an unknown type included, runs Stop, so a port opened before the failure
    // is closed and its sink freed.
    if (!started)
        Stop();
    return started;
}

bool CMulripleCapture::StartNetwork()
{
    // The setting counts from 0 and FindAdapter counts from 1. An index past the list yields no
    // adapter, and OpenAdapter then fails with its missing-adapter text.
    const std::optional<SAdapter> adapter = CNetCapture::FindAdapter(int64_t(m_settings.m_adapter) + 1);
    if (!m_net.OpenAdapter(adapter ? &*adapter : nullptr))
        return false;
    // The sink is registered before Start, so the first dispatched packet already has a receiver.
    m_net.AddMonitor(new TNetMonitor<CMulripleCapture>(this));
    // A filter that does not compile leaves the capture without one.
    m_net.SetFilter(*adapter, m_settings.m_filter.c_str());
    return m_net.Start();
}

void CMulripleCapture::Stop()
{
    // Producers waiting on a full queue give up from here on.
    m_stopped = true;
    // m_com.Stop and m_net.Close end their threads before the queues are emptied, so no producer
    // can add a record after ClearQueues.
    m_com.Stop();
    m_net.Close();
    ClearQueues();
}

void CMulripleCapture::ClearQueues()
{
    for (CLockedQueue<CDataNode*>* queue : {&m_downlink, &m_uplink}) {
        CDataNode* record = nullptr;
        // A zero wait empties the queue without blocking. Each record goes back to the pool.
        while (queue->Pop(record, 0))
            Pool().Recycle(record);
    }
}

uint32_t CMulripleCapture::GetQueuedCount(int direction) const
{
    // Any direction other than kUplink reads the downlink queue, matching QueueOf.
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
    // The flags are checked first, so a run counts as over as soon as Stop begins or a failure is
    // reported, even while a source thread is still winding down.
    return !m_stopped && !m_failed && (m_com.IsRunning() || m_net.IsRunning());
}

bool CMulripleCapture::Queue(CLockedQueue<CDataNode*>& queue, uint8_t byte, int32_t direction, const CTimeVal* time)
{
    CDataNode* record = Pool().Acquire();
    record->AppendByte(byte);
    record->m_direction = direction;
    if (time != nullptr)
        record->SetTime(time);
    return Push(queue, record);
}

void CMulripleCapture::QueueBreak(int32_t direction, const CTimeVal& time, const std::string& summary)
{
    CDataNode* record = Pool().Acquire();
    record->m_direction = direction;
    record->SetTime(&time);
    // An empty summary marks a stream's end. A non-empty one carries the missed-octet text and is
    // flagged rejected, so ReadFrame reports it.
    if (!summary.empty()) {
        record->SetText(ShardBufNode(summary.c_str()));
        record->SetFlags(kRejectedFlag);
    }
    // A break dropped at stop needs no handling: the readers return -1 once the capture has
    // stopped.
    Push(QueueOf(direction), record);
}

bool CMulripleCapture::Push(CLockedQueue<CDataNode*>& queue, CDataNode* record)
{
    // Once stopped, a full queue is not waited on: the rest of a chunk read before the
    // stop is dropped at once, not after one wait per byte.
    while (!queue.Push(record, m_stopped ? 0 : kSliceMs)) {
        // Because each attempt waits at most kSliceMs, a stop that begins during a wait is seen
        // within one slice.
        if (m_stopped) {
            Pool().Recycle(record);
            return false;
        }
    }
    return true;
}

void CMulripleCapture::OnSerialData(int code, int byte, const CTimeVal* time)
{
    switch (code) {
    case 0:
        Queue(m_uplink, uint8_t(byte), kUplink, time);
        break;
    case 1:
        Queue(m_downlink, uint8_t(byte), kDownlink, time);
        break;
    case 2:
        // The single RS-485 port shares the downlink queue but keeps kUndetermined as the record's
        // direction.
        Queue(m_downlink, uint8_t(byte), kUndetermined, time);
        break;
    default:
        break;
    }
}

int32_t CMulripleCapture::DirectionOf(const uint8_t* source, int sourcePort, const uint8_t* destination,
                                      int destinationPort) const
{
    // A port of 0 means no port filter. Otherwise a packet with neither end on the link's port is
    // dropped.
    const int port = m_settings.m_port;
    if (port != 0 && sourcePort != port && destinationPort != port)
        return kUndetermined;
    // The addresses are compared as dotted-quad text against the settings' strings.
    const auto text = [](const uint8_t* a) { return FormatString("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); };
    const std::string from = text(source);
    const std::string to = text(destination);
    const std::string& master = m_settings.m_masterIp;
    const std::string& slave = m_settings.m_slaveIp;
    // Stations on one address: the slave's end is the one on the link's port.
    if (master == slave && port != 0) {
        if (from != master || to != slave)
            return kUndetermined;
        // With the link's port at 502, a packet to port 502 runs master to slave (downlink), and
        // one from it runs back (uplink).
        return destinationPort == port ? kDownlink : kUplink;
    }
    // Master as source or slave as destination is tested first, so a packet matching both rules
    // counts as downlink.
    if (from == master || to == slave)
        return kDownlink;
    if (from == slave || to == master)
        return kUplink;
    return kUndetermined;
}

void CMulripleCapture::OnPacket(int, const uint8_t* source, int sourcePort, const uint8_t* destination,
                                int destinationPort, CDataNode* payload)
{
    if (payload == nullptr || source == nullptr || destination == nullptr)
        return;
    const int32_t direction = DirectionOf(source, sourcePort, destination, destinationPort);
    // Unlike serial bytes, network payloads of undetermined direction are dropped, not queued
    // downlink.
    if (direction == kUndetermined)
        return;
    payload->m_direction = direction;
    QueueOctets(direction, payload->GetData(), payload->GetLength(), payload->m_time);
}

void CMulripleCapture::QueueOctets(int32_t direction, const uint8_t* octets, uint32_t length, const CTimeVal& time)
{
    CLockedQueue<CDataNode*>& queue = QueueOf(direction);
    for (uint32_t i = 0; i < length; ++i) {
        // Once one octet is dropped because the capture stopped, the rest are skipped without a
        // wait each.
        if (!Queue(queue, octets[i], direction, &time))
            return;
    }
}

void CMulripleCapture::OnCapturedPacket(const SCapturedPacket& packet, const CTimeVal& time)
{
    const int32_t direction =
        DirectionOf(packet.m_source, packet.m_sourcePort, packet.m_destination, packet.m_destinationPort);
    if (direction == kUndetermined)
        return;
    // UDP payloads are queued as they come. TCP goes through the stream follower, so retransmitted
    // or reordered segments yield each octet once and in order.
    if (packet.m_protocol != kIpTcp) {
        QueueOctets(direction, packet.m_payload, packet.m_payloadLength, time);
        return;
    }
    // m_pieces is reused, and touched only on the capture thread, so clearing it avoids an
    // allocation per segment.
    m_pieces.clear();
    m_streams.Take(packet, time, m_pieces);
    for (const SStreamPiece& piece : m_pieces) {
        switch (piece.m_kind) {
        case SStreamPiece::kOctets:
            QueueOctets(direction, reinterpret_cast<const uint8_t*>(piece.m_octets.data()),
                        uint32_t(piece.m_octets.size()), piece.m_time);
            break;
        case SStreamPiece::kMissed:
            QueueBreak(direction, piece.m_time,
                       FormatString(CaptureText::kOctetsMissed, static_cast<unsigned long long>(piece.m_missed)));
            break;
        case SStreamPiece::kEnd:
            QueueBreak(direction, piece.m_time, std::string());
            break;
        }
    }
}

void CMulripleCapture::OnCaptureLost(uint32_t packets)
{
    // Losses become an output line naming the adapter. The capture goes on.
    if (m_owner != nullptr)
        m_owner->GetCallbackList().FireOutput(
            FormatString(CaptureText::kPacketsLost, m_net.GetAdapterName().c_str(), packets), 0);
}

void CMulripleCapture::OnCaptureFailed(const std::string& text)
{
    // exchange lets only the first failure of a run be reported, and a port that closes during
    // Stop is not reported at all.
    if (m_stopped || m_failed.exchange(true))
        return;
    if (m_owner != nullptr)
        m_owner->GetCallbackList().FireOutput(text, 0);
}

void CMulripleCapture::EndFailedRun()
{
    // Stop runs only when the owner accepts the stopped state. m_runEnded stays set either way, so
    // a later reader returns at once.
    if (m_runEnded.exchange(true) || m_owner == nullptr || !m_owner->SetState(kStateStopped))
        return;
    Stop();
}

CFrameCollector& CMulripleCapture::CollectorOf(int direction, CFrameI& frame)
{
    SReader& reader = m_readers[direction == kUplink ? 0 : 1];
    // A collector is rebuilt on first use or when the caller passes a different frame object.
    // Otherwise, after a completed frame, BeginNext starts the next one. m_done is cleared so the
    // next call can tell a frame was handed out.
    if (!reader.m_collector || reader.m_frame != &frame) {
        reader.m_collector.emplace(m_reporter, frame, direction);
        reader.m_collector->SetResync(true);
        reader.m_frame = &frame;
    } else if (reader.m_done) {
        reader.m_collector->BeginNext();
    }
    reader.m_done = false;
    return *reader.m_collector;
}

int64_t CMulripleCapture::FrameLeftMs(const CFrameI& frame) const
{
    const int64_t elapsed = MicrosBetween(frame.GetTime(), CTimeVal());
    // Rounds up to whole milliseconds and clamps at zero. With 550000 allowed and 548500 elapsed,
    // (1500 + 999) / 1000 = 2 ms.
    return std::max<int64_t>((m_frameMicros - elapsed + 999) / 1000, 0);
}

int CMulripleCapture::ReadFrame(int direction, CFrameI& frame, int ms)
{
    if (!IsCapturing())
        return -1;
    CFrameCollector& collector = CollectorOf(direction, frame);
    SReader& reader = m_readers[direction == kUplink ? 0 : 1];
    // When Resume reports a complete frame from what the collector already holds, it is returned
    // without touching the queue.
    if (collector.Resume()) {
        reader.m_done = true;
        return int(collector.GetLength());
    }
    // A frame on a serial line has its line time; a TCP stream has none.
    const bool lineTimed = m_settings.m_type != kCaptureNetwork;
    CLockedQueue<CDataNode*>& queue = QueueOf(direction);
    using Clock = std::chrono::steady_clock;
    // The deadline is taken once, so repeated slices do not stretch the caller's wait. ms is
    // raised to at least 1 before WaitLimit.
    const Clock::time_point deadline = Clock::now() + CLockedQueue<CDataNode*>::WaitLimit(std::max(ms, 1));
    for (;;) {
        // Checked every slice, so a stopped owner ends the wait within kSliceMs.
        if (m_owner != nullptr && m_owner->GetState() == kStateStopped)
            return -1;
        // How long this wait may go: no limit when negative.
        int64_t left = -1;
        // Once a serial frame has begun, its line-time limit replaces the caller's ms. ms 0 means
        // a single poll, and a negative ms means no limit.
        if (lineTimed && collector.HasBegun())
            left = FrameLeftMs(frame);
        else if (ms > 0)
            left = std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0);
        else if (ms == 0)
            left = 0;
        // No single wait exceeds kSliceMs, so the stop checks keep running. A left of 250 waits
        // 100 ms, a left of 40 waits 40 ms.
        const int slice = left < 0 ? kSliceMs : int(std::min<int64_t>(left, kSliceMs));
        CDataNode* record = nullptr;
        if (!queue.Pop(record, slice)) {
            if (!IsCapturing()) {
                // Cut so the partial frame is reported before returning -1.
                Cut(collector);
                return -1;
            }
            // The slice just spent used the last of the allowed time.
            if (left >= 0 && left <= slice) {
                // A frame in progress on a stream waits for the rest of it.
                if (lineTimed || !collector.HasBegun())
                    Cut(collector);
                return 0;
            }
            continue;
        }
        // Only QueueBreak makes a record without octets.
        if (record->GetLength() == 0) {
            // Its stream ended or missed octets: so does the frame in progress.
            Cut(collector);
            if ((record->GetFlags() & kRejectedFlag) != 0)
                m_reporter.ReportFrame(record);
            Pool().Recycle(record);
            continue;
        }
        // The time is copied because the record goes back to the pool before the next iteration.
        const CTimeVal time = record->GetTime();
        // An octet that comes after the frame in progress had its time begins anew.
        if (lineTimed && collector.HasBegun() && MicrosBetween(frame.GetTime(), time) > m_frameMicros)
            Cut(collector);
        // Put reports whether the frame is now complete. The record is recycled either way.
        const bool complete = collector.Put(record->GetAt(0), &time);
        Pool().Recycle(record);
        if (complete) {
            reader.m_done = true;
            return int(collector.GetLength());
        }
    }
}

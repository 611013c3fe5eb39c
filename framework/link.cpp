/*
 * Reads and writes frames over a byte link and reports each one, accepted or rejected, as a
 * comm-data record to the owner protocol's callbacks. A CFrameCollector feeds octets one at a time
 * to a CFrameI parser, builds the record alongside, gathers a run of rejected octets into one
 * record and, with m_resync set, replays a failed frame's later octets to look for a frame
 * starting inside it. ReadFrame either reads single octets, waiting in slices that watch for the
 * owner stopping, or in stream mode draws from chunks buffered in m_streamOctets with one
 * collector kept across calls. Writes encode, write and report the frame; Request pairs a write
 * with a read.
 */
#include "framework/link.h"

#include <algorithm>

#include "framework/linktexts.h"
#include "framework/protocol.h"

namespace {

void SetSummary(CDataNode& record, const std::string& summary)
{
    record.SetText(ShardBufNode(summary.c_str()));
}

}  // namespace

void CLinkI::ReportFrame(CDataNode* record)
{
    if (m_owner != nullptr)
        m_owner->GetCallbackList().FireCommData(record);
}

void CLinkI::ReportError(const std::string&) {}

int32_t CLinkI::GetReadDirection() const
{
    // A slave reads downlink and writes uplink; any other owner, or none, reads uplink.
    return m_owner != nullptr && m_owner->GetKind() == kProtocolSlave ? kDownlink : kUplink;
}

int32_t CLinkI::GetWriteDirection() const
{
    return GetReadDirection() == kUplink ? kDownlink : kUplink;
}

bool CLinkI::IsOwnerStopped() const
{
    return m_owner != nullptr && m_owner->GetState() == kStateStopped;
}

int64_t CReadLinkI::GetOctetMicros()
{
    return 0;
}

void CReadLinkI::OnBeforeRead(CFrameI&) {}

void CReadLinkI::OnFrameRead(CFrameI&) {}

bool CReadLinkI::HasReceiveEnded()
{
    return false;
}

void CReadLinkI::ReportPortError(const char* text)
{
    // Before the receive has ended each text is reported; afterwards only one generic receive
    // error is, since exchange returns true after the first time.
    if (!HasReceiveEnded())
        ReportError(text);
    else if (!m_endReported.exchange(true))
        ReportError(LinkText::kReceiveError);
}

CFrameCollector::CFrameCollector(CLinkI& reporter, CFrameI& frame, int32_t direction)
    : m_reporter(reporter), m_frame(frame)
{
    m_frame.Reset();
    m_frame.SetDirection(direction);
    m_record.m_direction = direction;
}

void CFrameCollector::Stamp(const CTimeVal* time)
{
    const CTimeVal stamp = time != nullptr ? *time : CTimeVal();
    m_record.SetTime(&stamp);
    m_frame.SetTime(stamp);
}

// The rejected octets go, and the octet at time starts the next record.
void CFrameCollector::ReportRejected(const CTimeVal* time)
{
    // The gathered rejected octets go out as one record before it is cleared and stamped again.
    m_reporter.ReportFrame(&m_record);
    m_record.Clear();
    m_rejected = false;
    Stamp(time);
}

bool CFrameCollector::Put(uint8_t octet, const CTimeVal* time)
{
    // With m_resync set, the octet queues behind any octets still waiting for replay, so the
    // parser sees them in arrival order; Resume stops at the first completed frame and leaves the
    // rest for the next Put.
    if (!m_resync)
        return PutOne(octet, time);
    m_replay.emplace_back(octet, time != nullptr ? *time : CTimeVal());
    return Resume();
}

bool CFrameCollector::Resume()
{
    while (!m_replay.empty()) {
        const auto [octet, time] = m_replay.front();
        m_replay.pop_front();
        if (PutOne(octet, &time))
            return true;
    }
    return false;
}

void CFrameCollector::BeginNext()
{
    m_frame.Reset();
    m_record.Clear();
    m_times.clear();
    m_rejected = false;
}

bool CFrameCollector::PutOne(uint8_t octet, const CTimeVal* time)
{
    // The first octet of a record gives the record and the frame their time stamp.
    if (m_record.GetLength() == 0)
        Stamp(time);
    switch (m_frame.Parse(&octet, 1)) {
    case kFrameIncomplete:
        // An octet the parser accepts after a rejected run ends that run: the rejected octets are
        // reported first, and this octet starts a new record.
        if (m_rejected)
            ReportRejected(time);
        // m_begun marks when the frame's first octet arrived; GetWait measures from it.
        if (m_record.GetLength() == 0)
            m_begun = std::chrono::steady_clock::now();
        m_record.AppendByte(octet);
        // Stamps are kept only for resynchronising, which replays octets with their own times.
        if (m_resync)
            m_times.push_back(time != nullptr ? *time : CTimeVal());
        return false;
    case kFrameError:
        // Only the first error of a run sets the rejected flag and summary; later octets of the
        // run join the same record.
        if (!m_rejected) {
            m_record.SetFlags(m_frame.GetTag() | kRejectedFlag);
            SetSummary(m_record, m_frame.GetSummary());
            // In resync mode, a frame failing after some octets keeps only its first octet as
            // rejected and parses the rest again: octets A, B, C failing at C leave A in the
            // record and replay B, then C.
            if (m_resync && m_record.GetLength() != 0) {
                Resynchronise(octet, time != nullptr ? *time : CTimeVal());
                return false;
            }
            m_rejected = true;
        }
        // The next octet is parsed afresh.
        m_frame.Reset();
        m_record.AppendByte(octet);
        return false;
    default:
        if (m_rejected)
            ReportRejected(time);
        m_record.AppendByte(octet);
        SetSummary(m_record, m_frame.GetSummary());
        m_record.SetFlags(m_frame.GetTag());
        m_reporter.ReportFrame(&m_record);
        return true;
    }
}

void CFrameCollector::Resynchronise(uint8_t octet, const CTimeVal& time)
{
    m_replay.emplace_front(octet, time);
    // Walks from the last recorded octet down to index 1, pushing each to the front so the replay
    // keeps their order ahead of the failing octet.
    for (uint32_t i = m_record.GetLength(); i-- > 1;)
        m_replay.emplace_front(m_record.GetAt(i), m_times[i]);
    m_record.Erase(1, m_record.GetLength() - 1);
    m_times.clear();
    m_rejected = true;
    m_frame.Reset();
}

void CFrameCollector::Flush()
{
    if (m_record.GetLength() == 0)
        return;
    // An unfinished frame is reported as rejected; a run already rejected keeps the flags and
    // summary it was given.
    if (!m_rejected) {
        m_record.SetFlags(m_frame.GetTag() | kRejectedFlag);
        SetSummary(m_record, m_frame.GetSummary());
    }
    m_reporter.ReportFrame(&m_record);
    m_record.Clear();
    m_times.clear();
    m_rejected = false;
}

int CFrameCollector::GetWait(int ms, int64_t octetMicros) const
{
    // A negative wait is passed on unchanged.
    if (!HasBegun() || ms < 0)
        return ms;
    using namespace std::chrono;
    const auto lineEnd = m_begun + microseconds(octetMicros * kLongestFrameOctets);
    const int64_t lineLeft = ceil<milliseconds>(lineEnd - steady_clock::now()).count();
    // Once a frame has begun, the wait is the longest of the caller's, the frame gap and the time
    // left until the longest frame would end at the line's octet time, counted from the first
    // octet.
    return int(std::max<int64_t>({ms, kFrameGapMs, lineLeft}));
}

int CReadLinkI::ReadOctet(char& octet, int ms, bool& stopped)
{
    stopped = false;
    // A wait no longer than one slice is read directly, with no stop check.
    if (ms >= 0 && ms <= kStopCheckMs)
        return Read(&octet, 1, ms);
    // A long wait in slices, so that a stop of the owner ends it soon.
    using Clock = std::chrono::steady_clock;
    // A negative ms sets no deadline: each slice is kStopCheckMs until an octet arrives or the
    // owner stops.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        int slice = kStopCheckMs;
        if (ms >= 0) {
            const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return 0;
            slice = int(std::min<int64_t>(left, kStopCheckMs));
        }
        const int result = Read(&octet, 1, slice);
        if (result != 0)
            return result;
        if (IsOwnerStopped()) {
            stopped = true;
            return 0;
        }
    }
}

// Returns the frame's length, 0 when the wait ends with no frame, and -1 on a stop or a port
// error. The collector resets the frame and sets its read direction before m_readMutex is taken.
int CReadLinkI::ReadFrame(CFrameI& frame, int ms)
{
    if (m_streamMode) {
        CScopedLock lock(m_readMutex);
        return ReadStreamFrame(frame, ms);
    }
    CFrameCollector collector(*this, frame, GetReadDirection());
    CScopedLock lock(m_readMutex);
    OnBeforeRead(frame);
    const int64_t octetMicros = GetOctetMicros();
    for (;;) {
        if (IsOwnerStopped())
            return -1;
        char octet = 0;
        bool stopped = false;
        // The first octet is waited for as the caller asked; those of a frame in progress
        // are waited for longer, in slices that look at the stop.
        const int result = collector.HasBegun() ? ReadOctet(octet, collector.GetWait(ms, octetMicros), stopped)
                                                : Read(&octet, 1, ms);
        if (stopped)
            return -1;
        if (result <= 0) {
            if (result < 0)
                ReportPortError(LinkText::kReceiveError);
            // Octets of an unfinished frame are reported as a rejected record before returning.
            collector.Flush();
            return result < 0 ? -1 : 0;
        }
        if (collector.Put(uint8_t(octet))) {
            OnFrameRead(frame);
            return int(collector.GetLength());
        }
    }
}

namespace {

// How many octets one read of a stream takes.
constexpr int kStreamChunkOctets = 4096;

}  // namespace

CFrameCollector& CReadLinkI::StreamCollector(CFrameI& frame)
{
    // A new collector starts when there is none, when another frame object is passed or when the
    // last frame completed; an unfinished collector is flushed first, so its octets are reported
    // as rejected.
    if (!m_streamCollector || m_streamFrame != &frame || m_streamFrameDone) {
        if (m_streamCollector && !m_streamFrameDone)
            m_streamCollector->Flush();
        m_streamCollector.emplace(*this, frame, GetReadDirection());
        m_streamFrame = &frame;
        m_streamFrameDone = false;
    }
    return *m_streamCollector;
}

bool CReadLinkI::HasStreamOctets()
{
    CScopedLock lock(m_readMutex);
    return !m_streamOctets.empty();
}

int CReadLinkI::FillStream(int ms)
{
    CScopedLock lock(m_readMutex);
    // Reads only when no octets are buffered; otherwise returns 0.
    return m_streamOctets.empty() ? ReadChunk(ms) : 0;
}

int CReadLinkI::ReadChunk(int ms)
{
    char chunk[kStreamChunkOctets];
    const int result = Read(chunk, kStreamChunkOctets, ms);
    // A read error flushes the unfinished frame before the error is reported; a result of 0
    // appends nothing.
    if (result < 0) {
        if (m_streamCollector)
            m_streamCollector->Flush();
        ReportPortError(LinkText::kReceiveError);
        return -1;
    }
    m_streamOctets.insert(m_streamOctets.end(), chunk, chunk + result);
    // Every octet of the chunk shares this one stamp.
    m_streamTime = CTimeVal();
    return result;
}

int CReadLinkI::ReadStreamFrame(CFrameI& frame, int ms)
{
    // Buffered octets are used before the link is read again; a timeout returns 0 and keeps a
    // partial frame in the collector for the next call. Runs with m_readMutex held by ReadFrame.
    CFrameCollector& collector = StreamCollector(frame);
    for (;;) {
        if (IsOwnerStopped())
            return -1;
        if (m_streamOctets.empty()) {
            const int result = ReadChunk(ms);
            if (result <= 0)
                return result;
        }
        while (!m_streamOctets.empty()) {
            const uint8_t octet = m_streamOctets.front();
            m_streamOctets.pop_front();
            if (collector.Put(octet, &m_streamTime)) {
                // The caller reads the frame before the next call gathers anew.
                m_streamFrameDone = true;
                OnFrameRead(frame);
                return int(collector.GetLength());
            }
        }
        // Rejected octets go out as one record per chunk, so a flood of them stays small.
        if (collector.GetLength() != 0 && !collector.HasBegun())
            collector.Flush();
    }
}

void CReadLinkI::DiscardStream()
{
    CScopedLock lock(m_readMutex);
    // Octets still buffered are parsed, so complete frames among them are still reported; the rest
    // are flushed as rejected, and the next read starts a new collector.
    if (m_streamFrame != nullptr) {
        CFrameI& frame = *m_streamFrame;
        while (!m_streamOctets.empty()) {
            const uint8_t octet = m_streamOctets.front();
            m_streamOctets.pop_front();
            m_streamFrameDone = StreamCollector(frame).Put(octet, &m_streamTime);
        }
        if (!m_streamFrameDone)
            StreamCollector(frame).Flush();
        m_streamFrameDone = true;
    }
    m_streamOctets.clear();
}

void CReadAndWriteLinkI::OnBeforeWrite(CFrameI&) {}

void CReadAndWriteLinkI::OnFrameWritten(CFrameI&) {}

int CReadAndWriteLinkI::WriteFrame(CFrameI& frame)
{
    CScopedLock lock(m_writeMutex);
    OnBeforeWrite(frame);
    CDataNode record(0);
    frame.Encode(record);
    const int32_t direction = GetWriteDirection();
    record.m_direction = direction;
    frame.SetDirection(direction);
    // Written with a wait of -1; only a successful write is reported, with the frame's summary and
    // tag, while a failure reports a send error.
    const int result = Write(reinterpret_cast<const char*>(record.GetData()), int(record.GetLength()), -1);
    if (result > 0) {
        OnFrameWritten(frame);
        SetSummary(record, frame.GetSummary());
        record.SetFlags(frame.GetTag());
        ReportFrame(&record);
    } else {
        ReportPortError(LinkText::kSendError);
    }
    return result;
}

int CReadAndWriteLinkI::SendRaw(const CDataNode& record)
{
    // The copy carries the write direction and leaves the caller's record as it was; it is
    // reported without a summary or flags.
    CDataNode copy(record);
    copy.m_direction = GetWriteDirection();
    CScopedLock lock(m_writeMutex);
    const int result = Write(reinterpret_cast<const char*>(copy.GetData()), int(copy.GetLength()), -1);
    if (result > 0)
        ReportFrame(&copy);
    return result;
}

int CReadAndWriteLinkI::Request(CFrameI& request, CFrameI& reply, int ms, int retries)
{
    for (;;) {
        // Both mutexes are held across the write and the read, so no other exchange comes between
        // them; WriteFrame and ReadFrame take the same mutexes again inside.
        CScopedLock writeLock(m_writeMutex);
        CScopedLock readLock(m_readMutex);
        if (WriteFrame(request) < 0)
            return -1;
        const int result = ReadFrame(reply, ms);
        if (result != 0)
            return result;
        if (IsOwnerStopped())
            return -1;
        // A timed-out read repeats the exchange until retries, decremented after each one, has
        // gone below zero; a negative retries allows just one exchange.
        if (retries < 0)
            return 0;
        --retries;
    }
}

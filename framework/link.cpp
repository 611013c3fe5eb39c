#include "framework/link.h"

#include "framework/linktexts.h"
#include "framework/protocol.h"

namespace {

// The flags bit of a record that holds rejected octets.
constexpr int32_t kRejectedFlag = 1;

void SetSummary(CDataNode& record, const std::string& summary)
{
    record.SetText(ShardBufNode(summary.c_str()));
}

// A record and its frame begin now.
void Stamp(CDataNode& record, CFrameI& frame)
{
    const CTimeVal now;
    record.SetTime(&now);
    frame.SetTime(now);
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

void CReadLinkI::OnBeforeRead(CFrameI&) {}

void CReadLinkI::OnFrameRead(CFrameI&) {}

int CReadLinkI::ReadFrame(CFrameI& frame, int ms)
{
    CDataNode record(0);
    frame.Reset();
    const int32_t direction = GetReadDirection();
    frame.SetDirection(direction);
    record.m_direction = direction;

    CScopedLock lock(m_readMutex);
    OnBeforeRead(frame);
    bool rejected = false;  // the record holds rejected octets
    const auto reportRejected = [&] {
        ReportFrame(&record);
        record.Clear();
        rejected = false;
        Stamp(record, frame);
    };
    for (;;) {
        if (IsOwnerStopped())
            return -1;
        char octet = 0;
        const int result = Read(&octet, 1, ms);
        if (result <= 0) {
            if (result < 0)
                ReportError(LinkText::kReceiveError);
            if (record.GetLength() > 0) {
                if (!rejected) {
                    record.SetFlags(frame.GetTag() | kRejectedFlag);
                    SetSummary(record, frame.GetSummary());
                }
                ReportFrame(&record);
            }
            return result < 0 ? -1 : 0;
        }
        if (record.GetLength() == 0)
            Stamp(record, frame);
        const uint8_t byte = uint8_t(octet);
        switch (frame.Parse(&byte, 1)) {
        case kFrameIncomplete:
            if (rejected)
                reportRejected();
            record.AppendByte(byte);
            break;
        case kFrameError:
            if (!rejected) {
                record.SetFlags(frame.GetTag() | kRejectedFlag);
                SetSummary(record, frame.GetSummary());
                rejected = true;
            }
            // The next octet is parsed afresh.
            frame.Reset();
            record.AppendByte(byte);
            break;
        default:
            if (rejected)
                reportRejected();
            record.AppendByte(byte);
            SetSummary(record, frame.GetSummary());
            record.SetFlags(frame.GetTag());
            ReportFrame(&record);
            OnFrameRead(frame);
            return int(record.GetLength());
        }
    }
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
    const int result = Write(reinterpret_cast<const char*>(record.GetData()), int(record.GetLength()), -1);
    if (result > 0) {
        OnFrameWritten(frame);
        SetSummary(record, frame.GetSummary());
        record.SetFlags(frame.GetTag());
        ReportFrame(&record);
    } else {
        ReportError(LinkText::kSendError);
    }
    return result;
}

int CReadAndWriteLinkI::SendRaw(const CDataNode& record)
{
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
        CScopedLock writeLock(m_writeMutex);
        CScopedLock readLock(m_readMutex);
        if (WriteFrame(request) < 0)
            return -1;
        const int result = ReadFrame(reply, ms);
        if (result != 0)
            return result;
        if (IsOwnerStopped())
            return -1;
        if (retries < 0)
            return 0;
        --retries;
    }
}

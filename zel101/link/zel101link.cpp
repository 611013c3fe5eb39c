#include "zel101/link/zel101link.h"

#include "Tool/IOPort/ioport.h"
#include "zel101/protocol/zel101dev.h"

namespace Zel101 {

CIOPortI* CZel101Link::GetPort() const
{
    return nullptr;
}

int64_t CZel101Link::GetOctetMicros()
{
    const CIOPortI* port = GetPort();
    return port != nullptr ? port->GetOctetMicros() : 0;
}

void CZel101Link::OnFrame(CZel101Frame&) {}

void CZel101Link::OnLinkDown(CZel101Dev*) {}

void CZel101Link::Prepare(CZel101Frame& frame, CZel101Dev* device, bool primary, uint8_t function)
{
    frame.m_address.m_value = device->GetLinkAddress();
    LinkControl& control = frame.m_control;
    control.m_dir = IsPrimarySide() ? 1 : 0;
    control.m_prm = primary ? 1 : 0;
    control.m_function = function;
}

bool CZel101Link::Exchange(CZel101Frame& request, CZel101Frame& reply)
{
    return Request(request, reply, GetReplyTimeout(), kRetries) > 0;
}

bool CZel101Link::RunInitialisation(CZel101Dev* device, uint8_t function)
{
    CScopedLock lock(m_serviceMutex);
    const bool balanced = IsBalanced();
    CZel101Frame request(device->GetConfig());
    Prepare(request, device, true, function);
    LinkControl& control = request.m_control;
    control.m_fcb = control.m_acd = balanced ? 0 : (GetFcb(device) ? 1 : 0);
    control.m_fcv = control.m_dfc = 0;
    CZel101Frame reply(device->GetConfig());
    if (!Exchange(request, reply)) {
        OnLinkDown(device);
        return false;
    }
    const uint8_t awaited =
        function == LinkFunction::kRequestLinkStatus ? LinkFunction::kLinkStatus : LinkFunction::kAck;
    for (;;) {
        // Only an answer counts: the other station's own requests go to the link layer.
        if (reply.m_control.m_prm == 0) {
            if (reply.m_control.m_function == awaited)
                return true;
            if (function == LinkFunction::kResetRemoteLink && reply.m_control.m_function == LinkFunction::kNack)
                return false;
        }
        OnFrame(reply);
        // Only a balanced station may send its own requests before it answers; an
        // unbalanced one has answered with something else.
        if (!balanced || !IsRunning())
            return false;
        if (ReadFrame(reply, GetReplyTimeout()) <= 0)
            return false;
    }
}

bool CZel101Link::RequestLinkStatus(CZel101Dev* device)
{
    return RunInitialisation(device, LinkFunction::kRequestLinkStatus);
}

bool CZel101Link::ResetRemoteLink(CZel101Dev* device)
{
    return RunInitialisation(device, LinkFunction::kResetRemoteLink);
}

bool CZel101Link::RunConfirmed(CZel101Dev* device, uint8_t function, const CDataNode* record)
{
    CScopedLock lock(m_serviceMutex);
    CZel101Frame request(device->GetConfig(), record != nullptr ? record->GetFlags() : 0);
    Prepare(request, device, true, function);
    const bool fcb = !GetFcb(device);
    LinkControl& control = request.m_control;
    control.m_fcb = control.m_acd = fcb ? 1 : 0;
    control.m_fcv = control.m_dfc = 1;
    if (record != nullptr)
        request.m_asdu.Assign(record->GetData(), record->GetLength());
    CZel101Frame reply(device->GetConfig());
    if (!Exchange(request, reply)) {
        OnLinkDown(device);
        return false;
    }
    SetFcb(device, fcb);
    OnFrame(reply);
    return true;
}

bool CZel101Link::RequestClass1(CZel101Dev* device)
{
    return RunConfirmed(device, LinkFunction::kRequestClass1, nullptr);
}

bool CZel101Link::RequestClass2(CZel101Dev* device)
{
    return RunConfirmed(device, LinkFunction::kRequestClass2, nullptr);
}

bool CZel101Link::TestLink(CZel101Dev* device)
{
    return RunConfirmed(device, LinkFunction::kTestLink, nullptr);
}

bool CZel101Link::SendConfirmed(CZel101Dev* device, const CDataNode& record)
{
    return RunConfirmed(device, LinkFunction::kUserDataConfirmed, &record);
}

bool CZel101Link::SendNoReply(CZel101Dev* device, const CDataNode& record)
{
    CScopedLock lock(m_serviceMutex);
    CZel101Frame request(device->GetConfig(), record.GetFlags());
    Prepare(request, device, true, LinkFunction::kUserDataNoReply);
    request.m_asdu.Assign(record.GetData(), record.GetLength());
    return WriteFrame(request) > 0;
}

bool CZel101Link::RunSecondary(CZel101Dev* device, uint8_t function, const CDataNode* record)
{
    CScopedLock lock(m_serviceMutex);
    CZel101Frame reply(device->GetConfig());
    Prepare(reply, device, false, function);
    // ACD belongs to unbalanced transmission; a balanced station leaves the bit 0.
    reply.m_control.m_acd = reply.m_control.m_fcb = !IsBalanced() && HasClass1Data(device) ? 1 : 0;
    reply.m_control.m_dfc = reply.m_control.m_fcv = 0;
    if (record != nullptr)
        reply.m_asdu.Assign(record->GetData(), record->GetLength());
    return WriteFrame(reply) > 0;
}

bool CZel101Link::ReplyAck(CZel101Dev* device, bool positive)
{
    return RunSecondary(device, positive ? LinkFunction::kAck : LinkFunction::kNack, nullptr);
}

bool CZel101Link::ReplyLinkStatus(CZel101Dev* device)
{
    return RunSecondary(device, LinkFunction::kLinkStatus, nullptr);
}

bool CZel101Link::ReplyUserData(CZel101Dev* device, const CDataNode& record)
{
    return RunSecondary(device, LinkFunction::kUserData, &record);
}

bool CZel101Link::ReplyNoData(CZel101Dev* device)
{
    return RunSecondary(device, LinkFunction::kNoData, nullptr);
}

}  // namespace Zel101

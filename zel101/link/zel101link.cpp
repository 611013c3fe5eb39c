/*
 * Runs the FT1.2 link services for one device. MakeExchange builds a request with its frame count
 * bits; Advance then alternates SendRequest, which drains frames already waiting and writes the
 * request, with TakeReply, which reads a frame for JudgeReply to classify as the reply, a request
 * of the other station or a stray answer. Finish ends an exchange and reports a lost device
 * through OnLinkDown. Services with no reply build one frame with Prepare and write it once. Each
 * service entry point, each MakeExchange and each Advance call holds m_serviceMutex while it runs.
 */
#include "zel101/link/zel101link.h"

#include "Tool/IOPort/ioport.h"
#include "zel101/protocol/zel101dev.h"

#include <algorithm>
#include <climits>

namespace Zel101 {

CIOPortI* CZel101Link::GetPort() const
{
    // With no port, GetOctetMicros gives 0, HasReceiveEnded gives false, and IsLossToTell always
    // gives true.
    return nullptr;
}

int64_t CZel101Link::GetOctetMicros()
{
    const CIOPortI* port = GetPort();
    return port != nullptr ? port->GetOctetMicros() : 0;
}

bool CZel101Link::HasReceiveEnded()
{
    const CIOPortI* port = GetPort();
    return port != nullptr && port->HasReceiveEnded();
}

bool CZel101Link::IsLossToTell(LinkState& state)
{
    const CIOPortI* port = GetPort();
    // ended is true only for a port that has closed or whose receive side has ended; the exchange
    // then lets only the first loss through, and the flag is never cleared here.
    const bool ended = port != nullptr && (!port->IsOpen() || port->HasReceiveEnded());
    return !ended || !state.m_endLossTold.exchange(true);
}

void CZel101Link::OnFrame(CZel101Frame&) {}

void CZel101Link::OnLinkDown(CZel101Dev*) {}

void CZel101Link::OnStrayAnswer(CZel101Frame&) {}

void CZel101Link::Prepare(CZel101Frame& frame, CZel101Dev* device, bool primary, uint8_t function)
{
    // DIR follows the side rather than the frame's role, so the master sets 1 on its answers as
    // well as its requests.
    frame.m_address.m_value = device->GetLinkAddress();
    LinkControl& control = frame.m_control;
    control.m_dir = IsPrimarySide() ? 1 : 0;
    control.m_prm = primary ? 1 : 0;
    control.m_function = function;
}

// The record's flags become the request's tag; the reply frame gets tag 0.
CLinkExchange::CLinkExchange(CZel101Dev* device, uint8_t function, const CDataNode* record)
    : m_device(device),
      m_function(function),
      m_request(device->GetConfig(), record != nullptr ? record->GetFlags() : 0),
      m_reply(device->GetConfig())
{
}

int CLinkExchange::GetTimeLeft() const
{
    // Rounded up, so a deadline 0.2 ms away gives 1 instead of 0, which would count as timed out;
    // passed deadlines clamp to 0 and very distant ones to INT_MAX.
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, INT_MAX));
}

namespace {

// Request status of link and reset of remote link: answered by link status and by a
// positive confirmation; no frame count.
bool IsInitialisation(uint8_t function)
{
    return function == LinkFunction::kRequestLinkStatus || function == LinkFunction::kResetRemoteLink;
}

// What an answer of the station asked means for the request.
enum class Answer {
    kNone,     // it answers another request
    kAccept,   // the request's reply
    kRefuse,   // the request was not accepted (negative confirmation)
};

Answer JudgeAnswer(uint8_t request, const CZel101Frame& frame)
{
    // A single character stands for a positive confirmation, and for no data to a request
    // of user data.
    const bool single = frame.m_start == CZel101Frame::kSingleCharacter;
    // Mapping a single character to a positive confirmation lets one switch cover it; only request
    // status of link refuses it explicitly.
    const uint8_t function = single ? LinkFunction::kAck : frame.m_control.m_function;
    switch (request) {
    case LinkFunction::kRequestLinkStatus:
        return !single && function == LinkFunction::kLinkStatus ? Answer::kAccept : Answer::kNone;
    case LinkFunction::kResetRemoteLink:
    case LinkFunction::kTestLink:
    case LinkFunction::kUserDataConfirmed:
        if (function == LinkFunction::kAck)
            return Answer::kAccept;
        return function == LinkFunction::kNack ? Answer::kRefuse : Answer::kNone;
    case LinkFunction::kRequestClass1:
    case LinkFunction::kRequestClass2:
        // For class requests, a single character counts as the answer of no data.
        return single || function == LinkFunction::kUserData || function == LinkFunction::kNoData ? Answer::kAccept
                                                                                                  : Answer::kNone;
    default:
        return Answer::kNone;
    }
}

// A request (PRM 1) of the other station; a single character is an answer.
bool IsRequest(const CZel101Frame& frame)
{
    return frame.m_start != CZel101Frame::kSingleCharacter && frame.m_control.m_prm != 0;
}

// The link address as it goes on the wire in the frame's address field.
uint32_t WireAddress(const CZel101Frame& frame, uint32_t address)
{
    const int octets = frame.m_address.GetOctets();
    // Masks the request address to the wire width so it compares with what the parser read; with
    // one octet, 0x1234 is compared as 0x34. The 4-octet case avoids a 32-bit shift, which is
    // undefined.
    return octets >= 4 ? address : address & ((uint32_t(1) << (8 * octets)) - 1);
}

}  // namespace

CLinkExchange CZel101Link::MakeExchange(CZel101Dev* device, uint8_t function, const CDataNode* record)
{
    CScopedLock lock(m_serviceMutex);
    CLinkExchange exchange(device, function, record);
    CZel101Frame& request = exchange.m_request;
    Prepare(request, device, true, function);
    LinkControl& control = request.m_control;
    // Initialisation requests leave the stored FCB alone: balanced sends FCB 0, unbalanced repeats
    // the stored bit, both with FCV 0. Other requests invert it: a stored 0 sends FCB 1 with FCV
    // 1, and exchange.m_fcb keeps 1 for JudgeReply to store once answered.
    if (IsInitialisation(function)) {
        control.m_fcb = control.m_acd = IsBalanced() ? 0 : (GetFcb(device) ? 1 : 0);
        control.m_fcv = control.m_dfc = 0;
    } else {
        exchange.m_fcb = !GetFcb(device);
        control.m_fcb = control.m_acd = exchange.m_fcb ? 1 : 0;
        control.m_fcv = control.m_dfc = 1;
    }
    // Without a record the request has no ASDU, so Encode makes it a fixed-length frame.
    if (record != nullptr)
        request.m_asdu.Assign(record->GetData(), record->GetLength());
    return exchange;
}

bool CZel101Link::Exchange(CLinkExchange& exchange)
{
    // With wait set, Advance returns only once the exchange has ended, so GetResult is final.
    Advance(exchange, true);
    return exchange.GetResult();
}

bool CZel101Link::PollExchange(CLinkExchange& exchange)
{
    return Advance(exchange, false);
}

bool CZel101Link::Advance(CLinkExchange& exchange, bool wait)
{
    CScopedLock lock(m_serviceMutex);
    int frames = 0;
    // Cleared on every call, so it reports only whether this call stopped at its frame share.
    exchange.m_busy = false;
    while (exchange.IsPending()) {
        // SendRequest either clears m_due or ends the exchange, so this loop never spins on a due
        // request.
        if (exchange.m_due) {
            SendRequest(exchange);
            continue;
        }
        // A polling call stops after kFramesPerPoll frames, so a busy station cannot hold the
        // caller; m_busy tells it to look again soon.
        if (!wait && frames >= kFramesPerPoll) {
            exchange.m_busy = true;
            return true;
        }
        const int read = TakeReply(exchange, wait ? exchange.GetTimeLeft() : 0);
        // A poll that read nothing and still waits returns to its caller; if the read made the
        // request due, the loop sends it again first.
        if (read > 0)
            ++frames;
        else if (!wait && read == 0 && exchange.IsPending() && !exchange.m_due)
            return true;
    }
    return false;
}

void CZel101Link::SendRequest(CLinkExchange& exchange)
{
    // What came before the request goes out answers an earlier one.
    for (int taken = 0; taken < kFramesPerPoll; ++taken) {
        // Frames are drained with zero wait; a read error ends the exchange as lost before
        // anything is written.
        const int read = ReadFrame(exchange.m_reply, 0);
        if (read < 0) {
            Finish(exchange, false, true);
            return;
        }
        if (read == 0)
            break;
        PassOn(exchange.m_reply);
    }
    exchange.m_due = false;
    // A new sending may be answered again, so an earlier refusal no longer blocks answers.
    exchange.m_refused = false;
    // Counted before the write, so a failed write also counts toward the limit checked in
    // TakeReply.
    ++exchange.m_sendings;
    if (WriteFrame(exchange.m_request) < 0) {
        Finish(exchange, false, true);
        return;
    }
    // A negative reply time-out counts as 0, so the first read after the sending already finds the
    // request due again.
    exchange.m_deadline = CLinkExchange::Clock::now() + std::chrono::milliseconds(std::max(GetReplyTimeout(), 0));
}

int CZel101Link::TakeReply(CLinkExchange& exchange, int ms)
{
    const int result = ReadFrame(exchange.m_reply, ms);
    if (result < 0) {
        Finish(exchange, false, true);
        return result;
    }
    if (result > 0)
        JudgeReply(exchange);
    // A link that stops waits no longer.
    if (exchange.IsPending() && result > 0 && !IsRunning()) {
        Finish(exchange, false, false);
        return result;
    }
    // Checked after every read, with or without a frame. Once the fifth sending (kRetries + 2) has
    // timed out, or the owner has stopped, the device is reported lost; otherwise Advance sends
    // again.
    if (exchange.IsPending() && exchange.GetTimeLeft() == 0) {
        if (IsOwnerStopped() || exchange.m_sendings >= kRetries + 2)
            Finish(exchange, false, true);
        else
            exchange.m_due = true;
    }
    return result;
}

void CZel101Link::PassOn(CZel101Frame& frame)
{
    // PRM 1 frames go to the link layer as requests; everything else is a stray answer.
    if (IsRequest(frame))
        OnFrame(frame);
    else
        OnStrayAnswer(frame);
}

bool CZel101Link::IsFromAsked(const CLinkExchange& exchange, const CZel101Frame& frame)
{
    // A frame that has no address on the wire cannot be matched, so it is taken as coming from the
    // device asked.
    if (frame.m_start == CZel101Frame::kSingleCharacter || frame.m_address.GetOctets() == 0)
        return true;
    return frame.m_address.m_value == WireAddress(frame, exchange.m_request.m_address.m_value);
}

void CZel101Link::JudgeReply(CLinkExchange& exchange)
{
    CZel101Frame& reply = exchange.m_reply;
    CZel101Dev* device = exchange.m_device;
    // The other station of a balanced link may send requests of its own before it
    // answers ours: they are served, and the wait goes on.
    if (IsRequest(reply)) {
        OnFrame(reply);
        return;
    }
    // One answer per sending: after a refusal only the next sending can be answered.
    const Answer answer = exchange.m_refused || !IsFromAsked(exchange, reply) ? Answer::kNone
                                                                         : JudgeAnswer(exchange.m_function, reply);
    switch (answer) {
    case Answer::kNone:
        OnStrayAnswer(reply);
        return;
    case Answer::kRefuse:
        // A refused reset ends with false but not as a lost device, so OnLinkDown is not called.
        if (exchange.m_function == LinkFunction::kResetRemoteLink) {
            Finish(exchange, false, false);
            return;
        }
        // Not accepted (the station is busy): the request goes again once its reply
        // time-out has passed.
        exchange.m_refused = true;
        // The negative confirmation still reaches OnFrame; the exchange stays pending, and
        // m_refused turns further answers into stray ones until the next sending.
        OnFrame(reply);
        return;
    case Answer::kAccept:
        if (exchange.m_function == LinkFunction::kResetRemoteLink) {
            // The link starts again: so does its frame count.
            SetFcb(device, false);
        } else if (!IsInitialisation(exchange.m_function)) {
            // The reply's function code is judged by the link layer.
            SetFcb(device, exchange.m_fcb);
            OnFrame(reply);
        }
        // Every accepted answer ends the service with true; a link-status reply to request status
        // of link neither changes the FCB nor reaches OnFrame.
        Finish(exchange, true, false);
        return;
    }
}

void CZel101Link::Finish(CLinkExchange& exchange, bool result, bool lost)
{
    exchange.m_pending = false;
    exchange.m_result = result;
    // Only a lost outcome reports the device down; refusals and a stopped link do not.
    if (lost)
        OnLinkDown(exchange.m_device);
}

// The blocking path shared by the primary services that expect a reply.
bool CZel101Link::RunService(CZel101Dev* device, uint8_t function, const CDataNode* record)
{
    CLinkExchange exchange = MakeExchange(device, function, record);
    return Exchange(exchange);
}

bool CZel101Link::RequestLinkStatus(CZel101Dev* device)
{
    return RunService(device, LinkFunction::kRequestLinkStatus, nullptr);
}

bool CZel101Link::ResetRemoteLink(CZel101Dev* device)
{
    return RunService(device, LinkFunction::kResetRemoteLink, nullptr);
}

bool CZel101Link::RequestClass1(CZel101Dev* device)
{
    return RunService(device, LinkFunction::kRequestClass1, nullptr);
}

bool CZel101Link::RequestClass2(CZel101Dev* device)
{
    return RunService(device, LinkFunction::kRequestClass2, nullptr);
}

bool CZel101Link::TestLink(CZel101Dev* device)
{
    return RunService(device, LinkFunction::kTestLink, nullptr);
}

bool CZel101Link::SendConfirmed(CZel101Dev* device, const CDataNode& record)
{
    return RunService(device, LinkFunction::kUserDataConfirmed, &record);
}

bool CZel101Link::SendNoReply(CZel101Dev* device, const CDataNode& record)
{
    // The frame's reset leaves FCB and FCV at 0, so this frame carries no frame count; true means
    // WriteFrame reported more than 0.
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
    // PRM 0, so Encode writes ACD and DFC; FCB and FCV get the same values only because they share
    // those bits.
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
    // A positive answer selects function 0 and a negative one function 1.
    return RunSecondary(device, positive ? LinkFunction::kAck : LinkFunction::kNack, nullptr);
}

bool CZel101Link::ReplyLinkStatus(CZel101Dev* device)
{
    return RunSecondary(device, LinkFunction::kLinkStatus, nullptr);
}

bool CZel101Link::ReplyUserData(CZel101Dev* device, const CDataNode& record)
{
    // The record's octets become the ASDU, but unlike SendConfirmed its flags do not become the
    // tag.
    return RunSecondary(device, LinkFunction::kUserData, &record);
}

bool CZel101Link::ReplyNoData(CZel101Dev* device)
{
    return RunSecondary(device, LinkFunction::kNoData, nullptr);
}

}  // namespace Zel101

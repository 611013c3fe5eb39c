/*
 * Runs the link layer of one master session as a task. Each run of Step does one bounded piece of
 * work chosen by the current phase: pacing by the send interval, visiting the next outstation,
 * polling a link exchange, waiting in balanced mode for the outstation's own link reset, or
 * requesting class 1 data. Each outstation's link state, FCB bits and send queue live in the
 * MasterDeviceContext shared with CZel101Mal, which queues the ASDUs sent here. Frames read pass
 * through CheckFrame, which answers the outstation's requests, records its answers and hands ASDUs
 * to the application layer's receive task.
 */
#include "zel101/master/zel101mdl.h"

#include "Tool/IOPort/ioport.h"
#include "zel101/frame/texts101.h"
#include "zel101/master/zel101mal.h"
#include "zel101/master/zel101master.h"

#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace Zel101 {

namespace {

// Longest a port read waits before the link looks at its stop request again.
constexpr int kReadSliceMs = 50;
// How often a task waiting for octets looks at a port that can tell neither by a
// descriptor nor by waking it.
constexpr int kPollMs = 10;

}  // namespace

CZel101Mdl::~CZel101Mdl()
{
    Stop();
}

CZel101Master* CZel101Mdl::GetMaster() const
{
    return m_mal != nullptr ? m_mal->GetMaster() : nullptr;
}

std::shared_ptr<MasterDeviceContext> CZel101Mdl::GetContext(CZel101Dev* device)
{
    return m_mal != nullptr ? m_mal->GetContext(static_cast<CZel101MDev*>(device)) : nullptr;
}

void CZel101Mdl::Output(const std::string& text)
{
    if (CZel101Master* master = GetMaster())
        master->GetCallbackList().FireOutput(text, 0);
}

// Every field of a previous run is cleared, and each known device's link and application state
// restarts, so each outstation's first visit requests its link status.
bool CZel101Mdl::Start(CZel101Mal* mal, CIOPortI* port)
{
    m_mal = mal;
    m_port = port;
    m_cursor = nullptr;
    m_context.reset();
    m_exchange.reset();
    m_phase = Phase::kPace;
    m_stopping = false;
    BeginConnection();
    m_received.Open();
    CZel101Master* master = GetMaster();
    SetOwner(master);
    for (CZel101MDev* device = master->GetDeviceMgr().NextDevice(nullptr); device != nullptr;
         device = master->GetDeviceMgr().NextDevice(device))
        ResetDevice(device);
    // m_portWakes records whether the port can wake the task when octets arrive; otherwise waits
    // fall back on the port's descriptor or on short polls.
    m_portWakes = port != nullptr && port->SetReceiveWaker([this] { m_task.Wake(); });
    m_task.Start(this, &CZel101Mdl::Step);
    return m_task.IsRunning();
}

void CZel101Mdl::RequestStop()
{
    m_stopping = true;
    // Closing the received queue ends any wait on it: both the receive task's take and a put
    // blocked for room.
    m_received.Close();
}

void CZel101Mdl::Stop()
{
    RequestStop();
    // Once this returns the port calls the task's waker no more.
    if (m_portWakes.exchange(false))
        m_port->SetReceiveWaker({});
    m_task.Stop();
}

CZel101MDev* CZel101Mdl::TakeReceived(CDataNode& out, int ms)
{
    ReceivedAsdu item;
    if (!m_received.Get(item, ms))
        return nullptr;
    out = item.m_record;
    return item.m_device;
}

void CZel101Mdl::ResetDevice(CZel101MDev* device)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return;
    // Both sides become unready, and the link restarts from the status request with every FCB
    // cleared. Then the application layer drops its state and the queued ASDUs for the device.
    context->m_localLinkReady = false;
    context->m_remoteLinkReady = false;
    context->m_linkState = MasterDeviceContext::kRequestStatus;
    context->m_fcb = false;
    context->m_lastFcb = false;
    context->m_acd = false;
    m_mal->ResetDevice(device);
}

void CZel101Mdl::ReportError(const std::string& text)
{
    if (CZel101Master* master = GetMaster())
        master->GetCallbackList().FireStatusText(std::string(MasterText::kLinkErrorPrefix) + text);
}

int CZel101Mdl::Read(char* buffer, int length, int ms)
{
    if (m_port == nullptr)
        return -1;
    // The port is read in slices so that a stop never waits out a long reply time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        int slice = kReadSliceMs;
        if (ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            slice = int(std::clamp<long long>(left.count(), 0, kReadSliceMs));
        }
        const int result = m_port->Read(buffer, length, slice);
        if (result != 0 || IsStopping() || IsOwnerStopped())
            return result;
        if (ms >= 0 && std::chrono::steady_clock::now() >= deadline)
            return 0;
    }
}

int CZel101Mdl::Write(const char* data, int length, int ms)
{
    return m_port != nullptr ? m_port->Write(data, length, ms) : -1;
}

int CZel101Mdl::GetReplyTimeout()
{
    const CZel101Master* master = GetMaster();
    // Seconds are widened before the multiplication, so a large setting clamps to INT_MAX instead
    // of wrapping; with no master the time-out is 0.
    const uint64_t ms = master != nullptr ? uint64_t(master->GetLongNoResponseInterval()) * 1000 : 0;
    return int(std::min<uint64_t>(ms, INT_MAX));
}

bool CZel101Mdl::IsRunning()
{
    return m_task.IsRunning() && !IsStopping();
}

bool CZel101Mdl::IsBalanced()
{
    CZel101Master* master = GetMaster();
    return master != nullptr && master->GetConfig()->m_balanced;
}

bool CZel101Mdl::GetFcb(CZel101Dev* device)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    return context && context->m_fcb.load();
}

void CZel101Mdl::SetFcb(CZel101Dev* device, bool fcb)
{
    if (const std::shared_ptr<MasterDeviceContext> context = GetContext(device))
        context->m_fcb = fcb;
}

void CZel101Mdl::OnFrame(CZel101Frame& frame)
{
    CheckFrame(frame);
}

void CZel101Mdl::OnLinkDown(CZel101Dev* device)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context || IsLossToTell(*context))
        Output(FormatString(Text::kDeviceInterrupted, device->GetNameCopy().c_str(), int(device->GetLinkAddress())));
    ResetDevice(static_cast<CZel101MDev*>(device));
}

bool CZel101Mdl::Step()
{
    CZel101Master* master = GetMaster();
    // Each call runs one phase's piece of work and leaves the task paused or parked for the next.
    // It returns false, doing nothing, once the master has stopped or a stop was requested.
    if (master == nullptr || master->GetState() == kStateStopped || IsStopping())
        return false;
    switch (m_phase) {
    case Phase::kPace:
        Pace();
        break;
    case Phase::kVisit:
        Visit(master);
        break;
    case Phase::kExchange:
        ContinueService();
        break;
    case Phase::kAwaitRemote:
        AwaitRemote();
        break;
    case Phase::kClassOne:
        BeginService(LinkFunction::kRequestClass1);
        break;
    }
    return true;
}

int CZel101Mdl::GetSendIntervalMs() const
{
    const CZel101Master* master = GetMaster();
    return master != nullptr ? int(std::min<uint32_t>(master->GetSendInterval(), INT_MAX)) : 0;
}

void CZel101Mdl::Pace()
{
    // Dropping the context here keeps no removed device's context alive while the task waits out
    // the send interval before its next visit.
    m_context.reset();
    m_phase = Phase::kVisit;
    m_task.Pause(GetSendIntervalMs());
}

void CZel101Mdl::ParkForOctets(int ms)
{
    // A port without a reader of its own is waited on through its socket, one with a
    // reader through its waker.
    const int fd = m_port != nullptr ? m_port->GetReadDescriptor() : -1;
    // With neither a descriptor nor a waker, nothing signals arriving octets, so the park is
    // capped at kPollMs: a 3000 ms wait becomes repeated 10 ms polls.
    if (fd < 0 && !m_portWakes)
        ms = std::min(ms, kPollMs);
    m_task.Park(ms, fd, EPOLLIN);
}

void CZel101Mdl::Visit(CZel101Master* master)
{
    if (master->GetState() == kStatePaused) {
        Pace();
        return;
    }
    // NextDevice walks the devices in turn. Past the last it returns null, which paces once, and
    // the following visit starts again from the first.
    m_cursor = master->GetDeviceMgr().NextDevice(m_cursor);
    m_context = m_cursor != nullptr ? GetContext(m_cursor) : nullptr;
    if (!m_context) {
        Pace();
        return;
    }
    MasterDeviceContext& context = *m_context;
    switch (context.m_linkState.load()) {
    case MasterDeviceContext::kRequestStatus:
        BeginService(LinkFunction::kRequestLinkStatus);
        break;
    case MasterDeviceContext::kResetLink:
        BeginService(LinkFunction::kResetRemoteLink);
        break;
    case MasterDeviceContext::kLinkUp:
        // In balanced mode the master also waits, up to the reply time-out, for the outstation to
        // reset its own link before any service.
        if (IsBalanced() && !context.m_remoteLinkReady) {
            Output(MasterText::kAwaitRemoteInit);
            m_awaitEnd = Clock::now() + std::chrono::milliseconds(GetReplyTimeout());
            m_phase = Phase::kAwaitRemote;
            AwaitRemote();
        } else {
            Serve(m_cursor, context);
        }
        break;
    default:
        Pace();
        break;
    }
}

void CZel101Mdl::Serve(CZel101MDev* device, MasterDeviceContext& context)
{
    // Reaching service marks both sides ready; the first time either becomes ready, the step task
    // is woken so it does not finish its rest.
    const bool wasLocalReady = context.m_localLinkReady.exchange(true);
    const bool wasRemoteReady = context.m_remoteLinkReady.exchange(true);
    if (!wasLocalReady || !wasRemoteReady)
        m_mal->WakeStepper();
    const bool balanced = IsBalanced();
    // Services are chosen in this order: class 1 data when an unbalanced outstation set ACD, then
    // one queued ASDU, then a class 2 poll in unbalanced mode. In balanced mode it is a frame the
    // outstation sent or, failing that, a due heartbeat.
    if (!balanced && context.m_acd) {
        // One more send interval before the class 1 request.
        m_phase = Phase::kClassOne;
        m_task.Pause(GetSendIntervalMs());
        return;
    }
    CDataNode record;
    if (context.PopSend(record, 0) > 0) {
        BeginService(LinkFunction::kUserDataConfirmed, &record);
        return;
    }
    if (!balanced) {
        BeginService(LinkFunction::kRequestClass2);
        return;
    }
    CZel101Frame frame(device->GetConfig());
    if (ReadFrame(frame, 0) > 0) {
        OnFrame(frame);
        context.m_lastExchange = MasterDeviceContext::Clock::now();
    } else if (context.IsHeartbeatDue()) {
        BeginService(LinkFunction::kTestLink);
        return;
    }
    Pace();
}

void CZel101Mdl::BeginService(uint8_t function, const CDataNode* record)
{
    m_exchange.emplace(MakeExchange(m_cursor, function, record));
    m_phase = Phase::kExchange;
    ContinueService();
}

void CZel101Mdl::ContinueService()
{
    if (PollExchange(*m_exchange)) {
        // A busy exchange parks for 0 ms, only yielding; one awaiting a reply parks until its time
        // left runs out or octets arrive.
        ParkForOctets(m_exchange->IsBusy() ? 0 : m_exchange->GetTimeLeft());
        return;
    }
    // EndService reads the exchange's function, so it must run before the exchange is reset.
    EndService(m_exchange->GetResult());
    m_exchange.reset();
    Pace();
}

void CZel101Mdl::EndService(bool result)
{
    MasterDeviceContext& context = *m_context;
    switch (m_exchange->GetFunction()) {
    case LinkFunction::kRequestLinkStatus:
        if (result)
            context.m_linkState = MasterDeviceContext::kResetLink;
        break;
    case LinkFunction::kResetRemoteLink:
        if (result) {
            Output(Text::kLocalInitDone);
            context.m_linkState = MasterDeviceContext::kLinkUp;
        } else {
            context.m_linkState = MasterDeviceContext::kRequestStatus;
        }
        break;
    case LinkFunction::kRequestClass1:
    case LinkFunction::kRequestClass2:
        if (!result)
            context.m_linkState = MasterDeviceContext::kRequestStatus;
        break;
    default:
        // User data and the heartbeat count as traffic whatever their result; an ASDU
        // whose sending failed is not sent again.
        context.m_lastExchange = MasterDeviceContext::Clock::now();
        break;
    }
}

void CZel101Mdl::AwaitRemote()
{
    CZel101Frame frame(m_cursor->GetConfig());
    // Any frame read ends this wait. If it was the outstation's reset, the next visit finds the
    // remote side ready; otherwise that visit starts a new wait of a full reply time-out.
    if (ReadFrame(frame, 0) > 0) {
        OnFrame(frame);
        m_context->m_lastExchange = MasterDeviceContext::Clock::now();
    } else if (Clock::now() >= m_awaitEnd) {
        // No initialisation of the outstation's own: the link starts again.
        m_context->m_linkState = MasterDeviceContext::kRequestStatus;
    } else {
        // Rounding up keeps a remaining fraction of a millisecond from parking for 0 and spinning.
        ParkForOctets(int(std::chrono::ceil<std::chrono::milliseconds>(m_awaitEnd - Clock::now()).count()));
        return;
    }
    Pace();
}

void CZel101Mdl::CheckFrame(CZel101Frame& frame)
{
    // A single character carries no address: it only confirms.
    if (frame.m_start == CZel101Frame::kSingleCharacter)
        return;
    // The sender is found, or created, by the link address; a frame whose address yields no device
    // is dropped.
    CZel101MDev* device = FindSender(frame);
    if (device == nullptr)
        return;
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return;
    const bool balanced = IsBalanced();
    if (balanced && frame.m_control.m_dir == 1)
        Output(MasterText::kWrongDir);
    // PRM 0 marks an answer to the master's own request. An outstation's request is handled only
    // in balanced mode; in unbalanced mode it is just reported.
    if (frame.m_control.m_prm == 0)
        CheckAnswer(frame, *context);
    else if (!balanced)
        Output(MasterText::kUnbalancedPrm);
    else
        CheckRequest(frame, device, *context);
    // The ASDU goes to the receive task whatever the checks above reported. The put waits for room
    // with no time-out, and when it fails the receive task is not woken.
    if (frame.m_asdu.GetLength() > 0) {
        const CDataNode& asdu = frame.m_asdu;
        ReceivedAsdu item{device, CDataNode(frame.GetTime(), asdu.GetData(), asdu.GetLength(), frame.GetDirection())};
        if (m_received.Put(item, -1))
            m_mal->WakeReceiver();
    }
}

CZel101MDev* CZel101Mdl::FindSender(const CZel101Frame& frame)
{
    CZel101Master* master = GetMaster();
    if (master == nullptr)
        return nullptr;
    const int32_t address = int32_t(frame.m_address.m_value);
    CZel101MDev* device = master->FindOrCreateDevice(address, address);
    if (device == nullptr)
        Output(FormatString(Text::kUnknownDevice, address));
    return device;
}

void CZel101Mdl::OnStrayAnswer(CZel101Frame& frame)
{
    if (frame.m_start != CZel101Frame::kSingleCharacter)
        FindSender(frame);
}

void CZel101Mdl::CheckAnswer(CZel101Frame& frame, MasterDeviceContext& context)
{
    const LinkControl& control = frame.m_control;
    // ACD is taken from every answer, so while it is set the next visit of an unbalanced
    // outstation requests class 1 data.
    context.m_acd = control.m_acd != 0;
    if (control.m_dfc != 0) {
        Output(MasterText::kDataFlowOverflow);
        // Set DFC means the outstation takes no more data, so its link is reset before any more
        // ASDUs go out.
        context.m_linkState = MasterDeviceContext::kResetLink;
    }
    switch (control.m_function) {
    case LinkFunction::kAck:
    case LinkFunction::kNack:
    case LinkFunction::kLinkStatus:
        break;
    case LinkFunction::kUserData:
    case LinkFunction::kNoData:
        if (IsBalanced())
            Output(FormatString(MasterText::kBalancedAnswerUnsupported, int(control.m_function)));
        break;
    default:
        Output(FormatString(MasterText::kUnknownAnswerFunction, int(control.m_function)));
        break;
    }
}

void CZel101Mdl::CheckRequest(CZel101Frame& frame, CZel101MDev* device, MasterDeviceContext& context)
{
    const LinkControl& control = frame.m_control;
    switch (control.m_function) {
    case LinkFunction::kResetRemoteLink:
        if (control.m_fcv != 0)
            Output(MasterText::kResetFcv);
        ReplyAck(device, true);
        // The outstation's frame count starts again. The master's own side stays as it
        // is: were it initialised again, an outstation that answers our reset with its own
        // would never let the two sides settle.
        context.m_lastFcb = false;
        Output(MasterText::kRemoteInitDone);
        if (!context.m_remoteLinkReady.exchange(true))
            m_mal->WakeStepper();
        break;
    case LinkFunction::kTestLink:
    case LinkFunction::kUserDataConfirmed:
        if (control.m_fcv == 0)
            Output(MasterText::kUserDataFcv);
        // The FCB must differ from the last one accepted. With last false, a frame with FCB 0 is
        // reported and FCB 1 is not; either way the FCB is recorded and the frame acknowledged.
        if ((control.m_fcb != 0) == context.m_lastFcb)
            Output(MasterText::kFcbNotToggled);
        context.m_lastFcb = control.m_fcb != 0;
        ReplyAck(device, true);
        break;
    case LinkFunction::kRequestLinkStatus:
        if (control.m_fcv != 0)
            Output(MasterText::kStatusFcv);
        ReplyLinkStatus(device);
        break;
    default:
        Output(FormatString(MasterText::kUnknownRequestFunction, int(control.m_function)));
        ReplyAck(device, true);
        break;
    }
}

}  // namespace Zel101

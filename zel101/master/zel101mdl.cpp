#include "zel101/master/zel101mdl.h"

#include "Tool/IOPort/ioport.h"
#include "zel101/frame/texts101.h"
#include "zel101/master/zel101mal.h"
#include "zel101/master/zel101master.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace Zel101 {

namespace {

// Longest a port read waits before the link looks at its stop request again.
constexpr int kReadSliceMs = 50;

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

bool CZel101Mdl::Start(CZel101Mal* mal, CIOPortI* port)
{
    m_mal = mal;
    m_port = port;
    m_cursor = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = false;
    }
    m_received.Open();
    CZel101Master* master = GetMaster();
    SetOwner(master);
    for (CZel101MDev* device = master->GetDeviceMgr().NextDevice(nullptr); device != nullptr;
         device = master->GetDeviceMgr().NextDevice(device))
        ResetDevice(device);
    m_task.Start(this, &CZel101Mdl::Step);
    return m_task.IsRunning();
}

void CZel101Mdl::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    m_received.Close();
}

void CZel101Mdl::Stop()
{
    RequestStop();
    m_task.Stop();
}

bool CZel101Mdl::Pause(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return !m_stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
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
    Output(FormatString(Text::kDeviceInterrupted, device->GetNameCopy().c_str(), int(device->GetLinkAddress())));
    ResetDevice(static_cast<CZel101MDev*>(device));
}

bool CZel101Mdl::Step()
{
    CZel101Master* master = GetMaster();
    if (master == nullptr || master->GetState() == kStateStopped)
        return false;
    if (!Pause(master->GetSendInterval()))
        return false;
    if (master->GetState() == kStatePaused)
        return true;
    m_cursor = master->GetDeviceMgr().NextDevice(m_cursor);
    if (m_cursor == nullptr)
        return true;
    CZel101MDev* device = m_cursor;
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return true;
    switch (context->m_linkState.load()) {
    case MasterDeviceContext::kRequestStatus:
        if (RequestLinkStatus(device))
            context->m_linkState = MasterDeviceContext::kResetLink;
        break;
    case MasterDeviceContext::kResetLink:
        if (ResetRemoteLink(device)) {
            Output(Text::kLocalInitDone);
            context->m_linkState = MasterDeviceContext::kLinkUp;
        } else {
            context->m_linkState = MasterDeviceContext::kRequestStatus;
        }
        break;
    case MasterDeviceContext::kLinkUp:
        if (IsBalanced() && !context->m_remoteLinkReady) {
            Output(MasterText::kAwaitRemoteInit);
            CZel101Frame frame(device->GetConfig());
            if (ReadFrame(frame, GetReplyTimeout()) > 0) {
                OnFrame(frame);
                context->m_lastExchange = MasterDeviceContext::Clock::now();
            } else {
                context->m_linkState = MasterDeviceContext::kRequestStatus;
            }
        } else {
            Serve(device, *context);
        }
        break;
    default:
        break;
    }
    return true;
}

void CZel101Mdl::Serve(CZel101MDev* device, MasterDeviceContext& context)
{
    context.m_localLinkReady = true;
    context.m_remoteLinkReady = true;
    const bool balanced = IsBalanced();
    if (!balanced && context.m_acd) {
        if (!Pause(GetMaster()->GetSendInterval()))
            return;
        if (!RequestClass1(device))
            context.m_linkState = MasterDeviceContext::kRequestStatus;
        return;
    }
    CDataNode record;
    if (context.PopSend(record, kIdleWaitMs) > 0) {
        SendConfirmed(device, record);
        context.m_lastExchange = MasterDeviceContext::Clock::now();
        return;
    }
    if (!balanced) {
        if (!RequestClass2(device))
            context.m_linkState = MasterDeviceContext::kRequestStatus;
        return;
    }
    CZel101Frame frame(device->GetConfig());
    if (ReadFrame(frame, kIdleWaitMs) > 0) {
        OnFrame(frame);
        context.m_lastExchange = MasterDeviceContext::Clock::now();
    } else if (context.IsHeartbeatDue()) {
        TestLink(device);
        context.m_lastExchange = MasterDeviceContext::Clock::now();
    }
}

void CZel101Mdl::CheckFrame(CZel101Frame& frame)
{
    // A single character carries no address: it only confirms.
    if (frame.m_start == CZel101Frame::kSingleCharacter)
        return;
    CZel101Master* master = GetMaster();
    if (master == nullptr)
        return;
    const int32_t address = int32_t(frame.m_address.m_value);
    CZel101MDev* device = master->FindOrCreateDevice(address, address);
    if (device == nullptr) {
        Output(FormatString(Text::kUnknownDevice, address));
        return;
    }
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return;
    const bool balanced = IsBalanced();
    if (balanced && frame.m_control.m_dir == 1)
        Output(MasterText::kWrongDir);
    if (frame.m_control.m_prm == 0)
        CheckAnswer(frame, *context);
    else if (!balanced)
        Output(MasterText::kUnbalancedPrm);
    else
        CheckRequest(frame, device, *context);
    if (frame.m_asdu.GetLength() > 0) {
        const CDataNode& asdu = frame.m_asdu;
        ReceivedAsdu item{device, CDataNode(frame.GetTime(), asdu.GetData(), asdu.GetLength(), frame.GetDirection())};
        m_received.Put(item, -1);
    }
}

void CZel101Mdl::CheckAnswer(CZel101Frame& frame, MasterDeviceContext& context)
{
    const LinkControl& control = frame.m_control;
    context.m_acd = control.m_acd != 0;
    if (control.m_dfc != 0) {
        Output(MasterText::kDataFlowOverflow);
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
        context.m_remoteLinkReady = true;
        break;
    case LinkFunction::kTestLink:
    case LinkFunction::kUserDataConfirmed:
        if (control.m_fcv == 0)
            Output(MasterText::kUserDataFcv);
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

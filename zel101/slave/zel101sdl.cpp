#include "zel101/slave/zel101sdl.h"

#include "zel101/frame/texts101.h"
#include "zel101/slave/zel101sal.h"
#include "zel101/slave/zel101slave.h"

#include <chrono>
#include <thread>

namespace Zel101 {

namespace {

// The wait of a paused or empty slave between its steps, and of the idle read.
constexpr int kIdleMs = 10;
// The pause after answering a reset, as the master expects.
constexpr int kResetPauseMs = 100;
// Reset of user process, a primary function the link services never send.
constexpr uint8_t kResetUserProcess = 1;

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The frame's ASDU stamped with the frame's arrival.
const CDataNode& Arrived(CZel101Frame& frame)
{
    frame.m_asdu.SetTime(&frame.GetTime());
    return frame.m_asdu;
}

}  // namespace

CZel101Sdl::~CZel101Sdl()
{
    Stop();
}

CZel101Slave* CZel101Sdl::GetSlave() const
{
    return m_application != nullptr ? m_application->GetSlave() : nullptr;
}

bool CZel101Sdl::Start(CZel101Sal* application, CIOPortI* port)
{
    if (m_task.IsRunning())
        return true;
    m_application = application;
    m_port = port;
    m_cursor = nullptr;
    CZel101Slave* slave = GetSlave();
    SetOwner(slave);
    for (CZel101SDev* device = slave->GetDeviceMgr().NextDevice(nullptr); device != nullptr;
         device = slave->GetDeviceMgr().NextDevice(device))
        ResetDevice(device);
    return m_task.Start(this, &CZel101Sdl::Step);
}

void CZel101Sdl::Stop()
{
    m_task.Stop();
}

void CZel101Sdl::ResetDevice(CZel101Dev* device)
{
    const std::shared_ptr<SlaveDeviceContext> context = m_application->GetDeviceContext(device);
    if (!context)
        return;
    context->m_localLinkReady = false;
    context->m_remoteLinkReady = false;
    context->m_linkState = 2;
    context->m_ownFcb = false;
    context->m_lastMasterFcb = false;
    context->m_userDataLast = false;
}

void CZel101Sdl::ReportError(const std::string&) {}

int CZel101Sdl::Read(char* buffer, int length, int ms)
{
    return m_port != nullptr ? m_port->Read(buffer, length, ms) : -1;
}

int CZel101Sdl::Write(const char* data, int length, int ms)
{
    return m_port != nullptr ? m_port->Write(data, length, ms) : -1;
}

int CZel101Sdl::GetReplyTimeout()
{
    return GetSlave()->GetReplyTimeout();
}

bool CZel101Sdl::IsRunning()
{
    return m_task.IsRunning();
}

bool CZel101Sdl::IsBalanced()
{
    return GetSlave()->GetConfig()->m_balanced;
}

bool CZel101Sdl::GetFcb(CZel101Dev* device)
{
    const std::shared_ptr<SlaveDeviceContext> context = m_application->GetDeviceContext(device);
    return context && context->m_ownFcb;
}

void CZel101Sdl::SetFcb(CZel101Dev* device, bool fcb)
{
    if (const std::shared_ptr<SlaveDeviceContext> context = m_application->GetDeviceContext(device))
        context->m_ownFcb = fcb;
}

bool CZel101Sdl::HasClass1Data(CZel101Dev* device)
{
    const std::shared_ptr<SlaveDeviceContext> context = m_application->GetDeviceContext(device);
    return context && context->HasPending(0);
}

void CZel101Sdl::OnLinkDown(CZel101Dev* device)
{
    Output(FormatString(Text::kDeviceInterrupted, device->GetNameCopy().c_str(), int(device->GetLinkAddress())));
}

void CZel101Sdl::Output(const std::string& text)
{
    GetSlave()->GetCallbackList().FireOutput(text, 0);
}

bool CZel101Sdl::Step()
{
    CZel101Slave* slave = GetSlave();
    const RunState state = slave->GetState();
    if (state == kStateStopped)
        return false;
    if (state == kStatePaused) {
        Sleep(kIdleMs);
        return true;
    }
    CScopedLock lock(m_stepMutex);
    m_cursor = slave->GetDeviceMgr().NextDevice(m_cursor);
    if (m_cursor == nullptr) {
        // Without any device every step would end at once.
        if (slave->GetDeviceMgr().GetCount() == 0)
            Sleep(kIdleMs);
        return true;
    }
    CZel101SDev* device = m_cursor;
    const std::shared_ptr<SlaveDeviceContext> context = m_application->GetDeviceContext(device);
    if (!context)
        return true;
    switch (context->m_linkState) {
    case 0:
        context->m_localLinkReady = false;
        if (RequestLinkStatus(device))
            context->m_linkState = 1;
        break;
    case 1:
        if (ResetRemoteLink(device)) {
            Output(Text::kLocalInitDone);
            context->m_linkState = 2;
            context->m_localLinkReady = true;
        } else {
            context->m_linkState = 0;
        }
        break;
    case 2: {
        if (IsBalanced() && context->m_localLinkReady && context->m_remoteLinkReady) {
            CDataNode record;
            if (context->Fetch(record, 0, false) || context->Fetch(record, 1, false))
                SendConfirmed(device, record);
        }
        CZel101Frame frame(slave->GetConfig());
        if (ReadFrame(frame, kIdleMs) > 0)
            CheckFrame(frame);
        break;
    }
    default:
        break;
    }
    return true;
}

void CZel101Sdl::CheckFrame(CZel101Frame& frame)
{
    // A single-character acknowledgement has neither direction nor address.
    if (frame.m_start == CZel101Frame::kSingleCharacter)
        return;
    CZel101Slave* slave = GetSlave();
    const bool balanced = IsBalanced();
    const LinkControl& control = frame.m_control;
    if (balanced && control.m_dir == 0)
        Output(SlaveText::kWrongDir);
    if (control.m_prm == 0) {
        if (!balanced)
            Output(SlaveText::kUnbalancedPrm);
        else if (control.m_function != LinkFunction::kAck && control.m_function != LinkFunction::kNack &&
                 control.m_function != LinkFunction::kLinkStatus)
            Output(FormatString(SlaveText::kBalancedAnswerUnsupported, int(control.m_function)));
        return;
    }
    const int32_t address = int32_t(frame.m_address.m_value);
    CZel101SDev* device = slave->FindOrCreateDevice(address, address);
    if (device == nullptr) {
        Output(FormatString(Text::kUnknownDevice, address));
        return;
    }
    const std::shared_ptr<SlaveDeviceContext> context = m_application->GetDeviceContext(device);
    if (!context)
        return;
    // The master's requests are served once it has reset this station's link, whatever the
    // state of the station's own primary side (balanced mode has two independent sides).
    const bool ready = context->m_remoteLinkReady;
    const bool fcb = control.m_fcb != 0;
    switch (control.m_function) {
    case LinkFunction::kResetRemoteLink:
        if (control.m_fcv != 0)
            Output(SlaveText::kResetLinkFcv);
        context->Clear(0);
        context->Clear(1);
        ReplyAck(device, true);
        context->m_remoteLinkReady = true;
        // The master's next frame begins a new frame count.
        context->m_lastMasterFcb = false;
        context->m_userDataLast = false;
        Sleep(kResetPauseMs);
        context->m_localLinkReady = !balanced;
        context->m_linkState = balanced ? 0 : 2;
        break;
    case kResetUserProcess:
        if (control.m_fcv != 0)
            Output(SlaveText::kResetProcessFcv);
        context->Clear(0);
        context->Clear(1);
        ReplyAck(device, true);
        Sleep(kResetPauseMs);
        ResetDevice(device);
        if (balanced)
            context->m_linkState = 0;
        break;
    case LinkFunction::kTestLink:
        if (control.m_fcv == 0)
            Output(SlaveText::kTestFcv);
        if (fcb == context->m_lastMasterFcb)
            Output(SlaveText::kTestFcb);
        if (ready) {
            context->m_lastMasterFcb = fcb;
            context->m_userDataLast = false;
            ReplyAck(device, true);
        }
        break;
    case LinkFunction::kUserDataConfirmed:
        if (control.m_fcv == 0)
            Output(SlaveText::kUserDataFcv);
        if (fcb == context->m_lastMasterFcb)
            Output(SlaveText::kUserDataFcb);
        if (ready) {
            // A repetition (the master lost the confirmation) gets the same confirmation
            // again; its ASDU was handled the first time.
            if (!context->m_userDataLast || fcb != context->m_lastMasterFcb) {
                context->m_lastMasterFcb = fcb;
                context->m_userDataLast = true;
                context->m_userDataAck = m_application->OnAsdu(device, Arrived(frame));
            }
            ReplyAck(device, context->m_userDataAck);
        }
        break;
    case LinkFunction::kUserDataNoReply:
        if (control.m_fcv != 0)
            Output(SlaveText::kNoReplyFcv);
        if (ready)
            m_application->OnAsdu(device, Arrived(frame));
        break;
    case LinkFunction::kRequestLinkStatus:
        if (control.m_fcv != 0)
            Output(SlaveText::kStatusFcv);
        context->m_remoteLinkReady = false;
        ReplyLinkStatus(device);
        break;
    case LinkFunction::kRequestClass1:
        if (control.m_fcv == 0)
            Output(SlaveText::kClass1Fcv);
        AnswerDataRequest(device, frame, 0);
        break;
    case LinkFunction::kRequestClass2:
        if (control.m_fcv == 0)
            Output(SlaveText::kClass2Fcv);
        AnswerDataRequest(device, frame, 1);
        break;
    default:
        break;
    }
}

void CZel101Sdl::AnswerDataRequest(CZel101Dev* device, const CZel101Frame& frame, int level)
{
    const std::shared_ptr<SlaveDeviceContext> context = m_application->GetDeviceContext(device);
    if (!context)
        return;
    const bool fcb = frame.m_control.m_fcb != 0;
    CDataNode record;
    bool found = false;
    if (fcb == context->m_lastMasterFcb) {
        // The master lost the answer: it goes again from the level that gave it.
        found = context->Fetch(record, context->m_answerLevel, true);
    } else {
        context->m_lastMasterFcb = fcb;
        context->m_userDataLast = false;
        int answered = level;
        found = context->Fetch(record, level, false);
        // Class 2 requests also collect class 1 data.
        if (!found && level == 1 && context->Fetch(record, 0, false)) {
            found = true;
            answered = 0;
        }
        context->m_answerLevel = answered;
    }
    if (found)
        ReplyUserData(device, record);
    else
        ReplyNoData(device);
}

}  // namespace Zel101

#include "zel101/slave/zel101sdl.h"

#include "zel101/frame/texts101.h"
#include "zel101/protocol/zel101dev.h"
#include "zel101/protocol/zel101protocol.h"
#include "zel101/slave/slaveapplication.h"

#include <sys/epoll.h>

#include <chrono>
#include <thread>

namespace Zel101 {

namespace {

// The pause of a paused or empty slave between its steps, and of a step that found no
// frame when the port cannot wake the task or the link is balanced (its own data to send
// is looked for that often).
constexpr int kIdleMs = 10;
// The longest an unbalanced link's task stays parked on a port that wakes it.
constexpr int kParkLimitMs = 1000;
// The same on the port's socket, whose every octet the system reports: the limit is only
// a safety net, and an idle session costs next to nothing.
constexpr int kSocketParkLimitMs = 10000;
// The pause after answering a reset, as the master expects.
constexpr int kResetPauseMs = 100;
// Reset of user process, a primary function the link services never send.
constexpr uint8_t kResetUserProcess = 1;
// The send queues of class 1 and class 2 data.
constexpr int kClass1Level = 0;
constexpr int kClass2Level = 1;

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

bool CZel101Sdl::Start(CZel101Protocol* slave, ISlaveApplication* application, CIOPortI* port)
{
    if (m_task.IsRunning())
        return true;
    m_slave = slave;
    m_application = application;
    m_port = port;
    BeginConnection();
    m_cursor = nullptr;
    SetOwner(slave);
    for (CZel101Dev* device = slave->NextDevice(nullptr); device != nullptr; device = slave->NextDevice(device))
        ResetDevice(device);
    m_portWakes = port != nullptr && port->SetReceiveWaker([this] { m_task.Wake(); });
    return m_task.Start(this, &CZel101Sdl::Step);
}

void CZel101Sdl::Stop()
{
    if (m_portWakes && m_task.IsRunning())
        m_port->SetReceiveWaker({});
    m_portWakes = false;
    m_task.Stop();
}

std::shared_ptr<SlaveLinkState> CZel101Sdl::GetLinkState(CZel101Dev* device)
{
    CScopedLock lock(m_stateMutex);
    std::shared_ptr<SlaveLinkState>& state = m_states[device];
    if (!state)
        state = std::make_shared<SlaveLinkState>();
    return state;
}

void CZel101Sdl::ForgetDevice(const IDevice* device)
{
    CScopedLock lock(m_stateMutex);
    m_states.erase(device);
}

void CZel101Sdl::ResetDevice(CZel101Dev* device)
{
    const std::shared_ptr<SlaveLinkState> held = GetLinkState(device);
    SlaveLinkState& state = *held;
    state.m_localLinkReady = false;
    state.m_remoteLinkReady = false;
    state.m_linkState = LinkState::kLinkUp;
    state.m_fcb = false;
    state.m_lastFcb = false;
    state.m_userDataLast = false;
    state.m_unconfirmedLevel.reset();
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
    return m_slave->GetReplyTimeout();
}

bool CZel101Sdl::IsRunning()
{
    return m_task.IsRunning();
}

bool CZel101Sdl::IsBalanced()
{
    return m_slave->GetConfig()->m_balanced;
}

bool CZel101Sdl::GetFcb(CZel101Dev* device)
{
    return GetLinkState(device)->m_fcb;
}

void CZel101Sdl::SetFcb(CZel101Dev* device, bool fcb)
{
    GetLinkState(device)->m_fcb = fcb;
}

bool CZel101Sdl::HasClass1Data(CZel101Dev* device)
{
    return m_application->HasClass1Data(device);
}

void CZel101Sdl::OnLinkDown(CZel101Dev* device)
{
    if (IsLossToTell(*GetLinkState(device)))
        Output(FormatString(Text::kDeviceInterrupted, device->GetNameCopy().c_str(), int(device->GetLinkAddress())));
    // Only the balanced slave has a primary side of its own.
    if (!IsBalanced())
        return;
    const std::shared_ptr<SlaveLinkState> state = GetLinkState(device);
    state->m_localLinkReady = false;
    state->m_linkState = LinkState::kRequestStatus;
}

void CZel101Sdl::Output(const std::string& text)
{
    m_slave->GetCallbackList().FireOutput(text, 0);
}

bool CZel101Sdl::Step()
{
    const RunState runState = m_slave->GetState();
    if (runState == kStateStopped)
        return false;
    if (runState == kStatePaused) {
        m_task.Park(kIdleMs);
        return true;
    }
    CScopedLock lock(m_stepMutex);
    m_cursor = m_slave->NextDevice(m_cursor);
    if (m_cursor == nullptr) {
        // Without any device every step would end at once.
        if (m_slave->GetDeviceCount() == 0)
            m_task.Park(kIdleMs);
        return true;
    }
    CZel101Dev* device = m_cursor;
    // The state is held for the whole step: a device removed meanwhile drops only the map's share.
    const std::shared_ptr<SlaveLinkState> held = GetLinkState(device);
    SlaveLinkState& state = *held;
    switch (state.m_linkState) {
    case LinkState::kRequestStatus:
        state.m_localLinkReady = false;
        if (RequestLinkStatus(device))
            state.m_linkState = LinkState::kResetLink;
        break;
    case LinkState::kResetLink:
        if (ResetRemoteLink(device)) {
            Output(Text::kLocalInitDone);
            state.m_linkState = LinkState::kLinkUp;
            state.m_localLinkReady = true;
        } else {
            state.m_linkState = LinkState::kRequestStatus;
        }
        break;
    case LinkState::kLinkUp: {
        if (IsBalanced() && state.m_localLinkReady && state.m_remoteLinkReady)
            SendData(device, state);
        CZel101Frame frame(m_slave->GetConfig());
        if (ReadFrame(frame, 0) > 0)
            CheckFrame(frame);
        else
            ParkForOctets();
        break;
    }
    default:
        break;
    }
    return true;
}

void CZel101Sdl::SendData(CZel101Dev* device, SlaveLinkState& state)
{
    CDataNode record;
    // The ASDU not acknowledged is still the handed-out front entry of its level. The
    // queue's try limit gives it up once it has gone in three links, so that an ASDU the
    // master never accepts does not hold up the rest for good.
    std::optional<int> level = state.m_unconfirmedLevel;
    if (level && !m_application->FetchData(device, *level, true, record))
        level.reset();
    if (!level) {
        for (const int next : {kClass1Level, kClass2Level}) {
            if (m_application->FetchData(device, next, false, record)) {
                level = next;
                break;
            }
        }
    }
    state.m_unconfirmedLevel = level;
    // Only an acknowledgement delivers it; without one the link is down (OnLinkDown) and
    // the ASDU waits at its place. A reset of the master inside the wait has dropped it.
    if (level && SendConfirmed(device, record))
        state.m_unconfirmedLevel.reset();
}

void CZel101Sdl::ParkForOctets()
{
    // A port without a reader of its own is waited on through its socket, one with a
    // reader through its waker.
    const int fd = m_port != nullptr ? m_port->GetReadDescriptor() : -1;
    int ms = kIdleMs;
    if (!IsBalanced() && fd >= 0)
        ms = kSocketParkLimitMs;
    else if (!IsBalanced() && m_portWakes)
        ms = kParkLimitMs;
    m_task.Park(ms, fd, EPOLLIN);
}

void CZel101Sdl::CheckFrame(CZel101Frame& frame)
{
    // A single-character acknowledgement has neither direction nor address.
    if (frame.m_start == CZel101Frame::kSingleCharacter)
        return;
    if (IsBalanced() && frame.m_control.m_dir == 0)
        Output(SlaveText::kWrongDir);
    if (frame.m_control.m_prm == 0) {
        CheckAnswer(frame);
        return;
    }
    const int32_t address = int32_t(frame.m_address.m_value);
    CZel101Dev* device = m_slave->FindOrCreateDevice(address, address);
    if (device == nullptr) {
        Output(FormatString(Text::kUnknownDevice, address));
        return;
    }
    const std::shared_ptr<SlaveLinkState> state = GetLinkState(device);
    CheckRequest(frame, device, *state);
}

void CZel101Sdl::CheckAnswer(const CZel101Frame& frame)
{
    const uint8_t function = frame.m_control.m_function;
    if (!IsBalanced())
        Output(SlaveText::kUnbalancedPrm);
    else if (function != LinkFunction::kAck && function != LinkFunction::kNack && function != LinkFunction::kLinkStatus)
        Output(FormatString(SlaveText::kBalancedAnswerUnsupported, int(function)));
}

void CZel101Sdl::CheckRequest(CZel101Frame& frame, CZel101Dev* device, SlaveLinkState& state)
{
    const bool balanced = IsBalanced();
    const LinkControl& control = frame.m_control;
    // The master's requests are served once it has reset this station's link, whatever the
    // state of the station's own primary side (balanced mode has two independent sides).
    const bool ready = state.m_remoteLinkReady;
    const bool fcb = control.m_fcb != 0;
    switch (control.m_function) {
    case LinkFunction::kResetRemoteLink:
        if (control.m_fcv != 0)
            Output(SlaveText::kResetLinkFcv);
        m_application->OnLinkReset(device);
        ReplyAck(device, true);
        state.m_remoteLinkReady = true;
        // The master's next frame begins a new frame count.
        state.m_lastFcb = false;
        state.m_userDataLast = false;
        state.m_unconfirmedLevel.reset();
        Sleep(kResetPauseMs);
        state.m_localLinkReady = !balanced;
        state.m_linkState = balanced ? LinkState::kRequestStatus : LinkState::kLinkUp;
        break;
    case kResetUserProcess:
        if (control.m_fcv != 0)
            Output(SlaveText::kResetProcessFcv);
        m_application->OnLinkReset(device);
        ReplyAck(device, true);
        Sleep(kResetPauseMs);
        ResetDevice(device);
        if (balanced)
            state.m_linkState = LinkState::kRequestStatus;
        break;
    case LinkFunction::kTestLink:
        if (control.m_fcv == 0)
            Output(SlaveText::kTestFcv);
        if (fcb == state.m_lastFcb)
            Output(SlaveText::kTestFcb);
        if (ready) {
            state.m_lastFcb = fcb;
            state.m_userDataLast = false;
            ReplyAck(device, true);
        }
        break;
    case LinkFunction::kUserDataConfirmed:
        if (control.m_fcv == 0)
            Output(SlaveText::kUserDataFcv);
        if (fcb == state.m_lastFcb)
            Output(SlaveText::kUserDataFcb);
        if (ready) {
            // A repetition (the master lost the confirmation) gets the same confirmation
            // again; its ASDU was handled the first time.
            if (!state.m_userDataLast || fcb != state.m_lastFcb) {
                state.m_lastFcb = fcb;
                state.m_userDataLast = true;
                state.m_userDataAck = m_application->OnAsdu(device, Arrived(frame));
            }
            ReplyAck(device, state.m_userDataAck);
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
        // Only a reset changes the link: a status request while the link is up (a link
        // test, or after a lost answer) is answered and leaves the frame count as it was.
        ReplyLinkStatus(device);
        break;
    case LinkFunction::kRequestClass1:
        if (control.m_fcv == 0)
            Output(SlaveText::kClass1Fcv);
        AnswerDataRequest(device, state, frame, kClass1Level);
        break;
    case LinkFunction::kRequestClass2:
        if (control.m_fcv == 0)
            Output(SlaveText::kClass2Fcv);
        AnswerDataRequest(device, state, frame, kClass2Level);
        break;
    default:
        break;
    }
}

void CZel101Sdl::AnswerDataRequest(CZel101Dev* device, SlaveLinkState& state, const CZel101Frame& frame, int level)
{
    const bool fcb = frame.m_control.m_fcb != 0;
    CDataNode record;
    bool found = false;
    if (fcb == state.m_lastFcb) {
        // The master lost the answer: it goes again from the level that gave it.
        found = m_application->FetchData(device, state.m_answerLevel, true, record);
    } else {
        state.m_lastFcb = fcb;
        state.m_userDataLast = false;
        int answered = level;
        found = m_application->FetchData(device, level, false, record);
        // Class 2 requests also collect class 1 data.
        if (!found && level == kClass2Level && m_application->FetchData(device, kClass1Level, false, record)) {
            found = true;
            answered = kClass1Level;
        }
        state.m_answerLevel = answered;
    }
    if (found)
        ReplyUserData(device, record);
    else
        ReplyNoData(device);
}

}  // namespace Zel101

/*
 * Runs the master side over one link. A poll task steps one station per round through general
 * interrogation, clock synchronisation and the group chain 1, 2, 9, 10. A receive task takes ASDUs
 * from the link: interrogation terminations and clock-sync confirmations end a station's wait and
 * move its step, and every other type is passed to the points. Both tasks and the host calls share
 * station state only under m_mutex, which host calls take through LockForHost with a bounded wait.
 * A link reset only sets m_resetPending, and whoever next takes the mutex applies it before
 * anything else. Every sender goes through Queue, which stamps the station's common address on the
 * ASDU.
 */
#include "zel104/master/zel104mal.h"

#include "framework/param.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/texts.h"
#include "zel101/queue/groupcallaction.h"
#include "zel104/frame/texts104.h"
#include "zel104/master/zel104cmd.h"

#include <chrono>

namespace Zel104 {

using namespace Zel101;

namespace {

// Pause between task rounds; the receive task parks for up to kReceiveWaitMs while the link has
// nothing.
constexpr int kTaskPauseMs = 10;
constexpr int kReceiveWaitMs = 100;
constexpr int64_t kSecondsPerMinute = 60;

// Whole seconds since then are more than the period's minutes.
bool IsDue(CIntervalTimer::Clock::time_point now, CIntervalTimer::Clock::time_point then, uint32_t minutes)
{
    // duration_cast truncates, so with minutes 5 a gap of 300.9 s counts as 300 and is not due,
    // while 301 s is; with minutes 0 the period is due after any full second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
    return seconds > int64_t(minutes) * kSecondsPerMinute;
}

// An answer that refuses a request: negative, or by a cause of something the outstation
// does not know.
bool IsRefusal(const Zel101Asdu& asdu)
{
    const uint8_t cause = asdu.GetCause();
    // The cause range is inclusive at both ends; a negative flag alone is enough to count as a
    // refusal.
    return asdu.m_cot.m_negative != 0 || (cause >= Cause::kUnknownType && cause <= Cause::kUnknownAddress);
}

}  // namespace

// The link is built from a copy of now in the initializer list, before the body moves now into the
// master's own source.
CZel104Mal::CZel104Mal(CIntervalTimer::NowSource now) : m_link(now)
{
    SetNowSource(std::move(now));
    // Registers the receive task with the link so that an arriving ASDU can wake it out of Park.
    m_link.SetQueueTasks(nullptr, &m_receiveTask);
}

CZel104Mal::~CZel104Mal()
{
    // Stops the link and both tasks before unregistering, so no task is still running against a
    // link that has forgotten it.
    OnStop();
    // The link outlives the receive task it would wake.
    m_link.SetQueueTasks(nullptr, nullptr);
}

IParam* CZel104Mal::CreateParam()
{
    CParam* root = new CParam(Zel101::Text::kCommRoot);
    m_link.AddParams(root);
    AddLengthParams(root);
    return root;
}

bool CZel104Mal::OnStart()
{
    // Restarts the round-robin at the first station and drops any reset mark left over from a
    // previous run.
    m_current = nullptr;
    m_resetPending = false;
    std::string refusal;
    std::string warning;
    if (!CheckLinkParams(m_link.GetParams(), refusal, warning)) {
        SetLastError(refusal);
        return false;
    }
    if (!warning.empty())
        GetCallbackList().FireOutput(warning, 0);
    if (!m_link.Open(this)) {
        // The reason stays the last error; the link and the tasks are put back.
        OnStop();
        return false;
    }
    // Both tasks are started even if the first fails. If either fails, OnStop also stops the one
    // that did start, and the link.
    const bool receive = m_receiveTask.Start(this, &CZel104Mal::Receive);
    const bool poll = m_pollTask.Start(this, &CZel104Mal::Poll);
    if (receive && poll)
        return true;
    OnStop();
    return false;
}

void CZel104Mal::OnStop()
{
    m_link.Stop();
    m_pollTask.Stop();
    m_receiveTask.Stop();
}

void CZel104Mal::OnLinkReset()
{
    // Called from a link task without the master mutex, so it only marks the reset and leaves
    // station state alone.
    m_resetPending = true;
}

void CZel104Mal::ApplyPendingReset()
{
    // exchange clears and tests the mark in one step, so only one of several mutex takers applies
    // a reset. A reset marked after this point is applied by the next taker.
    if (!m_resetPending.exchange(false))
        return;
    const auto now = Now();
    CZel104DevMgr& stations = GetDeviceMgr();
    for (CZel104Dev* station = stations.NextDevice(nullptr); station != nullptr; station = stations.NextDevice(station)) {
        MasterStationState& state = station->GetMasterState();
        state.m_step = kStepGeneralCall;
        state.m_waiting = false;
        state.m_awaited = 0;
        // The clock-sync period counts from the reset. Each station's next step is a general
        // interrogation and it waits for nothing.
        state.m_lastClockSync = now;
        state.m_waitTimer.Restart();
        state.m_retries = 0;
    }
}

bool CZel104Mal::Poll()
{
    // One station's step each pause.
    m_pollTask.Pause(kTaskPauseMs);
    std::lock_guard<CTimedMutex> lock(m_mutex);
    ApplyPendingReset();
    if (GetState() != kStateRunning)
        return true;
    // After the last station NextDevice returns null, so one round steps nothing. The next round
    // starts again at the first station.
    m_current = GetDeviceMgr().NextDevice(m_current);
    if (m_current != nullptr)
        StepDevice(*m_current);
    return true;
}

bool CZel104Mal::Receive()
{
    if (GetState() != kStateRunning) {
        m_receiveTask.Pause(kTaskPauseMs);
        return true;
    }
    // Parked until the link receives an ASDU; what came is handled under the master mutex,
    // one ASDU at a time until none is left or a host call waits for the mutex, and then
    // the task pauses, so that what comes meanwhile is handled at once.
    CDataNode asdu;
    uint32_t generation = 0;
    // The generation is read together with the ASDU. An ASDU taken before a reset has an older
    // generation, so it still reaches the points but steers no station.
    if (m_link.TakeAsdu(asdu, 0, &generation) <= 0) {
        m_receiveTask.Park(kReceiveWaitMs);
        return true;
    }
    m_receiveTask.Pause(kTaskPauseMs);
    do {
        std::lock_guard<CTimedMutex> lock(m_mutex);
        ApplyPendingReset();
        HandleAsdu(asdu, generation == m_link.GetGeneration());
    } while (m_hostWaiting == 0 && m_link.TakeAsdu(asdu, 0, &generation) > 0);
    return true;
}

bool CZel104Mal::LockForHost(std::unique_lock<CTimedMutex>& lock)
{
    // The counter is raised before the timed wait and lowered afterwards whether or not the lock
    // was obtained.
    ++m_hostWaiting;
    lock = std::unique_lock<CTimedMutex>(m_mutex, std::chrono::milliseconds(kHostLockWaitMs));
    --m_hostWaiting;
    if (lock.owns_lock())
        ApplyPendingReset();
    return lock.owns_lock();
}

void CZel104Mal::StepDevice(CZel104Dev& station)
{
    MasterStationState& state = station.GetMasterState();
    const auto now = Now();
    // The wait timer is started only by SendClockSync, so it expires when a clock sync gets no
    // confirmation within t4. After the first send, two repeats follow, and the third expiry gives
    // up: three sends in all.
    if (state.m_waitTimer.IsDue()) {
        if (state.m_retries >= 2) {
            state.m_waiting = false;
            state.m_awaited = 0;
            state.m_retries = 0;
        } else if (SendClockSync(station, 0, kTaskQueueWaitMs)) {
            ++state.m_retries;
            state.m_waiting = true;
            state.m_awaited = TypeId::kClockSync;
            state.m_lastClockSync = now;
        } else {
            // Not queued: the repeat comes again at the station's next step.
            state.m_waitTimer.Start(m_link.GetParams().m_t4, true, true, true);
        }
    }
    // A waiting station takes no step until an answer ends the wait, or until the clock-sync
    // repeats give up.
    if (state.m_waiting)
        return;
    switch (state.m_step) {
    case kStepGeneralCall:
        // The step stays at general interrogation until its termination arrives, so a request that
        // could not be queued is tried again in the station's next round.
        RequestInterrogation(station, Qoi::kStation);
        break;
    case kStepClockSync:
        if (SendClockSync(station, 0, kTaskQueueWaitMs)) {
            state.m_lastClockSync = now;
            // The step moves to idle as soon as the request is queued; the confirmation only ends
            // the wait.
            state.m_step = kStepIdle;
            state.m_waiting = true;
            state.m_awaited = TypeId::kClockSync;
        }
        break;
    case kStepIdle:
        // Clock sync takes precedence over the group call, and the group call over the general
        // call. A due group call starts with group 1; the later groups follow from the
        // terminations.
        if (IsDue(now, state.m_lastClockSync, station.GetClockSyncPeriod()))
            state.m_step = kStepClockSync;
        else if (IsDue(now, state.m_lastGroupCall, station.GetGroupCallPeriod()))
            RequestInterrogation(station, Qoi::Group(1));
        else if (IsDue(now, state.m_lastGeneralCall, station.GetGeneralCallPeriod()))
            RequestInterrogation(station, Qoi::kStation);
        break;
    case kStepGroup2:
        RequestInterrogation(station, Qoi::Group(2));
        break;
    case kStepGroup9:
        RequestInterrogation(station, Qoi::Group(9));
        break;
    case kStepGroup10:
        RequestInterrogation(station, Qoi::Group(10));
        break;
    default:
        break;
    }
}

bool CZel104Mal::RequestInterrogation(CZel104Dev& station, uint8_t qoi)
{
    if (!SendInterrogation(station, qoi, 0, kTaskQueueWaitMs))
        return false;
    MasterStationState& state = station.GetMasterState();
    (qoi == Qoi::kStation ? state.m_lastGeneralCall : state.m_lastGroupCall) = Now();
    state.m_waiting = true;
    state.m_awaited = TypeId::kInterrogation;
    return true;
}

void CZel104Mal::HandleAsdu(const CDataNode& asdu, bool current)
{
    Zel101Asdu header(&GetConfig());
    // An ASDU that cannot be decoded is dropped here.
    if (!DecodeRecord(header, asdu))
        return;
    CZel104Dev* station = GetDeviceMgr().FindByCommonAddress(header.m_commonAddress.m_value);
    // An ASDU with an unknown common address is dropped, including any types that would otherwise
    // go to the points.
    if (station == nullptr)
        return;
    MasterStationState& state = station->GetMasterState();
    switch (header.m_type) {
    case TypeId::kEndOfInitialisation:
        if (current)
            state.m_step = kStepGeneralCall;
        return;
    case TypeId::kInterrogation: {
        if (!current)
            return;
        GICallAsdu answer(&GetConfig());
        // Decoded again as an interrogation to read the qualifier that tells a general call from a
        // group call.
        if (!DecodeRecord(answer, asdu, true))
            return;
        if (IsRefusal(answer)) {
            if (state.m_waiting && state.m_awaited == TypeId::kInterrogation) {
                ReportRefusal(answer.m_qoi == Qoi::kStation ? Zel101::MasterText::kGeneralCall
                                                            : Zel101::Text::kGroupCall,
                              answer.GetCause());
                // A refused request ends the wait as its termination would, so the chain moves on
                // instead of stalling. For example, a refused group 2 moves the step to group 9.
                CompleteInterrogation(*station, answer.m_qoi);
            }
        } else if (answer.GetCause() == Cause::kActivationTerm) {
            CompleteInterrogation(*station, answer.m_qoi);
        }
        return;
    }
    case TypeId::kClockSync: {
        if (!current)
            return;
        if (IsRefusal(header)) {
            if (state.m_waiting && state.m_awaited == TypeId::kClockSync) {
                ReportRefusal(Zel101::MasterText::kClockSync, header.GetCause());
                CompleteClockSync(*station);
            }
        } else if (header.GetCause() == Cause::kActivationCon) {
            CompleteClockSync(*station);
        }
        return;
    }
    default:
        // All other types go to the points even when they come from a connection that is no longer
        // current.
        DispatchAsdu(asdu);
        return;
    }
}

void CZel104Mal::CompleteInterrogation(CZel104Dev& station, uint8_t qoi)
{
    MasterStationState& state = station.GetMasterState();
    const auto now = Now();
    switch (qoi) {
    case Qoi::kStation:
        // A general call outside the start-up step leaves the step alone, so an idle station stays
        // idle.
        if (state.m_step == kStepGeneralCall)
            state.m_step = kStepClockSync;
        state.m_lastGeneralCall = now;
        break;
    case Qoi::Group(1):
        state.m_step = kStepGroup2;
        break;
    case Qoi::Group(2):
        state.m_step = kStepGroup9;
        break;
    case Qoi::Group(9):
        state.m_step = kStepGroup10;
        break;
    case Qoi::Group(10):
        state.m_step = kStepIdle;
        break;
    default:
        // A termination for any other group, such as a host's group 3, leaves the wait and the
        // step untouched.
        return;
    }
    if (qoi != Qoi::kStation)
        state.m_lastGroupCall = now;
    state.m_waiting = false;
    state.m_awaited = 0;
}

void CZel104Mal::CompleteClockSync(CZel104Dev& station)
{
    MasterStationState& state = station.GetMasterState();
    state.m_waiting = false;
    state.m_awaited = 0;
    // Stopping the timer keeps StepDevice from sending the clock sync again.
    state.m_waitTimer.Stop();
    state.m_retries = 0;
}

void CZel104Mal::ReportRefusal(const char* request, uint8_t cause)
{
    GetCallbackList().FireOutput(FormatString(Zel101::MasterText::kRequestRefused, request, int(cause)), 0);
}

bool CZel104Mal::Queue(CZel104Dev& station, Zel101Asdu& asdu, int32_t tag, int ms)
{
    // The station's common address is cut to 16 bits.
    asdu.m_commonAddress.m_value = uint16_t(station.GetCommonAddress());
    // The tag travels with the record. The tasks pass 0, and the host's immediate commands pass
    // kImmediateTag.
    CDataNode record(tag);
    asdu.Encode(record);
    return m_link.QueueAsdu(record, ms) > 0;
}

bool CZel104Mal::SendInterrogation(CZel104Dev& station, uint8_t qoi, int32_t tag, int ms)
{
    GICallAsdu asdu(&GetConfig());
    asdu.SetCause(Cause::kActivation);
    asdu.m_qoi = qoi;
    return Queue(station, asdu, tag, ms);
}

bool CZel104Mal::SendClockSync(CZel104Dev& station, int32_t tag, int ms)
{
    // Made now, so it carries the current time.
    SynClockAsdu asdu(&GetConfig());
    asdu.SetCause(Cause::kActivation);
    if (!Queue(station, asdu, tag, ms))
        return false;
    // The timer is started only once the ASDU is queued, so a host clock sync that is never
    // confirmed is also repeated by StepDevice.
    station.GetMasterState().m_waitTimer.Start(m_link.GetParams().m_t4, true, true);
    return true;
}

bool CZel104Mal::SendResetProcess(CZel104Dev& station, int32_t tag, int ms)
{
    ResetAsdu asdu(&GetConfig());
    asdu.SetCause(Cause::kActivation);
    asdu.m_qrp = kQrpGeneralReset;
    return Queue(station, asdu, tag, ms);
}

CZel104Dev* CZel104Mal::FindStation(IDevice* device)
{
    // Matches by pointer against the stations this master manages, so a device from any other
    // manager gives null and the host call returns false.
    if (device == nullptr)
        return nullptr;
    CZel104DevMgr& stations = GetDeviceMgr();
    for (CZel104Dev* station = stations.NextDevice(nullptr); station != nullptr; station = stations.NextDevice(station)) {
        if (station == device)
            return station;
    }
    return nullptr;
}

const char* CZel104Mal::GetCmdName(uint32_t type, IParam** param)
{
    // param is cleared first, so only the group call hands back a parameter object.
    if (param != nullptr)
        *param = nullptr;
    switch (type) {
    case kCmdGeneralCall: return Zel101::MasterText::kGeneralCall;
    case kCmdClockSync: return Zel101::MasterText::kClockSync;
    case kCmdTestFrame: return Text::kTestFrame;
    case kCmdResetProcess: return Zel101::MasterText::kResetProcess;
    case kCmdGroupCall:
        if (param != nullptr)
            *param = new GroupCallAction();
        return Zel101::Text::kGroupCall;
    default: return nullptr;
    }
}

bool CZel104Mal::ExecCmd(uint32_t type, IDevice* device, IParam* param)
{
    std::unique_lock<CTimedMutex> lock;
    // If the mutex is not obtained within kHostLockWaitMs, the call returns false and nothing is
    // queued.
    if (!LockForHost(lock))
        return false;
    CZel104Dev* station = FindStation(device);
    if (station == nullptr)
        return false;
    switch (type) {
    case kCmdGeneralCall:
        return SendInterrogation(*station, Qoi::kStation, kImmediateTag, kHostQueueWaitMs);
    case kCmdClockSync:
        return SendClockSync(*station, kImmediateTag, kHostQueueWaitMs);
    case kCmdTestFrame:
        // Written by the link's send task: an outstation that does not read holds that
        // task, never the host's thread.
        return m_link.RequestTestFr(kImmediateTag);
    case kCmdResetProcess:
        return SendResetProcess(*station, kImmediateTag, kHostQueueWaitMs);
    case kCmdGroupCall: {
        // A null param, or one that is not a GroupCallAction, makes the cast yield null and the
        // call return false.
        auto* action = dynamic_cast<GroupCallAction*>(static_cast<CParam*>(param));
        return action != nullptr && SendInterrogation(*station, Qoi::Group(action->GetGroup()), kImmediateTag,
                                                      kHostQueueWaitMs);
    }
    default:
        return false;
    }
}

bool CZel104Mal::SendYkCmd(IDevice* device, int32_t number, int32_t action, bool close)
{
    std::unique_lock<CTimedMutex> lock;
    if (!LockForHost(lock))
        return false;
    CZel104Dev* station = FindStation(device);
    if (station == nullptr)
        return false;
    // The number is looked up in the station's telecontrol manager; an unknown number returns
    // false before anything is built.
    auto* point = static_cast<YkInfoMgr::Point*>(station->GetYkMgr().FindInfo(number));
    if (point == nullptr)
        return false;
    YKCSOAsdu asdu(&GetConfig());
    // A combination of action and close that SetAction rejects returns false without queueing.
    if (!asdu.SetAction(action, close))
        return false;
    asdu.m_address = point->GetInfoAddress();
    return Queue(*station, asdu, 0, kHostQueueWaitMs);
}

int32_t CZel104Mal::SendFrame(CDataNode* frame, int32_t /*timeout*/)
{
    // The timeout is not used; empty input writes nothing.
    if (frame == nullptr || frame->GetLength() == 0)
        return 0;
    return m_link.SendRaw(*frame);
}

int32_t CZel104Mal::ReadFrame(ShardBufNode* out, int32_t timeout)
{
    if (out == nullptr)
        return 0;
    CZel104Frame frame(&GetConfig(), kImmediateTag);
    // Only a complete frame is copied out, re-encoded into out from the decoded frame.
    if (m_link.ReadFrame(frame, timeout) <= 0 || frame.GetStatus() != kFrameComplete)
        return 0;
    out->Clear();
    frame.Encode(*out);
    return int32_t(out->GetLength());
}

ICmd* CZel104Mal::CreateCmd(uint32_t type, bool primary)
{
    // Secondary templates are not offered. Type 0 keeps the control field's default kind, and type
    // 1 sets it to S format.
    if (!primary)
        return nullptr;
    switch (type) {
    case 0:
        return new Zel104Cmd();
    case 1: {
        auto* command = new Zel104Cmd();
        command->m_control.SetKind(kApciS);
        return command;
    }
    default:
        return nullptr;
    }
}

}  // namespace Zel104

/*
 * Runs the master's application layer on two tasks serialised by m_mutex. The receive task takes
 * ASDUs queued by the link layer and applies them. The step task visits one device per call and,
 * for a device whose link is ready on both sides and which awaits nothing, advances its request
 * sequence. Request methods stamp the period, record the awaited type through Await and push the
 * encoded ASDU onto the device's send queue. ApplyReceived matches answers by type and ends the
 * wait through Complete or Refuse, which wake the stepper.
 */
#include "zel101/master/zel101mal.h"

#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/texts.h"
#include "zel101/frame/texts101.h"
#include "zel101/master/zel101master.h"
#include "zel101/master/zel101mdev.h"

namespace Zel101 {

namespace {

constexpr int kMillisecondsPerMinute = 60000;

// The completion text of an interrogation, null for a group without one.
const char* InterrogationDoneText(uint8_t qoi)
{
    // Only the station qualifier and groups 1, 2, 9 and 10 have texts; for any other group,
    // Complete prints nothing.
    switch (qoi) {
    case Qoi::kStation: return MasterText::kGeneralCallDone;
    case Qoi::Group(1): return MasterText::kGroup1Done;
    case Qoi::Group(2): return MasterText::kGroup2Done;
    case Qoi::Group(9): return MasterText::kGroup9Done;
    case Qoi::Group(10): return MasterText::kGroup10Done;
    default: return nullptr;
    }
}

// An answer to the awaited request that refuses it: negative, or by a cause of something
// the outstation does not know.
bool IsRefusal(const Zel101Asdu& asdu, uint8_t awaited)
{
    const uint8_t cause = asdu.GetCause();
    // The type must equal the awaited type. The cause test is inclusive at both ends.
    return asdu.m_type == awaited &&
           (asdu.m_cot.m_negative != 0 || (cause >= Cause::kUnknownType && cause <= Cause::kUnknownAddress));
}

}  // namespace

CZel101Mal::~CZel101Mal()
{
    Stop();
}

bool CZel101Mal::Start(CZel101Master* master, CIOPortI* port)
{
    m_master = master;
    // The stepper's device walk starts again from nullptr.
    m_cursor = nullptr;
    // When the link fails to start, neither task is started.
    if (!m_link.Start(this, port))
        return false;
    m_receiveTask.Start(this, &CZel101Mal::OnAsdu);
    m_stepTask.Start(this, &CZel101Mal::Step);
    return m_receiveTask.IsRunning() && m_stepTask.IsRunning();
}

void CZel101Mal::Stop()
{
    m_link.RequestStop();
    // Queues close before the tasks stop. Queue pushes with no time limit, so a step task blocked
    // on a full queue wakes here.
    m_devices.CloseAll();
    m_receiveTask.Stop();
    m_stepTask.Stop();
    m_link.Stop();
}

std::shared_ptr<MasterDeviceContext> CZel101Mal::GetContext(CZel101MDev* device)
{
    return m_devices.GetOrCreate(device);
}

void CZel101Mal::ResetDevice(CZel101MDev* device)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return;
    const auto now = MasterDeviceContext::Clock::now();
    // The next Step restarts the sequence with a general call. Clearing the queue drops ASDUs
    // queued before the reset.
    context->m_step = kStepGeneralCall;
    context->m_delay = 0;
    context->m_lastClockSync = now;
    context->m_lastGroupCall = now;
    context->m_lastExchange = now;
    context->m_lastGeneralCall = now;
    context->m_waiting = false;
    context->m_awaited = 0;
    context->m_sendQueue.Clear();
}

void CZel101Mal::PurgeDevice(CZel101MDev* device)
{
    m_devices.Purge(device);
}

void CZel101Mal::Output(const char* text)
{
    m_master->GetCallbackList().FireOutput(text, 0);
}

bool CZel101Mal::Queue(MasterDeviceContext& context, Zel101Asdu& asdu, int32_t flags)
{
    // The device's common address overrides whatever the ASDU carried.
    asdu.m_commonAddress.m_value = uint16_t(context.m_device->GetCommonAddress());
    CDataNode record(flags);
    asdu.Encode(record);
    // With -1, Put waits on a full queue without a time limit; the result is false when nothing
    // was queued.
    return context.PushSend(record, -1) > 0;
}

void CZel101Mal::Await(MasterDeviceContext& context, uint8_t type, const char* text)
{
    // The type is set before the flag, so an answer seen after waiting becomes true compares
    // against this request.
    context.m_awaited = type;
    context.m_waiting = true;
    Output(text);
}

void CZel101Mal::Complete(MasterDeviceContext& context, const char* text)
{
    // Clearing the wait lets Step take the device again, and WakeStepper keeps the current pass
    // from parking idle.
    context.m_waiting = false;
    context.m_awaited = 0;
    if (text != nullptr)
        Output(text);
    WakeStepper();
}

void CZel101Mal::WakeStepper()
{
    // Step reads this flag at the end of a pass, so a wake that comes between passes is not lost.
    m_stepperWoken = true;
    m_stepTask.Wake();
}

void CZel101Mal::Refuse(MasterDeviceContext& context, const char* request, const Zel101Asdu& answer)
{
    Complete(context, FormatString(MasterText::kRequestRefused, request, int(answer.GetCause())).c_str());
}

bool CZel101Mal::RequestGeneralCall(CZel101MDev* device, int32_t flags)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    // The period is counted from the request, not from the answer.
    context->m_lastGeneralCall = MasterDeviceContext::Clock::now();
    Await(*context, GICallAsdu::kType, MasterText::kAwaitGeneralCall);
    GICallAsdu asdu(device->GetConfig());
    asdu.SetCause(Cause::kActivation);
    asdu.m_qoi = Qoi::kStation;
    return Queue(*context, asdu, flags);
}

bool CZel101Mal::RequestDelay(CZel101MDev* device, int32_t flags)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    Await(*context, DelayGetAsdu::kType, MasterText::kAwaitDelay);
    // Made now, so it carries the current millisecond of the minute.
    DelayGetAsdu asdu(device->GetConfig());
    asdu.SetCause(Cause::kActivation);
    return Queue(*context, asdu, flags);
}

bool CZel101Mal::SendDelay(CZel101MDev* device, int32_t flags)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    DelayGetAsdu asdu(device->GetConfig());
    asdu.SetCause(Cause::kSpontaneous);
    // The measured delay is sent truncated to 16 bits; nothing is awaited, so the sequence
    // continues on the next pass.
    asdu.m_milliseconds = uint16_t(context->m_delay.load());
    return Queue(*context, asdu, flags);
}

bool CZel101Mal::RequestClockSync(CZel101MDev* device, int32_t flags)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    context->m_lastClockSync = MasterDeviceContext::Clock::now();
    Await(*context, SynClockAsdu::kType, MasterText::kAwaitClockSync);
    // Made now, so it carries the current time.
    SynClockAsdu asdu(device->GetConfig());
    asdu.SetCause(Cause::kActivation);
    return Queue(*context, asdu, flags);
}

bool CZel101Mal::RequestGroupCall(CZel101MDev* device, uint8_t group, int32_t flags)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    context->m_lastGroupCall = MasterDeviceContext::Clock::now();
    Await(*context, GICallAsdu::kType, MasterText::kAwaitGroupCall);
    GICallAsdu asdu(device->GetConfig());
    asdu.SetCause(Cause::kActivation);
    asdu.m_qoi = Qoi::Group(group);
    return Queue(*context, asdu, flags);
}

bool CZel101Mal::SendTest(CZel101MDev* device, int32_t flags)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    TestAsdu asdu(device->GetConfig());
    asdu.SetCause(Cause::kActivation);
    return Queue(*context, asdu, flags);
}

bool CZel101Mal::SendResetProcess(CZel101MDev* device, int32_t flags)
{
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    ResetAsdu asdu(device->GetConfig());
    asdu.SetCause(Cause::kActivation);
    asdu.m_qrp = kQrpGeneralReset;
    return Queue(*context, asdu, flags);
}

bool CZel101Mal::SendYkCmd(CZel101MDev* device, int32_t number, int32_t action, bool close)
{
    if (device == nullptr)
        return false;
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return false;
    // An unknown point number, or an action that SetAction rejects, queues nothing and returns
    // false; no wait is recorded.
    auto* point = static_cast<YkInfoMgr::Point*>(device->GetYkMgr().FindInfo(number));
    if (point == nullptr)
        return false;
    YKCSOAsdu asdu(device->GetConfig());
    if (!asdu.SetAction(action, close))
        return false;
    asdu.m_address = point->GetInfoAddress();
    return Queue(*context, asdu, 0);
}

void CZel101Mal::ApplyReceived(CZel101MDev* device, const CDataNode& record)
{
    if (record.GetLength() == 0)
        return;
    const std::shared_ptr<MasterDeviceContext> context = GetContext(device);
    if (!context)
        return;
    const ProtocolConfig* config = device->GetConfig();
    // awaited is read once, so every check below compares against the same type.
    const uint8_t awaited = context->m_awaited;
    switch (record.GetAt(0)) {
    case InitOverAsdu::kType:
        return;
    case GICallAsdu::kType: {
        GICallAsdu asdu(config);
        if (!DecodeRecord(asdu, record, true))
            return;
        if (IsRefusal(asdu, awaited))
            Refuse(*context, asdu.m_qoi == Qoi::kStation ? MasterText::kGeneralCall : Text::kGroupCall, asdu);
        else if (asdu.GetCause() == Cause::kActivationTerm && asdu.m_qoi >= Qoi::kStation &&
                 asdu.m_qoi <= Qoi::kLastGroup)
            Complete(*context, InterrogationDoneText(asdu.m_qoi));
        return;
    }
    case SynClockAsdu::kType: {
        SynClockAsdu asdu(config);
        if (!DecodeRecord(asdu, record, true))
            return;
        if (IsRefusal(asdu, awaited))
            Refuse(*context, MasterText::kClockSync, asdu);
        else if (asdu.GetCause() == Cause::kActivationCon && asdu.m_cot.m_negative == 0)
            Complete(*context, MasterText::kClockSyncDone);
        return;
    }
    case DelayGetAsdu::kType: {
        DelayGetAsdu asdu(config);
        if (!DecodeRecord(asdu, record, true))
            return;
        if (IsRefusal(asdu, awaited)) {
            Refuse(*context, MasterText::kDelayAcquisition, asdu);
        } else if (asdu.GetCause() == Cause::kActivationCon && asdu.m_cot.m_negative == 0) {
            // Both are milliseconds within the minute; the minute may have turned between.
            const CTimeVal arrival = record.GetTime();
            const int received = arrival.GetSecond() * 1000 + arrival.GetMillisecond();
            const int sent = asdu.m_milliseconds;
            const int elapsed = ((received - sent) % kMillisecondsPerMinute + kMillisecondsPerMinute) %
                                kMillisecondsPerMinute;
            context->m_delay = elapsed / 2;
            Complete(*context, MasterText::kDelayDone);
        }
        return;
    }
    default:
        // Every other type goes to the master while the lock is held.
        m_master->DispatchAsdu(device, &record);
        return;
    }
}

bool CZel101Mal::OnAsdu()
{
    CDataNode record;
    // Holding the lock keeps ApplyReceived from running alongside Step or ApplyPending.
    CScopedLock lock(m_mutex);
    CZel101MDev* device = m_link.TakeReceived(record, 0);
    if (device == nullptr) {
        // Until the link layer queues the next one.
        m_receiveTask.Park(-1);
        return true;
    }
    ApplyReceived(device, record);
    return true;
}

void CZel101Mal::ApplyPending()
{
    CDataNode record;
    CScopedLock lock(m_mutex);
    // Drains every record queued now, applying each one under a single lock.
    while (CZel101MDev* device = m_link.TakeReceived(record, 0))
        ApplyReceived(device, record);
}

bool CZel101Mal::Step()
{
    // The pause runs on every call and bounds the stepping rate.
    m_stepTask.Pause(kStepPauseMs);
    CScopedLock lock(m_mutex);
    if (m_master->GetState() != kStateRunning) {
        m_stepTask.Park(kIdleStepMs);
        return true;
    }
    // One device per call; nullptr marks the end of a pass.
    m_cursor = m_master->GetDeviceMgr().NextDevice(m_cursor);
    if (m_cursor == nullptr) {
        // A pass that found nothing to do, with no device woken meanwhile: the next pass
        // waits until something changes or a period may have fallen due.
        const bool woken = m_stepperWoken.exchange(false);
        if (!m_passBusy && !woken)
            m_stepTask.Park(kIdleStepMs);
        m_passBusy = false;
        return true;
    }
    const std::shared_ptr<MasterDeviceContext> context = GetContext(m_cursor);
    // The device is skipped while either link side is not ready or an answer is awaited.
    if (!context || !context->m_remoteLinkReady || !context->m_localLinkReady || context->m_waiting)
        return true;
    if (RunStep(m_cursor, *context))
        m_passBusy = true;
    return true;
}

bool CZel101Mal::RunStep(CZel101MDev* device, MasterDeviceContext& context)
{
    // The startup chain runs general call, delay acquisition, delay transmission, clock sync, then
    // idle; the group chain runs groups 1, 2, 9, 10, then idle. Each request's Await makes the
    // next pass skip the device until its answer arrives. The step advances even when Queue
    // failed.
    switch (context.m_step.load()) {
    case kStepGeneralCall:
        RequestGeneralCall(device, 0);
        context.m_step = kStepDelayAcquisition;
        break;
    case kStepDelayAcquisition:
        RequestDelay(device, 0);
        context.m_step = kStepDelayTransmission;
        break;
    case kStepDelayTransmission:
        SendDelay(device, 0);
        context.m_step = kStepClockSync;
        break;
    case kStepClockSync:
        RequestClockSync(device, 0);
        context.m_step = kStepIdle;
        break;
    case kStepGroup1:
        RequestGroupCall(device, 1, 0);
        context.m_step = kStepGroup2;
        break;
    case kStepGroup2:
        RequestGroupCall(device, 2, 0);
        context.m_step = kStepGroup9;
        break;
    case kStepGroup9:
        RequestGroupCall(device, 9, 0);
        context.m_step = kStepGroup10;
        break;
    case kStepGroup10:
        RequestGroupCall(device, 10, 0);
        context.m_step = kStepIdle;
        break;
    case kStepIdle: {
        bool due = false;
        // The clock-sync period leads into delay acquisition and transmission before the sync
        // itself.
        if (context.IsClockSyncDue()) {
            context.m_step = kStepDelayAcquisition;
            due = true;
        }
        // This overrides the step set above. When both periods are due, the group chain runs
        // first; clock sync stays due, because its stamp is unchanged, and runs afterwards.
        if (context.IsGroupCallDue()) {
            context.m_step = kStepGroup1;
            due = true;
        }
        // The general call is sent at once without changing the step; any chain set above starts
        // after its answer.
        if (context.IsGeneralCallDue()) {
            RequestGeneralCall(device, 0);
            due = true;
        }
        return due;
    }
    default:
        // An unknown step does nothing, and the device stays in it.
        return false;
    }
    return true;
}

}  // namespace Zel101

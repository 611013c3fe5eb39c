/*
 * Serves the slave's link layer as its application layer and turns what the master sends into
 * queued answers. The link task hands each user-data ASDU to OnAsdu, which decodes the header with
 * the device's configuration and sends it to one handler per type. Each handler decodes its
 * record, builds an answer over the device's common address and queues it in the device's context
 * at its queueing class. Spontaneous point changes are queued the same way from OnYcChanged and
 * OnYxChanged. Nothing here writes to the port: the link layer sends only what it takes through
 * HasClass1Data and FetchData.
 */
#include "zel101/slave/zel101sal.h"

#include "framework/protocol.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/mirrorasdu.h"
#include "zel101/slave/pointnode.h"
#include "zel101/frame/texts101.h"
#include "zel101/queue/slaveanswers.h"
#include "zel101/slave/zel101slave.h"

namespace Zel101 {

namespace {

using namespace SlaveQueueing;

// Wraps the delay answer's milliseconds within a minute: a master time of 59990 ms plus 25 ms
// spent here gives 60015 % 60000 = 15.
constexpr int kMillisecondsPerMinute = 60000;

// An answer over the device's lengths with its common address and cause.
template <class Answer>
void Address(Answer& answer, CZel101Dev* device, uint8_t cause)
{
    // The device's common address is cut to 16 bits.
    answer.m_commonAddress.m_value = uint16_t(device->GetCommonAddress());
    answer.SetCause(cause);
}

// Milliseconds from since to now, never below 0.
int ElapsedMs(const CTimeVal& since)
{
    // A span of 2 s and 350000 µs gives 2000 + 350 = 2350; a negative span, such as a stamp later
    // than now, gives 0.
    const CTimeSpan span = CTimeVal().Diff(since);
    const int64_t ms = span.GetTotalSeconds() * 1000 + span.microseconds / 1000;
    return ms > 0 ? int(ms) : 0;
}

}  // namespace

CZel101Sal::~CZel101Sal()
{
    // Stop waits for a running step, so no link call reaches this object while its members are
    // destroyed.
    Stop();
}

bool CZel101Sal::Open(CZel101Slave* slave, CIOPortI* port)
{
    // Set before the task starts, because GetDeviceContext returns null while m_slave is null, so
    // every call from the link would find no context.
    m_slave = slave;
    return m_link.Start(slave, this, port);
}

void CZel101Sal::Wake()
{
    // Without a port there is nothing to close and nothing happens.
    if (CIOPortI* port = m_link.GetPort())
        port->Close();
}

void CZel101Sal::Stop()
{
    m_link.Stop();
}

std::shared_ptr<SlaveDeviceContext> CZel101Sal::GetDeviceContext(IDevice* device)
{
    // A null device also covers a failed dynamic_cast in the change handlers, which then return at
    // once.
    if (device == nullptr || m_slave == nullptr)
        return nullptr;
    CScopedLock lock(m_contextMutex);
    const auto found = m_contexts.find(device);
    if (found != m_contexts.end())
        return found->second;
    // A device removed from the slave is purged under this mutex after it left the list,
    // so no context made here outlives the purge.
    if (!m_slave->HasDevice(device))
        return nullptr;
    auto context = std::make_shared<SlaveDeviceContext>(device);
    m_contexts.emplace(device, context);
    return context;
}

void CZel101Sal::PurgeDevice(IDevice* device)
{
    {
        CScopedLock lock(m_contextMutex);
        // The context goes first and the link state after; a holder of either shared pointer keeps
        // its object alive until it lets go.
        m_contexts.erase(device);
    }
    m_link.ForgetDevice(device);
}

bool CZel101Sal::HasClass1Data(CZel101Dev* device)
{
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    // Level 0 is class 1; a device without a context reports none.
    return context && context->HasPending(0);
}

bool CZel101Sal::FetchData(CZel101Dev* device, int level, bool repeat, CDataNode& out)
{
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    return context && context->Fetch(out, level, repeat);
}

void CZel101Sal::OnLinkReset(CZel101Dev* device)
{
    if (const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device)) {
        // Both levels are emptied: class 1 at 0 and class 2 at 1.
        context->Clear(0);
        context->Clear(1);
    }
}

AsduCot CZel101Sal::MakeCot(CZel101Dev* device, uint8_t cause)
{
    // Only the cause is set; the length comes from the device's configuration.
    AsduCot cot(device->GetConfig()->GetCauseLength());
    cot.m_cause = cause;
    return cot;
}

int32_t CZel101Sal::GetMeasuredType() const
{
    // The slave's setting picks between normalised and short floating-point values for every
    // measured ASDU, spontaneous or interrogated.
    return m_slave->SendsNormalisedValues() ? TypeId::kNormalised : TypeId::kShortFloat;
}

void CZel101Sal::Output(const char* text)
{
    m_slave->GetCallbackList().FireOutput(text, 0);
}

void CZel101Sal::OnYcChanged(IDevice* device, int32_t number, double value)
{
    // A device that is not a CZel101Dev gives null and ends at the context check.
    auto* dev = dynamic_cast<CZel101Dev*>(device);
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(dev);
    if (!context)
        return;
    CZel101AsduNode node =
        MakePointNode(dev, GetMeasuredType(), int32_t(dev->GetCommonAddress()), MakeCot(dev, Cause::kSpontaneous),
                      false);
    node.AddYcInfo({number, value, 0});
    context->Push(node, kSpontaneousValue);
}

// Each change queues two ASDUs; a change without a time gets the time of this call in the
// time-tagged one.
void CZel101Sal::OnYxChanged(IDevice* device, int32_t number, bool state, const CTimeVal* time)
{
    auto* dev = dynamic_cast<CZel101Dev*>(device);
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(dev);
    if (!context)
        return;
    const int32_t commonAddress = int32_t(dev->GetCommonAddress());
    const AsduCot cot = MakeCot(dev, Cause::kSpontaneous);
    const uint8_t on = state ? 1 : 0;
    CZel101AsduNode single = MakePointNode(dev, TypeId::kSinglePoint, commonAddress, cot, false);
    single.AddYxInfo({number, on, 0});
    context->Push(single, kSpontaneousState);
    CZel101AsduNode event = MakePointNode(dev, TypeId::kSinglePointCp56, commonAddress, cot, false);
    event.AddSoeInfo({{number, on, 0}, time != nullptr ? *time : CTimeVal()});
    context->Push(event, kSpontaneousEvent);
}

bool CZel101Sal::OnAsdu(CZel101Dev* device, const CDataNode& asdu)
{
    // Returns false only for a null device or a header that does not decode; types without a
    // handler are still accepted.
    if (device == nullptr)
        return false;
    Zel101Asdu header(device->GetConfig());
    CByteReader reader(asdu);
    if (!header.DecodeFrom(reader, asdu.GetTime()))
        return false;
    switch (header.m_type) {
    case YKCSOAsdu::kType:
        OnSingleCommand(device, asdu);
        break;
    case GICallAsdu::kType:
        OnInterrogation(device, asdu);
        break;
    case SynClockAsdu::kType:
        OnClockSync(device, asdu);
        break;
    case TestAsdu::kType:
        OnTestCommand(device, asdu);
        break;
    case ResetAsdu::kType:
        OnResetProcess(device, asdu);
        break;
    case DelayGetAsdu::kType:
        OnDelayAcquisition(device, asdu);
        break;
    default:
        if (IsControlDirection(header.m_type))
            RefuseUnknownType(device, header, asdu, reader.Position());
        break;
    }
    return true;
}

void CZel101Sal::RefuseUnknownType(CZel101Dev* device, const Zel101Asdu& header, const CDataNode& asdu,
                                   size_t headerLength)
{
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    if (!context)
        return;
    MirrorAsdu answer(header, asdu, headerLength);
    answer.SetCause(Cause::kUnknownType);
    answer.m_cot.m_negative = 1;
    context->Push(CZel101AsduNode::FromAsdu(answer), kRefusal);
}

void CZel101Sal::OnInterrogation(CZel101Dev* device, const CDataNode& asdu)
{
    GICallAsdu command(device->GetConfig());
    if (!DecodeRecord(command, asdu, true))
        return;
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    if (!context)
        return;
    // A cause other than activation is reported, and the command is still answered.
    if (command.GetCause() != Cause::kActivation)
        Output(SlaveText::kInterrogationCause);
    GICallAsdu answer(device->GetConfig());
    Address(answer, device, Cause::kActivationCon);
    QueueInterrogationAnswers(*context, command, answer,
                              [&](int32_t kind) { QueueInterrogationData(device, *context, kind); });
}

void CZel101Sal::QueueInterrogationData(CZel101Dev* device, SlaveDeviceContext& context, int32_t kind)
{
    // Single points for the yx kind, the configured measured type for every other kind.
    const int32_t type = kind == kInfoYx ? TypeId::kSinglePoint : GetMeasuredType();
    CZel101AsduNode node =
        MakePointNode(device, type, int32_t(device->GetCommonAddress()), MakeCot(device, Cause::kInterrogated), true);
    QueueAllPoints(context, node, device->GetInfoMgr(kind), kInterrogationAnswer.m_level, kInterrogationAnswer.m_rank);
}

void CZel101Sal::OnSingleCommand(CZel101Dev* device, const CDataNode& asdu)
{
    YKCSOAsdu command(device->GetConfig());
    if (!DecodeRecord(command, asdu, true))
        return;
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    if (!context)
        return;
    YKCSOAsdu answer(device->GetConfig());
    // A cause of 0 means no answer is queued.
    const uint8_t cause = CarryOutSingleCommand(command, &device->GetYkMgr(), answer);
    if (cause == 0)
        return;
    Address(answer, device, cause);
    // An answer for an unknown address carries the address the master used, not the device's own.
    if (cause == Cause::kUnknownAddress)
        answer.m_commonAddress = command.m_commonAddress;
    context->Push(CZel101AsduNode::FromYkCso(answer), kCommandAnswer);
}

void CZel101Sal::OnClockSync(CZel101Dev* device, const CDataNode& asdu)
{
    SynClockAsdu command(device->GetConfig());
    // A command whose cause is not activation is dropped without any output text.
    if (!DecodeRecord(command, asdu, true) || command.GetCause() != Cause::kActivation)
        return;
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    if (!context)
        return;
    SynClockAsdu answer(device->GetConfig());
    Address(answer, device, Cause::kActivationCon);
    // The confirmation carries the time of the last accepted delay acquisition, or of the
    // context's creation, and not the time in the command.
    answer.m_time.SetTime(context->m_time);
    context->Push(CZel101AsduNode::FromSynClock(answer), kClockSyncAnswer);
}

void CZel101Sal::OnTestCommand(CZel101Dev* device, const CDataNode& asdu)
{
    TestAsdu command(device->GetConfig());
    if (!DecodeRecord(command, asdu, true))
        return;
    // A test command whose cause is not activation is reported and left unanswered.
    if (command.GetCause() != Cause::kActivation) {
        Output(SlaveText::kTestCause);
        return;
    }
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    if (!context)
        return;
    TestAsdu answer(device->GetConfig());
    Address(answer, device, Cause::kActivationCon);
    context->Push(CZel101AsduNode::FromTest(answer), kTestAnswer);
}

void CZel101Sal::OnResetProcess(CZel101Dev* device, const CDataNode& asdu)
{
    ResetAsdu command(device->GetConfig());
    if (!DecodeRecord(command, asdu, true) || command.GetCause() != Cause::kActivation)
        return;
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    if (!context)
        return;
    ResetAsdu answer(device->GetConfig());
    Address(answer, device, Cause::kActivationCon);
    // The qualifier is general reset whatever the command asked for.
    answer.m_qrp = kQrpGeneralReset;
    // The process starts again; the link stays up, so the confirmation and what waits
    // before it are delivered.
    context->Push(CZel101AsduNode::FromReset(answer), kResetAnswer);
}

void CZel101Sal::OnDelayAcquisition(CZel101Dev* device, const CDataNode& asdu)
{
    DelayGetAsdu command(device->GetConfig());
    // Spontaneous cause is dropped silently; any other cause except activation is reported below.
    if (!DecodeRecord(command, asdu, true) || command.GetCause() == Cause::kSpontaneous)
        return;
    if (command.GetCause() != Cause::kActivation) {
        Output(SlaveText::kDelayCause);
        return;
    }
    const std::shared_ptr<SlaveDeviceContext> context = GetDeviceContext(device);
    if (!context)
        return;
    // Stamped before the answer, so a later clock synchronisation sends this instant.
    context->m_time.SetNow();
    DelayGetAsdu answer(device->GetConfig());
    Address(answer, device, Cause::kActivationCon);
    // The master's send time plus the time the request spent here.
    answer.m_milliseconds = uint16_t((command.m_milliseconds + ElapsedMs(asdu.GetTime())) % kMillisecondsPerMinute);
    context->Push(CZel101AsduNode::FromDelayGet(answer), kDelayAnswer);
}

void ReportQueueOverflow(IDevice* device, int dropped)
{
    auto* dev = dynamic_cast<CZel101Dev*>(device);
    // A device without an owning protocol has nobody to tell, and the overflow goes unreported.
    CProtocol* protocol = dev != nullptr ? dev->GetOwner() : nullptr;
    if (protocol == nullptr)
        return;
    protocol->GetCallbackList().FireOutput(
        FormatString(SlaveText::kQueueOverflow, dev->GetNameCopy().c_str(), int(dev->GetLinkAddress()), dropped), 0);
}

}  // namespace Zel101

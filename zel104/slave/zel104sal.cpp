/*
 * Serves one master connection of the slave. It has a link on the accepted stream, a receive task
 * and a send task. The receive task turns each ASDU the link takes into answers or refusals. The
 * send task moves answers and spontaneous reports from per-station queues into the link. Both
 * tasks do their work under m_mutex, while the map of queues has its own m_queueMutex, which
 * ReportYc, ReportYx and PurgeStation also take. Each send pass goes through the slave's own
 * queue, then through every station in order: it drains level 0 fully, then takes one level-1 node
 * per station. m_pass records where a pass stopped when the link had no room.
 */
#include "zel104/slave/zel104sal.h"

#include "Tool/Buffer/sharedbuf.h"
#include "framework/infomgr.h"
#include "framework/protocol.h"
#include "zel101/asdu/asdunames.h"
#include "zel101/asdu/bytereader.h"
#include "zel101/asdu/controlasdu.h"
#include "zel101/asdu/mirrorasdu.h"
#include "zel101/protocol/zel101infomgr.h"
#include "zel101/queue/slaveanswers.h"
#include "zel104/frame/texts104.h"
#include "zel104/slave/zel104slave.h"

#include <algorithm>
#include <vector>

namespace Zel104 {

using namespace Zel101;

namespace {

using namespace SlaveQueueing;

// An answer from the station with the cause, carrying the request's originator address.
void Address(Zel101Asdu& answer, IDevice* station, uint8_t cause, const Zel101Asdu& request)
{
    // The answer carries this station's address and the new cause, and echoes the request's
    // originator.
    answer.m_commonAddress.m_value = uint16_t(station->GetAddress());
    answer.SetCause(cause);
    answer.m_cot.m_originator = request.m_cot.m_originator;
}

// The common address every station takes: all ones in the configured length.
bool IsBroadcast(uint32_t commonAddress, int length)
{
    // Example: a one-octet common address broadcasts with 255, and any other length with 65535.
    return commonAddress == (length == 1 ? 0xFFu : 0xFFFFu);
}

}  // namespace

CZel104Sal::CZel104Sal(const LibSocket::OvTcpStream& stream, CIntervalTimer::NowSource now)
    : m_link(stream, std::move(now))
{
    // The link gets both tasks so it can wake them when input arrives, room appears or its state
    // changes.
    m_link.SetQueueTasks(&m_sendTask, &m_receiveTask);
}

CZel104Sal::~CZel104Sal()
{
    Stop();
    // The link outlives the tasks it would wake.
    m_link.SetQueueTasks(nullptr, nullptr);
}

bool CZel104Sal::Start(CZel104Slave* slave, CTaskThreadPool* pool)
{
    // m_slave must be set before the loop below, because GetQueues returns null without it.
    m_slave = slave;
    m_link.SetEndWaker([slave] { slave->OnConnectionEnded(); });
    // Every end of initialisation waits in its station's queue before any task runs, so
    // the send task finds them all, in the stations' order.
    for (IDevice* station : slave->GetStations()) {
        const std::shared_ptr<StationQueues> queues = GetQueues(station);
        if (!queues)
            continue;
        InitOverAsdu end(&slave->GetConfig());
        end.m_commonAddress.m_value = uint16_t(station->GetAddress());
        end.SetCause(Cause::kInitialised);
        // Each end of initialisation is queued at its own rank in its station's queue, ahead of
        // any data.
        queues->Push(CZel104AsduNode::FromAsdu(end), kInitialisationEnd);
    }
    // If the link fails to open, the queued ends of initialisation stay queued and no task starts.
    if (!m_link.Open(slave, pool))
        return false;
    // Both tasks are started even if the first fails; Start reports success only if both started.
    const bool receive = m_receiveTask.Start(this, &CZel104Sal::RunReceive, pool);
    const bool send = m_sendTask.Start(this, &CZel104Sal::RunSend, pool);
    return receive && send;
}

void CZel104Sal::Wake()
{
    m_link.Wake();
    Signal();
}

void CZel104Sal::Signal()
{
    m_sendTask.Wake();
}

void CZel104Sal::Stop()
{
    // The link first: a send task waiting for it to take an ASDU is let go at once.
    m_link.Wake();
    // The send task stops before the receive task, and both stop before the link and socket they
    // use.
    m_sendTask.Stop();
    m_receiveTask.Stop();
    m_link.Stop();
    m_link.CloseSocket();
}

bool CZel104Sal::IsRunning() const
{
    return m_link.IsRunning();
}

std::shared_ptr<StationQueues> CZel104Sal::GetQueues(IDevice* station)
{
    // Before Start there is no slave, so there are no queues and every caller does nothing.
    if (station == nullptr || m_slave == nullptr)
        return nullptr;
    CScopedLock lock(m_queueMutex);
    // The queues are shared, so a caller can finish with them even after a purge erases this
    // entry.
    const auto found = m_queues.find(station);
    if (found != m_queues.end())
        return found->second;
    // A station removed from the slave is purged under this mutex after it left the
    // list, so no queues made here outlive the purge.
    if (!m_slave->HasStation(station))
        return nullptr;
    auto queues = std::make_shared<StationQueues>(station);
    // A full queue names the station and the master it serves.
    CZel104Slave* slave = m_slave;
    // The peer's address text is taken once, when the queues are made, and copied into the
    // reporter.
    const std::string peer = LibSocket::AddressText(m_link.GetPeerAddress());
    queues->SetOverflowReporter([slave, station, peer](int dropped) {
        slave->GetCallbackList().FireOutput(
            FormatString(SlaveText::kQueueOverflow, station->GetName(), int(station->GetAddress()), dropped, peer.c_str()),
            0);
    });
    m_queues.emplace(station, queues);
    return queues;
}

void CZel104Sal::PurgeStation(IDevice* station)
{
    CScopedLock lock(m_queueMutex);
    // Erasing drops only the map's reference; a pass or report that holds the queues keeps them
    // until it lets go.
    m_queues.erase(station);
}

CZel104AsduNode CZel104Sal::MakePointNode(IDevice* station, int32_t type, uint8_t cause, bool sequence) const
{
    const ProtocolConfig& config = m_slave->GetConfig();
    AsduCot cot(config.GetCauseLength());
    cot.m_cause = cause;
    // Point nodes carry the configured cause length and the station's own common address.
    return CZel104AsduNode(station, &config, kZel104SizePolicy, type, station->GetAddress(), cot, sequence);
}

void CZel104Sal::Output(const char* text)
{
    m_slave->GetCallbackList().FireOutput(text, 0);
}

bool CZel104Sal::RunSend()
{
    // While the slave is not running, nothing is sent. The task looks again after kStepWaitMs and
    // keeps going only while the link runs.
    if (m_slave->GetState() != kStateRunning) {
        // A paused slave is looked at again after a while.
        m_sendTask.Park(CZel104Link::kStepWaitMs);
        return m_link.IsRunning();
    }
    {
        CScopedLock lock(m_mutex);
        // m_mutex keeps a send pass from interleaving with OnAsdu queuing answers.
        SendQueued();
    }
    // Until something is queued, the link has room for what it could not take yet, its
    // state changes or a stop.
    m_sendTask.Park(-1);
    return m_link.IsRunning();
}

bool CZel104Sal::LinkHasRoom()
{
    switch (m_link.GetSendRoom()) {
    case CZel104Link::kSendRoom:
        return true;
    case CZel104Link::kSendClosed:
        // A closed link resets the pass, so the next pass starts from the beginning. Any other
        // answer besides room holds the send back with the pass kept where it stopped.
        m_pass = SendPass();
        return false;
    default:
        return false;
    }
}

bool CZel104Sal::HandOver()
{
    // An empty pending record means nothing is waiting to be handed over.
    if (m_pending.GetLength() == 0)
        return true;
    if (!LinkHasRoom())
        return false;
    // An ASDU no APDU can carry is dropped (the link has said so); others wait their turn.
    const int queued = m_link.QueueAsdu(m_pending, 0);
    // QueueAsdu's result above 0 or kAsduTooLong means the ASDU is done with. Anything else keeps
    // m_pending for the next try.
    if (queued <= 0 && queued != CZel104Link::kAsduTooLong)
        return false;
    // The link's copy shares the octets: let go of them rather than clear them.
    m_pending = CDataNode();
    return true;
}

CZel104Sal::Offer CZel104Sal::OfferNext(StationQueues& queues, int level)
{
    // kHeldUp leaves the node in its queue; kKept means it was fetched but is still in m_pending.
    // In that case SendQueued hands it over first next time.
    while (queues.HasPending(level)) {
        if (!LinkHasRoom()) {
            // The pass found work, so SendQueued runs another pass after this one.
            m_pass.m_again = true;
            return Offer::kHeldUp;
        }
        // Into a record of its own: the one handed over before shares its octets with the
        // link. A node none of whose points is left is dropped by the queue; the next
        // one follows.
        CDataNode next;
        if (!queues.Fetch(next, level, false))
            continue;
        m_pending = next;
        m_pass.m_again = true;
        return HandOver() ? Offer::kHandedOver : Offer::kKept;
    }
    return Offer::kNone;
}

bool CZel104Sal::OfferAll(StationQueues& queues, int level)
{
    for (;;) {
        // Drains one level until it is empty (true) or a node cannot go now (false).
        switch (OfferNext(queues, level)) {
        case Offer::kNone:
            return true;
        case Offer::kHandedOver:
            break;
        default:
            return false;
        }
    }
}

bool CZel104Sal::RunPass()
{
    // A copy of the list, so stations added or removed while the pass runs do not disturb the
    // iteration.
    const std::vector<IDevice*> stations = m_slave->GetStations();
    auto at = stations.begin();
    // A resumed pass starts again at the station where the previous one stopped.
    if (m_pass.m_station != nullptr) {
        at = std::find(stations.begin(), stations.end(), m_pass.m_station);
        // The station left the slave: the pass starts again from the beginning.
        if (at == stations.end()) {
            m_pass = SendPass{nullptr, SendPass::kLevel0, true};
            at = stations.begin();
        }
    }
    // The slave's own queue, which holds refusals for unknown common addresses, is drained only
    // when a pass starts from the beginning.
    if (m_pass.m_station == nullptr && !OfferAll(m_ownQueues, 0))
        return false;
    for (; at != stations.end(); ++at) {
        // Reaching a new station starts it at level 0; a resumed station keeps its saved stage.
        if (m_pass.m_station != *at) {
            m_pass.m_station = *at;
            m_pass.m_stage = SendPass::kLevel0;
        }
        const std::shared_ptr<StationQueues> queues = GetQueues(*at);
        // A station removed since the list was copied has no queues and is skipped.
        if (!queues)
            continue;
        if (m_pass.m_stage == SendPass::kLevel0) {
            if (!OfferAll(*queues, 0))
                return false;
            // Level 1 is reached only after this station's level 0 is empty.
            m_pass.m_stage = SendPass::kLevel1;
        }
        if (m_pass.m_stage == SendPass::kLevel1) {
            // Only one level-1 node per station per pass. Example: A has 3 level-1 nodes and B has
            // 1. Pass 1 sends A1 and B1, pass 2 sends A2 and pass 3 sends A3. Pass 4 finds nothing
            // and sending ends.
            const Offer offer = OfferNext(*queues, 1);
            if (offer == Offer::kHeldUp)
                return false;
            // Taken, whether or not the link could have it yet: the station's turn is over.
            m_pass.m_stage = SendPass::kDone;
            if (offer == Offer::kKept)
                return false;
        }
    }
    return true;
}

void CZel104Sal::SendQueued()
{
    // A node the link refused last time goes before anything newer; while it cannot go, nothing
    // else is tried.
    if (!HandOver())
        return;
    // Passes follow each other until one from the beginning finds nothing to send.
    while (RunPass()) {
        const bool again = m_pass.m_again;
        m_pass = SendPass();
        if (!again)
            return;
    }
}

bool CZel104Sal::RunReceive()
{
    // The wait for input holds no lock of the connection.
    CDataNode asdu;
    // Only the handling of a taken ASDU locks m_mutex. Afterwards the send task is woken so the
    // answers queued go out.
    if (m_link.TakeAsdu(asdu, 0) > 0) {
        CScopedLock lock(m_mutex);
        OnAsdu(asdu);
        Signal();
    } else {
        // Until the link receives an ASDU, its state changes or a stop.
        m_receiveTask.Park(-1);
    }
    return m_link.IsRunning();
}

void CZel104Sal::OnAsdu(const CDataNode& asdu)
{
    const ProtocolConfig& config = m_slave->GetConfig();
    Zel101Asdu header(&config);
    CByteReader reader(asdu);
    // A record too short for its header is dropped without answer.
    if (!header.DecodeFrom(reader, asdu.GetTime()))
        return;
    // The raw octets and header length are kept so that a refusal can mirror the request.
    const Request request{asdu, header, reader.Position()};
    const uint32_t commonAddress = header.m_commonAddress.m_value;
    IDevice* station = m_slave->FindStation(commonAddress);
    const bool handled = header.m_type == YKCSOAsdu::kType || header.m_type == GICallAsdu::kType ||
                         header.m_type == SynClockAsdu::kType || header.m_type == TestAsdu::kType ||
                         header.m_type == ResetAsdu::kType;
    if (!handled) {
        // An unsupported type is refused only if it is in the control direction; other types are
        // ignored.
        if (IsControlDirection(header.m_type))
            Refuse(station, request, Cause::kUnknownType);
        return;
    }
    if (station == nullptr) {
        // An unknown common address is refused through the slave's own queue. A broadcast that no
        // station matched is dropped without answer.
        if (!IsBroadcast(commonAddress, config.GetCommonAddressLength()))
            Refuse(nullptr, request, Cause::kUnknownCommonAddress);
        return;
    }
    switch (header.m_type) {
    case YKCSOAsdu::kType:
        OnSingleCommand(station, request);
        break;
    case GICallAsdu::kType:
        OnInterrogation(station, asdu);
        break;
    case SynClockAsdu::kType:
        OnClockSync(station, request);
        break;
    case TestAsdu::kType:
        OnTestCommand(station, request);
        break;
    default:
        // Reset of process is the only handled type left.
        OnResetProcess(station, request);
        break;
    }
}

void CZel104Sal::Refuse(IDevice* station, const Request& request, uint8_t cause)
{
    // The refusal mirrors the request's header and octets, with the given cause and the negative
    // bit set.
    MirrorAsdu answer(request.m_header, request.m_octets, request.m_headerLength);
    answer.SetCause(cause);
    answer.m_cot.m_negative = 1;
    CZel104AsduNode node = CZel104AsduNode::FromAsdu(answer);
    // Without a station, the refusal goes to the slave's own queue, which each pass drains first.
    if (station == nullptr) {
        m_ownQueues.Push(node, kRefusal);
    } else if (const std::shared_ptr<StationQueues> queues = GetQueues(station)) {
        queues->Push(node, kRefusal);
    }
}

void CZel104Sal::OnInterrogation(IDevice* station, const CDataNode& asdu)
{
    GICallAsdu command(&m_slave->GetConfig());
    // A command that does not decode is dropped without answer.
    if (!DecodeRecord(command, asdu, true))
        return;
    const std::shared_ptr<StationQueues> queues = GetQueues(station);
    if (!queues)
        return;
    // A cause other than activation is reported as output, but the command is still answered.
    if (command.GetCause() != Cause::kActivation)
        Output(SlaveText::kInterrogationCause);
    GICallAsdu answer(&m_slave->GetConfig());
    Address(answer, station, Cause::kActivationCon, command);
    // The callback queues the points of each kind that the answer sequence asks for.
    QueueInterrogationAnswers(*queues, command, answer,
                              [&](int32_t kind) { QueueInterrogationData(station, *queues, kind); });
}

void CZel104Sal::QueueInterrogationData(IDevice* station, StationQueues& queues, int32_t kind)
{
    // Single-point states for kInfoYx; every other kind uses the slave's measured-value type.
    const int32_t type = kind == kInfoYx ? TypeId::kSinglePoint : m_slave->GetMeasuredType();
    // Sequence nodes with cause interrogated, queued at the interrogation answer's level and rank.
    QueueAllPoints(queues, MakePointNode(station, type, Cause::kInterrogated, true), station->GetInfoMgr(kind),
                   kInterrogationAnswer.m_level, kInterrogationAnswer.m_rank);
}

void CZel104Sal::OnSingleCommand(IDevice* station, const Request& request)
{
    YKCSOAsdu command(&m_slave->GetConfig());
    if (!DecodeRecord(command, request.m_octets, true))
        return;
    const std::shared_ptr<StationQueues> queues = GetQueues(station);
    if (!queues)
        return;
    YKCSOAsdu answer(&m_slave->GetConfig());
    const uint8_t cause =
        CarryOutSingleCommand(command, dynamic_cast<YkInfoMgr*>(station->GetInfoMgr(kInfoYk)), answer);
    // A cause of 0 from CarryOutSingleCommand gives a refusal with unknown cause instead of an
    // answer.
    if (cause == 0) {
        Refuse(station, request, Cause::kUnknownCause);
        return;
    }
    Address(answer, station, cause, command);
    // For an unknown information address, the answer carries the command's own common address
    // rather than the station's.
    if (cause == Cause::kUnknownAddress)
        answer.m_commonAddress = command.m_commonAddress;
    queues->Push(CZel104AsduNode::FromYkCso(answer), kCommandAnswer);
}

void CZel104Sal::OnClockSync(IDevice* station, const Request& request)
{
    SynClockAsdu command(&m_slave->GetConfig());
    if (!DecodeRecord(command, request.m_octets, true))
        return;
    // Unlike test and reset, a wrong cause here is refused without an output line.
    if (command.GetCause() != Cause::kActivation) {
        Refuse(station, request, Cause::kUnknownCause);
        return;
    }
    const std::shared_ptr<StationQueues> queues = GetQueues(station);
    if (!queues)
        return;
    SynClockAsdu answer(&m_slave->GetConfig());
    Address(answer, station, Cause::kActivationCon, command);
    // The confirmation's time is set from a default-constructed CTimeVal.
    answer.m_time.SetTime(CTimeVal());
    queues->Push(CZel104AsduNode::FromSynClock(answer), kClockSyncAnswer);
}

void CZel104Sal::OnTestCommand(IDevice* station, const Request& request)
{
    TestAsdu command(&m_slave->GetConfig());
    if (!DecodeRecord(command, request.m_octets, true))
        return;
    if (command.GetCause() != Cause::kActivation) {
        Output(SlaveText::kTestCause);
        Refuse(station, request, Cause::kUnknownCause);
        return;
    }
    const std::shared_ptr<StationQueues> queues = GetQueues(station);
    if (!queues)
        return;
    TestAsdu answer(&m_slave->GetConfig());
    Address(answer, station, Cause::kActivationCon, command);
    queues->Push(CZel104AsduNode::FromTest(answer), kTestAnswer);
}

void CZel104Sal::OnResetProcess(IDevice* station, const Request& request)
{
    ResetAsdu command(&m_slave->GetConfig());
    if (!DecodeRecord(command, request.m_octets, true))
        return;
    if (command.GetCause() != Cause::kActivation) {
        Output(SlaveText::kResetCause);
        Refuse(station, request, Cause::kUnknownCause);
        return;
    }
    const std::shared_ptr<StationQueues> queues = GetQueues(station);
    if (!queues)
        return;
    ResetAsdu answer(&m_slave->GetConfig());
    Address(answer, station, Cause::kActivationCon, command);
    // The confirmation's qualifier is always the general reset, whatever the command carried.
    answer.m_qrp = kQrpGeneralReset;
    queues->Push(CZel104AsduNode::FromReset(answer), kResetAnswer);
}

void CZel104Sal::ReportYc(IDevice* station, int32_t number, double value)
{
    const std::shared_ptr<StationQueues> queues = GetQueues(station);
    if (!queues)
        return;
    CZel104AsduNode node = MakePointNode(station, m_slave->GetMeasuredType(), Cause::kSpontaneous, false);
    node.AddYcInfo({number, value, 0});
    queues->Push(node, kSpontaneousValue);
    // Wakes the send task at once rather than waiting for the next received ASDU.
    Signal();
}

void CZel104Sal::ReportYx(IDevice* station, int32_t number, bool state, const CTimeVal* time)
{
    const std::shared_ptr<StationQueues> queues = GetQueues(station);
    if (!queues)
        return;
    const uint8_t on = state ? 1 : 0;
    // A state change is queued twice: as a single point without time at the state rank, and as a
    // CP56 time-tagged event. With no time given, the event uses a default-constructed CTimeVal.
    CZel104AsduNode single = MakePointNode(station, TypeId::kSinglePoint, Cause::kSpontaneous, false);
    single.AddYxInfo({number, on, 0});
    queues->Push(single, kSpontaneousState);
    CZel104AsduNode event = MakePointNode(station, TypeId::kSinglePointCp56, Cause::kSpontaneous, false);
    event.AddSoeInfo({{number, on, 0}, time != nullptr ? *time : CTimeVal()});
    queues->Push(event, kSpontaneousEvent);
    Signal();
}

}  // namespace Zel104

#include "zel104/link/zel104link.h"

#include "Tool/TaskPool/taskthreadpool.h"
#include "framework/linktexts.h"
#include "zel104/frame/texts104.h"

#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

namespace Zel104 {

namespace {

uint32_t Distance(uint32_t from, uint32_t to)
{
    return (to + kSequenceModulus - from) % kSequenceModulus;
}

// x lies before y on the sequence circle (within half of it).
bool Precedes(uint32_t x, uint32_t y)
{
    const uint32_t d = Distance(x, y);
    return d >= 1 && d <= uint32_t(CZel104Link::kMaxWindow);
}

// x lies beyond y on the sequence circle.
bool Beyond(uint32_t x, uint32_t y)
{
    return Precedes(y, x);
}

uint32_t Next(uint32_t n)
{
    return (n + 1) % kSequenceModulus;
}

// t0 to t3 as IEC 60870-5-104 allows them; t4 from 1 s to what an interval timer takes;
// K up to the greatest count of outstanding I frames the sequence numbers allow.
constexpr uint32_t kLeastTimerSeconds = 1;
constexpr uint32_t kMostLinkTimerSeconds = 255;
constexpr uint32_t kMostTimerSeconds = uint32_t(std::numeric_limits<int32_t>::max());
constexpr int32_t kMostK = int32_t(kSequenceModulus - 1);

bool InRange(int64_t value, int64_t least, int64_t most)
{
    return value >= least && value <= most;
}

std::string RangeText(const char* name, int64_t value, int64_t least, int64_t most)
{
    return FormatString(Text::kSettingRange, name, static_cast<long long>(value), static_cast<long long>(least),
                        static_cast<long long>(most));
}

}  // namespace

bool CheckLinkParams(const LinkParams& params, std::string& refusal, std::string& warning)
{
    refusal.clear();
    warning.clear();
    const struct {
        const char* name;
        int64_t value;
        int64_t least;
        int64_t most;
    } ranges[] = {
        {Text::kT0, params.m_t0, kLeastTimerSeconds, kMostLinkTimerSeconds},
        {Text::kT1, params.m_t1, kLeastTimerSeconds, kMostLinkTimerSeconds},
        {Text::kT2, params.m_t2, kLeastTimerSeconds, kMostLinkTimerSeconds},
        {Text::kT3, params.m_t3, kLeastTimerSeconds, kMostLinkTimerSeconds},
        {Text::kT4, params.m_t4, kLeastTimerSeconds, kMostTimerSeconds},
        {Text::kK, params.m_k, 1, kMostK},
        {Text::kW, params.m_w, 1, kMostK},
    };
    for (const auto& range : ranges) {
        if (!InRange(range.value, range.least, range.most)) {
            refusal = RangeText(range.name, range.value, range.least, range.most);
            return false;
        }
    }
    if (params.m_t2 >= params.m_t1) {
        refusal = FormatString(Text::kSettingBelow, Text::kT2, Text::kT1);
        return false;
    }
    if (params.m_w > params.m_k) {
        refusal = FormatString(Text::kSettingNotAbove, Text::kW, Text::kK);
        return false;
    }
    // IEC 60870-5-104 recommends W at most two thirds of K.
    if (int64_t(params.m_w) * 3 > int64_t(params.m_k) * 2)
        warning = FormatString(Text::kWindowWarning, Text::kW, Text::kK);
    return true;
}

int32_t TimerSeconds(uint32_t seconds)
{
    return int32_t(std::min(seconds, kMostTimerSeconds));
}

CZel104Link::CZel104Link(CIntervalTimer::NowSource now)
    : m_readFrame(nullptr),
      m_now(now),
      m_t0Timer("T0", now),
      m_t1TestTimer("T1", now),
      m_t2Timer("T2", now),
      m_t3Timer("T3", now)
{
    SetStreamMode(true);
}

CZel104Link::~CZel104Link()
{
    Stop();
}

bool CZel104Link::Open(CZel104Protocol* owner, CTaskThreadPool* pool)
{
    {
        CScopedLock lock(m_linkMutex);
        SetOwner(owner);
        m_protocol = owner;
        m_readFrame = CZel104Frame(owner != nullptr ? &owner->GetConfig() : nullptr);
        BeginNewConnection();
        m_stopRequested = false;
        m_awaitingStartAct = false;
        m_stopDtPending = false;
        m_sendQueue.Open();
        m_receiveQueue.Open();
        m_state = kLinkStarting;
    }
    const bool receive = m_receiveTask.Start(this, &CZel104Link::RunReceive, pool);
    const bool send = m_sendTask.Start(this, &CZel104Link::RunSend, pool);
    return receive && send;
}

void CZel104Link::RequestStop()
{
    m_stopRequested = true;
    m_receiveTask.RequestStop();
    m_sendTask.RequestStop();
    m_sendQueue.Close();
    m_receiveQueue.Close();
    Wake();
}

void CZel104Link::Stop()
{
    RequestStop();
    m_receiveTask.Stop();
    m_sendTask.Stop();
}

bool CZel104Link::IsRunning() const
{
    return m_receiveTask.IsRunning() && !m_stopRequested;
}

bool CZel104Link::OwnerRunning() const
{
    return m_protocol != nullptr && m_protocol->GetState() == kStateRunning;
}

bool CZel104Link::MayAct(int32_t least) const
{
    return !m_stopRequested && OwnerRunning() && m_state >= least;
}

void CZel104Link::SetQueueTasks(CTaskThread* sender, CTaskThread* receiver)
{
    m_queueSender = sender;
    m_queueReceiver = receiver;
}

void CZel104Link::Wake()
{
    m_receiveTask.Wake();
    m_sendTask.Wake();
    if (m_queueSender != nullptr)
        m_queueSender->Wake();
    if (m_queueReceiver != nullptr)
        m_queueReceiver->Wake();
}

int CZel104Link::GetTimerWaitMs()
{
    using Clock = CIntervalTimer::Clock;
    Clock::time_point due = Clock::time_point::max();
    {
        std::lock_guard<std::mutex> timers(m_timerMutex);
        due = m_t1TestTimer.GetDueTime();
        // T3 is not polled while a test frame is unanswered.
        if (!m_t1TestTimer.IsEnabled())
            due = std::min(due, m_t3Timer.GetDueTime());
    }
    {
        CScopedLock lock(m_linkMutex);
        if (!m_unacked.empty())
            due = std::min(due, m_unacked.front().m_t1.GetDueTime());
        due = std::min(due, m_t2Timer.GetDueTime());
    }
    const int limit = GetParkLimitMs();
    if (due == Clock::time_point::max())
        return limit;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - (m_now ? m_now() : Clock::now())).count();
    // A timer already due is polled soon, never in a spin.
    return int(std::clamp<int64_t>(left, 1, limit));
}

int CZel104Link::GetParkLimitMs() const
{
    return m_now ? kStepWaitMs : kParkLimitMs;
}

void CZel104Link::ParkReceive()
{
    const int fd = GetReadDescriptor();
    const int ms = GetTimerWaitMs();
    m_receiveTask.Park(fd < 0 && !m_inputWakes ? std::min(ms, kStepWaitMs) : ms, fd, EPOLLIN);
}

int32_t CZel104Link::GetK() const
{
    return std::clamp(m_params.m_k, 1, kMaxWindow);
}

int32_t CZel104Link::GetW() const
{
    return std::clamp(m_params.m_w, 1, kMaxWindow);
}

CZel104Link::Counters CZel104Link::GetCounters()
{
    CScopedLock lock(m_linkMutex);
    return {m_vs, m_vr, m_unackedSent, m_unackedReceived};
}

void CZel104Link::ReportError(const std::string& text)
{
    m_state = kLinkNotConnected;
    m_awaitingStartAct = false;
    Wake();
    if (!m_errorReported.exchange(true))
        OnLinkError(text);
}

void CZel104Link::BeginNewConnection()
{
    DiscardStream();
    m_errorReported = false;
    BeginConnection();
}

void CZel104Link::ResetState()
{
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_t0Timer.Stop();
        m_t1TestTimer.Stop();
        m_t3Timer.Start(TimerSeconds(m_params.m_t3), false, true, false);
    }
    m_t2Timer.Stop();
    // What the last connection left in the send queue, or puts there yet, is not sent.
    ++m_generation;
    m_sendQueue.Clear();
    m_stopDtPending = false;
    m_testFrWanted = false;
    m_vs = 0;
    m_vr = 0;
    m_unackedSent = 0;
    m_unackedReceived = 0;
    m_awaitingStartCon = false;
    BeginNewConnection();
    m_lengthOverrun = false;
    if (m_protocol != nullptr)
        m_protocol->OnLinkReset();
    m_unacked.clear();
}

template <class Attempt>
int CZel104Link::WaitSliced(int ms, Attempt attempt)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        if (!IsRunning())
            return -1;
        int slice = kStepWaitMs;
        if (ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            slice = int(std::clamp<int64_t>(left.count(), 0, kStepWaitMs));
        }
        if (const std::optional<int> result = attempt(slice))
            return *result;
        if (ms >= 0 && Clock::now() >= deadline)
            return IsRunning() ? 0 : -1;
    }
}

int CZel104Link::QueueAsdu(const CDataNode& asdu, int ms)
{
    if (asdu.GetLength() > CZel104Frame::kMaxAsduOctets) {
        if (m_protocol != nullptr)
            m_protocol->GetCallbackList().FireOutput(
                FormatString(Text::kAsduTooLong, int(asdu.GetLength()), int(CZel104Frame::kMaxAsduOctets)), 0);
        return kAsduTooLong;
    }
    return WaitSliced(ms, [&](int slice) -> std::optional<int> {
        // The generation first: a reset after it leaves the ASDU to the old connection.
        const QueuedAsdu queued{asdu, m_generation};
        if (m_stopDtPending || m_state != kLinkDataTransfer)
            return 0;
        if (!m_sendQueue.Put(queued, slice)) {
            // The sender is woken when the send task takes what fills the queue: the wish
            // first, then one more try, so that a take between the two is not missed.
            m_roomWanted = true;
            if (!m_sendQueue.Put(queued, 0))
                return std::nullopt;
        }
        m_sendTask.Wake();
        return int(asdu.GetLength());
    });
}

CZel104Link::SendRoom CZel104Link::GetSendRoom()
{
    // The stop mark first: a confirmed STOPDT clears it only after the state has changed.
    if (!IsRunning() || m_stopDtPending || m_state != kLinkDataTransfer)
        return kSendClosed;
    if (m_sendQueue.GetCount() < kSendQueueCapacity)
        return kSendRoom;
    // As in QueueAsdu: the wish first, then one more look, so that a take between the two
    // is not missed.
    m_roomWanted = true;
    return m_sendQueue.GetCount() < kSendQueueCapacity ? kSendRoom : kSendQueueFull;
}

int CZel104Link::TakeAsdu(CDataNode& out, int ms, uint32_t* generation)
{
    return WaitSliced(ms, [&](int slice) -> std::optional<int> {
        QueuedAsdu queued;
        if (!m_receiveQueue.Get(queued, slice, true))
            return std::nullopt;
        out = queued.m_asdu;
        if (generation != nullptr)
            *generation = queued.m_generation;
        return int(out.GetLength());
    });
}

int CZel104Link::GetWriteTimeMs() const
{
    constexpr int64_t kMsPerSecond = 1000;
    const int64_t seconds = std::max<int64_t>(m_params.m_t1, kLeastTimerSeconds);
    return int(std::min<int64_t>(seconds * kMsPerSecond, std::numeric_limits<int32_t>::max()));
}

std::function<bool()> CZel104Link::KeepWriting() const
{
    return [this] { return !m_stopRequested; };
}

bool CZel104Link::SendU(ApciFrameKind kind, int32_t tag)
{
    CZel104Frame frame(m_protocol != nullptr ? &m_protocol->GetConfig() : nullptr, tag);
    frame.m_control.SetKind(kind);
    return WriteFrame(frame) > 0;
}

bool CZel104Link::SendStartDt(bool confirm, int32_t tag)
{
    if (confirm) {
        SendU(kApciStartCon, tag);
        return false;
    }
    CScopedLock lock(m_linkMutex);
    if (!SendU(kApciStartAct, tag))
        return false;
    {
        std::lock_guard<std::mutex> timers(m_timerMutex);
        m_t0Timer.Start(TimerSeconds(m_params.m_t0), true, true, false);
    }
    m_awaitingStartCon = true;
    m_startConReceived = false;
    // Every frame meanwhile is handled as in data transfer; the supervision runs too.
    while (MayAct(kLinkStarting) && !m_startConReceived) {
        if (!HasStreamOctets() && FillStream(kStepWaitMs) < 0)
            break;
        HandleFrames();
        if (m_startConReceived || !MayAct(kLinkStarting))
            break;
        TimerStep();
        std::lock_guard<std::mutex> timers(m_timerMutex);
        if (m_t0Timer.IsDue())
            break;
    }
    const bool confirmed = m_startConReceived;
    m_awaitingStartCon = false;
    std::lock_guard<std::mutex> timers(m_timerMutex);
    m_t0Timer.Stop();
    return confirmed;
}

bool CZel104Link::AwaitStartAct()
{
    if (!m_awaitingStartAct) {
        m_awaitingStartAct = true;
        m_startActReceived = false;
    }
    HandleFrames();
    if (m_startActReceived) {
        m_awaitingStartAct = false;
        return true;
    }
    if (MayAct(kLinkStarting))
        TimerStep();
    if (!MayAct(kLinkStarting))
        m_awaitingStartAct = false;
    return false;
}

bool CZel104Link::SendTestFr(bool confirm, int32_t tag)
{
    if (confirm) {
        SendU(kApciTestCon, tag);
        return false;
    }
    // T1 runs from before the octets leave, so an answer never finds it unstarted; an
    // unanswered TESTFR act keeps its own T1.
    bool started = false;
    {
        std::lock_guard<std::mutex> timers(m_timerMutex);
        started = !m_t1TestTimer.IsEnabled();
        if (started)
            m_t1TestTimer.Start(TimerSeconds(m_params.m_t1), true, true, false);
    }
    // The receive task polls the new timer.
    if (started)
        WakeReceive();
    if (SendU(kApciTestAct, tag))
        return true;
    if (started) {
        std::lock_guard<std::mutex> timers(m_timerMutex);
        m_t1TestTimer.Stop();
    }
    return false;
}

bool CZel104Link::RequestTestFr(int32_t tag)
{
    if (!IsRunning() || m_state == kLinkNotConnected)
        return false;
    m_testFrTag = tag;
    m_testFrWanted = true;
    m_sendTask.Wake();
    return true;
}

void CZel104Link::SendRequestedTestFr()
{
    if (m_testFrWanted.exchange(false) && m_state != kLinkNotConnected)
        SendTestFr(false, m_testFrTag);
}

bool CZel104Link::SendStopDt(bool confirm, int32_t tag)
{
    return SendU(confirm ? kApciStopCon : kApciStopAct, tag);
}

bool CZel104Link::SendSFrame(int32_t tag)
{
    return SendU(kApciS, tag);
}

void CZel104Link::OnBeforeWrite(CFrameI& frame)
{
    ApciControl& control = static_cast<CZel104Frame&>(frame).m_control;
    switch (control.GetKind()) {
    case kApciI:
        control.SetSendSeq(m_vs);
        control.SetRecvSeq(m_vr);
        m_vs = Next(m_vs);
        break;
    case kApciS:
        control.SetRecvSeq(m_vr);
        break;
    default:
        break;
    }
}

void CZel104Link::OnFrameRead(CFrameI& frame)
{
    // Octets before this frame announced an overlong APDU: that ends the connection (see
    // HandleFrames), and this frame is neither checked nor counted.
    if (m_lengthOverrun)
        return;
    const ApciControl& control = static_cast<CZel104Frame&>(frame).m_control;
    switch (control.GetKind()) {
    case kApciI:
        if (control.GetSendSeq() != m_vr)
            ReportError(Text::kISendOrder);
        else if (Beyond(control.GetRecvSeq(), m_vs))
            ReportError(Text::kIRecvOrder);
        m_vr = Next(m_vr);
        break;
    case kApciS:
        if (Beyond(control.GetRecvSeq(), m_vs))
            ReportError(Text::kSRecvOrder);
        break;
    default:
        break;
    }
}

bool CZel104Link::RunReceive()
{
    try {
        ReceiveStep();
    } catch (const std::exception& e) {
        ReportError(e.what());
    } catch (...) {
        ReportError(LinkText::kReceiveError);
    }
    return true;
}

bool CZel104Link::RunSend()
{
    try {
        SendStep();
    } catch (const std::exception& e) {
        ReportError(e.what());
    } catch (...) {
        ReportError(LinkText::kSendError);
    }
    return true;
}

void CZel104Link::ReceiveStep()
{
    if (m_stopRequested)
        return;
    if (!OwnerRunning()) {
        m_receiveTask.Park(kStepWaitMs);
        return;
    }
    if (m_state != kLinkDataTransfer) {
        // A wait for the peer's STARTDT act reads what has come without the link mutex,
        // and parks until more comes.
        int read = 0;
        if (m_awaitingStartAct && !HasStreamOctets() && (read = FillStream(0)) < 0)
            return;
        bool connected = false;
        {
            CScopedLock lock(m_linkMutex);
            connected = ConnectAndStart();
        }
        // A connection refused at once is tried again after a pause, not in a spin.
        if (!connected)
            m_receiveTask.Park(kStepWaitMs);
        else if (m_awaitingStartAct && read == 0 && !HasStreamOctets())
            ParkReceive();
        return;
    }
    // Reads hold no link lock.
    int read = 0;
    if (!HasStreamOctets() && (read = FillStream(0)) < 0)
        return;
    {
        CScopedLock lock(m_linkMutex);
        if (!MayAct(kLinkDataTransfer))
            return;
        HandleFrames();
        if (MayAct(kLinkDataTransfer))
            TimerStep();
    }
    // Nothing came: the task waits, on no worker, for octets or its next timer.
    if (read == 0 && !HasStreamOctets())
        ParkReceive();
}

bool CZel104Link::ConnectAndStart()
{
    if (!MayAct(kLinkNotConnected))
        return false;
    if (m_state == kLinkNotConnected) {
        if (!Connect())
            return false;
        BeginNewConnection();
        m_state = kLinkStarting;
    }
    if (!MayAct(kLinkStarting))
        return true;
    if (!m_awaitingStartAct)
        ResetState();
    if (!StartTransfer()) {
        if (m_awaitingStartAct)
            return true;
        if (m_state == kLinkStarting)
            ReportError(Text::kStartFailed);
        return true;
    }
    int32_t starting = kLinkStarting;
    if (!m_stopRequested && m_state.compare_exchange_strong(starting, kLinkDataTransfer))
        Wake();
    return true;
}

void CZel104Link::SendStep()
{
    if (m_stopRequested)
        return;
    SendRequestedTestFr();
    const bool ready = m_state == kLinkDataTransfer && !m_stopDtPending && OwnerRunning() &&
                       m_sendQueue.GetCount() > 0 && int32_t(m_unackedSent) < GetK();
    if (!ready) {
        // Woken by QueueAsdu, an acknowledgement, a change of state or a stop; a paused
        // owner is looked at again after a while.
        m_sendTask.Park(OwnerRunning() ? -1 : kStepWaitMs);
        return;
    }
    CScopedLock lock(m_linkMutex);
    for (int i = 0; i < kMaxItemsPerRun; ++i) {
        if (!MayAct(kLinkDataTransfer) || m_stopDtPending)
            return;
        QueuedAsdu queued;
        if (int32_t(m_unackedSent) >= GetK() || !m_sendQueue.Get(queued, 0)) {
            // Nothing more it may send now: parked as above.
            m_sendTask.Park(-1);
            return;
        }
        if (m_queueSender != nullptr && m_roomWanted.exchange(false))
            m_queueSender->Wake();
        if (queued.m_generation == m_generation)
            SendIFrame(queued.m_asdu);
    }
}

void CZel104Link::SendIFrame(const CDataNode& asdu)
{
    CZel104Frame frame(&m_protocol->GetConfig(), asdu.GetFlags());
    frame.m_asdu.Assign(asdu.GetData(), asdu.GetLength());
    // The receive task polls T1 of the oldest unacknowledged I frame: only a first one is
    // news to it, unless it looks again anyway before that T1 can fall due.
    if (m_unacked.empty() && int64_t(TimerSeconds(m_params.m_t1)) * 1000 < GetParkLimitMs())
        WakeReceive();
    m_unacked.push_back({m_vs, CIntervalTimer("T1", m_now)});
    m_unacked.back().m_t1.Start(TimerSeconds(m_params.m_t1), true, true, false);
    m_t2Timer.Stop();
    m_unackedReceived = 0;
    ++m_unackedSent;
    WriteFrame(frame);
}

void CZel104Link::HandleFrames()
{
    for (int i = 0; i < kMaxItemsPerRun && MayAct(kLinkStarting); ++i) {
        const int read = ReadFrame(m_readFrame, 0);
        if (m_lengthOverrun.exchange(false)) {
            ReportError(Text::kApduTooLong);
            return;
        }
        if (read <= 0)
            return;
        if (MayAct(kLinkStarting))
            HandleFrame(m_readFrame);
        // What follows STARTDT act is handled in data transfer.
        if (m_awaitingStartAct && m_startActReceived)
            return;
    }
}

void CZel104Link::HandleFrame(CZel104Frame& frame)
{
    switch (frame.GetKind()) {
    case kApciI:
        if (m_awaitingStartAct) {
            ReportError(Text::kIBeforeStart);
            break;
        }
        AcknowledgeUpTo(frame.m_control.GetRecvSeq());
        ++m_unackedReceived;
        if (int32_t(m_unackedReceived) >= GetW()) {
            SendSFrame();
            m_t2Timer.Stop();
            m_unackedReceived = 0;
        } else if (m_unackedReceived == 1) {
            // T2 runs from the oldest unacknowledged I frame, so a steady trickle is
            // still acknowledged within t2.
            m_t2Timer.Start(TimerSeconds(m_params.m_t2), true, true, false);
        }
        QueueReceived(CDataNode(frame.GetTime(), frame.m_asdu.GetData(), frame.m_asdu.GetLength(), frame.GetDirection()));
        break;
    case kApciS:
        AcknowledgeUpTo(frame.m_control.GetRecvSeq());
        break;
    case kApciTestAct:
        SendTestFr(true);
        break;
    case kApciStopAct:
        // Before data transfer is started, stopped it already is.
        if (m_awaitingStartAct) {
            SendStopDt(true);
            break;
        }
        if (m_unackedReceived > 0) {
            SendSFrame();
            m_t2Timer.Stop();
            m_unackedReceived = 0;
        }
        if (IsControlled()) {
            StopDataTransfer();
            break;
        }
        SendStopDt(true);
        ReportError(Text::kRemoteStop);
        break;
    case kApciStartAct:
        SendStartDt(true);
        if (m_awaitingStartAct)
            m_startActReceived = true;
        // Started again before the stop was confirmed: data transfer goes on.
        m_stopDtPending = false;
        Wake();
        break;
    case kApciStartCon:
        if (m_awaitingStartCon)
            m_startConReceived = true;
        break;
    default:
        break;
    }
    std::lock_guard<std::mutex> timers(m_timerMutex);
    m_t1TestTimer.Stop();
    m_t3Timer.Restart();
}

void CZel104Link::AcknowledgeUpTo(uint32_t recvSeq)
{
    bool acknowledged = false;
    while (!m_unacked.empty() && Precedes(m_unacked.front().m_sendSeq, recvSeq)) {
        m_unacked.pop_front();
        --m_unackedSent;
        acknowledged = true;
    }
    if (acknowledged)
        m_sendTask.Wake();
    ConfirmStopOnceAcknowledged();
}

void CZel104Link::StopDataTransfer()
{
    if (!m_stopDtPending) {
        m_stopDtPending = true;
        if (m_protocol != nullptr)
            m_protocol->GetCallbackList().FireOutput(Text::kRemoteStop, 0);
    }
    ConfirmStopOnceAcknowledged();
}

void CZel104Link::ConfirmStopOnceAcknowledged()
{
    if (!m_stopDtPending || !m_unacked.empty())
        return;
    // Stopped before the confirmation leaves, so that nothing done after the peer has it
    // finds the link still sending: the frames that follow are handled as before STARTDT
    // act, and the sequence numbers and the queued ASDUs stay for the restart. The state
    // changes before the stop mark goes (see GetSendRoom).
    m_startActReceived = false;
    m_awaitingStartAct = true;
    int32_t transfer = kLinkDataTransfer;
    m_state.compare_exchange_strong(transfer, kLinkStarting);
    m_stopDtPending = false;
    SendStopDt(true);
}

void CZel104Link::QueueReceived(const CDataNode& asdu)
{
    const QueuedAsdu queued{asdu, m_generation};
    while (!m_stopRequested && m_receiveTask.IsRunning()) {
        if (m_receiveQueue.Put(queued, kStepWaitMs)) {
            if (m_queueReceiver != nullptr)
                m_queueReceiver->Wake();
            return;
        }
    }
}

void CZel104Link::ReportFrame(CDataNode* record)
{
    CReadAndWriteLinkI::ReportFrame(record);
    if (record->m_direction != GetReadDirection() || (record->GetFlags() & kRejectedFlag) == 0)
        return;
    const uint8_t* octets = record->GetData();
    if (record->GetLength() >= 2 && octets[0] == CZel104Frame::kStart && octets[1] > CZel104Frame::kMaxLength)
        m_lengthOverrun = true;
}

void CZel104Link::TimerStep()
{
    bool t1TestDue = false;
    {
        std::lock_guard<std::mutex> timers(m_timerMutex);
        t1TestDue = m_t1TestTimer.IsDue();
    }
    if (t1TestDue) {
        ReportError(Text::kT1TestTimeout);
        return;
    }
    // Each I frame is timed from its own sending: the oldest unacknowledged one falls due
    // first, however many have gone out since.
    if (!m_unacked.empty() && m_unacked.front().m_t1.IsDue()) {
        ReportError(Text::kT1IFrameTimeout);
        return;
    }
    if (m_t2Timer.IsDue()) {
        SendSFrame();
        m_unackedReceived = 0;
        return;
    }
    bool t3Due = false;
    {
        std::lock_guard<std::mutex> timers(m_timerMutex);
        t3Due = !m_t1TestTimer.IsEnabled() && m_t3Timer.IsDue();
    }
    if (t3Due && !SendTestFr(false))
        ReportError(Text::kT3Timeout);
}

}  // namespace Zel104

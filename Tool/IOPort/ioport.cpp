#include "Tool/IOPort/ioport.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A read or write on a port that is not open pauses this long before it fails, so that a
// caller looping on it does not spin.
constexpr auto kClosedPause = std::chrono::milliseconds(10);
// A read that waits longer looks this often whether its port has closed.
constexpr int kClosedCheckMs = 100;
// How long a reader that waits for room waits before it asks whether to go on.
constexpr int kRoomWaitMs = 100;

}  // namespace

bool CIOPortI::SetReceiveWaker(std::function<void()>)
{
    return false;
}

std::string CIOPortI::GetErrorText() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_errorText;
}

void CIOPortI::SetErrorText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_errorText = text;
}

void CIOPortI::AddListener(IPortListener* listener)
{
    CScopedLock lock(m_listenerMutex);
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CIOPortI::RemoveListener(IPortListener* listener)
{
    CScopedLock lock(m_listenerMutex);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void CIOPortI::NotifyListeners(const char* data, int length, bool sent)
{
    CScopedLock lock(m_listenerMutex);
    for (IPortListener* listener : m_listeners) {
        if (sent)
            listener->OnSent(data, length);
        else
            listener->OnReceived(data, length);
    }
}

CBufferIOPortI::CBufferIOPortI(uint32_t capacity) : m_receiveQueue(capacity) {}

int CBufferIOPortI::Read(char* buffer, int length, int ms)
{
    if (!IsOpen()) {
        // What came before the connection ended is still handed over, then the end.
        const int count = buffer != nullptr ? m_receiveQueue.PopSome(buffer, length, 0) : 0;
        if (count > 0)
            return count;
        std::this_thread::sleep_for(kClosedPause);
        return -1;
    }
    if (length < 1 || buffer == nullptr)
        return 0;
    return TakeReceived(buffer, length, ms);
}

int CBufferIOPortI::TakeReceived(char* buffer, int length, int ms)
{
    if (ms >= 0 && ms <= kClosedCheckMs)
        return m_receiveQueue.PopSome(buffer, length, ms);
    // A longer wait goes in slices, so that a close on another thread ends it soon.
    const auto deadline = std::chrono::steady_clock::now() + CLockedQueue<char>::WaitLimit(std::max(ms, 1));
    for (;;) {
        int slice = kClosedCheckMs;
        if (ms >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return 0;
            slice = int(std::min<int64_t>(left.count(), kClosedCheckMs));
        }
        const int count = m_receiveQueue.PopSome(buffer, length, slice);
        if (count > 0)
            return count;
        if (!CanReceive()) {
            // What came right before the end is still handed over.
            const int rest = m_receiveQueue.PopSome(buffer, length, 0);
            return rest > 0 ? rest : -1;
        }
    }
}

int CBufferIOPortI::Write(const char* data, int length, int)
{
    if (!IsOpen()) {
        std::this_thread::sleep_for(kClosedPause);
        return -1;
    }
    const int written = WriteRaw(data, length, -1);
    if (written > 0)
        NotifyListeners(data, written, true);
    return written;
}

bool CBufferIOPortI::QueueReceivedWaiting(const char* data, int length, const std::function<bool()>& keepWaiting)
{
    if (length <= 0)
        return true;
    NotifyListeners(data, length, false);
    uint32_t queued = 0;
    while (queued < uint32_t(length)) {
        const uint32_t pushed = m_receiveQueue.PushSome(data + queued, uint32_t(length) - queued, kRoomWaitMs);
        queued += pushed;
        if (pushed > 0)
            WakeReader();
        if (queued < uint32_t(length) && !keepWaiting())
            return false;
    }
    return true;
}

void CBufferIOPortI::QueueReceived(const char* data, int length)
{
    if (length <= 0)
        return;
    KeepReceived(data, length);
    WakeReader();
}

void CBufferIOPortI::KeepReceived(const char* data, int length)
{
    if (length <= 0)
        return;
    NotifyListeners(data, length, false);
    m_receiveQueue.PushDropping(data, uint32_t(length), uint32_t(length));
}

bool CBufferIOPortI::SetReceiveWaker(std::function<void()> waker)
{
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    m_waker = std::move(waker);
    return true;
}

void CBufferIOPortI::WakeReader()
{
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    if (m_waker)
        m_waker();
}

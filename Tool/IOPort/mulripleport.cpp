/*
 * Open and AttachStream both Close the previous inner port before SetInner installs the new one,
 * which also routes the inner port's receive wakeups to the waker kept here. Reads and writes pass
 * through UseInner, which counts callers under m_mutex but runs the call unlocked. Close marks
 * m_closing so that new callers get the fallback, and closes the inner port to wake those already
 * inside. It deletes the inner port only after the count drops to zero.
 */
#include "Tool/IOPort/mulripleport.h"

#include "Tool/Buffer/sharedbuf.h"
#include "Tool/IOPort/iotexts.h"
#include "Tool/IOPort/netioport.h"
#include "Tool/IOPort/serialcom.h"
#include "Tool/Socket/socketerror.h"

CMulriplePort::~CMulriplePort()
{
    // Any reads or writes still inside the inner port come back before this object goes away.
    Close();
}

bool CMulriplePort::Open(const SPortParam& settings)
{
    Close();
    switch (settings.m_type) {
    case kPortSerial: {
        auto serial = std::make_unique<CSerialCom>();
        const bool opened = serial->Open(settings.m_serial);
        // The port is attached even when the open failed, so it stays named but closed, and the
        // next Close or Open drops it.
        SetInner(std::move(serial));
        if (opened)
            return true;
        SetErrorText(FormatString(IoText::kSerialOpenFailed, settings.m_serial.m_port.c_str()) +
                     CSerialCom::GetErrorText());
        return false;
    }
    case kPortTcpClient: {
        auto client = std::make_unique<CTcpClient>();
        const bool opened = client->Connect(settings.m_remoteIp, settings.m_remotePort);
        // The reason is read right after the connect, before SetInner makes further calls on this
        // thread.
        const std::string reason = CTcpClient::GetErrorText();
        SetInner(std::move(client));
        if (opened)
            return true;
        SetErrorText(FormatString(IoText::kTcpConnectFailed, settings.m_remoteIp.c_str(), settings.m_remotePort) +
                     reason);
        return false;
    }
    case kPortUdp: {
        auto udp = std::make_unique<CUdpClient>();
        const bool opened =
            udp->Open(settings.m_localIp, settings.m_localPort, settings.m_remoteIp, settings.m_remotePort);
        const std::string reason = LibSocket::LastSocketErrorText();
        SetInner(std::move(udp));
        if (opened)
            return true;
        SetErrorText(FormatString(IoText::kUdpOpenFailed, settings.m_remoteIp.c_str(), settings.m_remotePort) +
                     reason);
        return false;
    }
    default:
        SetErrorText(IoText::kInvalidPortType);
        return false;
    }
}

void CMulriplePort::AttachStream(const LibSocket::OvTcpStream& stream, bool readerless)
{
    Close();
    SetInner(std::make_unique<CTcpStream>(stream, readerless));
}

void CMulriplePort::SetInner(std::unique_ptr<CIOPortI> inner)
{
    // The inner port wakes through this one, which outlives it.
    const bool wakes = inner && inner->SetReceiveWaker([this] {
        // The waker runs with m_wakerMutex held, so SetReceiveWaker cannot replace it mid-call,
        // and a waker that set a new waker here would block on this mutex.
        std::lock_guard<std::mutex> lock(m_wakerMutex);
        if (m_waker)
            m_waker();
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner = std::move(inner);
    m_innerWakes = wakes;
}

bool CMulriplePort::SetReceiveWaker(std::function<void()> waker)
{
    {
        std::lock_guard<std::mutex> lock(m_wakerMutex);
        m_waker = std::move(waker);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // This reports whether wakeups will come, which was fixed when SetInner attached the inner
    // port; it is false without one.
    return m_innerWakes;
}

int CMulriplePort::GetReadDescriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inner && !m_closing ? m_inner->GetReadDescriptor() : -1;
}

template <class Call>
int CMulriplePort::UseInner(int fallback, const Call& call)
{
    CIOPortI* inner = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_inner || m_closing)
            return fallback;
        inner = m_inner.get();
        ++m_users;
    }
    // The call runs without m_mutex, so a blocked read cannot keep Close from reaching
    // inner->Close(), while m_users keeps the port from being deleted.
    const int result = call(*inner);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_users == 0)
        m_idle.notify_all();
    return result;
}

std::string CMulriplePort::GetName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inner ? m_inner->GetName() : "null";
}

int CMulriplePort::Read(char* buffer, int length, int ms)
{
    return UseInner(-1, [&](CIOPortI& inner) { return inner.Read(buffer, length, ms); });
}

int CMulriplePort::Write(const char* data, int length, int ms)
{
    return UseInner(-1, [&](CIOPortI& inner) { return inner.Write(data, length, ms); });
}

bool CMulriplePort::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inner && !m_closing && m_inner->IsOpen();
}

bool CMulriplePort::HasReceiveEnded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inner && m_inner->HasReceiveEnded();
}

bool CMulriplePort::IsLeftUnread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inner && !m_closing && m_inner->IsLeftUnread();
}

bool CMulriplePort::HasInner() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inner != nullptr;
}

void CMulriplePort::Close()
{
    CIOPortI* inner = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A close already under way finishes first.
        m_idle.wait(lock, [this] { return !m_closing; });
        if (!m_inner)
            return;
        // From here on, UseInner, IsOpen and GetReadDescriptor treat the port as absent, although
        // it still exists.
        m_closing = true;
        inner = m_inner.get();
    }
    // The inner port is closed outside the lock, so reads blocked inside it return and their
    // UseInner can take m_mutex to leave.
    inner->Close();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_users == 0; });
    // The inner port is moved to a local so that it is deleted after the unlock; the notify wakes
    // a second Close waiting for m_closing to clear.
    std::unique_ptr<CIOPortI> closed = std::move(m_inner);
    m_closing = false;
    m_idle.notify_all();
    lock.unlock();
}

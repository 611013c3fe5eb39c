#include "Tool/IOPort/netioport.h"

#include "Tool/Socket/socketerror.h"

namespace {

constexpr int kReadChunk = 4096;
// The reader looks at its stop request at least this often.
constexpr int kReadWaitMs = 1000;
// After the peer's close, a port that nobody has read for this long, nor opened within
// it, counts as left unread.
constexpr auto kUnreadHold = std::chrono::milliseconds(1000);
constexpr int32_t kNotSocketError = 10038;
constexpr int32_t kAlreadyConnectedError = 10056;
// A blocking call interrupted: the connect a Close gave up.
constexpr int32_t kInterruptedError = 10004;

}  // namespace

CNetIOPortI::CSocketUse::CSocketUse(const CNetIOPortI& port) : m_port(port)
{
    std::lock_guard<std::mutex> lock(port.m_socketMutex);
    if (port.m_closing || !port.Socket().IsValid()) {
        LibSocket::SetLastSocketError(kNotSocketError);
        return;
    }
    ++port.m_busy;
    m_active = true;
}

CNetIOPortI::CSocketUse::~CSocketUse()
{
    if (!m_active)
        return;
    std::lock_guard<std::mutex> lock(m_port.m_socketMutex);
    if (--m_port.m_busy == 0)
        m_port.m_idle.notify_all();
}

bool CNetIOPortI::IsOpenRaw() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!IsLive())
        return false;
    if (m_readerless || m_reader.IsRunning())
        return true;
    // The reader has ended from the receive side: the owner takes what it queued before,
    // until a read meets the end.
    return m_receiveEnded && !m_endTaken;
}

bool CNetIOPortI::CanReceive() const
{
    return m_readerless ? IsOpenRaw() : IsOpenRaw() && m_reader.IsRunning();
}

bool CNetIOPortI::MeetsEnd()
{
    if (m_reader.IsRunning() || GetQueuedCount() > 0)
        return false;
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_receiveEnded)
        m_endTaken = true;
    return true;
}

bool CNetIOPortI::IsLive() const
{
    if (m_closing || !Socket().IsValid())
        return false;
    if (!m_readerless)
        return true;
    // After the peer's close the port stays open while its owner takes what the peer sent
    // before, from the socket and from the receive queue, until a read meets the end.
    return !m_receiveEnded && !Socket().GetHandle().IsShutDown();
}

bool CNetIOPortI::HasReceiveEnded() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_receiveEnded || PeerHasGone();
}

bool CNetIOPortI::IsLeftUnread() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return std::chrono::steady_clock::now() - m_lastRead >= kUnreadHold && (m_receiveEnded || PeerHasGone());
}

bool CNetIOPortI::PeerHasGone() const
{
    // A write may fail on a connection the peer has closed before anyone has read the end:
    // the socket tells it already.
    return !m_closing && Socket().IsValid() && Socket().GetHandle().HasPeerClosed();
}

void CNetIOPortI::EndFromReceiveSide()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // A close of this side shuts the socket down, which fails the receive too; once the
    // close is through, the socket is gone.
    if (!m_closing && Socket().IsValid())
        m_receiveEnded = true;
}

int CNetIOPortI::GetReadDescriptor() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_readerless && IsLive() ? Socket().GetHandle().GetSocket() : -1;
}

int CNetIOPortI::TakeReceived(char* buffer, int length, int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_lastRead = std::chrono::steady_clock::now();
    }
    if (!m_readerless) {
        // Octets in the queue come first; only a read that finds none looks for the end.
        const int count = CBufferIOPortI::TakeReceived(buffer, length, ms);
        return count <= 0 && MeetsEnd() ? -1 : count;
    }
    // What an earlier receive brought and was not taken goes first; the queue is never
    // waited on, nobody else fills it.
    const int queued = CBufferIOPortI::TakeReceived(buffer, length, 0);
    if (queued > 0)
        return queued;
    // A close on another thread shuts the socket down, which ends any wait here at once.
    char chunk[kReadChunk];
    const int count = ReadRaw(chunk, kReadChunk, ms);
    if (count < 0) {
        EndFromReceiveSide();
        return -1;
    }
    KeepReceived(chunk, count);
    return CBufferIOPortI::TakeReceived(buffer, length, 0);
}

void CNetIOPortI::ReceiveLoop()
{
    char buffer[kReadChunk];
    while (m_reader.IsRunning()) {
        const int count = ReadRaw(buffer, kReadChunk, kReadWaitMs);
        if (count < 0) {
            // The peer has closed the connection or the socket failed: the port is no
            // longer open from here on, and whoever waits for octets hears of it at once.
            EndFromReceiveSide();
            m_reader.Stop();
            WakeReader();
            return;
        }
        if (count > 0 && WaitsForRoom()) {
            if (!QueueReceivedWaiting(buffer, count, [this] { return m_reader.IsRunning(); }))
                break;
        } else if (count > 0) {
            QueueReceived(buffer, count);
        }
    }
}

bool CNetIOPortI::SetNoDelay()
{
    CSocketUse use(*this);
    return use && Socket().GetHandle().SetNoDelay();
}

bool CNetIOPortI::StartReader()
{
    ClearReceived();
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_receiveEnded = false;
        m_endTaken = false;
        m_lastRead = std::chrono::steady_clock::now();
    }
    if (m_readerless)
        return true;
    return m_reader.Start(static_cast<CNetIOPortI*>(this), &CNetIOPortI::ReceiveLoop);
}

void CNetIOPortI::CloseSocket()
{
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // A connection the peer has closed stays ended from its receive side.
        m_receiveEnded = m_receiveEnded || PeerHasGone();
        m_closing = true;
        Socket().Shutdown();
    }
    if (m_readerless)
        WakeReader();
    m_reader.Stop();
    {
        std::unique_lock<std::mutex> lock(m_socketMutex);
        m_idle.wait(lock, [this] { return m_busy == 0; });
        Socket().Close();
        m_closing = false;
    }
    ClearReceived();
}

int CNetIOPortI::StreamSend(LibSocket::OvTcpStream& stream, const char* data, int length, int ms)
{
    CSocketUse use(*this);
    return use ? stream.Send(data, length, ms) : -1;
}

int CNetIOPortI::StreamRecv(LibSocket::OvTcpStream& stream, char* buffer, int size, int ms)
{
    CSocketUse use(*this);
    return use ? stream.Recv(buffer, size, ms) : -1;
}

CTcpClient::CTcpClient() : m_remote(LibSocket::DefaultAddress()) {}

CTcpClient::~CTcpClient()
{
    Close();
}

bool CTcpClient::Connect(const std::string& ip, int port)
{
    std::lock_guard<std::mutex> open(m_openMutex);
    const sockaddr_in remote = LibSocket::MakeAddress(ip, port);
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_socket.IsValid()) {
            LibSocket::SetLastSocketError(kAlreadyConnectedError);
            return false;
        }
        m_remote = remote;
    }
    // The connect may take a while; the port takes the socket only once it is connected.
    // Meanwhile a Close may shut the socket down, which ends the attempt.
    LibSocket::OvTcpSocket socket;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_cancelConnect || m_aborted) {
            LibSocket::SetLastSocketError(kInterruptedError);
            return false;
        }
        if (!socket.Create())
            return false;
        m_connecting = socket;
    }
    const bool connected = socket.Connect(remote);
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_connecting = LibSocket::OvTcpSocket();
        const bool givenUp = m_cancelConnect || m_aborted;
        if (givenUp)
            LibSocket::SetLastSocketError(kInterruptedError);
        if (!connected || givenUp) {
            socket.Close();
            return false;
        }
        m_socket = socket;
    }
    if (StartReader())
        return true;
    CloseSocket();
    return false;
}

void CTcpClient::Abort(bool abort)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_aborted = abort;
    if (abort)
        m_connecting.Shutdown();
}

std::string CTcpClient::GetName() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return LibSocket::AddressText(m_remote);
}

void CTcpClient::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_cancelConnect = true;
        m_connecting.Shutdown();
    }
    std::lock_guard<std::mutex> open(m_openMutex);
    CloseSocket();
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_cancelConnect = false;
}

int CTcpClient::WriteRaw(const char* data, int length, int ms)
{
    return StreamSend(m_socket, data, length, ms);
}

int CTcpClient::WriteAll(const char* data, int length, int ms, const std::function<bool()>& keepGoing)
{
    int written = -1;
    {
        CSocketUse use(*this);
        if (use)
            written = m_socket.SendAll(data, length, ms, keepGoing);
    }
    if (written > 0)
        NotifyListeners(data, written, true);
    return written;
}

int CTcpClient::ReadRaw(char* buffer, int size, int ms)
{
    return StreamRecv(m_socket, buffer, size, ms);
}

std::string CTcpClient::GetErrorText()
{
    return LibSocket::LastSocketErrorText();
}

CUdpClient::CUdpClient() : m_local(LibSocket::DefaultAddress()), m_remote(LibSocket::DefaultAddress()) {}

CUdpClient::~CUdpClient()
{
    Close();
}

bool CUdpClient::Open(const std::string& localIp, int localPort, const std::string& remoteIp, int remotePort)
{
    std::lock_guard<std::mutex> open(m_openMutex);
    const sockaddr_in local = LibSocket::MakeAddress(localIp, localPort);
    {
        CSocketUse use(*this);
        if (!use || IsOpenRaw() || !m_socket.Bind(local))
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_local = local;
        m_remote = LibSocket::MakeAddress(remoteIp, remotePort);
    }
    if (StartReader())
        return true;
    CloseSocket();
    return false;
}

std::string CUdpClient::GetName() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return LibSocket::AddressText(m_local);
}

sockaddr_in CUdpClient::GetLocalAddress() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    sockaddr_in address = m_local;
    if (m_socket.IsValid())
        m_socket.GetLocalAddress(&address);
    return address;
}

void CUdpClient::Close()
{
    std::lock_guard<std::mutex> open(m_openMutex);
    CloseSocket();
}

int CUdpClient::WriteRaw(const char* data, int length, int ms)
{
    CSocketUse use(*this);
    if (!use)
        return -1;
    sockaddr_in remote;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        remote = m_remote;
    }
    return m_socket.SendTo(data, length, remote, ms);
}

int CUdpClient::ReadRaw(char* buffer, int size, int ms)
{
    CSocketUse use(*this);
    if (!use)
        return -1;
    sockaddr_in source = LibSocket::DefaultAddress();
    const int count = m_socket.RecvFrom(buffer, size, &source, ms);
    if (count <= 0)
        return count;
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // Only the remote host may feed the port, from whatever port it sends.
    return source.sin_addr.s_addr == m_remote.sin_addr.s_addr ? count : 0;
}

CTcpStream::CTcpStream(const LibSocket::OvTcpStream& stream, bool readerless)
    : CNetIOPortI(readerless), m_stream(stream)
{
    StartReader();
}

CTcpStream::~CTcpStream()
{
    Close();
}

std::string CTcpStream::GetName() const
{
    return LibSocket::AddressText(m_stream.GetPeerAddress());
}

void CTcpStream::Close()
{
    std::lock_guard<std::mutex> open(m_openMutex);
    CloseSocket();
}

int CTcpStream::WriteRaw(const char* data, int length, int ms)
{
    return StreamSend(m_stream, data, length, ms);
}

int CTcpStream::ReadRaw(char* buffer, int size, int ms)
{
    return StreamRecv(m_stream, buffer, size, ms);
}

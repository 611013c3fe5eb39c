/*
 * Wraps a socket handle in TCP stream, listener and client objects and in a UDP socket. Most calls
 * wait for readiness when ms is not negative, then make one handle call. A result above 0 from
 * Wait means ready, 0 means the time ran out and is returned as is, and below 0 means failure.
 * InitWinsock only records a flag that IsWinsockStarted reads.
 */
#include "Tool/Socket/ovsocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace LibSocket {

namespace {

// Values compared with or stored as the last socket error, for a call that would block and for a
// time-out.
constexpr int32_t kWouldBlockError = 10035;
constexpr int32_t kTimedOutError = 10060;

std::atomic<bool> g_winsockStarted{false};

}  // namespace

void InitWinsock()
{
    g_winsockStarted.store(true, std::memory_order_release);
}

bool IsWinsockStarted()
{
    return g_winsockStarted.load(std::memory_order_acquire);
}

sockaddr_in DefaultAddress()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 3000 on any interface; it is a stream's peer until Attach or Connect sets a real one.
    address.sin_port = htons(3000);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return address;
}

sockaddr_in MakeAddress(const std::string& ip, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is cut to 16 bits, so 70000 becomes 4464.
    address.sin_port = htons(uint16_t(port));
    if (inet_aton(ip.c_str(), &address.sin_addr) == 0)
        address.sin_addr.s_addr = INADDR_NONE;
    return address;
}

std::string AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

std::string ListenErrorText(const sockaddr_in& local)
{
    return AddressText(local) + ", " + LastSocketErrorText();
}

bool CSocketIO::GetLocalAddress(sockaddr_in* address) const
{
    if (!m_handle.IsValid())
        return false;
    socklen_t length = sizeof *address;
    return ::getsockname(m_handle.GetSocket(), reinterpret_cast<sockaddr*>(address), &length) == 0;
}

OvTcpStream::OvTcpStream() : m_peer(DefaultAddress()) {}

void OvTcpStream::Attach(SocketValue socket, const sockaddr_in& peer)
{
    m_handle = SocketHandle(socket);
    m_peer = peer;
}

int OvTcpStream::Send(const char* data, int n, int ms)
{
    // With negative ms, the send is tried at once without waiting.
    if (ms >= 0) {
        const int ready = m_handle.Wait(POLLOUT, ms);
        if (ready <= 0)
            return ready;
    }
    return m_handle.Send(data, n);
}

int OvTcpStream::SendAll(const char* data, int n, int ms, const std::function<bool()>& keepGoing)
{
    using Clock = std::chrono::steady_clock;
    // With negative ms the deadline is never read, and each wait uses the full slice.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    // Sent at once while the socket has room; only what does not fit waits for room.
    int sent = 0;
    while (sent < n) {
        const int part = m_handle.Send(data + sent, n - sent, false);
        if (part < 0)
            return -1;
        sent += part;
        if (sent >= n)
            break;
        // Polled between waits, so a stop is seen at most one slice late.
        if (keepGoing && !keepGoing())
            return -1;
        int slice = kSendSliceMs;
        if (ms >= 0) {
            // Rounded up, so 0.3 ms left still gets a 1 ms wait instead of a time-out.
            const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                SetLastSocketError(kTimedOutError);
                return -1;
            }
            slice = int(std::min<int64_t>(left, kSendSliceMs));
        }
        // A wait that times out just loops back to try the send again; only a failure ends the
        // call.
        if (m_handle.Wait(POLLOUT, slice) < 0)
            return -1;
    }
    return sent;
}

int OvTcpStream::Recv(char* buffer, int size, int ms)
{
    if (ms >= 0) {
        const int ready = m_handle.Wait(POLLIN, ms);
        if (ready <= 0)
            return ready;
    }
    return m_handle.Recv(buffer, size);
}

bool OvTcpListen::Listen(const sockaddr_in& local)
{
    if (m_handle.IsValid())
        return false;
    if (!m_handle.Create(AF_INET, SOCK_STREAM, IPPROTO_TCP))
        return false;
    // The listener never blocks in accept: a connection that is gone before it is taken
    // must not hold up a thread that has to notice a stop.
    if (m_handle.SetReuseAddress() && m_handle.SetNonBlocking(true) && m_handle.Bind(local) &&
        m_handle.Listen())
        return true;
    // Closing on any failed step lets a later Listen start afresh.
    m_handle.Close();
    return false;
}

bool OvTcpListen::Accept(OvTcpStream& stream, int ms)
{
    for (;;) {
        const int ready = m_handle.Wait(POLLIN, ms);
        if (ready == 0)
            SetLastSocketError(kTimedOutError);
        if (ready <= 0)
            return false;
        sockaddr_in peer = DefaultAddress();
        const SocketValue socket = m_handle.Accept(&peer);
        if (socket != kInvalidSocket) {
            stream.Attach(socket, peer);
            return true;
        }
        // Retries only with no time limit when the connection vanished between poll and accept;
        // with a limit, a single attempt is made.
        if (ms >= 0 || GetLastSocketError() != kWouldBlockError)
            return false;
    }
}

bool OvTcpSocket::Create()
{
    return !m_handle.IsValid() && m_handle.Create(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

bool OvTcpSocket::Connect(const sockaddr_in& remote, int timeoutMs)
{
    // Only a socket created here is closed on failure; one made earlier by Create stays open.
    const bool created = !m_handle.IsValid();
    if (m_connected || (created && !Create()))
        return false;
    if (m_handle.IsShutDown() || !m_handle.Connect(remote, timeoutMs)) {
        if (created)
            m_handle.Close();
        return false;
    }
    m_connected = true;
    m_peer = remote;
    return true;
}

OvUdpSocket::OvUdpSocket()
{
    // A failed create leaves the handle invalid, so Bind then returns false.
    m_handle.Create(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}

bool OvUdpSocket::Bind(const sockaddr_in& local)
{
    if (!m_handle.IsValid())
        return false;
    return m_handle.Bind(local);
}

int OvUdpSocket::SendTo(const char* data, int n, const sockaddr_in& destination, int ms)
{
    if (ms >= 0) {
        const int ready = m_handle.Wait(POLLOUT, ms);
        if (ready <= 0)
            return ready;
    }
    return m_handle.SendTo(data, n, destination);
}

int OvUdpSocket::RecvFrom(char* buffer, int size, sockaddr_in* source, int ms)
{
    if (ms >= 0) {
        const int ready = m_handle.Wait(POLLIN, ms);
        if (ready <= 0)
            return ready;
    }
    return m_handle.RecvFrom(buffer, size, source);
}

}  // namespace LibSocket

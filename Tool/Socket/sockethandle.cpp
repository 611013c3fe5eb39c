/*
 * Wraps a socket descriptor in a reference-counted counter_socket shared by every copy of a
 * SocketHandle, and makes each socket call on it in the same pattern: Usable checks the handle
 * first, a call interrupted by a signal (EINTR) is repeated, and any other failure records its
 * Winsock code as the thread's last socket error. Shutdown and Close act on the shared counter, so
 * they reach every copy at once. Waits go through PollOne, which keeps the caller's time limit
 * across interruptions.
 */
#include "Tool/Socket/sockethandle.h"

#include "Tool/Socket/socketerror.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace LibSocket {

namespace {

constexpr int32_t kShutdownError = 10058;
constexpr int32_t kNotSocketError = 10038;

// Fail and Failed must run right after the failing call, before anything else can change errno.
int Fail()
{
    RecordSocketErrno(errno);
    return -1;
}

bool Failed()
{
    RecordSocketErrno(errno);
    return false;
}

// poll on one descriptor, resumed after a signal with the time that is left.
int PollOne(int fd, short events, int ms)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a signal does not restart the full wait: with ms 100 and a
    // signal after 59.7 ms, the next poll gets ceil(40.3) = 41 ms. Rounding up keeps the wait from
    // ending early; a negative ms leaves left at -1, poll's wait without limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int left = -1;
        if (ms >= 0) {
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            left = rest.count() > 0 ? int(rest.count()) : 0;
        }
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, left);
        if (result >= 0)
            return result;
        if (errno != EINTR)
            return Fail();
    }
}

}  // namespace

void counter_socket::CloseResource()
{
    if (m_value != kInvalidSocket)
        ::close(m_value);
    // Marking the value invalid turns every sharer's IsValid false, and a second call closes
    // nothing.
    m_value = kInvalidSocket;
}

void counter_socket::Shutdown()
{
    // The flag is stored before the shutdown, so a thread it wakes reads true (release here,
    // acquire in IsShutDown) and can tell a shutdown from a peer's close.
    m_shutDown.store(true, std::memory_order_release);
    if (m_value != kInvalidSocket)
        ::shutdown(m_value, SHUT_RDWR);
}

SocketHandle::SocketHandle(SocketValue socket)
{
    if (socket != kInvalidSocket)
        m_counter = new counter_socket(socket);
}

SocketHandle::SocketHandle(const SocketHandle& other) : m_counter(other.m_counter)
{
    if (m_counter != nullptr)
        m_counter->AddRef();
}

SocketHandle& SocketHandle::operator=(const SocketHandle& other)
{
    // Adding the reference before releasing keeps a self-assignment from freeing the counter it is
    // about to hold.
    if (other.m_counter != nullptr)
        other.m_counter->AddRef();
    Release();
    m_counter = other.m_counter;
    return *this;
}

SocketHandle::~SocketHandle()
{
    Release();
}

void SocketHandle::Release()
{
    if (m_counter == nullptr)
        return;
    OvLib::counter_base* counter = m_counter;
    // Cleared before the release, so the handle never points at a counter that may already be
    // freed.
    m_counter = nullptr;
    OvLib::ReleaseCounter(counter);
}

bool SocketHandle::IsValid() const
{
    return m_counter != nullptr && m_counter->GetValue() != kInvalidSocket;
}

SocketValue SocketHandle::GetSocket() const
{
    return m_counter != nullptr ? m_counter->GetValue() : kInvalidSocket;
}

bool SocketHandle::Create(int family, int type, int protocol)
{
    const SocketValue socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
    // errno is saved before Release, whose close of a last reference may change it.
    const int error = errno;
    Release();
    if (socket == kInvalidSocket) {
        RecordSocketErrno(error);
        return false;
    }
    m_counter = new counter_socket(socket);
    return true;
}

void SocketHandle::Close()
{
    if (!IsValid())
        return;
    // Closing through the counter invalidates the descriptor for all copies; then this handle
    // drops its reference.
    m_counter->CloseResource();
    Release();
}

void SocketHandle::Shutdown()
{
    if (IsValid())
        m_counter->Shutdown();
}

bool SocketHandle::IsShutDown() const
{
    return m_counter != nullptr && m_counter->IsShutDown();
}

bool SocketHandle::Usable() const
{
    if (!IsValid()) {
        SetLastSocketError(kNotSocketError);
        return false;
    }
    if (m_counter->IsShutDown()) {
        SetLastSocketError(kShutdownError);
        return false;
    }
    return true;
}

bool SocketHandle::SetNonBlocking(bool on)
{
    if (!Usable())
        return false;
    const int fd = GetSocket();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return Failed();
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0)
        return Failed();
    return true;
}

bool SocketHandle::SetReuseAddress()
{
    const int on = 1;
    if (!Usable())
        return false;
    if (::setsockopt(GetSocket(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        return Failed();
    return true;
}

bool SocketHandle::SetNoDelay()
{
    const int on = 1;
    if (!Usable())
        return false;
    if (::setsockopt(GetSocket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0)
        return Failed();
    return true;
}

bool SocketHandle::Bind(const sockaddr_in& address)
{
    if (!Usable())
        return false;
    if (::bind(GetSocket(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return Failed();
    return true;
}

bool SocketHandle::Listen()
{
    if (!Usable())
        return false;
    // The system's longest backlog: a burst of masters connecting at once is not dropped.
    if (::listen(GetSocket(), SOMAXCONN) < 0)
        return Failed();
    return true;
}

SocketValue SocketHandle::Accept(sockaddr_in* peer)
{
    if (!Usable())
        return kInvalidSocket;
    // accept4 sets close-on-exec in the same call, so no child process started in between inherits
    // the new socket.
    for (;;) {
        socklen_t length = sizeof *peer;
        const SocketValue socket =
            ::accept4(GetSocket(), reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
        if (socket != kInvalidSocket)
            return socket;
        if (errno != EINTR)
            return Fail();
    }
}

bool SocketHandle::Connect(const sockaddr_in& address, int timeoutMs)
{
    // The connect runs non-blocking so the wait below can be bounded by timeoutMs; success
    // restores blocking mode.
    if (!Usable() || !SetNonBlocking(true))
        return false;
    const int fd = GetSocket();
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        error = errno;
        // An interrupted connect goes on in the background like a non-blocking one.
        if (error == EINPROGRESS || error == EINTR) {
            const int ready = PollOne(fd, POLLOUT, timeoutMs);
            // A time-out records ETIMEDOUT, which the table turns into 10060.
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0) {
                error = errno;
            } else {
                // POLLOUT only says the attempt ended; SO_ERROR holds its outcome, 0 when
                // connected.
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
                    error = errno;
            }
        }
    }
    if (error != 0) {
        RecordSocketErrno(error);
        return false;
    }
    return SetNonBlocking(false);
}

int SocketHandle::Send(const char* data, int n, bool wait)
{
    if (!Usable())
        return -1;
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const int flags = MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT);
    for (;;) {
        const ssize_t sent = ::send(GetSocket(), data, size_t(n < 0 ? 0 : n), flags);
        if (sent >= 0)
            return int(sent);
        // Without wait a full buffer is not an error: 0 tells the caller nothing went.
        if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (errno != EINTR)
            return Fail();
    }
}

int SocketHandle::Recv(char* buffer, int size)
{
    if (!Usable())
        return -1;
    // Checked after Usable, so a zero or negative size on an unusable handle still gives -1.
    if (size <= 0)
        return 0;
    for (;;) {
        const ssize_t received = ::recv(GetSocket(), buffer, size_t(size), 0);
        if (received > 0)
            return int(received);
        if (received == 0) {
            // The peer closed the connection, or a shutdown woke us.
            if (m_counter->IsShutDown())
                SetLastSocketError(kShutdownError);
            return -1;
        }
        if (errno != EINTR)
            return Fail();
    }
}

int SocketHandle::SendTo(const char* data, int n, const sockaddr_in& destination)
{
    // An invalid handle gives 0 here, not -1; only a shut-down socket reaches -1 through Usable.
    if (!IsValid()) {
        SetLastSocketError(kNotSocketError);
        return 0;
    }
    if (!Usable())
        return -1;
    for (;;) {
        const ssize_t sent = ::sendto(GetSocket(), data, size_t(n < 0 ? 0 : n), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        if (sent >= 0)
            return int(sent);
        if (errno != EINTR)
            return Fail();
    }
}

int SocketHandle::RecvFrom(char* buffer, int size, sockaddr_in* source)
{
    if (!Usable())
        return -1;
    for (;;) {
        socklen_t length = sizeof *source;
        const ssize_t received = ::recvfrom(GetSocket(), buffer, size_t(size < 0 ? 0 : size), 0,
                                            reinterpret_cast<sockaddr*>(source), &length);
        if (received >= 0) {
            // A shutdown wakes a blocked receive with an empty result.
            if (m_counter->IsShutDown()) {
                SetLastSocketError(kShutdownError);
                return -1;
            }
            return int(received);
        }
        if (errno != EINTR)
            return Fail();
    }
}

int SocketHandle::Wait(short events, int ms) const
{
    if (!Usable())
        return -1;
    return PollOne(GetSocket(), events, ms);
}

bool SocketHandle::HasPeerClosed() const
{
    // The peer's close shows as POLLRDHUP; a failed connection as POLLHUP or POLLERR,
    // which poll reports whatever was asked for.
    return Wait(POLLRDHUP, 0) > 0;
}

int SocketHandle::GetUnreadCount() const
{
    if (!Usable())
        return -1;
    int count = 0;
    if (::ioctl(GetSocket(), FIONREAD, &count) < 0)
        return Fail();
    return count;
}

}  // namespace LibSocket

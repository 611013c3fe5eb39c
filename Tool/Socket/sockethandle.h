// One socket shared by reference count, and the socket calls the ports make on it.
#pragma once

#include "Tool/Socket/counter.h"

#include <netinet/in.h>

#include <atomic>

namespace LibSocket {

using SocketValue = int;
inline constexpr SocketValue kInvalidSocket = -1;

// Owns one socket descriptor; the last reference closes it.
class counter_socket : public OvLib::counter_base_template<SocketValue> {
public:
    explicit counter_socket(SocketValue socket) : counter_base_template(socket) {}

    void CloseResource() override;
    // Shuts both directions down: every thread blocked on the socket wakes up and every
    // later operation fails, while the descriptor stays open until the last release.
    void Shutdown();
    bool IsShutDown() const { return m_shutDown.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_shutDown{false};
};

// A handle to a shared socket. Copies share the socket; a handle is valid while it holds
// a socket descriptor (0 included).
class SocketHandle {
public:
    explicit SocketHandle(SocketValue socket = kInvalidSocket);
    SocketHandle(const SocketHandle& other);
    SocketHandle& operator=(const SocketHandle& other);
    ~SocketHandle();

    void Release();
    bool IsValid() const;
    SocketValue GetSocket() const;

    // A new close-on-exec socket replaces the held one; false (holding nothing) on failure.
    bool Create(int family, int type, int protocol);
    // Closes the socket for every sharer and lets go of it.
    void Close();
    // Wakes every thread blocked on the socket; see counter_socket::Shutdown.
    void Shutdown();
    bool IsShutDown() const;
    bool SetNonBlocking(bool on);
    bool SetReuseAddress();
    // Sends each write at once instead of gathering small writes (TCP_NODELAY).
    bool SetNoDelay();

    bool Bind(const sockaddr_in& address);
    bool Listen();
    // The accepted close-on-exec socket, or kInvalidSocket.
    SocketValue Accept(sockaddr_in* peer);
    // Connects within timeoutMs (no limit when negative); false with the last socket error
    // set on failure, 10060 when the time ran out.
    bool Connect(const sockaddr_in& address, int timeoutMs);
    // -1 when not valid or on an error; otherwise the bytes sent. Without wait, only what
    // fits at once is sent (0 when nothing does) and the call never blocks.
    int Send(const char* data, int n, bool wait = true);
    // -1 when not valid, on an error and when the peer has closed; otherwise the bytes received.
    int Recv(char* buffer, int size);
    // 0 when not valid; -1 on an error; otherwise the bytes sent.
    int SendTo(const char* data, int n, const sockaddr_in& destination);
    // -1 when not valid, on an error and after a shutdown; otherwise the datagram's length.
    int RecvFrom(char* buffer, int size, sockaddr_in* source);

    // Waits up to ms (no limit when negative) for one of the poll events: 1 when the
    // socket is ready (or has failed), 0 on time-out, -1 on an error.
    int Wait(short events, int ms) const;
    // The socket shows, without waiting, that the peer has closed its side of the
    // connection or that the connection failed; false once it was shut down here.
    bool HasPeerClosed() const;
    // The octets received and not yet read (FIONREAD); -1 when not usable or on an error.
    int GetUnreadCount() const;

private:
    // False, with the last socket error set, when the handle has no usable socket.
    bool Usable() const;

    counter_socket* m_counter = nullptr;
};

}  // namespace LibSocket

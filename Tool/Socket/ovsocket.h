// IPv4 TCP and UDP sockets for the network ports: a listener, an accepted or connected
// stream and a datagram socket. Every wait takes a time-out in milliseconds (negative:
// no limit) so that the readers using them can bound each step; Shutdown wakes a
// thread blocked in any of them at once.
#pragma once

#include "Tool/Socket/socketerror.h"
#include "Tool/Socket/sockethandle.h"

#include <netinet/in.h>

#include <functional>
#include <string>

namespace LibSocket {

// How long a TCP connect may take before it fails with 10060.
inline constexpr int kConnectTimeoutMs = 20000;
// The longest single wait of SendAll.
inline constexpr int kSendSliceMs = 100;

// Sockets need no start-up here; this only records that it was asked for once.
void InitWinsock();
bool IsWinsockStarted();

// AF_INET, port 3000, any address: where every address record starts.
sockaddr_in DefaultAddress();
// The address of a dotted-decimal text (the standard parser: text it cannot read gives
// 255.255.255.255) and a port in host order.
sockaddr_in MakeAddress(const std::string& ip, int port);
// "%s:%d": the dotted-decimal address and the port in host order.
std::string AddressText(const sockaddr_in& address);
// Why a listen on the address failed: the address text, then the last socket error.
std::string ListenErrorText(const sockaddr_in& local);

class CSocketIO {
public:
    CSocketIO() = default;
    CSocketIO(const CSocketIO&) = default;
    CSocketIO& operator=(const CSocketIO&) = default;
    virtual ~CSocketIO() = default;

    SocketHandle& GetHandle() { return m_handle; }
    const SocketHandle& GetHandle() const { return m_handle; }
    bool IsValid() const { return m_handle.IsValid(); }
    // Closes the socket; a thread still blocked on it must be woken by Shutdown and
    // gone before.
    void Close() { m_handle.Close(); }
    // Wakes every thread blocked on the socket; they and all later calls fail.
    void Shutdown() { m_handle.Shutdown(); }
    // The address the socket is bound to (its ephemeral port, say).
    bool GetLocalAddress(sockaddr_in* address) const;

protected:
    SocketHandle m_handle;
};

// A connected TCP stream; copies share the connection.
class OvTcpStream : public CSocketIO {
public:
    OvTcpStream();

    // The stream takes over an accepted socket and its peer's address.
    void Attach(SocketValue socket, const sockaddr_in& peer);
    // Waits up to ms for room, then sends: 0 on time-out, -1 on an error, else the bytes sent.
    int Send(const char* data, int n, int ms);
    // Sends all n octets within ms (no limit when negative), a partial send continued and
    // no send blocking: n, or -1 on an error, when the time ran out (10060) or when
    // keepGoing, asked at least every kSendSliceMs, said no.
    int SendAll(const char* data, int n, int ms, const std::function<bool()>& keepGoing = {});
    // Waits up to ms for data, then receives: 0 on time-out, -1 on an error or when the
    // peer has closed, else the bytes received.
    int Recv(char* buffer, int size, int ms);
    sockaddr_in GetPeerAddress() const { return m_peer; }

protected:
    sockaddr_in m_peer;
};

class OvTcpListen : public CSocketIO {
public:
    // Listens (backlog SOMAXCONN, address reuse on) on the local address; false when already
    // listening or when bind or listen fails.
    bool Listen(const sockaddr_in& local);
    // Waits up to ms for a connection and attaches it to the stream; false on time-out
    // (the last socket error then 10060), on an error and after a shutdown.
    bool Accept(OvTcpStream& stream, int ms);
};

class OvTcpSocket : public OvTcpStream {
public:
    // Makes the socket a Connect then uses, so that another thread can shut it down
    // while it connects; false when there is one already or on failure.
    bool Create();
    // Connects the socket of Create, or a new one, within timeoutMs; false when already
    // connected or on failure (the last socket error says why). A failure closes a new
    // socket; the socket of Create is left to its maker, who may share it.
    bool Connect(const sockaddr_in& remote, int timeoutMs = kConnectTimeoutMs);

private:
    bool m_connected = false;
};

// A UDP socket, created with the object.
class OvUdpSocket : public CSocketIO {
public:
    OvUdpSocket();

    // False when the socket is closed or the bind fails.
    bool Bind(const sockaddr_in& local);
    // Waits up to ms for room, then sends: 0 on time-out or without a socket, -1 on an
    // error, else the bytes sent.
    int SendTo(const char* data, int n, const sockaddr_in& destination, int ms);
    // Waits up to ms for a datagram, then receives it with its source: 0 on time-out,
    // -1 on an error or after a shutdown, else the datagram's length.
    int RecvFrom(char* buffer, int size, sockaddr_in* source, int ms);
};

}  // namespace LibSocket

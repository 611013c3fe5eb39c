// Helpers of the tests that capture live on the loopback adapter: where it is in the
// adapter list, whether capture is permitted here, and plain TCP sockets for the stations.
#pragma once

#include "Tool/Capture/captureparam.h"
#include "Tool/Capture/netcapture.h"
#include "Tool/Socket/ovsocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace CaptureTest {

// The position of the named adapter in the adapter option list.
inline std::optional<int32_t> AdapterPosition(const std::string& name)
{
    CNetCapture::GetAdapterOptions();
    for (int32_t n = 1;; ++n) {
        const std::optional<SAdapter> adapter = CNetCapture::FindAdapter(n);
        if (!adapter)
            return std::nullopt;
        if (adapter->m_name == name)
            return n - 1;
    }
}

// Why capture on the loopback adapter is not possible here; empty when it is.
inline std::string CaptureRefused()
{
    const std::optional<int32_t> lo = AdapterPosition("lo");
    if (!lo)
        return "no loopback adapter is listed";
    CNetCapture net;
    const std::optional<SAdapter> adapter = CNetCapture::FindAdapter(*lo + 1);
    return net.OpenAdapter(adapter ? &*adapter : nullptr) ? std::string() : net.GetError();
}

// Network settings that watch a client at 127.0.0.1 talking to the server socket at
// 127.0.0.2 on the port given. The filter passes only the segments to and from that
// socket: tests run side by side on the loopback adapter, and another test's connection
// may use the same port number on 127.0.0.1, which the stations' addresses and the port
// alone would take in.
inline void WatchLoopbackPair(SCaptureParam& settings, int serverPort)
{
    settings.m_type = kCaptureNetwork;
    settings.m_masterIp = "127.0.0.1";
    settings.m_slaveIp = "127.0.0.2";
    settings.m_port = serverPort;
    const std::string port = std::to_string(serverPort);
    settings.m_filter = "tcp and ((src host 127.0.0.1 and dst host 127.0.0.2 and dst port " + port
        + ") or (src host 127.0.0.2 and src port " + port + " and dst host 127.0.0.1))";
}

class Socket {
public:
    Socket() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Fd() const { return m_fd; }
    bool Bind(const char* address)
    {
        sockaddr_in local = LibSocket::MakeAddress(address, 0);
        return bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    bool Connect(const char* address, int port)
    {
        sockaddr_in remote = LibSocket::MakeAddress(address, port);
        return connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    int Port() const
    {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
        return ntohs(local.sin_port);
    }
    bool Send(const std::string& bytes) const
    {
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

private:
    int m_fd;
};

}  // namespace CaptureTest

// A loopback listener that never accepts and whose accept queue is full: the kernel
// drops every further SYN, so a connect to it neither succeeds nor fails until its own
// time-out. The stand-in for an unreachable outstation.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

class CFullBacklogListener {
public:
    // fillers: connections made at once; with none, the first connect of the test is
    // taken into the queue (it completes) and fills it.
    explicit CFullBacklogListener(int fillers = kFillers)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Fill the accept queue; the connects that stay pending are ours only to close.
        for (int i = 0; i < fillers; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~CFullBacklogListener()
    {
        for (int filler : m_fillers)
            ::close(filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    CFullBacklogListener(const CFullBacklogListener&) = delete;
    CFullBacklogListener& operator=(const CFullBacklogListener&) = delete;

    // 0 when the listener could not be made.
    int GetPort() const { return m_port; }

private:
    static constexpr int kFillers = 4;
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

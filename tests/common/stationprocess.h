// A station in a process of its own (a program built on tests/common/stationserve.h), seen
// from the test: started with its arguments, asked for its state line by line; and plain
// loopback sockets for the peers that talk to it.
#pragma once

#include "tests/common/lineprocess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class CStationProcess {
public:
    struct State {
        double cpu = 0;
        int descriptors = 0;
        int threads = 0;
        int sessions = 0;
        int opened = 0;
        int closed = 0;
    };

    CStationProcess(const std::string& program, const std::string& name, const std::vector<std::string>& arguments)
        : m_process(program, name, arguments), m_first(m_process.ReadLine())
    {
    }
    ~CStationProcess()
    {
        // The end of its input stops the station.
        const int status = m_process.Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the station ended with " << status;
    }
    CStationProcess(const CStationProcess&) = delete;
    CStationProcess& operator=(const CStationProcess&) = delete;

    bool Ready() const { return m_first == "ready"; }
    const std::string& FirstLine() const { return m_first; }

    State GetState()
    {
        State state;
        std::istringstream(m_process.Ask("state")) >> state.cpu >> state.descriptors >> state.threads >>
            state.sessions >> state.opened >> state.closed;
        return state;
    }
    bool Resume() { return m_process.Ask("resume") == "ok"; }

    // Asks for the state every 50 ms until it satisfies the condition, within the limit.
    bool WaitForState(const std::function<bool(const State&)>& condition, State& last,
                      std::chrono::seconds limit = std::chrono::seconds(120))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            last = GetState();
            if (condition(last))
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The processor time the station takes over the period, asked only at its ends.
    double CpuOver(std::chrono::milliseconds period)
    {
        const double before = GetState().cpu;
        std::this_thread::sleep_for(period);
        return GetState().cpu - before;
    }

private:
    CLineProcess m_process;
    std::string m_first;
};

inline std::ostream& operator<<(std::ostream& out, const CStationProcess::State& state)
{
    return out << "cpu " << state.cpu << " s, " << state.descriptors << " descriptors, " << state.threads
               << " threads, " << state.sessions << " sessions, " << state.opened << " opened, " << state.closed
               << " closed";
}

namespace StationPeer {

using Bytes = std::vector<uint8_t>;

// A socket connected to the loopback port, or -1.
inline int ConnectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

inline bool SendAll(int fd, const Bytes& octets)
{
    return send(fd, octets.data(), octets.size(), MSG_NOSIGNAL) == ssize_t(octets.size());
}

// Waits up to ms for octets on the socket: how many came, 0 on time-out or close.
inline int AwaitOctets(int fd, int ms, Bytes* octets = nullptr)
{
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0)
        return 0;
    uint8_t buffer[256];
    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0)
        return 0;
    if (octets != nullptr)
        octets->assign(buffer, buffer + count);
    return int(count);
}

// Peers that connect to a station under a limit of its descriptors and send nothing, more
// than it may accept: once (nearly) every descriptor it may have is taken, the station's
// processor time over the period; then the first leaving peers close, and the station
// takes the rest. Closes the peers when it goes; the last one was accepted last of all.
class CPeersAtTheLimit {
public:
    CPeersAtTheLimit(CStationProcess& station, int port, int limit, int peers, int leaving,
                     std::chrono::milliseconds period)
    {
        Run(station, port, limit, peers, leaving, period);
    }
    ~CPeersAtTheLimit()
    {
        for (const int fd : m_peers) {
            if (fd >= 0)
                close(fd);
        }
    }
    CPeersAtTheLimit(const CPeersAtTheLimit&) = delete;
    CPeersAtTheLimit& operator=(const CPeersAtTheLimit&) = delete;

    // The processor time at the limit; negative when the limit was never reached.
    double Cpu() const { return m_cpu; }
    // The rest were all accepted, and the last peer with them.
    bool Served() const { return m_served; }
    int Last() const { return m_peers.empty() ? -1 : m_peers.back(); }

private:
    void Run(CStationProcess& station, int port, int limit, int peers, int leaving, std::chrono::milliseconds period)
    {
        for (int peer = 0; peer < peers; ++peer) {
            m_peers.push_back(ConnectTo(port));
            ASSERT_GE(m_peers.back(), 0) << peer;
        }
        constexpr int kSpare = 4;
        CStationProcess::State state;
        ASSERT_TRUE(station.WaitForState(
            [&](const CStationProcess::State& s) { return s.descriptors >= limit - kSpare; }, state))
            << state;
        m_cpu = station.CpuOver(period);
        for (int peer = 0; peer < leaving; ++peer) {
            close(m_peers[size_t(peer)]);
            m_peers[size_t(peer)] = -1;
        }
        m_served = station.WaitForState(
            [&](const CStationProcess::State& s) { return s.opened == peers && s.sessions == peers - leaving; }, state);
        EXPECT_TRUE(m_served) << state;
    }

    std::vector<int> m_peers;
    double m_cpu = -1;
    bool m_served = false;
};

}  // namespace StationPeer

// Benchmark peer: many IEC 60870-5-101 controlled stations on unbalanced links, each over
// a TCP connection of its own to a controlling station's server, all served by one thread.
// Written from the standards, not from our own 101 code.
// - Frames: FT1.2 of IEC 60870-5-1 (fixed length 10H C A CS 16H, variable length
//   68H L L 68H C A ASDU CS 16H, L counting C, A and the ASDU, CS their sum modulo 256).
//   A frame that breaks these rules, or a secondary frame, fails the run.
// - Link: the secondary station of IEC 60870-5-2, unbalanced: status of link to a request
//   of it, a positive confirmation to a reset of remote link and to SEND/CONFIRM, user data
//   or "no data" to requests of class 1 and class 2, ACD while class 1 data waits.
// - Application: each activation of IEC 60870-5-101 is confirmed with its mirror (cause 7)
//   as class 1 data, an interrogation also terminated (cause 10); a delay transmission
//   (cause 3) is taken without answer.
// Every request with a valid frame count (FCV 1) is a poll: its time is kept per station,
// so that the benchmark can tell how often the controlling station polls each one.
#pragma once

#include "bench/benchsetup.h"
#include "tests/common/ft12wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace BenchPeer {

class CScripted101Outstations {
public:
    using Clock = std::chrono::steady_clock;

    // count stations of the link address, each connecting to the loopback port.
    CScripted101Outstations(int port, int count, uint32_t linkAddress) : m_linkAddress(linkAddress)
    {
        for (int i = 0; i < count; ++i) {
            auto station = std::make_unique<Station>();
            station->m_fd = BenchSetup::ConnectLoopback(port);
            if (station->m_fd < 0) {
                Fail("connect failed");
                break;
            }
            m_stations.push_back(std::move(station));
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~CScripted101Outstations()
    {
        m_stop = true;
        m_thread.join();
        for (const std::unique_ptr<Station>& station : m_stations)
            close(station->m_fd);
    }
    CScripted101Outstations(const CScripted101Outstations&) = delete;
    CScripted101Outstations& operator=(const CScripted101Outstations&) = delete;

    int GetCount() const { return int(m_stations.size()); }
    std::string GetError()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }
    // The times between each station's polls from `from` on, in milliseconds, all stations
    // together; and, per station, the polls since then.
    void GetPollGaps(Clock::time_point from, std::vector<double>& gaps, std::vector<size_t>& polls)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        gaps.clear();
        polls.clear();
        for (const std::unique_ptr<Station>& station : m_stations) {
            size_t count = 0;
            const Clock::time_point* previous = nullptr;
            for (const Clock::time_point& at : station->m_polls) {
                if (at < from)
                    continue;
                ++count;
                if (previous != nullptr)
                    gaps.push_back(std::chrono::duration<double, std::milli>(at - *previous).count());
                previous = &at;
            }
            polls.push_back(count);
        }
    }

private:
    // IEC 60870-5-101 as set up here: two link address octets; type, VSQ, one cause
    // octet, two common address octets, two information object address octets.
    static constexpr size_t kLinkAddressOctets = 2;
    static constexpr size_t kCauseAt = 2;
    static constexpr int kPollWaitMs = 50;

    struct Station {
        int m_fd = -1;
        std::vector<uint8_t> m_in;
        std::deque<std::vector<uint8_t>> m_classOne;
        std::vector<Clock::time_point> m_polls;  // under the mutex
    };

    void Fail(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error.empty())
            m_error = text;
    }

    void Serve()
    {
        std::vector<pollfd> fds;
        for (const std::unique_ptr<Station>& station : m_stations)
            fds.push_back({station->m_fd, POLLIN, 0});
        while (!m_stop) {
            if (poll(fds.data(), fds.size(), kPollWaitMs) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) != 0)
                    Receive(*m_stations[i]);
            }
        }
    }

    void Receive(Station& station)
    {
        uint8_t chunk[4096];
        const ssize_t n = recv(station.m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            return;
        station.m_in.insert(station.m_in.end(), chunk, chunk + n);
        for (;;) {
            const int parsed = TakeFrame(station);
            if (parsed == 0)
                return;
            if (parsed < 0) {
                station.m_in.clear();
                return;
            }
        }
    }

    // 1: a frame was taken and answered; 0: more octets needed; -1: a fault.
    int TakeFrame(Station& station)
    {
        std::vector<uint8_t>& in = station.m_in;
        if (in.empty())
            return 0;
        size_t length = 0;
        size_t bodyAt = 0;
        if (in[0] == Ft12::kStartFixed) {
            length = 4 + kLinkAddressOctets;
            bodyAt = 1;
        } else if (in[0] == Ft12::kStartVariable) {
            if (in.size() < 4)
                return 0;
            if (in[1] != in[2] || in[3] != Ft12::kStartVariable || in[1] < 1 + kLinkAddressOctets)
                return Fault("a variable frame with unequal lengths, no second start or no address");
            length = size_t(in[1]) + 6;
            bodyAt = 4;
        } else {
            return Fault("an octet that starts no frame");
        }
        if (in.size() < length)
            return 0;
        uint8_t sum = 0;
        for (size_t i = bodyAt; i < length - 2; ++i)
            sum = uint8_t(sum + in[i]);
        if (in[length - 2] != sum || in[length - 1] != Ft12::kEnd)
            return Fault("checksum or end octet wrong");
        const uint8_t control = in[bodyAt];
        const uint32_t address = uint32_t(in[bodyAt + 1]) | uint32_t(in[bodyAt + 2]) << 8;
        const std::vector<uint8_t> asdu(in.begin() + long(bodyAt + 1 + kLinkAddressOctets), in.begin() + long(length - 2));
        in.erase(in.begin(), in.begin() + long(length));
        if ((control & Ft12::kPrm) == 0)
            return Fault("a secondary frame from the controlling station");
        if (address != m_linkAddress)
            return Fault("a request to another link address");
        if ((control & Ft12::kFcv) != 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            station.m_polls.push_back(Clock::now());
        }
        Answer(station, control & Ft12::kFunctionMask, asdu);
        return 1;
    }

    int Fault(const std::string& text)
    {
        Fail(text);
        return -1;
    }

    void Answer(Station& station, uint8_t function, const std::vector<uint8_t>& asdu)
    {
        switch (function) {
        case Ft12::kFcRequestStatus:
            Send(station, Ft12::kSecStatusOfLink, {});
            break;
        case Ft12::kFcResetRemoteLink:
            station.m_classOne.clear();
            Send(station, Ft12::kSecAck, {});
            break;
        case Ft12::kFcSendConfirm:
        case Ft12::kFcSendNoReply:
            TakeAsdu(station, asdu);
            if (function == Ft12::kFcSendConfirm)
                Send(station, Ft12::kSecAck, {});
            break;
        case Ft12::kFcRequestClass1:
            if (station.m_classOne.empty()) {
                Send(station, Ft12::kSecNoData, {});
            } else {
                const std::vector<uint8_t> data = station.m_classOne.front();
                station.m_classOne.pop_front();
                Send(station, Ft12::kSecUserData, data);
            }
            break;
        case Ft12::kFcRequestClass2:
            Send(station, Ft12::kSecNoData, {});
            break;
        default:
            Fault("a function code an unbalanced secondary does not serve");
            break;
        }
    }

    // An activation is confirmed (and an interrogation terminated) with its mirror.
    static void TakeAsdu(Station& station, const std::vector<uint8_t>& asdu)
    {
        if (asdu.size() <= kCauseAt || (asdu[kCauseAt] & Ft12::kCauseMask) != Ft12::kCauseActivation)
            return;
        std::vector<uint8_t> mirror = asdu;
        mirror[kCauseAt] = Ft12::kCauseConfirmation;
        station.m_classOne.push_back(mirror);
        if (asdu[0] == Ft12::kTypeInterrogation) {
            mirror[kCauseAt] = Ft12::kCauseTermination;
            station.m_classOne.push_back(mirror);
        }
    }

    void Send(Station& station, uint8_t function, const std::vector<uint8_t>& asdu)
    {
        const uint8_t control = uint8_t((station.m_classOne.empty() ? 0 : Ft12::kAcd) | function);
        std::vector<uint8_t> body = {control, uint8_t(m_linkAddress), uint8_t(m_linkAddress >> 8)};
        body.insert(body.end(), asdu.begin(), asdu.end());
        if (body.size() > Ft12::kMaxVariableLength) {
            Fault("an answer too long for a frame");
            return;
        }
        const std::vector<uint8_t> frame = Ft12::Frame(body, !asdu.empty());
        size_t done = 0;
        while (done < frame.size()) {
            const ssize_t n = send(station.m_fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                Fault("send failed");
                return;
            }
            done += size_t(n);
        }
    }

    const uint32_t m_linkAddress;
    std::vector<std::unique_ptr<Station>> m_stations;
    std::mutex m_mutex;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace BenchPeer

// A scripted IEC 60870-5-101 controlling station for the slave tests, written from the
// FT1.2 frame format and the link procedures of IEC 60870-5-1/-2 alone: it parses the
// octets itself, answers the outstation's own primary frames in balanced transmission
// (link status, reset, confirmed user data, test), and offers the primary services a test
// needs, with the frame count bit kept as the standard says. As the secondary station of
// the outstation's own link it takes the frame count strictly: after a reset of the link
// the first new frame carries FCB 1, and a frame with the FCB of the last one accepted is
// a repetition, acknowledged again and not taken. A test can make it deaf to the
// outstation's requests, or refuse user data with a negative confirmation. The channel is
// a file descriptor: the master end of a pseudo-terminal or an accepted loopback TCP
// socket.
//
// One thread (the test's) drives it; nothing in it locks.
#pragma once

#include "tests/common/zel101roles.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zel101test {

// Control field bits and function codes of IEC 60870-5-2 (link address 2 octets).
namespace Iec101Link {
constexpr uint8_t kDir = 0x80;
constexpr uint8_t kPrm = 0x40;
constexpr uint8_t kFcbAcd = 0x20;
constexpr uint8_t kFcvDfc = 0x10;
constexpr uint8_t kFunctionMask = 0x0F;
// Primary.
constexpr uint8_t kResetRemoteLink = 0;
constexpr uint8_t kResetUserProcess = 1;
constexpr uint8_t kTestLink = 2;
constexpr uint8_t kUserDataConfirmed = 3;
constexpr uint8_t kRequestLinkStatus = 9;
constexpr uint8_t kRequestClass1 = 10;
constexpr uint8_t kRequestClass2 = 11;
// Secondary.
constexpr uint8_t kAck = 0;
constexpr uint8_t kNack = 1;
constexpr uint8_t kUserData = 8;
constexpr uint8_t kNoData = 9;
constexpr uint8_t kLinkStatus = 11;
// Framing.
constexpr uint8_t kStartFixed = 0x10;
constexpr uint8_t kStartVariable = 0x68;
constexpr uint8_t kSingleAck = 0xE5;
constexpr uint8_t kEnd = 0x16;
}  // namespace Iec101Link

// One frame of the outstation.
struct SlaveFrame {
    Bytes bytes;
    uint8_t control = 0;
    Bytes asdu;

    uint8_t Function() const { return control & Iec101Link::kFunctionMask; }
    bool Primary() const { return (control & Iec101Link::kPrm) != 0; }
    bool Fcb() const { return (control & Iec101Link::kFcbAcd) != 0; }
    uint8_t Type() const { return asdu.empty() ? 0 : asdu[0]; }
    uint8_t CauseOctet() const { return asdu.size() > 2 ? asdu[2] : 0; }
};

class CScriptedMaster {
public:
    CScriptedMaster(int fd, bool balanced, uint16_t linkAddress = 1)
        : m_fd(fd), m_balanced(balanced), m_linkAddress(linkAddress)
    {
    }

    // A primary frame: fixed length without ASDU, variable length with one.
    Bytes Primary(uint8_t function, bool fcv, bool fcb, const Bytes& asdu = {}) const
    {
        const uint8_t control = uint8_t((m_balanced ? Iec101Link::kDir : 0) | Iec101Link::kPrm | (fcb ? Iec101Link::kFcbAcd : 0) |
                                        (fcv ? Iec101Link::kFcvDfc : 0) | function);
        return asdu.empty() ? Fixed(m_linkAddress, control) : Ft12(m_linkAddress, asdu, control);
    }

    // A secondary frame of the balanced link, answering the outstation's request.
    Bytes Secondary(uint8_t function) const { return Fixed(m_linkAddress, uint8_t(Iec101Link::kDir | function)); }

    // While off, the outstation's own requests are recorded but neither answered nor
    // taken, as by a station that does not hear them; the answers to our requests still
    // count.
    void SetServing(bool serving) { m_serving = serving; }
    // Confirmed user data whose ASDU refuse picks is refused (negative confirmation, FC 1)
    // and not taken; the frame count stays where it was. An empty function refuses nothing.
    void SetRefusal(std::function<bool(const Bytes& asdu)> refuse) { m_refuse = std::move(refuse); }

    void Send(const Bytes& frame)
    {
        m_written.push_back(frame);
        ssize_t done = 0;
        while (done < ssize_t(frame.size())) {
            const ssize_t n = write(m_fd, frame.data() + done, frame.size() - size_t(done));
            if (n <= 0)
                return;
            done += n;
        }
    }

    // Sends a request and waits up to ms for the outstation's answer (its secondary
    // frame); the outstation's own primary frames meanwhile are served.
    std::optional<SlaveFrame> Request(const Bytes& frame, int ms = 1000)
    {
        Send(frame);
        return WaitAnswer(ms);
    }

    // The next secondary frame of the outstation within ms.
    std::optional<SlaveFrame> WaitAnswer(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (!m_answers.empty()) {
                SlaveFrame answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Pump(int(left.count())))
                return std::nullopt;
        }
    }

    // A confirmed service with the frame count bit toggled, as a new message.
    std::optional<SlaveFrame> Confirmed(uint8_t function, const Bytes& asdu = {}, int ms = 1000)
    {
        m_fcb = !m_fcb;
        return Request(Primary(function, true, m_fcb, asdu), ms);
    }
    // The same frame again, as after a lost answer: the frame count bit is not toggled.
    std::optional<SlaveFrame> Repeat(uint8_t function, const Bytes& asdu = {}, int ms = 1000)
    {
        return Request(Primary(function, true, m_fcb, asdu), ms);
    }

    // Request of link status, then reset of remote link; the next FCB sent is 1.
    bool Initialise()
    {
        const auto status = Request(Primary(Iec101Link::kRequestLinkStatus, false, false));
        if (!status || status->Function() != Iec101Link::kLinkStatus)
            return false;
        const auto reset = Request(Primary(Iec101Link::kResetRemoteLink, false, false));
        m_fcb = false;
        return reset && reset->Function() == Iec101Link::kAck;
    }

    // The outstation's ASDUs until one satisfies done, within ms: in balanced mode those it
    // sends as confirmed user data, in unbalanced mode those polled with class 1 requests.
    template <class Done>
    bool Collect(const Done& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        size_t seen = 0;
        bool class1 = true;
        while (std::chrono::steady_clock::now() < end) {
            for (; seen < m_asdus.size(); ++seen)
                if (done(m_asdus[seen]))
                    return true;
            if (m_balanced) {
                Pump(kPumpMs);
                continue;
            }
            // Class 2 is polled routinely, class 1 while the outstation says it has some.
            const auto answer = Confirmed(class1 ? Iec101Link::kRequestClass1 : Iec101Link::kRequestClass2);
            if (!answer)
                return false;
            class1 = (answer->control & Iec101Link::kFcbAcd) != 0;
            if (answer->Function() == Iec101Link::kUserData)
                m_asdus.push_back(answer->asdu);
            else if (!class1)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Serves what comes until done() holds, within ms; false when it did not.
    template <class Done>
    bool Until(const Done& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            Pump(kPumpMs);
        }
        return true;
    }

    // Reads for ms and serves what comes, keeping answers for WaitAnswer.
    void Idle(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
            Pump(int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
    }

    const std::vector<Bytes>& Asdus() const { return m_asdus; }
    // Every frame the outstation wrote, in order.
    const std::vector<SlaveFrame>& Received() const { return m_received; }
    const std::vector<Bytes>& Written() const { return m_written; }
    // Primary frames of the outstation with this function code.
    size_t CountOwn(uint8_t function) const
    {
        size_t count = 0;
        for (const SlaveFrame& frame : m_received)
            count += frame.Primary() && frame.Function() == function;
        return count;
    }

private:
    // The longest a wait for a condition reads before it looks again.
    static constexpr int kPumpMs = 50;

    // Reads what arrives within ms and takes every whole frame; false when the channel
    // closed.
    bool Pump(int ms)
    {
        pollfd entry{m_fd, POLLIN, 0};
        const int ready = poll(&entry, 1, ms);
        if (ready < 0)
            return false;
        if (ready == 0)
            return true;
        uint8_t buffer[512];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_pending.insert(m_pending.end(), buffer, buffer + n);
        while (TakeFrame()) {
        }
        return true;
    }

    // One frame from the front of the pending octets; octets that begin no frame are
    // dropped.
    bool TakeFrame()
    {
        while (!m_pending.empty() && m_pending[0] != Iec101Link::kStartFixed && m_pending[0] != Iec101Link::kStartVariable &&
               m_pending[0] != Iec101Link::kSingleAck)
            m_pending.erase(m_pending.begin());
        if (m_pending.empty())
            return false;
        SlaveFrame frame;
        size_t length = 0;
        if (m_pending[0] == Iec101Link::kSingleAck) {
            length = 1;
            frame.control = Iec101Link::kAck;
        } else if (m_pending[0] == Iec101Link::kStartFixed) {
            length = 6;
            if (m_pending.size() < length)
                return false;
            frame.control = m_pending[1];
        } else {
            if (m_pending.size() < 4)
                return false;
            length = size_t(m_pending[1]) + 6;
            if (m_pending.size() < length)
                return false;
            frame.control = m_pending[4];
            frame.asdu.assign(m_pending.begin() + 7, m_pending.begin() + long(length) - 2);
        }
        frame.bytes.assign(m_pending.begin(), m_pending.begin() + long(length));
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(length));
        m_received.push_back(frame);
        if (!frame.Primary())
            m_answers.push_back(frame);
        else if (m_serving)
            Serve(frame);
        return true;
    }

    // Answers a primary frame of the outstation (balanced transmission).
    void Serve(const SlaveFrame& frame)
    {
        switch (frame.Function()) {
        case Iec101Link::kRequestLinkStatus:
            Send(Secondary(Iec101Link::kLinkStatus));
            break;
        case Iec101Link::kUserDataConfirmed:
            if (m_refuse && m_refuse(frame.asdu)) {
                Send(Secondary(Iec101Link::kNack));
                break;
            }
            // A repetition (the FCB of the last frame accepted) is acknowledged and not
            // taken again.
            if (frame.Fcb() != m_ownFcb)
                m_asdus.push_back(frame.asdu);
            m_ownFcb = frame.Fcb();
            Send(Secondary(Iec101Link::kAck));
            break;
        case Iec101Link::kResetRemoteLink:
            // The next new frame carries FCB 1.
            m_ownFcb = false;
            Send(Secondary(Iec101Link::kAck));
            break;
        case Iec101Link::kTestLink:
            m_ownFcb = frame.Fcb();
            Send(Secondary(Iec101Link::kAck));
            break;
        default:
            break;
        }
    }

    const int m_fd;
    const bool m_balanced;
    const uint16_t m_linkAddress;
    bool m_fcb = false;           // of our last confirmed frame
    bool m_ownFcb = false;        // of the outstation's last frame accepted, 0 after a reset
    bool m_serving = true;
    std::function<bool(const Bytes& asdu)> m_refuse;
    Bytes m_pending;
    std::deque<SlaveFrame> m_answers;
    std::vector<SlaveFrame> m_received;
    std::vector<Bytes> m_asdus;
    std::vector<Bytes> m_written;
};

}  // namespace zel101test

// Benchmark peer: an IEC 60870-5-101 controlling station on an unbalanced link over a
// connected TCP socket, written from the standards, not from our own 101 code.
// - Frames: FT1.2 of IEC 60870-5-1: fixed length 10H C A CS 16H, variable length
//   68H L L 68H C A ASDU CS 16H (L counts C, A and the ASDU; CS is their sum modulo 256),
//   and the single character E5H. Every frame is checked: both length octets, the second
//   start octet, the checksum, the end octet, the direction (secondary) and the link
//   address. Anything else fails the run.
// - Link: the unbalanced procedures of IEC 60870-5-2. Request status of link until the
//   status comes, reset of remote link, then SEND/CONFIRM and REQUEST/RESPOND with the
//   frame count bit alternating from 1 after the reset. Class 1 is requested while the
//   secondary sets ACD, class 2 when nothing else is pending.
// - Application: a station interrogation (C_IC_NA_1, activation, QOI 20) answered with its
//   activation confirmation, the interrogated objects (cause 20) and its termination.
// The next request goes out one send interval after the previous answer arrived.
#pragma once

#include "tests/common/ft12wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace BenchPeer {

class CScripted101Master {
public:
    // The field lengths of the link and of the ASDU, in octets.
    struct Layout {
        int m_linkAddress = 2;
        int m_commonAddress = 2;
        int m_cause = 1;
        int m_infoAddress = 2;
    };

    // One station interrogation: request to termination.
    struct Interrogation {
        double m_ms = 0;           // from sending the command to receiving the termination
        double m_secondaryMs = 0;  // the secondary's turns (request to answer) summed
        std::vector<double> m_turnsMs;  // and each of them
        int m_exchanges = 0;       // request/answer pairs, the command's included
        int m_classTwoPolls = 0;
        int64_t m_objects = 0;     // information objects with cause "interrogated by station"
        bool m_confirmed = false;
        bool m_terminated = false;
    };

    using Clock = std::chrono::steady_clock;

    CScripted101Master(int fd, const Layout& layout, uint32_t linkAddress, uint32_t commonAddress,
                       std::chrono::microseconds sendInterval)
        : m_fd(fd), m_layout(layout), m_linkAddress(linkAddress), m_commonAddress(commonAddress),
          m_sendInterval(sendInterval)
    {
    }

    // Link start-up: status of link until it comes, reset of remote link, then the
    // secondary's pending data (its end of initialisation) taken until class 2 is empty.
    bool Start()
    {
        Frame answer;
        bool status = false;
        for (int attempt = 0; attempt < kStatusAttempts && !status; ++attempt) {
            Pace();
            if (!Exchange(Ft12::kFcRequestStatus, nullptr, answer))
                return false;
            status = answer.m_function == Ft12::kSecStatusOfLink;
        }
        if (!status)
            return Fail("no status of link");
        if (!Exchange(Ft12::kFcResetRemoteLink, nullptr, answer))
            return false;
        if (answer.m_function != Ft12::kSecAck)
            return Fail("reset of remote link not confirmed");
        m_fcb = true;
        for (int polls = 0; polls < kStartPolls; ++polls) {
            Pace();
            const uint8_t function = m_acd ? Ft12::kFcRequestClass1 : Ft12::kFcRequestClass2;
            if (!Exchange(function, nullptr, answer))
                return false;
            if (function == Ft12::kFcRequestClass2 && !m_acd && answer.m_function == Ft12::kSecNoData)
                return true;
        }
        return Fail("the secondary's start-up data did not end");
    }

    bool Interrogate(Interrogation& result)
    {
        result = Interrogation{};
        const bool done = RunInterrogation(result);
        m_result = nullptr;
        return done;
    }

    const std::string& GetError() const { return m_error; }

private:
    bool RunInterrogation(Interrogation& result)
    {
        std::vector<uint8_t> command = {Ft12::kTypeInterrogation, Ft12::kVsqOneObject, Ft12::kCauseActivation};
        Append(command, 0, m_layout.m_cause - 1);  // originator address
        Append(command, m_commonAddress, m_layout.m_commonAddress);
        Append(command, 0, m_layout.m_infoAddress);
        command.push_back(Ft12::kQoiStation);
        // A secondary whose buffers are full (DFC) takes no user data yet.
        Frame answer;
        for (int attempt = 0; m_dfc; ++attempt) {
            if (attempt == kStatusAttempts)
                return Fail("the secondary stays busy (DFC)");
            Pace();
            if (!Exchange(Ft12::kFcRequestStatus, nullptr, answer))
                return false;
        }
        Pace();
        m_result = &result;
        const Clock::time_point begin = Clock::now();
        if (!Exchange(Ft12::kFcSendConfirm, &command, answer))
            return false;
        if (answer.m_function != Ft12::kSecAck)
            return Fail("the interrogation command was not confirmed by the link");
        bool timed = false;
        while (!result.m_terminated || m_acd) {
            if (result.m_exchanges > kMaxExchanges)
                return Fail("the interrogation did not end");
            Pace();
            const bool classOne = m_acd;
            if (!classOne)
                ++result.m_classTwoPolls;
            if (!Exchange(classOne ? Ft12::kFcRequestClass1 : Ft12::kFcRequestClass2, nullptr, answer))
                return false;
            if (result.m_terminated && !timed) {
                timed = true;
                result.m_ms = std::chrono::duration<double, std::milli>(m_answered - begin).count();
            }
        }
        if (!result.m_confirmed)
            return Fail("no activation confirmation");
        return true;
    }

    static constexpr int kStatusAttempts = 50;
    static constexpr int kStartPolls = 1000;
    static constexpr int kMaxExchanges = 100000;
    static constexpr int kAnswerTimeoutMs = 2000;

    struct Frame {
        uint8_t m_function = 0;
        uint8_t m_control = 0;
        bool m_single = false;  // E5H: ACK, or to a request for data, no data
        std::vector<uint8_t> m_asdu;
    };

    bool Fail(const std::string& text)
    {
        if (m_error.empty())
            m_error = text;
        return false;
    }

    int Fault(const std::string& text)
    {
        Fail(text);
        return -1;
    }

    static void Append(std::vector<uint8_t>& octets, uint32_t value, int length)
    {
        for (int i = 0; i < length; ++i)
            octets.push_back(uint8_t(value >> (8 * i)));
    }

    // One send interval after the previous answer.
    void Pace() const { std::this_thread::sleep_until(m_answered + m_sendInterval); }

    // Sends a request and takes its answer: link state (ACD, DFC, FCB) kept, user data
    // given to the application.
    bool Exchange(uint8_t function, const std::vector<uint8_t>* asdu, Frame& answer)
    {
        const bool counted = function == Ft12::kFcSendConfirm || function == Ft12::kFcRequestClass1 || function == Ft12::kFcRequestClass2;
        uint8_t control = uint8_t(Ft12::kPrm | function);
        if (counted)
            control |= uint8_t(Ft12::kFcv | (m_fcb ? Ft12::kFcb : 0));
        std::vector<uint8_t> body = {control};
        Append(body, m_linkAddress, m_layout.m_linkAddress);
        if (asdu != nullptr)
            body.insert(body.end(), asdu->begin(), asdu->end());
        const std::vector<uint8_t> frame = Ft12::Frame(body, asdu != nullptr);
        const Clock::time_point sent = Clock::now();
        if (!SendAll(frame) || !ReadFrame(answer))
            return false;
        m_answered = Clock::now();
        if (answer.m_single)
            answer.m_function = function == Ft12::kFcRequestClass1 || function == Ft12::kFcRequestClass2 ? Ft12::kSecNoData : Ft12::kSecAck;
        if (m_result != nullptr) {
            ++m_result->m_exchanges;
            const double turn = std::chrono::duration<double, std::milli>(m_answered - sent).count();
            m_result->m_secondaryMs += turn;
            m_result->m_turnsMs.push_back(turn);
        }
        if (answer.m_function == Ft12::kSecNack)
            return Fail("the secondary answered NACK (link busy)");
        // A confirmed exchange: the next one with a frame count carries the other FCB.
        if (counted)
            m_fcb = !m_fcb;
        m_acd = (answer.m_control & Ft12::kAcd) != 0;
        m_dfc = (answer.m_control & Ft12::kDfc) != 0;
        if (answer.m_function == Ft12::kSecUserData)
            return TakeAsdu(answer.m_asdu);
        return true;
    }

    bool SendAll(const std::vector<uint8_t>& octets)
    {
        size_t done = 0;
        while (done < octets.size()) {
            const ssize_t n = send(m_fd, octets.data() + done, octets.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return Fail("send failed");
            done += size_t(n);
        }
        return true;
    }

    // The next whole frame from the socket within the answer time-out.
    bool ReadFrame(Frame& frame)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        for (;;) {
            int parsed = Parse(frame);
            if (parsed != 0)
                return parsed > 0;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd readable{m_fd, POLLIN, 0};
            if (left <= 0 || poll(&readable, 1, int(left) + 1) <= 0)
                return Fail("no answer within the time-out");
            uint8_t chunk[4096];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return Fail("the secondary closed the connection");
            m_in.insert(m_in.end(), chunk, chunk + n);
        }
    }

    // 1: a frame taken from the received octets; 0: more octets needed; -1: a fault.
    int Parse(Frame& frame)
    {
        if (m_in.empty())
            return 0;
        const size_t fixedLength = size_t(4 + m_layout.m_linkAddress);
        size_t length = 0;
        size_t bodyAt = 0;
        switch (m_in[0]) {
        case Ft12::kSingleAck:
            m_in.erase(m_in.begin());
            frame = Frame{};
            frame.m_single = true;
            return 1;
        case Ft12::kStartFixed:
            if (m_in.size() < fixedLength)
                return 0;
            length = fixedLength;
            bodyAt = 1;
            break;
        case Ft12::kStartVariable:
            if (m_in.size() < 4)
                return 0;
            if (m_in[1] != m_in[2] || m_in[3] != Ft12::kStartVariable)
                return Fault("a variable frame with unequal lengths or no second start");
            if (m_in[1] < 1 + m_layout.m_linkAddress || m_in[1] > Ft12::kMaxVariableLength)
                return Fault("a variable frame of a length that holds no address");
            length = size_t(m_in[1]) + 6;
            if (m_in.size() < length)
                return 0;
            bodyAt = 4;
            break;
        default:
            return Fault("an octet that starts no frame");
        }
        uint8_t sum = 0;
        for (size_t i = bodyAt; i < length - 2; ++i)
            sum = uint8_t(sum + m_in[i]);
        if (m_in[length - 2] != sum)
            return Fault("checksum error");
        if (m_in[length - 1] != Ft12::kEnd)
            return Fault("no end octet");
        frame = Frame{};
        frame.m_control = m_in[bodyAt];
        frame.m_function = frame.m_control & Ft12::kFunctionMask;
        uint32_t address = 0;
        for (int i = 0; i < m_layout.m_linkAddress; ++i)
            address |= uint32_t(m_in[bodyAt + 1 + size_t(i)]) << (8 * i);
        const size_t asduAt = bodyAt + 1 + size_t(m_layout.m_linkAddress);
        frame.m_asdu.assign(m_in.begin() + long(asduAt), m_in.begin() + long(length - 2));
        m_in.erase(m_in.begin(), m_in.begin() + long(length));
        if ((frame.m_control & Ft12::kPrm) != 0)
            return Fault("a primary frame on an unbalanced link's secondary side");
        if (address != m_linkAddress)
            return Fault("an answer from another link address");
        if (!m_in.empty())
            return Fault("octets after the answer");
        if ((frame.m_function == Ft12::kSecUserData) != (bodyAt == 4))
            return Fault("user data in a fixed frame, or a variable frame without it");
        return 1;
    }

    // The octets of one information element of the monitor types an interrogation answers
    // with (IEC 60870-5-101, the types without time tag); 0 for any other type.
    static int ElementLength(uint8_t type)
    {
        switch (type) {
        case 1:   // M_SP_NA_1: SIQ
        case 3:   // M_DP_NA_1: DIQ
            return 1;
        case 5:   // M_ST_NA_1: VTI QDS
        case 21:  // M_ME_ND_1: NVA
            return 2;
        case 9:   // M_ME_NA_1: NVA QDS
        case 11:  // M_ME_NB_1: SVA QDS
            return 3;
        case 7:   // M_BO_NA_1: BSI QDS
        case 13:  // M_ME_NC_1: IEEE STD 754 QDS
        case 20:  // M_PS_NA_1: SCD QDS
            return 5;
        default:
            return 0;
        }
    }

    bool TakeAsdu(const std::vector<uint8_t>& asdu)
    {
        const size_t header = size_t(2 + m_layout.m_cause + m_layout.m_commonAddress);
        if (asdu.size() < header)
            return Fail("an ASDU shorter than its identifier");
        const uint8_t type = asdu[0];
        const size_t count = asdu[1] & Ft12::kVsqCountMask;
        const uint8_t cause = asdu[2] & Ft12::kCauseMask;
        uint32_t common = 0;
        for (int i = 0; i < m_layout.m_commonAddress; ++i)
            common |= uint32_t(asdu[2 + size_t(m_layout.m_cause) + size_t(i)]) << (8 * i);
        if (common != m_commonAddress)
            return Fail("an ASDU of another common address");
        if (m_result == nullptr)
            return true;
        if (type == Ft12::kTypeInterrogation) {
            if ((asdu[2] & Ft12::kCauseNegative) != 0)
                return Fail("the interrogation was refused");
            if (asdu.size() != header + size_t(m_layout.m_infoAddress) + 1 || asdu.back() != Ft12::kQoiStation)
                return Fail("an interrogation answer of the wrong length or qualifier");
            if (cause == Ft12::kCauseConfirmation && !m_result->m_terminated)
                m_result->m_confirmed = true;
            else if (cause == Ft12::kCauseTermination && m_result->m_confirmed)
                m_result->m_terminated = true;
            else
                return Fail("an interrogation answer out of order");
            return true;
        }
        if (cause != Ft12::kCauseInterrogated)
            return true;
        if (!m_result->m_confirmed || m_result->m_terminated)
            return Fail("interrogated objects outside the interrogation");
        const size_t element = size_t(ElementLength(type));
        if (element == 0 || count == 0)
            return Fail("interrogated objects of type " + std::to_string(type) + " or none");
        const size_t address = size_t(m_layout.m_infoAddress);
        const size_t objects = (asdu[1] & Ft12::kVsqSequence) != 0 ? address + count * element : count * (address + element);
        if (asdu.size() != header + objects)
            return Fail("an ASDU whose length does not match its objects");
        m_result->m_objects += int64_t(count);
        return true;
    }

    const int m_fd;
    const Layout m_layout;
    const uint32_t m_linkAddress;
    const uint32_t m_commonAddress;
    const std::chrono::microseconds m_sendInterval;
    std::vector<uint8_t> m_in;
    std::string m_error;
    Clock::time_point m_answered;
    Interrogation* m_result = nullptr;
    bool m_fcb = true;
    bool m_acd = false;
    bool m_dfc = false;
};

}  // namespace BenchPeer

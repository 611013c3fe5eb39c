// A station of an IEC 101 link scripted from IEC 60870-5-1 (FT1.2 frames, link address of
// two octets) and IEC 60870-5-2 (balanced or unbalanced transmission) alone, over a TCP
// connection: the test reads the controlling station's frames one at a time and sends the
// station's own, for one or several link addresses.
#pragma once

#include "Tool/Socket/ovsocket.h"
#include "tests/common/ft12wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace zel101test {

class CFt12Station {
public:
    using Bytes = std::vector<uint8_t>;

    struct Frame {
        uint8_t control = 0;
        uint16_t address = 0;
        Bytes asdu;

        bool Primary() const { return (control & Ft12::kPrm) != 0; }
        uint8_t Function() const { return control & Ft12::kFunctionMask; }
        bool Fcb() const { return (control & Ft12::kFcb) != 0; }
        bool Fcv() const { return (control & Ft12::kFcv) != 0; }
    };

    CFt12Station(LibSocket::OvTcpStream& socket, bool balanced) : m_socket(socket), m_balanced(balanced) {}

    // The controlling station's next frame within ms; a frame that breaks FT1.2 fails the test.
    std::optional<Frame> Next(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (std::optional<Frame> frame = Take())
                return frame;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_broken)
                return std::nullopt;
            char chunk[512];
            const int n = m_socket.Recv(chunk, int(sizeof chunk), int(left.count()));
            if (n < 0)
                return std::nullopt;
            m_in.insert(m_in.end(), chunk, chunk + n);
        }
    }

    // The next frame within ms that satisfies the condition; the frames before it are skipped.
    template <class Condition>
    std::optional<Frame> NextWhere(Condition condition, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::optional<Frame> frame = Next(int(left.count()));
            if (!frame || condition(*frame))
                return frame;
        }
    }

    // A frame of fixed length from the station: 10H C A A CS 16H.
    void Send(uint16_t address, uint8_t control) { SendFrame(Fixed(address, control)); }
    // A frame of variable length from the station: 68H L L 68H C A A ASDU CS 16H.
    void SendUserData(uint16_t address, uint8_t control, const Bytes& asdu)
    {
        Bytes body = {control, uint8_t(address), uint8_t(address >> 8)};
        body.insert(body.end(), asdu.begin(), asdu.end());
        SendFrame(Ft12::Frame(body, true));
    }

    static Bytes Fixed(uint16_t address, uint8_t control)
    {
        return Ft12::Frame({control, uint8_t(address), uint8_t(address >> 8)}, false);
    }

    // Whole frames from the station, in one write.
    void SendFrame(const Bytes& frame)
    {
        ASSERT_EQ(m_socket.SendAll(reinterpret_cast<const char*>(frame.data()), int(frame.size()), 5000),
                  int(frame.size()));
    }

    // Every whole frame the controlling station sent.
    const std::vector<Bytes>& GetFrames() const { return m_frames; }

private:
    std::optional<Frame> Take()
    {
        if (m_in.empty() || m_broken)
            return std::nullopt;
        size_t length = 0;
        size_t body = 0;
        if (m_in[0] == Ft12::kStartFixed) {
            length = 6;
            body = 1;
        } else if (m_in[0] == Ft12::kStartVariable && m_in.size() >= 4) {
            if (m_in[1] != m_in[2] || m_in[3] != Ft12::kStartVariable || m_in[1] < 3)
                return Broken("a variable frame's header");
            length = size_t(m_in[1]) + 6;
            body = 4;
        } else if (m_in[0] != Ft12::kStartVariable) {
            return Broken("an octet that starts no frame");
        }
        if (length == 0 || m_in.size() < length)
            return std::nullopt;
        uint8_t sum = 0;
        for (size_t i = body; i < length - 2; ++i)
            sum = uint8_t(sum + m_in[i]);
        if (m_in[length - 2] != sum || m_in[length - 1] != Ft12::kEnd)
            return Broken("checksum or end octet");
        Frame frame;
        frame.control = m_in[body];
        frame.address = uint16_t(m_in[body + 1] | m_in[body + 2] << 8);
        frame.asdu.assign(m_in.begin() + long(body + 3), m_in.begin() + long(length - 2));
        m_frames.push_back(Bytes(m_in.begin(), m_in.begin() + long(length)));
        m_in.erase(m_in.begin(), m_in.begin() + long(length));
        // The controlling station's frames carry DIR 1 on a balanced link; the bit is
        // reserved (0) on an unbalanced one.
        EXPECT_EQ(frame.control & Ft12::kDir, m_balanced ? Ft12::kDir : 0);
        return frame;
    }

    std::optional<Frame> Broken(const char* what)
    {
        ADD_FAILURE() << "the master sent " << what << " against FT1.2";
        m_broken = true;
        return std::nullopt;
    }

    LibSocket::OvTcpStream& m_socket;
    const bool m_balanced;
    std::vector<Bytes> m_frames;
    Bytes m_in;
    bool m_broken = false;
};

}  // namespace zel101test

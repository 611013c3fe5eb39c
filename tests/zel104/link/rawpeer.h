// A scripted IEC 60870-5-104 peer on a plain TCP socket, written from the standard: an
// APDU is 0x68, the length L of what follows, four control octets and L - 4 ASDU
// octets; I frames carry N(S) and N(R) as 15-bit numbers shifted left by one, S frames
// 0x01 0x00 and N(R), U frames one function bit (STARTDT act 0x07, con 0x0B; STOPDT act
// 0x13, con 0x23; TESTFR act 0x43, con 0x83) and three zero octets.
#pragma once

#include "Tool/Socket/ovsocket.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace zel104test {

namespace Apdu {
inline constexpr uint8_t kStart = 0x68;
inline constexpr uint8_t kStartDtAct = 0x07;
inline constexpr uint8_t kStartDtCon = 0x0B;
inline constexpr uint8_t kStopDtAct = 0x13;
inline constexpr uint8_t kStopDtCon = 0x23;
inline constexpr uint8_t kTestFrAct = 0x43;
inline constexpr uint8_t kTestFrCon = 0x83;

inline std::vector<uint8_t> U(uint8_t function)
{
    return {kStart, 4, function, 0, 0, 0};
}

inline std::vector<uint8_t> S(uint16_t nr)
{
    return {kStart, 4, 0x01, 0, uint8_t(nr << 1), uint8_t(nr >> 7)};
}

inline std::vector<uint8_t> I(uint16_t ns, uint16_t nr, const std::vector<uint8_t>& asdu)
{
    std::vector<uint8_t> apdu = {kStart, uint8_t(4 + asdu.size()), uint8_t(ns << 1), uint8_t(ns >> 7),
                                 uint8_t(nr << 1), uint8_t(nr >> 7)};
    apdu.insert(apdu.end(), asdu.begin(), asdu.end());
    return apdu;
}

// A test-command ASDU (C_TS_NA_1, type 104, activation, common address 1, object 0,
// pattern 0x55AA) with two-octet cause and common address and three-octet object address.
inline std::vector<uint8_t> TestAsdu(uint8_t marker = 0)
{
    return {104, 1, 6, marker, 1, 0, 0, 0, 0, 0xAA, 0x55};
}

// Frame classes of the standard, by the two low bits of the first control octet.
inline bool IsI(const std::vector<uint8_t>& apdu) { return (apdu[2] & 0x01) == 0; }
inline bool IsS(const std::vector<uint8_t>& apdu) { return (apdu[2] & 0x03) == 0x01; }
inline bool IsU(const std::vector<uint8_t>& apdu, uint8_t function) { return apdu[2] == function; }
inline uint16_t SendSeq(const std::vector<uint8_t>& apdu) { return uint16_t((apdu[2] >> 1) | (apdu[3] << 7)); }
inline uint16_t RecvSeq(const std::vector<uint8_t>& apdu) { return uint16_t((apdu[4] >> 1) | (apdu[5] << 7)); }
}  // namespace Apdu

class CRawPeer {
public:
    // Connects to a listening end.
    bool Connect(int port) { return m_socket.Connect(LibSocket::MakeAddress("127.0.0.1", port), 5000); }
    // Accepts the connecting end.
    bool Accept(LibSocket::OvTcpListen& listener) { return listener.Accept(m_socket, 5000); }

    bool Send(const std::vector<uint8_t>& bytes)
    {
        return m_socket.Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 5000) == int(bytes.size());
    }

    // The next whole APDU within ms, or nothing.
    std::optional<std::vector<uint8_t>> Receive(int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (m_buffer.size() >= 2 && m_buffer.size() >= size_t(m_buffer[1]) + 2) {
                std::vector<uint8_t> apdu(m_buffer.begin(), m_buffer.begin() + m_buffer[1] + 2);
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + m_buffer[1] + 2);
                return apdu;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            char chunk[1024];
            const int n = m_socket.Recv(chunk, sizeof chunk, int(left.count()));
            if (n < 0)
                return std::nullopt;
            m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        }
    }

    // The next APDU that is not an S frame.
    std::optional<std::vector<uint8_t>> ReceiveSkippingS(int ms = 5000)
    {
        for (;;) {
            std::optional<std::vector<uint8_t>> apdu = Receive(ms);
            if (!apdu || !Apdu::IsS(*apdu))
                return apdu;
        }
    }

    // Nothing arrives within ms.
    bool Quiet(int ms) { return !Receive(ms).has_value(); }

    void Close()
    {
        m_socket.Shutdown();
        m_socket.Close();
    }

    LibSocket::OvTcpSocket m_socket;

private:
    std::vector<uint8_t> m_buffer;
};

}  // namespace zel104test

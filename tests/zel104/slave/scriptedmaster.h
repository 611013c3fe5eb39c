// A controlling station played by the test, written from IEC 60870-5-104: it connects,
// starts data transfer, numbers its I frames, acknowledges the outstation's I frames
// (an S frame at least every 8 received, as w = 8 asks) and collects their ASDUs.
// ASDUs are laid out with the standard's default field sizes: a 2-octet cause of
// transmission (cause, originator), a 2-octet common address and 3-octet information
// object addresses.
#pragma once

#include "tests/zel104/link/rawpeer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace zel104test {

using Octets = std::vector<uint8_t>;

// Type identifications and causes of transmission (IEC 60870-5-101, 7.2.1 and 7.2.3).
namespace Iec {
inline constexpr uint8_t kSinglePoint = 1;        // M_SP_NA_1
inline constexpr uint8_t kNormalised = 9;         // M_ME_NA_1
inline constexpr uint8_t kShortFloat = 13;        // M_ME_NC_1
inline constexpr uint8_t kSinglePointCp56 = 30;   // M_SP_TB_1
inline constexpr uint8_t kSingleCommand = 45;     // C_SC_NA_1
inline constexpr uint8_t kEndOfInit = 70;         // M_EI_NA_1
inline constexpr uint8_t kInterrogation = 100;    // C_IC_NA_1
inline constexpr uint8_t kClockSync = 103;        // C_CS_NA_1
inline constexpr uint8_t kTest = 104;             // C_TS_NA_1
inline constexpr uint8_t kResetProcess = 105;     // C_RP_NA_1

inline constexpr uint8_t kSpontaneous = 3;
inline constexpr uint8_t kRequest = 5;
inline constexpr uint8_t kInitialised = 4;
inline constexpr uint8_t kActivation = 6;
inline constexpr uint8_t kActivationCon = 7;
inline constexpr uint8_t kDeactivation = 8;
inline constexpr uint8_t kDeactivationCon = 9;
inline constexpr uint8_t kActivationTerm = 10;
inline constexpr uint8_t kStationInterrogated = 20;
inline constexpr uint8_t kUnknownType = 44;
inline constexpr uint8_t kUnknownCause = 45;
inline constexpr uint8_t kUnknownCommonAddress = 46;
inline constexpr uint8_t kUnknownAddress = 47;
inline constexpr uint8_t kNegative = 0x40;  // P/N bit of the cause octet

inline constexpr uint8_t kQoiStation = 20;
}  // namespace Iec

// A control-direction ASDU of one object: type, VSQ 1, cause (with P/N), originator,
// common address, object address, then the element octets.
inline Octets ControlAsdu(uint8_t type, uint8_t cause, uint16_t commonAddress, uint32_t address,
                          const Octets& element, uint8_t originator = 0)
{
    Octets asdu = {type,
                   1,
                   cause,
                   originator,
                   uint8_t(commonAddress),
                   uint8_t(commonAddress >> 8),
                   uint8_t(address),
                   uint8_t(address >> 8),
                   uint8_t(address >> 16)};
    asdu.insert(asdu.end(), element.begin(), element.end());
    return asdu;
}

// The single command qualifier: S/E in bit 8, QU in bits 3 to 7, SCS in bit 1.
inline uint8_t Sco(bool select, uint8_t qu, bool on)
{
    return uint8_t((select ? 0x80 : 0) | (qu << 2) | (on ? 1 : 0));
}

// One received ASDU, read with the standard's default field sizes.
struct ReceivedAsdu {
    Octets octets;
    uint8_t Type() const { return octets[0]; }
    bool Sequence() const { return (octets[1] & 0x80) != 0; }
    int Count() const { return octets[1] & 0x7F; }
    uint8_t Cause() const { return octets[2] & 0x3F; }
    bool Negative() const { return (octets[2] & Iec::kNegative) != 0; }
    uint8_t Originator() const { return octets[3]; }
    uint16_t CommonAddress() const { return uint16_t(octets[4] | octets[5] << 8); }
    uint32_t FirstAddress() const { return uint32_t(octets[6] | octets[7] << 8 | octets[8] << 16); }
    // The octet after the first object address (the QOI, SCO, ...).
    uint8_t Element() const { return octets.size() > 9 ? octets[9] : 0; }
};

class CScriptedMaster {
public:
    bool Connect(int port, const char* address = "127.0.0.1")
    {
        return m_peer.m_socket.Connect(LibSocket::MakeAddress(address, port), 5000);
    }

    bool Send(const Octets& apdu) { return m_peer.Send(apdu); }

    // STARTDT act, then its confirmation (I frames meanwhile are kept).
    bool StartDataTransfer()
    {
        return Send(Apdu::U(Apdu::kStartDtAct)) && AwaitU(Apdu::kStartDtCon);
    }

    // A U frame of the function within ms; I frames meanwhile are kept.
    bool AwaitU(uint8_t function, int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::optional<Octets> apdu = Next(Left(deadline));
            if (!apdu)
                return false;
            if (Apdu::IsU(*apdu, function))
                return true;
        }
    }

    // Sends the ASDU in an I frame; while acknowledgements are held back, its N(R) is the
    // last one sent.
    bool SendAsdu(const Octets& asdu)
    {
        if (m_acknowledge)
            m_acked = m_vr;
        const bool sent = Send(Apdu::I(m_vs, m_acked, asdu));
        m_vs = uint16_t((m_vs + 1) % 32768);
        m_unacked = 0;
        return sent;
    }

    // The next ASDU received (kept ones first) within ms.
    std::optional<ReceivedAsdu> ReceiveAsdu(int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_asdus.empty()) {
            if (!Next(Left(deadline)))
                return std::nullopt;
        }
        ReceivedAsdu asdu{m_asdus.front()};
        m_asdus.erase(m_asdus.begin());
        return asdu;
    }

    // ASDUs until one of the type and cause arrived (it included), or nothing.
    std::optional<std::vector<ReceivedAsdu>> ReceiveUntil(uint8_t type, uint8_t cause, int ms = 5000)
    {
        std::vector<ReceivedAsdu> asdus;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            std::optional<ReceivedAsdu> asdu = ReceiveAsdu(Left(deadline));
            if (!asdu)
                return std::nullopt;
            asdus.push_back(*asdu);
            if (asdu->Type() == type && asdu->Cause() == cause)
                return asdus;
        }
    }

    // The next APDU within ms: I frames are counted, acknowledged every 8 and their ASDUs
    // kept; every APDU is kept in the raw list.
    std::optional<Octets> Next(int ms)
    {
        std::optional<Octets> apdu = m_peer.Receive(ms);
        if (!apdu)
            return std::nullopt;
        m_raw.push_back(*apdu);
        if (Apdu::IsI(*apdu)) {
            m_vr = uint16_t((Apdu::SendSeq(*apdu) + 1) % 32768);
            m_asdus.emplace_back(apdu->begin() + 6, apdu->end());
            if (m_acknowledge && ++m_unacked >= 8)
                Acknowledge();
        } else if (Apdu::IsS(*apdu)) {
            m_peerAcked = Apdu::RecvSeq(*apdu);
        }
        if (Apdu::IsI(*apdu))
            m_peerAcked = Apdu::RecvSeq(*apdu);
        if (Apdu::IsU(*apdu, Apdu::kTestFrAct))
            Send(Apdu::U(Apdu::kTestFrCon));
        return apdu;
    }

    void Acknowledge()
    {
        Send(Apdu::S(m_vr));
        m_acked = m_vr;
        m_unacked = 0;
    }

    // The peer's socket has closed (a read fails) within ms.
    bool ClosedWithin(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char octet;
        for (;;) {
            const int left = Left(deadline);
            if (left <= 0)
                return false;
            if (m_peer.m_socket.Recv(&octet, 1, left) < 0)
                return true;
        }
    }

    void Close() { m_peer.Close(); }

    CRawPeer m_peer;
    std::vector<Octets> m_raw;   // every APDU received, in order
    bool m_acknowledge = true;   // acknowledge every 8 I frames, also in every I frame sent
    uint16_t m_vs = 0;
    uint16_t m_vr = 0;
    uint16_t m_peerAcked = 0;    // the N(R) the outstation sent last

private:
    static int Left(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(std::max<int64_t>(left.count(), 0));
    }

    std::vector<Octets> m_asdus;
    int m_unacked = 0;
    uint16_t m_acked = 0;  // the N(R) sent last
};

}  // namespace zel104test

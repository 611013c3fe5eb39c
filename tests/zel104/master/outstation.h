// A scripted IEC 60870-5-104 controlled station for the master's tests, written from the
// standard: it accepts one connection at a time, confirms STARTDT and TESTFR, numbers its
// I frames with V(S) and V(R), acknowledges every I frame it receives with an S frame
// (unless told not to), and hands the ASDUs it receives to the test.
#pragma once

#include "Tool/Socket/ovsocket.h"
#include "tests/zel104/zel104test.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace zel104test {

// A received ASDU's fields with the default 104 lengths.
struct ReceivedAsdu {
    Bytes bytes;
    uint8_t Type() const { return bytes.size() > 0 ? bytes[0] : 0; }
    uint8_t Cause() const { return bytes.size() > 2 ? bytes[2] & 0x3F : 0; }
    uint16_t CommonAddress() const { return bytes.size() > 5 ? uint16_t(bytes[4] | bytes[5] << 8) : 0; }
    uint32_t Ioa() const { return bytes.size() > 8 ? uint32_t(bytes[6] | bytes[7] << 8 | bytes[8] << 16) : 0; }
    // The first octet after the object address (QOI, SCO, ...).
    uint8_t Qualifier() const { return bytes.size() > 9 ? bytes[9] : 0; }
};

// C_IC_NA_1 (100) with cause (P/N in bit 6) and QOI.
inline Bytes InterrogationAsdu(uint16_t commonAddress, uint8_t cause, uint8_t qoi)
{
    Bytes asdu = Dui(100, 1, cause, commonAddress);
    PutIoa(asdu, 0);
    asdu.push_back(qoi);
    return asdu;
}

// C_CS_NA_1 (103) with cause and a CP56Time2a of 2026-01-02 03:04:05.
inline Bytes ClockSyncAsdu(uint16_t commonAddress, uint8_t cause)
{
    Bytes asdu = Dui(103, 1, cause, commonAddress);
    PutIoa(asdu, 0);
    for (uint8_t octet : {0x88, 0x13, 0x04, 0x03, 0x02, 0x01, 0x1A})
        asdu.push_back(octet);
    return asdu;
}

inline constexpr uint8_t kNegative = 0x40;

class COutstation {
public:
    explicit COutstation(const std::string& address = "127.0.0.1") { m_port = Listen(address); }
    ~COutstation()
    {
        Drop();
        m_listener.Shutdown();
        m_listener.Close();
    }

    int GetPort() const { return m_port; }

    // Accepts the master's connection and serves it on a thread of its own.
    bool Accept(int ms = 5000)
    {
        Drop();
        if (!m_listener.Accept(m_stream, ms))
            return false;
        m_stream.GetHandle().SetNoDelay();
        m_vs = 0;
        m_vr = 0;
        m_closed = false;
        m_server = std::thread([this] { Serve(); });
        return true;
    }
    // Ends the connection.
    void Drop()
    {
        m_stream.Shutdown();
        if (m_server.joinable())
            m_server.join();
        m_stream.Close();
    }

    // The next ASDU the master sent, or one with no octets after ms.
    ReceivedAsdu NextAsdu(int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_asdus.empty(); });
        if (m_asdus.empty())
            return {};
        ReceivedAsdu next{m_asdus.front()};
        m_asdus.pop_front();
        return next;
    }

    void SendAsdu(const Bytes& asdu)
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        Send(IApdu(asdu, uint16_t(m_vs), uint16_t(m_vr)));
        m_vs = (m_vs + 1) % 32768;
    }
    void SendRawBytes(const Bytes& bytes)
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        Send(bytes);
    }

    int StartDtCount() const { return m_startDts; }
    // Every octet sent on every connection, in order.
    Bytes SentOctets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    bool IsClosed() const { return m_closed; }

    // Acknowledge I frames with S frames.
    std::atomic<bool> m_acknowledge{true};

private:
    int Listen(const std::string& address)
    {
        if (!m_listener.Listen(LibSocket::MakeAddress(address, 0)))
            return 0;
        sockaddr_in local{};
        m_listener.GetLocalAddress(&local);
        return ntohs(local.sin_port);
    }

    void Send(const Bytes& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = m_stream.Send(reinterpret_cast<const char*>(bytes.data() + sent), int(bytes.size() - sent), 1000);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.insert(m_sent.end(), bytes.begin(), bytes.end());
    }

    bool ReadExactly(uint8_t* out, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            const int count = m_stream.Recv(reinterpret_cast<char*>(out + got), int(n - got), 100);
            if (count < 0)
                return false;
            got += size_t(count);
        }
        return true;
    }

    void Serve()
    {
        uint8_t header[2];
        while (ReadExactly(header, 2)) {
            Bytes body(header[1]);
            if (header[0] != 0x68 || header[1] < 4 || !ReadExactly(body.data(), body.size()))
                break;
            const uint8_t c1 = body[0];
            if ((c1 & 0x03) == 0x03) {
                // U format: confirm an activation of STARTDT, STOPDT or TESTFR.
                if (c1 == 0x07)
                    ++m_startDts;
                if (c1 == 0x07 || c1 == 0x13 || c1 == 0x43)
                    SendRawBytes({0x68, 0x04, uint8_t((c1 & 0xFC) << 1 | 0x03), 0x00, 0x00, 0x00});
                continue;
            }
            if ((c1 & 0x01) != 0)
                continue;  // S format
            {
                std::lock_guard<std::mutex> lock(m_sendMutex);
                m_vr = (m_vr + 1) % 32768;
                if (m_acknowledge)
                    Send({0x68, 0x04, 0x01, 0x00, uint8_t(m_vr << 1), uint8_t(m_vr >> 7)});
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asdus.push_back(Bytes(body.begin() + 4, body.end()));
            m_arrived.notify_all();
        }
        m_closed = true;
    }

    LibSocket::OvTcpListen m_listener;
    LibSocket::OvTcpStream m_stream;
    int m_port = 0;
    std::thread m_server;
    std::mutex m_sendMutex;
    uint32_t m_vs = 0;
    uint32_t m_vr = 0;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Bytes> m_asdus;
    Bytes m_sent;
    std::atomic<int> m_startDts{0};
    std::atomic<bool> m_closed{false};
};

}  // namespace zel104test

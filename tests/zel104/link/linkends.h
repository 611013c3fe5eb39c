// The two ends of an IEC 104 connection for tests and benchmarks: a client link on a
// CTcpClient and a server link on an accepted stream, each owned by a test role on the
// 104 protocol base, a fake clock every timer reads, and a thread-safe recorder of the
// frames each role reports.
#pragma once

#include "Tool/IOPort/netioport.h"
#include "Tool/Socket/ovsocket.h"
#include "tests/common/barerole.h"
#include "tests/thread/waituntil.h"
#include "zel104/link/zel104link.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zel104test {

// A steady clock that moves only when told.
class CFakeClock {
public:
    CIntervalTimer::NowSource Source()
    {
        return [this] { return m_base + std::chrono::milliseconds(m_ms.load()); };
    }
    void Advance(int64_t ms) { m_ms += ms; }

private:
    const CIntervalTimer::Clock::time_point m_base = CIntervalTimer::Clock::now();
    std::atomic<int64_t> m_ms{0};
};

// One reported frame record.
struct SeenFrame {
    std::vector<uint8_t> bytes;
    std::string summary;
    int32_t flags;
    int32_t direction;
};

// Keeps every frame record reported to the host, from any thread.
class CFrameRecorder : public ICallback {
public:
    void OnCommData(CDataNode* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({std::vector<uint8_t>(record->GetData(), record->GetData() + record->GetLength()),
                            std::string(record->GetText().c_str()), record->GetFlags(), record->m_direction});
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord*) override {}
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord*) override {}

    std::vector<SeenFrame> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // The complete frames of one direction.
    std::vector<Zel104::CZel104Frame> Parsed(int32_t direction)
    {
        std::vector<Zel104::CZel104Frame> parsed;
        for (const SeenFrame& f : Frames()) {
            Zel104::CZel104Frame frame(nullptr);
            if (f.direction == direction && frame.Parse(f.bytes.data(), uint32_t(f.bytes.size())) == kFrameComplete)
                parsed.push_back(frame);
        }
        return parsed;
    }
    size_t Count(int32_t direction, Zel104::ApciFrameKind kind)
    {
        size_t n = 0;
        for (const Zel104::CZel104Frame& f : Parsed(direction))
            n += f.GetKind() == kind ? 1 : 0;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<SeenFrame> m_frames;
};

// A role with nothing of its own; counts the link resets.
class CTestRole : public TBareRole<Zel104::CZel104Protocol> {
public:
    explicit CTestRole(ProtocolKind kind) : TBareRole(kind) { AddCallback(&m_recorder); }
    ~CTestRole() override { RemoveCallback(&m_recorder); }

    void OnLinkReset() override { ++m_resets; }

    CFrameRecorder m_recorder;
    std::atomic<int> m_resets{0};
};

// Keeps the errors a link reports.
class CTestLinkEnd : public Zel104::CZel104Link {
public:
    using CZel104Link::CZel104Link;

    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_errors;
    }
    bool HasError(const std::string& text)
    {
        for (const std::string& e : Errors())
            if (e == text)
                return true;
        return false;
    }

protected:
    void OnLinkError(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errors.push_back(text);
    }

private:
    std::mutex m_errorMutex;
    std::vector<std::string> m_errors;
};

// The connecting end: it starts data transfer with STARTDT act and, after an error,
// connects again when allowed.
class CClientEnd : public CTestLinkEnd {
public:
    explicit CClientEnd(CIntervalTimer::NowSource now = {}) : CTestLinkEnd(std::move(now))
    {
        m_port.SetReceiveWaker([this] { WakeReceive(); });
        SetInputWakes();
    }
    ~CClientEnd() override
    {
        Stop();
        m_port.Close();
    }

    // Connects, then opens the link.
    bool Open(Zel104::CZel104Protocol* role, int port)
    {
        m_portNumber = port;
        return Dial() && CZel104Link::Open(role);
    }

    std::atomic<bool> m_reconnect{false};
    CTcpClient m_port;

protected:
    bool Connect() override { return m_reconnect && Dial(); }
    bool StartTransfer() override { return SendStartDt(false); }
    int Read(char* buffer, int length, int ms) override { return m_port.Read(buffer, length, ms); }
    int Write(const char* data, int length, int ms) override { return m_port.Write(data, length, ms); }

private:
    bool Dial()
    {
        m_port.Close();
        return m_port.Connect("127.0.0.1", m_portNumber) && m_port.SetNoDelay();
    }

    int m_portNumber = 0;
};

// The accepting end, reading the accepted socket itself so that TCP holds back a
// flooding peer: data transfer from the start (it confirms the peer's STARTDT act as any
// frame handler does); an error ends the connection.
class CServerEnd : public CTestLinkEnd {
public:
    explicit CServerEnd(CIntervalTimer::NowSource now = {}) : CTestLinkEnd(std::move(now)) {}
    ~CServerEnd() override
    {
        m_stream.Shutdown();
        Stop();
        m_stream.Close();
    }

    bool Open(Zel104::CZel104Protocol* role, LibSocket::OvTcpListen& listener)
    {
        if (!listener.Accept(m_stream, 5000))
            return false;
        m_stream.GetHandle().SetNoDelay();
        return CZel104Link::Open(role);
    }

protected:
    bool Connect() override { return false; }
    bool StartTransfer() override { return true; }
    // The stop first: a test that sees the error finds the link stopping.
    void OnLinkError(const std::string& text) override
    {
        RequestStop();
        CTestLinkEnd::OnLinkError(text);
    }
    int Read(char* buffer, int length, int ms) override { return m_stream.Recv(buffer, length, ms); }
    int GetReadDescriptor() override { return m_stream.GetHandle().GetSocket(); }
    // The whole APDU or a failure.
    int Write(const char* data, int length, int) override { return m_stream.SendAll(data, length, kWriteWaitMs); }

private:
    static constexpr int kWriteWaitMs = 1000;
    LibSocket::OvTcpStream m_stream;
};

// A listener on an ephemeral loopback port; its port number, 0 on failure.
inline int Listen(LibSocket::OvTcpListen& listener)
{
    if (!listener.Listen(LibSocket::MakeAddress("127.0.0.1", 0)))
        return 0;
    sockaddr_in local{};
    listener.GetLocalAddress(&local);
    return ntohs(local.sin_port);
}

// A client and a server end joined over loopback, both in data transfer.
struct CLinkPair {
    explicit CLinkPair(bool fakeClock = true)
        : client(fakeClock ? clock.Source() : CIntervalTimer::NowSource()),
          server(fakeClock ? clock.Source() : CIntervalTimer::NowSource())
    {
    }

    bool Start(const Zel104::LinkParams& params = {})
    {
        master.Start();
        slave.Start();
        client.SetParams(params);
        server.SetParams(params);
        const int port = Listen(listener);
        if (port == 0 || !client.Open(&master, port) || !server.Open(&slave, listener))
            return false;
        return WaitUntil([&] {
            return client.GetState() == Zel104::kLinkDataTransfer && server.GetState() == Zel104::kLinkDataTransfer;
        });
    }

    CFakeClock clock;
    CTestRole master{kProtocolMaster};
    CTestRole slave{kProtocolSlave};
    LibSocket::OvTcpListen listener;
    CClientEnd client;
    CServerEnd server;
};

}  // namespace zel104test

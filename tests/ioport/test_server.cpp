/*
 * Tests CMulriplePort, which attaches one inner port chosen by the SPortParam type, and
 * CMulriplePortSrv, which opens ports of that type and reports each session to an owner through
 * OnOpenPort, OnClosePort and ReadsPort. CSessionOwner records those calls under a mutex, since
 * the server may make them from its own thread, and m_accept lets a test refuse sessions. The
 * tests check the error texts of failed opens, that refused or failed sessions let go of their
 * addresses, that a TCP server closes only the session whose peer left, and that client and serial
 * sessions end with their peer or line. They also check that Close is bounded and destroys the
 * callback.
 */
#include "Tool/IOPort/mulripleportsrv.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace IoPortTest;
using LibSocket::OvTcpListen;
using LibSocket::OvTcpSocket;
using LibSocket::OvTcpStream;
using LibSocket::OvUdpSocket;

namespace {

// The owner of a port server: keeps what it is told, on whichever thread.
class CSessionOwner {
public:
    // The return value accepts or refuses the session. The refusal tests show that a false return
    // closes the port and is never followed by OnClosePort.
    bool OnOpenPort(CIOPortI* port, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opened.push_back({port, text});
        return m_accept;
    }
    void OnClosePort(CIOPortI* port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed.push_back(port);
    }
    // The tests read the sessions now and then, not as an owner that comes back to them.
    bool ReadsPort(CIOPortI*) { return false; }

    struct Opened {
        CIOPortI* port;
        std::string text;
    };
    // Returns a copy under the lock, so a test can iterate it while the server thread keeps
    // appending.
    std::vector<Opened> GetOpened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }
    std::vector<CIOPortI*> GetClosed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    // The session whose text names the peer port.
    CIOPortI* SessionOf(int peerPort)
    {
        // Matches the open text expected for a loopback TCP peer, which ends with the peer's
        // address and port; returns null until that session has been reported.
        const std::string text = "创建会话, 127.0.0.1:" + std::to_string(peerPort);
        for (const Opened& opened : GetOpened()) {
            if (opened.text == text)
                return opened.port;
        }
        return nullptr;
    }

    // Atomic because OnOpenPort reads it on the server's thread while a test sets it.
    std::atomic<bool> m_accept{true};

private:
    std::mutex m_mutex;
    std::vector<Opened> m_opened;
    std::vector<CIOPortI*> m_closed;
};

// Port 0 lets the system pick a free port, which ListenPortOf reads back from the server.
SPortParam TcpServerSettings(int port = 0)
{
    SPortParam settings;
    settings.m_type = kPortTcpServer;
    settings.m_localIp = "127.0.0.1";
    settings.m_localPort = port;
    return settings;
}

SPortParam TcpClientSettings(int port)
{
    SPortParam settings;
    settings.m_type = kPortTcpClient;
    settings.m_remoteIp = "127.0.0.1";
    settings.m_remotePort = port;
    return settings;
}

SPortParam UdpSettings(int localPort, int remotePort)
{
    SPortParam settings;
    settings.m_type = kPortUdp;
    settings.m_localIp = "127.0.0.1";
    settings.m_localPort = localPort;
    settings.m_remoteIp = "127.0.0.1";
    settings.m_remotePort = remotePort;
    return settings;
}

// EXPECT rather than ASSERT because gtest's ASSERT macros need a function that returns void.
int ListenPortOf(const CMulriplePortSrv& server)
{
    sockaddr_in address{};
    EXPECT_TRUE(server.GetListenAddress(&address));
    return PortOf(address);
}

// A port number on which nothing listens right now.
int ClosedTcpPort()
{
    // The probe's listener closes when it goes out of scope, so the returned port has just been
    // freed.
    OvTcpListen probe;
    EXPECT_TRUE(probe.Listen(Loopback()));
    return PortOf(probe);
}

void CloseServer(CMulriplePortSrv& server)
{
    Bounded([&] { server.Close(); }, 20s, "CMulriplePortSrv::Close");
}

// A server whose thread cannot be started.
class CThreadlessServer : public CMulriplePortSrv {
protected:
    // Start opens the port and then fails here, which exercises the server's cleanup of what it
    // had opened.
    bool StartThread() override { return false; }
};

class CCountedCallBack : public IMulriplePortCallBack {
public:
    explicit CCountedCallBack(int* destroyed) : m_destroyed(destroyed) {}
    // Counts destructions, so the close test can check that the server destroyed its callback
    // exactly once.
    ~CCountedCallBack() override { ++*m_destroyed; }
    bool OnOpenPort(CIOPortI*, const std::string&) override { return true; }
    void OnClosePort(CIOPortI*) override {}
    bool ReadsPort(CIOPortI*) override { return false; }

private:
    std::vector<int> m_held = std::vector<int>(64);  // freed only by this class's destructor
    int* m_destroyed;
};

}  // namespace

TEST(CMulriplePort, OpensOnlySingleChannelTypes)
{
    CMulriplePort port;
    EXPECT_EQ(port.GetName(), "null");
    // Each of these types is rejected with the invalid-type text, leaving the name "null" and no
    // inner port.
    for (const int32_t type : {2, 4, -1}) {
        SPortParam settings;
        settings.m_type = type;
        EXPECT_FALSE(port.Open(settings)) << type;
        EXPECT_EQ(port.GetErrorText(), "无效的通讯端口类型");
        EXPECT_EQ(port.GetName(), "null");
        EXPECT_FALSE(port.HasInner());
    }
    char buffer[4];
    EXPECT_EQ(port.Read(buffer, 4, 0), -1);
    EXPECT_EQ(port.Write("x", 1, 0), -1);
    EXPECT_FALSE(port.IsOpen());
}

TEST(CMulriplePort, AFailedPortStaysAttachedAndClosed)
{
    const int closedPort = ClosedTcpPort();
    CMulriplePort port;
    // A refused TCP connect still leaves the inner port attached under the peer's address; only
    // Close detaches it.
    EXPECT_FALSE(port.Open(TcpClientSettings(closedPort)));
    ASSERT_TRUE(port.HasInner());
    EXPECT_EQ(port.GetName(), "127.0.0.1:" + std::to_string(closedPort));
    EXPECT_FALSE(port.IsOpen());
    char buffer[4];
    EXPECT_EQ(port.Read(buffer, 4, 0), -1);
    port.Close();
    EXPECT_FALSE(port.HasInner());
}

TEST(CMulriplePort, CloseWakesReadersAndWritersAndDeletesTheInnerPortAfterThem)
{
    OvTcpListen listener;
    ASSERT_TRUE(listener.Listen(Loopback()));
    CMulriplePort port;
    ASSERT_TRUE(port.Open(TcpClientSettings(PortOf(listener)))) << port.GetErrorText();
    OvTcpStream peer;
    ASSERT_TRUE(listener.Accept(peer, 5000));
    std::vector<std::thread> readers;
    std::vector<int> results(3, 0);
    for (size_t i = 0; i < results.size(); ++i) {
        // Reader 0 waits without bound and the others for 60000 ms, so within the test's time only
        // Close can end them.
        readers.emplace_back([&, i] {
            char buffer[4];
            results[i] = port.Read(buffer, 4, i == 0 ? -1 : 60000);
        });
    }
    const std::string block(1 << 20, 'w');  // the peer never reads: the writer blocks
    const int written = FinishesAfterWake<int>(
        [&] {
            int result = 0;
            // Writes repeat until one fails: the peer never reads, so the socket buffers fill and
            // a write blocks until Close.
            while ((result = port.Write(block.data(), int(block.size()), -1)) > 0) {
            }
            return result;
        },
        [&] { port.Close(); });
    Bounded([&] {
        for (std::thread& reader : readers)
            reader.join();
    });
    EXPECT_EQ(written, -1);
    EXPECT_EQ(results, std::vector<int>(3, -1));
    EXPECT_FALSE(port.HasInner());
    EXPECT_EQ(port.GetName(), "null");
}

TEST(CMulriplePortSrv, SingleChannelFailuresLeaveTheirTexts)
{
    const int closedPort = ClosedTcpPort();
    OvUdpSocket busy;
    ASSERT_TRUE(busy.Bind(Loopback()));
    SPortParam serial;
    serial.m_serial.m_port = "/nonexistent/ttyQ9";
    SPortParam invalid;
    invalid.m_type = 7;
    struct Case {
        SPortParam settings;
        std::string text;
    };
    // Each failure text joins the port or address with the system's error text. The UDP address is
    // already bound by the test, so the server's bind fails, and the invalid type gives the same
    // text as in CMulriplePort.
    const std::vector<Case> cases = {
        {serial, "串口/nonexistent/ttyQ9打开失败, No such file or directory"},
        {TcpClientSettings(closedPort), "Tcp连接到127.0.0.1:" + std::to_string(closedPort) + "失败Connection refused."},
        {UdpSettings(PortOf(busy), 2404), "Udp端口127.0.0.1:2404打开失败Address already in use."},
        {invalid, "无效的通讯端口类型"},
    };
    for (const Case& c : cases) {
        CSessionOwner owner;
        CMulriplePortSrv server;
        EXPECT_FALSE(server.Start(&owner, c.settings));
        EXPECT_EQ(server.GetErrorText(), c.text);
        EXPECT_TRUE(owner.GetOpened().empty());
        EXPECT_EQ(server.GetSessionCount(), 0);
        CloseServer(server);
    }
}

TEST(CMulriplePortSrv, RefusedSinglePortIsClosedAndTheOpenFails)
{
    OvUdpSocket remote;
    ASSERT_TRUE(remote.Bind(Loopback()));
    const int localPort = FreeUdpPort();
    CSessionOwner owner;
    owner.m_accept = false;
    CMulriplePortSrv server;
    // When the owner refuses a single-channel port, Start fails with the refusal text. The owner
    // was offered it with an empty text and is never told it closed, and the local UDP address is
    // freed again.
    EXPECT_FALSE(server.Start(&owner, UdpSettings(localPort, PortOf(remote))));
    EXPECT_EQ(server.GetErrorText(), "连接被拒绝");
    ASSERT_EQ(owner.GetOpened().size(), 1u);
    EXPECT_EQ(owner.GetOpened()[0].text, "");
    EXPECT_TRUE(owner.GetClosed().empty());
    EXPECT_EQ(server.GetSessionCount(), 0);
    OvUdpSocket again;
    EXPECT_TRUE(again.Bind(Loopback(localPort)));  // the refused port let go of its address
}

TEST(CMulriplePortSrv, FailedListenNamesTheAddressAndTheSocketError)
{
    OvTcpListen occupant;
    ASSERT_TRUE(occupant.Listen(Loopback()));
    const int port = PortOf(occupant);
    CSessionOwner owner;
    CMulriplePortSrv server;
    EXPECT_FALSE(server.Start(&owner, TcpServerSettings(port)));
    EXPECT_EQ(server.GetErrorText(), "127.0.0.1:" + std::to_string(port) + ", Address already in use.");

    SPortParam foreignAddress = TcpServerSettings(port);
    foreignAddress.m_localIp = "192.0.2.1";  // not an address of this machine
    EXPECT_FALSE(server.Start(&owner, foreignAddress));
    // An address this machine does not own must fail to bind, and the failure text names it.
    EXPECT_EQ(server.GetErrorText(), "192.0.2.1:" + std::to_string(port) + ", Cannot assign requested address.");
    CloseServer(server);
}

TEST(CMulriplePortSrv, TcpServerClosesOnlyTheSessionWhosePeerLeft)
{
    CSessionOwner owner;
    CMulriplePortSrv server;
    ASSERT_TRUE(server.Start(&owner, TcpServerSettings())) << server.GetErrorText();
    const int listenPort = ListenPortOf(server);
    OvTcpSocket first;
    OvTcpSocket second;
    ASSERT_TRUE(first.Connect(Loopback(listenPort)));
    ASSERT_TRUE(second.Connect(Loopback(listenPort)));
    // Accepts happen on the server's thread, so the test waits up to 20 s for both sessions.
    ASSERT_TRUE(WaitUntil([&] { return server.GetSessionCount() == 2; }, 20s));
    CIOPortI* firstSession = owner.SessionOf(PortOf(first));
    CIOPortI* secondSession = owner.SessionOf(PortOf(second));
    ASSERT_NE(firstSession, nullptr);
    ASSERT_NE(secondSession, nullptr);
    EXPECT_EQ(secondSession->GetName(), "127.0.0.1:" + std::to_string(PortOf(second)));

    // Only the session whose peer closed may be reported closed; the other must keep working both
    // ways.
    first.Close();
    ASSERT_TRUE(WaitUntil([&] { return !owner.GetClosed().empty(); }, 20s));
    EXPECT_EQ(owner.GetClosed(), std::vector<CIOPortI*>{firstSession});
    EXPECT_EQ(server.GetSessionCount(), 1);

    // The other session goes on both ways.
    EXPECT_EQ(secondSession->Write("still", 5, 0), 5);
    char buffer[8];
    EXPECT_EQ(second.Recv(buffer, 5, 5000), 5);
    EXPECT_EQ(second.Send("here", 4, 1000), 4);
    EXPECT_EQ(ReadPort(*secondSession, 4), "here");

    // Closing the server drops the live session without telling the owner.
    CloseServer(server);
    // Server Close drops the remaining session without calling OnClosePort, and its peer then sees
    // -1.
    EXPECT_EQ(owner.GetClosed().size(), 1u);
    EXPECT_EQ(server.GetSessionCount(), 0);
    EXPECT_EQ(second.Recv(buffer, 1, 5000), -1);
}

TEST(CMulriplePortSrv, RefusedConnectionIsClosedAtOnceAndNeverReportedClosed)
{
    CSessionOwner owner;
    owner.m_accept = false;
    CMulriplePortSrv server;
    ASSERT_TRUE(server.Start(&owner, TcpServerSettings()));
    OvTcpSocket client;
    ASSERT_TRUE(client.Connect(Loopback(ListenPortOf(server))));
    char buffer[4];
    // A refused connection is closed at once, so the client's Recv fails well within 10 s; even
    // after a 1.5 s pause, no OnClosePort follows.
    EXPECT_EQ(client.Recv(buffer, 4, 10000), -1);
    EXPECT_EQ(owner.GetOpened().size(), 1u);
    EXPECT_EQ(server.GetSessionCount(), 0);
    std::this_thread::sleep_for(1500ms);  // a pass of the server's thread
    EXPECT_TRUE(owner.GetClosed().empty());
    CloseServer(server);
}

TEST(CMulriplePortSrv, TcpClientSessionEndsWithItsPeerAndIsNotReopened)
{
    OvTcpListen peerListener;
    ASSERT_TRUE(peerListener.Listen(Loopback()));
    CSessionOwner owner;
    CMulriplePortSrv server;
    ASSERT_TRUE(server.Start(&owner, TcpClientSettings(PortOf(peerListener)))) << server.GetErrorText();
    ASSERT_EQ(owner.GetOpened().size(), 1u);
    EXPECT_EQ(owner.GetOpened()[0].text, "");
    OvTcpStream peer;
    ASSERT_TRUE(peerListener.Accept(peer, 5000));
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return !owner.GetClosed().empty(); }, 20s));
    EXPECT_EQ(owner.GetClosed(), std::vector<CIOPortI*>{owner.GetOpened()[0].port});
    EXPECT_EQ(server.GetSessionCount(), 0);
    OvTcpStream again;
    // No second connection arrives within 2.5 s, showing the client session is not reopened after
    // its peer left.
    EXPECT_FALSE(peerListener.Accept(again, 2500));
    CloseServer(server);
}

TEST(CMulriplePortSrv, SerialSessionEndsWhenTheLineHangsUp)
{
    CPtyPair pty;
    ASSERT_FALSE(pty.Name().empty());
    SPortParam settings;
    settings.m_serial.m_port = pty.Name();
    CSessionOwner owner;
    CMulriplePortSrv server;
    ASSERT_TRUE(server.Start(&owner, settings)) << server.GetErrorText();
    ASSERT_EQ(owner.GetOpened().size(), 1u);
    // A serial session's port is named by the pty path it opened.
    EXPECT_EQ(owner.GetOpened()[0].port->GetName(), pty.Name());
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !owner.GetClosed().empty(); }, 20s));
    EXPECT_EQ(server.GetSessionCount(), 0);
    CloseServer(server);
}

TEST(CMulriplePortSrv, ServerThreadThatCannotStartClosesWhatWasOpened)
{
    OvUdpSocket remote;
    ASSERT_TRUE(remote.Bind(Loopback()));
    const int localPort = FreeUdpPort();
    CSessionOwner owner;
    CThreadlessServer server;
    EXPECT_FALSE(server.Start(&owner, UdpSettings(localPort, PortOf(remote))));
    ASSERT_EQ(owner.GetOpened().size(), 1u);
    // The owner took the session, so it is told that the session ends.
    EXPECT_EQ(owner.GetClosed(), std::vector<CIOPortI*>{owner.GetOpened()[0].port});
    EXPECT_EQ(server.GetSessionCount(), 0);
    OvUdpSocket again;
    EXPECT_TRUE(again.Bind(Loopback(localPort)));

    const int listenPort = ClosedTcpPort();
    // A TCP server start on the same threadless server fails as well, and relistening on the port
    // shows its listener was closed.
    EXPECT_FALSE(server.Start(&owner, TcpServerSettings(listenPort)));
    OvTcpListen relisten;
    EXPECT_TRUE(relisten.Listen(Loopback(listenPort)));  // the listener was closed
    CloseServer(server);
}

TEST(CMulriplePortSrv, CallbackIsDestroyedWholeByClose)
{
    int destroyed = 0;
    CMulriplePortSrv server;
    // Open uses the settings written through GetSettings, and the server takes ownership of the
    // callback; Close must destroy it once.
    server.GetSettings() = TcpServerSettings();
    server.SetCallBack(std::make_unique<CCountedCallBack>(&destroyed));
    ASSERT_TRUE(server.Open());
    CloseServer(server);
    EXPECT_EQ(destroyed, 1);
}

TEST(CMulriplePortSrv, StopsAreBoundedWhateverTheServerWaitsFor)
{
    OvUdpSocket remote;
    ASSERT_TRUE(remote.Bind(Loopback()));
    // A TCP server and a UDP port on any local port are each stopped after 100 ms. The close time
    // is recorded per type, and a stop must not report any session closed.
    for (const SPortParam& settings : {TcpServerSettings(), UdpSettings(0, PortOf(remote))}) {
        CSessionOwner owner;
        CMulriplePortSrv server;
        ASSERT_TRUE(server.Start(&owner, settings)) << server.GetErrorText();
        std::this_thread::sleep_for(100ms);
        const Clock::time_point start = Clock::now();
        CloseServer(server);
        RecordProperty("close_ms_type_" + std::to_string(settings.m_type), int(MillisecondsSince(start)));
        EXPECT_TRUE(owner.GetClosed().empty());
    }
}

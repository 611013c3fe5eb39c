#include "Tool/IOPort/netioport.h"
#include "Tool/Socket/socketerror.h"
#include "tests/common/fullbacklog.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace IoPortTest;
using LibSocket::OvTcpListen;
using LibSocket::OvTcpStream;
using LibSocket::OvUdpSocket;

namespace {

// A TCP client port connected to a listener of the test, which holds the other end.
class TcpClientPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_listener.Listen(Loopback()));
        m_listenPort = PortOf(m_listener);
        ASSERT_TRUE(m_port.Connect("127.0.0.1", m_listenPort)) << CTcpClient::GetErrorText();
        ASSERT_TRUE(m_listener.Accept(m_peer, 5000));
    }
    void TearDown() override
    {
        Bounded([this] { m_port.Close(); }, 20s, "CTcpClient::Close");
    }

    OvTcpListen m_listener;
    int m_listenPort = 0;
    CTcpClient m_port;
    OvTcpStream m_peer;
};

// A loopback connection accepted by a listener of the test: the connecting socket, and
// the accepted end as a port, which holds the only share of it.
struct CAcceptedConnection {
    OvTcpListen listener;
    LibSocket::OvTcpSocket client;
    std::unique_ptr<CTcpStream> port;

    void Open(bool readerless = false)
    {
        ASSERT_TRUE(listener.Listen(Loopback()));
        ASSERT_TRUE(client.Connect(Loopback(PortOf(listener))));
        OvTcpStream accepted;
        ASSERT_TRUE(listener.Accept(accepted, 5000));
        port = std::make_unique<CTcpStream>(accepted, readerless);
    }
};

std::string ReceiveAll(OvTcpStream& stream, size_t n)
{
    std::string data;
    char buffer[512];
    const Clock::time_point end = Clock::now() + 10s;
    while (data.size() < n && Clock::now() < end) {
        const int count = stream.Recv(buffer, int(std::min(sizeof buffer, n - data.size())), 100);
        if (count < 0)
            break;
        data.append(buffer, size_t(count));
    }
    return data;
}

}  // namespace

TEST(CTcpClient, IsNamedAfterTheRemoteEnd)
{
    CTcpClient port;
    EXPECT_EQ(port.GetName(), "0.0.0.0:3000");
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(TcpClientPort, CarriesAllByteValuesBothWays)
{
    EXPECT_EQ(m_port.GetName(), "127.0.0.1:" + std::to_string(m_listenPort));
    EXPECT_TRUE(m_port.IsOpen());
    const std::string bytes = AllByteValues();
    EXPECT_EQ(m_peer.Send(bytes.data(), int(bytes.size()), 1000), int(bytes.size()));
    EXPECT_EQ(m_port.Write(bytes.data(), int(bytes.size()), 0), int(bytes.size()));
    EXPECT_EQ(ReadPort(m_port, bytes.size()), bytes);
    EXPECT_EQ(ReceiveAll(m_peer, bytes.size()), bytes);
}

TEST_F(TcpClientPort, ReadWithZeroTimeoutReturnsAtOnce)
{
    char buffer[4];
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(m_port.Read(buffer, 4, 0), 0);
    EXPECT_LT(MillisecondsSince(start), 900);
}

TEST_F(TcpClientPort, PeerClosingEndsThePortAndConnectingAgainWorks)
{
    m_peer.Close();
    char buffer[4];
    EXPECT_TRUE(WaitUntil([&] { return m_port.Read(buffer, 4, 0) == -1; }, 10s));
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_FALSE(m_port.Connect("127.0.0.1", m_listenPort));  // the old socket is still held
    EXPECT_EQ(CTcpClient::GetErrorText(), "Socket is already connected.");

    Bounded([&] { m_port.Close(); });
    ASSERT_TRUE(m_port.Connect("127.0.0.1", m_listenPort));
    OvTcpStream second;
    ASSERT_TRUE(m_listener.Accept(second, 5000));
    EXPECT_EQ(second.Send("again", 5, 1000), 5);
    EXPECT_EQ(ReadPort(m_port, 5), "again");
}

// Octets the peer sent right before it closed the connection are read before the end,
// however long the port waited for its reader: it stays open, left unread, until then.
TEST_F(TcpClientPort, OctetsSentBeforeThePeerClosedAreReadBeforeTheEnd)
{
    ASSERT_EQ(m_peer.Send("last", 4, 1000), 4);
    m_peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return m_port.IsLeftUnread(); }, 10s));
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_EQ(ReadPort(m_port, 4), "last");
    char buffer[4];
    EXPECT_TRUE(WaitUntil([&] { return m_port.Read(buffer, 4, 0) == -1; }, 10s));
    EXPECT_FALSE(m_port.IsOpen());
}

// The peer's close ends the connection from its receive side, and it stays so when this
// side closes too, until the port connects again; a close of this side alone is no such end.
TEST_F(TcpClientPort, ThePeersCloseIsAnEndFromTheReceiveSideUntilTheNextConnection)
{
    EXPECT_FALSE(m_port.HasReceiveEnded());
    m_peer.Close();
    EXPECT_TRUE(WaitUntil([&] { return m_port.HasReceiveEnded(); }, 10s));
    char buffer[4];
    ASSERT_TRUE(WaitUntil([&] { return m_port.Read(buffer, 4, 0) == -1; }, 10s));
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_TRUE(m_port.HasReceiveEnded());
    Bounded([&] { m_port.Close(); });
    EXPECT_TRUE(m_port.HasReceiveEnded());

    ASSERT_TRUE(m_port.Connect("127.0.0.1", m_listenPort));
    ASSERT_TRUE(m_listener.Accept(m_peer, 5000));
    EXPECT_FALSE(m_port.HasReceiveEnded());
    Bounded([&] { m_port.Close(); });
    EXPECT_FALSE(m_port.HasReceiveEnded());
}

// A reader that waits to be woken rather than inside Read learns of the closed connection
// at once, not at its next look of its own: woken, its read meets the end, and the port is
// no longer open from then on.
TEST_F(TcpClientPort, PeerClosingWakesTheReaderOfThePortWithThePortEnded)
{
    std::atomic<bool> woken{false};
    m_port.SetReceiveWaker([&] { woken = true; });
    m_peer.Close();
    EXPECT_TRUE(WaitUntil([&] { return woken.load(); }, 20s));
    EXPECT_TRUE(m_port.HasReceiveEnded());
    char buffer[4];
    EXPECT_EQ(m_port.Read(buffer, 4, 0), -1);
    EXPECT_FALSE(m_port.IsOpen());
    m_port.SetReceiveWaker({});
}

TEST_F(TcpClientPort, CloseWakesABlockedReaderAndABlockedWriter)
{
    std::thread reader([&] {
        char buffer[4];
        EXPECT_EQ(m_port.Read(buffer, 4, -1), -1);
    });
    const std::string block(1 << 20, 'w');
    int written = 0;
    // The peer never reads, so the writer blocks once the socket buffers are full.
    written = FinishesAfterWake<int>(
        [&] {
            int result = 0;
            while ((result = m_port.Write(block.data(), int(block.size()), -1)) > 0) {
            }
            return result;
        },
        [&] { m_port.Close(); });
    Bounded([&] { reader.join(); }, 20s, "a reader of a closed port");
    EXPECT_EQ(written, -1);
    EXPECT_FALSE(m_port.IsOpen());
}

TEST_F(TcpClientPort, AFullReceiveQueueHoldsThePeerBackAndLosesNothing)
{
    // Far more than the queue holds, sent while nobody reads the port.
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(char(i * 7 + i / 251));
    std::thread sender([&] {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = m_peer.Send(bytes.data() + sent, int(bytes.size() - sent), 5000);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return m_port.GetQueuedCount() == kReceiveQueueCapacity; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ReadPort(m_port, bytes.size()), bytes);
    Bounded([&] { sender.join(); }, 20s, "the sender");
}

TEST_F(TcpClientPort, CloseWakesAReaderWaitingForRoom)
{
    const std::string block(3 * kReceiveQueueCapacity, 'x');
    EXPECT_EQ(m_peer.Send(block.data(), int(block.size()), 1000), int(block.size()));
    EXPECT_TRUE(WaitUntil([&] { return m_port.GetQueuedCount() == kReceiveQueueCapacity; }, 10s));
    const Clock::time_point start = Clock::now();
    m_port.Close();
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(m_port.IsOpen());
}

TEST(CTcpClient, CloseGivesUpAConnectInProgress)
{
    CFullBacklogListener unreachable;
    ASSERT_NE(unreachable.GetPort(), 0);
    CTcpClient client;
    bool connected = true;
    std::thread connecting([&] { connected = client.Connect("127.0.0.1", unreachable.GetPort()); });
    std::this_thread::sleep_for(300ms);
    const Clock::time_point start = Clock::now();
    client.Close();
    Bounded([&] { connecting.join(); }, 20s, "the connect");
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(connected);
    EXPECT_FALSE(client.IsOpen());
}

TEST(CTcpClient, ConnectRefusedLeavesTheSocketErrorText)
{
    int port = 0;
    {
        OvTcpListen probe;
        ASSERT_TRUE(probe.Listen(Loopback()));
        port = PortOf(probe);
    }
    CTcpClient client;
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(CTcpClient::GetErrorText(), "Connection refused.");
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.GetName(), "127.0.0.1:" + std::to_string(port));
}

TEST(CTcpStream, CarriesAnAcceptedConnectionAndEndsWithIt)
{
    CAcceptedConnection connection;
    ASSERT_NO_FATAL_FAILURE(connection.Open());
    CTcpStream& port = *connection.port;
    LibSocket::OvTcpSocket& client = connection.client;
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetName(), "127.0.0.1:" + std::to_string(PortOf(client)));
    EXPECT_EQ(client.Send("ping", 4, 1000), 4);
    EXPECT_EQ(ReadPort(port, 4), "ping");
    EXPECT_EQ(port.Write("pong", 4, 0), 4);
    EXPECT_EQ(ReceiveAll(client, 4), "pong");

    Bounded([&] { port.Close(); });
    EXPECT_FALSE(port.IsOpen());
    char buffer[4];
    EXPECT_EQ(client.Recv(buffer, 4, 5000), -1);  // the peer sees the connection end
}

// An accepted connection, with a reader or without one (nobody reading it), ends from its
// receive side once its peer closes it, and not when this side closes it.
TEST(CTcpStream, EndsFromItsReceiveSideWithThePeersCloseOnly)
{
    for (const bool readerless : {false, true}) {
        for (const bool peerCloses : {true, false}) {
            SCOPED_TRACE(std::string(readerless ? "without" : "with") + " a reader, " +
                         (peerCloses ? "the peer closes" : "this side closes"));
            CAcceptedConnection connection;
            ASSERT_NO_FATAL_FAILURE(connection.Open(readerless));
            CTcpStream& port = *connection.port;
            EXPECT_FALSE(port.HasReceiveEnded());
            if (peerCloses) {
                connection.client.Close();
                EXPECT_TRUE(WaitUntil([&] { return port.HasReceiveEnded(); }, 10s));
            }
            Bounded([&] { port.Close(); });
            EXPECT_EQ(port.HasReceiveEnded(), peerCloses);
        }
    }
}

// Without a reader, octets the peer sent before its close keep the port open, its
// socket to wait on, until they are read; then the port has ended. A close of this side
// drops them at once.
TEST(CTcpStream, WithoutAReaderOctetsLeftByTheClosedPeerAreReadUnlessThisSideCloses)
{
    for (const bool closeHere : {false, true}) {
        SCOPED_TRACE(closeHere ? "this side closes" : "the octets are read");
        CAcceptedConnection connection;
        ASSERT_NO_FATAL_FAILURE(connection.Open(true));
        CTcpStream& port = *connection.port;
        ASSERT_EQ(connection.client.Send("left", 4, 1000), 4);
        connection.client.Close();
        ASSERT_TRUE(WaitUntil([&] { return port.HasReceiveEnded(); }, 10s));
        EXPECT_TRUE(port.IsOpen());
        EXPECT_GE(port.GetReadDescriptor(), 0);
        if (closeHere)
            Bounded([&] { port.Close(); });
        else
            EXPECT_EQ(ReadPort(port, 4), "left");
        char buffer[4];
        EXPECT_EQ(port.Read(buffer, sizeof buffer, 0), -1);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetReadDescriptor(), -1);
        EXPECT_TRUE(port.HasReceiveEnded());
    }
}

TEST(CUdpClient, AcceptsDatagramsFromTheRemoteHostOnlyFromAnyOfItsPorts)
{
    OvUdpSocket remote;  // the configured remote end
    ASSERT_TRUE(remote.Bind(Loopback()));
    const int remotePort = PortOf(remote);
    CUdpClient port;
    ASSERT_TRUE(port.Open("127.0.0.1", 0, "127.0.0.1", remotePort));
    const sockaddr_in local = port.GetLocalAddress();

    struct Sender {
        std::string address;
        bool remotePort;
        std::string payload;
        bool accepted;
    };
    const std::vector<Sender> senders = {
        {"127.0.0.2", true, "C", false},   // another host sending from the remote port
        {"127.0.0.2", false, "D", false},  // another host, another port
        {"127.0.0.1", true, "A", true},    // the remote end itself
        {"127.0.0.1", false, "B", true},   // the remote host from another port
    };
    std::string expected;
    for (const Sender& sender : senders) {
        const bool isRemote = sender.address == "127.0.0.1" && sender.remotePort;
        OvUdpSocket other;
        if (!isRemote) {
            ASSERT_TRUE(other.Bind(LibSocket::MakeAddress(sender.address, sender.remotePort ? remotePort : 0)))
                << sender.payload;
        }
        OvUdpSocket& socket = isRemote ? remote : other;
        EXPECT_EQ(socket.SendTo(sender.payload.data(), 1, local, 1000), 1);
        if (sender.accepted)
            expected += sender.payload;
    }
    EXPECT_EQ(ReadPort(port, expected.size()), expected);
    char buffer[8];
    EXPECT_EQ(port.Read(buffer, 8, 200), 0);
    Bounded([&] { port.Close(); });
}

TEST(CUdpClient, WritesDatagramsToTheRemoteEndAndCannotBeOpenedAgain)
{
    OvUdpSocket remote;
    ASSERT_TRUE(remote.Bind(Loopback()));
    CUdpClient port;
    EXPECT_EQ(port.GetName(), "0.0.0.0:3000");
    const int localPort = FreeUdpPort();
    ASSERT_TRUE(port.Open("127.0.0.1", localPort, "127.0.0.1", PortOf(remote)));
    EXPECT_EQ(port.GetName(), "127.0.0.1:" + std::to_string(localPort));
    EXPECT_EQ(port.Write("twelve bytes", 12, 0), 12);
    char buffer[32];
    sockaddr_in source{};
    EXPECT_EQ(remote.RecvFrom(buffer, sizeof buffer, &source, 5000), 12);
    EXPECT_EQ(std::string(buffer, 12), "twelve bytes");
    EXPECT_EQ(PortOf(source), localPort);

    EXPECT_FALSE(port.Open("127.0.0.1", 0, "127.0.0.1", PortOf(remote)));  // already open
    const int result = FinishesAfterWake<int>([&] { return port.Read(buffer, 4, -1); }, [&] { port.Close(); });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(port.Open("127.0.0.1", 0, "127.0.0.1", PortOf(remote)));
    EXPECT_FALSE(port.IsOpen());
}

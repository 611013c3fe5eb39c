/*
 * Exercises the LibSocket wrappers over real loopback sockets: errno-to-Winsock code mapping and
 * texts, address helpers, TCP listen, connect, accept, send and receive with time bounds, UDP
 * round trips, shared ownership of one connection, and Shutdown waking calls blocked on another
 * thread. Time bounds are milliseconds, where -1 waits without limit and 0 returns at once, as the
 * tests assert. A failing call leaves a Winsock-style code that GetLastSocketError and
 * LastSocketErrorText read back. TcpPair gives each fixture test a connected client and its
 * accepted server stream, and FinishesAfterWake bounds every test that depends on a wake.
 */
#include "Tool/Socket/ovsocket.h"
#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace LibSocket;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the system choose a free ephemeral port, which PortOf then reads back, so tests
// never collide on a fixed port.
sockaddr_in Loopback(int port = 0)
{
    return MakeAddress("127.0.0.1", port);
}

// EXPECT rather than ASSERT because the helper returns a value; if the lookup fails, local stays
// zeroed and the result is port 0.
int PortOf(const CSocketIO& socket)
{
    sockaddr_in local{};
    EXPECT_TRUE(socket.GetLocalAddress(&local));
    return ntohs(local.sin_port);
}

// A steady clock keeps measured waits unaffected by changes to the wall clock.
long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs a call that blocks, wakes it, and requires it to come back; a call that stays
// blocked ends the program rather than hanging the run.
template <typename R>
R FinishesAfterWake(std::function<R()> blocking, const std::function<void()>& wake)
{
    // The packaged task's future lets this thread wait with a bound; the worker is joined only
    // after the result is ready, because joining a call that never returns would hang, and
    // destroying a joinable std::thread calls std::terminate.
    std::packaged_task<R()> task(std::move(blocking));
    std::future<R> result = task.get_future();
    std::thread thread(std::move(task));
    std::this_thread::sleep_for(100ms);  // let it block; an earlier wake must work too
    wake();
    // Ten seconds is far beyond any wake; aborting prints the reason and still ends the run
    // instead of leaving the thread blocked on test locals.
    if (result.wait_for(10s) != std::future_status::ready) {
        std::fprintf(stderr, "a blocked socket call was not woken\n");
        std::abort();
    }
    thread.join();
    return result.get();
}

// A listener on an ephemeral loopback port with one connection accepted from it.
class TcpPair : public ::testing::Test {
protected:
    // The order matters: the listener must be bound before its port is known, the client connects
    // to that port, and Accept then takes the queued connection within 5000 ms; a failed ASSERT
    // here skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_listener.Listen(Loopback()));
        m_port = PortOf(m_listener);
        ASSERT_TRUE(m_client.Connect(Loopback(m_port)));
        ASSERT_TRUE(m_listener.Accept(m_server, 5000));
    }

    // Members are destroyed in reverse order, so the server stream closes before the client and
    // the listener.
    OvTcpListen m_listener;
    int m_port = 0;
    OvTcpSocket m_client;
    OvTcpStream m_server;
};

}  // namespace

// The first five codes must give exactly these texts; the last four must give an empty string.
TEST(WinsockErrorText, GivesTheTextOfEachKnownCodeAndNothingForOthers)
{
    struct Case {
        int32_t code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {10061, "Connection refused."},
        {10004, "Interrupted function call."},
        {10047, "Address family not supported by protocol family."},
        {10054, "Connection reset by peer."},
        {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
        {10059, ""},
        {10066, ""},
        {0, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinsockErrorText(c.code), c.text) << c.code;
}

// ENOTSOCK and EBADF share one code, and errno values with no socket meaning, such as ENOENT, or 0
// give 0.
TEST(ErrnoToWinsock, MapsSocketErrnoValuesToTheirWinsockCodes)
{
    struct Case {
        int error;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054},  {EADDRINUSE, 10048},    {EADDRNOTAVAIL, 10049},
        {ETIMEDOUT, 10060},    {EPIPE, 10058},       {EWOULDBLOCK, 10035},   {EINPROGRESS, 10036},
        {ENOTSOCK, 10038},     {EBADF, 10038},       {EHOSTUNREACH, 10065},  {ENETUNREACH, 10051},
        {EINTR, 10004},        {EACCES, 10013},      {EMFILE, 10024},        {ENOTCONN, 10057},
        {EISCONN, 10056},      {ECONNABORTED, 10053}, {EMSGSIZE, 10040},     {ENOENT, 0},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrnoToWinsock(c.error), c.code) << std::strerror(c.error);

    // Every errno from 1 to 199 that maps to a nonzero code must also have a text, so the mapping
    // and the text table stay in step.
    for (int error = 1; error < 200; ++error) {
        const int32_t code = ErrnoToWinsock(error);
        if (code != 0) {
            EXPECT_FALSE(WinsockErrorText(code).empty()) << "errno " << error << " gives " << code;
        }
    }
}

// A second call neither throws nor clears the started flag.
TEST(InitWinsock, RecordsOnlyThatItRan)
{
    InitWinsock();
    EXPECT_TRUE(IsWinsockStarted());
    EXPECT_NO_THROW(InitWinsock());
    EXPECT_TRUE(IsWinsockStarted());
}

TEST(Address, TextsAndParsing)
{
    EXPECT_EQ(AddressText(DefaultAddress()), "0.0.0.0:3000");
    EXPECT_EQ(AddressText(MakeAddress("127.0.0.1", 2404)), "127.0.0.1:2404");
    EXPECT_EQ(AddressText(MakeAddress("no address", 7)), "255.255.255.255:7");
    EXPECT_EQ(MakeAddress("10.1.2.3", 1).sin_family, AF_INET);
}

// With a zero bound and nothing queued, Recv returns 0 rather than waiting, which keeps 0 distinct
// from -1 for a closed peer.
TEST_F(TcpPair, RecvWithZeroTimeoutAndNoDataReturnsZeroAtOnce)
{
    char buffer[16];
    EXPECT_EQ(m_client.Recv(buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(m_server.Recv(buffer, sizeof buffer, 0), 0);
}

// The 50 ms delay lets the client enter its unbounded Recv before any data exists.
TEST_F(TcpPair, RecvWithoutLimitWaitsForData)
{
    std::thread sender([this] {
        std::this_thread::sleep_for(50ms);
        m_server.Send("abc", 3, 1000);
    });
    char buffer[16];
    EXPECT_EQ(m_client.Recv(buffer, sizeof buffer, -1), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    sender.join();
}

// The 1000 octets may arrive in several pieces, none above the 300-octet buffer; ASSERT_GT ends
// the loop on a time-out (0) or failure (-1) instead of spinning.
TEST_F(TcpPair, SendAndRecvReturnTheByteCounts)
{
    const std::string data(1000, 'x');
    EXPECT_EQ(m_client.Send(data.data(), int(data.size()), 1000), 1000);
    std::string received;
    char buffer[300];
    while (received.size() < data.size()) {
        const int n = m_server.Recv(buffer, sizeof buffer, 5000);
        ASSERT_GT(n, 0);
        EXPECT_LE(n, 300);
        received.append(buffer, size_t(n));
    }
    EXPECT_EQ(received, data);
}

// An orderly close by the peer reads as -1 with and without a bound, not as 0.
TEST_F(TcpPair, RecvAfterThePeerClosedReturnsMinusOne)
{
    m_server.Close();
    char buffer[16];
    EXPECT_EQ(m_client.Recv(buffer, sizeof buffer, 5000), -1);
    EXPECT_EQ(m_client.Recv(buffer, sizeof buffer, -1), -1);
}

// Each side's peer address must equal the other side's local address.
TEST_F(TcpPair, AcceptReportsThePeerAddress)
{
    const sockaddr_in peer = m_server.GetPeerAddress();
    EXPECT_EQ(AddressText(peer), "127.0.0.1:" + std::to_string(PortOf(m_client)));
    EXPECT_EQ(AddressText(m_client.GetPeerAddress()), "127.0.0.1:" + std::to_string(m_port));
}

// A second Listen or Connect fails without replacing the handle, and the Send afterwards shows the
// connection is still usable.
TEST_F(TcpPair, ListenOrConnectOnAnOpenSocketIsRefusedAndKeepsIt)
{
    const SocketValue listening = m_listener.GetHandle().GetSocket();
    EXPECT_FALSE(m_listener.Listen(Loopback()));
    EXPECT_EQ(m_listener.GetHandle().GetSocket(), listening);

    const SocketValue connected = m_client.GetHandle().GetSocket();
    EXPECT_FALSE(m_client.Connect(Loopback(m_port)));
    EXPECT_EQ(m_client.GetHandle().GetSocket(), connected);
    EXPECT_EQ(m_client.Send("z", 1, 1000), 1);
}

TEST_F(TcpPair, SendAfterPeerResetFailsWithoutEndingTheProcess)
{
    const linger abort{1, 0};
    // SO_LINGER on with a zero time makes the close reset the connection instead of closing it in
    // order.
    ASSERT_EQ(setsockopt(m_server.GetHandle().GetSocket(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    m_server.Close();  // the peer resets the connection

    int result = 0;
    // The first sends after the reset may still succeed until the reset arrives, so the test
    // retries for up to 100 attempts 10 ms apart.
    for (int attempt = 0; attempt < 100 && result >= 0; ++attempt) {
        result = m_client.Send("data", 4, 1000);
        if (result >= 0)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(result, -1);
    const int32_t error = GetLastSocketError();
    // Reaching this check at all shows the failed send did not end the process; either code is
    // accepted.
    EXPECT_TRUE(error == 10054 || error == 10058) << error;
    EXPECT_FALSE(LastSocketErrorText().empty());
}

// Without reading, the socket shows the octets waiting, also after the peer's close, and
// the close itself, whether the peer closes or resets the connection; once shut down here
// it shows neither.
TEST(SocketHandle, UnreadOctetsAndThePeersCloseShowWithoutReading)
{
    OvTcpListen listener;
    ASSERT_TRUE(listener.Listen(Loopback()));
    // Each case uses a fresh connection from the same listener.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "the peer resets" : "the peer closes");
        OvTcpSocket client;
        ASSERT_TRUE(client.Connect(Loopback(PortOf(listener))));
        OvTcpStream server;
        ASSERT_TRUE(listener.Accept(server, 5000));
        const SocketHandle& handle = server.GetHandle();
        EXPECT_EQ(handle.GetUnreadCount(), 0);
        EXPECT_FALSE(handle.HasPeerClosed());
        ASSERT_EQ(client.Send("octets", 6, 1000), 6);
        // Octets arrive asynchronously, so the count is polled for up to ten seconds.
        ASSERT_TRUE(WaitUntil([&] { return handle.GetUnreadCount() == 6; }, 10s));
        EXPECT_FALSE(handle.HasPeerClosed());
        if (reset) {
            const linger abortive{1, 0};
            // An abortive close again; in this case only the close is checked, not the count.
            ASSERT_EQ(setsockopt(client.GetHandle().GetSocket(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
            client.Close();
            EXPECT_TRUE(WaitUntil([&] { return handle.HasPeerClosed(); }, 10s));
        } else {
            client.Close();
            ASSERT_TRUE(WaitUntil([&] { return handle.HasPeerClosed(); }, 10s));
            char buffer[8];
            // After an orderly close the six unread octets still count; reading 4 leaves 2,
            // reading the rest leaves 0, and the close stays visible.
            EXPECT_EQ(handle.GetUnreadCount(), 6);
            EXPECT_EQ(server.Recv(buffer, 4, 0), 4);
            EXPECT_EQ(handle.GetUnreadCount(), 2);
            EXPECT_EQ(server.Recv(buffer, sizeof buffer, 0), 2);
            EXPECT_EQ(handle.GetUnreadCount(), 0);
            EXPECT_TRUE(handle.HasPeerClosed());
        }
        // Once shut down locally, the handle reports neither a peer close nor unread octets, and
        // the count becomes -1.
        server.Shutdown();
        EXPECT_FALSE(handle.HasPeerClosed());
        EXPECT_EQ(handle.GetUnreadCount(), -1);
    }
}

// The copy holds the same socket value; replacing the original with an empty stream invalidates
// only that owner, the copy still sends, and destroying the copy closes the connection, which the
// client sees as -1.
TEST_F(TcpPair, CopiesShareTheConnectionUntilTheLastIsGone)
{
    auto copy = std::make_unique<OvTcpStream>(m_server);
    EXPECT_EQ(copy->GetHandle().GetSocket(), m_server.GetHandle().GetSocket());
    m_server = OvTcpStream();  // the first owner lets go
    EXPECT_FALSE(m_server.IsValid());
    EXPECT_EQ(copy->Send("hi", 2, 1000), 2);
    char buffer[4];
    EXPECT_EQ(m_client.Recv(buffer, sizeof buffer, 5000), 2);
    copy.reset();  // the last one closes the connection
    EXPECT_EQ(m_client.Recv(buffer, sizeof buffer, 5000), -1);
}

// A zero bound fails at once; a 1000 ms bound must wait at least 950 ms, leaving a margin for
// timer granularity, and the stream stays invalid.
TEST(OvTcpListen, AcceptWithoutClientGivesUpAfterItsTimeout)
{
    OvTcpListen listener;
    ASSERT_TRUE(listener.Listen(Loopback()));
    OvTcpStream stream;
    EXPECT_FALSE(listener.Accept(stream, 0));
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(listener.Accept(stream, 1000));
    EXPECT_GE(MillisecondsSince(start), 950);
    EXPECT_FALSE(stream.IsValid());
}

// The server closing first leaves the port's connection in TIME_WAIT; a new listener must still
// bind that port at once.
TEST(OvTcpListen, RestartsAtOnceOnThePortItJustLeft)
{
    OvTcpListen listener;
    ASSERT_TRUE(listener.Listen(Loopback()));
    const int port = PortOf(listener);
    {
        OvTcpSocket client;
        ASSERT_TRUE(client.Connect(Loopback(port)));
        OvTcpStream server;
        ASSERT_TRUE(listener.Accept(server, 5000));
        server.Close();  // the server side closes first and keeps the port in TIME_WAIT
        char buffer[4];
        // The client's -1 confirms the close reached it before the listener closes.
        EXPECT_EQ(client.Recv(buffer, sizeof buffer, 5000), -1);
    }
    listener.Close();

    OvTcpListen again;
    ASSERT_TRUE(again.Listen(Loopback(port))) << LastSocketErrorText();
    OvTcpSocket client;
    ASSERT_TRUE(client.Connect(Loopback(port)));
    OvTcpStream server;
    EXPECT_TRUE(again.Accept(server, 5000));
}

// The failed listener stays invalid and records 10048 with its text.
TEST(OvTcpListen, ListenOnAPortInUseFailsWithItsError)
{
    OvTcpListen first;
    ASSERT_TRUE(first.Listen(Loopback()));
    OvTcpListen second;
    EXPECT_FALSE(second.Listen(Loopback(PortOf(first))));
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(GetLastSocketError(), 10048);
    EXPECT_EQ(LastSocketErrorText(), "Address already in use.");
}

// getsockname reads the port the system chose for the bound socket.
TEST(OvTcpSocket, ConnectToAPortWithoutListenerIsRefused)
{
    // A bound socket that does not listen holds the port, so nothing else can answer.
    SocketHandle bound;
    ASSERT_TRUE(bound.Create(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(bound.Bind(Loopback()));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(bound.GetSocket(), reinterpret_cast<sockaddr*>(&local), &length), 0);

    OvTcpSocket client;
    EXPECT_FALSE(client.Connect(local));
    EXPECT_FALSE(client.IsValid());
    EXPECT_EQ(GetLastSocketError(), 10061);
    EXPECT_EQ(LastSocketErrorText(), "Connection refused.");
}

TEST(OvTcpSocket, ConnectThatIsNeverAnsweredEndsAtItsBound)
{
    // A listener whose queue is full drops further handshakes unanswered.
    SocketHandle full;
    ASSERT_TRUE(full.Create(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(full.Bind(Loopback()));
    // A backlog of 0 lets the queue fill after few connections, so a later handshake gets no
    // answer.
    ASSERT_EQ(listen(full.GetSocket(), 0), 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(full.GetSocket(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    // The queued sockets are kept alive so their connections keep the queue full; the loop stops
    // at the first Connect that fails within its 300 ms bound.
    std::vector<std::unique_ptr<OvTcpSocket>> queued;
    int32_t error = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 8 && error == 0; ++i) {
        queued.push_back(std::make_unique<OvTcpSocket>());
        if (!queued.back()->Connect(local, 300))
            error = GetLastSocketError();
    }
    EXPECT_EQ(error, 10060);
    EXPECT_EQ(WinsockErrorText(error), "Connection timed out.");
    // The whole loop must end well within 20 seconds, showing each Connect kept its bound.
    EXPECT_LT(MillisecondsSince(start), 20000);
}

TEST(OvUdpSocket, RoundTripReportsCountsAndSource)
{
    OvUdpSocket a;
    OvUdpSocket b;
    ASSERT_TRUE(a.Bind(Loopback()));
    ASSERT_TRUE(b.Bind(Loopback()));
    const sockaddr_in toB = Loopback(PortOf(b));
    const sockaddr_in toA = Loopback(PortOf(a));

    char buffer[64];
    sockaddr_in source = DefaultAddress();
    // With nothing queued, a zero bound gives 0.
    EXPECT_EQ(b.RecvFrom(buffer, sizeof buffer, &source, 0), 0);

    EXPECT_EQ(a.SendTo("twelve bytes", 12, toB, 1000), 12);
    EXPECT_EQ(b.RecvFrom(buffer, sizeof buffer, &source, 5000), 12);
    EXPECT_EQ(std::string(buffer, 12), "twelve bytes");
    // RecvFrom fills the source with the sender's address, which the reply then uses.
    EXPECT_EQ(AddressText(source), AddressText(toA));

    EXPECT_EQ(b.SendTo("back", 4, source, -1), 4);
    EXPECT_EQ(a.RecvFrom(buffer, sizeof buffer, &source, -1), 4);
    EXPECT_EQ(AddressText(source), AddressText(toB));
}

// A new UDP socket is valid before any Bind; after Close, Bind fails, SendTo gives 0 and RecvFrom
// gives -1 even with an unbounded wait.
TEST(OvUdpSocket, ClosedSocketNeitherBindsNorSends)
{
    OvUdpSocket socket;
    EXPECT_TRUE(socket.IsValid());
    socket.Close();
    EXPECT_FALSE(socket.IsValid());
    EXPECT_FALSE(socket.Bind(Loopback()));
    EXPECT_EQ(socket.SendTo("x", 1, Loopback(9), -1), 0);
    char buffer[4];
    sockaddr_in source{};
    EXPECT_EQ(socket.RecvFrom(buffer, sizeof buffer, &source, -1), -1);
}

TEST(SocketHandle, DescriptorZeroIsAValidSocket)
{
    // Closing descriptor 0 makes the next socket take the lowest free number, 0; the duplicate
    // restores standard input afterwards.
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);
    {
        OvUdpSocket socket;
        EXPECT_EQ(socket.GetHandle().GetSocket(), 0);
        EXPECT_TRUE(socket.IsValid());
        EXPECT_TRUE(socket.Bind(Loopback()));
        EXPECT_EQ(socket.SendTo("0", 1, Loopback(PortOf(socket)), 1000), 1);
        char buffer[4];
        sockaddr_in source{};
        EXPECT_EQ(socket.RecvFrom(buffer, sizeof buffer, &source, 5000), 1);
    }
    ASSERT_EQ(dup2(savedInput, 0), 0);
    close(savedInput);
}

// Shutdown from another thread returns the unbounded Recv with -1; later calls fail with 10058.
TEST_F(TcpPair, ShutdownWakesABlockedRecv)
{
    char buffer[16];
    EXPECT_EQ(FinishesAfterWake<int>([&] { return m_client.Recv(buffer, sizeof buffer, -1); },
                                     [&] { m_client.Shutdown(); }),
              -1);
    EXPECT_EQ(m_client.Recv(buffer, sizeof buffer, 1000), -1);
    EXPECT_EQ(GetLastSocketError(), 10058);
}

// A 60 s bound must also end at the wake, not at its time-out.
TEST_F(TcpPair, ShutdownWakesABlockedWaitingRecv)
{
    char buffer[16];
    EXPECT_EQ(FinishesAfterWake<int>([&] { return m_server.Recv(buffer, sizeof buffer, 60000); },
                                     [&] { m_server.Shutdown(); }),
              -1);
}

TEST_F(TcpPair, ShutdownWakesASendBlockedOnAFullConnection)
{
    // Nobody reads at the other end, so the buffers fill up and a send blocks.
    const std::vector<char> block(1 << 20, 'f');
    // Sends of 1 MiB repeat until one returns a non-positive result, which happens only once the
    // wake arrives.
    EXPECT_EQ(FinishesAfterWake<int>(
                  [&] {
                      int n = 0;
                      while ((n = m_client.Send(block.data(), int(block.size()), -1)) > 0) {
                      }
                      return n;
                  },
                  [&] {
                      // The extra 200 ms lets the buffers fill so the send is blocked when shut
                      // down.
                      std::this_thread::sleep_for(200ms);
                      m_client.Shutdown();
                  }),
              -1);
}

TEST(OvTcpListen, ShutdownWakesABlockedAccept)
{
    OvTcpListen listener;
    ASSERT_TRUE(listener.Listen(Loopback()));
    OvTcpStream stream;
    EXPECT_FALSE(FinishesAfterWake<bool>([&] { return listener.Accept(stream, -1); },
                                         [&] { listener.Shutdown(); }));
    // After Shutdown, Accept keeps failing and leaves the stream invalid.
    EXPECT_FALSE(listener.Accept(stream, 1000));
    EXPECT_FALSE(stream.IsValid());
}

TEST(OvUdpSocket, ShutdownWakesABlockedRecvFrom)
{
    // Both an unbounded and a long bounded RecvFrom must wake; afterwards a zero bound gives -1,
    // not the 0 for no data.
    for (int ms : {-1, 60000}) {
        OvUdpSocket socket;
        ASSERT_TRUE(socket.Bind(Loopback()));
        char buffer[16];
        sockaddr_in source{};
        EXPECT_EQ(FinishesAfterWake<int>([&] { return socket.RecvFrom(buffer, sizeof buffer, &source, ms); },
                                         [&] { socket.Shutdown(); }),
                  -1)
            << ms;
        EXPECT_EQ(socket.RecvFrom(buffer, sizeof buffer, &source, 0), -1);
    }
}

TEST_F(TcpPair, SendAllDeliversEverythingThroughPartialSendsToASlowReader)
{
    // More than the two buffers hold: the sender sees partial sends and must continue them.
    std::vector<char> data(8 << 20);
    // The value changes with each octet and with each 4096-octet block, so lost, repeated or
    // reordered pieces show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4096);
    std::vector<char> received;
    std::thread reader([&] {
        char buffer[4096];
        while (received.size() < data.size()) {
            // The reader stops on a time-out or close, leaving received short so the final
            // comparison fails.
            const int n = m_server.Recv(buffer, sizeof buffer, 5000);
            if (n <= 0)
                return;
            received.insert(received.end(), buffer, buffer + n);
        }
    });
    // SendAll returns the full count only after continuing every partial send.
    EXPECT_EQ(m_client.SendAll(data.data(), int(data.size()), 60000), int(data.size()));
    reader.join();
    EXPECT_TRUE(received == data);
}

TEST_F(TcpPair, SendAllToAPeerThatNeverReadsEndsAtItsBoundOrWhenToldToStop)
{
    const std::vector<char> block(16 << 20, 'f');
    // Bounded by its time: the error is a time-out.
    EXPECT_EQ(m_client.SendAll(block.data(), int(block.size()), 300), -1);
    EXPECT_EQ(GetLastSocketError(), 10060);
    // No bound, but the caller gives up: it is asked while the send waits.
    std::atomic<bool> keepGoing{true};
    // With no time bound, the callback is polled while the send waits; once it returns false,
    // SendAll gives -1.
    EXPECT_EQ(FinishesAfterWake<int>([&] { return m_client.SendAll(block.data(), int(block.size()), -1,
                                                                  [&] { return keepGoing.load(); }); },
                                     [&] { keepGoing = false; }),
              -1);
}

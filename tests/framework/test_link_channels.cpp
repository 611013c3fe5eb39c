// Links over every channel type a station can pick, each opened from its settings tree
// through a port server, carrying IEC 101 frames between two endpoints on this machine.
#include "framework/link.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Tool/IOPort/lockedqueue.h"
#include "Tool/IOPort/mulripleportsrv.h"
#include "tests/framework/linkfakes.h"
#include "tests/common/ptyline.h"
#include "zel101/frame/zel101frame.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

// Runs a call that must come back; one that hangs ends the program instead of the run.
void Bounded(const std::function<void()>& call, const char* what, std::chrono::seconds limit = 30s)
{
    // Wrapping the call in a packaged_task stores anything it throws in the future, so done.get()
    // after the join rethrows it here. A call still running at the limit cannot be joined or
    // stopped, so the only way out is to abort.
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s hangs\n", what);
        std::abort();
    }
    thread.join();
    done.get();
}

// A link over one IO port, as the station link layers bind theirs.
class CPortLink : public CReadAndWriteLinkI {
public:
    // The link never releases or closes the port; the port server that handed it to the station
    // keeps it.
    explicit CPortLink(CIOPortI* port) : m_port(port) {}
    int Read(char* buffer, int length, int ms) override { return m_port->Read(buffer, length, ms); }
    int Write(const char* data, int length, int ms) override { return m_port->Write(data, length, ms); }

private:
    CIOPortI* m_port;
};

// A station that takes the first session its port server offers.
class CStation : public CLinkOwner {
public:
    explicit CStation(ProtocolKind kind) : CLinkOwner(kind) {}

    // Refuses every session once one is held, so a second connection offered by the server is not
    // taken. The notify wakes WaitForSession; the name argument is not used.
    bool OnOpenPort(CIOPortI* port, const std::string&)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_port != nullptr)
            return false;
        m_port = port;
        m_opened.notify_all();
        return true;
    }
    // Only the held port clears the slot, so closing a refused session leaves the taken one in
    // place.
    void OnClosePort(CIOPortI* port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_port == port)
            m_port = nullptr;
    }
    // The test reads the session it took.
    bool ReadsPort(CIOPortI* port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_port == port;
    }
    CIOPortI* WaitForSession()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives up after 20 s and then returns nullptr, which ExchangeFrames and the stop test
        // assert against.
        m_opened.wait_for(lock, 20s, [this] { return m_port != nullptr; });
        return m_port;
    }

    // Public so each test starts it with its own settings and StopStations closes it.
    CMulriplePortSrv m_server;

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    CIOPortI* m_port = nullptr;
};

using NodeValue = std::variant<int32_t, std::string>;

// Fills a port definition the way the host does: the type through a first tree, then the
// other values by node position through the tree of that type, on visible nodes only.
SPortParam FromTree(int32_t type, const std::vector<std::pair<int, NodeValue>>& values)
{
    SPortParam settings;
    // Checks the binding's tag against the variant's type, then writes the value through the
    // binding's target pointer.
    const auto set = [](IParam* node, const NodeValue& value) {
        ParamValue* binding = node->GetValueRef();
        if (std::holds_alternative<int32_t>(value)) {
            EXPECT_EQ(binding->m_tag, kTagInt);
            *static_cast<int32_t*>(binding->m_target) = std::get<int32_t>(value);
        } else {
            EXPECT_EQ(binding->m_tag, kTagString);
            *static_cast<std::string*>(binding->m_target) = std::get<std::string>(value);
        }
    };
    // The first tree only selects the port type; it is released before the second is created, so
    // that the second tree is built for that type and is expected to have 10 nodes.
    IParam* tree = settings.CreateParam();
    set(tree->GetChild(0), type);
    tree->Release();
    tree = settings.CreateParam();
    EXPECT_EQ(tree->GetChildCount(), 10);
    for (const auto& [index, value] : values) {
        IParam* node = tree->GetChild(index);
        // A hidden node is reported, since the host would not let a value be set there for this
        // type.
        EXPECT_TRUE(node->IsVisible()) << "node " << index << " of type " << type;
        set(node, value);
    }
    tree->Release();
    return settings;
}

// IEC 101 frames over the links of a master and a slave station: the master asks, the
// slave answers each request with a frame of its own.
void ExchangeFrames(CStation& master, CStation& slave)
{
    CIOPortI* masterPort = master.WaitForSession();
    CIOPortI* slavePort = slave.WaitForSession();
    ASSERT_NE(masterPort, nullptr);
    ASSERT_NE(slavePort, nullptr);
    CPortLink masterLink(masterPort);
    CPortLink slaveLink(slavePort);
    masterLink.SetOwner(&master);
    slaveLink.SetOwner(&slave);

    // The answering thread reads with a 200 ms limit, so it sees the stop flag within about that
    // time. A read of zero or less is skipped without answering.
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        while (!stop) {
            Zel101::CZel101Frame request(nullptr);
            if (slaveLink.ReadFrame(request, 200) <= 0)
                continue;
            Zel101::CZel101Frame reply(nullptr);
            // A request with function 9 gets function 11, any other gets 0. The address and ASDU
            // are echoed, which the master checks below.
            reply.m_control.m_function = request.m_control.m_function == 9 ? 11 : 0;
            reply.m_address.m_value = request.m_address.m_value;
            reply.m_asdu = request.m_asdu;
            slaveLink.WriteFrame(reply);
        }
    });
    // Three payloads: empty, nine octets, and 200 octets. The empty one goes out with function 9,
    // the others with function 3.
    const std::vector<std::string> asdus = {"", std::string("\x64\x01\x06\x00\x01\x00\x00\x00\x14", 9),
                                            std::string(200, '\xE5')};
    for (const std::string& asdu : asdus) {
        Zel101::CZel101Frame request(nullptr);
        request.m_control.m_prm = 1;
        request.m_control.m_function = asdu.empty() ? 9 : 3;
        request.m_address.m_value = 7;
        request.m_asdu.Append(asdu.data(), uint32_t(asdu.size()));
        Zel101::CZel101Frame reply(nullptr);
        // Each request must get a reply within 5000 ms, matching the slave's function mapping and
        // carrying address 7 and the same ASDU back.
        EXPECT_GT(masterLink.Request(request, reply, 5000, 2), 0);
        EXPECT_EQ(reply.m_control.m_function, asdu.empty() ? 11 : 0);
        EXPECT_EQ(reply.m_address.m_value, 7u);
        EXPECT_EQ(CRecordKeeper::Bytes(reply.m_asdu), asdu);
    }
    stop = true;
    // The stop flag is set first, so the join only waits out the current 200 ms read.
    Bounded([&] { answering.join(); }, "the answering station");

    // Each side reported every frame once, with its own directions, and nothing rejected.
    const std::vector<CDataNode> atMaster = master.m_host.Records();
    const std::vector<CDataNode> atSlave = slave.m_host.Records();
    // Each of the three exchanges leaves a request record and a reply record on each side: 2 × 3 =
    // 6.
    ASSERT_EQ(atMaster.size(), 2 * asdus.size());
    ASSERT_EQ(atSlave.size(), 2 * asdus.size());
    for (size_t i = 0; i < atMaster.size(); ++i) {
        // Even positions are requests and odd positions replies, at both stations. Position i at
        // the master must hold the same octets as position i at the slave.
        EXPECT_EQ(atMaster[i].m_direction, i % 2 == 0 ? 1 : 0) << i;
        EXPECT_EQ(atSlave[i].m_direction, i % 2 == 0 ? 1 : 0) << i;
        EXPECT_EQ(atMaster[i].GetFlags() & 1, 0) << i;
        EXPECT_EQ(CRecordKeeper::Bytes(atMaster[i]), CRecordKeeper::Bytes(atSlave[i])) << i;
    }
}

void StopStations(CStation& master, CStation& slave)
{
    // The stations stop before their servers close, and each close is bounded, so a hang aborts
    // instead of stalling teardown.
    master.Stop();
    slave.Stop();
    Bounded([&] { master.m_server.Close(); }, "the master's port server");
    Bounded([&] { slave.m_server.Close(); }, "the slave's port server");
}

int FreeUdpPort()
{
    // Binding to port 0 lets the system pick a free port, read back and returned in host order.
    LibSocket::OvUdpSocket probe;
    EXPECT_TRUE(probe.Bind(LibSocket::MakeAddress("127.0.0.1", 0)));
    sockaddr_in local{};
    EXPECT_TRUE(probe.GetLocalAddress(&local));
    return ntohs(local.sin_port);
}

class LinkChannels : public testing::Test {
protected:
    // Both owners start before any test starts a port server on them.
    void SetUp() override
    {
        m_master.Start();
        m_slave.Start();
    }
    void TearDown() override { StopStations(m_master, m_slave); }

    CStation m_master{kProtocolMaster};
    CStation m_slave{kProtocolSlave};
};

// Node positions of the port definition tree.
constexpr int kNodePort = 1;
constexpr int kNodeBaud = 2;
constexpr int kNodeLocalIp = 6;
constexpr int kNodeLocalPort = 7;
constexpr int kNodeRemoteIp = 8;
constexpr int kNodeRemotePort = 9;

}  // namespace

TEST_F(LinkChannels, TcpClientAndTcpServerCarryFrames)
{
    // Local port 0 makes the server listen on a system-chosen port. It is read back and given to
    // the client, converted with ntohs, as its remote port.
    const SPortParam server = FromTree(kPortTcpServer, {{kNodeLocalIp, "127.0.0.1"}, {kNodeLocalPort, 0}});
    ASSERT_TRUE(m_slave.m_server.Start(&m_slave, server)) << m_slave.m_server.GetErrorText();
    sockaddr_in listening{};
    ASSERT_TRUE(m_slave.m_server.GetListenAddress(&listening));
    const SPortParam client =
        FromTree(kPortTcpClient, {{kNodeRemoteIp, "127.0.0.1"}, {kNodeRemotePort, int32_t(ntohs(listening.sin_port))}});
    ASSERT_TRUE(m_master.m_server.Start(&m_master, client)) << m_master.m_server.GetErrorText();
    ExchangeFrames(m_master, m_slave);
}

TEST_F(LinkChannels, UdpPortsCarryFrames)
{
    // Each station's local UDP port is the other's remote port, so each side sends to where the
    // other one listens.
    const int32_t masterPort = FreeUdpPort();
    const int32_t slavePort = FreeUdpPort();
    const auto udp = [](int32_t local, int32_t remote) {
        return FromTree(kPortUdp, {{kNodeLocalIp, "127.0.0.1"},
                                   {kNodeLocalPort, local},
                                   {kNodeRemoteIp, "127.0.0.1"},
                                   {kNodeRemotePort, remote}});
    };
    ASSERT_TRUE(m_slave.m_server.Start(&m_slave, udp(slavePort, masterPort))) << m_slave.m_server.GetErrorText();
    ASSERT_TRUE(m_master.m_server.Start(&m_master, udp(masterPort, slavePort))) << m_master.m_server.GetErrorText();
    ExchangeFrames(m_master, m_slave);
}

TEST_F(LinkChannels, SerialPortsCarryFrames)
{
    CSocatLine line;
    // Without socat the test is skipped, not failed.
    if (!line.Ready())
        GTEST_SKIP() << "socat cannot join two pseudo-terminals here";
    const auto serial = [](const std::string& port) {
        return FromTree(kPortSerial, {{kNodePort, port}, {kNodeBaud, 19200}});
    };
    ASSERT_TRUE(m_slave.m_server.Start(&m_slave, serial(line.End(0)))) << m_slave.m_server.GetErrorText();
    ASSERT_TRUE(m_master.m_server.Start(&m_master, serial(line.End(1)))) << m_master.m_server.GetErrorText();
    ExchangeFrames(m_master, m_slave);
    // TearDown runs StopStations again after this, once the line is gone.
    StopStations(m_master, m_slave);  // before the line goes
}

TEST(LinkStop, ClosingThePortEndsAReadWithoutTimeLimit)
{
    // These stations are built here, not in the fixture, because this test closes the master's
    // port itself.
    CStation master(kProtocolMaster);
    CStation slave(kProtocolSlave);
    master.Start();
    slave.Start();
    const SPortParam server = FromTree(kPortTcpServer, {{kNodeLocalIp, "127.0.0.1"}, {kNodeLocalPort, 0}});
    ASSERT_TRUE(slave.m_server.Start(&slave, server));
    sockaddr_in listening{};
    ASSERT_TRUE(slave.m_server.GetListenAddress(&listening));
    ASSERT_TRUE(master.m_server.Start(
        &master, FromTree(kPortTcpClient, {{kNodeRemoteIp, "127.0.0.1"}, {kNodeRemotePort, int32_t(ntohs(listening.sin_port))}})));
    CIOPortI* port = master.WaitForSession();
    ASSERT_NE(port, nullptr);
    CPortLink link(port);
    link.SetOwner(&master);
    int result = 0;
    std::thread reader([&] {
        Zel101::CZel101Frame frame(nullptr);
        // -1 asks for a read with no time limit, so only closing the port can end it.
        result = link.ReadFrame(frame, -1);
    });
    // The pause lets the reader reach its blocking read before the stop.
    std::this_thread::sleep_for(200ms);
    // The role stops: its state first, then the port, which wakes the read.
    master.Stop();
    Bounded([&] { port->Close(); }, "closing the port under a waiting read");
    Bounded([&] { reader.join(); }, "a link read without time limit");
    // A read ended by closing the port reports -1.
    EXPECT_EQ(result, -1);
    StopStations(master, slave);
}

// Requests, frame reads, frame writes and manual sends on one link from four threads at
// once, answered by a second link: nothing deadlocks, nothing is lost or torn.
TEST(LinkThreads, ConcurrentRequestsReadsAndWritesKeepWholeFrames)
{
    // Two locked queues form a byte pipe between the links: each link reads from one queue and
    // writes to the other. m_writes counts every write call, which the checks below compare with
    // the recorded frames.
    class CPipeLink : public CReadAndWriteLinkI {
    public:
        CPipeLink(CLockedQueue<char>& in, CLockedQueue<char>& out) : m_in(in), m_out(out) {}
        int Read(char* buffer, int length, int ms) override { return m_in.PopSome(buffer, length, ms); }
        int Write(const char* data, int length, int) override
        {
            m_out.PushDropping(data, uint32_t(length), uint32_t(length));
            ++m_writes;
            return length;
        }

        std::atomic<int> m_writes{0};

    private:
        CLockedQueue<char>& m_in;
        CLockedQueue<char>& m_out;
    };
    // Each direction holds up to 1 << 20 = 1048576 octets.
    CLockedQueue<char> toSlave(1 << 20);
    CLockedQueue<char> toMaster(1 << 20);
    CLinkOwner master(kProtocolMaster);
    CLinkOwner slave(kProtocolSlave);
    master.Start();
    slave.Start();
    CPipeLink masterLink(toMaster, toSlave);
    CPipeLink slaveLink(toSlave, toMaster);
    masterLink.SetOwner(&master);
    slaveLink.SetOwner(&slave);

    // Three senders each send 40 frames, so the master writes at least 120 frames: requests, frame
    // writes and raw sends.
    constexpr int kRounds = 40;
    std::atomic<int> answered{0};
    std::atomic<int> readByMaster{0};
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        while (!stop) {
            CToyFrame frame;
            if (slaveLink.ReadFrame(frame, 20) <= 0)
                continue;
            // The slave answers every frame it reads, whatever its kind, with a frame whose
            // payload is the request's payload after "re:".
            CToyFrame reply(0x40, "re:" + frame.Payload());
            slaveLink.WriteFrame(reply);
            ++answered;
        }
    });
    std::thread reader([&] {
        while (!stop) {
            CToyFrame frame;
            // This reader competes with Request for the slave's answers. Whichever gets an answer
            // counts it, so each answer read is counted once.
            if (masterLink.ReadFrame(frame, 20) > 0)
                ++readByMaster;
        }
    });
    std::vector<std::thread> senders;
    senders.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            CToyFrame request(0x40, "q" + std::to_string(i));
            CToyFrame reply;
            // A request that gets no answer within 100 ms counts nothing here; the answer that
            // comes later is taken by the reader thread.
            if (masterLink.Request(request, reply, 100, 0) > 0)
                ++readByMaster;
        }
    });
    senders.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            CToyFrame frame(0x40, "w" + std::to_string(i));
            masterLink.WriteFrame(frame);
        }
    });
    senders.emplace_back([&] {
        CToyFrame encoded(0x40, "raw");
        // Encoded once, the same record is sent 40 times without going through WriteFrame.
        CDataNode record(0x200);
        encoded.Encode(record);
        for (int i = 0; i < kRounds; ++i)
            masterLink.SendRaw(record);
    });
    // The joins and the drain loop are bounded together at 120 s, so a deadlock aborts the run.
    Bounded(
        [&] {
            for (std::thread& sender : senders)
                sender.join();
            // Every frame the master sent gets its answer, and every answer is read.
            while (answered < masterLink.m_writes || readByMaster < answered)
                std::this_thread::sleep_for(5ms);
            stop = true;
            reader.join();
            answering.join();
        },
        "links used from several threads", 120s);

    int sent = 0;
    // Any record with flag bit 1 set fails the test, and its octets are printed in hex.
    for (const CDataNode& record : master.m_host.Records()) {
        EXPECT_EQ(record.GetFlags() & 1, 0) << Hex(CRecordKeeper::Bytes(record));
        if (record.m_direction == kDownlink)
            ++sent;
    }
    EXPECT_GE(sent, 3 * kRounds);  // repeats of requests answered late come on top
    // Every write on the master's link must show up as exactly one downlink record.
    EXPECT_EQ(sent, masterLink.m_writes);
    // The slave answered each frame the master sent, and the master read each answer once.
    EXPECT_EQ(answered, sent);
    EXPECT_EQ(readByMaster, answered);
    // The slave's records must carry no set bit 1 either.
    for (const CDataNode& record : slave.m_host.Records())
        EXPECT_EQ(record.GetFlags() & 1, 0) << Hex(CRecordKeeper::Bytes(record));
}

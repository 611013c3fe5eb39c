// Sessions of a TCP server without reader threads: each session's owner reads its port on
// a pool task that parks on the port's socket between reads, as the slave's link does, and
// a peer's close ends the session once what the peer sent before it is read, however far
// apart the reads, or within about a second when its owner does not read it.
#include "Tool/IOPort/mulripleportsrv.h"
#include "Tool/IOPort/netioport.h"
#include "Tool/TaskPool/taskthreadpool.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace IoPortTest;
using LibSocket::OvTcpSocket;

namespace {

constexpr uint32_t kWorkers = 2;
constexpr int kSessions = 24;
// Long enough that only the socket, a wake or a stop ends a park within a test.
constexpr int kParkMs = 60000;

int ThreadCount()
{
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return int(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// Reads a port on a pool task and keeps what came; reads only while m_reading, up to
// m_readSize octets a step, pausing m_pauseMs after each read that took octets.
class CSessionReader : public IPortListener {
public:
    CSessionReader(CIOPortI* port, CTaskThreadPool* pool, bool reading = true) : m_port(port), m_reading(reading)
    {
        m_port->AddListener(this);
        m_port->SetReceiveWaker([this] { m_task.Wake(); });
        m_task.Start(this, &CSessionReader::Step, pool);
    }
    ~CSessionReader() override { Detach(); }

    // Stops the task and lets go of the port, which may then be deleted.
    void Detach()
    {
        m_task.Stop();
        if (m_detached.exchange(true))
            return;
        m_port->SetReceiveWaker({});
        m_port->RemoveListener(this);
    }

    bool Step()
    {
        ++m_steps;
        if (!m_reading) {
            m_task.Park(kParkMs);
            return true;
        }
        char buffer[kReadSize];
        const int count = m_port->Read(buffer, std::min<int>(m_readSize, kReadSize), 0);
        if (count > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buffer, size_t(count));
            if (m_pauseMs > 0)
                m_task.Pause(m_pauseMs);
            return true;
        }
        if (count < 0 && !m_ended.exchange(true))
            m_endedFromReceiveSide = m_port->HasReceiveEnded() && !m_port->IsOpen();
        const int fd = m_port->GetReadDescriptor();
        m_task.Park(kParkMs, fd, EPOLLIN);
        return true;
    }

    void OnReceived(const char* data, int length) override { m_heard.append(data, size_t(length)); }
    void OnSent(const char*, int) override {}

    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::string Heard()
    {
        CScopedLock lock(m_heardMutex);
        return m_heard;
    }

    static constexpr int kReadSize = 64;

    CIOPortI* const m_port;
    std::atomic<bool> m_reading{true};
    std::atomic<int> m_readSize{kReadSize};
    std::atomic<int> m_pauseMs{0};
    std::atomic<bool> m_ended{false};
    // At the first failed read: the port was no longer open and had ended from its receive side.
    std::atomic<bool> m_endedFromReceiveSide{false};
    std::atomic<int> m_steps{0};

private:
    std::atomic<bool> m_detached{false};
    std::mutex m_mutex;
    std::string m_received;
    CWinMutex m_heardMutex;
    std::string m_heard;  // written under the port's listener mutex

public:
    CTaskThread m_task;
};

// The owner of a server of readerless sessions: a reader per session, detached when the
// server reports the session closed, as a protocol's owner does.
class CReaderlessOwner {
public:
    explicit CReaderlessOwner(CTaskThreadPool* pool) : m_pool(pool) {}

    bool OnOpenPort(CIOPortI* port, const std::string&)
    {
        EXPECT_GE(port->GetReadDescriptor(), 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readers[port] = std::make_shared<CSessionReader>(port, m_pool, m_readersRead);
        return true;
    }
    void OnClosePort(CIOPortI* port)
    {
        std::shared_ptr<CSessionReader> reader;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reader = m_readers[port];
            m_readers.erase(port);
            m_closed.push_back(reader);
        }
        reader->Detach();
    }
    bool ReadsPort(CIOPortI* port)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_readers.find(port);
        return found != m_readers.end() && found->second->m_reading;
    }

    std::vector<std::shared_ptr<CSessionReader>> Readers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<CSessionReader>> readers;
        for (const auto& [port, reader] : m_readers)
            readers.push_back(reader);
        return readers;
    }
    std::shared_ptr<CSessionReader> ReaderNamed(const std::string& name)
    {
        for (const std::shared_ptr<CSessionReader>& reader : Readers()) {
            if (reader->m_port->GetName() == name)
                return reader;
        }
        return nullptr;
    }
    std::vector<std::shared_ptr<CSessionReader>> Closed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

    // Whether the readers of the sessions opened from now on read.
    std::atomic<bool> m_readersRead{true};

private:
    CTaskThreadPool* m_pool;
    std::mutex m_mutex;
    std::map<CIOPortI*, std::shared_ptr<CSessionReader>> m_readers;  // of the open sessions
    std::vector<std::shared_ptr<CSessionReader>> m_closed;
};

class ReaderlessSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        SPortParam settings;
        settings.m_type = kPortTcpServer;
        settings.m_localIp = "127.0.0.1";
        settings.m_localPort = 0;
        m_server.SetReaderlessSessions(true);
        ASSERT_TRUE(m_server.Start(&m_owner, settings)) << m_server.GetErrorText();
        sockaddr_in address{};
        ASSERT_TRUE(m_server.GetListenAddress(&address));
        m_listenPort = PortOf(address);
    }
    void TearDown() override
    {
        // The owner's readers let go before the server deletes the ports they read.
        for (const std::shared_ptr<CSessionReader>& reader : m_owner.Readers())
            reader->Detach();
        Bounded([&] { m_server.Close(); }, 20s, "CMulriplePortSrv::Close");
    }

    // Connects a peer and waits until its session's reader is parked.
    std::shared_ptr<CSessionReader> Connect(OvTcpSocket& peer)
    {
        EXPECT_TRUE(peer.Connect(Loopback(m_listenPort)));
        const std::string name = "127.0.0.1:" + std::to_string(PortOf(peer));
        std::shared_ptr<CSessionReader> reader;
        EXPECT_TRUE(WaitUntil([&] { return (reader = m_owner.ReaderNamed(name)) != nullptr; }, 20s)) << name;
        return reader;
    }

    CTaskThreadPool m_pool{kWorkers};
    CReaderlessOwner m_owner{&m_pool};
    CMulriplePortSrv m_server;
    int m_listenPort = 0;
};

}  // namespace

// Many sessions on a pool of two workers: no thread per session, each session's octets
// wake its own reader and come in order, and an idle reader does not run.
TEST_F(ReaderlessSessions, OctetsWakeTheParkedReaderOfTheirSessionOnly)
{
    const int threadsBefore = ThreadCount();
    std::vector<OvTcpSocket> peers(kSessions);
    std::vector<std::shared_ptr<CSessionReader>> readers;
    for (OvTcpSocket& peer : peers)
        readers.push_back(Connect(peer));
    ASSERT_TRUE(WaitUntil([&] { return m_pool.GetParkedCount() == size_t(kSessions); }, 20s));
    // The pool's workers and its poller; the server's thread was there before.
    EXPECT_LE(ThreadCount(), threadsBefore + int(kWorkers) + 1);

    std::vector<int> idleSteps;
    for (const std::shared_ptr<CSessionReader>& reader : readers)
        idleSteps.push_back(reader->m_steps);
    std::vector<std::string> sent(kSessions);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kSessions; i += 2) {
            const std::string piece = std::to_string(i) + "." + std::to_string(round) + ";";
            ASSERT_EQ(peers[size_t(i)].Send(piece.data(), int(piece.size()), 1000), int(piece.size()));
            sent[size_t(i)] += piece;
        }
    }
    for (int i = 0; i < kSessions; ++i) {
        CSessionReader& reader = *readers[size_t(i)];
        EXPECT_TRUE(WaitUntil([&] { return reader.Received() == sent[size_t(i)]; }, 20s)) << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return m_pool.GetParkedCount() == size_t(kSessions); }, 20s));
    for (int i = 1; i < kSessions; i += 2)
        EXPECT_EQ(readers[size_t(i)]->m_steps, idleSteps[size_t(i)]) << "an idle session ran: " << i;
    EXPECT_LE(m_pool.GetWorkerCount(), size_t(kWorkers));

    // Writes go out on the reader's side as before.
    EXPECT_EQ(readers[0]->m_port->Write("back", 4, 1000), 4);
    char buffer[8];
    EXPECT_EQ(peers[0].Recv(buffer, 4, 5000), 4);
    EXPECT_EQ(std::string(buffer, 4), "back");
}

// A peer that closes ends its session once what it sent is read: the server tells the
// owner, and only about that session. With nothing left to read, the session ends whether
// its reader waits on the socket or reads nothing at all; a session whose owner does not
// read it is not kept for what the peer sent before its close: nobody would read it.
TEST_F(ReaderlessSessions, PeerCloseIsReportedByTheServer)
{
    struct Case {
        bool reading;
        std::string last;  // sent right before the close
    };
    for (const Case& c : {Case{true, "last"}, Case{false, ""}, Case{false, "last"}}) {
        SCOPED_TRACE((c.reading ? "reader parked on the socket, " : "reader not reading, ") +
                     std::to_string(c.last.size()) + " octets before the close");
        OvTcpSocket leaving;
        OvTcpSocket staying;
        m_owner.m_readersRead = c.reading;
        const std::shared_ptr<CSessionReader> gone = Connect(leaving);
        m_owner.m_readersRead = true;
        const std::shared_ptr<CSessionReader> kept = Connect(staying);
        ASSERT_TRUE(gone && kept);
        const size_t closedBefore = m_owner.Closed().size();
        if (!c.last.empty()) {
            ASSERT_EQ(leaving.Send(c.last.data(), int(c.last.size()), 1000), int(c.last.size()));
        }
        leaving.Close();
        ASSERT_TRUE(WaitUntil([&] { return m_owner.Closed().size() == closedBefore + 1; }, 20s));
        EXPECT_EQ(m_owner.Closed().back(), gone);
        EXPECT_EQ(gone->Received(), c.reading ? c.last : "");
        EXPECT_TRUE(kept->m_port->IsOpen());
        ASSERT_EQ(staying.Send("on", 2, 1000), 2);
        EXPECT_TRUE(WaitUntil([&] { return kept->Received() == "on"; }, 20s));
        // The next case counts its close alone.
        staying.Close();
        ASSERT_TRUE(WaitUntil([&] { return m_owner.Closed().size() == closedBefore + 2; }, 20s));
    }
}

// A reader that takes a few octets at a time and pauses between its reads, as a station
// that reads one frame per visit: what the peer sent before its close waits in the port's
// receive queue once the socket is empty, and the session stays open until the reader has
// taken it all and met the end, however long that takes: many short pauses, or pauses
// longer than a session is kept for an owner that does not read it.
TEST_F(ReaderlessSessions, ASlowReaderTakesEverythingThePeerSentBeforeItsClose)
{
    struct Case {
        int pieceOctets;
        int pauseMs;
    };
    const std::string sent = AllByteValues();
    for (const Case& c : {Case{16, 200}, Case{128, 2500}}) {
        SCOPED_TRACE(std::to_string(c.pieceOctets) + " octets a read, " + std::to_string(c.pauseMs) + " ms apart");
        OvTcpSocket peer;
        const std::shared_ptr<CSessionReader> reader = Connect(peer);
        ASSERT_TRUE(reader);
        const size_t closedBefore = m_owner.Closed().size();
        reader->m_readSize = c.pieceOctets;
        reader->m_pauseMs = c.pauseMs;
        ASSERT_EQ(peer.SendAll(sent.data(), int(sent.size()), 5000), int(sent.size()));
        peer.Close();
        ASSERT_TRUE(WaitUntil([&] { return m_owner.Closed().size() == closedBefore + 1; }, 60s));
        EXPECT_EQ(m_owner.Closed().back(), reader);
        EXPECT_TRUE(reader->Received() == sent) << reader->Received().size() << " of " << sent.size();
        EXPECT_TRUE(reader->m_ended);
        EXPECT_TRUE(reader->m_endedFromReceiveSide);
    }
}

// A peer that sends and closes at once, as a station whose last frame goes out right
// before its close: the session's reader, parked on the socket, gets every octet in
// order, more than one receive's worth too, then the end; only then does the server
// report the session closed.
TEST_F(ReaderlessSessions, OctetsSentRightBeforeThePeersCloseAreReadThenTheEnd)
{
    std::string large;
    while (large.size() < 20000)
        large += AllByteValues();
    for (const std::string& sent : {std::string("last frame"), large}) {
        SCOPED_TRACE(std::to_string(sent.size()) + " octets");
        OvTcpSocket peer;
        const std::shared_ptr<CSessionReader> reader = Connect(peer);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(WaitUntil([&] { return m_pool.GetParkedCount() == 1; }, 20s));
        const size_t closedBefore = m_owner.Closed().size();
        ASSERT_EQ(peer.SendAll(sent.data(), int(sent.size()), 5000), int(sent.size()));
        peer.Close();
        ASSERT_TRUE(WaitUntil([&] { return m_owner.Closed().size() == closedBefore + 1; }, 20s));
        EXPECT_EQ(m_owner.Closed().back(), reader);
        EXPECT_TRUE(reader->Received() == sent) << reader->Received().size() << " of " << sent.size();
        EXPECT_TRUE(reader->m_ended);
        EXPECT_TRUE(reader->m_endedFromReceiveSide);
    }
}

// An accepted connection without a reader, read by a task parked on its socket: each way
// the wait ends. The peer's close and the port's close wake the task, whose read then
// fails for good; a stop ends the park and nothing runs the task afterwards.
TEST(ReaderlessStream, EveryWayAParkOnTheSocketEnds)
{
    enum class End { PeerCloses, PortCloses, TaskStops };
    for (const End end : {End::PeerCloses, End::PortCloses, End::TaskStops}) {
        SCOPED_TRACE(int(end));
        LibSocket::OvTcpListen listener;
        ASSERT_TRUE(listener.Listen(Loopback()));
        OvTcpSocket peer;
        ASSERT_TRUE(peer.Connect(Loopback(PortOf(listener))));
        LibSocket::OvTcpStream accepted;
        ASSERT_TRUE(listener.Accept(accepted, 5000));
        CTcpStream port(accepted, true);
        CTaskThreadPool pool(kWorkers);
        CSessionReader reader(&port, &pool);
        ASSERT_TRUE(WaitUntil([&] { return pool.GetParkedCount() == 1; }, 20s));
        ASSERT_EQ(peer.Send("first", 5, 1000), 5);
        ASSERT_TRUE(WaitUntil([&] { return reader.Received() == "first"; }, 20s));
        ASSERT_TRUE(WaitUntil([&] { return pool.GetParkedCount() == 1; }, 20s));

        switch (end) {
        case End::PeerCloses:
            peer.Close();
            break;
        case End::PortCloses:
            // A read waiting inside the port ends as well.
            EXPECT_EQ(FinishesAfterWake<int>(
                          [&] {
                              char buffer[4];
                              return port.Read(buffer, sizeof buffer, kParkMs);
                          },
                          [&] { port.Close(); }),
                      -1);
            break;
        case End::TaskStops: {
            Bounded([&] { reader.m_task.Stop(); }, 5s, "a stop of a task parked on its socket");
            const int steps = reader.m_steps;
            ASSERT_EQ(peer.Send("late", 4, 1000), 4);
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(reader.m_steps, steps);
            EXPECT_EQ(reader.Received(), "first");
            EXPECT_TRUE(port.IsOpen());
            continue;
        }
        }
        EXPECT_TRUE(WaitUntil([&] { return reader.m_ended.load(); }, 5s)) << "the parked task was not woken";
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetReadDescriptor(), -1);
        EXPECT_EQ(reader.Received(), "first");
        // What was read is what the port's listeners heard.
        EXPECT_EQ(reader.Heard(), "first");
    }
}

/*
 * Tests the bounded locked queue's timeout rules and the buffered port built on it. The
 * CLockedQueue tests check that a positive timeout waits at least its polling bound (WaitLimit),
 * that a zero timeout makes one attempt, and that an unbounded or long wait ends as soon as its
 * condition holds. The CBufferIOPortI tests drive a CTestPort: the test queues bytes through the
 * base's receive path, reads them back with Read, and inspects what WriteRaw kept. Together they
 * cover overflow, closing, timeouts, listeners and a reader on another thread.
 */
#include "Tool/IOPort/ioport.h"
#include "Tool/IOPort/lockedqueue.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace IoPortTest;

namespace {

// A buffered port whose device is the test: it queues what the test "receives" and keeps
// what is written, up to a limit per write.
class CTestPort : public CBufferIOPortI {
public:
    std::string GetName() const override { return "test"; }
    void Close() override { m_open = false; }
    bool IsOpenRaw() const override { return m_open; }
    // Records each timeout it is handed, so a test can see what the base Write passes down. It
    // keeps at most m_writeLimit bytes: a limit of 0 returns 0 and appends nothing, and the max
    // keeps the appended size from going negative.
    int WriteRaw(const char* data, int length, int ms) override
    {
        m_writeTimeouts.push_back(ms);
        const int count = std::min(length, m_writeLimit);
        m_written.append(data, size_t(std::max(count, 0)));
        return count;
    }

    // Pushes data into the base's receive queue as if the device had delivered it; the listener
    // test shows that this also reaches OnReceived.
    void Receive(const std::string& data) { QueueReceived(data.data(), int(data.size())); }

    // Atomic because Close may run on another thread while a read is polling IsOpenRaw, as in the
    // long-read test.
    std::atomic<bool> m_open{true};
    // 1 << 20 is 1048576 bytes, so every test write is taken whole unless a test lowers the limit.
    int m_writeLimit = 1 << 20;
    std::string m_written;
    std::vector<int> m_writeTimeouts;
};

// The "in:" and "out:" prefixes let one vector show the order of both directions.
class CLogListener : public IPortListener {
public:
    void OnReceived(const char* data, int length) override { m_log.push_back("in:" + std::string(data, size_t(length))); }
    void OnSent(const char* data, int length) override { m_log.push_back("out:" + std::string(data, size_t(length))); }

    std::vector<std::string> m_log;
};

// Reads with a zero timeout until Read returns 0, or -1 on a closed port, so it returns everything
// queued at the call without waiting for more.
std::string Drain(CBufferIOPortI& port)
{
    std::string data;
    char buffer[1024];
    int count = 0;
    while ((count = port.Read(buffer, sizeof buffer, 0)) > 0)
        data.append(buffer, size_t(count));
    return data;
}

}  // namespace

// Each case expects WaitLimit to be the timeout plus 2 ms (e.g. 10 gives 12), and a failing Pop or
// Push must take at least that long.
TEST(CLockedQueue, PositiveTimeoutsGiveUpAfterTheirPollingBound)
{
    struct Case {
        int ms;
        int limitMs;
    };
    const std::vector<Case> cases = {{1, 2}, {2, 4}, {3, 6}, {10, 12}, {1000, 1002}};
    for (const Case& c : cases)
        EXPECT_EQ(CLockedQueue<char>::WaitLimit(c.ms).count(), c.limitMs) << c.ms;

    CLockedQueue<char> queue(4);
    char item = 0;
    for (const Case& c : cases) {
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(queue.Pop(item, c.ms));
        EXPECT_GE(MillisecondsSince(start), c.limitMs) << c.ms;
    }
    // The four characters of "full" fill the capacity-4 queue, so the next Push must time out.
    for (char c : std::string("full"))
        ASSERT_TRUE(queue.Push(c, 0));
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(queue.Push('x', 10));
    EXPECT_GE(MillisecondsSince(start), 12);
}

TEST(CLockedQueue, ZeroTimeoutMakesOneAttempt)
{
    CLockedQueue<int> queue(1);
    int item = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(queue.Pop(item, 0));
    EXPECT_TRUE(queue.Push(7, 0));
    EXPECT_FALSE(queue.Push(8, 0));
    EXPECT_LT(MillisecondsSince(start), 1000);
    // With remove set to false, Pop copies the front item but leaves it in the queue.
    EXPECT_TRUE(queue.Pop(item, 0, false));
    EXPECT_EQ(item, 7);
    EXPECT_EQ(queue.GetSize(), 1u);  // kept: remove was false
    EXPECT_TRUE(queue.Pop(item, 0));
    EXPECT_EQ(queue.GetSize(), 0u);
}

TEST(CLockedQueue, WaitersWakeAsSoonAsTheirConditionHolds)
{
    // -1 waits without bound, and 60000 is far longer than the 30000 ms check, so only the wake
    // can end either wait in time.
    for (const int ms : {-1, 60000}) {
        CLockedQueue<int> queue(1);
        const Clock::time_point start = Clock::now();
        const bool popped = FinishesAfterWake<bool>(
            [&] {
                int item = 0;
                return queue.Pop(item, ms) && item == 5;
            },
            [&] { queue.Push(5, 0); });
        EXPECT_TRUE(popped) << ms;
        EXPECT_LT(MillisecondsSince(start), 30000) << ms;

        ASSERT_TRUE(queue.Push(1, 0));
        // The capacity-1 queue already holds 1, so Push(2) blocks until Drop(1) frees the slot.
        const bool pushed = FinishesAfterWake<bool>([&] { return queue.Push(2, ms); }, [&] { queue.Drop(1); });
        EXPECT_TRUE(pushed) << ms;
        int item = 0;
        EXPECT_TRUE(queue.Pop(item, 0));
        EXPECT_EQ(item, 2);
    }
}

TEST(CLockedQueue, DropAndClearRemoveFromTheFront)
{
    CLockedQueue<int> queue(10);
    for (int i = 0; i < 5; ++i)
        queue.Push(i, 0);
    queue.Drop(2);
    int item = 0;
    ASSERT_TRUE(queue.Pop(item, 0));
    EXPECT_EQ(item, 2);
    // Dropping more items than the queue holds just empties it.
    queue.Drop(100);
    EXPECT_EQ(queue.GetSize(), 0u);
    queue.Push(9, 0);
    queue.Clear();
    EXPECT_FALSE(queue.Pop(item, 0));
}

// first fills the queue to capacity exactly. The next 10 bytes push out the 10 oldest, so draining
// yields first from index 10 onward, followed by the digits.
TEST(CBufferIOPortI, FullReceiveQueueDropsTheOldestBytesChunkByChunk)
{
    CTestPort port;
    std::string first(kReceiveQueueCapacity, '\0');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = char('a' + i % 26);
    port.Receive(first);
    EXPECT_EQ(port.GetQueuedCount(), kReceiveQueueCapacity);
    port.Receive("0123456789");
    EXPECT_EQ(port.GetQueuedCount(), kReceiveQueueCapacity);
    EXPECT_EQ(Drain(port), first.substr(10) + "0123456789");
}

TEST(CBufferIOPortI, ReadTakesWhatIsQueuedWithoutWaitingForMore)
{
    CTestPort port;
    port.Receive("abc");
    char buffer[10] = {};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port.Read(buffer, 10, 5000), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_LT(MillisecondsSince(start), 4000);
    // A zero-length read on an open port returns 0 at once, even with a 5000 ms timeout.
    EXPECT_EQ(port.Read(buffer, 0, 5000), 0);  // open port, nothing asked
    EXPECT_EQ(port.Read(buffer, 10, 0), 0);    // empty queue, one attempt
}

TEST(CBufferIOPortI, ClosedPortFailsReadAndWriteAfterAPause)
{
    CTestPort port;
    port.Receive("kept");
    port.Close();
    char buffer[4];
    // What was received before the end is read first.
    ASSERT_EQ(port.Read(buffer, 4, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "kept");
    // After Close, a zero-length read, an unbounded read and a write all return -1, each only
    // after at least 10 ms; nothing reaches WriteRaw.
    for (const auto& call : {std::function<int()>([&] { return port.Read(buffer, 0, 0); }),
                             std::function<int()>([&] { return port.Read(buffer, 4, -1); }),
                             std::function<int()>([&] { return port.Write("x", 1, 0); })}) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(call(), -1);
        EXPECT_GE(MillisecondsSince(start), 10);
    }
    EXPECT_TRUE(port.m_written.empty());
}

TEST(CBufferIOPortI, LongReadEndsSoonWhenThePortCloses)
{
    for (const int ms : {-1, 600000}) {
        CTestPort port;
        char buffer[4];
        const Clock::time_point start = Clock::now();
        // Close must end both the unbounded read and the 600000 ms read with -1, long before
        // either timeout.
        const int result = FinishesAfterWake<int>([&] { return port.Read(buffer, 4, ms); }, [&] { port.Close(); });
        EXPECT_EQ(result, -1) << ms;
        EXPECT_LT(MillisecondsSince(start), 60000) << ms;
    }
}

TEST(CBufferIOPortI, LongReadGivesUpAtItsTimeout)
{
    CTestPort port;
    char buffer[4];
    const Clock::time_point start = Clock::now();
    // With nothing queued, a timed read returns 0 rather than -1, after at least the full 350 ms.
    EXPECT_EQ(port.Read(buffer, 4, 350), 0);
    EXPECT_GE(MillisecondsSince(start), 350);
}

TEST(CBufferIOPortI, WriteIgnoresTheCallersTimeoutAndReportsWhatWasWritten)
{
    CTestPort port;
    CLogListener listener;
    port.AddListener(&listener);
    // Adding the same listener twice registers it once, as the three-entry log confirms.
    port.AddListener(&listener);  // once only
    port.m_writeLimit = 3;
    EXPECT_EQ(port.Write("abcdef", 6, 500), 3);
    port.m_writeLimit = 0;
    EXPECT_EQ(port.Write("zz", 2, 500), 0);
    port.Receive("in1");
    port.Receive("in2");
    // The base Write passes -1 to WriteRaw whatever timeout the caller gave, and a write that took
    // no bytes adds no "out:" entry.
    EXPECT_EQ(port.m_writeTimeouts, (std::vector<int>{-1, -1}));
    EXPECT_EQ(listener.m_log, (std::vector<std::string>{"out:abc", "in:in1", "in:in2"}));
    port.RemoveListener(&listener);
    port.Receive("x");
    EXPECT_EQ(listener.m_log.size(), 3u);
}

TEST(CBufferIOPortI, OneReaderThreadFeedsReadersOnOtherThreadsWithoutLoss)
{
    CTestPort port;
    constexpr int kChunks = 200;
    std::string received;
    std::thread reader([&] {
        char buffer[64];
        // 200 chunks of 10 digits each (1000000000 + i) make 2000 bytes; the reader also stops on
        // -1.
        while (received.size() < size_t(kChunks) * 10) {
            const int count = port.Read(buffer, sizeof buffer, 1000);
            if (count < 0)
                break;
            received.append(buffer, size_t(count));
        }
    });
    std::string sent;
    for (int i = 0; i < kChunks; ++i) {
        const std::string chunk = std::to_string(1000000000 + i);
        sent += chunk;
        port.Receive(chunk);
        // A short sleep every 20 chunks lets the reader drain the queue mid-stream, so its reads
        // interleave with the Receive calls.
        if (i % 20 == 0)
            std::this_thread::sleep_for(1ms);
    }
    reader.join();
    EXPECT_EQ(received, sent);
}

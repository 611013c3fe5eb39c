// The blocking queue between a link layer and its application layer: capacity, timed and
// unlimited waits, and the close that wakes every waiter; the priority send queue
// overflowing while it is pushed and fetched on two threads; and the group-call parameter
// node.
#include "zel101/queue/asdupriorityque.h"
#include "zel101/queue/blockingqueue.h"
#include "zel101/queue/groupcallaction.h"

#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

TEST(BlockingQueue, KeepsOrderAndCapacityAndGetCanLeaveTheItem)
{
    BlockingQueue<int> queue(2);
    EXPECT_TRUE(queue.Put(1, 0));
    EXPECT_TRUE(queue.Put(2, 0));
    EXPECT_FALSE(queue.Put(3, 0));
    int item = 0;
    EXPECT_TRUE(queue.Get(item, 0, false));
    EXPECT_EQ(item, 1);
    EXPECT_EQ(queue.GetCount(), 2u);
    EXPECT_TRUE(queue.Get(item, 0));
    EXPECT_EQ(item, 1);
    EXPECT_TRUE(queue.Get(item, 0));
    EXPECT_EQ(item, 2);
    EXPECT_FALSE(queue.Get(item, 0));
    queue.Put(4, 0);
    queue.Clear();
    EXPECT_FALSE(queue.Get(item, 0));
}

TEST(BlockingQueue, PositiveTimeoutsGiveUpAfterTheirPolls)
{
    BlockingQueue<int> queue(1);
    int item = 0;
    // 34 polls of 3 ms and a final pause: about 102 ms, never less than 100.
    auto start = Clock::now();
    EXPECT_FALSE(queue.Get(item, 100));
    EXPECT_GE(Clock::now() - start, 100ms);
    queue.Put(1, 0);
    start = Clock::now();
    EXPECT_FALSE(queue.Put(2, 10));
    EXPECT_GE(Clock::now() - start, 10ms);
}

TEST(BlockingQueue, WaitersWakeAsSoonAsTheirConditionHolds)
{
    BlockingQueue<std::string> queue(1);
    std::string item;
    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        queue.Put("first", -1);
        queue.Put("second", -1);  // waits until the consumer took the first
    });
    EXPECT_TRUE(queue.Get(item, -1));
    EXPECT_EQ(item, "first");
    EXPECT_TRUE(queue.Get(item, 20000));
    EXPECT_EQ(item, "second");
    producer.join();
}

TEST(BlockingQueue, CloseWakesEveryWaiterWithFailureUntilOpenedAgain)
{
    BlockingQueue<int> full(1);
    full.Put(0, 0);
    BlockingQueue<int> empty(1);
    std::atomic<int> failed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] { failed += full.Put(1, -1) ? 0 : 1; });
        waiters.emplace_back([&] {
            int item = 0;
            failed += empty.Get(item, -1) ? 0 : 1;
        });
    }
    std::this_thread::sleep_for(20ms);
    full.Close();
    empty.Close();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(failed, 6);
    int item = 0;
    EXPECT_FALSE(full.Get(item, 0));
    EXPECT_FALSE(empty.Put(1, 1000));
    EXPECT_TRUE(full.IsClosed());
    full.Open();
    EXPECT_TRUE(full.Get(item, 0));
    EXPECT_TRUE(full.Put(5, 0));
}

TEST(GroupCallAction, IsTheGroupNodeWithItsBoundNumber)
{
    auto* node = new Zel101::GroupCallAction;
    EXPECT_STREQ(node->GetName(), "组召唤");
    EXPECT_FALSE(node->HasValue());
    ASSERT_EQ(node->GetChildCount(), 1);
    IParam* group = node->GetChild(0);
    EXPECT_STREQ(group->GetName(), "组号");
    EXPECT_EQ(group->GetValueRef()->m_tag, kTagUInt8);
    EXPECT_EQ(node->GetGroup(), 0);
    *static_cast<uint8_t*>(group->GetValueRef()->m_target) = 7;
    EXPECT_EQ(node->GetGroup(), 7);
    static_cast<IParam*>(node)->Release();
}

// A node of its own number that never merges.
struct NumberNode {
    int m_number = 0;

    bool IsSameKind(const NumberNode&) const { return false; }
    bool Merge(const NumberNode&) { return false; }
    void RefreshValues() {}
    bool Prune(NumberNode& rest)
    {
        rest = NumberNode();
        return false;
    }
    uint16_t GetCount() const { return 1; }
    bool HasFinishedBytes() const { return true; }
};

// Pushed on one thread and fetched on another, a small queue overflows again and again:
// the nodes that come out keep their order, and every node pushed was either fetched or
// counted in an overflow report.
TEST(AsduPriorityQueue, OverflowWhilePushedAndFetchedOnTwoThreadsLosesOnlyWhatItReports)
{
    constexpr int kCapacity = 64;
    constexpr int kMaxTries = 3;
    constexpr int kPriority = 250;
    constexpr int kNodes = 20000;
    TAsduPriorityQue<NumberNode> queue(kMaxTries, kCapacity);
    std::atomic<int> dropped{0};
    queue.SetOverflowReporter([&dropped](int count) { dropped += count; });
    std::atomic<bool> pushed{false};
    std::thread pusher([&] {
        for (int n = 1; n <= kNodes; ++n)
            queue.Push(NumberNode{n}, kPriority, false);
        pushed = true;
    });
    std::vector<int> fetched;
    for (;;) {
        const bool done = pushed;
        NumberNode node;
        if (queue.Fetch(node, false))
            fetched.push_back(node.m_number);
        else if (done)
            break;
    }
    pusher.join();
    for (size_t i = 1; i < fetched.size(); ++i)
        ASSERT_LT(fetched[i - 1], fetched[i]) << i;
    EXPECT_EQ(int(fetched.size()) + dropped.load(), kNodes);
    EXPECT_EQ(fetched.back(), kNodes) << "the newest node is kept";
}

}  // namespace

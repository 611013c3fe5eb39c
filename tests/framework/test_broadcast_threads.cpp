/*
 * Stresses the callback list and the run state across threads. In the first test four reporter
 * threads fire the four broadcast kinds in rotation while the host thread keeps adding and
 * removing two extra callbacks and cycling start, pause and stop. All three counting callbacks
 * share one counter of callbacks currently running, so two broadcasts inside callbacks at once
 * raise the overlap flag. The second test reads the run state in a tight loop while the host
 * cycles it, and counts any value outside the three known states.
 */
#include "framework/protocol.h"
#include "tests/common/barerole.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts calls and notices when two broadcasts of one list overlap.
class CCountingCallback : public ICallback {
public:
    virtual ~CCountingCallback() = default;
    void OnCommData(CDataNode*) override { Enter(); }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override { Enter(); }
    void OnEvent(const EventRecord* record) override
    {
        Enter();
        m_textBytes += record->m_text.GetLength();
    }
    void OnConfigChg() override { Enter(); }
    void OnOutput(const OutputRecord*) override { Enter(); }

    // Written only inside broadcasts, which the list serialises.
    long m_calls = 0;
    long m_textBytes = 0;
    std::atomic<int>* m_inside = nullptr;
    std::atomic<bool>* m_overlap = nullptr;

private:
    void Enter()
    {
        // fetch_add gives the count before this entry; since every callback shares the counter, a
        // nonzero value means another broadcast is inside a callback right now.
        if (m_inside->fetch_add(1) != 0)
            m_overlap->store(true);
        ++m_calls;
        m_inside->fetch_sub(1);
    }
};


} // namespace

TEST(CCallbackList, BroadcastsFromManyThreadsNeverOverlapWhileCallbacksComeAndGo)
{
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<CCountingCallback> callbacks(3);
    for (CCountingCallback& c : callbacks) {
        c.m_inside = &inside;
        c.m_overlap = &overlap;
    }
    CBareRole* role = new CBareRole(kProtocolMonitor);
    role->AddCallback(&callbacks[0]);
    CCallbackList& list = role->GetCallbackList();

    constexpr int kThreads = 4;
    constexpr int kRounds = 1500;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> reporters;
    for (int t = 0; t < kThreads; ++t) {
        reporters.emplace_back([&list, &running, t] {
            CDataNode record;
            record.Append("\x68\x04", 2);
            for (int i = 0; i < kRounds; ++i) {
                // Offsetting by t makes the threads fire different kinds at the same moment.
                switch ((i + t) % 4) {
                case 0:
                    list.FireCommData(&record);
                    break;
                case 1:
                    list.FireStatusText("链路");
                    break;
                case 2:
                    list.FireOutput("line", 0);
                    break;
                default:
                    list.FireInfoChg(nullptr, nullptr, kInfoYc);
                    break;
                }
            }
            running.fetch_sub(1);
        });
    }
    // The host thread registers and removes callbacks and drives the run state meanwhile.
    int changes = 0;
    // At least ten add, remove and state cycles run even if every reporter finishes first.
    while (running.load() > 0 || changes < 10) {
        role->AddCallback(&callbacks[1]);
        role->Start();
        role->AddCallback(&callbacks[2]);
        role->Pause(true);
        role->RemoveCallback(&callbacks[1]);
        role->Pause(false);
        role->RemoveCallback(&callbacks[2]);
        role->Stop();
        ++changes;
    }
    for (std::thread& t : reporters)
        t.join();

    EXPECT_FALSE(overlap.load());
    // callbacks[0] stays registered throughout, so it must be called at least once per fired
    // broadcast: 4 × 1500 = 6000.
    EXPECT_GE(callbacks[0].m_calls, long(kThreads) * kRounds);
    EXPECT_EQ(role->GetState(), kStateStopped);
    // Only callbacks[0] remains after each cycle removed the other two.
    EXPECT_EQ(list.GetCount(), 1);
    role->RemoveCallback(&callbacks[0]);
    role->Release();
}

TEST(CProtocol, RunStateIsReadWithoutALockFromOtherThreads)
{
    CBareRole* role = new CBareRole(kProtocolMonitor);
    std::atomic<bool> done{false};
    std::atomic<long> invalid{0};
    std::thread reader([&] {
        while (!done.load()) {
            const RunState state = role->GetState();
            if (state != kStateStopped && state != kStateRunning && state != kStatePaused)
                invalid.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        role->Start();
        role->Pause(true);
        role->Stop();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(invalid.load(), 0);
    role->Release();
}

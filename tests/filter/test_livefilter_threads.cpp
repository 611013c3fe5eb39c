// The live filter under four reporting threads while the GUI side applies, stops and
// clears expressions, reads matches and reads the values bound into the criteria trees.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/filter/livefilter.h"
#include "host/sink/callback.h"
#include "tests/common/tshark.h"
#include "tests/filter/filterfakes.h"

using namespace filtertest;

// Four threads feed 3000 frames each through the sink. Meanwhile a builder thread reads the filter
// trees under the lock and the newest match, restarts the expression every 50 rounds and clears
// every 200, until the reporters finish.
TEST(LiveFilterThreads, ReportersAndTheBuilderShareTheFilter)
{
    TsharkTest::CTempDir dir;
    CFilterProtocol protocol;
    CallBack sink;
    sink.Attach(dir.Path() + "/");
    CLiveFilter filter;
    filter.Attach(&sink, &protocol);
    const std::string expression = "(fake.type == 1 || fake.addr > 200) && fake.name != 'x'";
    filter.SetExpression(&expression);

    constexpr int kThreads = 4;
    constexpr int kFrames = 3000;
    std::atomic<bool> done{false};
    std::vector<std::thread> reporters;
    for (int t = 0; t < kThreads; ++t) {
        reporters.emplace_back([&sink, t] {
            for (int i = 0; i < kFrames; ++i) {
                // The first byte cycles through 0, 1 and 2, and the second byte spans 0 to 239
                // across the threads.
                CDataNode record = Frame({uint8_t(i % 3), uint8_t(t * 60 + i % 60)});
                sink.OnCommData(&record);
            }
        });
    }
    int reads = 0;
    std::thread builder([&] {
        while (!done) {
            {
                // Filters and their trees are walked only while Lock is held.
                auto lock = filter.Lock();
                for (const FilterEntry& entry : filter.Filters()) {
                    Variant value;
                    FindParamValue(entry.tree, "fake.type", value);
                    FindParamValue(entry.tree, "fake.name", value);
                }
            }
            LiveFilterMatch match;
            // With nothing held, the index is -1, which GetMatch refuses.
            filter.GetMatch(int(filter.GetCounts().held) - 1, match);
            if (++reads % 50 == 0) {
                filter.SetExpression(nullptr);
                filter.SetExpression(&expression);
            }
            if (reads % 200 == 0)
                filter.Clear();
            std::this_thread::yield();
        }
    });
    for (std::thread& reporter : reporters)
        reporter.join();
    done = true;
    builder.join();
    const LiveFilterCounts counts = filter.GetCounts();
    // Frames that arrive while stopped or before a Clear are missing from the totals, so only
    // upper bounds hold.
    EXPECT_LE(counts.total, uint32_t(kThreads * kFrames));
    EXPECT_LE(size_t(counts.held), CLiveFilter::kMaxMatches + 1);
    filter.Detach();
    EXPECT_EQ(protocol.m_aliveFilters.load(), 0);
}

// The callback sink under ThreadSanitizer: four reporting threads send frames, point
// changes, events, outputs and configuration changes while a reader plays the GUI
// thread, taking messages and reading through every accessor. The poster records in
// place of Qt (whose locks ThreadSanitizer cannot see).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/sink/callback.h"
#include "tests/host/sinktest.h"
#include "tests/host/storetest.h"

namespace {

using namespace sinktest;

// Four reporters of 1500 frames each give 6000 frames. The every-hundredth branch below fires at i
// = 0, 100, …, 1400, which is 15 times per reporter and 60 events and outputs in all.
constexpr int kReporters = 4;
constexpr int kFramesEach = 1500;

TEST(SinkThreads, ReportersAndAReaderShareTheSinkWithoutRaces)
{
    storetest::CTempDir dir;
    CRecordingPoster poster;
    CallBack sink(&poster);
    sink.Attach(dir.Path() + "/");
    CCountingListener listener;
    sink.AddListener(kMsgCommData, &listener);

    std::atomic<bool> done{false};
    // The reader loops until the reporters are joined and done is set, so every accessor below
    // runs while the On* calls are still arriving.
    std::thread reader([&] {
        CDataNode frame;
        EventRecord event;
        OutputRecord output;
        InfoChangeRecord change;
        std::vector<FrameSearchHit> hits;
        while (!done) {
            for (uint32_t message : poster.TakePosted()) {
                // Each posted message is first taken and then dispatched on this thread, as the
                // GUI thread would do once the poster delivered it.
                sink.TakeMessage(message);
                sink.Dispatch(message);
            }
            const int pages = sink.GetPageCount();
            if (pages > 0) {
                // The last page's count is checked against kNoIndex and zero before count - 1 is
                // used as a frame index.
                const uint32_t count = sink.GetPageFrameCount(pages - 1);
                if (count != CallBack::kNoIndex && count > 0)
                    sink.GetFrame(pages - 1, int(count) - 1, frame);
            }
            // Before the first event or output arrives the count is 0, so these calls pass index
            // -1.
            sink.GetEvent(sink.GetEventCount() - 1, event);
            sink.GetOutput(sink.GetOutputCount() - 1, output);
            // Drains every pending kInfoYc point change until none is left.
            while (sink.PopInfoChange(kInfoYc, change)) {
            }
            sink.GetByteCounters();
            sink.TakeConfigChanges();
            sink.FindFrames(nullptr, nullptr, "帧", nullptr, hits);
            int page = 0;
            int index = 0;
            // Until a frame has been read, frame still holds its default-constructed time.
            sink.LocateFrame(frame.GetTime(), 1000, &page, &index);
        }
    });

    std::vector<std::thread> reporters;
    for (int r = 0; r < kReporters; ++r) {
        // r is captured by value, so each reporter keeps its own number after the loop variable
        // moves on.
        reporters.emplace_back([&sink, r] {
            CNumberInfo point(r);
            for (int i = 0; i < kFramesEach; ++i) {
                CDataNode record = storetest::MakeRecord(uint32_t(i), 8, "帧");
                sink.OnCommData(&record);
                sink.OnInfoChg(nullptr, &point, kInfoYc);
                if (i % 100 == 0) {
                    EventRecord event(i, kEventStatus);
                    sink.OnEvent(&event);
                    OutputRecord output;
                    sink.OnOutput(&output);
                    sink.OnConfigChg();
                }
            }
        });
    }
    for (std::thread& reporter : reporters)
        reporter.join();
    // done is set only after every reporter has finished, so the reader overlaps all of the
    // writes.
    done = true;
    reader.join();

    // Summing the page counts must give all 6000 frames, with none lost or duplicated under
    // contention.
    int frames = 0;
    for (int page = 0; page < sink.GetPageCount(); ++page)
        frames += int(sink.GetPageFrameCount(page));
    EXPECT_EQ(frames, kReporters * kFramesEach);
    EXPECT_EQ(sink.GetEventCount(), kReporters * kFramesEach / 100);
    EXPECT_EQ(sink.GetOutputCount(), kReporters * kFramesEach / 100);
    // Each record carries 8 data bytes, so bytes and otherBytes together must total 8 × 6000 =
    // 48000.
    EXPECT_EQ(sink.GetByteCounters().bytes + sink.GetByteCounters().otherBytes, uint64_t(8 * kReporters * kFramesEach));
}

} // namespace

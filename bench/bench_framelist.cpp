// The channel data page under load, on an X server (run it under xvfb-run or
// cmake/guitest.sh): a thread reports 5,000 frames a second through the sink while the
// page follows them, with the worst lateness of a 10-ms timer on the GUI thread and the
// GUI thread's processor time; then "转到页" to random pages of a ten-million-frame run,
// timed from the dialog's OK until the list has drawn the page's rows.
// CORVEXA_FOLLOW_SECONDS shortens the first (default 30).
#include <benchmark/benchmark.h>

#include "bench/framemix.h"
#include "host/app/sinkhub.h"
#include "host/dialogs/gopagedlg.h"
#include "host/models/framelistmodel.h"
#include "host/sink/callback.h"
#include "host/views/framelistbar.h"
#include "tests/common/tshark.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 5000;
constexpr int kTimerMs = 10;
constexpr uint32_t kRunFrames = 10000000;

double ThreadCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int FollowSeconds()
{
    const char* text = std::getenv("CORVEXA_FOLLOW_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 30;
}

// Processes events until the condition holds (a busy wait: for latencies only).
template <class Condition>
void SpinUntil(const Condition& condition)
{
    while (!condition())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_FollowFiveThousandFramesASecond(benchmark::State& state)
{
    const int seconds = FollowSeconds();
    for (auto _ : state) {
        TsharkTest::CTempDir dir;
        CSinkHub hub([](int32_t) {});
        CallBack sink(&hub);
        hub.SetSink(&sink);
        sink.Attach(dir.Path() + "/");
        CFrameListBar page(nullptr);
        page.resize(1200, 700);
        page.show();
        page.Attach(&sink, nullptr);

        std::atomic<bool> done{false};
        std::atomic<int64_t> reported{0};
        std::thread reporter([&] {
            std::vector<CDataNode> frames = benchframes::FrameMix();
            const auto start = std::chrono::steady_clock::now();
            const int64_t total = int64_t(kFramesPerSecond) * seconds;
            // Five frames each millisecond.
            for (int64_t i = 0; i < total; ++i) {
                if (i % 5 == 0)
                    std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / kFramesPerSecond));
                CDataNode& frame = frames[size_t(i) % frames.size()];
                frame.m_time = CTimeVal(int32_t(1700000000 + i / 1000), int32_t(i % 1000 * 1000));
                sink.OnCommData(&frame);
                reported = i + 1;
            }
            done = true;
        });

        QElapsedTimer wall;
        QElapsedTimer sinceTick;
        std::vector<int64_t> lateNs;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kTimerMs);
        // The GUI thread waits in its event loop, as the program's does; the timer also
        // ends the loop once the reporter is done and the list shows the last frame.
        QEventLoop loop;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            lateNs.push_back(sinceTick.nsecsElapsed() - int64_t(kTimerMs) * 1000000);
            sinceTick.restart();
            const int pages = sink.GetPageCount();
            if (done && page.CurrentPage() == pages - 1
                && page.List()->Model()->ItemCount() == int(sink.GetPageFrameCount(pages - 1)))
                loop.quit();
        });
        const double cpuBefore = ThreadCpuSeconds();
        wall.start();
        sinceTick.start();
        timer.start();
        loop.exec();
        timer.stop();
        reporter.join();
        const double cpu = ThreadCpuSeconds() - cpuBefore;
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        state.counters["frames"] = double(reported.load());
        state.counters["frames_per_s"] = double(reported.load()) / elapsed;
        state.counters["pages"] = sink.GetPageCount();
        state.counters["frames_not_stored"] = double(sink.GetByteCounters().framesNotStored);
        std::sort(lateNs.begin(), lateNs.end());
        state.counters["timer_ticks"] = double(lateNs.size());
        state.counters["worst_timer_late_ms"] = double(lateNs.back()) / 1e6;
        state.counters["p99_timer_late_ms"] = double(lateNs[lateNs.size() * 99 / 100]) / 1e6;
        state.counters["ticks_late_over_50ms"] =
            double(lateNs.end() - std::upper_bound(lateNs.begin(), lateNs.end(), int64_t(50000000)));
        state.counters["gui_cpu_s"] = cpu;
        state.counters["gui_cpu_percent"] = cpu / elapsed * 100;
        page.Detach();
        hub.RemovePosted();
    }
}
BENCHMARK(BM_FollowFiveThousandFramesASecond)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

class CNullPoster : public ISinkPoster {
public:
    void Post(uint32_t) override {}
    void Tell(const char*) override {}
};

// Marks the list's first paint after a page change.
class CPaintWatch : public QObject {
public:
    bool m_painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void BM_GoToRandomPageOfTenMillionFrames(benchmark::State& state)
{
    TsharkTest::CTempDir dir;
    CNullPoster poster;
    CallBack sink(&poster);
    sink.Attach(dir.Path() + "/");
    benchframes::ReportFrames(sink, kRunFrames);
    CFrameListBar page(nullptr);
    page.resize(1200, 700);
    page.show();
    page.Attach(&sink, nullptr);
    CPaintWatch watch;
    page.List()->viewport()->installEventFilter(&watch);
    SpinUntil([&] { return watch.m_painted; });

    const int pages = sink.GetPageCount();
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pick(1, pages);
    QElapsedTimer clock;
    for (auto _ : state) {
        int target = pick(random);
        while (target == page.CurrentPage() + 1)
            target = pick(random);
        CGoPageDlg dialog(unsigned(pages), unsigned(page.CurrentPage() + 1), &page);
        dialog.show();
        dialog.PageEdit()->setText(QString::number(target));
        watch.m_painted = false;
        clock.start();
        dialog.OkButton()->click();
        if (dialog.result() == QDialog::Accepted)
            page.ShowPage(int(dialog.Page()) - 1);
        SpinUntil([&] { return watch.m_painted; });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (page.CurrentPage() != target - 1)
            state.SkipWithError("the page was not shown");
    }
    state.counters["pages"] = pages;
    page.Detach();
}
BENCHMARK(BM_GoToRandomPageOfTenMillionFrames)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The point windows under load: the generators drive 4096 telemetry points of a real
// IEC 101 slave project with a sine at every tick while its telemetry window is shown;
// a 10-ms GUI timer measures how late the GUI thread serves it, and after the generators
// stop the point-change queue must drain. Run on an X server (cmake/guitest.sh);
// CORVEXA_BENCH_SECONDS shortens the 30-s run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/sink/callback.h"
#include "host/views/infownd.h"

namespace {

// The benchmark loads the IEC 101 plug-in into a slave document in a temporary folder, creates
// 4096 telemetry points on its first device, shows the telemetry page and hands every point to
// that window's sine producer. A precise timer then records its worst extra delay while the event
// loop is pumped. After the producer is cleared, point changes are popped from the document's
// callback until none is left or five seconds pass.
constexpr int32_t kPoints = 4096;
constexpr int kTimerMs = 10;

// Qt keeps references to argc and argv, so they are static like the application, which is built
// once on the first call.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "corvexa_bench_points";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

void BM_SineOn4096PointsWhileTheWindowShows(benchmark::State& state)
{
    App();
    // Every prompt is answered OK so no dialog blocks the run.
    GetHostUi().prompt = [](const std::string&, const std::string&, PromptButtons, PromptIcon) {
        return int(kAnswerOk);
    };
    const char* seconds = std::getenv("CORVEXA_BENCH_SECONDS");
    // CORVEXA_BENCH_SECONDS=5 gives 5000 ms; 0 or a non-number turns into 0, is raised to 1 and
    // gives 1000 ms.
    const int runMs = (seconds ? std::max(1, std::atoi(seconds)) : 30) * 1000;
    for (auto _ : state) {
        QTemporaryDir folder;
        CVantrelDoc slave;
        slave.SetPathName(folder.path().toStdString() + "/slave.cxs");
        slave.LoadProtocol(folder.path().toStdString() + "/", "Zel101.dll", kProtocolSlave, false);
        IProtocol* protocol = slave.GetProtocol();
        if (protocol == nullptr || protocol->NewDevice() == nullptr || !protocol->CommitNewDevice()) {
            state.SkipWithError("the IEC 101 plug-in did not load");
            return;
        }
        IInfoMgr* table = protocol->GetDevice(0)->GetInfoMgr(kInfoYc);
        for (int32_t number = 0; number < kPoints; ++number)
            table->GetOrCreateInfo(number);

        CInfoWndBar page(kInfoYc, nullptr);
        page.resize(1200, 800);
        page.show();
        page.SetDocument(&slave);
        auto* window = static_cast<CYCInfoWnd*>(page.Window());
        for (int32_t i = 0; i < table->GetCount(); ++i)
            window->SineProductor()->AddNode(CSinInfoNode(table->GetInfo(i), 0, 20, 100, 0));

        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 worst = 0;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // Ticks at 10 ms and then 27 ms give 27 - 10 - 10 = 7 ms late. The first tick is
            // measured from the clock's start.
            worst = std::max(worst, now - last - kTimerMs);
            last = now;
        });
        beat.start(kTimerMs);
        // Each call waits at most 5 ms, so the deadline is checked often.
        while (clock.elapsed() < runMs)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        beat.stop();

        window->SineProductor()->Clear();
        QElapsedTimer drain;
        drain.start();
        InfoChangeRecord record;
        bool drained = false;
        while (drain.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            // Each pass removes one change and then lets events run. The queue counts as drained
            // only when a pop finds it empty.
            if (!slave.GetCallBack()->PopInfoChange(kInfoYc, record)) {
                drained = true;
                break;
            }
        }
        state.counters["worst_lateness_ms"] = double(worst);
        state.counters["queue_drained"] = drained ? 1 : 0;
        state.counters["drain_ms"] = double(drain.elapsed());
        // Detaches the page from the document before both are destroyed at the end of the
        // iteration.
        page.Window()->DetachDocument();
    }
}
BENCHMARK(BM_SineOn4096PointsWhileTheWindowShows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

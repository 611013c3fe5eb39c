// A slave serving many masters at once. The slave runs in a process of its own (this
// program started again with --slave104 or --slave101), so that its processor time and
// threads are its own; the masters run here:
// - our IEC 104 master doing general interrogations of 4096 telemetry + 4096 telesignal
//   points, alone or beside 200 other connections (100 scripted masters idle after
//   STARTDT, which acknowledge what they get and answer TESTFR, and 100 TCP connections
//   that send nothing and read nothing);
// - the same for the IEC 101 slave on a TCP server (unbalanced, 1 ms send interval)
//   beside 200 silent sessions;
// - the same 101 GI asked by a scripted IEC 101 master written from the standards, one
//   request a send interval after the previous answer, alone or beside 200 silent
//   sessions: the slave's time without our master's pacing;
// - the slave's processor time and threads with 200 idle connections (104) or sessions
//   (101);
// - spontaneous telemetry at a given rate: the processor time per I frame of the slave
//   and of our master, and whether the master got every object.
// The slave keeps its links' t3 at 255 s, so that its test frames do not end the silent
// connections while the figures are taken.
#include "bench/benchsetup.h"
#include "bench/scripted101master.h"
#include "framework/records.h"
#include "tests/common/freeport.h"
#include "tests/common/lineprocess.h"
#include "zel101/master/zel101master.h"
#include "zel101/slave/zel101slave.h"
#include "zel104/master/zel104mal.h"
#include "zel104/slave/zel104slave.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace BenchSetup;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPoints = 4096;
constexpr int kIdleMasters = 100;
constexpr int kSilentConnections = 100;
constexpr int kInterrogations = 20;
constexpr int32_t kSlaveT3 = 255;
constexpr uint32_t kSendIntervalMs = 1;
constexpr int kMeasureSeconds = 10;
// IEC 104 APCI octets.
constexpr uint8_t kStart = 0x68;
constexpr uint8_t kStartDtAct = 0x07;
constexpr uint8_t kTestFrAct = 0x43;
constexpr uint8_t kTestFrCon = 0x83;
constexpr uint8_t kTypeTermination = 100;
constexpr uint8_t kCauseSpontaneous = 3;
constexpr uint8_t kCauseTermination = 10;
// IEC 101 frame octets: the start of a frame of variable length, and the control octet's
// primary-message bit (clear in the outstation's answers on an unbalanced link).
constexpr uint8_t kStart101Variable = 0x68;
constexpr uint8_t kControlPrm = 0x40;

// The slave's only station: the first station of a protocol gets link and common address 1.
constexpr uint32_t kStationAddress = 1;

const char* const kSlave104 = "--slave104";
const char* const kSlave101 = "--slave101";

// ---------------------------------------------------------------------------------------
// The slave's process.

// Answers the parent's commands on standard input until it closes:
// "state" → "<cpu seconds> <threads> <connections>", "spont <rate> <seconds>" → changes
// that many telemetry points a second, then "<changes>".
int RunSlave(const std::string& kind, int port)
{
    IProtocol* protocol = nullptr;
    Zel104::CZel104Slave* slave104 = nullptr;
    Zel101::CZel101Slave* slave101 = nullptr;
    if (kind == kSlave104) {
        slave104 = new Zel104::CZel104Slave;
        IParam* tree = slave104->CreateParam();
        Set<int32_t>(Child(Child(tree, "端口定义"), "端口号"), port);
        tree->Release();
        Zel104::LinkParams params;
        params.m_t3 = kSlaveT3;
        slave104->SetLinkParams(params);
        protocol = slave104;
    } else {
        slave101 = new Zel101::CZel101Slave;
        Configure101(slave101, kPortTcpServer, port, "", false, kSendIntervalMs);
        protocol = slave101;
    }
    IDevice* station = AddStation(protocol, kPoints);
    if (!protocol->Start())
        return 1;
    const auto connections = [&] {
        return slave104 != nullptr ? slave104->GetConnectionCount() : slave101->GetSessionCount();
    };
    std::cout << "ready" << std::endl;
    std::string line;
    double value = 0;
    while (std::getline(std::cin, line)) {
        std::istringstream command(line);
        std::string word;
        command >> word;
        if (word == "state") {
            std::cout << ProcessCpuSeconds() << ' ' << ThreadCount() << ' ' << connections() << std::endl;
        } else if (word == "spont") {
            int rate = 0;
            int seconds = 0;
            command >> rate >> seconds;
            IInfoMgr* points = station->GetInfoMgr(kInfoYc);
            const Clock::time_point begin = Clock::now();
            int64_t changes = 0;
            for (int64_t tick = 1; tick <= int64_t(seconds) * 1000; ++tick) {
                // Paced by the millisecond, so the changes are spread over each second.
                for (; changes < tick * rate / 1000; ++changes) {
                    value += 1;
                    const Variant variant = Variant::FromR8(double(int64_t(value) % 30000));
                    points->GetInfo(int32_t(changes % kPoints))->SetValue(&variant);
                }
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(tick));
            }
            std::cout << changes << std::endl;
        }
    }
    protocol->Stop();
    protocol->Release();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Here: the slave's process seen from outside.

class CSlaveProcess {
public:
    CSlaveProcess(const char* kind, int port)
        : m_process("/proc/self/exe", "slave", {kind, std::to_string(port)}), m_ready(m_process.ReadLine() == "ready")
    {
    }

    bool Ready() const { return m_ready; }

    struct State {
        double m_cpu = 0;
        int m_threads = 0;
        int m_connections = 0;
    };
    State GetState()
    {
        State state;
        std::istringstream(m_process.Ask("state")) >> state.m_cpu >> state.m_threads >> state.m_connections;
        return state;
    }
    bool WaitConnections(int count)
    {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(120);
        while (GetState().m_connections < count) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Changes at the rate for the seconds: how many.
    int64_t Spontaneous(int rate, int seconds)
    {
        return std::stoll("0" + m_process.Ask("spont " + std::to_string(rate) + " " + std::to_string(seconds)));
    }

private:
    CLineProcess m_process;
    bool m_ready = false;
};

// Connections that stay open and send nothing, and scripted IEC 104 masters: STARTDT act,
// then each I frame acknowledged by an S frame and each TESTFR act answered, nothing more.
class COtherMasters {
public:
    COtherMasters(int port, int idle, int silent)
    {
        for (int i = 0; i < idle + silent; ++i) {
            const int fd = ConnectLoopback(port);
            if (fd < 0)
                continue;
            if (i < idle) {
                const uint8_t startDt[] = {kStart, 4, kStartDtAct, 0, 0, 0};
                send(fd, startDt, sizeof startDt, MSG_NOSIGNAL);
                m_idle.push_back({fd, {}, 0});
            } else {
                m_silent.push_back(fd);
            }
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~COtherMasters()
    {
        m_stop = true;
        m_thread.join();
        for (const Idle& master : m_idle)
            close(master.m_fd);
        for (int fd : m_silent)
            close(fd);
    }
    int GetCount() const { return int(m_idle.size() + m_silent.size()); }

private:
    struct Idle {
        int m_fd;
        std::vector<uint8_t> m_octets;
        uint16_t m_received;
    };

    void Serve()
    {
        std::vector<pollfd> fds;
        for (const Idle& master : m_idle)
            fds.push_back({master.m_fd, POLLIN, 0});
        while (!m_stop) {
            if (poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents != 0)
                    Read(m_idle[i]);
            }
        }
    }
    void Read(Idle& master)
    {
        uint8_t chunk[4096];
        const ssize_t n = recv(master.m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            return;
        master.m_octets.insert(master.m_octets.end(), chunk, chunk + n);
        size_t at = 0;
        while (master.m_octets.size() - at >= 2 && master.m_octets.size() - at >= size_t(master.m_octets[at + 1]) + 2) {
            const uint8_t control = master.m_octets[at + 2];
            if ((control & 1) == 0) {
                master.m_received = uint16_t((master.m_received + 1) % 32768);
                const uint8_t s[] = {kStart, 4, 1, 0, uint8_t(master.m_received << 1), uint8_t(master.m_received >> 7)};
                send(master.m_fd, s, sizeof s, MSG_NOSIGNAL);
            } else if (control == kTestFrAct) {
                const uint8_t con[] = {kStart, 4, kTestFrCon, 0, 0, 0};
                send(master.m_fd, con, sizeof con, MSG_NOSIGNAL);
            }
            at += size_t(master.m_octets[at + 1]) + 2;
        }
        master.m_octets.erase(master.m_octets.begin(), master.m_octets.begin() + long(at));
    }

    std::vector<Idle> m_idle;
    std::vector<int> m_silent;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What our masters hear: interrogation terminations (104 frames and 101 outputs) and the
// spontaneous objects of 104 I frames.
class CMasterWatch : public ICallback {
public:
    explicit CMasterWatch(bool zel104) : m_zel104(zel104) {}

    void OnCommData(CDataNode* record) override
    {
        if (!m_zel104) {
            // The outstation's answers carrying user data: 68 L L 68 C ...
            if (record->GetLength() > 4 && record->GetAt(0) == kStart101Variable &&
                (record->GetAt(4) & kControlPrm) == 0)
                ++m_dataAnswers;
            return;
        }
        // An I frame (control octet bit 0 clear): 68 L C1 C2 C3 C4 type VSQ cause ...
        if (record->GetLength() < 9 || record->GetAt(0) != kStart || (record->GetAt(2) & 1) != 0)
            return;
        const uint8_t cause = record->GetAt(8) & 0x3F;
        if (record->GetAt(6) == kTypeTermination && cause == kCauseTermination)
            Count(m_terminations);
        else if (cause == kCauseSpontaneous)
            m_objects += record->GetAt(7) & 0x7F;
    }
    void OnInfoChg(IDevice*, IInfo*, int32_t) override {}
    void OnEvent(const EventRecord*) override {}
    void OnConfigChg() override {}
    void OnOutput(const OutputRecord* record) override
    {
        const std::string text(reinterpret_cast<const char*>(record->m_text.GetData()), record->m_text.GetLength());
        if (text == "总召唤完成" && !m_zel104)
            Count(m_terminations);
        else if (text == "时钟同步完成")
            Count(m_clockSyncs);
    }

    bool WaitTerminations(int n) { return Wait(m_terminations, n); }
    bool WaitClockSyncs(int n) { return Wait(m_clockSyncs, n); }

    int m_terminations = 0;
    int m_clockSyncs = 0;
    std::atomic<int64_t> m_objects{0};
    std::atomic<int64_t> m_dataAnswers{0};

private:
    void Count(int& counter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++counter;
        m_changed.notify_all();
    }
    bool Wait(const int& counter, int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return counter >= n; });
    }

    const bool m_zel104;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Our master of the protocol, connected to the slave's port, its start-up done.
struct Master {
    Master(bool zel104, int port) : watch(zel104)
    {
        if (zel104) {
            protocol = new Zel104::CZel104Mal;
            IParam* tree = protocol->CreateParam();
            Set<int32_t>(Child(Child(tree, "端口定义"), "端口号"), port);
            tree->Release();
            generalCall = Zel104::CZel104Mal::kCmdGeneralCall;
        } else {
            protocol = new Zel101::CZel101Master;
            Configure101(protocol, kPortTcpClient, port, "", false, kSendIntervalMs);
            generalCall = Zel101::CZel101Master::kCmdGeneralCall;
        }
        station = AddStation(protocol, kPoints);
        protocol->AddCallback(&watch);
        started = protocol->Start() &&
                  (zel104 ? watch.WaitTerminations(1) : watch.WaitClockSyncs(1) && watch.WaitTerminations(1));
    }
    ~Master()
    {
        protocol->Stop();
        protocol->RemoveCallback(&watch);
        protocol->Release();
    }

    IProtocol* protocol = nullptr;
    IDevice* station = nullptr;
    uint32_t generalCall = 0;
    CMasterWatch watch;
    bool started = false;
};

// Arguments: 104 (1) or 101 (0); the other connections (0 or 200).
void BM_InterrogationBesideOtherMasters(benchmark::State& state)
{
    const bool zel104 = state.range(0) != 0;
    const bool others = state.range(1) != 0;
    const int port = TestNet::FreeTcpPort();
    CSlaveProcess slave(zel104 ? kSlave104 : kSlave101, port);
    if (!slave.Ready()) {
        state.SkipWithError("the slave did not start");
        return;
    }
    std::unique_ptr<COtherMasters> other;
    if (others)
        other = std::make_unique<COtherMasters>(port, zel104 ? kIdleMasters : 0,
                                                zel104 ? kSilentConnections : kIdleMasters + kSilentConnections);
    const int expected = 1 + (other ? other->GetCount() : 0);
    Master master(zel104, port);
    if (!master.started || !slave.WaitConnections(expected)) {
        state.SkipWithError("the masters did not connect");
        return;
    }
    std::vector<double> times;
    const int64_t answersBefore = master.watch.m_dataAnswers;
    for (auto _ : state) {
        for (int i = 0; i < kInterrogations; ++i) {
            const int before = master.watch.m_terminations;
            const Clock::time_point begin = Clock::now();
            if (!master.protocol->ExecCmd(master.generalCall, master.station, nullptr) ||
                !master.watch.WaitTerminations(before + 1)) {
                state.SkipWithError("no termination");
                return;
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2] / 1000.0);
    }
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    if (!zel104) {
        // The answers with user data per interrogation, and the time each took, all in.
        const double answers = double(master.watch.m_dataAnswers - answersBefore) / kInterrogations;
        state.counters["data_answers_per_gi"] = answers;
        state.counters["ms_per_answer"] = answers > 0 ? times[times.size() / 2] / answers : 0;
    }
    state.counters["connections"] = expected;
    state.counters["slave_threads"] = slave.GetState().m_threads;
}
BENCHMARK(BM_InterrogationBesideOtherMasters)
    ->ArgsProduct({{1, 0}, {0, 200}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Argument: the other sessions (0 or 200). The 101 slave's GI asked by the scripted
// master; every GI must bring all points with its confirmation and termination.
void BM_ScriptedInterrogation101(benchmark::State& state)
{
    const int port = TestNet::FreeTcpPort();
    CSlaveProcess slave(kSlave101, port);
    if (!slave.Ready()) {
        state.SkipWithError("the slave did not start");
        return;
    }
    std::unique_ptr<COtherMasters> other;
    if (state.range(0) != 0)
        other = std::make_unique<COtherMasters>(port, 0, int(state.range(0)));
    const int expected = 1 + (other ? other->GetCount() : 0);
    const int fd = ConnectLoopback(port);
    BenchPeer::CScripted101Master master(fd, {}, kStationAddress, kStationAddress,
                                         std::chrono::milliseconds(kSendIntervalMs));
    if (fd < 0 || !slave.WaitConnections(expected) || !master.Start()) {
        state.SkipWithError(("the master did not start: " + master.GetError()).c_str());
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<double> times;
    BenchPeer::CScripted101Master::Interrogation gi;
    int64_t exchanges = 0;
    int64_t classTwoPolls = 0;
    double secondaryMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInterrogations; ++i) {
            if (!master.Interrogate(gi) || gi.m_objects != 2 * kPoints) {
                state.SkipWithError(("GI failed: " + master.GetError() + ", objects " + std::to_string(gi.m_objects)).c_str());
                close(fd);
                return;
            }
            times.push_back(gi.m_ms);
            exchanges += gi.m_exchanges;
            classTwoPolls += gi.m_classTwoPolls;
            secondaryMs += gi.m_secondaryMs;
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2] / 1000.0);
    }
    close(fd);
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["exchanges_per_gi"] = double(exchanges) / kInterrogations;
    state.counters["class2_polls_per_gi"] = double(classTwoPolls) / kInterrogations;
    state.counters["slave_ms_per_exchange"] = exchanges > 0 ? secondaryMs / double(exchanges) : 0;
    state.counters["connections"] = expected;
    state.counters["slave_threads"] = slave.GetState().m_threads;
}
BENCHMARK(BM_ScriptedInterrogation101)->Arg(0)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument: 104 (1) or 101 (0). The slave's processor time and threads with 200 idle
// connections (104: 100 idle masters, 100 silent; 101: 200 silent sessions) over 10 seconds.
void BM_SlaveIdleConnections(benchmark::State& state)
{
    const bool zel104 = state.range(0) != 0;
    const int port = TestNet::FreeTcpPort();
    CSlaveProcess slave(zel104 ? kSlave104 : kSlave101, port);
    if (!slave.Ready()) {
        state.SkipWithError("the slave did not start");
        return;
    }
    COtherMasters other(port, zel104 ? kIdleMasters : 0,
                        zel104 ? kSilentConnections : kIdleMasters + kSilentConnections);
    if (!slave.WaitConnections(other.GetCount())) {
        state.SkipWithError("the masters did not connect");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto _ : state) {
        const CSlaveProcess::State before = slave.GetState();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const CSlaveProcess::State after = slave.GetState();
        state.counters["slave_cpu_percent"] = (after.m_cpu - before.m_cpu) / kMeasureSeconds * 100.0;
        state.counters["slave_threads"] = after.m_threads;
    }
}
BENCHMARK(BM_SlaveIdleConnections)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// Argument: spontaneous telemetry changes a second, for 10 seconds, from the 104 slave to
// our master, one object per I frame.
void BM_SpontaneousFrames(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const int port = TestNet::FreeTcpPort();
    CSlaveProcess slave(kSlave104, port);
    if (!slave.Ready()) {
        state.SkipWithError("the slave did not start");
        return;
    }
    Master master(true, port);
    if (!master.started || !slave.WaitConnections(1)) {
        state.SkipWithError("the master did not connect");
        return;
    }
    for (auto _ : state) {
        const int64_t objectsBefore = master.watch.m_objects;
        const CSlaveProcess::State before = slave.GetState();
        const double masterBefore = ProcessCpuSeconds();
        const int64_t changes = slave.Spontaneous(rate, kMeasureSeconds);
        const CSlaveProcess::State after = slave.GetState();
        const double masterCpu = ProcessCpuSeconds() - masterBefore;
        // What is still on its way.
        const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
        while (master.watch.m_objects - objectsBefore < changes && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t received = master.watch.m_objects - objectsBefore;
        state.counters["sent"] = double(changes);
        state.counters["received"] = double(received);
        state.counters["slave_cpu_percent"] = (after.m_cpu - before.m_cpu) / kMeasureSeconds * 100.0;
        state.counters["slave_ms_per_frame"] = changes > 0 ? (after.m_cpu - before.m_cpu) * 1000.0 / double(changes) : 0;
        state.counters["master_cpu_percent"] = masterCpu / kMeasureSeconds * 100.0;
        state.counters["master_ms_per_frame"] = received > 0 ? masterCpu * 1000.0 / double(received) : 0;
    }
}
BENCHMARK(BM_SpontaneousFrames)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], kSlave104) == 0 || std::strcmp(argv[1], kSlave101) == 0))
        return RunSlave(argv[1], std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

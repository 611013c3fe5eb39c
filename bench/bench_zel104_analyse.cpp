// The IEC 104 frame analysis the host calls for every frame it shows or filters, over a
// realistic mix: interrogation answers of types 1 and 9/13 with 60 to 120 objects,
// spontaneous types 30 and 13, clock-synchronisation confirmations and S frames. Frames
// per second of AnalyseFrame (description) and of both filters' Extract, beside tshark
// decoding the same frames with -V and with -T fields.
#include "tests/common/tshark.h"
#include "tests/zel104/zel104test.h"
#include "zel104/protocol/zel104protocol.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace zel104test;

namespace {

class CMonitor : public Zel104::CZel104Protocol {
public:
    IParam* CreateParam() override { return nullptr; }
    ProtocolKind GetKind() override { return kProtocolMonitor; }

protected:
    bool OnStart() override { return true; }
    void OnStop() override {}
};

// A sequence of n objects from address first: single points or, for type 9 and 13,
// measured values, interrogated by the station (cause 20).
Bytes SequenceAsdu(uint8_t type, uint32_t first, int n)
{
    Bytes asdu = Dui(type, uint8_t(0x80 | n), 20, 1);
    PutIoa(asdu, first);
    for (int i = 0; i < n; ++i) {
        switch (type) {
        case 1: asdu.push_back(uint8_t(i & 1)); break;
        case 9: asdu.insert(asdu.end(), {uint8_t(i), uint8_t(i >> 8), 0x00}); break;
        default: asdu.insert(asdu.end(), {0x00, 0x00, uint8_t(i), 0x41, 0x00}); break;
        }
    }
    return asdu;
}

// M_SP_TB_1 (30): one single point with CP56Time2a, spontaneous.
Bytes TimedPointAsdu(uint32_t address)
{
    Bytes asdu = Dui(30, 1, 3, 1);
    PutIoa(asdu, address);
    asdu.insert(asdu.end(), {0x01, 0x10, 0x27, 0x05, 0x0C, 0x0C, 0x0C, 0x1A});
    return asdu;
}

std::vector<Bytes> FrameMix()
{
    std::vector<Bytes> frames;
    uint16_t vs = 0;
    for (int round = 0; round < 25; ++round) {
        const int n = 60 + (round * 13) % 61;
        for (const Bytes& asdu : {SequenceAsdu(1, 1, n), SequenceAsdu(round % 2 ? 9 : 13, 0x4001, n / 2)})
            frames.push_back(IApdu(asdu, vs++, 1));
        for (int i = 0; i < 8; ++i) {
            frames.push_back(IApdu(TimedPointAsdu(uint32_t(1 + i)), vs++, 1));
            frames.push_back(IApdu(FloatAsdu(1, 0x4001 + uint32_t(i), float(i)), vs++, 1));
        }
        Bytes clock = Dui(103, 1, 7, 1);
        PutIoa(clock, 0);
        clock.insert(clock.end(), {0x10, 0x27, 0x05, 0x0C, 0x0C, 0x0C, 0x1A});
        frames.push_back(IApdu(clock, vs++, 1));
        frames.push_back({0x68, 0x04, 0x01, 0x00, uint8_t(vs << 1), uint8_t(vs >> 7)});
    }
    return frames;
}

std::vector<CDataNode> Records()
{
    std::vector<CDataNode> records;
    for (const Bytes& frame : FrameMix())
        records.push_back(RecordOf(frame));
    return records;
}

void BM_Zel104AnalyseFrame(benchmark::State& state)
{
    CMonitor* monitor = new CMonitor;
    std::vector<CDataNode> records = Records();
    for (auto _ : state) {
        for (CDataNode& record : records)
            monitor->AnalyseFrame(kAnalyseDescribe, &record)->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(records.size()));
    monitor->Release();
}
BENCHMARK(BM_Zel104AnalyseFrame);

void BM_Zel104FilterExtract(benchmark::State& state)
{
    CMonitor* monitor = new CMonitor;
    std::vector<CDataNode> records = Records();
    IFilter* filter = monitor->CreateFilter(int32_t(state.range(0)));
    for (auto _ : state) {
        for (CDataNode& record : records)
            benchmark::DoNotOptimize(filter->Extract(&record));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(records.size()));
    filter->Release();
    monitor->Release();
}
BENCHMARK(BM_Zel104FilterExtract)->Arg(0)->Arg(1);

// tshark over a capture of the same frames, one TCP segment each and the mix repeated so
// that its start-up weighs little; options as given.
void RunTshark(benchmark::State& state, const std::string& options)
{
    if (!TsharkTest::HaveTshark()) {
        state.SkipWithError("tshark is not installed");
        return;
    }
    TsharkTest::CTempDir dir;
    constexpr int kRepeats = 40;
    std::vector<Bytes> frames;
    for (int i = 0; i < kRepeats; ++i) {
        const std::vector<Bytes> mix = FrameMix();
        frames.insert(frames.end(), mix.begin(), mix.end());
    }
    {
        std::ofstream text(dir.Path() + "/frames.txt");
        for (const Bytes& frame : frames) {
            text << "0000";
            char octet[4];
            for (uint8_t b : frame) {
                std::snprintf(octet, sizeof octet, " %02X", b);
                text << octet;
            }
            text << "\n\n";
        }
    }
    const std::string pcap = dir.Path() + "/frames.pcap";
    if (std::system(("text2pcap -q -T 2404,2404 " + dir.Path() + "/frames.txt " + pcap + " >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("text2pcap failed");
        return;
    }
    const std::string command = "tshark -n -r " + pcap + " " + options + " >/dev/null 2>&1";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}

void BM_TsharkVerbose(benchmark::State& state)
{
    RunTshark(state, "-V");
}
BENCHMARK(BM_TsharkVerbose)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TsharkFields(benchmark::State& state)
{
    RunTshark(state, "-T fields -e iec60870_asdu.typeid -e iec60870_asdu.causetx -e iec60870_asdu.addr");
}
BENCHMARK(BM_TsharkFields)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

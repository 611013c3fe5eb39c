// IEC 101 point updates: a received ASDU of measured values applied to the points of a
// device, each object looked up by its information object address, and a recorded frame
// fed through IProtocol::AnalyseFrame.
#include "bench/benchmaster.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Short floats in sequence from 0x4001, count objects, with values changing per call.
std::vector<uint8_t> FloatSequence(int count, float base)
{
    std::vector<uint8_t> asdu = {13, uint8_t(0x80 | count), 3, 1, 0, 0x01, 0x40};
    for (int i = 0; i < count; ++i) {
        const float value = base + float(i);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        asdu.insert(asdu.end(), bytes, bytes + 4);
        asdu.push_back(0);
    }
    return asdu;
}

} // namespace

static void BM_DispatchMeasuredValues(benchmark::State& state)
{
    CBenchMaster* master = new CBenchMaster;
    master->NewDevice();
    master->CommitNewDevice();
    Zel101::CZel101Dev* device = master->FindOrCreateDevice(1, 1);
    const int count = int(state.range(0));
    const std::vector<uint8_t> even = FloatSequence(count, 0.0f);
    const std::vector<uint8_t> odd = FloatSequence(count, 10.0f);
    const CDataNode records[] = {CDataNode(CTimeVal(), even.data(), uint32_t(even.size()), kUplink),
                                 CDataNode(CTimeVal(), odd.data(), uint32_t(odd.size()), kUplink)};
    int64_t round = 0;
    for (auto _ : state)
        master->DispatchAsdu(device, &records[round++ & 1]);
    state.SetItemsProcessed(state.iterations() * count);
    master->Release();
}
BENCHMARK(BM_DispatchMeasuredValues)->Arg(1)->Arg(100);

static void BM_FeedRecordedFrame(benchmark::State& state)
{
    CBenchMaster* master = new CBenchMaster;
    master->NewDevice();
    master->CommitNewDevice();
    const std::vector<uint8_t> asdu = FloatSequence(40, 1.0f);
    std::vector<uint8_t> frame = {0x68, uint8_t(asdu.size() + 3), uint8_t(asdu.size() + 3), 0x68, 0x08, 1, 0};
    frame.insert(frame.end(), asdu.begin(), asdu.end());
    uint8_t sum = 0;
    for (size_t i = 4; i < frame.size(); ++i)
        sum = uint8_t(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    CDataNode record(CTimeVal(), frame.data(), uint32_t(frame.size()), kUplink);
    for (auto _ : state)
        benchmark::DoNotOptimize(master->AnalyseFrame(0x80, &record));
    master->Release();
}
BENCHMARK(BM_FeedRecordedFrame);

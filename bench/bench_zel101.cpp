// IEC 101 receive path: a realistic mix of FT1.2 frames parsed octet by octet, their ASDU
// decoded, and optionally the one-line summary and the full description tree built.
#include "framework/param.h"
#include "tests/common/ft12frame.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/asdu/monitorasdu.h"
#include "zel101/frame/zel101frame.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace Zel101;

void AppendFrame(const ProtocolConfig& config, uint8_t control, Zel101Asdu* asdu, std::vector<uint8_t>& stream)
{
    const std::vector<uint8_t> frame = zel101test::EncodeFrame(config, control, 1, asdu);
    stream.insert(stream.end(), frame.begin(), frame.end());
}

// Interrogation answers of 30 to 100 objects, spontaneous single points with CP56 time
// tags, and the short fixed frames of polling; returns the number of frames.
int BuildMix(const ProtocolConfig& config, std::vector<uint8_t>& stream)
{
    int frames = 0;
    YXAsdu<TypeId::kSinglePoint> points(&config);
    points.SetCause(Cause::kInterrogated);
    for (uint32_t i = 0; i < 100; ++i)
        points.AddObject(1 + i, (i % 3) == 0);
    // The top bit of the IEC 101 variable structure qualifier marks the objects as a sequence, and
    // the low seven bits give the count, so 0x80 | 100 announces 100 objects.
    points.m_vsq = 0x80 | 100;
    YCAsdu<TypeId::kNormalised> normalised(&config);
    normalised.SetCause(Cause::kInterrogated);
    for (uint32_t i = 0; i < 30; ++i)
        normalised.AddObject(0x4001 + i, 100.0 * i);
    // No sequence bit here, so each of the 30 normalised values is sent with its own address.
    normalised.m_vsq = 30;
    YCAsdu<TypeId::kShortFloat> floats(&config);
    floats.SetCause(Cause::kInterrogated);
    for (uint32_t i = 0; i < 40; ++i)
        floats.AddObject(0x4101 + i, 0.5 * i);
    floats.m_vsq = 0x80 | 40;
    YXAsdu<TypeId::kSinglePointCp56> event(&config);
    event.SetCause(Cause::kSpontaneous);
    event.AddObject(17, true);
    event.AddObject(18, false);
    event.m_vsq = 2;

    for (int round = 0; round < 4; ++round) {
        AppendFrame(config, 0x5A, nullptr, stream);  // request class 2 data
        // Even rounds send the single points and odd rounds send the normalised values; the cast
        // gives both arms of the conditional one pointer type.
        AppendFrame(config, 0x08, round % 2 == 0 ? static_cast<Zel101Asdu*>(&points) : &normalised, stream);
        AppendFrame(config, 0x7A, nullptr, stream);  // request class 1 data
        AppendFrame(config, 0x28, &event, stream);
        AppendFrame(config, 0x5A, nullptr, stream);
        AppendFrame(config, 0x08, &floats, stream);
        AppendFrame(config, 0x09, nullptr, stream);  // nothing requested
        AppendFrame(config, 0x28, &event, stream);
        // Eight frames are appended per round, so four rounds make 32 frames, the count that
        // RunMix checks against.
        frames += 8;
    }
    return frames;
}

void RunMix(benchmark::State& state, bool describe)
{
    const ProtocolConfig config;
    std::vector<uint8_t> stream;
    const int frames = BuildMix(config, stream);
    for (auto _ : state) {
        // The frame is built again in each iteration, so no parser state carries over from the
        // previous pass.
        CZel101Frame frame(&config);
        int complete = 0;
        for (uint8_t b : stream) {
            // Feeding one octet at a time exercises the byte-wise parser; only the last octet of a
            // frame ends the incomplete state.
            if (frame.Parse(&b, 1) == kFrameIncomplete)
                continue;
            ++complete;
            // Fixed polling frames carry no ASDU, so they are counted but not decoded.
            if (frame.m_asdu.GetLength() > 0) {
                AsduHolder holder(&config, frame.m_asdu);
                holder.Decode();
                benchmark::DoNotOptimize(holder.GetAsdu()->GetCompleteCount());
            }
            if (describe) {
                benchmark::DoNotOptimize(frame.GetSummary());
                // The description tree is owned by the caller and must be released here.
                frame.Describe()->Release();
            }
            // Reset clears the parser before the next frame's first octet arrives.
            frame.Reset();
        }
        // A count other than 32 means a frame was lost or merged while parsing.
        if (complete != frames)
            state.SkipWithError("the mix did not parse");
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * int64_t(stream.size()));
}

void BM_Zel101ParseDecode(benchmark::State& state)
{
    RunMix(state, false);
}
BENCHMARK(BM_Zel101ParseDecode);

void BM_Zel101ParseDecodeDescribe(benchmark::State& state)
{
    RunMix(state, true);
}
BENCHMARK(BM_Zel101ParseDecodeDescribe);

}  // namespace

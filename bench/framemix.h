// Frames for the host's benchmarks.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "host/sink/callback.h"

#include <cstdint>
#include <vector>

namespace benchframes {

// A mix of IEC 101 frames as a balanced link carries them: fixed-length link frames,
// short variable frames (interrogation, clock) and longer telemetry and telesignal ones.
inline std::vector<CDataNode> FrameMix()
{
    const std::vector<std::vector<uint8_t>> shapes = {
        {0x10, 0x5B, 0x01, 0x00, 0x5C, 0x16},
        {0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16},
        {0x68, 0x0B, 0x0B, 0x68, 0x73, 0x01, 0x00, 0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x14, 0xF4, 0x16},
        {0x68, 0x29, 0x29, 0x68, 0x08, 0x01, 0x00, 0x09, 0x88, 0x14, 0x01, 0x00, 0x01, 0x40, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16},
        {0x68, 0x0D, 0x0D, 0x68, 0x28, 0x01, 0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x05, 0x00, 0x00, 0x16},
    };
    const char* const summaries[] = {"请求链路状态", "链路状态", "总召唤", "遥测", "遥信"};
    std::vector<CDataNode> frames;
    for (size_t i = 0; i < shapes.size(); ++i) {
        CDataNode frame(CTimeVal(), shapes[i].data(), uint32_t(shapes[i].size()), int32_t(i % 2));
        frame.SetText(ShardBufNode(summaries[i]));
        frames.push_back(frame);
    }
    return frames;
}

// Reports count frames of the mix to the sink, one a millisecond of record time, and
// writes out its pages.
inline void ReportFrames(CallBack& sink, uint32_t count)
{
    std::vector<CDataNode> frames = FrameMix();
    for (uint32_t i = 0; i < count; ++i) {
        CDataNode& frame = frames[i % frames.size()];
        frame.m_time = CTimeVal(int32_t(1700000000 + i / 1000), int32_t(i % 1000 * 1000));
        sink.OnCommData(&frame);
    }
    sink.FlushPages();
}

} // namespace benchframes

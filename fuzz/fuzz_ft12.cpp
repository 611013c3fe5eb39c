// FT1.2 frames and ASDUs from arbitrary bytes: the parser, the summary, the frame
// description and the ASDU factory's decode and description must never read outside
// their bytes, whatever the field lengths.
#include "framework/param.h"
#include "zel101/asdu/asduholder.h"
#include "zel101/frame/zel101frame.h"

#include <cstddef>
#include <cstdint>

namespace {

void DescribeAsdu(const Zel101::ProtocolConfig& config, const uint8_t* data, size_t size, bool expand)
{
    CDataNode record(CTimeVal(0, 0), data, uint32_t(size), kUndetermined);
    Zel101::AsduHolder holder(&config, record, expand);
    IParam* root = new CParam("asdu");
    int pos = 0;
    holder.Describe(root, &pos);
    root->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first octet picks the field lengths, including widths no settings tree offers.
    Zel101::ProtocolConfig config;
    config.m_linkAddressLength = data[0] % 6 - (data[0] & 0x80 ? 1 : 0);
    config.m_causeLength = 1 + (data[0] >> 3) % 2;
    config.m_commonAddressLength = 1 + (data[0] >> 4) % 2;
    config.m_infoAddressLength = 1 + (data[0] >> 5) % 4;
    config.m_balanced = (data[0] & 0x40) != 0;
    ++data;
    --size;

    DescribeAsdu(config, data, size, (config.m_infoAddressLength & 1) != 0);

    Zel101::CZel101Frame frame(&config);
    for (size_t i = 0; i < size; ++i) {
        if (frame.Parse(data + i, 1) == kFrameIncomplete)
            continue;
        frame.GetSummary();
        if (frame.GetStatus() == kFrameComplete) {
            frame.Describe()->Release();
            ShardBufNode out;
            frame.Encode(out);
        }
        frame.Reset();
    }
    frame.GetSummary();
    return 0;
}

// APDUs from arbitrary bytes: the parser, the summary, the description (with the ASDU
// under any field lengths) and the builder must never read outside their bytes nor
// throw, whatever the control octets and lengths.
#include "framework/param.h"
#include "zel104/frame/zel104frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first octet picks the field lengths, including widths no settings tree offers.
    Zel104::ProtocolConfig config;
    config.m_causeLength = 1 + data[0] % 2;
    config.m_commonAddressLength = 1 + (data[0] >> 1) % 2;
    config.m_infoAddressLength = 1 + (data[0] >> 2) % 4;
    ++data;
    --size;

    Zel104::CZel104Frame frame(&config);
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

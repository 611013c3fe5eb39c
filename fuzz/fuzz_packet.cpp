// Captured packets from arbitrary bytes: the packet handler must never read outside the
// captured bytes, and a payload it finds must lie within them.
#include "Tool/Buffer/datanode.h"
#include "Tool/Capture/packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SCapturedPacket packet;
    if (!ParseCapturedPacket(data, uint32_t(size), packet))
        return 0;
    if (packet.m_payload < data || packet.m_payload + packet.m_payloadLength > data + size)
        std::abort();
    // What the capture makes of it: a record holding every payload byte.
    CDataNode record(CTimeVal(0, 0), packet.m_payload, packet.m_payloadLength, kUndetermined);
    return 0;
}

// Test and benchmark helper: the octets of one FT1.2 frame as our own frame class encodes
// it, from a control octet, a link address and an optional ASDU object.
#pragma once

#include "zel101/asdu/asdu.h"
#include "zel101/frame/zel101frame.h"

#include <cstdint>
#include <vector>

namespace zel101test {

inline std::vector<uint8_t> EncodeFrame(const Zel101::ProtocolConfig& config, uint8_t control, uint32_t linkAddress,
                                        Zel101::Zel101Asdu* asdu)
{
    Zel101::CZel101Frame frame(&config);
    frame.m_control.Decode(control);
    frame.m_address.m_value = linkAddress;
    if (asdu != nullptr) {
        ShardBufNode bytes;
        asdu->Encode(bytes);
        frame.m_asdu.Assign(bytes.GetData(), bytes.GetLength());
    }
    ShardBufNode out;
    frame.Encode(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}

}  // namespace zel101test

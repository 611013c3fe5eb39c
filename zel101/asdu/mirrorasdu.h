// The refusal of a control-direction ASDU: its mirror, the command's header with another
// cause and its objects as received, as a slave answers what it does not handle.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "zel101/asdu/asdu.h"
#include "zel101/asdu/asdunames.h"

#include <cstdint>

namespace Zel101 {

// A type identification of the control direction (process, system and parameter
// commands and their reserved ranges).
inline bool IsControlDirection(uint8_t type)
{
    return (type >= TypeId::kFirstProcessCommand && type <= TypeId::kLastProcessCommand) ||
           (type >= TypeId::kFirstSystemCommand && type <= TypeId::kLastParameter);
}

class MirrorAsdu : public Zel101Asdu {
public:
    // The command's decoded header and its octets, of which the header took headerLength.
    MirrorAsdu(const Zel101Asdu& command, const CDataNode& octets, size_t headerLength) : Zel101Asdu(command)
    {
        m_objects.Append(octets.GetData() + headerLength, uint32_t(octets.GetLength() - headerLength));
    }

    void Encode(ShardBufNode& out) override
    {
        EncodeHeader(out);
        out.Append(m_objects.GetData(), m_objects.GetLength());
    }

private:
    CDataNode m_objects;
};

}  // namespace Zel101

// The field lengths of one IEC 104 protocol object: the ASDU lengths of the shared
// application layer with the 104 defaults. The link address and the link procedure of a
// 101 configuration have no place on a TCP stream. Read by every frame and ASDU the
// plug-in parses or builds; written only through the parameter trees while stopped.
#pragma once

#include "zel101/asdu/config.h"

namespace Zel104 {

struct ProtocolConfig : Zel101::AsduLengths {
    ProtocolConfig()
    {
        m_commonAddressLength = 2;
        m_infoAddressLength = 3;
        m_causeLength = 2;
    }
};

}  // namespace Zel104

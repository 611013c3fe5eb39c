// Field lengths and link procedure of one protocol object. The 101 protocol owns one; the
// 104 plug-in fills one with its own lengths. Every ASDU, frame and filter reads it.
#pragma once

namespace Zel101 {

struct ProtocolConfig {
    int m_linkAddressLength = 2;    // octets of the FT1.2 link address
    int m_commonAddressLength = 2;  // octets of the ASDU common address (1 or 2)
    int m_infoAddressLength = 2;    // octets of every information object address (1 to 3)
    int m_causeLength = 1;          // octets of the cause of transmission (2 adds the originator)
    bool m_balanced = true;         // balanced link procedure

    int GetLinkAddressLength() const { return m_linkAddressLength; }
    int GetCommonAddressLength() const { return m_commonAddressLength; }
    int GetInfoAddressLength() const { return m_infoAddressLength; }
    int GetCauseLength() const { return m_causeLength; }
};

}  // namespace Zel101

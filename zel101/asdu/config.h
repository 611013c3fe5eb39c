// The field lengths that the ASDU classes read, and the configuration of a 101 protocol
// object built on them. The 101 protocol owns a ProtocolConfig; the 104 plug-in carries
// AsduLengths (or a configuration of its own derived from it), so the ASDU classes serve
// both. Every ASDU, frame and filter reads it.
#pragma once

namespace Zel101 {

// The lengths of the data unit identifier and of the information object addresses.
struct AsduLengths {
    int m_commonAddressLength = 2;  // octets of the ASDU common address (1 or 2)
    int m_infoAddressLength = 2;    // octets of every information object address (1 to 3)
    int m_causeLength = 1;          // octets of the cause of transmission (2 adds the originator)

    int GetCommonAddressLength() const { return m_commonAddressLength; }
    int GetInfoAddressLength() const { return m_infoAddressLength; }
    int GetCauseLength() const { return m_causeLength; }
};

// The lengths and link procedure of one 101 protocol object.
struct ProtocolConfig : AsduLengths {
    int m_linkAddressLength = 2;  // octets of the FT1.2 link address
    bool m_balanced = true;       // balanced link procedure

    int GetLinkAddressLength() const { return m_linkAddressLength; }
};

}  // namespace Zel101

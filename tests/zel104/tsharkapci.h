// tshark's iec60870_104 dissector as the independent decoder of the APDUs our side
// builds: what it reads of each APDU, compared with what the APDU was meant to be.
#pragma once

#include "tests/common/tshark.h"
#include "zel104/frame/zel104frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zel104test {

// What an APDU is meant to carry, in tshark's terms: type 0 I, 1 S, 3 U; the U function
// as tshark numbers it (the six function bits of C1); the ASDU's type and cause.
struct ApduMeaning {
    std::string type;
    std::string utype;
    std::string tx;
    std::string rx;
    std::string apdulen;
    std::string typeId;
    std::string cause;
};

inline std::string HexField(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The meaning of a parsed APDU, worked out from the standard's format rules.
inline ApduMeaning MeaningOf(const Zel104::CZel104Frame& frame)
{
    ApduMeaning m;
    const Zel104::ApciControl& c = frame.m_control;
    m.apdulen = std::to_string(frame.m_length);
    if ((c.m_c1 & 0x01) == 0) {
        m.type = HexField(0);
        m.tx = std::to_string(c.GetSendSeq());
        m.rx = std::to_string(c.GetRecvSeq());
    } else if ((c.m_c1 & 0x02) == 0) {
        m.type = HexField(1);
        m.rx = std::to_string(c.GetRecvSeq());
    } else {
        m.type = HexField(3);
        m.utype = HexField(uint32_t(c.m_c1) >> 2);
    }
    if (frame.m_asdu.GetLength() >= 3) {
        m.typeId = std::to_string(frame.m_asdu.GetData()[0]);
        m.cause = std::to_string(frame.m_asdu.GetData()[2] & 0x3F);
    }
    return m;
}

inline std::string ToHexLine(const uint8_t* data, uint32_t n)
{
    std::string text;
    char octet[4];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(octet, sizeof octet, "%02X ", data[i]);
        text += octet;
    }
    return text;
}

// Dissects each APDU (one TCP segment each) and expects tshark to read it as meant,
// without a malformed or expert mark.
inline void ExpectTsharkAgrees(const std::vector<std::vector<uint8_t>>& apdus)
{
    std::vector<std::string> hexes;
    std::vector<ApduMeaning> meant;
    for (const std::vector<uint8_t>& apdu : apdus) {
        hexes.push_back(ToHexLine(apdu.data(), uint32_t(apdu.size())));
        Zel104::CZel104Frame frame(nullptr);
        ASSERT_EQ(frame.Parse(apdu.data(), uint32_t(apdu.size())), kFrameComplete) << hexes.back();
        meant.push_back(MeaningOf(frame));
    }
    const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
        hexes, "",
        {"iec60870_104.type", "iec60870_104.utype", "iec60870_104.tx", "iec60870_104.rx", "iec60870_104.apdulen",
         "iec60870_asdu.typeid", "iec60870_asdu.causetx", "_ws.malformed", "_ws.expert"});
    ASSERT_EQ(rows.size(), apdus.size());
    for (size_t i = 0; i < apdus.size(); ++i) {
        SCOPED_TRACE(hexes[i]);
        const auto found = rows.find(int(i) + 1);
        ASSERT_NE(found, rows.end());
        const std::vector<std::string>& f = found->second;
        const ApduMeaning& m = meant[i];
        EXPECT_EQ(f[0], m.type);
        EXPECT_EQ(f[1], m.utype);
        EXPECT_EQ(f[2], m.tx);
        EXPECT_EQ(f[3], m.rx);
        EXPECT_EQ(f[4], m.apdulen);
        EXPECT_EQ(f[5], m.typeId);
        EXPECT_EQ(f[6], m.cause);
        EXPECT_EQ(f[7], "");
        EXPECT_EQ(f[8], "");
    }
}

}  // namespace zel104test

// tshark reads every kind of APDU our builder writes as it was meant.
#include "tests/zel104/tsharkapci.h"
#include "zel101/asdu/controlasdu.h"

#include <gtest/gtest.h>

using namespace Zel104;

namespace {

// Encodes with no protocol config, copying the given ASDU octets after the control field.
std::vector<uint8_t> Build(const ApciControl& control, const ShardBufNode& asdu)
{
    CZel104Frame frame(nullptr);
    frame.m_control = control;
    frame.m_asdu.Assign(asdu.GetData(), asdu.GetLength());
    ShardBufNode out;
    frame.Encode(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}

}  // namespace

TEST(ApciTshark, ReadsEveryFormatOurBuilderWrites)
{
    // Without tshark and text2pcap nothing can be compared, so the test is skipped rather than
    // failed.
    if (!TsharkTest::HaveTshark())
        GTEST_SKIP() << "tshark and text2pcap are needed";
    ProtocolConfig config;
    std::vector<std::vector<uint8_t>> apdus;
    for (ApciFrameKind kind : {kApciTestAct, kApciTestCon, kApciStopAct, kApciStopCon, kApciStartAct, kApciStartCon}) {
        ApciControl control;
        control.SetKind(kind);
        apdus.push_back(Build(control, ShardBufNode()));
    }
    for (uint32_t n : {0u, 5u, 127u, 128u, 300u, 32767u}) {
        ApciControl s;
        s.SetKind(kApciS);
        s.SetRecvSeq(n);
        apdus.push_back(Build(s, ShardBufNode()));

        ApciControl i;
        i.SetSendSeq(n);
        i.SetRecvSeq(32767 - n);
        Zel101::GICallAsdu gi(&config);
        gi.m_commonAddress.m_value = 1;
        ShardBufNode asdu;
        gi.Encode(asdu);
        apdus.push_back(Build(i, asdu));
        Zel101::TestAsdu test(&config);
        ShardBufNode testAsdu;
        test.Encode(testAsdu);
        apdus.push_back(Build(i, testAsdu));
    }
    zel104test::ExpectTsharkAgrees(apdus);
}

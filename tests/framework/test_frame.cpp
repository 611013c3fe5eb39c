/*
 * Checks the frame base class through a toy frame made of 0xAA, a length octet and that many
 * payload octets. The toy's PutByte counts every octet it is given, so the tests can see exactly
 * where Parse stops feeding. The tests cover the initial status, an empty parse, stopping at a
 * frame's end, stopping at a rejected octet, resuming across calls and an encode-then-parse round
 * trip.
 */
#include "framework/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A toy frame: 0xAA, a length octet, then that many payload octets.
class CToyFrame : public CFrameI {
public:
    explicit CToyFrame(int32_t tag = 0x20) : CFrameI(tag) {}

    void Reset() override
    {
        m_payload.clear();
        m_length = -1;
        m_started = false;
    }
    std::string GetSummary() override
    {
        if (GetStatus() == kFrameError)
            return GetErrorText();
        return "toy " + std::to_string(m_payload.size());
    }
    void Encode(ShardBufNode& out) override
    {
        out.AppendByte(0xAA);
        out.AppendByte(uint8_t(m_payload.size()));
        out.Append(m_payload.data(), uint32_t(m_payload.size()));
    }
    // A small state machine: the first octet must be 0xAA, the second is the length, the rest is
    // payload. Completion is checked after every octet, so 0xAA 0x02 0x11 0x22 completes on the
    // fourth octet, and a length of 0 completes on the length octet itself.
    void PutByte(uint8_t byte) override
    {
        // Counted before any check, so a rejected octet is counted too.
        ++m_fed;
        if (!m_started) {
            if (byte != 0xAA) {
                SetError("启动字符错");
                return;
            }
            m_started = true;
        } else if (m_length < 0) {
            m_length = byte;
        } else {
            m_payload.push_back(byte);
        }
        if (m_length >= 0 && int(m_payload.size()) == m_length)
            SetComplete();
    }

    std::vector<uint8_t> m_payload;
    int m_length = -1;
    bool m_started = false;
    int m_fed = 0;
};

} // namespace

TEST(CFrameI, NewFrameIsCompleteUndeterminedAndStampedNow)
{
    CTimeVal before;
    CToyFrame frame(0x40);
    EXPECT_EQ(frame.GetStatus(), kFrameComplete);
    EXPECT_EQ(frame.GetDirection(), kUndetermined);
    EXPECT_EQ(frame.GetTag(), 0x40);
    EXPECT_EQ(frame.GetErrorText(), "");
    EXPECT_LE(std::abs(frame.GetTime().m_seconds - before.m_seconds), 1);
}

TEST(CFrameI, ParseOfNothingIsIncompleteAndFeedsNothing)
{
    CToyFrame frame;
    EXPECT_EQ(frame.Parse(nullptr, 0), kFrameIncomplete);
    EXPECT_EQ(frame.GetStatus(), kFrameIncomplete);
    EXPECT_EQ(frame.m_fed, 0);
}

TEST(CFrameI, ParseStopsAtTheEndOfAFrameAndLeavesTheRestUnfed)
{
    CToyFrame frame;
    const uint8_t bytes[] = {0xAA, 0x02, 0x11, 0x22, 0xAA, 0x01};
    EXPECT_EQ(frame.Parse(bytes, sizeof bytes), kFrameComplete);
    // The trailing 0xAA 0x01 is never fed: Parse stopped after the fourth octet.
    EXPECT_EQ(frame.m_fed, 4);
    EXPECT_EQ(frame.m_payload, (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(frame.GetSummary(), "toy 2");
}

TEST(CFrameI, ParseStopsAtTheRejectedByteWithTheParserMessage)
{
    CToyFrame frame;
    const uint8_t bytes[] = {0x55, 0xAA, 0x00};
    EXPECT_EQ(frame.Parse(bytes, sizeof bytes), kFrameError);
    EXPECT_EQ(frame.m_fed, 1);
    EXPECT_EQ(frame.GetErrorText(), "启动字符错");
    EXPECT_EQ(frame.GetSummary(), "启动字符错");

    // Reset clears the parser but not the status; the next run parses afresh.
    frame.Reset();
    EXPECT_EQ(frame.GetStatus(), kFrameError);
    // From 0xAA 0x00 the zero length completes the frame at once, so the status is set afresh by
    // the new run.
    EXPECT_EQ(frame.Parse(bytes + 1, 2), kFrameComplete);
}

TEST(CFrameI, ParseContinuesAFrameAcrossCalls)
{
    CToyFrame frame;
    const uint8_t first[] = {0xAA, 0x03, 0x01};
    const uint8_t second[] = {0x02, 0x03};
    EXPECT_EQ(frame.Parse(first, sizeof first), kFrameIncomplete);
    // Parser state lives in the frame, so one octet per call carries on where the last call left
    // off.
    EXPECT_EQ(frame.Parse(second, 1), kFrameIncomplete);
    EXPECT_EQ(frame.Parse(second + 1, 1), kFrameComplete);
    EXPECT_EQ(frame.m_payload, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(CFrameI, EncodedBytesParseBackToTheSameFrame)
{
    CToyFrame sent;
    sent.m_payload = {0x68, 0x16, 0x00};
    sent.SetDirection(kDownlink);
    CDataNode record;
    sent.Encode(record);

    CToyFrame received;
    EXPECT_EQ(received.Parse(record.GetData(), record.GetLength()), kFrameComplete);
    EXPECT_EQ(received.m_payload, sent.m_payload);
    EXPECT_EQ(sent.GetDirection(), kDownlink);
}

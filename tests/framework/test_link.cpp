/*
 * Tests the link layer: ReadFrame, WriteFrame, SendRaw and Request over a scripted port, the frame
 * collector's wait, and stream mode. CScriptedLink answers each one-octet read from a script and
 * each write from a result queue, logging every write, report, error and hook call in order so
 * tests compare exact sequences; a started CLinkOwner collects the reported records in m_host.
 * Frames use the toy frame from the fakes (68, a length, payload, 16): a good frame is reported
 * with the tag as flags, rejected or cut octets with the tag plus bit 0 and a summary saying why.
 * CChunkLink instead hands whole chunks to a link in stream mode.
 */
#include "framework/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/linktexts.h"
#include "tests/framework/linkfakes.h"

namespace {

// Turns whitespace-separated hex into raw octets, "68 02" giving 0x68 0x02; an empty string gives
// none, and parsing stops at the first token that is not hex.
std::string Octets(const std::string& hex)
{
    std::istringstream in(hex);
    std::string bytes;
    unsigned value = 0;
    while (in >> std::hex >> value)
        bytes.push_back(char(value));
    return bytes;
}

// A link whose port is a script: each read takes the next step (an octet, a time-out or a
// port error, maybe stopping the owner first); an exhausted script times out. Writes are
// kept and answered with the results queued, else with their length.
class CScriptedLink : public CReadAndWriteLinkI {
public:
    enum class Kind { kOctet, kTimeout, kError };
    struct Step {
        Kind kind;
        char octet;
        // Stops the owner before this step's result is returned, as if the stop came during the
        // read.
        bool stopOwner;
    };

    CScriptedLink& Feed(const std::string& hex)
    {
        for (const char octet : Octets(hex))
            m_script.push_back({Kind::kOctet, octet, false});
        return *this;
    }
    CScriptedLink& TimeOut(bool stopOwner = false)
    {
        m_script.push_back({Kind::kTimeout, 0, stopOwner});
        return *this;
    }
    CScriptedLink& PortError()
    {
        m_script.push_back({Kind::kError, 0, false});
        return *this;
    }
    // The owner stops while this octet arrives.
    CScriptedLink& FeedAndStop(const std::string& hex)
    {
        m_script.push_back({Kind::kOctet, Octets(hex).at(0), true});
        return *this;
    }

    // The script's front step decides each result, after the owner is stopped if the step asks for
    // it.
    int Read(char* buffer, int length, int ms) override
    {
        // Every read's time-out is kept so tests can check which wait each octet got.
        m_readTimeouts.push_back(ms);
        // Outside stream mode the link is expected to read one octet at a time.
        EXPECT_EQ(length, 1);
        if (m_script.empty())
            return 0;
        const Step step = m_script.front();
        m_script.pop_front();
        if (step.stopOwner)
            GetOwner()->Stop();
        switch (step.kind) {
        case Kind::kOctet:
            buffer[0] = step.octet;
            return 1;
        case Kind::kTimeout:
            return 0;
        default:
            return -1;
        }
    }
    // The octets are logged in hex before the result is chosen, so even a failed write shows what
    // was attempted.
    int Write(const char* data, int length, int ms) override
    {
        m_log.push_back("write " + Hex(std::string(data, size_t(length))));
        m_writeTimeouts.push_back(ms);
        if (m_writeResults.empty())
            return length;
        const int result = m_writeResults.front();
        m_writeResults.pop_front();
        return result;
    }
    void ReportFrame(CDataNode* record) override
    {
        m_log.push_back("report " + Hex(CRecordKeeper::Bytes(*record)));
        // The base call is kept so the record still reaches the owner's records as well as the
        // log.
        CReadAndWriteLinkI::ReportFrame(record);
    }
    void ReportError(const std::string& text) override { m_log.push_back("error " + text); }
    void OnBeforeRead(CFrameI&) override { m_log.push_back("before read"); }
    void OnFrameRead(CFrameI&) override { m_log.push_back("frame read"); }
    void OnBeforeWrite(CFrameI&) override { m_log.push_back("before write"); }
    void OnFrameWritten(CFrameI&) override { m_log.push_back("frame written"); }
    // Lets a test say the connection has ended from its receive side.
    bool HasReceiveEnded() override { return m_receiveEnded; }
    using CReadLinkI::BeginConnection;

    // One entry is kept per write call, so its size counts writes.
    size_t Writes() const { return m_writeTimeouts.size(); }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const std::string& line : m_log)
            if (line.rfind("error ", 0) == 0)
                errors.push_back(line.substr(6));
        return errors;
    }

    std::deque<Step> m_script;
    std::deque<int> m_writeResults;
    std::vector<int> m_readTimeouts;
    std::vector<int> m_writeTimeouts;
    std::vector<std::string> m_log;
    bool m_receiveEnded = false;
};

// Given to every toy frame; good records carry it as their flags.
constexpr int32_t kTag = 0x40;

// A running master owning a scripted link.
class LinkTest : public testing::Test {
protected:
    // The owner is started first: a stopped owner reads nothing.
    void SetUp() override
    {
        m_owner.Start();
        m_link.SetOwner(&m_owner);
    }

    std::vector<CDataNode> Records() { return m_owner.m_host.Records(); }

    CLinkOwner m_owner{kProtocolMaster};
    CScriptedLink m_link;
    CToyFrame m_frame{kTag};
};

}  // namespace

TEST_F(LinkTest, ReadFrame_TimeOutBeforeAnyOctetReturnsZeroAndReportsNothing)
{
    EXPECT_EQ(m_link.ReadFrame(m_frame, 250), 0);
    EXPECT_TRUE(Records().empty());
    // With an empty script the single read uses the caller's 250 ms and times out.
    EXPECT_EQ(m_link.m_readTimeouts, std::vector<int>{250});
}

TEST_F(LinkTest, ReadFrame_ReportsAFrameWithItsTagAndSummaryThenTellsTheHook)
{
    m_link.Feed("68 02 41 42 16 99");
    // The return is the frame's length, 5; the payload 41 42 reads as "AB".
    EXPECT_EQ(m_link.ReadFrame(m_frame, 40), 5);
    EXPECT_EQ(m_frame.Payload(), "AB");
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("68 02 41 42 16"));
    EXPECT_EQ(records[0].GetFlags(), kTag);
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "toy AB");
    EXPECT_EQ(m_link.m_log, (std::vector<std::string>{"before read", "report 68 02 41 42 16", "frame read"}));
    // The time-out applies to the first octet; those of the frame in progress are waited
    // for in slices that look at the stop. The octet after the frame is left unread.
    EXPECT_EQ(m_link.m_readTimeouts, (std::vector<int>{40, kStopCheckMs, kStopCheckMs, kStopCheckMs, kStopCheckMs}));
    EXPECT_EQ(m_link.m_script.size(), 1u);
}

TEST_F(LinkTest, ReadFrame_ReportsGarbageBeforeFrameAsOneErrorRecord)
{
    m_link.Feed("01 02 03");
    m_link.Feed("68 01 41 16");
    // The return counts only the good frame's four octets; the three rejected ones go into their
    // own record.
    EXPECT_EQ(m_link.ReadFrame(m_frame, 40), 4);
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("01 02 03"));
    // Rejected octets carry the tag with bit 0 set.
    EXPECT_EQ(records[0].GetFlags(), kTag | 1);
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "bad start");
    EXPECT_EQ(CRecordKeeper::Bytes(records[1]), Octets("68 01 41 16"));
    EXPECT_EQ(records[1].GetFlags(), kTag);
    // The garbage is reported when the first octet of the frame arrives.
    EXPECT_EQ(m_link.m_log,
              (std::vector<std::string>{"before read", "report 01 02 03", "report 68 01 41 16", "frame read"}));
}

TEST_F(LinkTest, ReadFrame_EveryRecordCarriesTheArrivalOfItsFirstOctet)
{
    // A link whose port keeps the test waiting before the frame begins.
    class CSlowStart : public CScriptedLink {
    public:
        int Read(char* buffer, int length, int ms) override
        {
            // Three steps remain just before 68 is read, so the pause falls between the rejected
            // 05 and the frame's first octet.
            if (m_script.size() == 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            return CScriptedLink::Read(buffer, length, ms);
        }
    } link;
    link.SetOwner(&m_owner);
    link.Feed("05 68 00 16");
    const CTimeVal before;
    EXPECT_EQ(link.ReadFrame(m_frame, 40), 3);
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 2u);
    // Converts a time to microseconds so differences compare as one number.
    const auto micros = [](const CTimeVal& t) { return int64_t(t.m_seconds) * 1000000 + t.m_microseconds; };
    EXPECT_GE(micros(records[0].GetTime()), micros(before));
    // The 60 ms pause puts the frame's record at least 50 ms after the rejected octet's record, so
    // each is stamped when its own first octet arrived.
    EXPECT_GE(micros(records[1].GetTime()) - micros(records[0].GetTime()), 50000);
    // The frame takes the time of its record.
    EXPECT_EQ(micros(m_frame.GetTime()), micros(records[1].GetTime()));
}

TEST_F(LinkTest, ReadFrame_ParsesAfreshAfterEveryRejectedOctet)
{
    // 00 breaks the first frame where its end belongs; the 16 after it is no end of
    // that frame but another rejected octet.
    m_link.Feed("68 01 41 00 16 68 01 42 16");
    // Four octets of the second frame are returned; the first five go out as one rejected record.
    EXPECT_EQ(m_link.ReadFrame(m_frame, 40), 4);
    EXPECT_EQ(m_frame.Payload(), "B");
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("68 01 41 00 16"));
    EXPECT_EQ(records[0].GetFlags(), kTag | 1);
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "bad end");
    EXPECT_EQ(CRecordKeeper::Bytes(records[1]), Octets("68 01 42 16"));
}

TEST_F(LinkTest, ReadFrame_ReportsTheOctetsOfAFrameCutByATimeOutWithTheShortFrameSummary)
{
    m_link.Feed("68 03 41").TimeOut();
    // A time-out in the middle of a frame ends the read with 0, but the octets gathered are still
    // reported.
    EXPECT_EQ(m_link.ReadFrame(m_frame, 40), 0);
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("68 03 41"));
    EXPECT_EQ(records[0].GetFlags(), kTag | 1);
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "short: missing 3");
    // No "frame read" hook follows a cut frame.
    EXPECT_EQ(m_link.m_log, (std::vector<std::string>{"before read", "report 68 03 41"}));
}

// A frame in progress is not cut by the caller's short time-out: its octets are gathered
// across read time-outs until it completes.
TEST_F(LinkTest, ReadFrame_GathersAFrameInProgressAcrossShortTimeOuts)
{
    m_link.Feed("68 03").TimeOut().TimeOut().Feed("41 42").TimeOut().Feed("43 16");
    // The caller's 10 ms time-outs between the pieces do not cut the frame; all six octets come
    // back.
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 6);
    EXPECT_EQ(m_frame.Payload(), "ABC");
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GetFlags(), kTag);
}

// Rejected octets are no frame in progress: a time-out after them ends the read at once.
TEST_F(LinkTest, ReadFrame_TimeOutAfterRejectedOctetsEndsTheRead)
{
    m_link.Feed("01").TimeOut().Feed("68 01 41 16");
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 0);
    ASSERT_EQ(Records().size(), 1u);
    // Only two reads happen, the first octet and the time-out after it; the frame stays in the
    // script.
    EXPECT_EQ(m_link.m_readTimeouts, (std::vector<int>{10, 10}));
}

struct WaitCase {
    const char* fed;      // octets fed to the collector
    int ms;               // the caller's time-out
    int64_t octetMicros;  // the line's octet time
    int least;            // the wait is at least this
    int most;             // and at most this
};

TEST(FrameCollector, WaitsForTheNextOctetOfAFrameInProgressAtLeastTheGapAndTheLineTime)
{
    // Octet times in microseconds at the named line speeds.
    constexpr int64_t k9600Baud = 1146;
    constexpr int64_t k110Baud = 100000;
    // The whole longest frame at 110 baud, in milliseconds; the case allows the wait to fall up to
    // 500 ms short of it.
    const int longest110 = int(k110Baud * kLongestFrameOctets / 1000);
    const WaitCase cases[] = {
        {"", 10, 0, 10, 10},                                   // nothing begun: as asked
        {"", -1, k110Baud, -1, -1},                            // no limit stays no limit
        {"01", 10, k110Baud, 10, 10},                          // rejected octets are no frame
        {"68", 10, 0, kFrameGapMs, kFrameGapMs},               // network: the gap
        {"68", 5000, 0, 5000, 5000},                           // a longer wait asked is kept
        {"68 02", 10, k9600Baud, kFrameGapMs, kFrameGapMs},    // a longest frame takes 0.3 s
        {"68", 10, k110Baud, longest110 - 500, longest110},    // a longest frame takes 26 s
        {"68", -1, k110Baud, -1, -1},
    };
    for (const WaitCase& c : cases) {
        // Each case gets a fresh owner, reporter and collector, so no octets carry over between
        // cases.
        CLinkOwner owner(kProtocolMaster);
        CLinkI reporter;
        reporter.SetOwner(&owner);
        CToyFrame frame(kTag);
        CFrameCollector collector(reporter, frame, kUplink);
        // Octets go straight to the collector; no port is read.
        for (const char octet : Octets(c.fed))
            collector.Put(uint8_t(octet));
        const int wait = collector.GetWait(c.ms, c.octetMicros);
        EXPECT_GE(wait, c.least) << c.fed << " " << c.ms << " " << c.octetMicros;
        EXPECT_LE(wait, c.most) << c.fed << " " << c.ms << " " << c.octetMicros;
    }
}

TEST_F(LinkTest, ReadFrame_ReportsRejectedOctetsAsTheyAreWhenTheReadEnds)
{
    m_link.Feed("01 02").TimeOut();
    EXPECT_EQ(m_link.ReadFrame(m_frame, 40), 0);
    std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("01 02"));
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "bad start");
    EXPECT_EQ(records[0].GetFlags(), kTag | 1);
}

TEST_F(LinkTest, ReadFrame_PortErrorReportsTheReceiveErrorAndThePartialOctets)
{
    m_link.PortError();
    // A port error before any octet gives -1 and a receive error but no record.
    EXPECT_EQ(m_link.ReadFrame(m_frame, 40), -1);
    EXPECT_TRUE(Records().empty());
    m_link.Feed("68 02").PortError();
    EXPECT_EQ(m_link.ReadFrame(m_frame, 40), -1);
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("68 02"));
    EXPECT_EQ(records[0].GetFlags(), kTag | 1);
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "short: missing 3");
    // The error is logged before the partial octets are reported.
    EXPECT_EQ(m_link.m_log, (std::vector<std::string>{"before read", "error 接收数据异常", "before read",
                                                       "error 接收数据异常", "report 68 02"}));
}

TEST_F(LinkTest, ReadFrame_StopInTheMiddleOfAFrameDropsTheOctetsWithoutAReport)
{
    struct Case {
        std::string before;
        std::string stopping;
    };
    // The stop comes inside a frame, inside rejected octets, and on a frame's first octet.
    const std::vector<Case> cases = {{"68 03", "41"}, {"01 02", "03"}, {"", "68"}};
    for (const Case& c : cases) {
        CLinkOwner owner(kProtocolMaster);
        owner.Start();
        CScriptedLink link;
        link.SetOwner(&owner);
        link.Feed(c.before).FeedAndStop(c.stopping).Feed("42 16");
        CToyFrame frame(kTag);
        // -1 marks the stop; the octets read before it are dropped unreported.
        EXPECT_EQ(link.ReadFrame(frame, 40), -1) << c.before;
        EXPECT_TRUE(owner.m_host.Records().empty()) << c.before;
        EXPECT_EQ(link.m_script.size(), 2u) << c.before;  // nothing read after the stop
        EXPECT_EQ(link.ReadFrame(frame, 40), -1);        // a stopped owner reads nothing
        EXPECT_EQ(link.m_script.size(), 2u);
    }
}

TEST(Link, DirectionsFollowTheOwnersRole)
{
    struct Case {
        ProtocolKind kind;
        bool owned;
        int32_t read;
        int32_t written;
    };
    // Reads are direction 0 and writes 1 for master and monitor, the other way round for a slave;
    // without an owner the frames still get directions but nothing is recorded.
    const std::vector<Case> cases = {
        {kProtocolMaster, true, 0, 1},
        {kProtocolSlave, true, 1, 0},
        {kProtocolMonitor, true, 0, 1},
        {kProtocolMaster, false, 0, 1},
    };
    for (const Case& c : cases) {
        CLinkOwner owner(c.kind);
        owner.Start();
        CScriptedLink link;
        if (c.owned)
            link.SetOwner(&owner);
        link.Feed("68 00 16");
        CToyFrame in(kTag);
        ASSERT_EQ(link.ReadFrame(in, 40), 3);
        EXPECT_EQ(in.GetDirection(), c.read) << c.kind;
        CToyFrame out(kTag, "x");
        // The one-octet payload makes a four-octet frame: 68, length, x, 16.
        ASSERT_EQ(link.WriteFrame(out), 4);
        EXPECT_EQ(out.GetDirection(), c.written) << c.kind;
        CDataNode manual(0x200);
        manual.Append("m", 1);
        ASSERT_EQ(link.SendRaw(manual), 1);
        const std::vector<CDataNode> records = owner.m_host.Records();
        if (!c.owned) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        // Three records: the read frame, the written frame and the raw octets.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].m_direction, c.read) << c.kind;
        EXPECT_EQ(records[1].m_direction, c.written) << c.kind;
        EXPECT_EQ(records[2].m_direction, c.written) << c.kind;
    }
}

TEST_F(LinkTest, WriteFrame_ReportsWhatWasWrittenAndASendErrorOtherwise)
{
    struct Case {
        int result;
        bool reported;
    };
    // Any positive count, even short of the five octets, is reported as written; 0 and -1 give a
    // send error and no record.
    const std::vector<Case> cases = {{5, true}, {2, true}, {0, false}, {-1, false}};
    for (const Case& c : cases) {
        CLinkOwner owner(kProtocolMaster);
        owner.Start();
        CScriptedLink link;
        link.SetOwner(&owner);
        link.m_writeResults.push_back(c.result);
        CToyFrame frame(kTag, "AB");
        EXPECT_EQ(link.WriteFrame(frame), c.result);
        EXPECT_EQ(link.m_writeTimeouts, std::vector<int>{-1});
        const std::vector<CDataNode> records = owner.m_host.Records();
        if (c.reported) {
            // The hook after writing runs before the report.
            EXPECT_EQ(link.m_log, (std::vector<std::string>{"before write", "write 68 02 41 42 16", "frame written",
                                                            "report 68 02 41 42 16"}));
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].GetFlags(), kTag);
            EXPECT_EQ(CRecordKeeper::Summary(records[0]), "toy AB");
        } else {
            EXPECT_EQ(link.m_log,
                      (std::vector<std::string>{"before write", "write 68 02 41 42 16", "error 发送数据异常"}));
            EXPECT_TRUE(records.empty());
        }
    }
}

// Every failure of a connection that has not ended is told as it is; once the connection
// has ended from its receive side, whatever fails first, a read or a write, is told as that
// end, once, and the failures after it are not told again until the next connection.
TEST(Link, AConnectionEndedFromItsReceiveSideIsOneReceiveErrorWhateverFailsNext)
{
    enum Step { kRead, kWrite, kNewConnection };
    struct Case {
        bool ended;
        std::vector<Step> steps;
        std::vector<std::string> errors;
    };
    const std::string receive = LinkText::kReceiveError;
    const std::string send = LinkText::kSendError;
    // Without the end, every failure is its own error; with it, only the first failure is told, as
    // a receive error even when it is a write, and a new connection lets one more be told.
    const std::vector<Case> cases = {
        {false, {kWrite, kRead, kWrite, kRead}, {send, receive, send, receive}},
        {true, {kWrite, kRead, kWrite, kRead}, {receive}},
        {true, {kRead, kWrite, kRead}, {receive}},
        {true, {kWrite, kNewConnection, kWrite, kRead}, {receive, receive}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CLinkOwner owner(kProtocolMaster);
        owner.Start();
        CScriptedLink link;
        link.SetOwner(&owner);
        link.m_receiveEnded = c.ended;
        // Each read or write is made to fail by queuing a port error or a -1 write result.
        for (const Step step : c.steps) {
            CToyFrame frame(kTag, "A");
            switch (step) {
            case kRead:
                link.PortError();
                EXPECT_EQ(link.ReadFrame(frame, 40), -1) << i;
                break;
            case kWrite:
                link.m_writeResults.push_back(-1);
                EXPECT_EQ(link.WriteFrame(frame), -1) << i;
                break;
            case kNewConnection:
                link.BeginConnection();
                break;
            }
        }
        // Errors() lists only the logged error texts, in order.
        EXPECT_EQ(link.Errors(), c.errors) << i;
    }
}

TEST_F(LinkTest, SendRaw_KeepsTheOctetsTimeSummaryAndFlagsOfTheRecord)
{
    // A record stamped 1000000 s and 5 µs with no direction yet.
    CDataNode manual(CTimeVal(1000000, 5), "\x10\x49\x01\x4A\x16", 5, kUndetermined);
    manual.SetFlags(0x200);
    manual.SetText(ShardBufNode("manual"));
    EXPECT_EQ(m_link.SendRaw(manual), 5);
    // No before or after write hooks run for raw octets.
    EXPECT_EQ(m_link.m_log, (std::vector<std::string>{"write 10 49 01 4A 16", "report 10 49 01 4A 16"}));
    EXPECT_EQ(m_link.m_writeTimeouts, std::vector<int>{-1});
    std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GetFlags(), 0x200);
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "manual");
    EXPECT_EQ(records[0].GetTime().m_seconds, 1000000);
    EXPECT_EQ(records[0].GetTime().m_microseconds, 5);
    EXPECT_EQ(records[0].m_direction, kDownlink);
    EXPECT_EQ(manual.m_direction, kUndetermined);  // the caller's record is left alone

    // A failed write reports nothing and tells no error.
    m_link.m_writeResults = {0, -1};
    EXPECT_EQ(m_link.SendRaw(manual), 0);
    EXPECT_EQ(m_link.SendRaw(manual), -1);
    EXPECT_EQ(Records().size(), 1u);
    // The log grew only by the two writes: no report or error line followed them.
    EXPECT_EQ(m_link.m_log.size(), 4u);
}

TEST_F(LinkTest, Request_SendsTheRequestUpToRetriesPlusTwoTimes)
{
    struct Case {
        int retries;
        size_t attempts;
    };
    // Attempts are retries + 2 in every case, -1 giving one.
    const std::vector<Case> cases = {{-1, 1}, {0, 2}, {1, 3}, {3, 5}};
    for (const Case& c : cases) {
        CScriptedLink link;
        link.SetOwner(&m_owner);
        CToyFrame request(kTag, "Q");
        CToyFrame reply(kTag);
        // The script is empty, so each attempt's reply wait times out and Request returns 0 after
        // using every attempt.
        EXPECT_EQ(link.Request(request, reply, 30, c.retries), 0) << c.retries;
        EXPECT_EQ(link.Writes(), c.attempts) << c.retries;
    }
}

TEST_F(LinkTest, Request_ReturnsTheReplyOfTheFirstAttemptThatGetsOne)
{
    // The first two attempts each wait out one time-out; the third write is answered.
    m_link.TimeOut().TimeOut().Feed("68 01 52 16");
    CToyFrame request(kTag, "Q");
    CToyFrame reply(kTag);
    // The return is the reply's length, four octets.
    EXPECT_EQ(m_link.Request(request, reply, 30, 3), 4);
    EXPECT_EQ(m_link.Writes(), 3u);
    EXPECT_EQ(reply.Payload(), "R");
}

TEST_F(LinkTest, Request_EndsAtOnceOnAFailedWriteAPortErrorOrAStop)
{
    CToyFrame request(kTag, "Q");
    CToyFrame reply(kTag);
    m_link.m_writeResults = {-1};
    // -1 from the write ends the request before any read.
    EXPECT_EQ(m_link.Request(request, reply, 30, 3), -1);
    EXPECT_EQ(m_link.Writes(), 1u);
    EXPECT_EQ(m_link.m_readTimeouts.size(), 0u);

    // A write of nothing is no failure: the reply is still awaited.
    CScriptedLink zero;
    zero.SetOwner(&m_owner);
    zero.m_writeResults = {0};
    zero.Feed("68 00 16");
    EXPECT_EQ(zero.Request(request, reply, 30, 3), 3);
    // Only one write: the reply came to the first attempt.
    EXPECT_EQ(zero.Writes(), 1u);

    CScriptedLink failing;
    failing.SetOwner(&m_owner);
    failing.PortError();
    // A port error on the first reply read ends it after one write.
    EXPECT_EQ(failing.Request(request, reply, 30, 3), -1);
    EXPECT_EQ(failing.Writes(), 1u);

    CScriptedLink stopping;
    stopping.SetOwner(&m_owner);
    stopping.TimeOut(true);
    // A stop during the wait ends it with -1 after one write.
    EXPECT_EQ(stopping.Request(request, reply, 30, 3), -1);
    EXPECT_EQ(stopping.Writes(), 1u);
}

namespace {

// A link in stream mode whose reads hand out scripted chunks: an empty chunk is a
// time-out, a missing one a port error.
class CChunkLink : public CReadAndWriteLinkI {
public:
    // Stream mode makes the link read whole chunks instead of single octets.
    CChunkLink() { SetStreamMode(true); }

    using CReadLinkI::DiscardStream;
    using CReadLinkI::FillStream;
    using CReadLinkI::HasStreamOctets;

    CChunkLink& Chunk(const std::string& hex)
    {
        m_chunks.push_back(Octets(hex));
        return *this;
    }
    CChunkLink& Error()
    {
        m_chunks.push_back(std::nullopt);
        return *this;
    }

    int Read(char* buffer, int length, int) override
    {
        m_readLengths.push_back(length);
        // An empty queue reads as a time-out; a std::nullopt entry as a port error.
        if (m_chunks.empty())
            return 0;
        const std::optional<std::string> chunk = m_chunks.front();
        m_chunks.pop_front();
        if (!chunk)
            return -1;
        // Copies at most length octets and returns that many.
        chunk->copy(buffer, size_t(length));
        return int(std::min(chunk->size(), size_t(length)));
    }
    int Write(const char*, int length, int) override { return length; }
    void ReportError(const std::string& text) override { m_errors.push_back(text); }

    std::deque<std::optional<std::string>> m_chunks;
    std::vector<int> m_readLengths;
    std::vector<std::string> m_errors;
};

class StreamLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_owner.Start();
        m_link.SetOwner(&m_owner);
    }

    std::vector<CDataNode> Records() { return m_owner.m_host.Records(); }

    // A slave, so frames read arrive as downlink.
    CLinkOwner m_owner{kProtocolSlave};
    CChunkLink m_link;
    CToyFrame m_frame{kTag};
};

}  // namespace

TEST_F(StreamLinkTest, KeepsAFrameInProgressAndTheOctetsAfterAFrameAcrossCalls)
{
    // The first call gets 68 03 41 then a time-out and returns 0 with the frame kept; the second
    // completes it with 42 43 16 and keeps 68 01 44; the third times out; the fourth finishes with
    // 16.
    m_link.Chunk("68 03 41").Chunk("").Chunk("42 43 16 68 01 44").Chunk("").Chunk("16");
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 0);
    // A frame in progress at a time-out is kept, not reported.
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 6);
    EXPECT_EQ(m_frame.Payload(), "ABC");
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 0);
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 4);
    EXPECT_EQ(m_frame.Payload(), "D");
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("68 03 41 42 43 16"));
    EXPECT_EQ(records[0].GetFlags(), kTag);
    EXPECT_EQ(records[0].m_direction, kDownlink);
    EXPECT_EQ(CRecordKeeper::Bytes(records[1]), Octets("68 01 44 16"));
    // Stream reads ask for more than one octet.
    EXPECT_GT(m_link.m_readLengths.at(0), 1);
}

TEST_F(StreamLinkTest, ReportsTheRejectedOctetsOfEachChunkAsOneRecord)
{
    // Rejected octets are grouped per chunk: 01 02 and 03 become two records.
    m_link.Chunk("01 02").Chunk("03 68 01 41 16");
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 4);
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("01 02"));
    EXPECT_EQ(records[0].GetFlags(), kTag | 1);
    EXPECT_EQ(CRecordKeeper::Summary(records[0]), "bad start");
    EXPECT_EQ(CRecordKeeper::Bytes(records[1]), Octets("03"));
    EXPECT_EQ(CRecordKeeper::Bytes(records[2]), Octets("68 01 41 16"));
}

TEST_F(StreamLinkTest, DiscardReportsTheFrameInProgressAndTheOctetsLeftAsTheyStand)
{
    m_link.Chunk("68 01 41 16 68 03 41");
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 4);
    // Discarding reports the partial 68 03 41 as a short frame and empties the stream; the next
    // frame parses afresh.
    m_link.DiscardStream();
    EXPECT_FALSE(m_link.HasStreamOctets());
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 2u);
    // Only the leftover partial frame is added; the first record is the complete frame.
    EXPECT_EQ(CRecordKeeper::Bytes(records[1]), Octets("68 03 41"));
    EXPECT_EQ(records[1].GetFlags(), kTag | 1);
    EXPECT_EQ(CRecordKeeper::Summary(records[1]), "short: missing 3");
    m_link.Chunk("68 01 42 16");
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), 4);
    EXPECT_EQ(m_frame.Payload(), "B");
}

TEST_F(StreamLinkTest, PortErrorReportsTheFrameInProgressThenTheReceiveError)
{
    m_link.Chunk("68 03 41").Error();
    // FillStream returns the octets it added: 3, then 0 when the read fails.
    EXPECT_EQ(m_link.FillStream(10), 3);
    EXPECT_EQ(m_link.FillStream(10), 0);
    // The following ReadFrame gives -1, reports the partial frame and tells one receive error.
    EXPECT_EQ(m_link.ReadFrame(m_frame, 10), -1);
    const std::vector<CDataNode> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(CRecordKeeper::Bytes(records[0]), Octets("68 03 41"));
    EXPECT_EQ(records[0].GetFlags(), kTag | 1);
    EXPECT_EQ(m_link.m_errors, std::vector<std::string>{LinkText::kReceiveError});
}

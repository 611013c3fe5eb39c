// The balanced slave's own link against a controlling station scripted from IEC
// 60870-5-1/-2/-101 that goes deaf, refuses user data, answers what it was not asked or
// resets the slave while it waits for an acknowledgement, over a pseudo-terminal and over
// loopback TCP: an ASDU counts as sent only once acknowledged, a link that found no
// acknowledgement is initialised again (request of link status, reset of remote link, then
// a new frame count from FCB 1), and every ASDU reaches the master once, in the order of
// the changes.
#include "Tool/Buffer/sharedbuf.h"
#include "tests/zel101/slave/peerfixture.h"
#include "zel101/frame/texts101.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

constexpr uint8_t kTypeSinglePoint = TypeId::kSinglePoint;
constexpr uint8_t kTypeSinglePointCp56 = TypeId::kSinglePointCp56;
// Information object elements (IEC 60870-5-101, 7.3.1.1 and 7.3.1.22): SIQ, and SIQ with
// a CP56Time2a time tag.
constexpr size_t kSiqLength = 1;
constexpr size_t kCp56Length = 7;
// Data unit identifier with a one-octet cause and a two-octet common address; object
// addresses of two octets.
constexpr size_t kIdentifierLength = 5;
constexpr size_t kObjectAddressLength = 2;
constexpr uint8_t kSequenceBit = 0x80;
constexpr uint8_t kObjectCountMask = 0x7F;
// The first object address of the device's telesignal points, and how many it has.
constexpr uint16_t kFirstYxAddress = 1;
constexpr int kYxPoints = 4;
constexpr uint16_t kFirstYcAddress = 0x4001;
// The bound of every wait for the slave.
constexpr int kWaitMs = 30000;

class SlaveOwnLink : public PeerFixture, public testing::WithParamInterface<Channel> {
protected:
    void SetUp() override
    {
        SlaveFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_device->GetYxMgr().Resize(kFirstYxAddress, kYxPoints));
        ASSERT_TRUE(m_device->GetYcMgr().Resize(kFirstYcAddress, 1));
        // The shortest reply time-out the setting allows: a link is lost after five seconds.
        m_timed->SetReplySeconds(1);
        Connect(GetParam(), true);
    }

    // The telesignal point at index changes: one ASDU of class 1 without time, one of
    // class 2 with its time.
    void ChangeYx(int index)
    {
        const CTimeVal now;
        m_slave->ReportYxChange(m_device, m_device->GetYxMgr().GetStartAddress() + index, true, &now);
    }
    uint16_t YxAddress(int index) const { return uint16_t(kFirstYxAddress + index); }

    // The object addresses carried by the master's ASDUs of the type, in the order they
    // came, read by the layout of IEC 60870-5-101 (SQ 0: each object with its address).
    std::vector<uint16_t> Addresses(uint8_t type) const
    {
        const size_t element = type == kTypeSinglePoint ? kSiqLength : kSiqLength + kCp56Length;
        std::vector<uint16_t> addresses;
        for (const Bytes& asdu : m_master->Asdus()) {
            if (asdu.size() < kIdentifierLength || asdu[0] != type)
                continue;
            EXPECT_EQ(asdu[1] & kSequenceBit, 0);
            const size_t count = asdu[1] & kObjectCountMask;
            EXPECT_EQ(asdu.size(), kIdentifierLength + count * (kObjectAddressLength + element));
            for (size_t at = kIdentifierLength; at + kObjectAddressLength <= asdu.size();
                 at += kObjectAddressLength + element)
                addresses.push_back(uint16_t(asdu[at] | asdu[at + 1] << 8));
        }
        return addresses;
    }

    // The changes of the telesignals at these addresses reach the master once each, in
    // order, with and without time tag.
    void ExpectDeliveredOnceInOrder(const std::vector<uint16_t>& expected)
    {
        ASSERT_TRUE(m_master->Until(
            [&] {
                return Addresses(kTypeSinglePoint).size() >= expected.size() &&
                       Addresses(kTypeSinglePointCp56).size() >= expected.size();
            },
            kWaitMs))
            << Trace();
        EXPECT_EQ(Addresses(kTypeSinglePoint), expected) << Trace();
        EXPECT_EQ(Addresses(kTypeSinglePointCp56), expected) << Trace();
    }

    // The slave's primary frames of the function from the frame at index from on.
    std::vector<SlaveFrame> Own(uint8_t function, size_t from = 0) const
    {
        std::vector<SlaveFrame> frames;
        const std::vector<SlaveFrame>& received = m_master->Received();
        for (size_t i = from; i < received.size(); ++i)
            if (received[i].Primary() && received[i].Function() == function)
                frames.push_back(received[i]);
        return frames;
    }

    // Waits for the slave's own reset of the link after the frame at index from, which
    // the master acknowledges as it reads it.
    bool AwaitOwnReset(size_t from)
    {
        return m_master->Until([&] { return !Own(Iec101Link::kResetRemoteLink, from).empty(); }, kWaitMs);
    }

    // After every reset of its link the slave's first confirmed user data carries FCB 1.
    void ExpectFcb1AfterEveryReset() const
    {
        bool reset = false;
        for (const SlaveFrame& frame : m_master->Received()) {
            if (!frame.Primary())
                continue;
            if (frame.Function() == Iec101Link::kResetRemoteLink) {
                reset = true;
            } else if (frame.Function() == Iec101Link::kUserDataConfirmed && reset) {
                EXPECT_TRUE(frame.Fcb()) << ToHex(frame.bytes.data(), frame.bytes.size());
                reset = false;
            }
        }
    }

    size_t CountOutput(const std::string& text)
    {
        const std::vector<std::string> outputs = m_callback.Outputs();
        return size_t(std::count(outputs.begin(), outputs.end(), text));
    }
};

TEST_P(SlaveOwnLink, DataOfADeafMasterWaitsForTheLinkAndArrivesOnceInOrder)
{
    ASSERT_TRUE(m_master->Initialise());
    // Links up both ways, and one ASDU delivered, so that the frame count stands at FCB 1.
    m_slave->ReportYcChange(m_device, m_device->GetYcMgr().GetStartAddress(), 1.0);
    ASSERT_TRUE(m_master->Until([&] { return m_master->Asdus().size() == 1; }, kWaitMs)) << Trace();

    // The master stops hearing the slave: the first change finds no acknowledgement, the
    // second waits behind it.
    m_master->SetServing(false);
    const size_t deaf = m_master->Received().size();
    ChangeYx(0);
    ASSERT_TRUE(m_master->Until([&] { return !Own(Iec101Link::kUserDataConfirmed, deaf).empty(); }, kWaitMs));
    ChangeYx(1);
    // After its sendings the slave reports the device lost and initialises its link again;
    // until then only the first ASDU goes, each time as the same frame.
    const auto other = [&] {
        const std::vector<SlaveFrame> sent = Own(Iec101Link::kUserDataConfirmed, deaf);
        return std::any_of(sent.begin(), sent.end(),
                           [&](const SlaveFrame& frame) { return frame.bytes != sent.front().bytes; });
    };
    ASSERT_TRUE(m_master->Until([&] { return !Own(Iec101Link::kRequestLinkStatus, deaf).empty() || other(); },
                                kWaitMs))
        << Trace();
    ASSERT_FALSE(other()) << Trace();
    const std::string lost =
        FormatString(Text::kDeviceInterrupted, m_device->GetNameCopy().c_str(), int(m_device->GetLinkAddress()));
    EXPECT_GE(CountOutput(lost), 1u) << OutputsText();
    const std::vector<SlaveFrame> unanswered = Own(Iec101Link::kUserDataConfirmed, deaf);

    // The master hears again; a change after that comes last of all.
    m_master->SetServing(true);
    ASSERT_TRUE(AwaitOwnReset(deaf)) << Trace();
    ChangeYx(2);
    const std::vector<uint16_t> expected{YxAddress(0), YxAddress(1), YxAddress(2)};
    ASSERT_NO_FATAL_FAILURE(ExpectDeliveredOnceInOrder(expected));
    // One new initialisation: request of link status, reset, and the ASDU that was not
    // acknowledged first, with FCB 1.
    EXPECT_EQ(Own(Iec101Link::kResetRemoteLink, deaf).size(), 1u) << Trace();
    const std::vector<SlaveFrame> resent = Own(Iec101Link::kUserDataConfirmed, deaf + unanswered.size());
    ASSERT_FALSE(resent.empty());
    EXPECT_EQ(resent.front().asdu, unanswered.front().asdu);
    ExpectFcb1AfterEveryReset();
    EXPECT_EQ(CountOutput(Text::kLocalInitDone), 2u) << OutputsText();
}

TEST_P(SlaveOwnLink, RefusedDataGoesAgainAndArrivesOnceInOrder)
{
    ASSERT_TRUE(m_master->Initialise());
    m_master->SetRefusal([refusals = 1](const Bytes&) mutable { return refusals-- > 0; });
    ChangeYx(0);
    ChangeYx(1);
    const std::vector<uint16_t> expected{YxAddress(0), YxAddress(1)};
    ASSERT_NO_FATAL_FAILURE(ExpectDeliveredOnceInOrder(expected));
    // The refused frame went again as it was: a repetition, with the same FCB.
    const std::vector<SlaveFrame> sent = Own(Iec101Link::kUserDataConfirmed);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes, sent[0].bytes);
}

// An answer that answers nothing the slave asked (no data, FC 9, to user data) is
// reported as a breach of the link rules and ends no wait: the user data goes again.
TEST_P(SlaveOwnLink, AnAnswerToNothingAskedIsReportedAndTheUserDataGoesAgain)
{
    ASSERT_TRUE(m_master->Initialise());
    ASSERT_TRUE(AwaitOwnReset(0)) << Trace();
    m_master->SetServing(false);
    const size_t held = m_master->Received().size();
    ChangeYx(0);
    ASSERT_TRUE(m_master->Until([&] { return !Own(Iec101Link::kUserDataConfirmed, held).empty(); }, kWaitMs));
    m_master->Send(m_master->Secondary(Iec101Link::kNoData));
    m_master->SetServing(true);
    ASSERT_TRUE(m_master->Until([&] { return Addresses(kTypeSinglePointCp56).size() == 1; }, kWaitMs)) << Trace();
    EXPECT_EQ(Addresses(kTypeSinglePoint), std::vector<uint16_t>{YxAddress(0)});
    const std::vector<SlaveFrame> sent = Own(Iec101Link::kUserDataConfirmed, held);
    ASSERT_GE(sent.size(), 2u) << Trace();
    EXPECT_EQ(sent[1].bytes, sent[0].bytes);
    EXPECT_EQ(CountOutput(FormatString(SlaveText::kBalancedAnswerUnsupported, int(Iec101Link::kNoData))), 1u)
        << OutputsText();
}

// An ASDU the master never accepts does not hold up the rest for good: it goes again in
// each new link until the send queue's try limit gives it up, and what waits behind it
// follows.
TEST_P(SlaveOwnLink, AnAsduTheMasterKeepsRefusingIsGivenUpAndTheNextOneFollows)
{
    ASSERT_TRUE(m_master->Initialise());
    m_master->SetRefusal([](const Bytes& asdu) { return asdu[0] == kTypeSinglePointCp56; });
    ChangeYx(0);
    ASSERT_TRUE(m_master->Until([&] { return !Addresses(kTypeSinglePoint).empty(); }, kWaitMs)) << Trace();
    m_slave->ReportYcChange(m_device, m_device->GetYcMgr().GetStartAddress(), 1.0);
    ASSERT_TRUE(m_master->Until(
        [&] {
            const std::vector<Bytes>& asdus = m_master->Asdus();
            return std::any_of(asdus.begin(), asdus.end(),
                               [](const Bytes& asdu) { return asdu[0] == TypeId::kNormalised; });
        },
        kWaitMs * 2))
        << Trace();
    EXPECT_TRUE(Addresses(kTypeSinglePointCp56).empty());
    EXPECT_EQ(m_master->Asdus().size(), 2u) << Trace();
    // The refused ASDU went in more than one link of the slave's own.
    EXPECT_GE(Own(Iec101Link::kResetRemoteLink).size(), 3u) << Trace();
}

// The master resets the slave's link, or its process, while the slave waits for the
// acknowledgement of its own user data, and acknowledges that only after the reset.
TEST_P(SlaveOwnLink, FirstDataAfterAResetInsideTheWaitForAnAcknowledgementCarriesFcb1)
{
    struct Case {
        const char* name;
        uint8_t reset;
        // The master resets the slave's link again afterwards (a reset of the process
        // leaves it not ready).
        bool relink;
    };
    const Case cases[] = {
        {"reset of remote link", Iec101Link::kResetRemoteLink, false},
        {"reset of user process", Iec101Link::kResetUserProcess, true},
    };
    int next = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const size_t start = m_master->Received().size();
        ASSERT_TRUE(m_master->Initialise()) << Trace();
        ASSERT_TRUE(AwaitOwnReset(start)) << Trace();

        // The first user data of the new count (FCB 1) goes unanswered for now.
        m_master->SetServing(false);
        const size_t held = m_master->Received().size();
        ChangeYx(next++ % kYxPoints);
        ASSERT_TRUE(m_master->Until([&] { return !Own(Iec101Link::kUserDataConfirmed, held).empty(); }, kWaitMs));
        ASSERT_TRUE(Own(Iec101Link::kUserDataConfirmed, held).front().Fcb());
        const auto ack = m_master->Request(m_master->Primary(test.reset, false, false));
        ASSERT_TRUE(ack.has_value()) << Trace();
        ASSERT_EQ(ack->Function(), Iec101Link::kAck);
        m_master->Send(m_master->Secondary(Iec101Link::kAck));
        m_master->SetServing(true);
        if (test.relink) {
            ASSERT_TRUE(m_master->Initialise()) << Trace();
        }

        // The reset dropped what waited; a new change goes after the slave's own new
        // initialisation, as new data.
        ASSERT_TRUE(AwaitOwnReset(held)) << Trace();
        const size_t before = m_master->Asdus().size();
        const int index = next++ % kYxPoints;
        ChangeYx(index);
        ASSERT_TRUE(m_master->Until(
            [&] {
                const std::vector<Bytes>& asdus = m_master->Asdus();
                return std::any_of(asdus.begin() + long(before), asdus.end(),
                                   [](const Bytes& asdu) { return asdu[0] == kTypeSinglePointCp56; });
            },
            kWaitMs))
            << Trace();
        const std::vector<Bytes> taken(m_master->Asdus().begin() + long(before), m_master->Asdus().end());
        ASSERT_EQ(taken.size(), 2u) << Trace();
        EXPECT_EQ(taken[0][0], kTypeSinglePoint) << Trace();
        ExpectFcb1AfterEveryReset();
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, SlaveOwnLink, testing::Values(Channel::kPty, Channel::kTcp),
                         [](const testing::TestParamInfo<Channel>& info) { return ChannelName(info.param); });

}  // namespace

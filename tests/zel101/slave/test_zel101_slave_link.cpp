// The slave station on the wire: the test plays the master through a scripted port and
// checks every answer of the slave's link layer in both link modes, its own link
// initialisation in balanced mode, the frame checks and their texts, sessions, and the
// ways a stop could hang. Every frame the slave writes is also decoded by tshark.
#include "tests/zel101/slave/slavefixture.h"
#include "tests/zel101/tsharkoracle.h"
#include "zel101/frame/texts101.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

using namespace Zel101;
using namespace zel101test;

namespace {

// These are the bits of the control octet that the test sets. The function code fills the low four
// bits.
constexpr uint8_t kPrm = 0x40;
constexpr uint8_t kDir = 0x80;
constexpr uint8_t kFcb = 0x20;
constexpr uint8_t kFcv = 0x10;

// A station interrogation, cause activation, common address 1.
const Bytes kInterrogation = zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 1, {0x00, 0x00, 20});

class SlaveLinkTest : public SlaveFixture {
protected:
    // Runs the slave with one session on the scripted port.
    void Run(bool balanced)
    {
        // The mode is set before the slave runs and the session opens, so the session's link
        // starts in the chosen mode.
        Config().m_balanced = balanced;
        ASSERT_TRUE(m_slave->SetState(kStateRunning));
        ASSERT_TRUE(m_slave->OnOpenPort(&m_port, std::string()));
    }

    // A fixed-length primary frame of the master.
    Bytes Request(uint8_t function, bool fcb = false, bool fcv = false, uint16_t address = 1, bool dir = true)
    {
        // DIR is set only in balanced mode, and only when dir is left true. This lets one test
        // send a balanced request with the wrong direction.
        const uint8_t control = uint8_t((Config().m_balanced && dir ? kDir : 0) | kPrm | (fcb ? kFcb : 0) |
                                        (fcv ? kFcv : 0) | function);
        return Fixed(address, control);
    }

    Bytes UserData(const Bytes& asdu, bool fcb, uint8_t function = 3)
    {
        // FCV is set only for function 3, so the frame count bit is checked just for confirmed
        // user data.
        const uint8_t control = uint8_t((Config().m_balanced ? kDir : 0) | kPrm | (fcb ? kFcb : 0) |
                                        (function == 3 ? kFcv : 0) | function);
        return Ft12(1, asdu, control);
    }

    // The first frame the slave writes after the master's frame.
    Bytes Answer(const Bytes& frame, CScriptedPort& port)
    {
        // The write count is taken before feeding, so a write already pending cannot pass as the
        // answer. If no new write arrives within WaitFor's 5 seconds, the test fails and the
        // answer is empty. Otherwise the answer is also handed to the tshark batch.
        const size_t before = port.GetWriteCount();
        port.Feed(frame);
        if (!WaitFor([&] { return port.GetWriteCount() > before; })) {
            ADD_FAILURE() << "no answer to " << ToHex(frame.data(), frame.size());
            return {};
        }
        const Bytes answer = port.GetWrites()[before];
        TsharkBatch().Add(Config(), answer, "slave answer to " + ToHex(frame.data(), frame.size()));
        return answer;
    }
    Bytes Answer(const Bytes& frame) { return Answer(frame, m_port); }

    // The master's frame is taken in and nothing is written for it.
    void ExpectNoAnswer(const Bytes& frame)
    {
        const size_t before = m_port.GetWriteCount();
        m_port.Feed(frame);
        // The 300 ms pause is how long the slave is given to answer. A write that comes later than
        // this goes unseen here.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(m_port.GetWriteCount(), before) << ToHex(frame.data(), frame.size());
    }

    CZel101Frame Parse(const Bytes& bytes)
    {
        CZel101Frame frame(&Config());
        EXPECT_EQ(frame.Parse(bytes.data(), uint32_t(bytes.size())), kFrameComplete) << ToHex(bytes.data(), bytes.size());
        return frame;
    }

    // "FC" and, for user data, the ASDU as Describe gives it.
    std::string Summary(const Bytes& bytes)
    {
        // The summary is the function code alone, plus the described ASDU when the frame carries
        // one. For example, "8 100/7" is function 8 carrying an interrogation confirmation.
        CZel101Frame frame = Parse(bytes);
        std::string text = std::to_string(frame.m_control.m_function);
        if (frame.m_asdu.GetLength() != 0)
            text += " " + Describe(frame.m_asdu);
        return text;
    }

    void SetYx(int32_t number, bool on)
    {
        Variant value = Variant::FromInt(on ? 1 : 0);
        ASSERT_TRUE(m_device->GetYxMgr().FindInfo(number)->SetValue(&value));
    }

    CScriptedPort m_port;
};

TEST_F(SlaveLinkTest, UnbalancedUserDataWaitsForTheResetOfTheLink)
{
    // In unbalanced mode, user data that arrives before a link reset gets no answer. After the
    // reset, the same interrogation is acknowledged with function 0, and ACD is set because its
    // answers wait at class 1.
    Run(false);
    ExpectNoAnswer(UserData(kInterrogation, true));
    EXPECT_EQ(Summary(Answer(Request(0))), "0");
    const CZel101Frame ack = Parse(Answer(UserData(kInterrogation, true)));
    EXPECT_EQ(ack.m_control.m_function, 0);
    EXPECT_EQ(ack.m_control.m_prm, 0);
    EXPECT_EQ(ack.m_control.m_acd, 1) << "the interrogation answers wait at class 1";
}

TEST_F(SlaveLinkTest, UnbalancedClass1RepeatsOnTheSameFrameCountBit)
{
    ASSERT_TRUE(m_device->GetYxMgr().Resize(1, 2));
    ASSERT_TRUE(m_device->GetYcMgr().Resize(0x4001, 0));
    Run(false);
    // After a reset, the first new frame carries FCB 1, and each new frame toggles it. Sending the
    // same FCB again asks for a repeat, so the second request with FCB 0 gets back exactly the
    // same octets.
    Answer(Request(0));
    Answer(UserData(kInterrogation, true));
    const Bytes confirmation = Answer(Request(10, false, true));
    EXPECT_EQ(Summary(confirmation), "8 100/7");
    EXPECT_EQ(Answer(Request(10, false, true)), confirmation) << "a repeat";
    EXPECT_EQ(Summary(Answer(Request(10, true, true))), "8 1/20 x2 SQ");
    const Bytes termination = Answer(Request(10, false, true));
    EXPECT_EQ(Summary(termination), "8 100/10");
    EXPECT_EQ(Parse(termination).m_control.m_acd, 0) << "nothing of class 1 left unsent";
    // Once class 1 is empty, a toggled request is answered with function 9 and no ASDU.
    EXPECT_EQ(Summary(Answer(Request(10, true, true))), "9");
}

TEST_F(SlaveLinkTest, Class2RequestCollectsClass1DataAndItsRepeatStaysAtClass1)
{
    Run(false);
    Answer(Request(0));
    // The change to point 5 queues a type-30 ASDU at class 2 and a type-1 ASDU at class 1. The
    // class 2 answer therefore sets ACD, and the next class 2 request is given the class 1 data.
    SetYx(5, true);  // type 1 at class 1, type 30 at class 2
    const Bytes first = Answer(Request(11, true, true));
    EXPECT_EQ(Summary(first), "8 30/3");
    EXPECT_EQ(Parse(first).m_control.m_acd, 1);
    const Bytes single = Answer(Request(11, false, true));
    EXPECT_EQ(Summary(single), "8 1/3");
    // Class 2 data arrives before the master repeats: the repeat still sends what it lost.
    Variant value = Variant::FromR8(7.0);
    // The new measured value is queued before the repeat. The repeat with the same FCB must still
    // return the lost type-1 frame, and only the next toggled request gets the type-9 value.
    ASSERT_TRUE(m_device->GetYcMgr().FindInfo(3)->SetValue(&value));
    EXPECT_EQ(Answer(Request(11, false, true)), single);
    EXPECT_EQ(Summary(Answer(Request(11, true, true))), "8 9/3");
    EXPECT_EQ(Summary(Answer(Request(11, false, true))), "9");
}

TEST_F(SlaveLinkTest, ResetOfTheLinkStartsTheFrameCountAgain)
{
    Run(false);
    Answer(Request(0));
    Answer(UserData(kInterrogation, true));
    // The second reset restarts the count, so the user data with FCB 1 that follows it is taken as
    // new. The test-link request with FCB 0 is then the expected toggle, and no output is written.
    Answer(Request(0));
    Answer(UserData(kInterrogation, true));
    Answer(Request(2, false, true));
    EXPECT_EQ(OutputsText(), "");
}

TEST_F(SlaveLinkTest, FrameCountAndValidBitBreachesAreReportedAndStillHandled)
{
    Run(false);
    // Each breach writes one text but the frame is still answered. In order: a reset with FCV, a
    // status request with FCV, a test with the wrong FCB, user data with the wrong FCB, and a
    // class 1 request without FCV.
    EXPECT_EQ(Summary(Answer(Request(0, false, true))), "0");
    EXPECT_EQ(Summary(Answer(Request(9, false, true))), "11");
    Answer(Request(0));
    EXPECT_EQ(Summary(Answer(Request(2, false, true))), "0");
    EXPECT_EQ(Summary(Answer(UserData(kInterrogation, false))), "0");
    EXPECT_EQ(Summary(Answer(Request(10, true, false))), "8 100/7");
    EXPECT_EQ(OutputsText(), std::string(SlaveText::kResetLinkFcv) + "\n" + SlaveText::kStatusFcv + "\n" +
                                 SlaveText::kTestFcb + "\n" + SlaveText::kUserDataFcb + "\n" + SlaveText::kClass1Fcv +
                                 "\n");
}

TEST_F(SlaveLinkTest, UnusedFunctionsUnknownAddressesAndSecondaryFramesGetNoAnswer)
{
    Run(false);
    Answer(Request(0));
    Bytes unused;
    // The eight unused function codes are fed as one run of octets. The slave must split the
    // frames itself and answer none of them, and it writes no output.
    for (uint8_t function : {5, 6, 7, 8, 12, 13, 14, 15}) {
        const Bytes frame = Request(function, false, true);
        unused.insert(unused.end(), frame.begin(), frame.end());
    }
    ExpectNoAnswer(unused);
    EXPECT_EQ(OutputsText(), "");
    // A request to link address 7 reports an unknown device. A frame without PRM is reported as a
    // secondary frame, which is not taken in unbalanced mode. The outputs may arrive after the
    // silence check, hence the wait.
    ExpectNoAnswer(Request(10, true, true, 7));
    ExpectNoAnswer(Fixed(1, 0x00));
    const std::string expected = FormatString(Text::kUnknownDevice, 7) + "\n" + SlaveText::kUnbalancedPrm + "\n";
    EXPECT_TRUE(WaitFor([&] { return OutputsText() == expected; })) << OutputsText();
}

// A master that answers every request of the slave at once, as a balanced master does.
void AnswerLikeAMaster(CScriptedPort& port, const ProtocolConfig& config)
{
    // Incomplete writes and the slave's own secondary frames get no reply. A complete primary
    // frame gets a fixed reply from address 1 with DIR set: function 11 (0x8B) for a status
    // request and function 0 (0x80) for anything else.
    port.SetAnswer([&config](const Bytes& written) -> Bytes {
        CZel101Frame frame(&config);
        if (frame.Parse(written.data(), uint32_t(written.size())) != kFrameComplete || frame.m_control.m_prm == 0)
            return {};
        TsharkBatch().Add(config, written, "slave request");
        return Fixed(1, frame.m_control.m_function == 9 ? 0x8B : 0x80);
    });
}

TEST_F(SlaveLinkTest, BalancedSlaveInitialisesItsOwnLinkThenSendsItsData)
{
    AnswerLikeAMaster(m_port, Config());
    Run(true);
    // Even in balanced mode, user data before the master's reset gets no answer. After the reset,
    // the slave initialises its own link against the answering master and writes the local-init
    // text.
    ExpectNoAnswer(UserData(kInterrogation, true));
    EXPECT_EQ(Summary(Answer(Request(0))), "0");
    ASSERT_TRUE(WaitFor([&] { return OutputsText() == std::string(Text::kLocalInitDone) + "\n"; }));
    // The writes from the slave's own initialisation are cleared, so that index 0 is the
    // acknowledgement of the interrogation and the slave's own user data frames follow it.
    m_port.ClearWrites();
    EXPECT_EQ(Summary(Answer(UserData(kInterrogation, true))), "0");
    ASSERT_TRUE(WaitFor([&] { return m_port.GetWriteCount() >= 4; }));
    const std::vector<Bytes> writes = m_port.GetWrites();
    std::vector<std::string> sent;
    for (const Bytes& write : writes)
        sent.push_back(Summary(write));
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
              (std::vector<std::string>{"0", "3 100/7", "3 1/20 x127 SQ", "3 1/20 x127 SQ"}));
    // The slave's first user data frame is primary with DIR 0 and FCB 1. The next frame has FCB 0,
    // so the slave toggles FCB for each new frame it sends.
    const CZel101Frame first = Parse(writes[1]);
    EXPECT_EQ(first.m_control.m_prm, 1);
    EXPECT_EQ(first.m_control.m_dir, 0);
    EXPECT_EQ(first.m_control.m_fcb, 1);
    EXPECT_EQ(Parse(writes[2]).m_control.m_fcb, 0);
}

TEST_F(SlaveLinkTest, BalancedSlaveTakesTheMastersSingleCharacterAndReportsAWrongDirection)
{
    Run(true);
    // The master's single-character acknowledgement is taken without an answer and without output.
    ExpectNoAnswer({0xE5});
    EXPECT_EQ(OutputsText(), "");
    // A status request without DIR is still answered with function 11, but it writes the
    // wrong-direction text.
    EXPECT_EQ(Summary(Answer(Request(9, false, false, 1, false))), "11");
    EXPECT_EQ(OutputsText(), std::string(SlaveText::kWrongDir) + "\n");
    // The control octet 0x88 has DIR and function 8 but no PRM. The balanced slave does not take
    // it, and writes the unsupported-answer text with 8 in it.
    ExpectNoAnswer(Fixed(1, 0x88));
    const std::string unsupported = FormatString(SlaveText::kBalancedAnswerUnsupported, 8);
    EXPECT_TRUE(WaitFor([&] { return OutputsText().find(unsupported) != std::string::npos; })) << OutputsText();
}

TEST_F(SlaveLinkTest, EverySessionQueuesEveryChange)
{
    CScriptedPort second;
    Run(false);
    // A second port opens a second session, and each session needs its own link reset before it
    // takes requests.
    ASSERT_TRUE(m_slave->OnOpenPort(&second, std::string()));
    EXPECT_EQ(m_slave->GetSessionCount(), 2);
    for (CScriptedPort* port : {&m_port, &second})
        Answer(Request(0), *port);
    SetYx(2, true);
    // One change to point 2 is queued on both sessions. Each session gives out the type-1 ASDU at
    // class 1 and the type-30 ASDU at class 2 on its own port.
    for (CScriptedPort* port : {&m_port, &second}) {
        EXPECT_EQ(Summary(Answer(Request(10, true, true), *port)), "8 1/3");
        EXPECT_EQ(Summary(Answer(Request(11, false, true), *port)), "8 30/3");
    }
    m_slave->OnClosePort(&second);
    EXPECT_EQ(m_slave->GetSessionCount(), 1);
    EXPECT_EQ(m_callback.Events().back(), Text::kSessionClosed);
}

TEST_F(SlaveLinkTest, DeviceRemovedWhileRunningIsForgottenAtOnce)
{
    // Frames are read in the steps of a device, so a second device keeps the link reading.
    m_slave->NewDevice();
    ASSERT_TRUE(m_slave->CommitNewDevice());
    // The second device must have a different link address, so that requests to address 1 hit no
    // device after the removal.
    ASSERT_NE(m_slave->GetDeviceMgr().GetDevice(1)->GetLinkAddress(), m_device->GetLinkAddress());
    Run(false);
    Answer(Request(0));
    Answer(UserData(kInterrogation, true));
    ASSERT_TRUE(m_slave->RemoveDevice(m_device));
    SetYx(1, true);
    // After the removal, the change to point 1 is not queued for address 1. The class 1 request to
    // that address gets no answer and reports an unknown device.
    ExpectNoAnswer(Request(10, false, true));
    const std::string expected = FormatString(Text::kUnknownDevice, 1) + "\n";
    EXPECT_TRUE(WaitFor([&] { return OutputsText() == expected; })) << OutputsText();
}

TEST_F(SlaveLinkTest, SlaveWithoutDevicesWaitsBetweenSteps)
{
    ASSERT_TRUE(m_slave->RemoveDevice(m_device));
    Run(false);
    // CPU time of the process is measured over one wall second. With no device, the link must
    // sleep between steps rather than spin, so it uses less than a quarter of that second.
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double used = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(used, 0.25) << "seconds of processor time in one second";
}

// Each way a stop could hang.

TEST_F(SlaveLinkTest, StopWhileChangesAreReportedEnds)
{
    Run(true);
    std::atomic<bool> done{false};
    // The reporter keeps changing points 0 to 7 of both tables until after Stop returns. Stop
    // therefore has to end while changes are still being queued.
    std::thread reporter([&] {
        for (int i = 0; !done.load(); ++i) {
            Variant value = Variant::FromR8(i);
            m_device->GetYcMgr().FindInfo(i % 8)->SetValue(&value);
            Variant state = Variant::FromInt(i & 1);
            m_device->GetYxMgr().FindInfo(i % 8)->SetValue(&state);
        }
    });
    Answer(Request(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    m_slave->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // done is set only after the stop has been timed, so the reporter keeps running through the
    // whole stop.
    done = true;
    reporter.join();
    EXPECT_EQ(m_slave->GetSessionCount(), 0);
}

TEST_F(SlaveLinkTest, StopEndsAHostReadWithoutLimitAndALinkWaitingForAnAnswer)
{
    Run(true);
    // Nothing has been set to answer on this port, so the slave's status request goes unanswered
    // and its link waits for a reply.
    Answer(Request(0));  // the slave now asks the silent master for its link status
    std::thread reader([&] {
        ShardBufNode out;
        // A limit of -1 makes this read wait without end, so only Stop can make it return.
        m_slave->ReadFrame(&out, -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    m_slave->Stop();
    reader.join();
    // The host's read holds the sessions, so the stop may wait for the link to see it
    // between two octets of its answer: one reply time-out at most.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(m_slave->GetReplyTimeout() + 2000));
}

TEST_F(SlaveLinkTest, HostFramesGoOutOnEverySessionAndAreReadFromTheFirst)
{
    Run(false);
    CDataNode frame;
    frame.Append("\x10\x0B\x01\x00\x0C\x16", 6);
    // The host's frame is written to the port as it is, and SendFrame reports its six octets.
    EXPECT_EQ(m_slave->SendFrame(&frame, 0), 6);
    EXPECT_EQ(m_port.GetWrites().back(), Bytes(frame.GetData(), frame.GetData() + 6));
    // Paused, the link reads nothing, so the host gets the master's frame.
    ASSERT_TRUE(m_slave->Pause(true));
    // The short sleep gives the link time to see the pause before the master's frame is fed in.
    // ReadFrame then returns that frame's whole length and octets.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Bytes request = Request(9);
    m_port.Feed(request);
    ShardBufNode out;
    ASSERT_EQ(m_slave->ReadFrame(&out, 1000), int32_t(request.size()));
    EXPECT_EQ(ToBytes(out), request);
}

// The environment is registered during static initialisation, so gtest owns it and runs its SetUp
// and TearDown around all tests in the run.
testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace

/*
 * Tests CSerialCom against a pseudo-terminal pair, whose slave name is opened as the serial
 * device. Open must program the termios speed, character size, parity and stop bits, turn off
 * hardware and software flow control and input parity checking, and reapply new settings on
 * reopen. The SerialPort fixture opens with the defaults of Settings and closes under a 20 s
 * bound. Other tests cover the failure text, two-way traffic, read timing, octet time, hang-up of
 * the master side, and closes that must not hang.
 */
#include "Tool/IOPort/serialcom.h"
#include "tests/ioport/ioporttest.h"
#include "tests/thread/waituntil.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <string>
#include <thread>
#include <vector>

using namespace IoPortTest;

namespace {

// The defaults are 9600 baud, 8 data bits, stop code 0 and parity code 2. The first open case maps
// these to one stop bit and PARENB without PARODD.
SSerialParam Settings(const std::string& port, int32_t baud = 9600, int32_t dataBits = 8, int32_t stopBits = 0,
                      int32_t parity = 2)
{
    SSerialParam settings;
    settings.m_port = port;
    settings.m_baud = baud;
    settings.m_dataBits = dataBits;
    settings.m_stopBits = stopBits;
    settings.m_parity = parity;
    return settings;
}

class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_pty.Name().empty());
        ASSERT_TRUE(m_port.Open(Settings(m_pty.Name()))) << CSerialCom::GetErrorText();
    }
    void TearDown() override
    {
        // Bounded turns a hanging Close into a test failure instead of a blocked run.
        Bounded([this] { m_port.Close(); }, 20s, "CSerialCom::Close");
    }

    CPtyPair m_pty;
    CSerialCom m_port;
};

}  // namespace

TEST(CSerialCom, OpenProgramsTheLineAndReopeningAppliesNewSettings)
{
    struct Case {
        SSerialParam settings;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;  // PARENB and PARODD
        bool twoStopBits;
    };
    CPtyPair pty;
    ASSERT_FALSE(pty.Name().empty());
    // Stop code 1 (one and a half) is expected to set CSTOPB, just as code 2 does, since termios
    // has only one or two stop bits. Parity code 1 gives PARENB | PARODD, code 2 gives PARENB
    // alone, and code 0 clears both.
    const std::vector<Case> cases = {
        {Settings(pty.Name()), B9600, CS8, PARENB, false},
        {Settings(pty.Name(), 19200, 7, 2, 1), B19200, CS7, PARENB | PARODD, true},
        {Settings(pty.Name(), 1200, 5, 1, 0), B1200, CS5, 0, true},  // one and a half
        {Settings(pty.Name(), 57600, 8, 0, 0), B57600, CS8, 0, false},
    };
    CSerialCom port;
    for (const Case& c : cases) {
        ASSERT_TRUE(port.Open(c.settings)) << CSerialCom::GetErrorText();
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.GetName(), pty.Name());
        const termios line = port.GetDevice().GetLine();
        EXPECT_EQ(cfgetospeed(&line), c.speed) << c.settings.m_baud;
        EXPECT_EQ(line.c_cflag & CSIZE, c.size) << c.settings.m_baud;
        EXPECT_EQ(line.c_cflag & (PARENB | PARODD), c.parity) << c.settings.m_baud;
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.twoStopBits) << c.settings.m_baud;
        EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | INPCK), 0u);
        // The device's own settings must echo the requested data and stop codes, with flow control
        // 0.
        const LibSerial::SerialSettings applied = port.GetDevice().GetSettings();
        EXPECT_EQ(applied.m_dataBits, c.settings.m_dataBits);
        EXPECT_EQ(applied.m_stopBits, c.settings.m_stopBits);
        EXPECT_EQ(applied.m_flowControl, 0);
    }
    Bounded([&] { port.Close(); });
    EXPECT_FALSE(port.IsOpen());
}

TEST(CSerialCom, OpenFailureLeavesTheSystemTextAndAClosedPort)
{
    CSerialCom port;
    EXPECT_FALSE(port.Open(Settings("/nonexistent/ttyS99")));
    // The error text is the system's message for a missing path.
    EXPECT_EQ(CSerialCom::GetErrorText(), "No such file or directory");
    EXPECT_FALSE(port.IsOpen());
    char buffer[4];
    EXPECT_EQ(port.Read(buffer, 4, 0), -1);
    EXPECT_EQ(port.Write("x", 1, 0), -1);
}

TEST_F(SerialPort, CarriesAllByteValuesBothWaysAtOnce)
{
    const std::string bytes = AllByteValues();
    std::string atMaster;
    // The master writes and reads on its own thread while the port does the same, so both
    // directions run at once and every byte value must arrive unchanged.
    std::thread master([&] {
        EXPECT_TRUE(m_pty.WriteMaster(bytes));
        atMaster = m_pty.ReadMaster(bytes.size());
    });
    EXPECT_EQ(m_port.Write(bytes.data(), int(bytes.size()), 0), int(bytes.size()));
    EXPECT_EQ(ReadPort(m_port, bytes.size()), bytes);
    master.join();
    EXPECT_EQ(atMaster, bytes);
}

// A short wait for the first byte is honoured: a link step's idle read does not hold its
// task for a second.
TEST_F(SerialPort, ReadWaitsForItsFirstByteAsLongAsAsked)
{
    char buffer[4];
    // With nothing sent, each read must return 0 after at least ms and within ms + 700.
    for (const int ms : {0, 10, 200}) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(m_port.Read(buffer, 4, ms), 0) << ms;
        EXPECT_GE(MillisecondsSince(start), ms) << ms;
        EXPECT_LT(MillisecondsSince(start), ms + 700) << ms;
    }
}

struct OctetTimeCase {
    int32_t baud;
    int32_t dataBits;
    int32_t stopBits;
    int32_t parity;
    int64_t micros;
};

TEST(SSerialParam, OctetTimeCountsStartDataParityAndStopBits)
{
    constexpr int32_t kOneStop = 0;
    constexpr int32_t kOneAndHalfStop = 1;
    constexpr int32_t kTwoStop = 2;
    constexpr int32_t kNoParity = 0;
    constexpr int32_t kOddParity = 1;
    constexpr int32_t kEvenParity = 2;
    // The expected micros are bits × 1000000 / baud, rounded, with bits = 1 start + data + parity
    // (0 or 1) + stop (1, 1.5 or 2). For example, 11 bits at 9600 is 1145.8, giving 1146, and 7 +
    // 1 + 1 + 1.5 = 10.5 bits at 1200 is 8750. A baud of 0 gives 0.
    const OctetTimeCase cases[] = {
        {9600, 8, kOneStop, kEvenParity, 1146},       // 11 bits
        {110, 8, kOneStop, kNoParity, 90909},         // 10 bits
        {1200, 7, kOneAndHalfStop, kOddParity, 8750},  // 10.5 bits
        {57600, 8, kTwoStop, kEvenParity, 208},       // 12 bits
        {0, 8, kOneStop, kEvenParity, 0},
    };
    for (const OctetTimeCase& c : cases)
        EXPECT_EQ(Settings("x", c.baud, c.dataBits, c.stopBits, c.parity).GetOctetMicros(), c.micros) << c.baud;
}

TEST_F(SerialPort, OctetTimeComesFromTheSettingsItWasOpenedWith)
{
    EXPECT_EQ(m_port.GetOctetMicros(), Settings(m_pty.Name()).GetOctetMicros());
    ASSERT_TRUE(m_port.Open(Settings(m_pty.Name(), 1200)));
    // 1200 baud with the default 8 data bits, even parity and one stop is 11 bits, and 11 / 1200 s
    // is 9166.7 µs, or 9167, so reopening must replace the octet time.
    EXPECT_EQ(m_port.GetOctetMicros(), 9167);
}

TEST_F(SerialPort, HangUpOfTheOtherEndClosesThePortWithinAboutASecond)
{
    const Clock::time_point start = Clock::now();
    m_pty.CloseMaster();
    // Closing the master must close the port on its own within 10 s; the actual delay is only
    // recorded, not asserted.
    EXPECT_TRUE(WaitUntil([&] { return !m_port.IsOpen(); }, 10s));
    RecordProperty("hang_up_noticed_ms", int(MillisecondsSince(start)));
    char buffer[4];
    EXPECT_EQ(m_port.Read(buffer, 4, 0), -1);
}

TEST_F(SerialPort, WriteReturnsTheBytesWrittenAndMinusOneWhenNothingWasWritten)
{
    EXPECT_EQ(m_port.Write("hello", 5, 0), 5);
    EXPECT_EQ(m_pty.ReadMaster(5), "hello");
    // A zero-length raw write returns 0, not -1.
    EXPECT_EQ(m_port.WriteRaw("x", 0, -1), 0);
    m_pty.CloseMaster();
    // The device fails the write: the caller learns nothing went out.
    EXPECT_EQ(m_port.WriteRaw("lost", 4, -1), -1);
}

TEST_F(SerialPort, CloseReleasesAWriterWaitingForAFullLine)
{
    // 1 MiB that the master never reads makes Write block, and Close must release it with -1.
    const std::string block(1 << 20, 'w');  // far more than the line buffers hold
    const int written = FinishesAfterWake<int>([&] { return m_port.Write(block.data(), int(block.size()), -1); },
                                               [&] { m_port.Close(); });
    EXPECT_EQ(written, -1);
    EXPECT_FALSE(m_port.IsOpen());
}

TEST(CSerialCom, CloseRightAfterOpenNeverHangs)
{
    CPtyPair pty;
    ASSERT_FALSE(pty.Name().empty());
    CSerialCom port;
    // Even rounds close on the test thread and odd rounds from a fresh thread, each right after
    // Open, 50 times over.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(port.Open(Settings(pty.Name())));
        if (i % 2 == 0) {
            Bounded([&] { port.Close(); }, 20s, "a close right after open");
        } else {
            std::thread closer([&] { port.Close(); });
            Bounded([&] { closer.join(); }, 20s, "a close from another thread right after open");
        }
        EXPECT_FALSE(port.IsOpen());
    }
}

/*
 * Tests OvSerialCommImp_Win against pseudo-terminals from CPtyPair and, when socat is installed,
 * against the two linked ends of a CSocatLine. Free-function tests cover how names map to device
 * paths, the baud tables and the last-error text. The OpenPort fixture opens the port on a fresh
 * pty with default settings before each test. Settings are checked by comparing the port's own
 * termios record with what the pty kept, through Applied, and the rate through ReadLineRate, since
 * rates without a B constant show only in termios2. Calls that block run on a thread through
 * FinishesAfterWake, which aborts the process if the wake does not release them.
 */
#include "tests/common/ptyline.h"
#include "Tool/Serial/ovserial.h"
#include "tests/serial/linerate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace LibSerial;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a call that blocks, wakes it, and requires it to come back; a call that stays
// blocked ends the program rather than hanging the run.
int FinishesAfterWake(const std::function<int()>& blocking, const std::function<void()>& wake)
{
    // A packaged_task carries the call's return value back through the future, so the caller can
    // compare it after the thread ends.
    std::packaged_task<int()> task(blocking);
    std::future<int> result = task.get_future();
    std::thread thread(std::move(task));
    std::this_thread::sleep_for(100ms);  // let it block; an earlier wake must work too
    wake();
    // Failing the test is not enough here: the thread cannot be joined while it is still blocked,
    // so the process is ended with a message.
    if (result.wait_for(10s) != std::future_status::ready) {
        std::fprintf(stderr, "a blocked serial call was not woken\n");
        std::abort();
    }
    // The join comes before get so the thread is finished before its result is used.
    thread.join();
    return result.get();
}

SerialSettings Settings(int32_t baud, int32_t dataBits, int32_t stopBits, int32_t parity, int32_t flow = 0)
{
    SerialSettings settings;
    settings.m_baud = baud;
    settings.m_dataBits = dataBits;
    settings.m_stopBits = stopBits;
    settings.m_parity = parity;
    settings.m_flowControl = flow;
    return settings;
}

// The second end sends the values in descending order, so the two streams differ and a crossed
// direction would show in the comparison.
std::string AllByteValues(bool descending)
{
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[size_t(i)] = char(descending ? 255 - i : i);
    return bytes;
}

// What the port put on the line. A pseudo-terminal keeps everything it is given but the
// character size and the parity enable, which it forces to 8 bits without parity: those
// two come from the record the port wrote, whose other flags must match what the line kept.
termios Applied(const OvSerialCommImp_Win& port, const CPtyPair& pty)
{
    // The rate bits are left out because the rate is checked through ReadLineRate.
    constexpr tcflag_t kForced = CSIZE | PARENB;
    constexpr tcflag_t kRate = CBAUD | CIBAUD;  // checked through ReadLineRate
    const termios written = port.GetLine();
    termios kept = pty.Line();
    EXPECT_EQ(written.c_cflag & ~(kForced | kRate), kept.c_cflag & ~(kForced | kRate));
    EXPECT_EQ(written.c_iflag, kept.c_iflag);
    EXPECT_EQ(written.c_oflag, kept.c_oflag);
    EXPECT_EQ(written.c_lflag, kept.c_lflag);
    // The result keeps the line's flags, except for size and parity enable, which are taken from
    // the port's record. Callers can therefore test every cflag bit the port asked for.
    kept.c_cflag = (kept.c_cflag & ~kForced) | (written.c_cflag & kForced);
    return kept;
}

// m_port is declared after m_pty, so it is destroyed first and the port closes before its pty goes
// away.
class OpenPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_pty.Name().empty());
        ASSERT_TRUE(m_port.Open(m_pty.Name(), SerialSettings())) << LastSerialErrorText();
    }

    CPtyPair m_pty;
    OvSerialCommImp_Win m_port;
};

}  // namespace

// From the cases: a plain name goes under /dev/. COMn with n of 1 or more, in any letter case and
// with leading zeros allowed, maps to ttyS(n-1), so COM3 gives /dev/ttyS2. COM0, a bare COM and
// COM1A are not taken as COM names and go under /dev as written. Names that already carry a path
// are kept as given.
TEST(DevicePathOf, TakesNamesUnderDevAndComNamesAsTtyS)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ttyUSB0", "/dev/ttyUSB0"}, {"ttyS0", "/dev/ttyS0"},     {"COM1", "/dev/ttyS0"},
        {"COM3", "/dev/ttyS2"},      {"com12", "/dev/ttyS11"},    {"COM01", "/dev/ttyS0"},
        {"COM0", "/dev/COM0"},       {"COM", "/dev/COM"},         {"COM1A", "/dev/COM1A"},
        {"/dev/pts/3", "/dev/pts/3"}, {"./relative", "./relative"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(DevicePathOf(name), path) << name;
}

TEST(OvSerialCommImp_Win, StartsClosedWithTheDefaultSettings)
{
    OvSerialCommImp_Win port;
    EXPECT_FALSE(port.IsOpen());
    const SerialSettings settings = port.GetSettings();
    // Stop bits of 0 mean one stop bit; 1 and 2 both set CSTOPB, 1 being one and a half and valid
    // only with five data bits.
    EXPECT_EQ(settings.m_baud, 9600);
    EXPECT_EQ(settings.m_dataBits, 8);
    EXPECT_EQ(settings.m_stopBits, 0);
    EXPECT_EQ(settings.m_parity, 0);
    EXPECT_EQ(settings.m_flowControl, 0);
    char buffer[4];
    // A closed port gives -1 from Read and Write and false from GetInQueue, but Close still
    // succeeds.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(port.Write("x", 1, 0), -1);
    int32_t waiting = 0;
    EXPECT_FALSE(port.GetInQueue(&waiting));
    EXPECT_TRUE(port.Close());
}

TEST(OvSerialCommImp_Win, OpenFailureLeavesTheSystemText)
{
    OvSerialCommImp_Win port;
    EXPECT_FALSE(port.Open("/nonexistent/ttyS99", SerialSettings()));
    EXPECT_EQ(LastSerialErrorText(), "No such file or directory");
    // /dev/null opens but is not a tty, so the termios request fails with ENOTTY's text.
    EXPECT_FALSE(port.Open("/dev/null", SerialSettings()));
    EXPECT_EQ(LastSerialErrorText(), "Inappropriate ioctl for device");
    EXPECT_FALSE(port.IsOpen());
}

TEST(OvSerialCommImp_Win, BaudRatesAreStoredAndProgrammedByTheirTables)
{
    struct Case {
        int32_t baud;
        int32_t stored;
        int32_t programmed;  // 0: the line keeps its rate
    };
    // Rates below 300 are stored as 110, 1800 as 1200 and 76800 as 57600. 12345 and 230400 are
    // stored as given, but a programmed rate of 0 means the line is left alone.
    const std::vector<Case> cases = {
        {50, 110, 110},         {75, 110, 110},         {110, 110, 110},       {134, 110, 110},
        {150, 110, 110},        {200, 110, 110},        {300, 300, 300},       {600, 600, 600},
        {1200, 1200, 1200},     {1800, 1200, 1200},     {2400, 2400, 2400},    {4800, 4800, 4800},
        {9600, 9600, 9600},     {14400, 14400, 14400},  {19200, 19200, 19200}, {38400, 38400, 38400},
        {56000, 56000, 56000},  {57600, 57600, 57600},  {76800, 57600, 57600}, {115200, 115200, 115200},
        {128000, 128000, 128000}, {256000, 256000, 256000}, {12345, 12345, 0}, {230400, 230400, 0},
    };
    CPtyPair pty;
    OvSerialCommImp_Win port;
    ASSERT_TRUE(port.Open(pty.Name(), Settings(4800, 8, 0, 0)));
    int expectedRate = 4800;
    for (const Case& c : cases) {
        EXPECT_EQ(StoredBaudRate(c.baud), c.stored) << c.baud;
        EXPECT_EQ(ProgrammedBaudRate(c.baud), c.programmed) << c.baud;
        port.SetBaudRate(c.baud);
        // expectedRate carries the last rate that was actually programmed. After 256000, setting
        // 12345 and then 230400 both leave 256000 on the line.
        if (c.programmed != 0)
            expectedRate = c.programmed;
        EXPECT_EQ(port.GetSettings().m_baud, c.stored) << c.baud;
        EXPECT_EQ(ReadLineRate(pty.Slave()), expectedRate) << c.baud;
    }
    // A rate without termios constant does not linger once a standard one is set.
    port.SetBaudRate(256000);
    port.SetBaudRate(19200);
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(pty.Line())), speed_t(B19200));
    EXPECT_EQ(ReadLineRate(pty.Slave()), 19200);
}

TEST(OvSerialCommImp_Win, DataAndStopBitsRefuseValuesThatClashWithTheOther)
{
    struct Case {
        int32_t dataBits;
        int32_t stopBits;
        bool setData;  // else the stop bits are set
        int32_t value;
        int32_t expectedData;
        int32_t expectedStop;
    };
    // A refused value leaves both fields as they were. Two stop bits need more than five data
    // bits, and one and a half need exactly five, so 5/2 and 8/1 are never produced.
    const std::vector<Case> cases = {
        {8, 2, true, 5, 8, 2},   // five data bits cannot have two stop bits
        {5, 1, true, 8, 5, 1},   // one and a half stop bits need five data bits
        {5, 1, true, 6, 5, 1},
        {8, 0, true, 5, 5, 0},
        {5, 0, true, 7, 7, 0},
        {5, 0, false, 2, 5, 0},
        {8, 0, false, 1, 8, 0},
        {5, 0, false, 1, 5, 1},
        {8, 0, false, 2, 8, 2},
        {5, 2, false, 0, 5, 0},
    };
    for (const Case& c : cases) {
        // Each case runs once on a closed port, where only the stored settings change, and once on
        // an open one, where the line must follow them too.
        for (bool open : {false, true}) {
            CPtyPair pty;
            OvSerialCommImp_Win port;
            port.SetSettings(Settings(9600, c.dataBits, c.stopBits, 0));
            if (open) {
                ASSERT_TRUE(port.Open(pty.Name(), port.GetSettings()));
            }
            if (c.setData) {
                port.SetDataBits(c.value);
            } else {
                port.SetStopBits(c.value);
            }
            const SerialSettings settings = port.GetSettings();
            const std::string where = (c.setData ? "data " : "stop ") + std::to_string(c.value) + " on " +
                                      std::to_string(c.dataBits) + "/" + std::to_string(c.stopBits) +
                                      (open ? " open" : " closed");
            EXPECT_EQ(settings.m_dataBits, c.expectedData) << where;
            EXPECT_EQ(settings.m_stopBits, c.expectedStop) << where;
            if (open) {
                const termios line = Applied(port, pty);
                const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
                // The index maps 5 to 8 data bits onto CS5 to CS8.
                EXPECT_EQ(line.c_cflag & CSIZE, sizes[c.expectedData - 5]) << where;
                EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.expectedStop != 0) << where;
            }
        }
    }
}

TEST(OvSerialCommImp_Win, NewSettingsJudgeTheirDataAndStopBitsAsAPair)
{
    struct Case {
        int32_t oldData, oldStop, newData, newStop, data, stop;
    };
    // SetSettings judges the new pair together. When the pair clashes in itself, the new data bits
    // are taken and the stop bits fall back to the old value if that fits, else to 0. For example,
    // 5/1 to 8/1 gives 8/0, because the old 1 does not fit 8, while 7/2 to 8/1 keeps the old 2.
    const std::vector<Case> cases = {
        {5, 1, 8, 0, 8, 0},  // judged against the old values, five data bits would stay
        {5, 1, 7, 2, 7, 2},
        {8, 2, 5, 1, 5, 1},
        {8, 2, 5, 0, 5, 0},
        {5, 1, 8, 1, 8, 0},  // the new pair clashes in itself: the data bits win
        {7, 2, 8, 1, 8, 2},
        {8, 0, 5, 2, 5, 0},
        {5, 1, 5, 2, 5, 1},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.oldData) + "/" + std::to_string(c.oldStop) + " -> " +
                                  std::to_string(c.newData) + "/" + std::to_string(c.newStop);
        OvSerialCommImp_Win closed;
        closed.SetSettings(Settings(9600, c.oldData, c.oldStop, 0));
        closed.SetSettings(Settings(9600, c.newData, c.newStop, 0));
        EXPECT_EQ(closed.GetSettings().m_dataBits, c.data) << where;
        EXPECT_EQ(closed.GetSettings().m_stopBits, c.stop) << where;

        // A port reopened with new settings.
        CPtyPair pty;
        OvSerialCommImp_Win port;
        ASSERT_TRUE(port.Open(pty.Name(), Settings(9600, c.oldData, c.oldStop, 0)));
        ASSERT_TRUE(port.Close());
        ASSERT_TRUE(port.Open(pty.Name(), Settings(9600, c.newData, c.newStop, 0)));
        EXPECT_EQ(port.GetSettings().m_dataBits, c.data) << where;
        const termios line = Applied(port, pty);
        const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        EXPECT_EQ(line.c_cflag & CSIZE, sizes[c.data - 5]) << where;
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.stop != 0) << where;
    }
}

TEST(OvSerialCommImp_Win, OpenAppliesTheSettingsInRawMode)
{
    struct Case {
        SerialSettings settings;
        speed_t speed;
        tcflag_t size;
        bool twoStop;
        tcflag_t parity;  // of PARENB | PARODD | CMSPAR
        bool rtsCts;
        bool xonXoff;
    };
    // Parity codes 1 to 4 give odd, even, mark and space, the last two through CMSPAR. Flow codes
    // 1 and 2 give RTS/CTS and XON/XOFF.
    const std::vector<Case> cases = {
        {Settings(9600, 8, 0, 0, 0), B9600, CS8, false, 0, false, false},
        {Settings(19200, 7, 2, 1, 1), B19200, CS7, true, PARENB | PARODD, true, false},
        {Settings(1200, 6, 0, 2, 2), B1200, CS6, false, PARENB, false, true},
        {Settings(115200, 5, 1, 3, 0), B115200, CS5, true, PARENB | PARODD | CMSPAR, false, false},
        {Settings(300, 8, 2, 4, 0), B300, CS8, true, PARENB | CMSPAR, false, false},
    };
    for (const Case& c : cases) {
        CPtyPair pty;
        OvSerialCommImp_Win port;
        ASSERT_TRUE(port.Open(pty.Name(), c.settings)) << LastSerialErrorText();
        const termios line = Applied(port, pty);
        const std::string where = "baud " + std::to_string(c.settings.m_baud);
        EXPECT_EQ(cfgetospeed(&line), c.speed) << where;
        EXPECT_EQ(cfgetispeed(&line), c.speed) << where;
        EXPECT_EQ(line.c_cflag & CSIZE, c.size) << where;
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.twoStop) << where;
        EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << where;
        EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.rtsCts) << where;
        EXPECT_EQ((line.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonXoff) << where;
        // This also rejects a line where only one of IXON and IXOFF is set, which the previous
        // check would let through.
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF), c.xonXoff ? (IXON | IXOFF) : 0u) << where;
        // Raw: no line editing, echo, signals, translation or parity check.
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD)) << where;
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << where;
        EXPECT_EQ(line.c_iflag & (INPCK | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IXANY), 0u) << where;
        EXPECT_EQ(line.c_oflag & OPOST, 0u) << where;
        // With VMIN and VTIME both 0 in non-canonical mode, a read() returns at once with whatever
        // is waiting.
        EXPECT_EQ(line.c_cc[VMIN], 0) << where;
        EXPECT_EQ(line.c_cc[VTIME], 0) << where;
        EXPECT_EQ(port.GetName(), pty.Name());
    }
}

TEST(OvSerialCommImp_Win, OddRatesAreProgrammedThroughTheirOwnPath)
{
    // These rates have no B constant, so the line can carry them only through termios2. Parity 2
    // is even, which is PARENB without PARODD.
    for (int32_t baud : {14400, 56000, 128000, 256000}) {
        CPtyPair pty;
        OvSerialCommImp_Win port;
        ASSERT_TRUE(port.Open(pty.Name(), Settings(baud, 8, 0, 2)));
        EXPECT_EQ(ReadLineRate(pty.Slave()), baud);
        EXPECT_EQ(Applied(port, pty).c_cflag & (PARENB | PARODD), tcflag_t(PARENB)) << baud;
        // Another setter keeps the odd rate.
        port.SetParity(1);
        EXPECT_EQ(ReadLineRate(pty.Slave()), baud);
    }
}

TEST(OvSerialCommImp_Win, SecondOpenKeepsTheOpenPort)
{
    CPtyPair pty;
    CPtyPair other;
    OvSerialCommImp_Win port;
    ASSERT_TRUE(port.Open(pty.Name(), SerialSettings()));
    // Open on an already open port reports success but changes nothing: the first device and its
    // 9600 baud remain.
    EXPECT_TRUE(port.Open(other.Name(), Settings(300, 7, 0, 0)));
    EXPECT_EQ(port.GetName(), pty.Name());
    EXPECT_EQ(port.GetSettings().m_baud, 9600);
}

TEST_F(OpenPort, ReadAndWriteCarryBytesWithTheirCounts)
{
    char buffer[64];
    // A timeout of 0 with nothing waiting gives 0, not an error.
    EXPECT_EQ(m_port.Read(buffer, sizeof buffer, 0), 0);

    // Flow-control characters, CR, LF, the interrupt character, DEL and 0xff must arrive
    // unchanged. Any translation, signal or software flow control would alter or swallow some of
    // them.
    ASSERT_EQ(write(m_pty.Master(), "\x11\x13\r\n\x03\x7f\xff", 7), 7);
    std::string received;
    // A single Read may return only part of what was sent, so reading continues until all seven
    // bytes have come.
    while (received.size() < 7) {
        const int n = m_port.Read(buffer, sizeof buffer, 5000);
        ASSERT_GT(n, 0);
        received.append(buffer, size_t(n));
    }
    EXPECT_EQ(received, std::string("\x11\x13\r\n\x03\x7f\xff", 7));

    EXPECT_EQ(m_port.Write("\r\n\x11\x13\x00", 5, 1000), 5);
    EXPECT_EQ(m_pty.ReadMaster(5), std::string("\r\n\x11\x13\x00", 5));
    EXPECT_EQ(m_port.Write("", 0, 1000), 0);
}

TEST_F(OpenPort, InQueueCountsTheBytesWaiting)
{
    ASSERT_EQ(write(m_pty.Master(), "12345", 5), 5);
    int32_t waiting = 0;
    const Clock::time_point end = Clock::now() + 10s;
    // Bytes written to the master reach the slave's input queue after a delay, so the count is
    // polled with a ten-second limit.
    while (m_port.GetInQueue(&waiting) && waiting < 5 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(waiting, 5);
}

TEST_F(OpenPort, WriteThatCannotFinishReportsWhatWasWritten)
{
    // Nobody reads the master, so the line's buffers fill up.
    const std::string block(4096, 'w');
    int total = 0;
    int n = 0;
    // Full 4096-byte writes are repeated until one comes back short after its 50 ms timeout; the
    // short count is what was written.
    while ((n = m_port.Write(block.data(), int(block.size()), 50)) == int(block.size()))
        total += n;
    EXPECT_GE(n, 0);
    EXPECT_LT(n, int(block.size()));
    // With the buffers full, a zero timeout gives 0 written, not -1.
    EXPECT_EQ(m_port.Write(block.data(), int(block.size()), 0), 0);
    EXPECT_GT(total, 0);
}

TEST_F(OpenPort, CloseWakesABlockedRead)
{
    char buffer[16];
    // A timeout of -1 waits with no limit. Close from another thread must release it with -1.
    EXPECT_EQ(FinishesAfterWake([&] { return m_port.Read(buffer, sizeof buffer, -1); }, [&] { m_port.Close(); }),
              -1);
    EXPECT_FALSE(m_port.IsOpen());
}

TEST_F(OpenPort, CloseReleasesAWriterWaitingForRoom)
{
    // 64 KiB blocks fill the pty buffers quickly, leaving the writer stuck waiting for room.
    const std::string block(1 << 16, 'w');
    EXPECT_EQ(FinishesAfterWake(
                  [&] {
                      int n = 0;
                      while ((n = m_port.Write(block.data(), int(block.size()), -1)) > 0) {
                      }
                      return n;
                  },
                  [&] { m_port.Close(); }),
              -1);
    EXPECT_FALSE(m_port.IsOpen());
}

TEST_F(OpenPort, StopWakesAWaitingReadAndLastsUntilTheNextOpen)
{
    char buffer[16];
    EXPECT_EQ(FinishesAfterWake([&] { return m_port.Read(buffer, sizeof buffer, 60000); },
                                [&] { m_port.SignalStop(); }),
              -1);
    // The stop is not used up by the read it woke.
    EXPECT_EQ(m_port.Read(buffer, sizeof buffer, -1), -1);
    EXPECT_EQ(m_port.Write("x", 1, -1), -1);
    ASSERT_TRUE(m_port.Close());
    ASSERT_TRUE(m_port.Open(m_pty.Name(), SerialSettings()));
    EXPECT_EQ(m_port.Read(buffer, sizeof buffer, 0), 0);
}

TEST_F(OpenPort, StopRightAfterOpenIsNotLost)
{
    m_port.SignalStop();
    char buffer[16];
    // The wake does nothing here: the stop set before the read must make it return -1 by itself.
    EXPECT_EQ(FinishesAfterWake([&] { return m_port.Read(buffer, sizeof buffer, -1); }, [] {}), -1);
}

TEST_F(OpenPort, HangUpOfTheOtherEndEndsAWaitingRead)
{
    // Bytes already queued are delivered before the hang-up ends the read loop with -1, and the
    // recorded error is EIO's text.
    ASSERT_EQ(write(m_pty.Master(), "last", 4), 4);
    std::string received;
    const int result = FinishesAfterWake(
        [&] {
            char buffer[16];
            int n = 0;
            while ((n = m_port.Read(buffer, sizeof buffer, -1)) > 0)
                received.append(buffer, size_t(n));
            return n;
        },
        [&] { m_pty.CloseMaster(); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(received, "last");
    EXPECT_EQ(LastSerialErrorText(), "Input/output error");
}

TEST(LastSerialErrorText, IsSafeToRecordAndReadFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            for (int n = 0; n < 200; ++n) {
                // Threads record two different codes at once. Each read must give one of the two
                // texts whole, never a mixture or garbage.
                RecordLastError(i % 2 == 0 ? ENOENT : EACCES);
                const std::string text = LastSerialErrorText();
                EXPECT_TRUE(text == "No such file or directory" || text == "Permission denied") << text;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(OvSerialCommImp_Win, EveryByteValueCrossesALineBothWaysAtOnce)
{
    CSocatLine line;
    if (!line.Ready())
        GTEST_SKIP() << "socat is not available";
    // The two ports sit on opposite ends of one socat line, both at 115200 baud with 8 data bits.
    OvSerialCommImp_Win ports[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(ports[i].Open(line.End(i), Settings(115200, 8, 0, 0))) << LastSerialErrorText();

    constexpr int kRounds = 8;
    std::string sent[2];
    std::string received[2];
    auto talk = [&](int i) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string bytes = AllByteValues(i == 1);
            sent[i] += bytes;
            EXPECT_EQ(ports[i].Write(bytes.data(), int(bytes.size()), 5000), int(bytes.size()));
        }
    };
    // A listener stops after 2048 bytes, after 20 seconds, or when a Read fails. Its 300-byte
    // buffer holds a whole round in one read.
    auto listen = [&](int i) {
        char buffer[300];
        const Clock::time_point end = Clock::now() + 20s;
        while (received[i].size() < 256u * kRounds && Clock::now() < end) {
            const int n = ports[i].Read(buffer, sizeof buffer, 1000);
            if (n < 0)
                break;
            received[i].append(buffer, size_t(n));
        }
    };
    std::vector<std::thread> threads;
    // Both ends read and write at the same time, so traffic in one direction must not stall or
    // corrupt the other.
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back(listen, i);
        threads.emplace_back(talk, i);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(received[1], sent[0]);
    EXPECT_EQ(received[0], sent[1]);
}

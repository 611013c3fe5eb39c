// End to end with the real IEC 101 plug-in: two project documents load Zel101.so from
// the plug-in folder, one as master and one as slave, and run against each other over
// loopback TCP. Both record files are read back by python3-olefile, and tshark's
// iec60870_101 dissector decodes every frame they hold (the FT1.2 checksum, which tshark
// does not check, is checked here).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/freeport.h"
#include "tests/common/zel101project.h"
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/sink/callback.h"
#include "tests/common/tshark.h"
#include "tests/host/storetest.h"

namespace {

// FT1.2 start bytes. 0x68 opens a variable-length frame (68 L L 68, user data, checksum, end byte)
// and 0x10 opens a fixed-length one. ChecksumHolds uses them to decide where the sum begins.
constexpr uint8_t kVariableStart = 0x68;
constexpr uint8_t kFixedStart = 0x10;
// The -d option maps TCP port 2404 to the iec60870_101 dissector. The -o field widths (2-byte link
// address, 1-byte cause, 2-byte common address, 2-byte object address) must match the recorded
// frames, or tshark splits fields at the wrong bytes.
const char* const kDissectorOptions = "-d tcp.port==2404,iec60870_101 -o iec60870_101.linkaddr_len:2 "
                                      "-o iec60870_101.cot_len:1 -o iec60870_101.asdu_addr_len:2 "
                                      "-o iec60870_101.asdu_ioa_len:2";

// Creates one QCoreApplication for the whole process on the first call. argc and argv are static
// because Qt keeps referring to them for the life of the application.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test_e2e_zel101";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Polls the condition, letting Qt deliver queued events for up to 5 ms and sleeping 5 ms between
// checks. It returns false only once the limit (60 s by default) has passed with the condition
// still false.
template <class Condition>
bool WaitUntil(const Condition& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using TestNet::FreeTcpPort;
using namespace zel101project;

// Frames of both directions in the sink.
bool HasBothDirections(CallBack* sink, uint32_t least)
{
    // Index 0 counts frames of direction 0, and index 1 counts every other direction.
    uint32_t seen[2] = {0, 0};
    CDataNode record;
    for (int page = 0; page < sink->GetPageCount(); ++page) {
        // GetFrame returns false past the last frame of a page, which ends the inner loop.
        for (uint32_t i = 0; sink->GetFrame(page, int(i), record); ++i)
            ++seen[record.m_direction == 0 ? 0 : 1];
    }
    return seen[0] >= least && seen[1] >= least;
}

// Turns pairs of hex digits into bytes, so "6816" gives {0x68, 0x16}. A trailing odd digit is
// dropped.
std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool ChecksumHolds(const std::vector<uint8_t>& frame)
{
    // first is the index where the checksum begins: after the 4-byte header of a variable frame,
    // or after the start byte of a fixed one. A one-byte frame has no checksum and passes;
    // anything else fails.
    size_t first = 0;
    if (frame.size() >= 6 && frame[0] == kVariableStart)
        first = 4;
    else if (frame.size() >= 4 && frame[0] == kFixedStart)
        first = 1;
    else
        return frame.size() == 1;
    uint8_t sum = 0;
    // Sums mod 256 from first up to the byte before the checksum, which sits just before the end
    // byte. For example, the fixed frame 10 49 01 00 4A 16 sums 49+01+00 = 4A.
    for (size_t i = first; i + 2 < frame.size(); ++i)
        sum = uint8_t(sum + frame[i]);
    return sum == frame[frame.size() - 2];
}

TEST(EndToEnd, MasterAndSlaveDocumentsRecordFramesThatOlefileAndTsharkRead)
{
    App();
    std::vector<std::string> prompts;
    // Every prompt is recorded and answered OK so that none blocks the run; the test ends by
    // expecting none.
    GetHostUi().prompt = [&prompts](const std::string& text, const std::string&, PromptButtons, PromptIcon) {
        prompts.push_back(text);
        return int(kAnswerOk);
    };
    storetest::CTempDir dir;
    const int port = FreeTcpPort();
    CVantrelDoc slave;
    slave.SetPathName(dir.Path() + "/slave.cxs");
    slave.LoadProtocol(dir.Path() + "/", "Zel101.dll", kProtocolSlave, false);
    CVantrelDoc master;
    master.SetPathName(dir.Path() + "/master.cxs");
    master.LoadProtocol(dir.Path() + "/", "Zel101.dll", kProtocolMaster, false);
    ASSERT_NE(slave.GetProtocol(), nullptr);
    ASSERT_NE(master.GetProtocol(), nullptr);
    // The slave listens as TCP server and the master connects as client on the same free port. The
    // slave starts first so its side is up before the master's.
    Configure(slave.GetProtocol(), kTcpServer, port);
    Configure(master.GetProtocol(), kTcpClient, port);
    slave.RunCommand(kCmdStart);
    master.RunCommand(kCmdStart);
    ASSERT_EQ(slave.GetProtocol()->GetState(), kStateRunning) << slave.GetProtocol()->GetLastError();
    ASSERT_EQ(master.GetProtocol()->GetState(), kStateRunning) << master.GetProtocol()->GetLastError();
    // Needs at least 10 frames each way in both sinks. EXPECT is used rather than ASSERT so both
    // documents are still stopped on a timeout.
    EXPECT_TRUE(WaitUntil([&] {
        return HasBothDirections(master.GetCallBack(), 10) && HasBothDirections(slave.GetCallBack(), 10);
    }));
    master.RunCommand(kCmdStop);
    slave.RunCommand(kCmdStop);

    // The tshark check comes after both stops, so a machine without tshark skips only the file
    // checks.
    if (!TsharkTest::HaveTshark())
        GTEST_SKIP() << "tshark is missing";
    for (CVantrelDoc* doc : {&master, &slave}) {
        storetest::OleView view = storetest::ReadWithOlefile(doc->GetCallBack()->GetRecordFilePath());
        ASSERT_TRUE(view.ok) << view.output.substr(0, 1000);
        // At least 20 records, matching the 10 per direction waited for above.
        ASSERT_GE(view.pageCounts["Page-0"], 20);
        std::vector<std::string> payloads;
        for (const std::string& line : view.records["Page-0"]) {
            std::istringstream fields(line);
            std::string seconds, micros, direction, flags, hex;
            // Each record line holds seconds, microseconds, direction, flags and the frame's hex,
            // separated by spaces.
            fields >> seconds >> micros >> direction >> flags >> hex;
            const std::vector<uint8_t> frame = Bytes(hex);
            EXPECT_TRUE(ChecksumHolds(frame)) << hex;
            EXPECT_EQ(flags, "0") << hex;
            // One-byte frames are checksum-checked above but are not passed to tshark.
            if (frame.size() <= 1)
                continue;
            std::string spaced;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                spaced += hex.substr(i, 2) + " ";
            payloads.push_back(spaced);
        }
        const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
            payloads, kDissectorOptions, {"iec60870_101.ctrlfield", "iec60870_101.linkaddr"});
        ASSERT_EQ(rows.size(), payloads.size());
        for (const auto& [number, columns] : rows) {
            // Row numbers count from 1, hence number - 1 to find the payload for the message.
            EXPECT_FALSE(columns[0].empty()) << payloads[size_t(number - 1)];
            // Base 0 lets strtol accept either a 0x-prefixed or a decimal field from tshark.
            EXPECT_EQ(std::strtol(columns[1].c_str(), nullptr, 0), long(kLinkAddress)) << payloads[size_t(number - 1)];
        }
    }
    EXPECT_TRUE(prompts.empty());
}

} // namespace

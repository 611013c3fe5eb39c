/*
 * Tests the serial and port parameter structures: their defaults, their option lists, and the
 * parameter trees they build. Children reads each child node back into a NodeView of name,
 * visibility, bound target, tag and options, and the tests compare these with the fields of the
 * structure that built the tree. FakeSerialPorts points the serial port enumeration at a temporary
 * root that holds only the UARTs a test adds, and TearDown sets the root back to "/". Each tree is
 * held in a ParamTree, which hands its root to Release rather than delete.
 */
#include "Tool/IOPort/iotexts.h"
#include "Tool/IOPort/portparam.h"
#include "Tool/IOPort/serialparam.h"
#include "Tool/Serial/serialenum.h"
#include "framework/param.h"
#include "tests/common/tempfolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Deleter for trees made with new CParam or CreateParam: when the tree goes out of scope, the
// unique_ptr calls Release on the root.
struct ReleaseParam {
    void operator()(IParam* node) const { node->Release(); }
};
using ParamTree = std::unique_ptr<IParam, ReleaseParam>;

// A copy of what a test checks of one child node; target and tag come from the node's value and
// tell which field it is bound to and how.
struct NodeView {
    std::string name;
    bool visible;
    void* target;
    int32_t tag;
    const NameEntry* options;
};

// Lists only the direct children of root, in order, and does not visit their own children.
// GetValueRef is dereferenced unchecked, so every child must carry a value.
std::vector<NodeView> Children(IParam* root)
{
    std::vector<NodeView> nodes;
    for (int32_t i = 0; i < root->GetChildCount(); ++i) {
        IParam* child = root->GetChild(i);
        const ParamValue* value = child->GetValueRef();
        nodes.push_back({child->GetName(), child->IsVisible(), value->m_target, value->m_tag, child->GetOptions()});
    }
    return nodes;
}

// Turns a list that ends with an entry whose text is null into key/text pairs; a null list gives
// no pairs. For example, kDataBitsOptions gives four pairs, keys 5 to 8.
std::vector<std::pair<int32_t, std::string>> Entries(const NameEntry* list)
{
    std::vector<std::pair<int32_t, std::string>> entries;
    for (; list != nullptr && list->m_text != nullptr; ++list)
        entries.emplace_back(list->m_key, list->m_text);
    return entries;
}

// A made-up machine for the port enumeration: UARTs under a temporary root.
class FakeSerialPorts : public ::testing::Test {
protected:
    // Each test gets its own root holding an empty sys/class/tty, so ports of the real machine
    // never show up in the lists.
    void SetUp() override
    {
        m_root = MakeTempFolder("corvexa-ioport-sysfs");
        ASSERT_FALSE(m_root.empty());
        fs::create_directories(m_root / "sys/class/tty");
        LibSerial::SetSerialSysRoot(m_root.string());
    }
    // Sets the root back before the folder is removed, so later tests enumerate the real machine
    // again.
    void TearDown() override
    {
        LibSerial::SetSerialSysRoot("/");
        fs::remove_all(m_root);
    }
    // A UART entry as the enumeration sees it: a directory under sys/class/tty holding a device
    // link into a platform serial path and a type file holding 4.
    void AddUart(const std::string& name)
    {
        const fs::path tty = m_root / "sys/class/tty" / name;
        fs::create_directories(tty);
        fs::create_directory_symlink("../../../devices/platform/serial8250", tty / "device");
        std::ofstream(tty / "type") << 4 << "\n";
    }
    void RemoveUart(const std::string& name) { fs::remove_all(m_root / "sys/class/tty" / name); }

    fs::path m_root;
};

}  // namespace

// Stop bits and parity hold option keys, not counts: stop bits 0 is the entry shown as "1", and
// parity 2 is the third parity entry.
TEST(SSerialParam, DefaultsAreTheFirstSerialPortAt9600EightDataBitsEvenParity)
{
    const SSerialParam serial;
    EXPECT_EQ(serial.m_port, "ttyS0");
    EXPECT_EQ(serial.m_baud, 9600);
    EXPECT_EQ(serial.m_dataBits, 8);
    EXPECT_EQ(serial.m_stopBits, 0);
    EXPECT_EQ(serial.m_parity, 2);

    const SPortParam port;
    EXPECT_EQ(port.m_serial.m_port, "ttyS0");
    EXPECT_EQ(port.m_localIp, "127.0.0.1");
    EXPECT_EQ(port.m_localPort, 2404);
    EXPECT_EQ(port.m_remoteIp, "127.0.0.1");
    EXPECT_EQ(port.m_remotePort, 2404);
    EXPECT_EQ(port.m_type, 0);
}

TEST(SSerialParam, OptionListsKeepTheirKeysAndTexts)
{
    using E = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(Entries(IoText::kBaudRates), (E{{110, "110"},
                                              {300, "300"},
                                              {600, "600"},
                                              {1200, "1200"},
                                              {2400, "2400"},
                                              {4800, "4800"},
                                              {9600, "9600"},
                                              {14400, "14400"},
                                              {19200, "19200"},
                                              {38400, "38400"},
                                              {57600, "57600"}}));
    EXPECT_EQ(Entries(IoText::kDataBitsOptions), (E{{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}}));
    EXPECT_EQ(Entries(IoText::kStopBitsOptions), (E{{0, "1"}, {1, "1.5"}, {2, "2"}}));
    EXPECT_EQ(Entries(IoText::kParityOptions), (E{{0, "无校验"}, {1, "奇校验"}, {2, "偶校验"}}));
    EXPECT_EQ(Entries(IoText::kPortTypes), (E{{0, "串口"}, {1, "TCP客户端"}, {2, "Tcp服务端"}, {3, "Udp"}}));
}

// Four runs, shown or hidden crossed with downlink or not; only the first caption depends on
// downlink, and hidden nodes have empty names. The first node's option list comes from the port
// enumeration, so the test only checks that it is not null.
TEST(SSerialParam, AddParamsBindsFiveNodesShownOrHidden)
{
    for (const bool show : {true, false}) {
        for (const bool downlink : {false, true}) {
            SSerialParam serial;
            ParamTree root(new CParam("root"));
            serial.AddParams(root.get(), show, downlink);
            const std::vector<NodeView> nodes = Children(root.get());
            ASSERT_EQ(nodes.size(), 5u);
            const std::vector<std::string> captions = {downlink ? "下行监听串口" : "串口名称", "波特率", "数据位",
                                                       "停止位", "校验位"};
            const std::vector<void*> targets = {&serial.m_port, &serial.m_baud, &serial.m_dataBits,
                                                &serial.m_stopBits, &serial.m_parity};
            const std::vector<int32_t> tags = {kTagString, kTagInt, kTagInt, kTagInt, kTagInt};
            const std::vector<const NameEntry*> options = {nodes[0].options, IoText::kBaudRates,
                                                           IoText::kDataBitsOptions, IoText::kStopBitsOptions,
                                                           IoText::kParityOptions};
            for (size_t i = 0; i < nodes.size(); ++i) {
                EXPECT_EQ(nodes[i].name, show ? captions[i] : "") << i;
                EXPECT_EQ(nodes[i].visible, show) << i;
                EXPECT_EQ(nodes[i].target, targets[i]) << i;
                EXPECT_EQ(nodes[i].tag, tags[i]) << i;
                EXPECT_EQ(nodes[i].options, options[i]) << i;
            }
            EXPECT_NE(nodes[0].options, nullptr);
        }
    }
}

// With no UARTs the list is still not null; its first entry is already the end entry with a null
// text.
TEST_F(FakeSerialPorts, PortOptionsWithoutPortsHoldOnlyTheEnd)
{
    const NameEntry* options = SSerialParam::GetPortOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options[0].m_text, nullptr);
}

// Keys are positions in the list, not the numbers in the port names: ttyS0 gets 0 and ttyS1 gets
// 1.
TEST_F(FakeSerialPorts, PortOptionsListThePortsByPosition)
{
    AddUart("ttyS0");
    AddUart("ttyS1");
    using E = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(Entries(SSerialParam::GetPortOptions()), (E{{0, "ttyS0"}, {1, "ttyS1"}}));
}

// A list handed to one tree must outlive a later enumeration. The second listing yields a new
// list, while the first still reads ttyS0 and ttyS1. Once the ports match the first set again,
// GetPortOptions returns the very pointer it gave before.
TEST_F(FakeSerialPorts, AnEarlierTreeKeepsItsPortOptionsWhenThePortsAreListedAgain)
{
    AddUart("ttyS0");
    AddUart("ttyS1");
    SSerialParam serial;
    ParamTree first(new CParam("root"));
    serial.AddParams(first.get(), true, false);
    const NameEntry* firstOptions = first->GetChild(0)->GetOptions();

    RemoveUart("ttyS1");
    AddUart("ttyS4");
    AddUart("ttyS5");
    ParamTree second(new CParam("root"));
    serial.AddParams(second.get(), true, false);
    using E = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(Entries(second->GetChild(0)->GetOptions()), (E{{0, "ttyS0"}, {1, "ttyS4"}, {2, "ttyS5"}}));
    // The first tree's list is still whole and unchanged.
    EXPECT_EQ(Entries(firstOptions), (E{{0, "ttyS0"}, {1, "ttyS1"}}));
    EXPECT_EQ(Entries(first->GetChild(0)->GetOptions()), (E{{0, "ttyS0"}, {1, "ttyS1"}}));

    // The same ports again give the list handed out before.
    RemoveUart("ttyS4");
    RemoveUart("ttyS5");
    AddUart("ttyS1");
    EXPECT_EQ(SSerialParam::GetPortOptions(), firstOptions);
}

// Every known type gets the same ten nodes bound to the same fields; the type only decides which
// of them are named and visible. Type 1 shows only the remote address and port, type 2 only the
// local ones, and type 3 both with distinct captions.
TEST(SPortParam, TreeHoldsTheSameTenBoundNodesForEveryTypeWithTheTypesCaptionsShown)
{
    struct Case {
        int32_t type;
        std::vector<std::string> captions;  // after the type node; "" hidden
    };
    const std::vector<Case> cases = {
        {0, {"串口名称", "波特率", "数据位", "停止位", "校验位", "", "", "", ""}},
        {1, {"", "", "", "", "", "", "", "终端IP地址", "端口号"}},
        {2, {"", "", "", "", "", "本地IP地址", "端口号", "", ""}},
        {3, {"", "", "", "", "", "本地IP地址", "本地端口号", "远方IP地址", "远方端口号"}},
    };
    for (const Case& c : cases) {
        SPortParam port;
        port.m_type = c.type;
        // CreateParam returns a new root that carries no value of its own; ParamTree releases it
        // at the end of each pass.
        ParamTree root(port.CreateParam());
        EXPECT_STREQ(root->GetName(), "端口定义");
        EXPECT_FALSE(root->HasValue());
        const std::vector<NodeView> nodes = Children(root.get());
        ASSERT_EQ(nodes.size(), 10u) << c.type;
        EXPECT_EQ(nodes[0].name, "端口类型");
        EXPECT_EQ(nodes[0].target, &port.m_type);
        EXPECT_EQ(nodes[0].tag, kTagInt);
        EXPECT_EQ(nodes[0].options, IoText::kPortTypes);
        const std::vector<void*> targets = {&port.m_serial.m_port, &port.m_serial.m_baud, &port.m_serial.m_dataBits,
                                            &port.m_serial.m_stopBits, &port.m_serial.m_parity, &port.m_localIp,
                                            &port.m_localPort, &port.m_remoteIp, &port.m_remotePort};
        const std::vector<int32_t> tags = {kTagString, kTagInt, kTagInt, kTagInt, kTagInt,
                                           kTagString, kTagInt, kTagString, kTagInt};
        for (size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(nodes[i + 1].name, c.captions[i]) << c.type << " node " << i + 1;
            EXPECT_EQ(nodes[i + 1].visible, !c.captions[i].empty()) << c.type << " node " << i + 1;
            EXPECT_EQ(nodes[i + 1].target, targets[i]) << c.type << " node " << i + 1;
            EXPECT_EQ(nodes[i + 1].tag, tags[i]) << c.type << " node " << i + 1;
            // Only the network nodes are checked for having no options; the lists of the serial
            // nodes are checked by the SSerialParam tests.
            if (i >= 5) {
                EXPECT_EQ(nodes[i + 1].options, nullptr);
            }
        }
    }
}

// A negative type, the first type past the known ones and one further out each yield a root
// holding only the type node.
TEST(SPortParam, TreeOfAnUnknownTypeHoldsOnlyTheTypeNode)
{
    for (const int32_t type : {-1, 4, 7}) {
        SPortParam port;
        port.m_type = type;
        ParamTree root(port.CreateParam());
        ASSERT_EQ(root->GetChildCount(), 1) << type;
        EXPECT_STREQ(root->GetChild(0)->GetName(), "端口类型");
    }
}

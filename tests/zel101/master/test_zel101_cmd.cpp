// The master's command templates (created, named, described, decoded and encoded as whole
// frames), its immediate-command names, and the settings trees and device naming the host
// stores by position. Every encoded command frame is also decoded by tshark.
#include "tests/zel101/master/masterharness.h"
#include "tests/common/treedump.h"
#include "zel101/queue/groupcallaction.h"
#include "zel101/master/zel101cmd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Zel101;
using namespace zel101test;

namespace {

// Deleter for CmdPtr: commands from CreateCmd are given back through their own Release rather than
// deleted.
struct ReleaseCmd {
    void operator()(ICmd* command) const { command->Release(); }
};
using CmdPtr = std::unique_ptr<ICmd, ReleaseCmd>;

// Encodes into a fresh CDataNode and checks that the count Encode returns equals the octets it
// wrote, so a short or overlong count fails the test that encoded it.
Bytes EncodeCmd(ICmd& command)
{
    CDataNode out;
    const int32_t count = command.Encode(&out);
    EXPECT_EQ(count, int32_t(out.GetLength()));
    return Bytes(out.GetData(), out.GetData() + out.GetLength());
}

// Every frame a test encodes through Encode is kept and, once the test is over, handed to the
// tshark batch with the master's configuration, so a second decoder sees each command frame.
class Commands : public testing::Test {
protected:
    // gtest runs TearDown even after a fatal assertion ends the body, so frames encoded before the
    // failure still reach tshark.
    void TearDown() override
    {
        for (const Bytes& frame : m_encoded)
            TsharkBatch().Add(*m_master.GetConfig(), frame, "command");
    }

    Bytes Encode(ICmd& command)
    {
        Bytes bytes = EncodeCmd(command);
        m_encoded.push_back(bytes);
        return bytes;
    }

    // Never started or configured; only its command factory, devices and configuration are used.
    CZel101Master m_master;
    std::vector<Bytes> m_encoded;
};

TEST_F(Commands, CatalogueMakesEachTemplateWithItsNameAndControlField)
{
    struct Case {
        uint32_t type;
        bool primary;
        const char* name;
        uint8_t control;
        uint8_t asduType;  // 0: a fixed-length frame without ASDU
    };
    const std::vector<Case> cases = {
        {0, true, "请求链路状态", 0x69, 0},
        {1, true, "复位远方链路", 0x60, 0},
        {2, true, "复位进程命令", 0x63, 105},
        {3, true, "请求1级用户数据", 0x6A, 0},
        {4, true, "请求2级用户数据", 0x6B, 0},
        {5, true, "召唤命令", 0x63, 100},
        {6, true, "单点命令", 0x63, 45},
        {7, true, "组召唤", 0x63, 100},
        {8, true, "时钟同步命令", 0x63, 103},
        {9, true, "延时获得命令", 0x63, 106},
        {10, true, "延迟传递命令", 0x63, 106},
        {11, true, "测试命令", 0x63, 104},
        {0, false, "肯定确认", 0x00, 0},
        {1, false, "否定确认", 0x01, 0},
        {2, false, "单点信息", 0x03, 1},
        {3, false, "带CP56Time2a时标的单点信息", 0x03, 30},
        {4, false, "测量值, 规一化值", 0x03, 9},
    };
    // Every primary template 0 to 11 and secondary template 0 to 4 is created, named, encoded and
    // checked against its control field.
    for (const Case& c : cases) {
        CmdPtr command(m_master.CreateCmd(c.type, c.primary));
        ASSERT_NE(command, nullptr) << c.type;
        // Templates without a name of their own are named by the type of their ASDU.
        const bool ownName = c.asduType == 0 || (c.primary && (c.type == 7 || c.type == 10));
        EXPECT_STREQ(command->GetName(), ownName ? c.name : GetTypeIdName(c.asduType, true)) << c.type;
        const Bytes bytes = Encode(*command);
        ASSERT_GE(bytes.size(), 5u);
        if (c.asduType == 0) {
            // 10 C A A CS 16
            EXPECT_EQ(bytes, Fixed(0, c.control)) << c.type;
        } else {
            ASSERT_EQ(bytes[0], 0x68) << c.type;
            // The length octet counts the octets from the control field through the ASDU, that is
            // the whole frame less 68 L L 68 at the front and CS 16 at the end.
            EXPECT_EQ(bytes[1], bytes.size() - 6) << c.type;
            EXPECT_EQ(bytes[4], c.control) << c.type;
            // With one control octet and a two-octet link address after the four header octets,
            // the ASDU's type identification is octet 7.
            EXPECT_EQ(bytes[7], c.asduType) << c.type;
        }
    }
    // Both numbers lie just past the ends of the catalogue, primary 0 to 11 and secondary 0 to 4,
    // so no template is made.
    EXPECT_EQ(m_master.CreateCmd(12, true), nullptr);
    EXPECT_EQ(m_master.CreateCmd(5, false), nullptr);
}

TEST_F(Commands, TemplateEncodesTheAsduAsUserDataAndDecodesItBack)
{
    CmdPtr command(m_master.CreateCmd(5, true));
    const Bytes general = Encode(*command);
    // The default interrogation: type 100, one object, cause 0, address 0, QOI 20.
    EXPECT_EQ(general, Ft12(0, zel101test::Asdu(TypeId::kInterrogation, 1, 0, 0, {0, 0, 20}), 0x63));

    // A received frame loads into the command and encodes again as it was.
    const Bytes frame =
        Ft12(0x0102, zel101test::Asdu(TypeId::kInterrogation, 1, Cause::kActivation, 0x0304, {0, 0, 21}), 0x73);
    // One record is reloaded for each frame below; Decode returns the octets it took, or 0 when it
    // takes none.
    CDataNode record;
    record.Assign(frame.data(), uint32_t(frame.size()));
    EXPECT_EQ(command->Decode(&record), int32_t(frame.size()));
    EXPECT_EQ(Encode(*command), frame);
    // The title is the type name with the decoded cause in brackets, here activation.
    EXPECT_EQ(std::string(command->GetTitle()), std::string("召唤命令(激活)"));

    // Length octets that differ take nothing, but the command turns variable-length.
    CmdPtr link(m_master.CreateCmd(0, true));
    Bytes broken = frame;
    // The second length octet no longer matches the first, so the variable-length frame is
    // refused.
    broken[2] = uint8_t(broken[2] + 1);
    record.Assign(broken.data(), uint32_t(broken.size()));
    EXPECT_EQ(link->Decode(&record), 0);
    EXPECT_EQ(Encode(*link)[0], 0x68);

    // A fixed-length frame: control and address, and no user data goes out with it.
    const Bytes fixed = Fixed(0x0506, 0x5B);
    record.Assign(fixed.data(), uint32_t(fixed.size()));
    EXPECT_EQ(command->Decode(&record), int32_t(fixed.size()));
    EXPECT_EQ(Encode(*command), fixed);
    EXPECT_STREQ(command->GetName(), "召唤命令");

    // Too short for any frame.
    const Bytes shortFrame = {0x10, 0x49, 0x01};
    record.Assign(shortFrame.data(), uint32_t(shortFrame.size()));
    EXPECT_EQ(command->Decode(&record), 0);
}

TEST_F(Commands, GroupCallIsNamedByItsRoleAndTitledByItsType)
{
    CmdPtr group(m_master.CreateCmd(7, true));
    EXPECT_STREQ(group->GetName(), "组召唤");
    // A fresh group call carries cause 0, so its title names that cause.
    EXPECT_EQ(std::string(group->GetTitle()), std::string("召唤命令(") + GetCauseName(0) + ")");
    // QOI 21: group 1.
    EXPECT_EQ(Encode(*group).at(14), 21);
}

TEST_F(Commands, DescriptionSpansTheWholeFrameWithEditableFields)
{
    CmdPtr command(m_master.CreateCmd(6, true));
    // The description tree is owned by the caller and released below; its fields are bound to the
    // command itself.
    IParam* tree = command->Describe();
    const Bytes bytes = Encode(*command);
    int32_t offset = -1;
    int32_t length = -1;
    // The root spans the whole encoded frame from octet 0.
    tree->GetSpan(&offset, &length);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, int32_t(bytes.size()));
    EXPECT_STREQ(tree->GetName(), "单点命令");
    std::vector<std::string> names;
    for (int32_t i = 0; i < tree->GetChildCount(); ++i)
        names.push_back(tree->GetChild(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"68H", "报文长度", "报文长度", "68H", "控制域", "地址域",
                                               "应用服务数据单元", "校验码", "16H"}));
    EXPECT_STREQ(tree->GetChild(1)->GetText(), ("报文长度=" + std::to_string(bytes[1])).c_str());
    IParam* control = tree->GetChild(4);
    // The link function code is the last child of the control field.
    IParam* function = control->GetChild(control->GetChildCount() - 1);
    EXPECT_STREQ(function->GetName(), "链路功能码");
    EXPECT_TRUE(function->HasValue());
    // Editing a bound field changes the frame.
    *static_cast<uint8_t*>(function->GetValueRef()->m_target) = 4;
    IParam* asdu = tree->GetChild(6);
    asdu->GetSpan(&offset, &length);
    // Seven octets (68 L L 68 C A A) come before the ASDU and two (CS 16) after it, so its length
    // is the frame's less 9.
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(length, int32_t(bytes.size()) - 9);
    char checksum[32];
    // The checksum node shows the octet before 16H in upper-case hex followed by H.
    std::snprintf(checksum, sizeof checksum, "校验码=%XH", bytes[bytes.size() - 2]);
    EXPECT_STREQ(tree->GetChild(7)->GetText(), checksum);
    tree->Release();
    EXPECT_EQ(Encode(*command)[4], 0x64);

    CmdPtr link(m_master.CreateCmd(0, true));
    tree = link->Describe();
    ASSERT_EQ(tree->GetChildCount(), 5);
    EXPECT_STREQ(tree->GetChild(0)->GetName(), "10H");
    tree->GetSpan(&offset, &length);
    EXPECT_EQ(length, 6);
    tree->Release();
}

TEST(MasterObject, NamesTheImmediateCommandsAndHandsOutTheGroupNode)
{
    CZel101Master master;
    const std::vector<std::string> names = {"总召唤", "时钟同步", "测试命令", "复位进程命令", "组召唤"};
    for (uint32_t type = 0; type < names.size(); ++type) {
        // Preset to a non-null value so the test sees GetCmdName write null for the types that
        // hand out no node.
        IParam* param = reinterpret_cast<IParam*>(&master);  // must be overwritten
        EXPECT_EQ(master.GetCmdName(type, &param), names[type]);
        if (type == 4) {
            // Only type 4 hands out a node, a GroupCallAction the caller must Release.
            ASSERT_NE(dynamic_cast<GroupCallAction*>(param), nullptr);
            param->Release();
        } else {
            EXPECT_EQ(param, nullptr);
        }
        // A null out-pointer is accepted and the name is still returned.
        EXPECT_EQ(master.GetCmdName(type, nullptr), names[type]);
    }
    IParam* untouched = nullptr;
    // Type 5 is past the five immediate commands: no name, and the out-pointer is left as it was.
    EXPECT_EQ(master.GetCmdName(5, &untouched), nullptr);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(master.GetKind(), kProtocolMaster);
}

// The nodes of a tree as "name/tag" lines, depth first, for comparison by position.
void Dump(IParam* node, const std::string& indent, std::vector<std::string>& lines)
{
    // The option list ends at an entry whose text is null; each entry before it is appended as "
    // key:text", and each tree level adds one space of indent.
    const NameEntry* options = node->GetOptions();
    std::string line = indent + node->GetName() + "/" + std::to_string(node->GetValueRef()->m_tag);
    for (; options != nullptr && options->m_text != nullptr; ++options)
        line += " " + std::to_string(options->m_key) + ":" + options->m_text;
    lines.push_back(line);
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        Dump(node->GetChild(i), indent + " ", lines);
}

TEST(MasterObject, SettingsTreesKeepTheirNodeOrderAndBindings)
{
    CZel101Master master;
    IParam* tree = master.CreateParam();
    std::vector<std::string> lines;
    Dump(tree, "", lines);
    tree->Release();
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[0], "通讯参数定义/0");
    EXPECT_EQ(lines[1], " 端口定义/0");
    // The protocol group is compared from the end, so the port group's nodes in between are not
    // pinned by this test.
    const std::vector<std::string> protocol(lines.end() - 8, lines.end());
    EXPECT_EQ(protocol, (std::vector<std::string>{
                            " 协议定义/0",
                            "  平衡模式?/1",
                            "  发送间隔(毫秒)/9",
                            "  长期不响应间隔(秒)/9",
                            "  链路地址长度/6 1:1字节 2:2字节",
                            "  公共地址长度/6 1:1字节 2:2字节",
                            "  传送原因长度/6 1:1字节 2:2字节",
                            "  信息体地址长度/6 1:1字节 2:2字节 3:3字节",
                        }));

    // The device is not committed; only its tree and default periods are read.
    IDevice* device = master.NewDevice();
    tree = device->CreateParam();
    lines.clear();
    Dump(tree, "", lines);
    tree->Release();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "终端定义/0", " 终端名称/12", " 链路地址/9", " 公共地址/9", " 周期定义/0",
                         "  时钟同步周期(分钟)/9", "  组召唤周期(分钟)/9", "  心跳测试周期(秒)/9",
                         "  总召唤周期(分钟)/9", " 遥测定义/0", "  起始地址/9", "  数量/9", " 遥信定义/0",
                         "  起始地址/9", "  数量/9", " 遥控定义/0", "  起始地址/9", "  数量/9",
                     }));
    auto* held = static_cast<CZel101MDev*>(device);
    // The defaults match DevicePeriods in the harness: 10 min, 20 min, 30 s and 15 min.
    EXPECT_EQ(held->GetClockSyncPeriod(), 10u);
    EXPECT_EQ(held->GetGroupCallPeriod(), 20u);
    EXPECT_EQ(held->GetHeartbeatPeriod(), 30u);
    EXPECT_EQ(held->GetGeneralCallPeriod(), 15u);
}

TEST(MasterObject, NewDevicesAreNumberedAndAddressedAfterTheLastOne)
{
    CZel101Master master;
    IDevice* first = master.NewDevice();
    EXPECT_STREQ(first->GetName(), "Dev0");
    EXPECT_EQ(static_cast<CZel101MDev*>(first)->GetLinkAddress(), 1u);
    EXPECT_EQ(static_cast<CZel101MDev*>(first)->GetCommonAddress(), 1u);
    ASSERT_TRUE(master.CommitNewDevice());
    // The second device is numbered and addressed after the committed first one but is never
    // committed, so the master still holds one device.
    IDevice* second = master.NewDevice();
    EXPECT_STREQ(second->GetName(), "Dev1");
    EXPECT_EQ(static_cast<CZel101MDev*>(second)->GetLinkAddress(), 2u);
    EXPECT_EQ(static_cast<CZel101MDev*>(second)->GetCommonAddress(), 2u);
    // The master hears of no device it was not given.
    EXPECT_EQ(master.FindOrCreateDevice(9, 9), nullptr);
    EXPECT_EQ(master.GetDeviceCount(), 1);
    EXPECT_EQ(master.FindOrCreateDevice(1, 1), first);
}

// The environment is registered during static initialisation, before main runs the tests; gtest
// takes ownership of it.
testing::Environment* const kTshark = testing::AddGlobalTestEnvironment(new CTsharkEnvironment);

}  // namespace

// The IEC 104 protocol base through the host's interfaces: station settings and
// creation, frame analysis with its point updates, the two filters, and stations heard
// or retired.

#include "tests/common/boundvalues.h"
#include "tests/framework/recording_callback.h"
#include "framework/info.h"
#include "tests/zel104/zel104test.h"
#include "zel104/protocol/zel104protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zel104test;

namespace {

// The protocol base with a role's kind and nothing to start.
class CBareRole : public Zel104::CZel104Protocol {
public:
    // Takes its kind from the constructor, has no settings tree, and does nothing on start or
    // stop, so only the base class logic is tested.
    explicit CBareRole(ProtocolKind kind) : m_kind(kind) {}
    ProtocolKind GetKind() override { return m_kind; }
    IParam* CreateParam() override { return nullptr; }

protected:
    bool OnStart() override { return true; }
    void OnStop() override {}

private:
    ProtocolKind m_kind;
};

struct ReleaseRole {
    void operator()(IProtocol* role) const { role->Release(); }
};
using RolePtr = std::unique_ptr<IProtocol, ReleaseRole>;

RolePtr MakeRole(ProtocolKind kind)
{
    return RolePtr(new CBareRole(kind));
}

struct ReleaseTree {
    void operator()(IParam* tree) const { tree->Release(); }
};
using TreePtr = std::unique_ptr<IParam, ReleaseTree>;

// A common address of 0 keeps the address NewDevice proposed. Otherwise child 1 of the station
// tree, the common address, is overwritten. Returns nullptr when the commit is refused.
IDevice* AddStation(IProtocol& role, uint32_t commonAddress = 0)
{
    IDevice* device = role.NewDevice();
    if (commonAddress != 0) {
        TreePtr tree(device->CreateParam());
        *static_cast<uint32_t*>(tree->GetChild(1)->GetValueRef()->m_target) = commonAddress;
    }
    return role.CommitNewDevice() ? device : nullptr;
}

double Value(IDevice* station, int32_t kind, int32_t index)
{
    const Variant value = station->GetInfoMgr(kind)->GetInfo(index)->GetValue();
    double out = 0;
    EXPECT_EQ(value.ToDouble(out), VarResult::Ok);
    return out;
}

// Each line reads name/type/size, indented by depth. The name field's size is sizeof(std::string).
TEST(Zel104Station, SettingsTreeKeepsItsOrderBindingsAndDefaults)
{
    RolePtr role = MakeRole(kProtocolMaster);
    IDevice* station = role->NewDevice();
    const auto str = std::to_string(sizeof(std::string));
    EXPECT_EQ(SettingsLines(station->CreateParam()),
              (std::vector<std::string>{
                  "终端定义/0/0", " 终端名称/12/" + str, " 公共地址/9/4", " 周期定义/0/0",
                  "  时钟同步周期(分钟)/9/4", "  组召唤周期(分钟)/9/4", "  总召唤周期(分钟)/9/4",
                  " 遥测定义/0/0", "  起始地址/9/4", "  数量/9/4", " 遥信定义/0/0", "  起始地址/9/4",
                  "  数量/9/4", " 遥控定义/0/0", "  起始地址/9/4", "  数量/9/4",
              }));
    TreePtr tree(station->CreateParam());
    // Default start address and count for the Yc, Yx and Yk tables, in the same order as tree
    // children 3 to 5. The periods are the three children of child 2.
    const uint32_t defaults[][2] = {{0x4001, 256}, {1, 512}, {0x6001, 128}};
    const uint32_t periods[] = {10, 20, 15};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*static_cast<uint32_t*>(tree->GetChild(2)->GetChild(i)->GetValueRef()->m_target), periods[i]);
        IParam* group = tree->GetChild(3 + i);
        EXPECT_EQ(*static_cast<uint32_t*>(group->GetChild(0)->GetValueRef()->m_target), defaults[i][0]);
        EXPECT_EQ(*static_cast<uint32_t*>(group->GetChild(1)->GetValueRef()->m_target), defaults[i][1]);
        // The point tables have kinds kInfoYc, kInfoYc+1 and kInfoYc+2, and each is sized by its
        // default count. Kind 0 has no table.
        EXPECT_EQ(station->GetInfoMgr(kInfoYc + i)->GetCount(), int32_t(defaults[i][1]));
    }
    EXPECT_EQ(station->GetInfoMgr(0), nullptr);
}

// An uncommitted station proposes Dev0 and address 1. After stations 7 and 1 are committed, the
// next one is Dev2 at address 8, which is the highest address 7 plus 1.
TEST(Zel104Station, NewStationsAreNumberedAboveTheHighestCommonAddress)
{
    RolePtr role = MakeRole(kProtocolSlave);
    IDevice* first = role->NewDevice();
    EXPECT_STREQ(first->GetName(), "Dev0");
    EXPECT_EQ(first->GetAddress(), 1);
    ASSERT_NE(AddStation(*role, 7), nullptr);
    ASSERT_NE(AddStation(*role, 1), nullptr);
    IDevice* third = role->NewDevice();
    EXPECT_STREQ(third->GetName(), "Dev2");
    EXPECT_EQ(third->GetAddress(), 8);
    // A second station with a common address in use is refused.
    EXPECT_EQ(AddStation(*role, 7), nullptr);
    EXPECT_EQ(role->GetDeviceCount(), 2);
}

// Applying a Yx start of 100 and a count of 3 resizes the table to 3. Point 2 gets address 102,
// which is 100 + 2. The host is told of the change exactly once.
TEST(Zel104Station, ApplyResizesTheTablesAndTellsTheHost)
{
    RolePtr role = MakeRole(kProtocolMaster);
    CRecordingCallback callback;
    role->AddCallback(&callback);
    IDevice* station = AddStation(*role);
    const int before = callback.m_configChanges;
    {
        TreePtr tree(station->CreateParam());
        *static_cast<std::string*>(tree->GetChild(0)->GetValueRef()->m_target) = "北站";
        *static_cast<uint32_t*>(tree->GetChild(4)->GetChild(0)->GetValueRef()->m_target) = 100;
        *static_cast<uint32_t*>(tree->GetChild(4)->GetChild(1)->GetValueRef()->m_target) = 3;
    }
    station->ApplyParam();
    EXPECT_STREQ(station->GetName(), "北站");
    EXPECT_EQ(station->GetInfoMgr(kInfoYx)->GetCount(), 3);
    Variant address;
    ASSERT_TRUE(station->GetInfoMgr(kInfoYx)->GetInfo(2)->GetProperty(kPropInfoAddress, &address));
    EXPECT_EQ(address.GetUInt(), 102u);
    EXPECT_EQ(callback.m_configChanges, before + 1);
    role->RemoveCallback(&callback);
}

// With describe set, the root name gives the frame kind or why it is broken. The cases are a short
// read of 3 octets, start octet 0x10, and a declared length of 2, below the control field's 4.
TEST(Zel104Analyse, DescribesFramesAndNamesBrokenOnes)
{
    RolePtr role = MakeRole(kProtocolMaster);
    struct Case {
        Bytes bytes;
        const char* root;
    } cases[] = {
        {{0x68, 0x04, 0x07, 0x00, 0x00, 0x00}, "启动命令的U格式"},
        {{0x68, 0x04, 0x07}, "短帧(缺失:控制域2)"},
        {{0x68, 0x04, 0x01, 0x00, 0x02, 0x00}, "S格式"},
        {{0x10, 0x04}, "启动字符错"},
        {{0x68, 0x02, 0x07, 0x00}, "无效长度"},
    };
    for (const Case& c : cases) {
        CDataNode record = RecordOf(c.bytes);
        TreePtr tree(role->AnalyseFrame(kAnalyseDescribe, &record));
        ASSERT_NE(tree, nullptr) << c.root;
        EXPECT_STREQ(tree->GetName(), c.root);
    }
    // An empty record, a null record, and mode 0 (neither describe nor apply) all yield no tree.
    CDataNode empty;
    EXPECT_EQ(role->AnalyseFrame(kAnalyseDescribe, &empty), nullptr);
    EXPECT_EQ(role->AnalyseFrame(kAnalyseDescribe, nullptr), nullptr);
    CDataNode record = RecordOf(IApdu(FloatAsdu(1, 0x4001, 1.5f)));
    EXPECT_EQ(role->AnalyseFrame(0, &record), nullptr);
}

// The tree outlives the call, its frame and the frame's ASDU objects: every value it binds
// is read afterwards, and is the octet it spans.
TEST(Zel104Analyse, TreesBindOnlyWhatTheyOwn)
{
    RolePtr role = MakeRole(kProtocolMonitor);
    const std::vector<Bytes> frames = {
        IApdu(FloatAsdu(1, 0x4001, 1.5f), 300, 7),
        IApdu(SinglePointAsdu(5, 4, true)),
        IApdu(SinglePointAsdu(2, 0x0102, false, 20), 2, 1),
        {0x68, 0x04, 0x01, 0x00, 0x0A, 0x00},
        {0x68, 0x04, 0x43, 0x00, 0x00, 0x00},
    };
    for (const Bytes& bytes : frames) {
        TreePtr tree;
        {
            CDataNode record = RecordOf(bytes);
            tree.reset(role->AnalyseFrame(kAnalyseDescribe, &record));
        }
        ASSERT_NE(tree, nullptr);
        EXPECT_GE(BoundValues::ReadAll(tree.get(), bytes), 4);
    }
}

// The float at 0x4003 reaches only station 2, at index 2 (0x4003 − 0x4001). The single point at
// address 5 reaches station 1 at index 4. Describe and apply together still return a tree.
TEST(Zel104Analyse, AppliedFramesUpdateThePointsOfTheirStationOnly)
{
    RolePtr role = MakeRole(kProtocolMaster);
    IDevice* one = AddStation(*role, 1);
    IDevice* two = AddStation(*role, 2);
    CDataNode measured = RecordOf(IApdu(FloatAsdu(2, 0x4003, 12.5f)));
    EXPECT_EQ(role->AnalyseFrame(kAnalyseApply, &measured), nullptr);
    EXPECT_DOUBLE_EQ(Value(two, kInfoYc, 2), 12.5);
    EXPECT_DOUBLE_EQ(Value(one, kInfoYc, 2), 0.0);
    CDataNode state = RecordOf(IApdu(SinglePointAsdu(1, 5, true)));
    TreePtr tree(role->AnalyseFrame(kAnalyseDescribe | kAnalyseApply, &state));
    EXPECT_NE(tree, nullptr);
    EXPECT_DOUBLE_EQ(Value(one, kInfoYx, 4), 1.0);
    // An unknown common address, a broken frame and a short ASDU change nothing and
    // create no station.
    const Bytes ignored[] = {
        IApdu(FloatAsdu(9, 0x4001, 3.0f)),
        {0x68, 0x10, 0x00, 0x00, 0x00, 0x00, 13, 1},
        IApdu({13, 1, 3}),
    };
    for (const Bytes& bytes : ignored) {
        CDataNode record = RecordOf(bytes);
        role->AnalyseFrame(kAnalyseApply, &record);
    }
    EXPECT_EQ(role->GetDeviceCount(), 2);
    EXPECT_DOUBLE_EQ(Value(one, kInfoYc, 0), 0.0);
}

// A monitor creates one station for each new common address, named Dev-<address>. Repeats reuse
// that station, so the host hears two config changes. Station 5's float at 0x4001 sets index 0 to
// 5.0.
TEST(Zel104Analyse, MonitorHearsStationsByCommonAddress)
{
    RolePtr role = MakeRole(kProtocolMonitor);
    CRecordingCallback callback;
    role->AddCallback(&callback);
    for (uint16_t address : {1, 5, 1, 5}) {
        CDataNode record = RecordOf(IApdu(FloatAsdu(address, 0x4001, float(address))));
        role->AnalyseFrame(kAnalyseApply, &record);
    }
    ASSERT_EQ(role->GetDeviceCount(), 2);
    EXPECT_STREQ(role->GetDevice(0)->GetName(), "Dev-1");
    EXPECT_STREQ(role->GetDevice(1)->GetName(), "Dev-5");
    EXPECT_EQ(role->GetDevice(1)->GetAddress(), 5);
    EXPECT_DOUBLE_EQ(Value(role->GetDevice(1), kInfoYc, 0), 5.0);
    EXPECT_EQ(callback.m_configChanges, 2);
    role->RemoveCallback(&callback);
}

TEST(Zel104Filters, RootsAndExtractionOverOneApdu)
{
    RolePtr role = MakeRole(kProtocolMonitor);
    // Only filter ids 0 and 1 exist.
    EXPECT_EQ(role->CreateFilter(2), nullptr);
    IFilter* asdu = role->CreateFilter(0);
    IFilter* info = role->CreateFilter(1);
    ASSERT_NE(asdu, nullptr);
    ASSERT_NE(info, nullptr);
    TreePtr asduTree(asdu->CreateParam());
    TreePtr infoTree(info->CreateParam());
    EXPECT_STREQ(asduTree->GetName(), "104asdu");
    EXPECT_STREQ(asduTree->GetText(), "IEC60870-5-104-asdu");
    EXPECT_STREQ(infoTree->GetName(), "104asdu_info");
    EXPECT_STREQ(infoTree->GetText(), "IEC60870-5-104-asdu");

    Bytes bytes = IApdu(FloatAsdu(0x0102, 0x4005, 2.0f, 20));
    // Octet 8 is the cause of transmission, after the six APCI octets, the type and the VSQ. 0x40
    // is its P/N bit, and octet 9 is the originator address.
    bytes[8] |= 0x40;  // P/N
    bytes[9] = 7;      // originator
    CDataNode frame = RecordOf(bytes);
    ASSERT_NE(asdu->Extract(&frame), 0);
    const char* names[] = {"type", "address", "cause", "oa", "pn", "test", "sq", "count"};
    // Type 13 is a short float measurement. The cause stays 20 because the P/N bit is reported on
    // its own.
    const uint32_t expected[] = {13, 0x0102, 20, 7, 1, 0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(asduTree->GetChild(i)->GetName(), names[i]);
        EXPECT_EQ(*static_cast<uint32_t*>(asduTree->GetChild(i)->GetValueRef()->m_target), expected[i]) << names[i];
    }
    ASSERT_NE(info->Extract(&frame), 0);
    const auto& addresses = *static_cast<std::vector<uint32_t>*>(infoTree->GetChild(0)->GetValueRef()->m_target);
    const auto& values = *static_cast<std::vector<double>*>(infoTree->GetChild(1)->GetValueRef()->m_target);
    EXPECT_EQ(addresses, std::vector<uint32_t>{0x4005});
    EXPECT_EQ(values, std::vector<double>{2.0});

    // U and S frames, broken and partial APDUs carry no ASDU.
    const Bytes none[] = {{0x68, 0x04, 0x43, 0x00, 0x00, 0x00}, {0x68, 0x04, 0x01, 0x00, 0x02, 0x00},
                          {0x68, 0x0E, 0x00, 0x00}, {0x69, 0x04, 0x43, 0x00, 0x00, 0x00}};
    for (const Bytes& b : none) {
        CDataNode node = RecordOf(b);
        EXPECT_EQ(asdu->Extract(&node), 0);
        EXPECT_EQ(info->Extract(&node), 0);
    }
    asdu->Release();
    info->Release();
}

// The filter reads the field lengths from the config at each Extract, so lengths set after the
// filter was created still apply. Here the common address 9 sits at the octet after the one-octet
// cause.
TEST(Zel104Filters, LengthsAreReadAtEachExtraction)
{
    RolePtr role = MakeRole(kProtocolMonitor);
    IFilter* filter = role->CreateFilter(0);
    TreePtr tree(filter->CreateParam());
    // One-octet cause and common address, two-octet object address.
    const Bytes shortFields = IApdu({100, 1, 6, 9, 0, 0, 20});
    auto& config = static_cast<Zel104::CZel104Protocol*>(role.get())->GetConfig();
    config.m_causeLength = 1;
    config.m_commonAddressLength = 1;
    config.m_infoAddressLength = 2;
    CDataNode frame = RecordOf(shortFields);
    ASSERT_NE(filter->Extract(&frame), 0);
    EXPECT_EQ(*static_cast<uint32_t*>(tree->GetChild(1)->GetValueRef()->m_target), 9u);
    EXPECT_EQ(*static_cast<uint32_t*>(tree->GetChild(0)->GetValueRef()->m_target), 100u);
    filter->Release();
}

// After a station is removed, the walk that was on it ends and a fresh walk starts at the next
// station. The removed object stays readable. Removing it again fails, and a master does not
// recreate it when frames for its address arrive.
TEST(Zel104Station, RemovedStationsLeaveTheWalkAndLiveOn)
{
    RolePtr role = MakeRole(kProtocolMaster);
    auto& manager = static_cast<Zel104::CZel104Protocol*>(role.get())->GetDeviceMgr();
    IDevice* one = AddStation(*role, 1);
    IDevice* two = AddStation(*role, 2);
    Zel104::CZel104Dev* current = manager.NextDevice(nullptr);
    EXPECT_EQ(current, one);
    EXPECT_TRUE(role->RemoveDevice(one));
    // The walk starts again at the first; the removed station stays readable.
    EXPECT_EQ(manager.NextDevice(current), nullptr);
    EXPECT_EQ(manager.NextDevice(nullptr), two);
    EXPECT_EQ(one->GetAddress(), 1);
    EXPECT_FALSE(role->RemoveDevice(one));
    CDataNode record = RecordOf(IApdu(FloatAsdu(1, 0x4001, 1.0f)));
    role->AnalyseFrame(kAnalyseApply, &record);
    EXPECT_EQ(role->GetDeviceCount(), 1);
}

}  // namespace

// Bindings into the stack of a call that returned are caught too.
extern "C" const char* __asan_default_options()
{
    // Makes AddressSanitizer report reads through pointers into stack frames that have already
    // returned.
    return "detect_stack_use_after_return=1";
}

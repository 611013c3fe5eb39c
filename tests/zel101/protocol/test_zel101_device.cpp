// IEC 101 devices: the settings tree, two-step creation, the device manager, the point
// tables with their information object addresses, and removal while the object lives.

#include "framework/texts.h"
#include "tests/framework/recording_callback.h"
#include "tests/common/treedump.h"
#include "tests/common/zel101roles.h"
#include "zel101/frame/texts101.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zel101test;
using Zel101::CZel101Dev;

namespace {

using TreePtr = std::unique_ptr<IParam, TreeDeleter>;

// The node at a path of names below root, or null.
IParam* Find(IParam* root, std::initializer_list<const char*> path)
{
    // Walks the path one name per level, scanning every child and keeping the last one whose name
    // matches, so a repeated name resolves to the later node. Once a level has no match, node
    // becomes null, the inner loop's null check skips all further scans, and the result is null.
    IParam* node = root;
    for (const char* name : path) {
        IParam* next = nullptr;
        for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i) {
            if (std::string(node->GetChild(i)->GetName()) == name)
                next = node->GetChild(i);
        }
        node = next;
    }
    return node;
}

// Writes a value through the binding of a settings node, as the host's property grid does.
template <class T>
void Write(IDevice* device, std::initializer_list<const char*> path, const T& value)
{
    // The tree is built fresh from the device and freed by TreeDeleter when Write returns. The
    // value stays in the device because the binding's target outlives the tree: ApplyParam and
    // later trees see the write.
    TreePtr tree(device->CreateParam());
    IParam* node = Find(tree.get(), path);
    ASSERT_NE(node, nullptr);
    ParamValue* binding = node->GetValueRef();
    // Only widths are compared, so an int32_t fits a 4-byte uint32_t node, while a std::string on
    // such a node fails here before the untyped target is cast. An ASSERT in a void helper records
    // the failure but only returns from Write, not from the calling test.
    ASSERT_EQ(binding->m_size, int32_t(sizeof(T)));
    *static_cast<T*>(binding->m_target) = value;
}

// Lists each point's number (GetAddress) in table order, so a whole table can be compared with one
// expected vector.
std::vector<int32_t> Numbers(IInfoMgr* mgr)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < mgr->GetCount(); ++i)
        numbers.push_back(mgr->GetInfo(i)->GetAddress());
    return numbers;
}

// EXPECT rather than ASSERT is used because fatal assertions need a function returning void, and
// this one returns the address.
uint32_t InfoAddress(IInfo* point)
{
    Variant out;
    EXPECT_TRUE(point->GetProperty(kPropInfoAddress, &out));
    return uint32_t(out.GetUInt());
}

// Each test gets a new master role with a recording callback attached for the test's length; tests
// read the notification counts m_configChanges and m_lastInfo from it.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override { m_role->AddCallback(&m_callback); }
    // m_callback is declared after m_role, so it is destroyed first; detaching it here keeps the
    // role from holding a destroyed callback while the role is released.
    void TearDown() override { m_role->RemoveCallback(&m_callback); }

    // Makes, optionally re-addresses and commits a device; false when the commit failed.
    bool Commit(uint32_t linkAddress = 0)
    {
        // NewDevice only makes the pending device, and it joins the list at CommitNewDevice. A
        // linkAddress of 0 keeps the link address that NewDevice picked.
        IDevice* device = m_role->NewDevice();
        if (linkAddress != 0)
            Write(device, {Zel101::Text::kDeviceLinkAddress}, linkAddress);
        return m_role->CommitNewDevice();
    }

    RolePtr<> m_role = MakeRole(kProtocolMaster);
    CRecordingCallback m_callback;
};

} // namespace

// Trace: the first device is Dev0 with link and common address 1, and commits follow at 1, 5 and
// 2. The next is Dev3, after the three committed devices, and gets 6, one above the largest link
// address 5 rather than above the last one, 2. Three config changes come from the three commits;
// NewDevice alone raises none.
TEST_F(DeviceTest, NewDevicesAreNamedByCountAndAddressedAboveTheLargestLinkAddress)
{
    IDevice* first = m_role->NewDevice();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "Dev0");
    EXPECT_EQ(first->GetAddress(), 1);
    EXPECT_EQ(static_cast<CZel101Dev*>(first)->GetCommonAddress(), 1u);
    ASSERT_TRUE(m_role->CommitNewDevice());
    ASSERT_TRUE(Commit(5));
    ASSERT_TRUE(Commit(2));
    IDevice* next = m_role->NewDevice();
    EXPECT_STREQ(next->GetName(), "Dev3");
    EXPECT_EQ(next->GetAddress(), 6);
    EXPECT_EQ(static_cast<CZel101Dev*>(next)->GetCommonAddress(), 6u);
    EXPECT_EQ(m_role->GetDeviceCount(), 3);
    EXPECT_EQ(m_callback.m_configChanges, 3);
}

// The first pending device is dropped, and nothing is listed until the commit. GetDevice returns
// null for indexes outside the list on either side, 1 and -1 here.
TEST_F(DeviceTest, ASecondNewDeviceReplacesThePendingOne)
{
    m_role->NewDevice();
    IDevice* second = m_role->NewDevice();
    EXPECT_EQ(m_role->GetDeviceCount(), 0);
    ASSERT_TRUE(m_role->CommitNewDevice());
    EXPECT_EQ(m_role->GetDevice(0), second);
    EXPECT_EQ(m_role->GetDevice(1), nullptr);
    EXPECT_EQ(m_role->GetDevice(-1), nullptr);
}

// A commit with nothing pending fails with kNoPendingDevice. Next, a pending device set to link
// address 1 clashes with the committed first device, which took 1 by default. That fails with
// kDuplicateDevice, but the device stays pending, so after its address is rewritten to 9 the same
// object commits at index 1. Only the two successful commits count as config changes.
TEST_F(DeviceTest, RefusedCommitsLeaveTheReasonAndKeepThePendingDevice)
{
    EXPECT_FALSE(m_role->CommitNewDevice());
    EXPECT_STREQ(m_role->GetLastError(), FwText::kNoPendingDevice);
    ASSERT_TRUE(Commit());
    IDevice* pending = m_role->NewDevice();
    Write(pending, {Zel101::Text::kDeviceLinkAddress}, uint32_t(1));
    EXPECT_FALSE(m_role->CommitNewDevice());
    EXPECT_STREQ(m_role->GetLastError(), FwText::kDuplicateDevice);
    EXPECT_EQ(m_role->GetDeviceCount(), 1);
    Write(pending, {Zel101::Text::kDeviceLinkAddress}, uint32_t(9));
    EXPECT_TRUE(m_role->CommitNewDevice());
    EXPECT_EQ(m_role->GetDevice(1), pending);
    EXPECT_EQ(m_callback.m_configChanges, 2);
}

// RemoveDevice refuses null, this role's pending device and a device pending in another role. The
// change count is read just before the commit and the removal, so the +2 is one for each. After
// index 0 goes, the former pending device moves down to index 0.
TEST_F(DeviceTest, RemoveDeviceOnlyTakesDevicesOfTheList)
{
    ASSERT_TRUE(Commit());
    IDevice* pending = m_role->NewDevice();
    RolePtr<> other = MakeRole(kProtocolMaster);
    IDevice* foreign = other->NewDevice();
    EXPECT_FALSE(m_role->RemoveDevice(nullptr));
    EXPECT_FALSE(m_role->RemoveDevice(pending));
    EXPECT_FALSE(m_role->RemoveDevice(foreign));
    const int changes = m_callback.m_configChanges;
    EXPECT_TRUE(m_role->CommitNewDevice());
    EXPECT_TRUE(m_role->RemoveDevice(m_role->GetDevice(0)));
    EXPECT_EQ(m_role->GetDeviceCount(), 1);
    EXPECT_EQ(m_role->GetDevice(0), pending);
    EXPECT_EQ(m_callback.m_configChanges, changes + 2);
}

// A task or generator that still holds a removed device keeps using it safely; the
// device is freed when the protocol object is released (AddressSanitizer checks both).
TEST_F(DeviceTest, RemovedDeviceStaysUsableUntilTheProtocolIsReleased)
{
    // The point is taken from the device before removal. Afterwards it still updates, reaches the
    // callback as m_lastInfo and reports its full name as the device name plus "/" with its own
    // empty name, and the device keeps its 256-point kInfoYc table.
    ASSERT_TRUE(Commit());
    auto* device = static_cast<CZel101Dev*>(m_role->GetDevice(0));
    auto* point = static_cast<YCInfo*>(device->GetInfoMgr(kInfoYc)->GetInfo(3));
    ASSERT_TRUE(m_role->RemoveDevice(device));
    EXPECT_TRUE(point->UpdateValue(12.0, nullptr));
    EXPECT_EQ(point->GetFullName(), "Dev0/");
    EXPECT_EQ(device->GetInfoMgr(kInfoYc)->GetCount(), 256);
    EXPECT_EQ(m_callback.m_lastInfo, point);
}

// Kinds kInfoYc, kInfoYx and kInfoYk each give a manager whose kind echoes the request; 0 and 4
// give null. Every manager captions kPropInfoAddress with kCaptionInfoAddress, while property 21
// has no caption on the kInfoYk manager.
TEST_F(DeviceTest, InfoManagersByKind)
{
    IDevice* device = m_role->NewDevice();
    const struct {
        int32_t kind;
        const char* name;
    } cases[] = {{kInfoYc, "遥测"}, {kInfoYx, "遥信"}, {kInfoYk, "遥控"}, {0, nullptr}, {4, nullptr}};
    for (const auto& c : cases) {
        IInfoMgr* mgr = device->GetInfoMgr(c.kind);
        if (c.name == nullptr) {
            EXPECT_EQ(mgr, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(mgr, nullptr) << c.kind;
        EXPECT_STREQ(mgr->GetName(), c.name);
        EXPECT_EQ(mgr->GetKind(), c.kind);
        EXPECT_STREQ(mgr->GetPropertyCaption(kPropInfoAddress, nullptr), FwText::kCaptionInfoAddress);
    }
    EXPECT_EQ(device->GetInfoMgr(kInfoYk)->GetPropertyCaption(21, nullptr), nullptr);
}

// Defaults: 256, 512 and 128 points, numbered from 0, each with information object address
// firstAddress plus index (kInfoYc point 3 is 0x4004) and an empty name. Each is owned by the
// device even before it is committed.
TEST_F(DeviceTest, NewDeviceHasTheDefaultPointTables)
{
    IDevice* device = m_role->NewDevice();
    const struct {
        int32_t kind;
        int32_t count;
        uint32_t firstAddress;
    } cases[] = {{kInfoYc, 256, 0x4001}, {kInfoYx, 512, 1}, {kInfoYk, 128, 0x6001}};
    for (const auto& c : cases) {
        IInfoMgr* mgr = device->GetInfoMgr(c.kind);
        ASSERT_EQ(mgr->GetCount(), c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            IInfo* point = mgr->GetInfo(i);
            ASSERT_EQ(point->GetAddress(), i);
            ASSERT_EQ(InfoAddress(point), c.firstAddress + uint32_t(i));
            ASSERT_STREQ(point->GetName(), "");
            ASSERT_EQ(static_cast<CInfo*>(point)->GetOwner(), device);
        }
    }
}

// Project files store this tree by node position: names, order and tags are fixed.
TEST_F(DeviceTest, SettingsTreeShape)
{
    IDevice* device = m_role->NewDevice();
    TreePtr tree(device->CreateParam());
    std::string shape;
    // A lambda cannot name itself, so it is stored in a std::function captured by reference to
    // recurse into the children.
    const std::function<void(IParam*, int)> walk = [&](IParam* node, int depth) {
        shape += std::string(size_t(depth) * 2, ' ') + node->GetName() + " " +
                 std::to_string(node->GetValueRef()->m_tag) + "\n";
        for (int32_t i = 0; i < node->GetChildCount(); ++i)
            walk(node->GetChild(i), depth + 1);
    };
    walk(tree.get(), 0);
    EXPECT_EQ(shape, "终端定义 0\n"
                     "  终端名称 12\n"
                     "  链路地址 9\n"
                     "  公共地址 9\n"
                     "  起始点号 6\n"
                     "  遥测定义 0\n"
                     "    起始地址 9\n"
                     "    数量 9\n"
                     "  遥信定义 0\n"
                     "    起始地址 9\n"
                     "    数量 9\n"
                     "  遥控定义 0\n"
                     "    起始地址 9\n"
                     "    数量 9\n");
    EXPECT_EQ(*static_cast<std::string*>(Find(tree.get(), {"终端名称"})->GetValueRef()->m_target), "Dev0");
    EXPECT_EQ(*static_cast<uint32_t*>(Find(tree.get(), {"遥测定义", "起始地址"})->GetValueRef()->m_target), 0x4001u);
    EXPECT_EQ(*static_cast<uint32_t*>(Find(tree.get(), {"遥信定义", "数量"})->GetValueRef()->m_target), 512u);
    EXPECT_EQ(*static_cast<uint32_t*>(Find(tree.get(), {"遥控定义", "起始地址"})->GetValueRef()->m_target), 0x6001u);
}

// The writes only change bound values: table size, name and change count stay as they were until
// ApplyParam. ApplyParam then rebuilds the kInfoYc table as points 0..9 at 0x700..0x709 (0x700 +
// 9), leaves kInfoYx alone, renames the device and raises one change. A later SetName shows up in
// a fresh tree, so CreateParam reads the current name.
TEST_F(DeviceTest, EditedSettingsTakeEffectAtApplyParam)
{
    IDevice* device = m_role->NewDevice();
    Write(device, {"遥测定义", "数量"}, uint32_t(10));
    Write(device, {"遥测定义", "起始地址"}, uint32_t(0x700));
    Write(device, {"终端名称"}, std::string("变电站"));
    EXPECT_EQ(device->GetInfoMgr(kInfoYc)->GetCount(), 256);
    EXPECT_STREQ(device->GetName(), "Dev0");
    EXPECT_EQ(m_callback.m_configChanges, 0);
    device->ApplyParam();
    EXPECT_EQ(Numbers(device->GetInfoMgr(kInfoYc)), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(InfoAddress(device->GetInfoMgr(kInfoYc)->GetInfo(9)), 0x709u);
    EXPECT_EQ(device->GetInfoMgr(kInfoYx)->GetCount(), 512);
    EXPECT_STREQ(device->GetName(), "变电站");
    EXPECT_EQ(m_callback.m_configChanges, 1);
    device->SetName("站2");
    TreePtr tree(device->CreateParam());
    EXPECT_EQ(*static_cast<std::string*>(Find(tree.get(), {"终端名称"})->GetValueRef()->m_target), "站2");
}

// A first point number of 100 shifts the numbers of all three tables to 100..100+count-1. Sizes,
// names and information object addresses stay, so point 0 keeps its name and 0x4001.
TEST_F(DeviceTest, FirstPointNumberRenumbersAllTablesKeepingNamesAndAddresses)
{
    IDevice* device = m_role->NewDevice();
    device->GetInfoMgr(kInfoYc)->GetInfo(0)->SetName("母线电压");
    Write(device, {"起始点号"}, int32_t(100));
    device->ApplyParam();
    for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk}) {
        IInfoMgr* mgr = device->GetInfoMgr(kind);
        EXPECT_EQ(mgr->GetStartAddress(), 100);
        EXPECT_EQ(mgr->GetInfo(0)->GetAddress(), 100);
        EXPECT_EQ(mgr->GetInfo(mgr->GetCount() - 1)->GetAddress(), 100 + mgr->GetCount() - 1);
    }
    IInfo* first = device->GetInfoMgr(kInfoYc)->GetInfo(0);
    EXPECT_STREQ(first->GetName(), "母线电压");
    EXPECT_EQ(InfoAddress(first), 0x4001u);
    EXPECT_EQ(device->GetInfoMgr(kInfoYc)->GetCount(), 256);
}

// With a first point number of 100 a received address still finds its own point:
// number = first number + (address - first address).
TEST_F(DeviceTest, LookupByAddressHonoursTheFirstPointNumber)
{
    // Lookups add the offset from the first address to the first number: 0x4005 - 0x4001 = 4, plus
    // 100 gives 104, and 0x6003 gives 102. FindInfo(100) goes by number and reaches the point at
    // 0x4001. 0x6081 lies one past the 128 kInfoYk addresses 0x6001..0x6080, and 0 lies below
    // kInfoYx's first address 1, so both give null.
    auto* device = static_cast<CZel101Dev*>(m_role->NewDevice());
    Write(device, {"起始点号"}, int32_t(100));
    device->ApplyParam();
    CInfo* point = device->GetYcMgr().FindByInfoAddress(0x4005);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetAddress(), 104);
    EXPECT_EQ(InfoAddress(point), 0x4005u);
    EXPECT_EQ(InfoAddress(device->GetYcMgr().FindInfo(100)), 0x4001u);
    auto* yk = device->GetYkMgr().FindYkInfo(0x6003);
    ASSERT_NE(yk, nullptr);
    EXPECT_EQ(yk->GetAddress(), 102);
    EXPECT_EQ(yk->GetInfoAddress(), 0x6003u);
    EXPECT_EQ(device->GetYkMgr().FindYkInfo(0x6080 + 1), nullptr);
    EXPECT_EQ(device->GetYxMgr().FindByInfoAddress(0), nullptr);
}

// All three kinds find 0x4005 as point 4. Only a monitor adds points outside the table, numbered
// by their offset: 0x4200 - 0x4001 = 511, and 0x4000 gives -1. The count grows from 256 to 258;
// master and slave return null.
TEST(DeviceLookup, AddressesOutsideTheTableAreCreatedOnlyByAMonitor)
{
    for (ProtocolKind kind : {kProtocolMaster, kProtocolSlave, kProtocolMonitor}) {
        RolePtr<> role = MakeRole(kind);
        auto* device = static_cast<CZel101Dev*>(role->NewDevice());
        CInfo* inside = device->GetYcMgr().FindByInfoAddress(0x4005);
        ASSERT_NE(inside, nullptr);
        EXPECT_EQ(inside->GetAddress(), 4);
        CInfo* outside = device->GetYcMgr().FindByInfoAddress(0x4200);
        CInfo* below = device->GetYcMgr().FindByInfoAddress(0x4000);
        if (kind != kProtocolMonitor) {
            EXPECT_EQ(outside, nullptr);
            EXPECT_EQ(below, nullptr);
            continue;
        }
        ASSERT_NE(outside, nullptr);
        EXPECT_EQ(outside->GetAddress(), 511);
        EXPECT_EQ(InfoAddress(outside), 0x4200u);
        ASSERT_NE(below, nullptr);
        EXPECT_EQ(below->GetAddress(), -1);
        EXPECT_EQ(device->GetYcMgr().GetCount(), 258);
    }
}

// count is passed to Resize, sized is its expected result and expectedCount is the table size
// afterwards.
struct ResizeCase {
    const char* name;
    int32_t count;
    bool sized;
    int32_t expectedCount;
};

// Lets gtest show the case name in test names and failure output instead of raw bytes.
void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeTable : public testing::TestWithParam<ResizeCase> {};

// Resize rebuilds points numbered from 0 at 0x1000 upwards, and point 5 keeps its name and
// deadband when it survives. A refused count (negative or above kMaxCount) keeps the 256 points,
// yet the first address still becomes 0x1000, as the address loop checks for every case.
TEST_P(ResizeTable, SizesFromTheFirstNumberKeepingWhatStays)
{
    const ResizeCase& c = GetParam();
    RolePtr<> role = MakeRole(kProtocolMaster);
    auto* device = static_cast<CZel101Dev*>(role->NewDevice());
    Zel101::YcInfoMgr& mgr = device->GetYcMgr();
    mgr.GetInfo(5)->SetName("保留");
    const Variant band = Variant::FromR8(2.5);
    mgr.GetInfo(5)->SetProperty(kPropDeadband, &band);
    EXPECT_EQ(mgr.Resize(0x1000, c.count), c.sized);
    EXPECT_EQ(mgr.GetLastGap(), -1);
    ASSERT_EQ(mgr.GetCount(), c.expectedCount);
    EXPECT_EQ(mgr.GetFirstInfoAddress(), 0x1000u);
    for (int32_t i = 0; i < c.expectedCount; ++i) {
        ASSERT_EQ(mgr.GetInfo(i)->GetAddress(), i);
        ASSERT_EQ(InfoAddress(mgr.GetInfo(i)), 0x1000u + uint32_t(i));
    }
    if (c.expectedCount > 5) {
        EXPECT_STREQ(mgr.GetInfo(5)->GetName(), "保留");
        Variant out;
        mgr.GetInfo(5)->GetProperty(kPropDeadband, &out);
        EXPECT_EQ(out, band);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zel101, ResizeTable, testing::Values(
    ResizeCase{"Shrink", 10, true, 10},
    ResizeCase{"Grow", 300, true, 300},
    ResizeCase{"Empty", 0, true, 0},
    ResizeCase{"NegativeKeepsTheTable", -1, false, 256},
    ResizeCase{"HugeFailsCleanly", Zel101::YcInfoMgr::kMaxCount + 1, false, 256},
    ResizeCase{"HugestFailsCleanly", 0x7FFFFFFF, false, 256}));
// clang-format on

TEST_F(DeviceTest, HugeCountsFromTheTreeLeaveTheTablesAsTheyWere)
{
    // Counts of 0xFFFFFFFF and 0x80000000 leave their tables at 256 and 512, while the valid 3 for
    // kInfoYk is applied in the same ApplyParam, which raises one change.
    IDevice* device = m_role->NewDevice();
    Write(device, {"遥测定义", "数量"}, uint32_t(0xFFFFFFFF));
    Write(device, {"遥信定义", "数量"}, uint32_t(0x80000000));
    Write(device, {"遥控定义", "数量"}, uint32_t(3));
    device->ApplyParam();
    EXPECT_EQ(device->GetInfoMgr(kInfoYc)->GetCount(), 256);
    EXPECT_EQ(device->GetInfoMgr(kInfoYx)->GetCount(), 512);
    EXPECT_EQ(device->GetInfoMgr(kInfoYk)->GetCount(), 3);
    EXPECT_EQ(m_callback.m_configChanges, 1);
}

// Points cut off by a shrinking table stay usable by whoever holds them.
TEST_F(DeviceTest, PointsCutOffByAShrinkingTableStayUsable)
{
    // Point 400 is held before kInfoYx shrinks to 10. It still accepts updates and keeps number
    // 400.
    IDevice* device = m_role->NewDevice();
    auto* held = static_cast<YXInfo*>(device->GetInfoMgr(kInfoYx)->GetInfo(400));
    Write(device, {"遥信定义", "数量"}, uint32_t(10));
    device->ApplyParam();
    EXPECT_EQ(device->GetInfoMgr(kInfoYx)->GetCount(), 10);
    EXPECT_TRUE(held->UpdateValue(true, true, nullptr, true));
    EXPECT_EQ(held->GetAddress(), 400);
}

TEST(DeviceMonitor, FramesOfAnUnknownStationCreateItsDevice)
{
    // The monitor creates a device for an unknown link address 3, named "Dev-" plus the common
    // address 7, with default tables and one change. A second call with link address 3 and common
    // address 99 returns the same device without adding one, so the match goes by link address. A
    // master creates nothing.
    RolePtr<> monitor = MakeRole(kProtocolMonitor);
    CRecordingCallback callback;
    monitor->AddCallback(&callback);
    CZel101Dev* device = monitor->FindOrCreateDevice(3, 7);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->GetName(), "Dev-7");
    EXPECT_EQ(device->GetAddress(), 3);
    EXPECT_EQ(device->GetCommonAddress(), 7u);
    EXPECT_EQ(device->GetInfoMgr(kInfoYx)->GetCount(), 512);
    EXPECT_EQ(callback.m_configChanges, 1);
    EXPECT_EQ(monitor->FindOrCreateDevice(3, 99), device);
    EXPECT_EQ(monitor->GetDeviceCount(), 1);
    monitor->RemoveCallback(&callback);

    RolePtr<> master = MakeRole(kProtocolMaster);
    EXPECT_EQ(master->FindOrCreateDevice(3, 7), nullptr);
    EXPECT_EQ(master->GetDeviceCount(), 0);
}

// NextDevice(nullptr) starts the walk and each call returns the following device in commit order,
// 4, 8, 2, not sorted. The fourth call returns null, counted by the comma expression before the
// null test. A pending device is not in the list, so NextDevice gives null for it.
TEST_F(DeviceTest, NextDeviceWalksTheListOnce)
{
    for (uint32_t address : {4u, 8u, 2u})
        ASSERT_TRUE(Commit(address));
    auto& mgr = m_role->GetDeviceMgr();
    std::vector<int32_t> walked;
    int calls = 0;
    for (CZel101Dev* device = mgr.NextDevice(nullptr); ++calls, device != nullptr; device = mgr.NextDevice(device))
        walked.push_back(device->GetAddress());
    EXPECT_EQ(walked, (std::vector<int32_t>{4, 8, 2}));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(mgr.NextDevice(static_cast<CZel101Dev*>(m_role->NewDevice())), nullptr);
}

// Point managers: the sorted table, renumbering, lookups, the gap status and the points
// that leave the table while the protocol object lives.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "framework/texts.h"
#include "tests/framework/pointfakes.h"
#include "tests/framework/recording_callback.h"

using namespace pointtest;

namespace {

// Collects the addresses in table order by walking indices 0 to GetCount()-1.
std::vector<int32_t> Numbers(IInfoMgr& mgr)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < mgr.GetCount(); ++i)
        numbers.push_back(mgr.GetInfo(i)->GetAddress());
    return numbers;
}

// Members initialise in declaration order: the role first, then a device built on it, then a
// reference to that device's telemetry manager. TearDown destroys the device before releasing the
// role.
class InfoMgrTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with points 0, 1, 2 and 3.
        for (int32_t number : {0, 1, 2, 3})
            m_device->m_yc.GetOrCreateInfo(number);
    }
    void TearDown() override
    {
        m_device.reset();
        m_role->Release();
    }

    CFakeRole* m_role = new CFakeRole(kProtocolMaster);
    std::unique_ptr<CFakeDevice> m_device = std::make_unique<CFakeDevice>(m_role);
    TInfoMgr<YCInfo>& m_mgr = m_device->m_yc;
};

} // namespace

TEST_F(InfoMgrTest, NameKindAndCaptions)
{
    EXPECT_STREQ(m_mgr.GetName(), "遥测");
    EXPECT_EQ(m_mgr.GetKind(), kInfoYc);
    EXPECT_EQ(m_device->m_yx.GetKind(), kInfoYx);
    EXPECT_EQ(m_device->m_yk.GetKind(), kInfoYk);
    int32_t width = 100;
    EXPECT_STREQ(m_device->m_yx.GetPropertyCaption(25, &width), FwText::kCaptionOpenAlarm);
    // The caption call also writes the column width through the pointer, replacing 100 with 80.
    EXPECT_EQ(width, 80);
    EXPECT_EQ(m_device->m_yk.GetPropertyCaption(21, &width), nullptr);
}

TEST_F(InfoMgrTest, CreatedPointsKeepTheOrderAndBelongToTheDevice)
{
    IInfo* far = m_mgr.GetOrCreateInfo(1000);
    IInfo* low = m_mgr.GetOrCreateInfo(-5);
    // Points stay sorted by address whatever the creation order: -5 goes in front and 1000 at the
    // end.
    EXPECT_EQ(Numbers(m_mgr), (std::vector<int32_t>{-5, 0, 1, 2, 3, 1000}));
    // Asking again for an existing address returns the same point, so the count stays 6.
    EXPECT_EQ(m_mgr.GetOrCreateInfo(1000), far);
    EXPECT_EQ(m_mgr.GetCount(), 6);
    EXPECT_STREQ(low->GetName(), "");
    EXPECT_EQ(static_cast<CInfo*>(far)->GetOwner(), m_device.get());
    // After -5 was added, address 2 sits at index 3.
    EXPECT_EQ(m_mgr.FindInfo(2), m_mgr.GetInfo(3));
    EXPECT_EQ(m_mgr.FindInfo(4), nullptr);
}

TEST_F(InfoMgrTest, GapStatusOfTheLastLookupByIndex)
{
    m_mgr.GetOrCreateInfo(1000);
    const struct {
        int32_t index;
        bool found;
        int32_t gap;
    } cases[] = {{0, true, 0}, {3, true, 0}, {4, true, 1}, {5, false, -1}, {-1, false, -1}, {1, true, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(m_mgr.GetInfo(c.index) != nullptr, c.found) << c.index;
        EXPECT_EQ(m_mgr.GetLastGap(), c.gap) << c.index;
    }
}

TEST_F(InfoMgrTest, SetStartAddressMovesEveryPointBySameOffset)
{
    m_mgr.GetOrCreateInfo(10);
    m_mgr.SetStartAddress(100);
    EXPECT_EQ(m_mgr.GetStartAddress(), 100);
    // Every point moves by the same offset, new start minus old: 100 - 0 = 100 turns 10 into 110,
    // then -2 - 100 = -102 turns 110 into 8.
    EXPECT_EQ(Numbers(m_mgr), (std::vector<int32_t>{100, 101, 102, 103, 110}));
    m_mgr.SetStartAddress(-2);
    EXPECT_EQ(Numbers(m_mgr), (std::vector<int32_t>{-2, -1, 0, 1, 8}));
}

TEST_F(InfoMgrTest, SetStartAddressThatWouldOverflowANumberChangesNothing)
{
    m_mgr.GetOrCreateInfo(std::numeric_limits<int32_t>::max() - 2);
    // Moving max-2 by 10 would pass the int32_t maximum, so nothing moves and the start stays 0.
    m_mgr.SetStartAddress(10);
    EXPECT_EQ(m_mgr.GetStartAddress(), 0);
    EXPECT_EQ(Numbers(m_mgr), (std::vector<int32_t>{0, 1, 2, 3, std::numeric_limits<int32_t>::max() - 2}));
}

TEST_F(InfoMgrTest, RemoveInfoOutOfRangeGivesFalse)
{
    EXPECT_FALSE(m_mgr.RemoveInfo(-1));
    // Only 0 to 3 name one of the four points here.
    EXPECT_FALSE(m_mgr.RemoveInfo(4));
    EXPECT_TRUE(m_mgr.RemoveInfo(1));
    EXPECT_EQ(Numbers(m_mgr), (std::vector<int32_t>{0, 2, 3}));
}

// Removed and cleared points stay usable by whoever still holds them until the protocol
// object is released (AddressSanitizer checks both the use and the final free).
TEST_F(InfoMgrTest, RemovedPointsStayUsableUntilTheProtocolIsReleased)
{
    CRecordingCallback callback;
    m_role->AddCallback(&callback);
    auto* removed = static_cast<YCInfo*>(m_mgr.GetInfo(0));
    auto* cleared = static_cast<YCInfo*>(m_mgr.GetInfo(3));
    // The pointers are taken before the points leave the table; both updates still succeed and
    // each reaches the callback as one info change.
    ASSERT_TRUE(m_mgr.RemoveInfo(0));
    m_mgr.Clear();
    EXPECT_EQ(m_mgr.GetCount(), 0);
    EXPECT_TRUE(removed->UpdateValue(5.0, nullptr));
    EXPECT_TRUE(cleared->UpdateValue(6.0, nullptr));
    EXPECT_EQ(cleared->GetFullName(), "站1/");
    EXPECT_EQ(callback.m_infoKinds.size(), 2u);
    m_role->RemoveCallback(&callback);
}

TEST(InfoMgrWithoutProtocol, RemovedPointsAreFreedAtOnce)
{
    TInfoMgr<YXInfo> mgr("遥信");
    for (int32_t number = 0; number < 3; ++number)
        mgr.GetOrCreateInfo(number);
    EXPECT_TRUE(mgr.RemoveInfo(2));
    mgr.Clear();
    EXPECT_EQ(mgr.GetCount(), 0);
}

TEST(InfoMgrFindForUpdate, OnlyAMonitorCreatesTheMissingPoint)
{
    for (ProtocolKind kind : {kProtocolMaster, kProtocolSlave, kProtocolMonitor}) {
        CFakeRole* role = new CFakeRole(kind);
        {
            CFakeDevice device(role);
            CInfo* point = device.m_yx.FindForUpdate(42);
            // Only a monitor gets a new point for the unknown address 42; master and slave get
            // nullptr.
            EXPECT_EQ(point != nullptr, kind == kProtocolMonitor) << kind;
            if (point != nullptr) {
                EXPECT_EQ(point->GetAddress(), 42);
                EXPECT_EQ(point->GetOwner(), &device);
            }
            device.m_yx.GetOrCreateInfo(7);
            // An existing point is returned by every kind.
            EXPECT_EQ(device.m_yx.FindForUpdate(7), device.m_yx.FindInfo(7)) << kind;
        }
        role->Release();
    }
}

TEST(InfoMgrOwner, SetOwnerGivesEveryPointTheDevice)
{
    CFakeRole* role = new CFakeRole(kProtocolMaster);
    {
        CFakeDevice first(role);
        CFakeDevice second(role);
        TInfoMgr<YKInfo> mgr("遥控");
        mgr.GetOrCreateInfo(1);
        // SetOwner reaches points that exist now and those created afterwards.
        mgr.SetOwner(&first);
        mgr.GetOrCreateInfo(2);
        EXPECT_EQ(mgr.GetInfoLocked(0)->GetOwner(), &first);
        EXPECT_EQ(mgr.GetInfoLocked(1)->GetOwner(), &first);
        mgr.SetOwner(&second);
        EXPECT_EQ(mgr.GetInfoLocked(0)->GetOwner(), &second);
        // Index 2 is past the two points, so nullptr.
        EXPECT_EQ(mgr.GetInfoLocked(2), nullptr);
        mgr.SetOwner(nullptr);
    }
    role->Release();
}

// The generator nodes and productors with ticks driven by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/sim/dataproductor.h"
#include "tests/sim/fakepoint.h"

using testing::ElementsAre;
using Ticking = CProductorBase::Ticking;

namespace {

// Only its address matters: each productor gets it as its owner.
int kOwner = 0;

template <class T>
void TickTimes(CDataProductor<T>& productor, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        productor.Tick();
}

TEST(GeneratorNodes, RandomDrawsTheSequenceOfANewWorker)
{
    // With manual ticking nothing fires unless the test calls Tick, which keeps the write counts
    // exact.
    CDataProductor<CRandInfoNode> productor(&kOwner, Ticking::Manual);
    CFakePoint point;
    // The arguments after the point are the period, the upper bound and the lower bound.
    ASSERT_TRUE(productor.AddNode(CRandInfoNode(&point, 0, 100, 0)));
    TickTimes(productor, 6);
    // A fresh productor gives this same sequence, so exact values can be checked; each value is
    // written as a double.
    EXPECT_THAT(point.Values(), ElementsAre(41, 85, 72, 38, 80, 69));
    EXPECT_EQ(point.Written()[0].GetType(), VT_R8);
}

TEST(GeneratorNodes, RandomWithEqualBoundsWritesThatValue)
{
    CDataProductor<CRandInfoNode> productor(&kOwner, Ticking::Manual);
    CFakePoint point;
    ASSERT_TRUE(productor.AddNode(CRandInfoNode(&point, 0, 7, 7)));
    TickTimes(productor, 3);
    EXPECT_THAT(point.Values(), ElementsAre(7, 7, 7));
}

TEST(GeneratorNodes, LinearRisesByTenAndOvershootsOnce)
{
    CDataProductor<CLineInfoNode> productor(&kOwner, Ticking::Manual);
    CFakePoint rise;
    CFakePoint overshoot;
    productor.AddNode(CLineInfoNode(&rise, 0, 100, 0));
    // With a step of 10 and an upper bound of 95, 90 is still below the bound, so the next firing
    // writes 100 before wrapping to 0, just like the node bounded at 100.
    productor.AddNode(CLineInfoNode(&overshoot, 0, 95, 0));
    TickTimes(productor, 12);
    EXPECT_THAT(rise.Values(), ElementsAre(10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10));
    EXPECT_THAT(overshoot.Values(), ElementsAre(10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10));
}

TEST(GeneratorNodes, SineLeavesOutTheLowerBoundAndTruncatesToTwoDecimals)
{
    CDataProductor<CSinInfoNode> productor(&kOwner, Ticking::Manual);
    CFakePoint point;
    productor.AddNode(CSinInfoNode(&point, 0, 20, 100, 0));
    TickTimes(productor, 12);
    const std::vector<double> values = point.Values();
    // The expected values are cut, not rounded, to two decimals and never reach the lower bound 0;
    // the tolerance covers decimals such as 78.3 that are not exact doubles.
    const double expected[] = {97.12, 78.3, 48.67, 19.54, 2.05, 2.87, 21.69, 51.32, 80.45, 97.94, 97.94, 97.12};
    ASSERT_EQ(values.size(), std::size(expected));
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-9) << "firing " << i;
}

TEST(GeneratorNodes, APeriodFiresOnEveryFollowingTick)
{
    CDataProductor<CLineInfoNode> productor(&kOwner, Ticking::Manual);
    CFakePoint point;
    // A period of 2 waits two ticks and fires on the third, so writes land on ticks 3, 6 and 9.
    productor.AddNode(CLineInfoNode(&point, 2, 100, 0));
    std::vector<size_t> counts;
    for (int i = 0; i < 9; ++i) {
        productor.Tick();
        counts.push_back(point.WriteCount());
    }
    EXPECT_THAT(counts, ElementsAre(0, 0, 1, 1, 1, 2, 2, 2, 3));
}

TEST(GeneratorNodes, AddNodeReplacesThePointsNodeAtTheEnd)
{
    CDataProductor<CLineInfoNode> productor(&kOwner, Ticking::Manual);
    CFakePoint first;
    CFakePoint second;
    productor.AddNode(CLineInfoNode(&first, 5, 100, 0));
    productor.AddNode(CLineInfoNode(&second, 5, 100, 0));
    TickTimes(productor, 3);
    // Adding a node for a point already held drops its old node and appends the new one with a
    // zeroed counter, while second keeps the 3 ticks it has counted.
    productor.AddNode(CLineInfoNode(&first, 7, 50, 20));
    const std::vector<CLineInfoNode> nodes = productor.GetNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].m_target, &second);
    EXPECT_EQ(nodes[0].m_counter, 3);
    EXPECT_EQ(nodes[1].m_target, &first);
    EXPECT_EQ(nodes[1].m_counter, 0);
    EXPECT_EQ(nodes[1].m_upper, 50);
    EXPECT_TRUE(productor.RemoveNode(&first));
    // Removing a point that is no longer held, or a null one, reports false.
    EXPECT_FALSE(productor.RemoveNode(&first));
    EXPECT_FALSE(productor.RemoveNode(nullptr));
}

TEST(GeneratorNodes, RangesNoTickCanRunAreRefused)
{
    CDataProductor<CRandInfoNode> random(&kOwner, Ticking::Manual);
    CDataProductor<CSinInfoNode> sine(&kOwner, Ticking::Manual);
    CFakePoint point;
    // Upper -1 below lower 0 and upper 5 below lower 10 are refused, as is a sine count of 0 or
    // less; refused nodes are not stored.
    EXPECT_FALSE(random.AddNode(CRandInfoNode(&point, 0, -1, 0)));
    EXPECT_FALSE(random.AddNode(CRandInfoNode(&point, 0, 5, 10)));
    EXPECT_FALSE(sine.AddNode(CSinInfoNode(&point, 0, 0, 100, 0)));
    EXPECT_FALSE(sine.AddNode(CSinInfoNode(&point, 0, -3, 100, 0)));
    EXPECT_TRUE(random.GetNodes().empty());
    EXPECT_TRUE(sine.GetNodes().empty());
}

TEST(GeneratorNodes, ZeroingRoundsHalfToEven)
{
    struct Case {
        double value;
        bool written;
    };
    // Zeroing writes 0 only if the value, rounded half to even, is nonzero: 0.5 rounds to 0 and is
    // skipped, while 1.5 rounds to 2 and -0.6 to -1, so both are written.
    const Case cases[] = {{0.4, false}, {0.5, false}, {0.6, true}, {-0.6, true}, {1.5, true}};
    for (const Case& c : cases) {
        // A fresh productor and point in each case keep the write counts independent.
        CDataProductor<CYCZeroInfoNode> productor(&kOwner, Ticking::Manual);
        CFakePoint point(1, Variant::FromR8(c.value));
        productor.AddNode(CYCZeroInfoNode(0, {&point}));
        productor.Tick();
        EXPECT_EQ(point.WriteCount(), c.written ? 1u : 0u) << c.value;
        if (c.written) {
            EXPECT_EQ(point.GetValue(), Variant::FromInt(0));
        }
    }
}

TEST(GeneratorNodes, AValueBeyondThirtyTwoBitsIsLeftUntouched)
{
    CDataProductor<CSnowSlipInfoNode> productor(&kOwner, Ticking::Manual);
    // 1e12 lies beyond the 32-bit range and the text holds no number, so neither point is written.
    CFakePoint huge(1, Variant::FromR8(1e12));
    CFakePoint text(2, Variant::FromText("x"));
    productor.AddNode(CSnowSlipInfoNode(0, {&huge, &text}));
    productor.Tick();
    EXPECT_EQ(huge.WriteCount(), 0u);
    EXPECT_EQ(text.WriteCount(), 0u);
}

TEST(GeneratorNodes, QueueKindsWorkOffTheirPointsInOrder)
{
    // The first constructor argument is the point's address, which the point-value node later
    // writes back.
    CFakePoint a(4, Variant::FromInt(0));
    CFakePoint b(9, Variant::FromInt(1));
    CFakePoint c(2, Variant::FromInt(2));

    CDataProductor<COrderInfoNode> sequential(&kOwner, Ticking::Manual);
    // With period 2 the node works off one point per firing, in list order: a on tick 3, b on tick
    // 6, c on tick 9, then nothing more.
    sequential.AddNode(COrderInfoNode(2, {&a, &b, &c}));
    std::vector<std::vector<size_t>> writes;
    for (int i = 0; i < 10; ++i) {
        sequential.Tick();
        writes.push_back({a.WriteCount(), b.WriteCount(), c.WriteCount()});
    }
    EXPECT_EQ(writes[2], (std::vector<size_t>{1, 0, 0}));
    EXPECT_EQ(writes[5], (std::vector<size_t>{1, 1, 0}));
    EXPECT_EQ(writes[8], (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(writes[9], (std::vector<size_t>{1, 1, 1}));
    // Afterwards a has gone from 0 to 1, b from 1 to 0 and c from 2 to 1.
    EXPECT_EQ(a.GetValue(), Variant::FromInt(1));
    EXPECT_EQ(b.GetValue(), Variant::FromInt(0));
    EXPECT_EQ(c.GetValue(), Variant::FromInt(1));

    CDataProductor<CSnowSlipInfoNode> avalanche(&kOwner, Ticking::Manual);
    avalanche.AddNode(CSnowSlipInfoNode(0, {&a, &b, &c}));
    avalanche.Tick();
    avalanche.Tick();
    EXPECT_EQ(a.GetValue(), Variant::FromInt(0));
    EXPECT_EQ(b.GetValue(), Variant::FromInt(1));
    EXPECT_EQ(c.GetValue(), Variant::FromInt(0));
    // Over the two ticks a gets one write, so its count rises from 1 to 2.
    EXPECT_EQ(a.WriteCount(), 2u);

    CDataProductor<CZeroInfoNode> zero(&kOwner, Ticking::Manual);
    zero.AddNode(CZeroInfoNode(0, {&a, &b, &c}));
    zero.Tick();
    EXPECT_EQ(b.GetValue(), Variant::FromInt(0));
    // a and c already hold 0 and are left unwritten; only b, at 1, is zeroed.
    EXPECT_EQ(a.WriteCount(), 2u);
    EXPECT_EQ(c.WriteCount(), 2u);

    CDataProductor<CPtValInfoNode> numbers(&kOwner, Ticking::Manual);
    numbers.AddNode(CPtValInfoNode(0, {&a, &b, &c}));
    numbers.Tick();
    numbers.Tick();
    EXPECT_EQ(a.GetValue(), Variant::FromInt(4));
    EXPECT_EQ(b.GetValue(), Variant::FromInt(9));
    EXPECT_EQ(c.GetValue(), Variant::FromInt(2));
    // Each point ends at its own address, but c gets only one write over the two ticks, so its
    // count rises from 2 to 3.
    EXPECT_EQ(c.WriteCount(), 3u);
}

} // namespace

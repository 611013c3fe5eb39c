// The productors' real workers: every stop joins, so points may be freed right after it;
// stopping one document's generators leaves another's running; a stopped productor
// starts again on its next node.
#include <gtest/gtest.h>

#include <memory>

#include "host/sim/dataproductor.h"
#include "tests/sim/fakepoint.h"
#include "tests/thread/waituntil.h"

namespace {

// Stand-ins for two documents: owners are only compared by address.
int kFirstDocument = 1;
// Each productor is built with one of these addresses, and StopOwnedBy stops only the productors
// built with the matching one.
int kSecondDocument = 2;

// Each point is built with its index and owned by a unique_ptr, so clearing the vector frees the
// points at a chosen moment.
std::vector<std::unique_ptr<CFakePoint>> MakePoints(int count)
{
    std::vector<std::unique_ptr<CFakePoint>> points;
    for (int i = 0; i < count; ++i)
        points.push_back(std::make_unique<CFakePoint>(i));
    return points;
}

// An ASSERT inside this void helper returns only from the helper; the caller carries on after a
// failed add.
template <class Productor>
void FillLines(Productor& productor, const std::vector<std::unique_ptr<CFakePoint>>& points)
{
    for (const auto& point : points)
        ASSERT_TRUE(productor.AddNode(CLineInfoNode(point.get(), 0, 100, 0)));
}

// An empty vector gives true.
bool AllWritten(const std::vector<std::unique_ptr<CFakePoint>>& points, size_t writes)
{
    for (const auto& point : points) {
        if (point->WriteCount() < writes)
            return false;
    }
    return true;
}

TEST(GeneratorThreads, NoWriteFollowsClear)
{
    CDataProductor<CLineInfoNode> productor(&kFirstDocument);
    auto points = MakePoints(20);
    FillLines(productor, points);
    // Two writes per point show the worker ticked repeatedly before Clear, which must stop and
    // join it, so freeing the points right after is allowed.
    ASSERT_TRUE(WaitUntil([&] { return AllWritten(points, 2); }));
    productor.Clear();
    EXPECT_FALSE(productor.IsWorking());
    points.clear();
}

TEST(GeneratorThreads, NoWriteFollowsRemovingTheLastNode)
{
    CDataProductor<CSinInfoNode> productor(&kFirstDocument);
    auto point = std::make_unique<CFakePoint>(3);
    ASSERT_TRUE(productor.AddNode(CSinInfoNode(point.get(), 0, 20, 100, 0)));
    ASSERT_TRUE(WaitUntil([&] { return point->WriteCount() >= 2; }));
    // Removing the only node stops the worker as Clear does.
    ASSERT_TRUE(productor.RemoveNode(point.get()));
    EXPECT_FALSE(productor.IsWorking());
    point.reset();
}

TEST(GeneratorThreads, AStopRightAfterTheStartLeavesNoTick)
{
    // Twenty rounds race the worker's start against Stop; at most one write may land before Stop
    // returns.
    for (int i = 0; i < 20; ++i) {
        CDataProductor<CRandInfoNode> productor(&kFirstDocument);
        auto point = std::make_unique<CFakePoint>(1);
        productor.AddNode(CRandInfoNode(point.get(), 0, 100, 0));
        productor.Stop();
        const size_t written = point->WriteCount();
        point.reset();
        EXPECT_LE(written, 1u);
    }
}

TEST(GeneratorThreads, TheDestructorJoinsTheWorker)
{
    auto points = MakePoints(5);
    {
        CDataProductor<CLineInfoNode> productor(&kFirstDocument);
        FillLines(productor, points);
        ASSERT_TRUE(WaitUntil([&] { return AllWritten(points, 1); }));
    }
    points.clear();
}

TEST(GeneratorThreads, ADocumentsStopLeavesTheOthersRunningAndANewNodeRestarts)
{
    CDataProductor<CLineInfoNode> closing(&kFirstDocument);
    CDataProductor<CLineInfoNode> other(&kSecondDocument);
    auto closingPoints = MakePoints(10);
    auto otherPoints = MakePoints(10);
    FillLines(closing, closingPoints);
    FillLines(other, otherPoints);
    ASSERT_TRUE(WaitUntil([&] { return AllWritten(closingPoints, 1) && AllWritten(otherPoints, 1); }));

    CThreadRegistry::Instance().StopOwnedBy(&kFirstDocument);
    EXPECT_FALSE(closing.IsWorking());
    EXPECT_TRUE(other.IsWorking());
    const size_t before = otherPoints[0]->WriteCount();
    // Three further writes show the other document's worker still ticking.
    ASSERT_TRUE(WaitUntil([&] { return otherPoints[0]->WriteCount() >= before + 3; }));

    // The stopped productor kept its nodes and runs again once a node is added.
    auto added = std::make_unique<CFakePoint>(99);
    ASSERT_TRUE(closing.AddNode(CLineInfoNode(added.get(), 0, 100, 0)));
    EXPECT_TRUE(closing.IsWorking());
    ASSERT_TRUE(WaitUntil([&] { return added->WriteCount() >= 2; }));

    // StopAll stops both productors before any point is freed.
    CThreadRegistry::Instance().StopAll();
    EXPECT_FALSE(other.IsWorking());
    otherPoints.clear();
    closingPoints.clear();
    added.reset();
}

TEST(GeneratorThreads, NodesChangeWhileTicksRun)
{
    CDataProductor<CLineInfoNode> productor(&kFirstDocument);
    auto points = MakePoints(50);
    for (int round = 0; round < 30; ++round) {
        for (const auto& point : points)
            productor.AddNode(CLineInfoNode(point.get(), round % 3, 100, 0));
        for (size_t i = 0; i < points.size(); i += 2)
            productor.RemoveNode(points[i].get());
    }
    // Odd indices are never removed, so points[1] stays a node and must be written.
    ASSERT_TRUE(WaitUntil([&] { return points[1]->WriteCount() >= 1; }));
    // Clear joins the worker before the points are freed.
    productor.Clear();
    points.clear();
}

} // namespace

// End to end through the point windows: a real IEC 101 slave project puts a sine on 100
// telemetry points from its telemetry window, a real master project polls it over
// loopback TCP, and the master's telemetry window shows the values move; a select from
// the master's telecontrol window is counted in "遥控统计".
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/pointdlgs.h"
#include "host/dialogs/statdlgs.h"
#include "host/dialogs/ycdlgs.h"
#include "host/models/eventmodel.h"
#include "host/models/statmodel.h"
#include "host/sink/callback.h"
#include "host/views/eventinfownd.h"
#include "host/views/framelistbar.h"
#include "host/views/infownd.h"
#include "host/views/vantrelview.h"
#include "host/widgets/listctrlex.h"
#include "tests/common/freeport.h"
#include "tests/common/zel101loopback.h"
#include "tests/gui/hostfake.h"
#include "tests/points/pointfixture.h"

namespace {

// The slave puts a sine on this many telemetry points, laid out kPointsPerRow to a list row
// starting at row 1.
constexpr int kSinePoints = 100;

// A slave and a master project of the real IEC 101 plug-in over loopback TCP, each with
// a point page of the kind given, bound and running.
class Zel101Pair : public ::testing::Test {
protected:
    void Open(int32_t kind)
    {
        // Every host prompt is recorded and answered Ok, and TearDown expects none to have been
        // raised.
        GetHostUi().prompt = [this](const std::string& text, const std::string&, PromptButtons, PromptIcon) {
            m_prompts.push_back(text);
            return int(kAnswerOk);
        };
        const std::string folder = m_temporary.path().toStdString();
        // Both projects share one free port: the slave listens as the TCP server and the master
        // connects as the client. Configure returns an empty string on success.
        const int port = TestNet::FreeTcpPort();
        m_slave.SetPathName(folder + "/slave.cxs");
        m_slave.LoadProtocol(folder + "/", "Zel101.dll", kProtocolSlave, false);
        m_master.SetPathName(folder + "/master.cxs");
        m_master.LoadProtocol(folder + "/", "Zel101.dll", kProtocolMaster, false);
        ASSERT_NE(m_slave.GetProtocol(), nullptr);
        ASSERT_NE(m_master.GetProtocol(), nullptr);
        ASSERT_EQ(zel101loopback::Configure(m_slave.GetProtocol(), zel101loopback::kTcpServer, port), "");
        ASSERT_EQ(zel101loopback::Configure(m_master.GetProtocol(), zel101loopback::kTcpClient, port), "");
        // Both pages are shown and bound to their documents before either project starts.
        m_slavePage = std::make_unique<CInfoWndBar>(kind, nullptr);
        m_masterPage = std::make_unique<CInfoWndBar>(kind, nullptr);
        for (CInfoWndBar* page : {m_slavePage.get(), m_masterPage.get()}) {
            page->resize(1000, 500);
            page->show();
        }
        m_slavePage->SetDocument(&m_slave);
        m_masterPage->SetDocument(&m_master);
        m_slave.RunCommand(kCmdStart);
        m_master.RunCommand(kCmdStart);
        ASSERT_EQ(m_slave.GetProtocol()->GetState(), kStateRunning) << m_slave.GetProtocol()->GetLastError();
        ASSERT_EQ(m_master.GetProtocol()->GetState(), kStateRunning) << m_master.GetProtocol()->GetLastError();
    }
    // The pages are null when an ASSERT in Open returned before they were made, hence the check.
    // Windows are detached before the projects stop.
    void TearDown() override
    {
        for (CInfoWndBar* page : {m_slavePage.get(), m_masterPage.get()}) {
            if (page)
                page->Window()->DetachDocument();
        }
        m_master.RunCommand(kCmdStop);
        m_slave.RunCommand(kCmdStop);
        EXPECT_TRUE(m_prompts.empty());
    }

    std::vector<std::string> m_prompts;
    QTemporaryDir m_temporary;
    CVantrelDoc m_slave;
    CVantrelDoc m_master;
    std::unique_ptr<CInfoWndBar> m_slavePage;
    std::unique_ptr<CInfoWndBar> m_masterPage;
};

TEST_F(Zel101Pair, ASineOnTheSlaveMovesTheMastersTelemetryWindow)
{
    Open(kInfoYc);
    CInfoWndBar& slavePage = *m_slavePage;
    CInfoWndBar& masterPage = *m_masterPage;
    // Only the slave's telemetry page offers the simulate action.
    EXPECT_NE(slavePage.Action(PointCommand::kSimulate), nullptr);
    EXPECT_EQ(masterPage.Action(PointCommand::kSimulate), nullptr);

    // The first ten list rows of the slave hold points 0 to 99: a sine at every tick.
    CInfoWnd* slaveWnd = slavePage.Window();
    // Point i lies at row 1 + i / kPointsPerRow and column 1 + i % kPointsPerRow. With ten per
    // row, point 23 is at row 3, column 4, and the points up to 99 fill rows 1 to 10.
    for (int row = 1; row <= kSinePoints / CInfoModel::kPointsPerRow; ++row)
        slaveWnd->selectionModel()->select(slaveWnd->Model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(slaveWnd->SelectedPoints().size(), size_t(kSinePoints));
    // The answer is queued before RunCommand, because the modal dialog must be handled while the
    // command waits on it. It chooses sine with sampling "0" and accepts.
    pointwndtest::OnModal<CYCDlg>([](CYCDlg* dialog) {
        dialog->TypeList()->setCurrentIndex(CYCDlg::kSine);
        dialog->SamplingEdit()->setText("0");
        dialog->accept();
    });
    slaveWnd->RunCommand(PointCommand::kSimulate);
    ASSERT_EQ(static_cast<CYCInfoWnd*>(slaveWnd)->SineProductor()->GetNodes().size(), size_t(kSinePoints));

    // Every one of the master's cells of those points shows several values.
    CInfoModel* shown = masterPage.Window()->Model();
    // seen keeps each cell's distinct texts. A point counts as moving once it has shown 3
    // different values, and the wait lasts up to 60000 ms.
    std::vector<std::set<QString>> seen(kSinePoints);
    auto moved = [&] {
        size_t moving = 0;
        for (int i = 0; i < kSinePoints; ++i) {
            seen[size_t(i)].insert(
                shown->index(1 + i / CInfoModel::kPointsPerRow, 1 + i % CInfoModel::kPointsPerRow).data().toString());
            moving += seen[size_t(i)].size() >= 3 ? 1 : 0;
        }
        return moving == size_t(kSinePoints);
    };
    EXPECT_TRUE(guitest::WaitFor(moved, 60000));
}

TEST_F(Zel101Pair, ACloseSelectFromTheMastersWindowShowsPendingInRedAndIsCounted)
{
    Open(kInfoYk);
    CInfoWnd* window = m_masterPage->Window();
    CInfoModel* model = window->Model();
    ASSERT_GT(model->rowCount(), 1);
    // The telecontrol point under cell (1, 3) of the master's window is the one selected.
    IInfo* point = model->GetInfoAt(1, 3);
    ASSERT_NE(point, nullptr);
    // The link may still be starting: a refused select ("遥控操作失败") is tried again.
    guitest::CBoxAnswerer refusals(QMessageBox::Ok);
    // Up to 50 attempts, 200 ms apart, run while the point's value is below 256. When a select is
    // refused, the answerer clicks Ok and the still-visible dialog is rejected so the next double
    // click can open a new one.
    for (int attempt = 0; attempt < 50 && point->GetValue().GetInt() < 256; ++attempt) {
        if (attempt > 0)
            QTest::qWait(200);
        pointwndtest::OnModal<CYKDlg>([](CYKDlg* dialog) {
            dialog->accept();
            if (dialog->isVisible())
                dialog->reject();
        });
        window->DoubleClickCell(1, 3, false);
    }
    // The value must end at 256 + 1, with the cell showing "1" in red.
    EXPECT_EQ(point->GetValue().GetInt(), 256 + 1);
    EXPECT_EQ(model->index(1, 3).data().toString(), "1");
    EXPECT_EQ(model->index(1, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EventRecord event;
    // The select must also reach the master's sink as a kEventYkSelect event.
    ASSERT_TRUE(guitest::WaitFor([&] {
        CallBack* sink = m_master.GetCallBack();
        for (int i = 0; i < sink->GetEventCount(); ++i) {
            if (sink->GetEvent(i, event) && event.m_category == kEventYkSelect)
                return true;
        }
        return false;
    }));
    // "遥控统计" counts the select towards close in the point's row.
    CStatYKDlg statistics(&m_master, nullptr);
    QAbstractItemModel* counts = statistics.List()->model();
    int row = 0;
    // The statistics row is found by matching the number column to the point's address.
    while (row < counts->rowCount()
           && counts->index(row, CPointStatModel::kNumberColumn).data().toInt() != point->GetAddress())
        ++row;
    ASSERT_LT(row, counts->rowCount());
    auto count = [&](int counter) { return counts->index(row, CPointStatModel::CounterColumn(counter)).data().toInt(); };
    // The close select counter must be at least 1, and the open counter stays 0.
    EXPECT_GE(count(CPointStatModel::kYkSelectClose), 1);
    EXPECT_EQ(count(CPointStatModel::kYkSelectOpen), 0);
}

TEST(PointsEndToEnd, SelectingAnEventShowsItsFrameInTheFrameList)
{
    GetHostUi().prompt = [](const std::string&, const std::string&, PromptButtons, PromptIcon) {
        return int(kAnswerOk);
    };
    QTemporaryDir temporary;
    const std::string folder = temporary.path().toStdString();
    CVantrelDoc doc;
    doc.SetPathName(folder + "/master.cxs");
    doc.LoadProtocol(folder + "/", "HostFake.dll", kProtocolMaster, false);
    ASSERT_NE(doc.GetProtocol(), nullptr);
    CVantrelView view(nullptr);
    view.resize(1200, 700);
    view.show();
    view.AttachDocument(&doc);
    // The fake protocol is scripted, and the wait needs at least 30 frames on page 0. Stopping
    // afterwards freezes the frames.
    guitest::ScriptHostFake(doc.GetProtocol(), 30, 2);
    doc.RunCommand(kCmdStart);
    CallBack* sink = doc.GetCallBack();
    ASSERT_TRUE(guitest::WaitFor([&] { return sink->GetPageCount() > 0 && sink->GetPageFrameCount(0) >= 30; }));
    doc.RunCommand(kCmdStop);

    CDataNode frame;
    ASSERT_TRUE(sink->GetFrame(0, 17, frame));
    // An event stamped with frame 17's time is reported. Selecting its row must make 17 the frame
    // list's current row.
    EventRecord event(4, kEventYxChange);
    event.m_time = frame.GetTime();
    event.m_text = ShardBufNode("变位");
    sink->OnEvent(&event);
    CEventInfoWnd* events = view.Events();
    // The new event is the sink's last, since the run may already have reported others.
    const int row = sink->GetEventCount() - 1;
    ASSERT_TRUE(guitest::WaitFor([&] { return events->Model()->rowCount() == row + 1; }));
    // The frame list takes in new frames on its own pace.
    QAbstractItemModel* frames = view.FrameList()->List()->model();
    // The frame list fills on its own pace, so the test waits for its 30 rows before selecting.
    ASSERT_TRUE(guitest::WaitFor([&] { return frames->rowCount() >= 30; }));
    view.Tabs()->setCurrentWidget(events);
    events->selectRow(row);
    EXPECT_EQ(view.FrameList()->List()->currentIndex().row(), 17);

    view.DetachDocument();
}

} // namespace

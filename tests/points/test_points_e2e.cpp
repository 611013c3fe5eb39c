// End to end through the point windows: a real IEC 101 slave project puts a sine on 100
// telemetry points from its telemetry window, a real master project polls it over
// loopback TCP, and the master's telemetry window shows the values move.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <set>

#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/ycdlgs.h"
#include "host/models/eventmodel.h"
#include "host/sink/callback.h"
#include "host/views/eventinfownd.h"
#include "host/views/framelistbar.h"
#include "host/views/infownd.h"
#include "host/views/vantrelview.h"
#include "tests/common/freeport.h"
#include "tests/common/zel101project.h"
#include "tests/gui/hostfake.h"
#include "tests/points/pointfixture.h"

namespace {

constexpr int kSinePoints = 100;

TEST(PointsEndToEnd, ASineOnTheSlaveMovesTheMastersTelemetryWindow)
{
    std::vector<std::string> prompts;
    GetHostUi().prompt = [&prompts](const std::string& text, const std::string&, PromptButtons, PromptIcon) {
        prompts.push_back(text);
        return int(kAnswerOk);
    };
    QTemporaryDir temporary;
    const std::string folder = temporary.path().toStdString();
    const int port = TestNet::FreeTcpPort();
    CVantrelDoc slave;
    slave.SetPathName(folder + "/slave.cxs");
    slave.LoadProtocol(folder + "/", "Zel101.dll", kProtocolSlave, false);
    CVantrelDoc master;
    master.SetPathName(folder + "/master.cxs");
    master.LoadProtocol(folder + "/", "Zel101.dll", kProtocolMaster, false);
    ASSERT_NE(slave.GetProtocol(), nullptr);
    ASSERT_NE(master.GetProtocol(), nullptr);
    zel101project::Configure(slave.GetProtocol(), zel101project::kTcpServer, port);
    zel101project::Configure(master.GetProtocol(), zel101project::kTcpClient, port);

    CInfoWndBar slavePage(kInfoYc, nullptr);
    CInfoWndBar masterPage(kInfoYc, nullptr);
    for (CInfoWndBar* page : {&slavePage, &masterPage}) {
        page->resize(1000, 500);
        page->show();
    }
    slavePage.SetDocument(&slave);
    masterPage.SetDocument(&master);
    EXPECT_NE(slavePage.Action(PointCommand::kSimulate), nullptr);
    EXPECT_EQ(masterPage.Action(PointCommand::kSimulate), nullptr);

    slave.RunCommand(kCmdStart);
    master.RunCommand(kCmdStart);
    ASSERT_EQ(slave.GetProtocol()->GetState(), kStateRunning) << slave.GetProtocol()->GetLastError();
    ASSERT_EQ(master.GetProtocol()->GetState(), kStateRunning) << master.GetProtocol()->GetLastError();

    // The first ten list rows of the slave hold points 0 to 99: a sine at every tick.
    CInfoWnd* slaveWnd = slavePage.Window();
    for (int row = 1; row <= kSinePoints / CInfoModel::kPointsPerRow; ++row)
        slaveWnd->selectionModel()->select(slaveWnd->Model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(slaveWnd->SelectedPoints().size(), size_t(kSinePoints));
    pointwndtest::OnModal<CYCDlg>([](CYCDlg* dialog) {
        dialog->TypeList()->setCurrentIndex(CYCDlg::kSine);
        dialog->SamplingEdit()->setText("0");
        dialog->accept();
    });
    slaveWnd->RunCommand(PointCommand::kSimulate);
    ASSERT_EQ(static_cast<CYCInfoWnd*>(slaveWnd)->SineProductor()->GetNodes().size(), size_t(kSinePoints));

    // Every one of the master's cells of those points shows several values.
    CInfoModel* shown = masterPage.Window()->Model();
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

    slavePage.Window()->DetachDocument();
    masterPage.Window()->DetachDocument();
    master.RunCommand(kCmdStop);
    slave.RunCommand(kCmdStop);
    EXPECT_TRUE(prompts.empty());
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
    guitest::ScriptHostFake(doc.GetProtocol(), 30, 2);
    doc.RunCommand(kCmdStart);
    CallBack* sink = doc.GetCallBack();
    ASSERT_TRUE(guitest::WaitFor([&] { return sink->GetPageCount() > 0 && sink->GetPageFrameCount(0) >= 30; }));
    doc.RunCommand(kCmdStop);

    CDataNode frame;
    ASSERT_TRUE(sink->GetFrame(0, 17, frame));
    EventRecord event(4, kEventYxChange);
    event.m_time = frame.GetTime();
    event.m_text = ShardBufNode("变位");
    sink->OnEvent(&event);
    CEventInfoWnd* events = view.Events();
    const int row = sink->GetEventCount() - 1;
    ASSERT_TRUE(guitest::WaitFor([&] { return events->Model()->rowCount() == row + 1; }));
    view.Tabs()->setCurrentWidget(events);
    events->selectRow(row);
    EXPECT_EQ(view.FrameList()->List()->currentIndex().row(), 17);

    view.DetachDocument();
}

} // namespace

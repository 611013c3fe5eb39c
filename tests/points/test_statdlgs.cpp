// The statistics dialogs on a real X server, over a project of the scripted HostFake
// (devices of eight telemetry and telesignal points and two telecontrol points numbered
// from 1) whose sink the tests feed with events and frames as a plug-in would.
#include "framework/texts.h"
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/statdlgs.h"
#include "host/models/statmodel.h"
#include "host/sink/callback.h"
#include "host/views/vantrelview.h"
#include "host/views/viewids.h"
#include "host/widgets/listctrlex.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Model = CPointStatModel;

// Fixture over a project loaded from the HostFake plug-in into a temporary folder. The prompt hook
// answers every host prompt with Ok so no box blocks a test, and TearDown clears it. Raise sends
// one event record through the document's callback as many times as asked.
class StatDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetHostUi().prompt = [](const std::string&, const std::string&, PromptButtons, PromptIcon) {
            return int(kAnswerOk);
        };
        const std::string folder = m_dir.path().toStdString();
        m_doc.SetPathName(folder + "/stat.cxs");
        // The project path is set first; LoadProtocol gets the same folder with a trailing slash.
        m_doc.LoadProtocol(folder + "/", "HostFake.dll", kProtocolSlave, false);
        ASSERT_NE(m_doc.GetProtocol(), nullptr);
        ASSERT_NE(m_doc.GetCallBack(), nullptr);
    }
    void TearDown() override { GetHostUi().prompt = nullptr; }

    void Raise(int32_t number, int32_t category, const char* text, int times = 1)
    {
        // One record is built and passed repeatedly; the counts rise by one for each OnEvent.
        EventRecord event(number, category);
        event.m_text = ShardBufNode(text);
        for (int i = 0; i < times; ++i)
            m_doc.GetCallBack()->OnEvent(&event);
    }

    // The cells of the list's row that shows the point number.
    static QStringList RowOf(CStatPointDlg& dialog, int32_t number)
    {
        QAbstractItemModel* model = dialog.List()->model();
        // Rows are matched by the number column rather than by position. A number without a row
        // gives an empty list, which fails any comparison against expected cells.
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, Model::kNumberColumn).data().toInt() != number)
                continue;
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            return cells;
        }
        return {};
    }

    static QStringList Totals(CStatPointDlg& dialog, int count)
    {
        QStringList texts;
        // TotalField(i) is the i-th total box; its text carries the unit, 次 for counts and 条 for
        // SOE.
        for (int i = 0; i < count; ++i)
            texts << dialog.TotalField(i)->text();
        return texts;
    }

    QTemporaryDir m_dir;
    CVantrelDoc m_doc;
};

TEST_F(StatDlgTest, TelesignalChangesAndSoeOfEveryDeviceCountByPointNumber)
{
    // A second device with its own point 5: its events carry the same number.
    IProtocol* protocol = m_doc.GetProtocol();
    // The new device only counts after CommitNewDevice, as the count of 2 checks.
    ASSERT_NE(protocol->NewDevice(), nullptr);
    ASSERT_TRUE(protocol->CommitNewDevice());
    ASSERT_EQ(protocol->GetDeviceCount(), 2);
    protocol->GetDevice(0)->GetInfoMgr(kInfoYx)->FindInfo(1)->SetName("断路器1");
    // For number 5, 6 closes and 4 opens give 10 changes, plus 3 SOE; number 2 gets 1 change. The
    // totals are therefore 11 changes and 3 SOE, all counted by point number.
    Raise(5, kEventYxChange, FwText::kYxClose, 6);
    Raise(5, kEventYxChange, FwText::kYxOpen, 4);
    Raise(5, kEventSoe, "SOE[2026-12-12 10:00:00.000]合", 3);
    Raise(2, kEventYxChange, FwText::kYxOpen);
    // Other categories count nowhere in this dialog.
    Raise(5, kEventYcAlarm, FwText::kYcOverUpper);
    Raise(5, kEventStatus, FwText::kStart);

    CStatYXDlg dialog(&m_doc, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "遥信统计");
    // Eight rows, one per point number, even with two devices.
    EXPECT_EQ(dialog.List()->model()->rowCount(), 8);
    EXPECT_EQ(dialog.List()->model()->headerData(2, Qt::Horizontal).toString(), "变位次数");
    EXPECT_EQ(RowOf(dialog, 5).mid(2), (QStringList{"10", "3"}));
    EXPECT_EQ(RowOf(dialog, 2).mid(2), (QStringList{"1", "0"}));
    // Point 1 shows the name given on the first device and zero counts.
    EXPECT_EQ(RowOf(dialog, 1), (QStringList{"1", "断路器1", "0", "0"}));
    EXPECT_EQ(Totals(dialog, 2), (QStringList{"11次", "3条"}));

    // New events wait for "刷新".
    Raise(5, kEventSoe, "SOE[2026-12-12 10:00:01.000]分");
    // The dialog keeps the counts it read when built until the refresh button is clicked.
    EXPECT_EQ(RowOf(dialog, 5).mid(2), (QStringList{"10", "3"}));
    QTest::mouseClick(dialog.RefreshButton(), Qt::LeftButton);
    EXPECT_EQ(RowOf(dialog, 5).mid(2), (QStringList{"10", "4"}));
    EXPECT_EQ(Totals(dialog, 2), (QStringList{"11次", "4条"}));
}

TEST_F(StatDlgTest, LimitAlarmsAndTelecontrolsCountByTheirTexts)
{
    // Telemetry point 3 gets 2 over-upper, 1 under-lower and 3 sudden alarms, and nothing in the
    // fourth column.
    Raise(3, kEventYcAlarm, FwText::kYcOverUpper, 2);
    Raise(3, kEventYcAlarm, FwText::kYcUnderLower);
    Raise(3, kEventYcAlarm, FwText::kYcSudden, 3);
    Raise(1, kEventYkSelect, FwText::kYkSelectOpen);
    Raise(1, kEventYkSelect, FwText::kYkSelectClose, 2);
    Raise(1, kEventYkExecute, FwText::kYkExecuteOpen, 3);
    Raise(2, kEventYkExecute, FwText::kYkExecuteClose, 4);
    // A cancel has no column.
    Raise(1, kEventYkCancel, FwText::kYkCancelClose);

    CStatYCDlg telemetry(&m_doc, nullptr);
    EXPECT_EQ(RowOf(telemetry, 3).mid(2), (QStringList{"2", "1", "3", "0"}));
    EXPECT_EQ(Totals(telemetry, 4), (QStringList{"2次", "1次", "3次", "0次"}));

    // Two rows, one per telecontrol point. Point 1 has 1 open select, 3 open executes and 2 close
    // selects; point 2 has only 4 close executes. The totals therefore read 2 close selects, 1
    // open select, 4 close executes and 3 open executes.
    CStatYKDlg telecontrol(&m_doc, nullptr);
    EXPECT_EQ(telecontrol.List()->model()->rowCount(), 2);
    // 预选分, 执行分, 预选合, 执行合.
    EXPECT_EQ(RowOf(telecontrol, 1).mid(2), (QStringList{"1", "3", "2", "0"}));
    EXPECT_EQ(RowOf(telecontrol, 2).mid(2), (QStringList{"0", "0", "0", "4"}));
    // 总预选合, 总预选分, 总执行合, 总执行分.
    EXPECT_EQ(Totals(telecontrol, 4), (QStringList{"2次", "1次", "4次", "3次"}));
}

TEST_F(StatDlgTest, ClearingTheEventsZeroesTheCountsAtTheNextRefresh)
{
    // The view is attached so the clear-events command has a document to act on; it is detached
    // before the view is destroyed.
    CVantrelView view(nullptr);
    view.AttachDocument(&m_doc);
    Raise(5, kEventYxChange, FwText::kYxClose, 2);
    CStatYXDlg dialog(&m_doc, nullptr);
    EXPECT_EQ(RowOf(dialog, 5).mid(2), (QStringList{"2", "0"}));
    ASSERT_TRUE(view.RouteCommand(ViewCommand::kClearEvents, nullptr));
    // Clearing alone leaves the shown counts; the refresh reads them again, now at zero.
    QTest::mouseClick(dialog.RefreshButton(), Qt::LeftButton);
    EXPECT_EQ(RowOf(dialog, 5).mid(2), (QStringList{"0", "0"}));
    EXPECT_EQ(Totals(dialog, 2), (QStringList{"0次", "0条"}));
    view.DetachDocument();
}

TEST_F(StatDlgTest, WithoutADeviceTheListStaysEmpty)
{
    IProtocol* protocol = m_doc.GetProtocol();
    // With the only device removed, the event for number 1 has no row, and the totals stay at zero
    // too.
    ASSERT_TRUE(protocol->RemoveDevice(protocol->GetDevice(0)));
    Raise(1, kEventYxChange, FwText::kYxClose);
    CStatYXDlg dialog(&m_doc, nullptr);
    QTest::mouseClick(dialog.RefreshButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.List()->model()->rowCount(), 0);
    EXPECT_EQ(Totals(dialog, 2), (QStringList{"0次", "0条"}));
}

TEST_F(StatDlgTest, ChannelStatisticsShowTheByteTotalsAndErrorRatesOfBothDirections)
{
    CStatChannelDlg dialog(&m_doc, nullptr);
    dialog.show();
    // Before any frame the figures are zero-padded: five digits for byte sums, and two integer
    // plus three fraction digits for rates.
    EXPECT_EQ(dialog.Field(CStatChannelDlg::kSumRow, CStatChannelDlg::kSendColumn)->text(), "00000");
    EXPECT_EQ(dialog.Field(CStatChannelDlg::kRateRow, CStatChannelDlg::kReceiveColumn)->text(), "00.000%");

    // Received (direction 0): 200 bytes, 50 of them in a frame marked as an error; sent:
    // 30 bytes, none in error.
    const std::vector<uint8_t> bytes(50, 0x68);
    for (int i = 0; i < 4; ++i) {
        // The last argument is the direction, 0 for received; flag 1 is set on the first of the
        // four frames only.
        CDataNode frame(CTimeVal(), bytes.data(), uint32_t(bytes.size()), 0);
        if (i == 0)
            frame.SetFlags(1);
        m_doc.GetCallBack()->OnCommData(&frame);
    }
    CDataNode sent(CTimeVal(), bytes.data(), 30, 1);
    m_doc.GetCallBack()->OnCommData(&sent);

    // The figures follow while the dialog is open.
    auto shown = [&](int row, int column) { return dialog.Field(row, column)->text(); };
    // The dialog picks the frames up on its own, so the test waits instead of clicking anything.
    EXPECT_TRUE(guitest::WaitFor(
        [&] { return shown(CStatChannelDlg::kSumRow, CStatChannelDlg::kReceiveColumn) == "00200"; }));
    // 50 flagged bytes of 200 received give 25.000%.
    EXPECT_EQ(shown(CStatChannelDlg::kRateRow, CStatChannelDlg::kReceiveColumn), "25.000%");
    EXPECT_EQ(shown(CStatChannelDlg::kSumRow, CStatChannelDlg::kSendColumn), "00030");
    EXPECT_EQ(shown(CStatChannelDlg::kRateRow, CStatChannelDlg::kSendColumn), "00.000%");
    // The rows without a source keep their texts.
    EXPECT_EQ(shown(CStatChannelDlg::kGoodRow, CStatChannelDlg::kReceiveColumn), "00000");
}

} // namespace

// The point windows on a real X server: rows of both styles, gap marks, collapsing, the
// start number with a change reaching its cell, hexadecimal numbers, clearing names,
// double clicks by project kind, telesignal toggling and the pending telecontrol select.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "host/dialogs/pointdlgs.h"
#include "host/dialogs/ycdlgs.h"
#include "host/views/infownd.h"
#include "tests/points/pointfixture.h"

using namespace pointwndtest;

namespace {

// Fixture for one info window bar over a device role. Each test calls Make, then adds points, then
// Bind, because the window reads the devices only when it is attached. Tests that loop over cases
// call TearDown themselves at the end of each pass, so the next Make starts from a detached
// window. The fixture's own TearDown still runs after the test and skips the detach because m_bar
// is already reset.
class PointWndTest : public ::testing::Test {
protected:
    void Make(int32_t infoKind, ProtocolKind role)
    {
        m_role = std::make_unique<CDeviceRole>(role);
        m_role->AddCallback(m_sink.Sink());
        m_bar = std::make_unique<CInfoWndBar>(infoKind, nullptr);
        // A shown window of fixed size gives the view real geometry, so the visualRect centres
        // used by the mouse tests fall on cells.
        m_bar->resize(1000, 700);
        m_bar->show();
    }
    void Bind()
    {
        Window()->Attach(m_role.get(), m_sink.Sink(), m_role->GetKind(), this);
        // Runs pending events, so the assertions see the window after any posted work from
        // attaching has run.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The bar is detached and destroyed while m_role still exists; the role is only replaced
        // by the next Make or freed with the fixture.
        if (m_bar)
            Window()->DetachDocument();
        m_bar.reset();
        if (m_role)
            m_role->RemoveCallback(m_sink.Sink());
    }
    CInfoWnd* Window() { return m_bar->Window(); }
    CInfoModel* Model() { return Window()->Model(); }
    QString Cell(int row, int column) { return Model()->index(row, column).data().toString(); }
    // An invalid QVariant means the model set no foreground, which the tests read as the default
    // colour.
    QVariant Colour(int row, int column) { return Model()->index(row, column).data(Qt::ForegroundRole); }

    CSinkFixture m_sink;
    std::unique_ptr<CDeviceRole> m_role;
    std::unique_ptr<CInfoWndBar> m_bar;
};

TEST_F(PointWndTest, RowsOfBothStylesFollowThePointCount)
{
    struct Case {
        int32_t points;
        int listRows;
        int detailRows;
    };
    // In list style a device takes one header row plus one row per started ten points, so 0, 10,
    // 11 and 23 points give 1, 2, 3 and 4 rows. Details style has the header plus one row per
    // point: 1, 11, 12 and 24.
    for (const Case& c : {Case{0, 1, 1}, Case{10, 2, 11}, Case{11, 3, 12}, Case{23, 4, 24}}) {
        Make(kInfoYc, kProtocolSlave);
        AddPoints(m_role->AddDevice()->m_yc, Numbers(c.points));
        Bind();
        EXPECT_EQ(Model()->rowCount(), c.listRows) << c.points;
        m_bar->SetListStyle(CInfoModel::kDetailsStyle);
        EXPECT_EQ(Model()->rowCount(), c.detailRows) << c.points;
        if (c.points == 23) {
            m_bar->SetListStyle(CInfoModel::kListStyle);
            // Row 3 holds the third ten, points 20 to 22 of 23: its label reads 0020-0030, column
            // 3 shows the last point, and column 4 is already empty.
            EXPECT_EQ(Cell(3, 0), "0020-0030");
            EXPECT_FALSE(Cell(3, 3).isEmpty());
            EXPECT_TRUE(Cell(3, 4).isEmpty());
        }
        TearDown();
    }
}

TEST_F(PointWndTest, APointAfterAGapIsRedInListStyleOnly)
{
    Make(kInfoYc, kProtocolSlave);
    // Cells hold points by position, not by number: row 1 columns 1 to 5 show 0, 1, 2, 5 and 6.
    // Column 4 therefore holds 5, the first point after the jump from 2.
    AddPoints(m_role->AddDevice()->m_yc, {0, 1, 2, 5, 6});
    Bind();
    EXPECT_EQ(Cell(0, 0), "站1 - 1");
    EXPECT_EQ(Colour(1, 4).value<QColor>(), QColor(255, 0, 0));
    for (int column : {1, 2, 3, 5})
        EXPECT_FALSE(Colour(1, column).isValid()) << column;
    // In details style the same points, on rows 1 to 5, carry no gap colour.
    m_bar->SetListStyle(CInfoModel::kDetailsStyle);
    for (int row = 1; row <= 5; ++row)
        EXPECT_FALSE(Colour(row, 2).isValid());
}

TEST_F(PointWndTest, TheMouseFramesAPointCellInListStyleOnlyAndTheCellTipsItsPoint)
{
    Make(kInfoYc, kProtocolSlave);
    AddPoints(m_role->AddDevice()->m_yc, Numbers(12));
    m_role->GetDevice(0)->GetInfoMgr(kInfoYc)->GetInfo(3)->SetName("电压");
    Bind();
    // Row 1 column 4 is the fourth point, which carries the name set above. The wait covers the
    // hover events that arrive after the move.
    QTest::mouseMove(Window()->viewport(), Window()->visualRect(Model()->index(1, 4)).center());
    ASSERT_TRUE(guitest::WaitFor([&] { return Window()->FocusCell() == Model()->index(1, 4); }));
    // With 12 points, row 2 has only columns 1 and 2, so column 5 is an empty cell and the frame
    // stays on the last point cell.
    QTest::mouseMove(Window()->viewport(), Window()->visualRect(Model()->index(2, 5)).center());
    QApplication::processEvents();
    EXPECT_EQ(Window()->FocusCell(), Model()->index(1, 4));
    const QString tip = Model()->index(1, 4).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("<table border='1'><tbody>"));
    EXPECT_TRUE(tip.contains(QString::fromUtf8("<td width='130'>名称</td><td width=100>电压</td>")));
    m_bar->SetListStyle(CInfoModel::kDetailsStyle);
    // Row 4 in details style is the same named point, yet details style gives no tooltip at all.
    EXPECT_FALSE(Model()->index(4, 0).data(Qt::ToolTipRole).isValid());
}

TEST_F(PointWndTest, CollapsingMovesTheNextDeviceUpAndADoubleClickShowsItAgain)
{
    Make(kInfoYc, kProtocolSlave);
    AddPoints(m_role->AddDevice()->m_yc, Numbers(25));
    AddPoints(m_role->AddDevice()->m_yc, Numbers(5));
    Bind();
    IDevice* second = m_role->GetDevice(1);
    // 25 points take three list rows after the first header at row 0, so the second device's
    // header sits at row 4. Collapsed, the first device keeps only row 0 and the second header
    // moves to row 1, leaving 3 rows with its single point row.
    EXPECT_EQ(Model()->HeaderRowOf(second), 4);
    const QRect header = Window()->visualRect(Model()->index(0, 0));
    QTest::mouseDClick(Window()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(Model()->HeaderRowOf(second), 1);
    EXPECT_EQ(Model()->rowCount(), 3);
    QTest::mouseDClick(Window()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(Model()->HeaderRowOf(second), 4);
}

TEST_F(PointWndTest, UpdateDeviceShowsTheSecondOfThreeAloneAtTheTop)
{
    Make(kInfoYx, kProtocolSlave);
    for (int i = 0; i < 3; ++i)
        AddPoints(m_role->AddDevice()->m_yx, Numbers(400));
    Bind();
    m_bar->SetListStyle(CInfoModel::kDetailsStyle);
    IDevice* second = m_role->GetDevice(1);
    // With three devices of 400 telesignals in details style, UpdateDevice collapses the others
    // and expands the second. That gives 1 collapsed header, 401 rows for the second device and 1
    // more collapsed header. A rowAt(0) of 1 shows the view scrolled so the second header is at
    // the top.
    Window()->UpdateDevice(second);
    QApplication::processEvents();
    EXPECT_TRUE(Model()->IsCollapsed(m_role->GetDevice(0)));
    EXPECT_FALSE(Model()->IsCollapsed(second));
    EXPECT_TRUE(Model()->IsCollapsed(m_role->GetDevice(2)));
    EXPECT_EQ(Model()->rowCount(), 1 + 401 + 1);
    EXPECT_EQ(Window()->rowAt(0), 1);
}

TEST_F(PointWndTest, StartNumberRenumbersAndAChangeStillReachesItsCell)
{
    Make(kInfoYc, kProtocolSlave);
    AddPoints(m_role->AddDevice()->m_yc, Numbers(20));
    Bind();
    // On a point row the command does nothing.
    Window()->selectRow(1);
    Window()->setCurrentIndex(Model()->index(1, 0));
    Window()->RunCommand(PointCommand::kStartNumber);
    // The label still reads 0000-0010, the numbering from before the command.
    EXPECT_EQ(Cell(1, 0), "0000-0010");

    Window()->selectRow(0);
    Window()->setCurrentIndex(Model()->index(0, 0));
    // The box answerer closes the refusal box with Ok and records it, so the script can accept
    // twice: "abc" is refused once, then 100 is taken.
    guitest::CBoxAnswerer refusal(QMessageBox::Ok);
    OnModal<CPointStartDlg>([](CPointStartDlg* dialog) {
        dialog->StartEdit()->setText("abc");
        dialog->accept();
        dialog->StartEdit()->setText("100");
        dialog->accept();
    });
    Window()->RunCommand(PointCommand::kStartNumber);
    EXPECT_EQ(refusal.Count(), 1);
    EXPECT_EQ(refusal.Text(), "Please enter an integer.");
    // Numbering now starts at 100, so row 1 covers 100 to 109.
    EXPECT_EQ(Cell(1, 0), "0100-0110");

    QSignalSpy changed(Model(), &QAbstractItemModel::dataChanged);
    // After renumbering, point 115 is the sixteenth point. Row 2 covers 110 to 119 and its column
    // 6 shows 115, which is where dataChanged must point after the value changes.
    IInfo* point = m_role->GetDevice(0)->GetInfoMgr(kInfoYc)->FindInfo(115);
    ASSERT_NE(point, nullptr);
    const Variant value = Variant::FromR8(42);
    point->SetValue(&value);
    ASSERT_TRUE(guitest::WaitFor([&] { return changed.count() > 0; }));
    const QModelIndex cell = changed.last().at(0).value<QModelIndex>();
    EXPECT_EQ(cell.row(), 2);
    EXPECT_EQ(cell.column(), 6);
    EXPECT_EQ(Cell(2, 6), "42");
}

TEST_F(PointWndTest, HexadecimalSwitchWritesNumbersInHexButNotListValues)
{
    Make(kInfoYx, kProtocolSlave);
    AddPoints(m_role->AddDevice()->m_yx, Numbers(32));
    IInfo* point = m_role->GetDevice(0)->GetInfoMgr(kInfoYx)->FindInfo(31);
    const Variant state = Variant::FromInt(1);
    point->SetValue(&state);
    Bind();
    bool hex = false;
    // The hex switch is read through this callback, so flipping the local flag changes the next
    // Cell without a refresh. The source is set through the class and is reset at the end so it
    // does not outlive hex.
    CInfoModel::SetHexDisplaySource([&hex] { return hex; });
    m_bar->SetListStyle(CInfoModel::kDetailsStyle);
    // Details row 32 is point 31, the last of 32; column 0 is its number, 31 or 0x1F.
    EXPECT_EQ(Cell(32, 0), "31");
    hex = true;
    EXPECT_EQ(Cell(32, 0), "0x1F");
    EXPECT_TRUE(Model()->ToolTipText(m_role->GetDevice(0), point).contains("0x1F"));
    m_bar->SetListStyle(CInfoModel::kListStyle);
    // In list style row 4 holds points 30 to 39, so column 2 is point 31, whose value 1 stays
    // decimal.
    EXPECT_EQ(Cell(4, 2), "1");
    CInfoModel::SetHexDisplaySource({});
}

TEST_F(PointWndTest, ClearingNamesTouchesOnlyTheWindowsKind)
{
    // A master role whose window kind is telemetry; the device also has a named telesignal that
    // must keep its name.
    Make(kInfoYc, kProtocolMaster);
    pointtest::CFakeDevice* device = m_role->AddDevice();
    AddPoints(device->m_yc, Numbers(3));
    AddPoints(device->m_yx, Numbers(3));
    device->m_yc.GetInfo(1)->SetName("电压");
    device->m_yx.GetInfo(1)->SetName("开关");
    Bind();
    Window()->selectRow(0);
    Window()->setCurrentIndex(Model()->index(0, 0));
    // Run from the device header row; only names of the window's kind are cleared.
    Window()->RunCommand(PointCommand::kClearTable);
    EXPECT_STREQ(device->m_yc.GetInfo(1)->GetName(), "");
    EXPECT_STREQ(device->m_yx.GetInfo(1)->GetName(), "开关");
}

TEST_F(PointWndTest, DoubleClicksOpenTheDialogOfTheProjectKind)
{
    struct Case {
        int32_t infoKind;
        ProtocolKind role;
        bool right;
        const char* dialog;
    };
    // Kind, role and the right flag choose the dialog. Telemetry opens the set dialog in masters
    // with either flag, while in slaves the dialog differs by flag. Telesignals open the set
    // dialog in both roles shown.
    const Case cases[] = {
        {kInfoYc, kProtocolMaster, false, "CYCSetDlg"}, {kInfoYc, kProtocolSlave, false, "CYCDlg"},
        {kInfoYc, kProtocolMaster, true, "CYCSetDlg"},  {kInfoYc, kProtocolSlave, true, "CSlaveYCDlg"},
        {kInfoYx, kProtocolMaster, false, "CYXSetDlg"}, {kInfoYx, kProtocolSlave, true, "CYXSetDlg"},
        {kInfoYk, kProtocolMaster, false, "CYKDlg"},
    };
    for (const Case& c : cases) {
        Make(c.infoKind, c.role);
        pointtest::CFakeDevice* device = m_role->AddDevice();
        AddPoints(*device->GetInfoMgr(c.infoKind), Numbers(3));
        Bind();
        // Shared string filled with the class name of the next modal dialog, which the case
        // compares after the double click.
        std::shared_ptr<std::string> opened = RejectNextModal();
        // Row 1 column 2 is a point cell in list style.
        Window()->DoubleClickCell(1, 2, c.right);
        EXPECT_EQ(*opened, c.dialog) << c.infoKind << " " << c.role << " " << c.right;
        TearDown();
    }
    // No dialog: a telecontrol point outside master projects, column 0 of list style.
    for (ProtocolKind role : {kProtocolSlave, kProtocolMonitor}) {
        Make(kInfoYk, role);
        AddPoints(m_role->AddDevice()->m_yk, Numbers(3));
        Bind();
        // Column 2 is a point in both roles; column 0 is the row's label cell. Neither may open
        // any modal widget.
        Window()->DoubleClickCell(1, 2, false);
        Window()->DoubleClickCell(1, 0, false);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        TearDown();
    }
}

TEST_F(PointWndTest, ATelesignalDoubleClickedInASlaveToggles)
{
    Make(kInfoYx, kProtocolSlave);
    pointtest::CFakeDevice* device = m_role->AddDevice();
    AddPoints(device->m_yx, Numbers(3));
    Bind();
    IInfo* point = device->m_yx.GetInfo(0);
    // Row 1 column 1 is point 0, which starts at 0; each double click in a slave flips it, 0 to 1
    // and back.
    Window()->DoubleClickCell(1, 1, false);
    EXPECT_EQ(point->GetValue().GetInt(), 1);
    Window()->DoubleClickCell(1, 1, false);
    EXPECT_EQ(point->GetValue().GetInt(), 0);
}

TEST_F(PointWndTest, ZeroingStopsARunningSequentialToggleAndZeroesTheSetPoints)
{
    Make(kInfoYx, kProtocolSlave);
    pointtest::CFakeDevice* device = m_role->AddDevice();
    AddPoints(device->m_yx, Numbers(3));
    Bind();
    const Variant on = Variant::FromInt(1);
    // Point 1 is on before the toggle starts, so zeroing has a set point to clear.
    device->m_yx.GetInfo(1)->SetValue(&on);
    Window()->selectAll();
    Window()->RunCommand(PointCommand::kSequential10S);
    Window()->RunCommand(PointCommand::kYxZero);
    ASSERT_TRUE(guitest::WaitFor([&] { return device->m_yx.GetInfo(1)->GetValue().GetInt() == 0; }));
    // The toggle's first firing would come after 101 ticks; none of it is left.
    QTest::qWait(300);
    // Points 0 and 2 were never set; if the toggle still ran, they could be found at 1 after the
    // wait.
    EXPECT_EQ(device->m_yx.GetInfo(0)->GetValue().GetInt(), 0);
    EXPECT_EQ(device->m_yx.GetInfo(2)->GetValue().GetInt(), 0);
}

TEST_F(PointWndTest, APendingCloseSelectShowsRedOneInListStyleAnd257InDetails)
{
    Make(kInfoYk, kProtocolMaster);
    pointtest::CFakeDevice* device = m_role->AddDevice();
    AddPoints(device->m_yk, Numbers(3));
    Bind();
    IInfo* point = device->m_yk.GetInfo(1);
    // Point 1 is row 1 column 2 in list style and row 2 in details. The list shows 1 in red for a
    // pending close select while column 1 beside it stays black. Details show the raw value 257
    // with no colour.
    const Variant select = Variant::FromInt(CYKDlg::kSelect + CYKDlg::kCloseFlag);
    ASSERT_TRUE(point->SetValue(&select));
    EXPECT_EQ(Cell(1, 2), "1");
    EXPECT_EQ(Colour(1, 2).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(Colour(1, 1).value<QColor>(), QColor(0, 0, 0));
    m_bar->SetListStyle(CInfoModel::kDetailsStyle);
    EXPECT_EQ(Cell(2, 2), "257");
    EXPECT_FALSE(Colour(2, 2).isValid());
}

TEST_F(PointWndTest, SequentialTogglingQueuesTheSamePointsInBothStyles)
{
    Make(kInfoYx, kProtocolSlave);
    pointtest::CFakeDevice* device = m_role->AddDevice();
    AddPoints(device->m_yx, Numbers(3));
    Bind();
    Window()->selectAll();
    // The list-style selection becomes the reference that the details selection must match point
    // for point, in the same order.
    const std::vector<IInfo*> listPoints = Window()->SelectedPoints();
    m_bar->SetListStyle(CInfoModel::kDetailsStyle);
    Window()->selectAll();
    EXPECT_EQ(Window()->SelectedPoints(), listPoints);
    ASSERT_EQ(listPoints.size(), 3u);
    // The avalanche runs on the selection; waiting for points 0 and 2 to reach 1 confirms the
    // queued points are the selected ones.
    Window()->RunCommand(PointCommand::kAvalanche);
    ASSERT_TRUE(guitest::WaitFor([&] {
        return device->m_yx.GetInfo(0)->GetValue().GetInt() == 1 && device->m_yx.GetInfo(2)->GetValue().GetInt() == 1;
    }));
}

TEST_F(PointWndTest, TheMenusOfHeaderAndPointRowsFollowTheProjectKind)
{
    Make(kInfoYx, kProtocolSlave);
    AddPoints(m_role->AddDevice()->m_yx, Numbers(3));
    Bind();
    // Row 0 is the device header and row 1 a point row; the menus are lists of command ids
    // searched with std::find.
    const std::vector<int> header = Window()->MenuCommands(0, 0);
    EXPECT_NE(std::find(header.begin(), header.end(), PointCommand::kImportTable), header.end());
    EXPECT_NE(std::find(header.begin(), header.end(), PointCommand::kSequential1S), header.end());
    const std::vector<int> point = Window()->MenuCommands(1, 0);
    EXPECT_EQ(std::find(point.begin(), point.end(), PointCommand::kStartNumber), point.end());
    EXPECT_NE(std::find(point.begin(), point.end(), PointCommand::kProperties), point.end());
}

} // namespace

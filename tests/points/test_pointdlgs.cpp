// The point dialogs and the event list on a real X server, over the framework's points.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>

#include "framework/info.h"
#include "host/dialogs/pointdlgs.h"
#include "host/dialogs/ycdlgs.h"
#include "host/models/eventmodel.h"
#include "host/views/eventinfownd.h"
#include "tests/points/pointfixture.h"

using namespace pointwndtest;
using Ticking = CProductorBase::Ticking;

namespace {

class PointDlgTest : public ::testing::Test {
protected:
    // The role's kind defaults to master; the constructor gives the single device telemetry points
    // 3, 5, 7, 12 and 40, state points 3, 5 and 7 and telecontrol points 1 and 2, so numbers are
    // neither contiguous nor sorted by creation.
    explicit PointDlgTest(ProtocolKind kind = kProtocolMaster) : m_role(kind)
    {
        m_device = m_role.AddDevice();
        AddPoints(m_device->m_yc, {3, 5, 7, 12, 40});
        AddPoints(m_device->m_yx, {3, 5, 7});
        AddPoints(m_device->m_yk, {1, 2});
    }
    // These look up only the points made in the constructor; any other number would give whatever
    // FindInfo returns for an absent point.
    IInfo* Yc(int32_t number) { return m_device->m_yc.FindInfo(number); }
    IInfo* Yx(int32_t number) { return m_device->m_yx.FindInfo(number); }
    IInfo* Yk(int32_t number) { return m_device->m_yk.FindInfo(number); }

    CDeviceRole m_role;
    pointtest::CFakeDevice* m_device;
    // Only the address of m_owner is passed to the three generators, which all get the same owner.
    int m_owner = 0;
    CDataProductor<CLineInfoNode> m_line{&m_owner, Ticking::Manual};
    CDataProductor<CRandInfoNode> m_random{&m_owner, Ticking::Manual};
    CDataProductor<CSinInfoNode> m_sine{&m_owner, Ticking::Manual};
};

// The dialog starts with command code 517, and accepting it untouched sends exactly one command
// for point 2: kSelect with the flag true.
TEST_F(PointDlgTest, TelecontrolConfirmedAtOnceSendsACloseSelect)
{
    CYKDlg dialog(Yk(2), nullptr);
    dialog.show();
    EXPECT_EQ(dialog.CommandCode(), 517);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(m_role.m_sent.size(), 1u);
    EXPECT_EQ(m_role.m_sent[0], (pointtest::SentCommand{2, CYKDlg::kSelect, true}));
}

TEST_F(PointDlgTest, ExecutingOpenAfterACloseSelectIsRefusedAndTheDialogStaysOpen)
{
    // Point 1 is given a pending close select (kSelect plus kCloseFlag) before the dialog opens.
    // The title then shows "1()" because the point has no name.
    const Variant select = Variant::FromInt(CYKDlg::kSelect + CYKDlg::kCloseFlag);
    ASSERT_TRUE(Yk(1)->SetValue(&select));
    CYKDlg dialog(Yk(1), nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("遥控 - 1()"));
    dialog.ActionButton(CYKDlg::kExecute)->setChecked(true);
    dialog.OpenButton()->setChecked(true);
    // The answerer clicks Ok on message boxes and records how many appeared and the last text.
    // Executing open against the close select must raise one refusal and keep the dialog open.
    // Choosing the cancel step then lets accept close it.
    guitest::CBoxAnswerer box(QMessageBox::Ok);
    dialog.accept();
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(box.Text(), QString::fromUtf8("遥控操作失败"));
    EXPECT_TRUE(dialog.isVisible());
    dialog.ActionButton(CYKDlg::kCancelStep)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PointDlgTest, CaptionsNameOnePointOrTheFirstAndLastInListOrder)
{
    Yc(5)->SetName("电压");
    CYCDlg one(&m_line, &m_random, &m_sine, nullptr);
    one.AddInfo(Yc(5));
    one.show();
    EXPECT_EQ(one.windowTitle(), QString::fromUtf8("遥测仿真 - 5(电压)"));

    CYCDlg several(&m_line, &m_random, &m_sine, nullptr);
    // Points are added as 12, 3, 40, 3. The title "(12-40)" is the first and last in that order,
    // not the smallest and largest, so the repeated 3 does not become the last entry.
    for (int32_t number : {12, 3, 40, 3})
        several.AddInfo(Yc(number));
    several.show();
    EXPECT_EQ(several.windowTitle(), QString::fromUtf8("遥测仿真 - (12-40)"));

    CYXSetDlg names(nullptr);
    // Added as 3, 7, 5, the caption reads "(3-5)". Naming point 3 after AddInfo but before show
    // changes neither the several-point caption nor the name, because the name edit is disabled
    // and accept keeps "开关".
    for (int32_t number : {3, 7, 5})
        names.AddInfo(Yx(number));
    Yx(3)->SetName("开关");
    names.show();
    EXPECT_EQ(names.windowTitle(), QString::fromUtf8("遥信 - (3-5)"));
    EXPECT_FALSE(names.NameEdit()->isEnabled());
    names.accept();
    EXPECT_STREQ(Yx(3)->GetName(), "开关");

    CYXSetDlg single(nullptr);
    single.AddInfo(Yx(3));
    single.show();
    // With one point the name edit is live, and clearing it then accepting writes an empty name.
    single.NameEdit()->clear();
    single.accept();
    EXPECT_STREQ(Yx(3)->GetName(), "");
}

TEST_F(PointDlgTest, RandomTruncatesItsBoundsAndAConstantTakesThePointOffItsCurve)
{
    {
        CYCDlg dialog(&m_line, &m_random, &m_sine, nullptr);
        dialog.AddInfo(Yc(3));
        dialog.show();
        // Choosing random disables the constant and curve period edits. An upper bound of "99.9"
        // is stored as 99, and the period 20, lower 0 and value 0 are what the untouched fields
        // are expected to give.
        dialog.TypeList()->setCurrentIndex(CYCDlg::kRandom);
        EXPECT_FALSE(dialog.ConstantEdit()->isEnabled());
        EXPECT_FALSE(dialog.CurvePeriodEdit()->isEnabled());
        dialog.UpperEdit()->setText("99.9");
        dialog.accept();
    }
    std::vector<CRandInfoNode> nodes = m_random.GetNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].m_target, Yc(3));
    EXPECT_EQ(nodes[0].m_period, 20);
    EXPECT_EQ(nodes[0].m_upper, 99);
    EXPECT_EQ(nodes[0].m_lower, 0);
    EXPECT_EQ(nodes[0].m_value, 0);

    // This dialog sets only the constant field. Accepting must take point 3 off the random
    // generator and write 12.5 as its value.
    CYCDlg constant(&m_line, &m_random, &m_sine, nullptr);
    constant.AddInfo(Yc(3));
    constant.show();
    constant.ConstantEdit()->setText("12.5");
    constant.accept();
    EXPECT_TRUE(m_random.GetNodes().empty());
    EXPECT_DOUBLE_EQ(Yc(3)->GetValue().GetDouble(), 12.5);
}

TEST_F(PointDlgTest, ABadFieldOrARangeNoGeneratorRunsAppliesNothing)
{
    // A line node already on point 7 shows that a failed accept neither removes nor duplicates
    // existing generator work.
    m_line.AddNode(CLineInfoNode(Yc(7), 20, 100, 0));
    struct Case {
        int type;
        const char* field;
        const char* text;
        const char* message;
    };
    // Each case sets one field to bad text under a generator type and expects that message. For
    // example, "1e12" is past the int32 range for lower, "0" is below 1 for the curve period, and
    // "2.5" is not an integer for sampling.
    const Case cases[] = {
        {CYCDlg::kSine, "upper", "abc", "Please enter a number."},
        {CYCDlg::kRandom, "upper", "-1", "Please enter a number between 0 and 2147483647."},
        {CYCDlg::kSine, "curve", "0", "Please enter an integer between 1 and 2147483647."},
        {CYCDlg::kLinear, "lower", "1e12", "Please enter a number between -2147483648 and 2147483647."},
        {CYCDlg::kConstant, "sampling", "2.5", "Please enter an integer."},
    };
    for (const Case& c : cases) {
        CYCDlg dialog(&m_line, &m_random, &m_sine, nullptr);
        dialog.AddInfo(Yc(7));
        dialog.show();
        dialog.TypeList()->setCurrentIndex(c.type);
        const std::string field = c.field;
        // Any field name other than upper, lower or curve selects the sampling edit.
        QLineEdit* edit = field == "upper"   ? dialog.UpperEdit()
                        : field == "lower"   ? dialog.LowerEdit()
                        : field == "curve"   ? dialog.CurvePeriodEdit()
                                             : dialog.SamplingEdit();
        edit->setText(c.text);
        guitest::CBoxAnswerer box(QMessageBox::Ok);
        dialog.accept();
        EXPECT_EQ(box.Text(), c.message) << c.text;
        EXPECT_TRUE(dialog.isVisible());
        // After every refusal the line generator still holds exactly its one node, and neither
        // other generator gained one.
        EXPECT_EQ(m_line.GetNodes().size(), 1u) << c.text;
        EXPECT_TRUE(m_sine.GetNodes().empty());
        EXPECT_TRUE(m_random.GetNodes().empty());
    }
    // Point 7's value stays 0 through all five refused accepts.
    EXPECT_EQ(Yc(7)->GetValue().GetDouble(), 0);
}

TEST_F(PointDlgTest, SetDialogWritesItsFieldsToEveryPointOnlyWhenAllParse)
{
    CSlaveYCDlg dialog(nullptr);
    for (int32_t number : {3, 5, 7})
        dialog.AddInfo(Yc(number));
    dialog.show();
    // With three points the name edit is disabled. The sudden band "x" fails to parse, so after
    // one message box even the valid coefficient is not written: point 3 keeps 1.0.
    EXPECT_FALSE(dialog.NameEdit()->isEnabled());
    dialog.ValueEdit(kPropCoefficient)->setText("2.5");
    dialog.ValueEdit(kPropSuddenBand)->setText("x");
    {
        guitest::CBoxAnswerer box(QMessageBox::Ok);
        dialog.accept();
        EXPECT_EQ(box.Count(), 1);
    }
    Variant coefficient;
    ASSERT_TRUE(Yc(3)->GetProperty(kPropCoefficient, &coefficient));
    EXPECT_EQ(coefficient.GetDouble(), 1.0);
    // Once every field parses, accept writes the coefficient 2.5 and the limit alarm as 1 to each
    // of points 3, 5 and 7.
    dialog.ValueEdit(kPropSuddenBand)->setText("50");
    dialog.AlarmCheck(kPropLimitAlarm)->setChecked(true);
    dialog.accept();
    for (int32_t number : {3, 5, 7}) {
        Variant value;
        ASSERT_TRUE(Yc(number)->GetProperty(kPropCoefficient, &value));
        EXPECT_EQ(value.GetDouble(), 2.5);
        ASSERT_TRUE(Yc(number)->GetProperty(kPropLimitAlarm, &value));
        int32_t on = 0;
        value.ToInt32(on);
        EXPECT_EQ(on, 1);
    }

    // A set dialog for one point reads back the stored coefficient and alarm and enables the name
    // edit, whose text accept writes.
    CYCSetDlg one(nullptr);
    one.AddInfo(Yc(5));
    one.show();
    EXPECT_EQ(one.ValueEdit(kPropCoefficient)->text(), "2.5");
    EXPECT_TRUE(one.AlarmCheck(kPropLimitAlarm)->isChecked());
    one.NameEdit()->setText("电流");
    one.accept();
    EXPECT_STREQ(Yc(5)->GetName(), "电流");
}

// Events.

class EventWndTest : public ::testing::Test {
protected:
    // The window is shown at 900 pixels wide before the sink is attached. The column width test
    // measures from this size.
    void SetUp() override
    {
        m_wnd.resize(900, 300);
        m_wnd.show();
        m_wnd.SetSink(m_sink.Sink());
    }
    // Events go into the sink, and the hub delivers them to the window on the GUI thread. Tests
    // therefore wait for rows instead of reading them at once.
    void Report(int32_t number, int32_t category, const char* source, const char* text)
    {
        EventRecord record(number, category);
        record.m_source = ShardBufNode(source);
        record.m_text = ShardBufNode(text);
        m_sink.Sink()->OnEvent(&record);
    }
    QString Cell(int row, int column) { return m_wnd.Model()->index(row, column).data().toString(); }

    // m_sink is declared before m_wnd, so the window is destroyed first and the sink outlives it.
    CSinkFixture m_sink;
    CEventInfoWnd m_wnd{nullptr};
};

TEST_F(EventWndTest, RowsShowTimePointTextAndTheCategoryColour)
{
    // Number -1 leaves the point column empty. Category 9 gets neither a name nor a background
    // colour.
    Report(-1, kEventStatus, "", "启动");
    Report(12, kEventSoe, "站1/开关", "合");
    Report(3, 9, "站1/x", "?");
    ASSERT_TRUE(guitest::WaitFor([&] { return m_wnd.Model()->rowCount() == 3; }));
    EXPECT_TRUE(Cell(0, 0).startsWith("["));
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_EQ(Cell(0, 2), QString::fromUtf8("启动"));
    EXPECT_EQ(Cell(0, 3), QString::fromUtf8("系统事件"));
    EXPECT_EQ(m_wnd.Model()->index(0, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    // The point column pads the number to four digits in brackets before the source, so 12 becomes
    // "[0012] 站1/开关".
    EXPECT_EQ(Cell(1, 1), QString::fromUtf8("[0012] 站1/开关"));
    EXPECT_EQ(Cell(1, 3), "SOE");
    EXPECT_EQ(m_wnd.Model()->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(100, 150, 100));
    EXPECT_EQ(Cell(2, 3), "");
    EXPECT_FALSE(m_wnd.Model()->index(2, 3).data(Qt::BackgroundRole).isValid());
}

TEST_F(EventWndTest, TheListFollowsOnlyAtItsEndAndIgnoresAnotherSink)
{
    for (int i = 0; i < 200; ++i)
        Report(i, kEventYxChange, "站1/p", "变位");
    ASSERT_TRUE(guitest::WaitFor([&] { return m_wnd.Model()->rowCount() == 200; }));
    QScrollBar* bar = m_wnd.verticalScrollBar();
    // After 200 rows the bar sits at its maximum. Once it is moved to the top, a new row must not
    // scroll it back down.
    EXPECT_TRUE(guitest::WaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    bar->setValue(0);
    Report(200, kEventYxChange, "站1/p", "变位");
    ASSERT_TRUE(guitest::WaitFor([&] { return m_wnd.Model()->rowCount() == 201; }));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    CSinkFixture other;
    // A message naming a different sink adds no rows.
    m_wnd.OnSinkMessage(kMsgEvent, other.Sink());
    EXPECT_EQ(m_wnd.Model()->rowCount(), 201);
}

TEST_F(EventWndTest, SelectingAnEventHandsItsTimeOver)
{
    Report(5, kEventYkSelect, "站1/k", "遥控预选,合");
    ASSERT_TRUE(guitest::WaitFor([&] { return m_wnd.Model()->rowCount() == 1; }));
    // Selecting the row emits EventSelected carrying a time whose seconds match the sink's stored
    // record 0.
    QSignalSpy selected(&m_wnd, &CEventInfoWnd::EventSelected);
    m_wnd.selectRow(0);
    ASSERT_EQ(selected.count(), 1);
    EventRecord record;
    ASSERT_TRUE(m_sink.Sink()->GetEvent(0, record));
    EXPECT_EQ(selected.at(0).at(0).value<CTimeVal>().m_seconds, record.m_time.m_seconds);
}

TEST_F(EventWndTest, WideningWidensOnlyTheTextColumn)
{
    // Widening by 300 pixels must add all 300 to the text column and leave the time column alone.
    // Shrinking to 200 pixels clamps the text column at kMinimumTextWidth.
    const int time = m_wnd.ColumnWidth(0);
    const int text = m_wnd.ColumnWidth(2);
    m_wnd.resize(1200, 300);
    QApplication::processEvents();
    EXPECT_EQ(m_wnd.ColumnWidth(0), time);
    EXPECT_EQ(m_wnd.ColumnWidth(2), text + 300);
    m_wnd.resize(200, 300);
    QApplication::processEvents();
    EXPECT_EQ(m_wnd.ColumnWidth(2), CEventInfoWnd::kMinimumTextWidth);
}

} // namespace

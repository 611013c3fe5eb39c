// The filter, find, import and playback dialogs on a real X server, over a frame list
// page bound to a real sink and record file and a protocol with made-up filters.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QMenu>

#include "host/app/sinkhub.h"
#include "host/dialogs/commdatadlg.h"
#include "host/dialogs/framefilterdlg.h"
#include "host/dialogs/framefinddlg.h"
#include "host/filter/frametext.h"
#include "host/filter/recordfeed.h"
#include "host/store/pagestore.h"
#include "host/models/framelistmodel.h"
#include "host/sink/callback.h"
#include "host/views/framelistbar.h"
#include "host/views/frametools.h"
#include "host/dialogs/framerecordlist.h"
#include "host/widgets/paramtreectrl.h"
#include "tests/filter/filterfakes.h"
#include "tests/gui/guitest.h"

using namespace filtertest;

namespace {

// Shared setup for the dialog tests: a frame list bar shown on screen and bound to a CallBack sink
// and the fake filter protocol, with the record file in a fresh temporary folder for each test.
class FrameDialogs : public testing::Test {
protected:
    // The sink takes the hub at construction, and the hub is then pointed back at the sink. The
    // sink gets its folder before the bar binds to both the sink and the protocol.
    void SetUp() override
    {
        m_hub = std::make_unique<CSinkHub>([](int32_t) {});
        m_sink = std::make_unique<CallBack>(m_hub.get());
        m_hub->SetSink(m_sink.get());
        m_sink->Attach(m_dir.path().toStdString() + "/");
        m_bar = std::make_unique<CFrameListBar>(nullptr);
        // The bar is sized and shown before Attach, so the dialogs it opens and its list run as
        // real widgets.
        m_bar->resize(900, 500);
        m_bar->show();
        m_bar->Attach(m_sink.get(), &m_protocol);
    }
    void TearDown() override
    {
        // The bar goes first, while the protocol is still alive; by then every filter the protocol
        // made must have been released, which its live count shows.
        m_bar.reset();
        EXPECT_EQ(m_protocol.m_aliveFilters.load(), 0);
    }
    // Each fed frame is downlink and goes through the sink's OnCommData, so the bar's list and any
    // live filter see it.
    void Feed(std::vector<uint8_t> bytes, const char* summary)
    {
        CDataNode record = Frame(std::move(bytes), kDownlink, summary);
        m_sink->OnCommData(&record);
    }
    // This is the current index of the main frame list, which selecting a row in a dialog's result
    // list is expected to move.
    QModelIndex Selected() { return m_bar->List()->selectionModel()->currentIndex(); }

    // Members are destroyed in reverse order (bar, sink, hub, protocol, then the folder), so the
    // protocol and the folder outlive everything that uses them.
    QTemporaryDir m_dir;
    CFilterProtocol m_protocol;
    std::unique_ptr<CSinkHub> m_hub;
    std::unique_ptr<CallBack> m_sink;
    std::unique_ptr<CFrameListBar> m_bar;
};

// A bad expression is refused with a message, and a good one starts filtering and locks the
// editor. Matches are then counted and listed, and picking one moves the main list. Escape, close
// and Detach each undo their part.
TEST_F(FrameDialogs, FilterAppliesCheckedExpressionsAndShowsMatches)
{
    CFrameTools* tools = m_bar->Tools();
    tools->FilterAction()->trigger();
    CFrameFilterDlg* dialog = tools->FilterDlg();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->IsOpenFlag());

    // A single "=" does not parse: Apply shows one box reading 语法错误, no filtering starts and the
    // editor stays usable.
    dialog->ExpressionEdit()->setText(QStringLiteral("fake.type = 1"));
    {
        // While it lives, the answerer closes each message box with Ok and keeps the count and the
        // text.
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
        EXPECT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QStringLiteral("语法错误"));
    }
    EXPECT_FALSE(dialog->Filter().IsFiltering());
    EXPECT_TRUE(dialog->ExpressionEdit()->isEnabled());

    dialog->ExpressionEdit()->setText(QStringLiteral("fake.type == 1"));
    // Return in the expression field applies it just as the Apply button does.
    QTest::keyClick(dialog->ExpressionEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog->Filter().IsFiltering());
    EXPECT_FALSE(dialog->ExpressionEdit()->isEnabled());
    // The event loop runs for 300 ms before the buttons are read, so their state changes have time
    // to arrive.
    QTest::qWait(300);
    EXPECT_TRUE(dialog->StopButton()->isEnabled());
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());

    // Under fake.type == 1 the first and third frames match and the second does not, so the status
    // reads 3 in all, 2 matched, 1 not, 2 shown.
    Feed({1, 1}, "一");
    Feed({2}, "二");
    Feed({1, 3}, "三");
    dialog->Refresh();
    EXPECT_EQ(dialog->Status()->text(), QStringLiteral("共3条，匹配2，不匹配1, 显示2"));
    EXPECT_EQ(dialog->List()->model()->rowCount(), 2);
    // Row 1 of the result list is the second match, the third frame fed; column 1 holds its
    // summary.
    EXPECT_EQ(dialog->List()->model()->index(1, 1).data().toString(), QStringLiteral("三"));

    // The main list model fills on its own schedule, so the test waits for all three frames before
    // selecting.
    ASSERT_TRUE(guitest::WaitFor([&] { return m_bar->List()->Model()->ItemCount() == 3; }));
    dialog->List()->selectRow(1);
    // Match row 1 is the frame fed third, at row 2 of the main list, so the main current row
    // becomes 2.
    EXPECT_EQ(Selected().row(), 2);

    // After a clear the kept match names a position that holds another frame now.
    m_bar->List()->clearSelection();
    // With no current index beforehand, an invalid index afterwards shows the dialog moved
    // nothing, rather than leaving an old selection in place.
    m_bar->List()->selectionModel()->clearCurrentIndex();
    // After the clear, position 0 holds "四" while the dialog's row 0 still names "一" there. The
    // frames differ, so nothing is selected.
    m_bar->OnClearFrames();
    Feed({5}, "四");
    Feed({5}, "五");
    Feed({5}, "六");
    ASSERT_TRUE(guitest::WaitFor([&] { return m_bar->List()->Model()->ItemCount() == 3; }));
    dialog->List()->selectRow(0);
    EXPECT_FALSE(Selected().isValid());

    // Escape stops filtering but keeps the dialog open. Closing it then clears its open flag, so
    // ShowToolDialogs(true) leaves it hidden.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->Filter().IsFiltering());
    EXPECT_TRUE(dialog->ExpressionEdit()->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->IsOpenFlag());
    tools->ShowToolDialogs(true);
    EXPECT_FALSE(dialog->isVisible());

    // Letting go of the project releases the filters the protocol made.
    tools->Detach();
    // Detach alone releases the filters; TearDown checks again once the bar is gone.
    EXPECT_EQ(m_protocol.m_aliveFilters.load(), 0);
}

// The builder shows the protocol's criteria tree with the bound root bold, in the bound colour and
// expanded. The relation box offers six operators.
TEST_F(FrameDialogs, BuilderAssemblesOneComparison)
{
    CFrameFilterExprDlg builder(m_bar->Tools()->FilterDlg()->Filter(), nullptr);
    builder.show();
    CParamTreeCtrl* tree = builder.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* fake = tree->topLevelItem(0);
    EXPECT_EQ(fake->text(0), QStringLiteral("fake - 测试"));
    EXPECT_TRUE(fake->font(0).bold());
    EXPECT_EQ(fake->foreground(0).color(), CParamTreeCtrl::kBoundColour);
    EXPECT_TRUE(fake->isExpanded());
    EXPECT_EQ(builder.Relation()->count(), 6);

    // Picking the first child puts fake.type into the expression field and three values into the
    // options box.
    tree->setCurrentItem(fake->child(0));
    EXPECT_EQ(builder.ExpressionEdit()->text(), QStringLiteral("fake.type"));
    ASSERT_TRUE(builder.Options()->isEnabled());
    ASSERT_EQ(builder.Options()->count(), 3);
    builder.Options()->setCurrentIndex(2);
    // In Qt, setCurrentIndex does not emit activated, so the signal is raised by hand to fill the
    // value field as a user's choice would.
    emit builder.Options()->activated(2);
    EXPECT_EQ(builder.Value()->text(), QStringLiteral("100"));
    builder.Relation()->setCurrentIndex(1);
    // Relation index 1 is "=="; field, relation and value are joined with two spaces on each side.
    EXPECT_EQ(builder.Expression(), QStringLiteral("fake.type  ==  100"));

    tree->setCurrentItem(fake->child(1));
    // fake.addr has no options: the value field is emptied, the options box disabled, and the
    // expression keeps the relation with nothing after it.
    EXPECT_EQ(builder.Value()->text(), QString());
    EXPECT_FALSE(builder.Options()->isEnabled());
    EXPECT_EQ(builder.Expression(), QStringLiteral("fake.addr  ==  "));
}

// kTextOrName shows the display text, kName the parameter name, and kNameAndText both joined by "
// - ". Each mode gives the root five children, and ParamOf maps each item back to its parameter.
TEST(ParamTree, InsertsNodesInEachTextMode)
{
    CFilterProtocol protocol;
    IFilter* filter = protocol.CreateFilter(0);
    IParam* tree = filter->CreateParam();
    const struct {
        CParamTreeCtrl::TextMode mode;
        const char* root;
        const char* child;
    } cases[] = {
        {CParamTreeCtrl::kTextOrName, "测试", "类型"},
        {CParamTreeCtrl::kName, "fake", "type"},
        {CParamTreeCtrl::kNameAndText, "fake - 测试", "type - 类型"},
    };
    for (const auto& c : cases) {
        CParamTreeCtrl control(nullptr);
        QTreeWidgetItem* root = control.InsertParam(tree, nullptr, c.mode);
        EXPECT_EQ(root->text(0), QString::fromUtf8(c.root));
        ASSERT_EQ(root->childCount(), 5);
        EXPECT_EQ(root->child(0)->text(0), QString::fromUtf8(c.child));
        EXPECT_EQ(CParamTreeCtrl::ParamOf(root->child(0)), tree->GetChild(0));
        EXPECT_TRUE(root->child(4)->font(0).bold());
    }
    // A group without a binding stays black.
    CParam* group = new CParam("组");
    group->AddChild("值", ParamValue());
    CParamTreeCtrl control(nullptr);
    QTreeWidgetItem* item = control.InsertParam(group, nullptr, CParamTreeCtrl::kTextOrName);
    EXPECT_EQ(item->text(0), QStringLiteral("组"));
    EXPECT_FALSE(item->font(0).bold());
    EXPECT_FALSE(item->child(0)->font(0).bold());
    // Each object is given back through Release, the tree before the filter that created it.
    group->Release();
    tree->Release();
    filter->Release();
}

TEST_F(FrameDialogs, FindListsAtMost101HitsAndDropsStaleOnes)
{
    // Even i gets 总召唤 and odd i gets 测试, so 75 frames carry that summary; every frame starts with
    // 0x68.
    for (int i = 0; i < 150; ++i)
        Feed({0x68, uint8_t(i)}, i % 2 == 0 ? "总召唤" : "测试");
    CFrameFindDlg* dialog = m_bar->Tools()->FindDlg();
    m_bar->Tools()->FindAction()->trigger();
    EXPECT_EQ(dialog->Status()->text(), QStringLiteral("共0条"));
    // A time range without a text finds nothing.
    dialog->RangeCheck()->setChecked(true);
    dialog->StartPicker()->setDateTime(QDateTime::currentDateTime().addDays(-1));
    QTest::mouseClick(dialog->FindButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Status()->text(), QStringLiteral("共0条"));
    dialog->RangeCheck()->setChecked(false);
    // The summary text 总 finds the 75 frames named 总召唤 and raises no box.
    dialog->SummaryCheck()->setChecked(true);
    dialog->SummaryBox()->setEditText(QStringLiteral("总"));
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        QTest::mouseClick(dialog->FindButton(), Qt::LeftButton);
        EXPECT_EQ(answer.Count(), 0);
    }
    EXPECT_EQ(dialog->Status()->text(), QStringLiteral("共75条"));
    // Opening the summary list offers the distinct summaries, the typed text kept.
    dialog->SummaryBox()->showPopup();
    EXPECT_EQ(dialog->SummaryBox()->count(), 2);
    EXPECT_EQ(dialog->SummaryBox()->currentText(), QStringLiteral("总"));
    dialog->SummaryBox()->hidePopup();
    dialog->DataCheck()->setChecked(true);
    // Data " 68" matches all 150 frames, but the list and the status stop at 101 hits.
    dialog->DataBox()->setText(QStringLiteral(" 68"));
    dialog->SummaryCheck()->setChecked(false);
    QTest::mouseClick(dialog->FindButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->List()->model()->rowCount(), 101);
    EXPECT_EQ(dialog->Status()->text(), QStringLiteral("共101条"));

    ASSERT_TRUE(guitest::WaitFor([&] { return m_bar->List()->Model()->ItemCount() == 150; }));
    dialog->List()->selectRow(3);
    // Every frame matched, in feed order, so hit row 3 is main row 3.
    EXPECT_EQ(Selected().row(), 3);
    m_bar->OnClearFrames();
    for (int i = 0; i < 10; ++i)
        Feed({uint8_t(i)}, "新");
    ASSERT_TRUE(guitest::WaitFor([&] { return m_bar->List()->Model()->ItemCount() == 10; }));
    dialog->List()->selectRow(5);
    // After the clear and ten new frames, position 5 holds another frame than the one the hit
    // named, so nothing is selected.
    EXPECT_FALSE(Selected().isValid());
}

// Export is refused while the protocol runs. Once stopped, each choice enables its own fields, and
// a failed write keeps the dialog open and reports it. A good path closes the dialog and writes
// one line per frame.
TEST_F(FrameDialogs, ExportWritesTheChosenPagesAndReportsAFileItCannotWrite)
{
    m_protocol.m_state = kStateRunning;
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        m_bar->Tools()->ExportAction()->trigger();
        EXPECT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QStringLiteral("请先停止(F7),再重试"));
    }
    m_protocol.m_state = kStateStopped;
    for (int i = 0; i < 3; ++i)
        Feed({0x68, uint8_t(i)}, "帧");

    CCommDataExportDlg dialog(m_sink.get(), nullptr);
    dialog.show();
    EXPECT_TRUE(dialog.AllChoice()->isChecked());
    EXPECT_FALSE(dialog.StartPage()->isEnabled());
    EXPECT_FALSE(dialog.TimeRange()->Start()->isEnabled());
    dialog.PagesChoice()->setChecked(true);
    EXPECT_TRUE(dialog.StartPage()->isEnabled());
    EXPECT_TRUE(dialog.EndPage()->isEnabled());
    EXPECT_FALSE(dialog.PageCount()->isEnabled());
    dialog.PageCountChoice()->setChecked(true);
    EXPECT_FALSE(dialog.EndPage()->isEnabled());
    EXPECT_TRUE(dialog.PageCount()->isEnabled());
    // With a page count chosen, the range read back starts at page 1 with one page.
    const ExportRange range = dialog.Range();
    EXPECT_EQ(range.scope, ExportScope::kPageCount);
    EXPECT_EQ(range.firstPage, 1);
    EXPECT_EQ(range.pageCount, 1);

    // The file chooser is replaced so no file dialog opens. Writes to /dev/full fail, so a box
    // begins 无法写入文件 /dev/full and the dialog stays up.
    dialog.SetFileChooser([] { return QStringLiteral("/dev/full"); });
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        dialog.accept();
        EXPECT_TRUE(answer.Text().startsWith(QStringLiteral("无法写入文件 /dev/full")));
    }
    EXPECT_TRUE(dialog.isVisible());
    const QString path = m_dir.path() + QStringLiteral("/frames.txt");
    dialog.SetFileChooser([path] { return path; });
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each exported line ends in CR LF, so counting '\n' counts the three frames.
    EXPECT_EQ(file.readAll().count('\n'), 3);
}

// Import and playback each answer empty input, a bad template, a missing name, a missing file and
// the run's own record file with a message and stay open. They close only after feeding frames.
TEST_F(FrameDialogs, ImportAndPlaybackReportBadInput)
{
    CCommDataInportDlg import(m_sink.get(), &m_protocol, nullptr);
    import.show();
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        import.accept();
        EXPECT_EQ(answer.Text(), QStringLiteral("输入内容空"));
    }
    import.Content()->setPlainText(QStringLiteral("->\t2011-04-01 12:00:00:123\t一\t 68 04 07 00 00 00\n"
                                                  "<-\t2011-04-01 12:00:01:000\t\t 10 49 01 4A 16"));
    import.Format()->setText(QStringLiteral("$(dir)abc"));
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        import.accept();
        // "$(dir)abc" ends in literal text, which the template compiler refuses.
        EXPECT_EQ(answer.Text(), QStringLiteral("错误的格式"));
    }
    EXPECT_TRUE(import.isVisible());
    import.Format()->clear();
    import.Format()->setCursorPosition(0);
    import.MacroButton()->menu()->actions().at(0)->trigger();
    // The first macro action inserts "$(dir)" at the cursor of the emptied field.
    EXPECT_EQ(import.Format()->text(), QStringLiteral("$(dir)"));
    import.Format()->setText(QString::fromUtf8(kDefaultFrameTemplate));
    import.accept();
    EXPECT_FALSE(import.isVisible());
    // Both lines read with the default template and reach the protocol, giving one m_applied entry
    // each.
    EXPECT_EQ(m_protocol.m_applied.size(), 2u);

    CHistoryFilmDlg playback(m_sink.get(), &m_protocol, m_dir.path(), nullptr);
    playback.show();
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        playback.accept();
        EXPECT_EQ(answer.Text(), QStringLiteral("未填写文件名称"));
    }
    EXPECT_EQ(playback.focusWidget(), playback.FileName());
    const QString missing = m_dir.path() + QStringLiteral("/missing.data");
    playback.FileName()->setText(missing);
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        playback.accept();
        EXPECT_EQ(answer.Text(), QStringLiteral("无效的记录文件"));
    }
    EXPECT_FALSE(QFile::exists(missing));
    // The run holds its own record file: it is named as such, not taken for a damaged one.
    playback.FileName()->setText(QString::fromStdString(m_sink->GetRecordFilePath()));
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        playback.accept();
        EXPECT_EQ(answer.Text(), QStringLiteral("该文件是本项目当前运行的记录文件，不能回放"));
    }
    EXPECT_TRUE(playback.isVisible());

    const std::string earlier = m_dir.path().toStdString() + "/earlier.data";
    {
        // The block ends the store's life before playback opens the file.
        CPageStore store;
        ASSERT_TRUE(store.Open(earlier.c_str()));
        for (int i = 0; i < 3; ++i) {
            CDataNode record = Frame({0x68, uint8_t(i)}, kUplink, "早");
            int page = 0;
            int index = 0;
            store.Append(record, &page, &index);
        }
    }
    const size_t applied = m_protocol.m_applied.size();
    playback.FileName()->setText(QString::fromStdString(earlier));
    playback.accept();
    EXPECT_FALSE(playback.isVisible());
    // Playback feeds the three stored frames and hands each one to the protocol.
    EXPECT_EQ(playback.Fed(), 3);
    EXPECT_EQ(m_protocol.m_applied.size(), applied + 3);
}

} // namespace

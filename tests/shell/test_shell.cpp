// The application shell on a real X server with the scripted plug-in and the real IEC 101
// plug-in: start-up without a project, new projects of each kind through the dialog,
// their tabs, closing questions, run control through the keys with its enabling, the
// output page, the status panes and the hexadecimal switch. Message boxes are real and
// answered by the test.
#include "host/app/vantreldoc.h"
#include "host/dialogs/comsetdlg.h"
#include "host/dialogs/devsetdlg.h"
#include "host/dialogs/exportdlg.h"
#include "host/dialogs/inportdlg.h"
#include "host/dialogs/newtestdlg.h"
#include "host/models/outputmodel.h"
#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"
#include "host/sink/callback.h"
#include "host/store/compoundio.h"
#include "host/store/storetexts.h"
#include "host/views/explorerbar.h"
#include "host/views/framelistbar.h"
#include "host/views/infownd.h"
#include "host/views/outputwnd.h"
#include "host/views/vantrelframe.h"
#include "host/views/vantrelview.h"
#include "host/widgets/icons.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/toolbars.h"
#include "tests/gui/guitest.h"
#include "tests/gui/hostfake.h"
#include "tests/shell/shelltest.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QAbstractItemModelTester>

#include <thread>

namespace {

using shelltest::App;
using shelltest::Main;

// Runs the main window and its project windows through commands, keys and mouse clicks. Real
// message boxes are answered by CBoxAnswerer and modal dialogs by CModalHandler, each created
// before the command that raises them. NewProject goes the way a user does: the command for a kind
// opens the new-project dialog, AnswerNewProject fills it and cancels the set-up dialogs that
// follow, and the active child is taken as the new project. SetUp empties the default project
// folder and TearDown closes every project and expects none left, so each test starts from an
// empty shell.
constexpr int kStart = 33085;
constexpr int kPause = 33086;
constexpr int kStop = 33087;
constexpr int kNewMaster = 57600;
constexpr int kNewSlave = 33093;
constexpr int kNewMonitor = 33154;
constexpr int kHex = 32859;
constexpr int kClearOutputs = 33178;
constexpr int kCloseAll = 33173;

// Answers the dialogs of a new-project command: fills the new-project dialog with a name
// and a protocol and presses OK, then leaves the communication and device set-up
// dialogs as they come.
guitest::CModalHandler AnswerNewProject(const QString& name, const QString& protocol)
{
    // Dialogs of any other type pass through untouched.
    return guitest::CModalHandler([name, protocol](QWidget* modal) {
        if (auto* dialog = qobject_cast<CNewTestDlg*>(modal)) {
            dialog->NameEdit()->setText(name);
            dialog->ProtocolCombo()->setCurrentText(protocol);
            // OK leads on to the set-up dialogs, which the branches below cancel.
            dialog->OkButton()->click();
        } else if (auto* comSet = qobject_cast<CComSetDlg*>(modal)) {
            comSet->CancelButton()->click();
        } else if (auto* devSet = qobject_cast<CDevSetDlg*>(modal)) {
            devSet->CancelButton()->click();
        }
    });
}

int CommandOfKind(int kind)
{
    // Kind 1 gives the master command and kind 2 the slave command; any other kind, 3 included,
    // gives the monitor command.
    return kind == 1 ? kNewMaster : kind == 2 ? kNewSlave : kNewMonitor;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(App(), nullptr);
        Main()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
        // Removed and made again so that project names reused by earlier tests leave no files
        // behind for the existence checks.
        QDir(CVantrelApp::GetDefaultProjectFolder()).removeRecursively();
        QDir().mkpath(CVantrelApp::GetDefaultProjectFolder());
    }

    void TearDown() override
    {
        shelltest::CloseAllProjects();
        // Every project must be gone before the next test starts, also after a failing test.
        EXPECT_TRUE(Main()->Children().empty());
    }

    // A new project made through the dialog; its window, or null.
    CVantrelFrame* NewProject(int kind, const QString& name, const QString& protocol)
    {
        // The handler lives for this command only, since the modal dialogs come up inside
        // ExecuteCommand.
        const guitest::CModalHandler answer = AnswerNewProject(name, protocol);
        Main()->ExecuteCommand(CommandOfKind(kind));
        // Null when the active child is no project window.
        return qobject_cast<CVantrelFrame*>(Main()->ActiveChild());
    }

    void CloseThroughTab(CVantrelFrame* frame)
    {
        CTabGroupArea* area = Main()->TabArea();
        QTabWidget* group = area->Group(area->GroupOf(frame));
        ASSERT_NE(group, nullptr);
        // The close button on the right side of the frame's tab in its group. Clicking it raises
        // the same closing questions a user gets.
        QWidget* button = group->tabBar()->tabButton(group->indexOf(frame), QTabBar::RightSide);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(ShellTest, StartsWithoutAProjectAndTheMenuButtonLeadsTheToolbar)
{
    EXPECT_TRUE(Main()->Children().empty());
    EXPECT_EQ(Main()->windowTitle(), QString::fromUtf8("HV-735电力规约分析系统"));
    EXPECT_EQ(Main()->menuWidget(), nullptr);
    QStringList buttons;
    for (QAction* action : Main()->ToolBar()->actions())
        buttons << action->text();
    // The toolbar's actions in order, with the menu button first.
    EXPECT_EQ(buttons, QString::fromUtf8("菜单,主站模拟,子站模拟,监听,打开,十六进制").split(','));
    EXPECT_EQ(Main()->PagePane()->text(), QString::fromUtf8("页0/共0页"));
    EXPECT_EQ(Main()->ErrorRatePane()->text(), QString::fromUtf8("通道误码率: 发送=0.00%, 接收=0.00%"));
    EXPECT_FALSE(Main()->HasBackgroundImage());

    Main()->ExecuteCommand(118);
    // The menu shows in its own time, so its visibility is awaited.
    ASSERT_TRUE(guitest::WaitFor([] { return Main()->MainMenu()->isVisible(); }));
    EXPECT_EQ(Main()->MainMenu()->actions().size(), 5);
    Main()->MainMenu()->close();
}

TEST_F(ShellTest, NewProjectOfEachKindLoadsItsPluginAndShowsItsTab)
{
    struct TCase {
        int kind;
        QString protocol;
    };
    // Every kind with both plug-ins. Each project gets its own name, p0 to p5, so no file is
    // shared.
    const TCase cases[] = {{1, "HostFake"}, {2, "HostFake"}, {3, "HostFake"},
                           {1, "Zel101"},   {2, "Zel101"},   {3, "Zel101"}};
    const char* const kinds[] = {"主站模拟", "子站模拟", "监听"};
    int n = 0;
    for (const TCase& c : cases) {
        const QString name = QString("p%1").arg(n++);
        SCOPED_TRACE(name.toStdString() + " " + c.protocol.toStdString());
        CVantrelFrame* frame = NewProject(c.kind, name, c.protocol);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->Document(), nullptr);
        CVantrelDoc* doc = frame->Document();
        ASSERT_NE(doc->GetProtocol(), nullptr);
        EXPECT_EQ(doc->GetProtocolKind(), c.kind);
        EXPECT_EQ(doc->GetDllName(), c.protocol.toStdString() + ".dll");
        const QString folder = CVantrelApp::GetDefaultProjectFolder();
        // Each project stores into a folder of its name under the default folder, with a trailing
        // slash.
        EXPECT_EQ(doc->GetStorageFolder(), (folder + name + "/").toStdString());

        CTabGroupArea* area = Main()->TabArea();
        QTabWidget* group = area->Group(area->GroupOf(frame));
        const int index = group->indexOf(frame);
        // The new project was saved at once.
        EXPECT_EQ(group->tabText(index), name + ".cxs");
        EXPECT_TRUE(QFileInfo::exists(folder + name + ".cxs"));
        // Icons are compared by cache key, which copies of one QIcon share.
        EXPECT_EQ(group->tabIcon(index).cacheKey(), Icons::ProjectKind(c.kind).cacheKey());
        // The tooltip lists the project file, the plug-in file, the kind and the storage folder.
        // kinds holds the names of kinds 1 to 3 in order.
        EXPECT_EQ(frame->TabToolTip().value_or(""),
                  QString::fromUtf8("文件位置：%1\n协议类型：%2.dll\n项目类型：%3\n存储位置：%4")
                      .arg(folder + name + ".cxs", c.protocol, QString::fromUtf8(kinds[c.kind - 1]),
                           folder + name + "/"));
        // The modification counter shows on the tab.
        doc->SetModifiedFlag(false);
        EXPECT_EQ(group->tabText(index), name + ".cxs");
        doc->SetModifiedFlag(true);
        // A modified document adds an asterisk to its tab text.
        EXPECT_EQ(group->tabText(index), name + ".cxs*");
    }
    // No project was closed in the loop, so all six stay open.
    EXPECT_EQ(Main()->Children().size(), 6u);
}

TEST_F(ShellTest, TooltipOfAKindOutsideTheThreeLeavesTheKindEmpty)
{
    // A kind outside 1 to 3 leaves the kind line empty, and its icon falls back to the application
    // icon.
    EXPECT_EQ(CVantrelFrame::ToolTipText("/p/a.cxs", "X.dll", 7, "/p/a/"),
              QString::fromUtf8("文件位置：/p/a.cxs\n协议类型：X.dll\n项目类型：\n存储位置：/p/a/"));
    EXPECT_EQ(Icons::ProjectKind(7).cacheKey(), Icons::Application().cacheKey());
}

TEST_F(ShellTest, ClosingAskIsExitOnlyWithALoadedDocumentThenAsksToSave)
{
    CVantrelFrame* loaded = NewProject(1, "loaded", "HostFake");
    ASSERT_NE(loaded->Document(), nullptr);
    {
        // An unmodified loaded project asks one exit question, and No keeps it open.
        guitest::CBoxAnswerer answer(QMessageBox::No);
        CloseThroughTab(loaded);
        ASSERT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QString::fromUtf8("是否退出?"));
        EXPECT_EQ(answer.Caption(), "loaded.cxs");
        EXPECT_EQ(answer.Icon(), QMessageBox::Question);
    }
    EXPECT_EQ(Main()->Children().size(), 1u);
    loaded->Document()->SetModifiedFlag(true);
    {
        // For a modified project, Yes to exit and then No to the save question closes it without
        // saving.
        guitest::CBoxAnswerer answer(QMessageBox::Yes);
        answer.Then(QMessageBox::No);
        CloseThroughTab(loaded);
        ASSERT_EQ(answer.Count(), 2);
        EXPECT_EQ(answer.Text(1), QString::fromUtf8("是否保存配置?"));
    }
    EXPECT_TRUE(Main()->Children().empty());

    // A plug-in that makes no object leaves a window without a loaded document.
    CVantrelFrame* failed = nullptr;
    {
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        // RefuseAll makes no protocol object. The error box comes up, and a window stays without a
        // loaded document and without a tooltip.
        failed = NewProject(1, "failed", "RefuseAll");
        ASSERT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QString::fromUtf8("不支持的协议"));
        EXPECT_EQ(answer.Caption(), QString::fromUtf8("HV-735电力规约分析系统(内测版)"));
        EXPECT_EQ(answer.Icon(), QMessageBox::NoIcon);
    }
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->Document(), nullptr);
    EXPECT_FALSE(failed->TabToolTip());
    // The window still owns a document. Marking it makes closing ask the save question only; with
    // no loaded document there is no exit question.
    failed->OwnDocument()->SetModifiedFlag(true);
    {
        guitest::CBoxAnswerer answer(QMessageBox::No);
        CloseThroughTab(failed);
        ASSERT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QString::fromUtf8("是否保存配置?"));
    }
    EXPECT_TRUE(Main()->Children().empty());
}

TEST_F(ShellTest, RunKeysStartPauseAndStopWithTheirEnabling)
{
    CVantrelFrame* frame = NewProject(1, "run", "HostFake");
    ASSERT_NE(frame->Document(), nullptr);
    IProtocol* protocol = frame->Document()->GetProtocol();
    // Scripted so that a run has traffic to count; the arguments go straight to the fake.
    guitest::ScriptHostFake(protocol, 0, 5);
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));

    struct TCase {
        Qt::Key key;
        RunState state;
        bool start, pause, stop;
    };
    // Each row gives a key and the state and enabling it must leave. F5 starts or resumes, F3
    // pauses and F7 stops, and a key whose command is disabled changes nothing.
    const TCase cases[] = {
        {Qt::Key_F7, kStateStopped, true, false, false}, // disabled: nothing happens
        {Qt::Key_F5, kStateRunning, false, true, true},
        {Qt::Key_F5, kStateRunning, false, true, true},  // disabled while running
        {Qt::Key_F3, kStatePaused, true, false, true},
        {Qt::Key_F5, kStateRunning, false, true, true},  // resumes
        {Qt::Key_F7, kStateStopped, true, false, false},
    };
    for (const TCase& c : cases) {
        QTest::keyClick(Main(), c.key);
        EXPECT_EQ(protocol->GetState(), c.state) << c.key;
        EXPECT_EQ(Main()->Command(kStart)->isEnabled(), c.start) << c.key;
        EXPECT_EQ(Main()->Command(kPause)->isEnabled(), c.pause) << c.key;
        EXPECT_EQ(Main()->Command(kStop)->isEnabled(), c.stop) << c.key;
    }

    // The panes show what the run counted.
    CallBack* sink = frame->Document()->GetCallBack();
    // Refreshes the panes before they are read.
    Main()->UpdateCommands();
    const ByteCounters counters = sink->GetByteCounters();
    EXPECT_GT(counters.bytes + counters.otherBytes, 0u);
    // Built with the view's own formatter, passing the other bytes and their errors first, then
    // the own bytes and their errors.
    EXPECT_EQ(Main()->ErrorRatePane()->text(),
              CVantrelView::ErrorRateText(counters.otherBytes, counters.otherErrorBytes, counters.bytes,
                                          counters.errorBytes));
    // Page 1 of the sink's page count.
    EXPECT_EQ(Main()->PagePane()->text(), CVantrelView::PageText(1, sink->GetPageCount()));
}

TEST_F(ShellTest, OutputPageFollowsOnlyAtItsEndAndRestartsAfterClearing)
{
    CVantrelFrame* frame = NewProject(2, "output", "HostFake");
    ASSERT_NE(frame->Document(), nullptr);
    CallBack* sink = frame->Document()->GetCallBack();
    COutputWnd* output = frame->View()->Output();
    frame->View()->Tabs()->setCurrentWidget(output);

    // Each record carries the text "line i" and goes through the sink as a plug-in's output would.
    auto feed = [sink](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            OutputRecord record;
            const std::string text = "line " + std::to_string(i);
            record.m_text = ShardBufNode(text.c_str());
            sink->OnOutput(&record);
        }
    };
    // 300 lines overflow the page, so the scroll bar has a range, and the view follows to the end.
    feed(0, 300);
    ASSERT_TRUE(guitest::WaitFor([&] { return output->Model()->ItemCount() == 300; }));
    QScrollBar* bar = output->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(output->Model()->index(299, 1).data().toString(), "line 299");

    // Once scrolled away from the end, new lines must not move the view.
    bar->setValue(0);
    feed(300, 100);
    ASSERT_TRUE(guitest::WaitFor([&] { return output->Model()->ItemCount() == 400; }));
    EXPECT_EQ(bar->value(), 0);

    // Back at the end, following resumes.
    bar->setValue(bar->maximum());
    feed(400, 10);
    ASSERT_TRUE(guitest::WaitFor([&] { return output->Model()->ItemCount() == 410; }));
    EXPECT_TRUE(guitest::WaitFor([&] { return bar->value() == bar->maximum(); }));

    // Clearing empties both the model and the sink at once, without any wait.
    Main()->ExecuteCommand(kClearOutputs);
    EXPECT_EQ(output->Model()->ItemCount(), 0);
    EXPECT_EQ(sink->GetOutputCount(), 0);
    feed(0, 1);
    ASSERT_TRUE(guitest::WaitFor([&] { return output->Model()->ItemCount() == 1; }));
    EXPECT_EQ(output->Model()->index(0, 1).data().toString(), "line 0");
    // Column 0 holds the time, in brackets.
    EXPECT_TRUE(output->Model()->index(0, 0).data().toString().startsWith('['));
}

TEST_F(ShellTest, OutputPageShowsThePluginsLinesWithTheirTimes)
{
    CVantrelFrame* frame = NewProject(1, "lines", "HostFake");
    ASSERT_NE(frame->Document(), nullptr);
    // With this script the plug-in reports two lines during the run.
    guitest::ScriptHostFake(frame->Document()->GetProtocol(), 3, 1);
    Main()->ExecuteCommand(kStart);
    COutputWnd* output = frame->View()->Output();
    ASSERT_TRUE(guitest::WaitFor([&] { return output->Model()->ItemCount() == 2; }));
    EXPECT_EQ(output->Model()->index(0, 1).data().toString(), QString::fromUtf8("脚本开始"));
    EXPECT_EQ(output->Model()->index(1, 1).data().toString(), QString::fromUtf8("脚本结束"));
    // Times show as [YYYY-MM-DD hh:mm:ss:mmm], with a colon before the milliseconds.
    EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\]$)")
                    .match(output->Model()->index(0, 0).data().toString())
                    .hasMatch());
    Main()->ExecuteCommand(kStop);
}

TEST_F(ShellTest, RecordFileAtItsSizeLimitSaysSoAndShowsTheFramesNotStored)
{
    // A size limit of a few sectors: the record file is made, its first page never fits.
    struct TSmallLimit {
        // Starts from the system file functions and only lowers the size limit. The destructor
        // removes the override so that later tests use the default IO again.
        CompoundFileIo io = SystemCompoundFileIo();
        TSmallLimit()
        {
            // 8 << 10 = 8192 bytes.
            io.sizeLimit = 8 << 10;
            SetCompoundFileIo(&io);
        }
        ~TSmallLimit() { SetCompoundFileIo(nullptr); }
    } limit;
    CVantrelFrame* frame = NewProject(1, "limit", "HostFake");
    ASSERT_NE(frame->Document(), nullptr);
    CallBack* sink = frame->Document()->GetCallBack();
    // Made before the data arrives, since the full box may come up while records are being stored.
    guitest::CBoxAnswerer box(QMessageBox::Ok);
    const uint8_t bytes[] = {0x10, 0x49, 0x01, 0x4A, 0x16};
    for (int i = 0; i < 1500; ++i) {
        // The seconds advance every 1000 records, and the second field is i % 1000 times 1000.
        // Example: record 1234 gives 1700000001 and 234000.
        CDataNode record(CTimeVal(1700000000 + i / 1000, i % 1000 * 1000), bytes, sizeof bytes, 1);
        sink->OnCommData(&record);
    }
    ASSERT_TRUE(guitest::WaitFor([&] { return box.Count() == 1; }));
    EXPECT_EQ(box.Text(), QString::fromUtf8(StoreText::kRecordFileFull));
    // After this start and stop, the last line of the output page must be the not-stored count.
    Main()->ExecuteCommand(kStart);
    Main()->ExecuteCommand(kStop);
    const uint64_t notStored = sink->GetByteCounters().framesNotStored;
    // All 1500 records are expected unstored, since the first page never fits.
    EXPECT_GE(notStored, 1500u);
    COutputWnd* output = frame->View()->Output();
    const QString line = QString::fromStdString(
        FormatString(StoreText::kFramesNotStoredCount, static_cast<unsigned long long>(notStored), 0ull));
    EXPECT_TRUE(guitest::WaitFor([&] {
        const int rows = output->Model()->ItemCount();
        return rows > 0 && output->Model()->index(rows - 1, 1).data().toString() == line;
    })) << line.toStdString();
    Main()->UpdateCommands();
    EXPECT_EQ(Main()->PagePane()->text(),
              CVantrelView::PageText(1, sink->GetPageCount()) + CVantrelView::NotStoredText(notStored));
    // The full box came up only once, though every record was left unstored.
    EXPECT_EQ(box.Count(), 1);
}

TEST_F(ShellTest, CtrlHTwiceRestoresDecimalDisplay)
{
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
    // Hex display starts off. Each Ctrl+H toggles it, and the command's check mark follows.
    EXPECT_FALSE(App()->HexDisplay());
    QTest::keyClick(Main(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(App()->HexDisplay());
    EXPECT_TRUE(Main()->Command(kHex)->isChecked());
    QTest::keyClick(Main(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_FALSE(App()->HexDisplay());
    EXPECT_FALSE(Main()->Command(kHex)->isChecked());
}

TEST_F(ShellTest, ProjectsMoveBetweenTabGroups)
{
    CVantrelFrame* first = NewProject(1, "g1", "HostFake");
    CVantrelFrame* second = NewProject(2, "g2", "HostFake");
    CTabGroupArea* area = Main()->TabArea();
    EXPECT_EQ(area->GroupCount(), 1);
    EXPECT_TRUE(Main()->ExecuteCommand(33167));
    EXPECT_EQ(area->GroupCount(), 2);
    EXPECT_EQ(area->GroupOf(second), 1);
    EXPECT_EQ(area->GroupOrientation(), Qt::Horizontal);
    // With one window per group no further group can be made.
    Main()->UpdateCommands();
    EXPECT_FALSE(Main()->Command(33166)->isEnabled());
    EXPECT_TRUE(Main()->ExecuteCommand(33169));
    // The groups merge back in the event loop, so the count is awaited.
    EXPECT_TRUE(guitest::WaitFor([&] { return area->GroupCount() == 1; }));
    EXPECT_EQ(area->GroupOf(first), 0);
    EXPECT_EQ(area->GroupOf(second), 0);
}

TEST_F(ShellTest, DockDocumentFloatsAProjectAndDocksItBack)
{
    CVantrelFrame* first = NewProject(1, "f1", "HostFake");
    CVantrelFrame* second = NewProject(3, "f2", "HostFake");
    CTabGroupArea* area = Main()->TabArea();
    // Run on the active project, the same command floats it as a top-level window; run again, it
    // docks the project back into group 0.
    EXPECT_TRUE(Main()->ExecuteCommand(33165));
    EXPECT_TRUE(area->IsFloating(second));
    EXPECT_TRUE(second->isWindow());
    EXPECT_EQ(area->GroupOf(second), -1);
    // A floating project is still a child of the main window and stays the active one.
    EXPECT_EQ(Main()->Children().size(), 2u);
    EXPECT_EQ(Main()->ActiveChild(), second);
    // Commands still reach the floating project.
    Main()->UpdateCommands();
    EXPECT_TRUE(Main()->Command(kStart)->isEnabled());
    EXPECT_TRUE(Main()->ExecuteCommand(33165));
    EXPECT_FALSE(area->IsFloating(second));
    EXPECT_EQ(area->GroupOf(second), 0);
    EXPECT_EQ(area->GroupOf(first), 0);
}

TEST_F(ShellTest, CloseAllAsksOnlyToSaveAndClosingTheMainWindowCanBeCancelled)
{
    for (CVantrelFrame* frame : {NewProject(1, "c1", "HostFake"), NewProject(2, "c2", "HostFake")})
        frame->Document()->SetModifiedFlag(true);
    {
        guitest::CBoxAnswerer answer(QMessageBox::Cancel);
        // Cancel at the first save question stops the whole close. close returns false, and both
        // projects and the window stay.
        EXPECT_FALSE(Main()->close());
        ASSERT_EQ(answer.Count(), 1);
        EXPECT_EQ(answer.Text(), QString::fromUtf8("是否保存配置?"));
        EXPECT_EQ(Main()->Children().size(), 2u);
        EXPECT_TRUE(Main()->isVisible());
    }
    {
        // Close-all asks only the save question, once per modified project, and asks no exit
        // question.
        guitest::CBoxAnswerer answer(QMessageBox::No);
        answer.Then(QMessageBox::No);
        Main()->ExecuteCommand(kCloseAll);
        ASSERT_EQ(answer.Count(), 2);
        EXPECT_EQ(answer.Text(0), QString::fromUtf8("是否保存配置?"));
        EXPECT_EQ(answer.Text(1), QString::fromUtf8("是否保存配置?"));
    }
    EXPECT_TRUE(Main()->Children().empty());
}

TEST_F(ShellTest, FullScreenTogglesAndBringsTheToolbarBack)
{
    // The command toggles full screen and its check mark. Leaving full screen shows the toolbar
    // again, even after it was hidden.
    EXPECT_TRUE(Main()->ExecuteCommand(33201));
    EXPECT_TRUE(Main()->isFullScreen());
    Main()->UpdateCommands();
    EXPECT_TRUE(Main()->Command(33201)->isChecked());
    Main()->ToolBar()->hide();
    EXPECT_TRUE(Main()->ExecuteCommand(33201));
    EXPECT_FALSE(Main()->isFullScreen());
    EXPECT_TRUE(Main()->ToolBar()->isVisible());
}

TEST_F(ShellTest, OutputModelStaysConsistentWhileAThreadReportsLines)
{
    CVantrelFrame* frame = NewProject(3, "threaded", "HostFake");
    ASSERT_NE(frame->Document(), nullptr);
    CallBack* sink = frame->Document()->GetCallBack();
    COutputWnd* output = frame->View()->Output();
    frame->View()->Tabs()->setCurrentWidget(output);
    // Fatal mode aborts at the first inconsistent model signal, so a race between reports and
    // clearing fails the test.
    QAbstractItemModelTester tester(output->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    constexpr int kLines = 2000;
    std::thread reporter([sink] {
        for (int i = 0; i < kLines; ++i) {
            OutputRecord record;
            record.m_text = ShardBufNode("threaded line");
            sink->OnOutput(&record);
        }
    });
    // The clearing command runs between the reports, as a user would.
    for (int i = 0; i < 5; ++i) {
        // Each round handles events for at most 5 ms while the thread goes on reporting.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (i == 2)
            Main()->ExecuteCommand(kClearOutputs);
    }
    reporter.join();
    // After the thread ends, the model catches up to the sink's count. Clearing dropped earlier
    // lines, so at most kLines remain.
    EXPECT_TRUE(guitest::WaitFor([&] { return output->Model()->ItemCount() == sink->GetOutputCount(); }));
    EXPECT_LE(output->Model()->ItemCount(), kLines);
}

// The names of every point of a kind of a device, in position order.
std::vector<std::string> PointNames(IDevice* device, int32_t kind)
{
    std::vector<std::string> names;
    IInfoMgr* manager = device->GetInfoMgr(kind);
    // Stops at the first position without a point; a null manager gives an empty list.
    for (int32_t i = 0; manager && manager->GetInfo(i); ++i)
        names.push_back(manager->GetInfo(i)->GetName());
    return names;
}

TEST_F(ShellTest, MenuCommandsReachTheFocusedPointWindowAndActOnItsRowsDeviceAndKindOnly)
{
    constexpr int kImportTable = 33158;
    constexpr int kExportTable = 33161;
    constexpr int kClearTable = 33200;
    QTemporaryDir dir;
    CVantrelFrame* frame = shelltest::OpenProject(dir.path(), "p.cxs", "HostFake.dll", kProtocolMaster);
    CVantrelDoc* doc = frame->Document();
    ASSERT_NE(doc, nullptr);
    IProtocol* protocol = doc->GetProtocol();
    // The project starts with one device, and one more is added here.
    ASSERT_NE(protocol->NewDevice(), nullptr);
    ASSERT_TRUE(protocol->CommitNewDevice());
    ASSERT_EQ(protocol->GetDeviceCount(), 2);
    // Each point is named after its position, so both devices end up with equal names for each
    // kind.
    const auto nameAll = [&] {
        for (int32_t d = 0; d < 2; ++d)
            for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk})
                for (int32_t i = 0; IInfo* point = protocol->GetDevice(d)->GetInfoMgr(kind)->GetInfo(i); ++i)
                    point->SetName(("点" + std::to_string(i)).c_str());
    };
    nameAll();
    const auto named = PointNames(protocol->GetDevice(0), kInfoYx);

    // The telesignal window has the focus on the second device's header row.
    CVantrelView* view = frame->View();
    view->Tabs()->setCurrentWidget(view->InfoPage(kInfoYx));
    CInfoWnd* window = view->InfoPage(kInfoYx)->Window();
    window->UpdateItemCount();
    // The row of device 1's header in the window's model.
    const int header = window->Model()->HeaderRowOf(protocol->GetDevice(1));
    ASSERT_GT(header, 0);
    // A dialog that closed gives the activation back to the main window in its own time.
    const auto focus = [](QWidget* widget) {
        Main()->activateWindow();
        return QTest::qWaitForWindowActive(Main()) && (widget->setFocus(), guitest::WaitFor([&] { return widget->hasFocus(); }));
    };
    ASSERT_TRUE(focus(window));
    window->selectionModel()->setCurrentIndex(window->Model()->index(header, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // With the focus on device 1's header in the telesignal window, only device 1's telesignal
    // names are cleared. Device 0 and the other kinds keep theirs.
    EXPECT_TRUE(Main()->ExecuteCommand(kClearTable));
    EXPECT_EQ(PointNames(protocol->GetDevice(1), kInfoYx), std::vector<std::string>(named.size(), ""));
    EXPECT_EQ(PointNames(protocol->GetDevice(0), kInfoYx), named);
    for (int32_t kind : {kInfoYc, kInfoYk}) {
        EXPECT_EQ(PointNames(protocol->GetDevice(1), kind), PointNames(protocol->GetDevice(0), kind));
        EXPECT_FALSE(PointNames(protocol->GetDevice(1), kind).front().empty());
    }

    // Import opens the dialog of that kind; export does nothing from a point window.
    {
        int32_t importKind = 0;
        guitest::CModalHandler handler([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<CInportDlg*>(modal))
                importKind = dialog->SelectedKind();
            // Every modal is rejected, whatever its type, so nothing is imported.
            qobject_cast<QDialog*>(modal)->reject();
        });
        EXPECT_TRUE(Main()->ExecuteCommand(kImportTable));
        EXPECT_EQ(importKind, kInfoYx);
        // The dialog took the focus, so it goes back to the point window before the export.
        ASSERT_TRUE(focus(window));
        EXPECT_TRUE(Main()->ExecuteCommand(kExportTable));
        // Still one dialog: export from a point window opened none.
        EXPECT_EQ(handler.Count(), 1);
    }

    // With the focus on the frame list the point windows share the command: it acts on
    // the whole project, every device and kind.
    nameAll();
    view->Tabs()->setCurrentWidget(view->FrameList());
    ASSERT_TRUE(focus(view->FrameList()->List()));
    EXPECT_TRUE(Main()->ExecuteCommand(kClearTable));
    for (int32_t d = 0; d < 2; ++d)
        for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk})
            EXPECT_EQ(PointNames(protocol->GetDevice(d), kind).front(), "") << d << " " << kind;
    {
        bool exportShown = false;
        guitest::CModalHandler handler([&](QWidget* modal) {
            exportShown = qobject_cast<CExportDlg*>(modal) != nullptr;
            qobject_cast<QDialog*>(modal)->reject();
        });
        EXPECT_TRUE(Main()->ExecuteCommand(kExportTable));
        EXPECT_TRUE(exportShown);
    }
}

// The page size of a PDF file as pdfinfo reads it ("w x h pts ...").
QString PdfPageSize(const QString& path)
{
    // Waits up to 30 seconds. If pdfinfo fails or is missing, there is no output and the result is
    // empty.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(30000);
    const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
    const QRegularExpressionMatch match = size.match(QString::fromUtf8(info.readAllStandardOutput()));
    // Both sizes are rounded to whole points and given as WxH.
    return match.hasMatch() ? QString("%1x%2").arg(qRound(match.captured(1).toDouble())).arg(qRound(match.captured(2).toDouble()))
                            : QString();
}

TEST_F(ShellTest, PrintSetUpChoosesThePaperThatTheMenusPrintCommandsUseOnTheFocusedFrameList)
{
    constexpr int kPrintSetup = 57606;
    constexpr int kPrint = 57607;
    constexpr int kPrintDirect = 57608;
    constexpr int kPreview = 57609;
    QTemporaryDir dir;
    CVantrelFrame* frame = shelltest::OpenProject(dir.path(), "p.cxs", "HostFake.dll", kProtocolMaster);
    ASSERT_NE(frame->Document(), nullptr);
    // The frame list's shared printer is sent to a PDF file, so the page size can be read back.
    QPrinter* printer = CFrameListBar::Printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath("page.pdf");
    printer->setOutputFileName(pdf);

    // A5 landscape, chosen in the set-up dialog as a user does.
    {
        guitest::CModalHandler handler([](QWidget* modal) {
            auto* dialog = qobject_cast<QPageSetupDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The size combo and the landscape button are looked up by object name inside Qt's
            // dialog. An ASSERT here only returns from the lambda.
            auto* sizes = dialog->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
            auto* landscape = dialog->findChild<QRadioButton*>(QStringLiteral("landscape"));
            ASSERT_NE(sizes, nullptr);
            ASSERT_NE(landscape, nullptr);
            // MatchStartsWith because an entry's text may carry more than the name.
            sizes->setCurrentIndex(sizes->findText(QStringLiteral("A5"), Qt::MatchStartsWith));
            landscape->click();
            dialog->accept();
        });
        EXPECT_TRUE(Main()->ExecuteCommand(kPrintSetup));
        EXPECT_EQ(handler.Count(), 1);
    }
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A5);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);

    // The frame list, not focused, is the only page that prints: the menu reaches it.
    CVantrelView* view = frame->View();
    view->Explorer()->setFocus();
    EXPECT_TRUE(Main()->ExecuteCommand(kPrintDirect));
    // A5 is 148 x 210 mm, about 420 x 595 points, so landscape gives 595x420.
    EXPECT_EQ(PdfPageSize(pdf), "595x420");

    // Removed so that the next check reads only the file of the next print.
    QFile::remove(pdf);
    {
        guitest::CModalHandler handler([](QWidget* modal) {
            if (auto* dialog = qobject_cast<QPrintDialog*>(modal))
                dialog->accept();
        });
        view->FrameList()->List()->setFocus();
        EXPECT_TRUE(Main()->ExecuteCommand(kPrint));
        EXPECT_EQ(handler.Count(), 1);
    }
    EXPECT_EQ(PdfPageSize(pdf), "595x420");

    {
        // The preview's own printer must carry the same layout as the one chosen in set-up.
        QPageLayout previewed;
        guitest::CModalHandler handler([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(modal)) {
                previewed = dialog->printer()->pageLayout();
                dialog->reject();
            }
        });
        EXPECT_TRUE(Main()->ExecuteCommand(kPreview));
        EXPECT_EQ(handler.Count(), 1);
        EXPECT_EQ(previewed.pageSize().id(), QPageSize::A5);
        EXPECT_EQ(previewed.orientation(), QPageLayout::Landscape);
    }
}

TEST_F(ShellTest, QtsOwnButtonsAndDialogsSpeakChinese)
{
    // Qt's standard buttons and dialogs must come translated.
    EXPECT_TRUE(App()->HasQtTranslation());
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    for (const auto& [button, english] : {std::pair{QMessageBox::Yes, "&Yes"}, std::pair{QMessageBox::Cancel, "Cancel"}}) {
        const QString text = box.button(button)->text();
        EXPECT_NE(text, QString::fromLatin1(english));
        // The expected text is the translation of Qt's English button text in the QPlatformTheme
        // context.
        EXPECT_EQ(text, QCoreApplication::translate("QPlatformTheme", english));
    }
}

} // namespace

// The explorer pane of a project window on a real X server, used as a person uses it:
// context menus read and their actions triggered, "命令参数" answered, with the scripted
// HostFake (immediate commands that count their runs and parameter-tree releases) and the
// real IEC 101 plug-in.
#include "host/app/vantreldoc.h"
#include "host/dialogs/cmdparamdlg.h"
#include "host/dialogs/devsetdlg.h"
#include "host/shell/mainframe.h"
#include "host/views/explorerbar.h"
#include "host/models/infomodel.h"
#include "host/views/infownd.h"
#include "host/views/vantrelframe.h"
#include "host/views/vantrelview.h"
#include "host/widgets/propgrid.h"
#include "host/widgets/treectrlex.h"
#include "tests/gui/guitest.h"
#include "tests/shell/shelltest.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using shelltest::Main;

// Separators become "-" so that a menu's whole layout compares as one string list.
QStringList Texts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}

// Only direct children are listed, by their column-0 text.
QStringList Children(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// Returns the submenu of the first action that has one, or null when no action has a submenu.
QMenu* CommandMenu(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (action->menu())
            return action->menu();
    }
    return nullptr;
}

// A value of the fake's communication tree by name.
uint32_t FakeCount(IProtocol* protocol, const char* name)
{
    // A new parameter tree is created for each read and released after it. When no child has the
    // name the result is 0, and when several do the last one wins.
    IParam* tree = protocol->CreateParam();
    uint32_t value = 0;
    for (int32_t i = 0; i < tree->GetChildCount(); ++i) {
        if (std::string(tree->GetChild(i)->GetName()) == name)
            value = *static_cast<uint32_t*>(tree->GetChild(i)->GetValueRef()->m_target);
    }
    tree->Release();
    return value;
}

class ExplorerTest : public ::testing::Test {
protected:
    // The main window is shown and exposed before any project window is added to it. A temporary
    // directory that failed stops the test at once.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Main()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
    }
    // Closing every project after each test, with each question answered No, lets the next test
    // start from an empty main window.
    void TearDown() override { shelltest::CloseAllProjects(); }

    // A project window with its plug-in loaded; gives its explorer.
    CExplorerBar* OpenProject(const char* plugin, int32_t kind)
    {
        // Each call gets a new name in the same folder (p1.cxs, p2.cxs, ...), so two projects in
        // one test never share a path. m_doc and m_view follow the latest project only.
        CVantrelFrame* frame =
            shelltest::OpenProject(m_dir.path(), QString("p%1.cxs").arg(++m_projects), plugin, kind);
        m_doc = frame->Document();
        m_view = frame->View();
        return m_view->Explorer();
    }
    // Adds the plug-in's next new device and waits for the branch to show it.
    void AddDevice(CExplorerBar* bar)
    {
        // Uses m_doc, so it must come after OpenProject. The branch updates some time after the
        // commit, which is why the child count is polled rather than read once.
        IProtocol* protocol = m_doc->GetProtocol();
        const int before = bar->DevicesRoot()->childCount();
        ASSERT_NE(protocol->NewDevice(), nullptr);
        ASSERT_TRUE(protocol->CommitNewDevice()) << protocol->GetLastError();
        ASSERT_TRUE(guitest::WaitFor([&] { return bar->DevicesRoot()->childCount() == before + 1; }));
    }
    // The context menu of the explorer's first device, with that device selected.
    std::unique_ptr<QMenu> DeviceMenu(CExplorerBar* bar)
    {
        // The first child is the first device because "添加..." stays last in the branch. The item
        // is made current before the menu is built because the command actions act on the current
        // item, as the last part of the parameter test shows.
        QTreeWidgetItem* device = bar->DevicesRoot()->child(0);
        bar->Tree()->setCurrentItem(device);
        return std::unique_ptr<QMenu>(bar->CreateContextMenu(device));
    }

    QTemporaryDir m_dir;
    int m_projects = 0;
    CVantrelDoc* m_doc = nullptr;
    CVantrelView* m_view = nullptr;
};

TEST_F(ExplorerTest, BranchesHoldTheDevicesAndTheFixedItems)
{
    // The scripted plug-in's master project starts with one device, Dev0, under the first of three
    // top-level branches.
    CExplorerBar* bar = OpenProject("HostFake.dll", kProtocolMaster);
    ASSERT_NE(m_doc, nullptr);
    ASSERT_EQ(bar->Tree()->topLevelItemCount(), 3);
    EXPECT_EQ(bar->DevicesRoot()->text(0), QString::fromUtf8("测试终端"));
    EXPECT_EQ(Children(bar->DevicesRoot()), (QStringList{"Dev0", QString::fromUtf8("添加...")}));
    EXPECT_EQ(Children(bar->PlanRoot()), QStringList{QString::fromUtf8("添加...")});
    EXPECT_EQ(Children(bar->StatisticsRoot()),
              (QStringList{QString::fromUtf8("通道报文统计"), QString::fromUtf8("遥信统计"),
                           QString::fromUtf8("遥测统计"), QString::fromUtf8("遥控统计")}));
    QTreeWidgetItem* add = bar->DevicesRoot()->child(1);
    EXPECT_TRUE(add->font(0).bold());
    // "添加..." carries a custom item record whose cursor is a pointing hand, besides its bold font.
    ASSERT_TRUE(bar->Tree()->FindCustomItemParam(add));
    EXPECT_EQ(bar->Tree()->FindCustomItemParam(add)->cursor->shape(), Qt::PointingHandCursor);
    // "添加..." and the statistics items get no menu.
    EXPECT_EQ(bar->CreateContextMenu(add), nullptr);
    EXPECT_EQ(bar->CreateContextMenu(bar->StatisticsRoot()->child(1)), nullptr);
    EXPECT_EQ(bar->CreateContextMenu(bar->PlanRoot()->child(0)), nullptr);
}

TEST_F(ExplorerTest, ACommandWithParametersRunsOnlyOnOkAndItsTreeIsReleasedEitherWay)
{
    CExplorerBar* bar = OpenProject("HostFake.dll", kProtocolMaster);
    ASSERT_NE(m_doc, nullptr);
    IProtocol* protocol = m_doc->GetProtocol();
    std::unique_ptr<QMenu> menu = DeviceMenu(bar);
    ASSERT_NE(menu, nullptr);
    QMenu* commands = CommandMenu(menu.get());
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(Texts(menu->actions()),
              (QStringList{QString::fromUtf8("删除[&D]"), QString::fromUtf8("重命名[&R]"), "-",
                           QString::fromUtf8("打开[&S]..."), QString::fromUtf8("即时命令")}));
    EXPECT_EQ(Texts(commands->actions()), (QStringList{QString::fromUtf8("召唤"), QString::fromUtf8("组召唤")}));
    // The fake's counts are cumulative, so releases are read as a baseline before any command
    // runs.
    const uint32_t releases = FakeCount(protocol, "释放数");

    // Without parameters: runs at once, no dialog.
    {
        // The handler would reject any modal that appeared. A count of 0 shows that "召唤" opens no
        // dialog.
        guitest::CModalHandler none([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        commands->actions()[0]->trigger();
        EXPECT_EQ(none.Count(), 0);
    }
    EXPECT_EQ(FakeCount(protocol, "执行数"), 1u);

    QStringList captions;
    // Each handler made here records every modal's title. For the parameter dialog it also checks
    // that the grid has a "组号" row, then clicks OK or Cancel; other modals are only recorded.
    auto answer = [&](bool ok) {
        return guitest::CModalHandler([&captions, ok](QWidget* modal) {
            auto* dialog = qobject_cast<CCmdParamDlg*>(modal);
            captions << modal->windowTitle();
            if (!dialog)
                return;
            EXPECT_NE(shelltest::Row(dialog->Grid(), "组号"), nullptr);
            (ok ? dialog->OkButton() : dialog->CancelButton())->click();
        });
    };
    {
        auto cancel = answer(false);
        commands->actions()[1]->trigger();
        EXPECT_EQ(cancel.Count(), 1);
    }
    EXPECT_EQ(captions, QStringList{QString::fromUtf8("命令参数")});
    EXPECT_EQ(FakeCount(protocol, "执行数"), 1u) << "Cancel runs nothing";
    // "召唤" ran before the baseline was compared, yet only one release is counted, so the release
    // comes from the cancelled "组召唤" alone.
    EXPECT_EQ(FakeCount(protocol, "释放数"), releases + 1);
    {
        auto ok = answer(true);
        commands->actions()[1]->trigger();
        EXPECT_EQ(ok.Count(), 1);
    }
    EXPECT_EQ(FakeCount(protocol, "执行数"), 2u);
    EXPECT_EQ(FakeCount(protocol, "释放数"), releases + 2);

    // The selection moved to a statistics item: nothing runs, no dialog, the tree goes.
    bar->Tree()->setCurrentItem(bar->StatisticsRoot()->child(1));
    {
        auto none = answer(true);
        commands->actions()[1]->trigger();
        commands->actions()[0]->trigger();
        EXPECT_EQ(none.Count(), 0);
    }
    // The two triggers together add one release (releases+2 to releases+3) and no run.
    EXPECT_EQ(FakeCount(protocol, "执行数"), 2u);
    EXPECT_EQ(FakeCount(protocol, "释放数"), releases + 3);
}

TEST_F(ExplorerTest, DeletingADeviceRefillsTheBranchAfterTheConfigurationChange)
{
    CExplorerBar* bar = OpenProject("HostFake.dll", kProtocolMaster);
    ASSERT_NE(m_doc, nullptr);
    std::unique_ptr<QMenu> menu = DeviceMenu(bar);
    ASSERT_NE(menu, nullptr);
    // The first action is "删除[&D]", as the menu layout in the previous test shows. The protocol's
    // device count drops at once.
    menu->actions()[0]->trigger();
    EXPECT_EQ(m_doc->GetProtocol()->GetDeviceCount(), 0);
    // The change is posted: the item stays until the sink's message is handled.
    EXPECT_EQ(Children(bar->DevicesRoot()).size(), 2);
    // Only "添加..." is left once the posted change has been handled.
    ASSERT_TRUE(guitest::WaitFor([&] { return bar->DevicesRoot()->childCount() == 1; }));
    EXPECT_EQ(Children(bar->DevicesRoot()), QStringList{QString::fromUtf8("添加...")});
}

TEST_F(ExplorerTest, ClickingAddOpensTheDeviceDialogInAddMode)
{
    CExplorerBar* bar = OpenProject("HostFake.dll", kProtocolMaster);
    ASSERT_NE(m_doc, nullptr);
    // The second child is "添加...", after Dev0.
    QTreeWidgetItem* add = bar->DevicesRoot()->child(1);
    bool addMode = false;
    // The handler clicks OK and then Cancel. The test then expects two devices and three items in
    // the branch, so the addition made by OK stands.
    guitest::CModalHandler handler([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<CDevSetDlg*>(modal)) {
            addMode = dialog->IsAddMode() && dialog->windowTitle() == QString::fromUtf8("终端定义");
            dialog->OkButton()->click();
            dialog->CancelButton()->click();
        }
    });
    const QRect rect = bar->Tree()->visualItemRect(add);
    // A real mouse click at the item's centre in the viewport is what opens the dialog, since
    // "添加..." has no context menu.
    QTest::mouseClick(bar->Tree()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(guitest::WaitFor([&] { return handler.Count() == 1; }));
    EXPECT_TRUE(addMode);
    ASSERT_TRUE(guitest::WaitFor([&] { return bar->DevicesRoot()->childCount() == 3; }));
    EXPECT_EQ(m_doc->GetProtocol()->GetDeviceCount(), 2);
    // The plan's "添加..." does nothing.
    const QRect plan = bar->Tree()->visualItemRect(bar->PlanRoot()->child(0));
    QTest::mouseClick(bar->Tree()->viewport(), Qt::LeftButton, {}, plan.center());
    // The short wait gives any dialog time to appear. The count staying at 1 shows the plan's item
    // opened nothing.
    QTest::qWait(50);
    EXPECT_EQ(handler.Count(), 1);
}

TEST_F(ExplorerTest, ADoubleClickEditsADeviceOrOpensAStatisticsDialog)
{
    CExplorerBar* bar = OpenProject("HostFake.dll", kProtocolMaster);
    ASSERT_NE(m_doc, nullptr);
    // A double click as the mouse gives it: a click, then the second press.
    auto doubleClick = [bar](QTreeWidgetItem* item) {
        const QPoint at = bar->Tree()->visualItemRect(item).center();
        QTest::mouseClick(bar->Tree()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(bar->Tree()->viewport(), Qt::LeftButton, {}, at);
    };
    IDevice* edited = nullptr;
    QStringList opened;
    // A device dialog in edit mode records device 0 and is cancelled. Any other dialog is recorded
    // by class name and title, then rejected.
    guitest::CModalHandler handler([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<CDevSetDlg*>(modal)) {
            if (!dialog->IsAddMode())
                edited = m_doc->GetProtocol()->GetDevice(0);
            dialog->CancelButton()->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            opened << QString(dialog->metaObject()->className()) + " " + dialog->windowTitle();
            dialog->reject();
        }
    });
    QTreeWidgetItem* device = bar->DevicesRoot()->child(0);
    doubleClick(device);
    ASSERT_TRUE(guitest::WaitFor([&] { return handler.Count() == 1; }));
    EXPECT_EQ(edited, m_doc->GetProtocol()->GetDevice(0));
    // The four statistics items are opened in order, each waiting for its dialog before the next.
    // The first dialog's title "报文统计" differs from its item text "通道报文统计".
    for (int i = 0; i < 4; ++i) {
        QTreeWidgetItem* item = bar->StatisticsRoot()->child(i);
        doubleClick(item);
        ASSERT_TRUE(guitest::WaitFor([&] { return opened.size() == i + 1; }));
    }
    EXPECT_EQ(opened, (QStringList{"CStatChannelDlg 报文统计", "CStatYXDlg 遥信统计", "CStatYCDlg 遥测统计",
                                   "CStatYKDlg 遥控统计"}));
    // The roots open nothing.
    doubleClick(bar->PlanRoot());
    QTest::qWait(50);
    EXPECT_EQ(opened.size(), 4);
    // A double click on the error-rate pane of the status bar opens "报文统计" too.
    QTest::mouseDClick(Main()->ErrorRatePane(), Qt::LeftButton);
    ASSERT_TRUE(guitest::WaitFor([&] { return opened.size() == 5; }));
    EXPECT_EQ(opened.back(), "CStatChannelDlg 报文统计");
}

TEST_F(ExplorerTest, TheRealMasterListsItsFiveImmediateCommandsAndOnlyGroupCallAsksFirst)
{
    CExplorerBar* bar = OpenProject("Zel101.dll", kProtocolMaster);
    ASSERT_NE(m_doc, nullptr);
    AddDevice(bar);
    // The real plug-in's device comes from AddDevice, and it is child 0 of the branch.
    std::unique_ptr<QMenu> menu = DeviceMenu(bar);
    ASSERT_NE(menu, nullptr);
    QMenu* commands = CommandMenu(menu.get());
    ASSERT_NE(commands, nullptr);
    const QStringList names{QString::fromUtf8("总召唤"), QString::fromUtf8("时钟同步"), QString::fromUtf8("测试命令"),
                            QString::fromUtf8("复位进程命令"), QString::fromUtf8("组召唤")};
    ASSERT_EQ(Texts(commands->actions()), names);
    // Each command gets its own handler. A parameter dialog must hold one property and is
    // cancelled, and any other modal is rejected. Only index 4, "组召唤", is expected to show "命令参数".
    for (int i = 0; i < names.size(); ++i) {
        QStringList captions;
        guitest::CModalHandler handler([&](QWidget* modal) {
            captions << modal->windowTitle();
            if (auto* dialog = qobject_cast<CCmdParamDlg*>(modal)) {
                EXPECT_TRUE(dialog->Grid()->GetProperties().size() == 1);
                dialog->CancelButton()->click();
            } else {
                static_cast<QDialog*>(modal)->reject();
            }
        });
        commands->actions()[i]->trigger();
        EXPECT_EQ(captions, i == 4 ? QStringList{QString::fromUtf8("命令参数")} : QStringList{}) << i;
    }
}

TEST_F(ExplorerTest, SlaveAndMonitorProjectsOfTheRealPluginHaveNoImmediateCommands)
{
    // Both kinds open within one test as p1.cxs and p2.cxs, and m_doc and m_view refer to the
    // latest one.
    for (int32_t kind : {int32_t(kProtocolSlave), int32_t(kProtocolMonitor)}) {
        CExplorerBar* bar = OpenProject("Zel101.dll", kind);
        ASSERT_NE(m_doc, nullptr);
        AddDevice(bar);
        std::unique_ptr<QMenu> menu = DeviceMenu(bar);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(CommandMenu(menu.get()), nullptr) << kind;
        // The four actions are those of the master's menu without "即时命令": delete, rename,
        // separator and open.
        EXPECT_EQ(menu->actions().size(), 4) << kind;
    }
}

TEST_F(ExplorerTest, SelectingADeviceShowsItAloneInThePointWindows)
{
    CExplorerBar* bar = OpenProject("HostFake.dll", kProtocolMaster);
    ASSERT_NE(m_doc, nullptr);
    AddDevice(bar);
    // DeviceOf maps a branch item to its device. Child 1 is the device added just above.
    IDevice* second = CExplorerBar::DeviceOf(bar->DevicesRoot()->child(1));
    ASSERT_NE(second, nullptr);
    bar->Tree()->setCurrentItem(bar->DevicesRoot()->child(1));
    // In each of the three point windows the selected device is expanded while device 0 stays
    // collapsed.
    for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk}) {
        CInfoWnd* window = m_view->InfoPage(kind)->Window();
        EXPECT_FALSE(window->Model()->IsCollapsed(second)) << kind;
        EXPECT_TRUE(window->Model()->IsCollapsed(m_doc->GetProtocol()->GetDevice(0))) << kind;
    }
}

} // namespace

// The widget bases on a real X server: column menu and drop rule of the list, the
// splitter's fixed pane, the tree's indicators, right-click selection and subtree
// operations, the dialog's update handlers and the main toolbar's menu button.
#include "host/widgets/iconmenu.h"
#include "host/widgets/icons.h"
#include "host/widgets/listctrlex.h"
#include "host/widgets/mdiframes.h"
#include "host/widgets/splitwindow.h"
#include "host/widgets/toolbars.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/treectrlex.h"
#include "host/widgets/windowlistdlg.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QTimer>
#include <QTest>
#include <QToolButton>

namespace {

// A model whose cell text is row:column, e.g. 1:2 for row 1, column 2; the tests only set its row
// count.
class TTextModel : public COwnerDataModel {
public:
    using COwnerDataModel::COwnerDataModel;

protected:
    QString CellText(int row, int column) const override
    {
        return QString("%1:%2").arg(row).arg(column);
    }
};

// A shown list of three columns, A, B and C, 80, 120 and 60 pixels wide, over a TTextModel.
struct TList {
    TList()
    {
        list.SetOwnerModel(&model);
        list.InsertColumn(0, "A", 80);
        list.InsertColumn(1, "B", 120);
        list.InsertColumn(2, "C", 60);
        list.resize(400, 300);
        list.show();
    }
    // Declared before the list, so it is built before the list and destroyed after it.
    TTextModel model;
    CListCtrlEx list{nullptr};
};

TEST(ListCtrlEx, HiddenColumnKeepsWidthZeroWhenSetAndRestoresItsWidthWhenShown)
{
    TList t;
    // Hiding sets the width to 0 but remembers 120 for when the column is shown again.
    t.list.ToggleColumn(1);
    EXPECT_FALSE(t.list.IsColumnVisible(1));
    EXPECT_EQ(t.list.ColumnWidth(1), 0);

    // While the column is hidden, setting a width is refused and reports false.
    EXPECT_FALSE(t.list.SetColumnWidth(1, 200));
    EXPECT_EQ(t.list.ColumnWidth(1), 0);
    // A drag of the divider changes nothing either.
    t.list.horizontalHeader()->resizeSection(1, 90);
    EXPECT_EQ(t.list.ColumnWidth(1), 0);

    t.list.ToggleColumn(1);
    EXPECT_TRUE(t.list.IsColumnVisible(1));
    EXPECT_EQ(t.list.ColumnWidth(1), 120);
    EXPECT_TRUE(t.list.SetColumnWidth(1, 70));
    EXPECT_EQ(t.list.ColumnWidth(1), 70);
}

TEST(ListCtrlEx, ColumnMenuListsEveryColumnWithItsCheckMarkAndTogglesTheChosenOne)
{
    TList t;
    t.list.ToggleColumn(2);
    QStringList seen;
    // ShowColumnMenu blocks in the menu's own loop, so the menu is inspected and answered from a
    // timer that fires inside that loop.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            seen << action->text() + (action->isChecked() ? "+" : "-");
        // Choosing the third entry, C, shows C again at its remembered 60.
        menu->setActiveAction(menu->actions().at(2));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    t.list.ShowColumnMenu(t.list.mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(seen, QStringList({"A+", "B+", "C-"}));
    EXPECT_TRUE(t.list.IsColumnVisible(2));
    EXPECT_EQ(t.list.ColumnWidth(2), 60);
}

TEST(ListCtrlEx, ColumnDroppedBeforeTheFirstVisibleColumnLandsAtItsPosition)
{
    struct TCase {
        std::vector<bool> visible;
        int drop;
        int expected;
    };
    // A drop before the first visible column moves to that column's position: with columns 0 and 1
    // hidden, a drop at 0 becomes 2; a drop at 1 with only column 0 hidden is kept; with none
    // hidden or none visible, 0 stays 0.
    const TCase cases[] = {
        {{false, false, true, true}, 0, 2},
        {{false, true, true}, 1, 1},
        {{true, true}, 0, 0},
        {{false, false}, 0, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CListCtrlEx::ClampDropPosition(c.visible, c.drop), c.expected);

    TList t;
    // Column 0 is hidden, then column 2 is dragged to the front: the drop is clamped, so the
    // hidden column keeps visual slot 0, column 2 lands at 1, and column 1 moves to 2.
    t.list.ToggleColumn(0);
    QHeaderView* header = t.list.horizontalHeader();
    header->moveSection(2, 0);
    EXPECT_EQ(header->visualIndex(0), 0);
    EXPECT_EQ(header->visualIndex(2), 1);
    EXPECT_EQ(header->visualIndex(1), 2);
}

TEST(ListCtrlEx, RowsAlternateTheirBackgroundAndSelectedRowsAreGrey)
{
    TList t;
    t.model.SetItemCount(3);
    // Row 0 keeps the base colour and row 1 takes the alternate tint; selection turns row 1 grey
    // instead.
    EXPECT_EQ(t.list.RowBackground(0, false), t.list.palette().color(QPalette::Base));
    EXPECT_EQ(t.list.RowBackground(1, false), QColor(220, 232, 232));
    EXPECT_EQ(t.list.RowBackground(1, true), QColor(222, 222, 222));
    // With alternation off, the odd row falls back to the base colour.
    t.list.EnableAlternatingRows(false);
    EXPECT_EQ(t.list.RowBackground(1, false), t.list.palette().color(QPalette::Base));
}

TEST(ListCtrlEx, ItemCountGrowsByInsertionAndShrinksByReset)
{
    TList t;
    int inserted = 0;
    int resets = 0;
    QObject::connect(&t.model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&t.model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Growing from 0 to 5 and from 5 to 7 each emit rowsInserted; shrinking to 2 resets the model
    // instead.
    t.model.SetItemCount(5);
    t.model.SetItemCount(7);
    t.model.SetItemCount(2);
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(t.model.data(t.model.index(1, 2), Qt::DisplayRole).toString(), "1:2");
    QRect cell;
    // Row 1 exists and its rect spans column 0's 80 pixels; row 2 is past the two rows left and
    // column 3 past the three columns, so both calls fail.
    EXPECT_TRUE(t.list.GetCellRect(1, 0, cell));
    EXPECT_EQ(cell.width(), 80);
    EXPECT_FALSE(t.list.GetCellRect(2, 0, cell));
    EXPECT_FALSE(t.list.GetCellRect(0, 3, cell));

    // Selecting all picks both rows; false clears the selection.
    t.list.SelectAll(true);
    EXPECT_EQ(t.list.selectionModel()->selectedRows().size(), 2);
    t.list.SelectAll(false);
    EXPECT_TRUE(t.list.selectionModel()->selectedRows().isEmpty());
}

TEST(SplitWindow, FixedPaneWiderThanItsClientLeavesTheGripAndTheOtherPanesMinimum)
{
    using Extents = std::pair<int, int>;
    // PaneExtents(client, fixed) gives (fixed pane, other pane), with a 3-pixel grip and a
    // 20-pixel minimum for the other pane: 100 leaves 97, so 77 and 20; 500 fits the full 150 and
    // leaves 347; 13 leaves only 10 after the grip, below the minimum, so the fixed pane gets 0; 2
    // is narrower than the grip and gives 0 to both.
    EXPECT_EQ(CSplitWindow::PaneExtents(100, 150), Extents(77, 20));
    EXPECT_EQ(CSplitWindow::PaneExtents(500, 150), Extents(150, 347));
    EXPECT_EQ(CSplitWindow::PaneExtents(13, 150), Extents(0, 10));
    EXPECT_EQ(CSplitWindow::PaneExtents(2, 150), Extents(0, 0));

    for (auto type : {CSplitWindow::kLeftFixed, CSplitWindow::kRightFixed}) {
        CSplitWindow split(nullptr);
        ASSERT_TRUE(split.Split(type));
        // A second Split on an already split window is refused.
        EXPECT_FALSE(split.Split(type));
        split.FirstPane()->SetWindow(new QWidget);
        split.SecondPane()->SetWindow(new QWidget);
        split.resize(100, 80);
        split.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
        // The fixed pane is the first for kLeftFixed and the second for kRightFixed.
        CSplitWindow* fixed = type == CSplitWindow::kLeftFixed ? split.FirstPane() : split.SecondPane();
        CSplitWindow* other = type == CSplitWindow::kLeftFixed ? split.SecondPane() : split.FirstPane();
        EXPECT_EQ(fixed->width(), 77);
        EXPECT_EQ(other->width(), 20);

        split.resize(600, 80);
        // The resize is laid out later, hence the wait; at 600 the fixed pane has its full 150 and
        // the other 600 - 150 - 3 = 447.
        EXPECT_TRUE(guitest::WaitFor([&] { return fixed->width() == 150; }));
        EXPECT_EQ(other->width(), 447);
    }
}

TEST(SplitWindow, DraggedGripStopsAtTheOtherPanesMinimumAndTheFixedPaneKeepsItsNewSize)
{
    CSplitWindow split(nullptr);
    split.Split(CSplitWindow::kLeftFixed);
    split.FirstPane()->SetWindow(new QWidget);
    split.SecondPane()->SetWindow(new QWidget);
    split.resize(400, 200);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    // Handle 1 is the grip between the two panes.
    QSplitterHandle* handle = split.Splitter()->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // The move is sent by hand with the left button held, 1000 pixels to the right, far past the
    // window's edge.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(1000, 0)),
                     QPointF(handle->mapToGlobal(grip + QPoint(1000, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(1000, 0));
    // The drag stops where the second pane reaches its minimum, and FixedSize takes the first
    // pane's resulting width as the fixed pane's new size.
    EXPECT_TRUE(guitest::WaitFor([&] { return split.SecondPane()->width() == CSplitWindow::kMinimumPaneSize; }));
    EXPECT_EQ(split.FirstPane()->width(), 400 - 3 - CSplitWindow::kMinimumPaneSize);
    EXPECT_EQ(split.FirstPane()->FixedSize(), 400 - 3 - CSplitWindow::kMinimumPaneSize);

    split.resize(600, 200);
    // After widening, the fixed pane keeps the 377 it was dragged to and the other takes the rest,
    // 600 - 3 - 377 = 220.
    EXPECT_TRUE(guitest::WaitFor([&] { return split.SecondPane()->width() == 600 - 3 - 377; }));
    EXPECT_EQ(split.FirstPane()->width(), 377);
}

TEST(SplitWindow, HostedWindowSitsBelowTheTitleStripWhichFollowsTheFocus)
{
    CSplitWindow split(nullptr);
    split.Split(CSplitWindow::kTopFixed);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    split.FirstPane()->SetWindow(first);
    split.SecondPane()->SetWindow(second);
    split.FirstPane()->SetTitle("测试资源管理器");
    split.resize(300, 400);
    split.show();
    split.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&split));
    // Top fixed at 400 high: the first pane gets the default 150, as in the PaneExtents examples.
    EXPECT_EQ(split.FirstPane()->height(), 150);
    // The title strip takes the top 15 pixels, so the hosted editor sits at y 15 with 150 - 15 =
    // 135 left.
    EXPECT_EQ(first->geometry(), QRect(0, 15, 300, 135));

    first->setFocus();
    // Focus moves arrive through events, hence the wait; only the pane holding the focus reports
    // it.
    EXPECT_TRUE(guitest::WaitFor([&] { return split.FirstPane()->HasFocusInside(); }));
    EXPECT_FALSE(split.SecondPane()->HasFocusInside());
    second->setFocus();
    EXPECT_TRUE(guitest::WaitFor([&] { return split.SecondPane()->HasFocusInside(); }));
    EXPECT_FALSE(split.FirstPane()->HasFocusInside());
}

TEST(TreeCtrlEx, ChildIndicatorsFollowInsertionAndDeletion)
{
    CTreeCtrlEx tree(nullptr);
    auto* root = new QTreeWidgetItem(&tree, {"root"});
    auto* child = new QTreeWidgetItem(root, {"child"});
    auto* grandchild = new QTreeWidgetItem(child, {"grandchild"});
    // Counts direct children only: the grandchild is not counted.
    EXPECT_EQ(CTreeCtrlEx::CountChildren(root), 1);
    EXPECT_TRUE(CTreeCtrlEx::IsDescendant(grandchild, root));
    // An item is not its own descendant, and an ancestor is not a descendant of its descendant.
    EXPECT_FALSE(CTreeCtrlEx::IsDescendant(root, root));
    EXPECT_FALSE(CTreeCtrlEx::IsDescendant(root, grandchild));

    // Gives the grandchild a custom parameter so its removal by DeleteChildren can be checked.
    tree.GetCustomItemParam(grandchild).colour = Qt::red;
    tree.ExpandAll(root, CTreeCtrlEx::kExpand);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(child->isExpanded());
    // Toggle flips the expanded subtree back, collapsing the child.
    tree.ExpandAll(root, CTreeCtrlEx::kToggle);
    EXPECT_FALSE(child->isExpanded());

    tree.DeleteChildren(root);
    EXPECT_EQ(CTreeCtrlEx::CountChildren(root), 0);
    // Deleting the children also drops the custom parameter of the deleted grandchild.
    EXPECT_EQ(tree.FindCustomItemParam(grandchild), nullptr);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // Without children the item shows no expand button.
    const QModelIndex index = tree.indexFromItem(root);
    EXPECT_FALSE(tree.model()->hasChildren(index));
}

TEST(TreeCtrlEx, RightClickSelectsTheItemUnderTheMouseAndNothingBesideIt)
{
    CTreeCtrlEx tree(nullptr);
    auto* first = new QTreeWidgetItem(&tree, {"first"});
    auto* second = new QTreeWidgetItem(&tree, {"second"});
    tree.resize(300, 300);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    tree.setCurrentItem(first);

    const QPoint onSecond = tree.visualItemRect(second).center();
    // A right click makes the item under the mouse current.
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, onSecond);
    EXPECT_EQ(tree.currentItem(), second);

    // No item lies at y 250, so the current item stays the second.
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, QPoint(10, 250));
    EXPECT_EQ(tree.currentItem(), second);
}

TEST(TreeCtrlEx, ItemCursorShowsOverItsItemAndTheArrowElsewhere)
{
    CTreeCtrlEx tree(nullptr);
    auto* plain = new QTreeWidgetItem(&tree, {"plain"});
    auto* link = new QTreeWidgetItem(&tree, {"添加..."});
    // Only this item carries a pointing-hand cursor.
    tree.GetCustomItemParam(link).cursor = QCursor(Qt::PointingHandCursor);
    tree.resize(300, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QTest::mouseMove(tree.viewport(), tree.visualItemRect(link).center());
    EXPECT_TRUE(guitest::WaitFor([&] { return tree.viewport()->cursor().shape() == Qt::PointingHandCursor; }));
    QTest::mouseMove(tree.viewport(), tree.visualItemRect(plain).center());
    // Over an item without a cursor of its own the viewport goes back to the arrow.
    EXPECT_TRUE(guitest::WaitFor([&] { return tree.viewport()->cursor().shape() == Qt::ArrowCursor; }));
}

TEST(TreeCtrlEx, F2EditsTheLabelOfAnEditableItemAndEscapeCancels)
{
    CTreeCtrlEx tree(nullptr);
    auto* item = new QTreeWidgetItem(&tree, {"name"});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    tree.resize(300, 200);
    tree.show();
    tree.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tree));
    tree.setCurrentItem(item);
    QTest::keyClick(&tree, Qt::Key_F2);
    // F2 opens a line editor inside the tree, and the editor takes the focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(tree.isAncestorOf(editor));
    editor->setText("other");
    QTest::keyClick(editor, Qt::Key_Escape);
    // Escape drops the typed text and keeps the label.
    EXPECT_EQ(item->text(0), "name");

    // The focus must be back on the tree before the next F2 can reach it.
    ASSERT_TRUE(guitest::WaitFor([&] { return QApplication::focusWidget() == &tree; }));
    QTest::keyClick(&tree, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText("renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits, and the new label arrives once the event is handled.
    EXPECT_TRUE(guitest::WaitFor([&] { return item->text(0) == "renamed"; }));
}

TEST(CxToolBar, MenuButtonLeadsTheToolbar)
{
    CCxToolBar bar("toolbar", nullptr);
    QAction other("主站模拟", nullptr);
    bar.AddCommandButton(&other);
    QAction menu("菜单", nullptr);
    // Set after a command button was added, yet the menu action comes first.
    bar.SetMenuAction(&menu);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(bar.actions().first(), &menu);
    ASSERT_NE(bar.MenuButton(), nullptr);
    // The menu button is at least the toolbar's standard button size.
    EXPECT_GE(bar.MenuButtonRect().width(), CCxToolBar::kButtonWidth);
    EXPECT_GE(bar.MenuButtonRect().height(), CCxToolBar::kButtonHeight);
}

TEST(WorkSpaceBar, PaintsBlueBetweenChildrenAndFramesEachChild)
{
    CWorkSpaceBar bar(nullptr);
    auto* child = new QWidget(&bar);
    child->setAutoFillBackground(true);
    child->setPalette(QPalette(Qt::white));
    child->setGeometry(20, 20, 60, 40);
    bar.resize(120, 100);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QImage image = bar.grab().toImage();
    // Away from the child the bar is painted blue; at x 19, one pixel left of the child at x 20,
    // comes the frame in the palette's Dark colour; inside the child its own white. Only rgb is
    // compared for the frame, so alpha does not count.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(19, 40).rgb(), bar.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::white));
}

TEST(WorkSpaceBar, DockingToolBarChangesLayTheBarOutAgain)
{
    class TBar : public CWorkSpaceBar {
    public:
        using CWorkSpaceBar::CWorkSpaceBar;
        // Counts layouts instead of laying the bar out.
        void AdjustLayout() override { ++layouts; }
        int layouts = 0;
    };
    TBar bar(nullptr);
    auto* toolbar = new CDockingToolBar(&bar);
    bar.resize(200, 100);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const int before = bar.layouts;
    // Changes to the docked toolbar must make the bar lay itself out again.
    toolbar->addAction("x");
    toolbar->resize(150, 30);
    EXPECT_TRUE(guitest::WaitFor([&] { return bar.layouts > before; }));
}

TEST(WindowList, ActivatesAndClosesTheChosenWindows)
{
    CTabGroupArea area(nullptr);
    std::vector<CMDIChildFrame*> pages;
    for (const char* title : {"one", "two", "three"}) {
        auto* page = new CMDIChildFrame(nullptr);
        page->setWindowTitle(title);
        area.AddPage(page);
        pages.push_back(page);
    }
    area.resize(600, 400);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // The page added last is active.
    EXPECT_EQ(area.ActivePage(), pages[2]);
    {
        CWindowListDlg list(nullptr, &area);
        // The dialog lists one entry per page, with the active page current.
        ASSERT_EQ(list.List()->count(), 3);
        EXPECT_EQ(list.List()->currentItem()->text(), "three");
        // Row 0 is page one; activating it makes that page active and accepts the dialog.
        list.List()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        list.show();
        QPushButton* activate = nullptr;
        for (auto* button : list.findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8("激活(&A)"))
                activate = button;
        }
        ASSERT_NE(activate, nullptr);
        activate->click();
        EXPECT_EQ(area.ActivePage(), pages[0]);
        EXPECT_EQ(list.result(), QDialog::Accepted);
    }
    {
        CWindowListDlg list(nullptr, &area);
        // Row 1 is page two; closing it removes both its entry and the page, leaving pages one and
        // three.
        list.List()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        list.show();
        for (auto* button : list.findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8("关闭窗口(&C)"))
                button->click();
        }
        EXPECT_EQ(list.List()->count(), 2);
    }
    // Checked after the dialog is gone: the area keeps pages one and three in that order.
    EXPECT_EQ(area.Pages().size(), 2u);
    EXPECT_EQ(area.Pages()[1], pages[2]);
}

TEST(IconMenu, TrackReturnsTheChosenCommandOrZero)
{
    CIconMenu menu(nullptr);
    menu.AppendItem(33166, "a");
    menu.AppendItem(33167, "b", Icons::Application());
    // Track blocks in the menu's loop, so a timer picks the second item from inside it.
    QTimer::singleShot(50, [&] {
        menu.setActiveAction(menu.actions().at(1));
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    // Track returns the id given to the chosen item with AppendItem.
    EXPECT_EQ(menu.Track(QPoint(100, 100)), 33167);
    QTimer::singleShot(50, [&] { QTest::keyClick(&menu, Qt::Key_Escape); });
    // Escape closes the menu without a choice, so Track returns 0.
    EXPECT_EQ(menu.Track(QPoint(100, 100)), 0);
}

} // namespace

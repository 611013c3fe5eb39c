// The property grid on a real X server: rows built from parameter trees, the text typed
// into rows (hexadecimal input and display, refused entries, option rows, flags), the
// queued change report,
// and the history that puts the settings back.
#include "framework/param.h"
#include "framework/paramrange.h"
#include "host/widgets/propgrid.h"
#include "host/widgets/texts.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace {

// Option table for 模式: the tests expect the repeated entry for 2 to appear once among the row's
// options, and the entry with a null name closes the table.
const NameEntry kModes[] = {{1, "主站"}, {2, "从站"}, {2, "从站"}, {0, nullptr}};

// The settings a tree binds to, and the tree: 通讯 { 地址, 模式, 启用, 名称, 端口 { 速率 }, 掩码,
// 端口号 (1 to 65535) }.
struct TTree {
    // Each field is bound to its row, not copied: a test may change a field after the tree is
    // built, and the grid reads and writes the new value.
    int32_t address = 1;
    int32_t mode = 2;
    bool enabled = true;
    std::string name = "abc";
    uint16_t rate = 9600;
    uint32_t mask = 0;
    int32_t port = 2404;
    // Owned by TTree and given back through Release in the destructor.
    CParam* root = new CParam("通讯");

    TTree()
    {
        root->AddChild("地址", ParamValue::FromInt(address));
        root->AddChild("模式", ParamValue::FromInt(mode), kModes);
        root->AddChild("启用", ParamValue::FromBool(enabled));
        root->AddChild("名称", ParamValue::FromString(name));
        root->AddGroup("端口")->AddChild("速率", ParamValue::FromWord(rate));
        root->AddChild("掩码", ParamValue::FromDword(mask));
        // The tests expect entries for 端口号 outside 1..65535 to be refused with the range text.
        SetPortRange(root->AddChild("端口号", ParamValue::FromInt(port)));
    }
    ~TTree() { root->Release(); }
};

struct TGrid {
    QWidget window;
    // Parented to the window, so the window deletes it.
    CParamListCtrl* grid = new CParamListCtrl(&window);
    std::vector<CGridProp*> reports;

    TGrid()
    {
        window.resize(400, 300);
        grid->resize(400, 300);
        // Records each delivered change report; with the grid as context the connection goes when
        // the grid does.
        QObject::connect(grid, &CPropListCtrl::PropertyChanged, grid, [this](CGridProp* p) { reports.push_back(p); });
        window.show();
    }
    CGridProp* Row(const char* name)
    {
        // A std::function so the lambda can call itself on each row's subitems.
        std::function<CGridProp*(const std::vector<std::unique_ptr<CGridProp>>&)> find =
            [&](const std::vector<std::unique_ptr<CGridProp>>& rows) -> CGridProp* {
            // Depth first: a row is tested before its subitems and the first match wins; nullptr
            // when no row has the name.
            for (const auto& row : rows) {
                if (row->GetName() == QString::fromUtf8(name))
                    return row.get();
                if (CGridProp* found = find(row->GetSubItems()))
                    return found;
            }
            return nullptr;
        };
        return find(grid->GetProperties());
    }
    // FormatValue takes the grid so the text follows its display settings, such as hex display.
    QString Shown(const char* name) { return Row(name)->FormatValue(*grid); }
    // Lets the queued reports arrive.
    void Settle() { QCoreApplication::processEvents(); }
};

TEST(PropGrid, TypedTextIsReadAsTheRowsIntegerTypeAndWrittenAtOnceOrRefusedWithTheReason)
{
    struct TCase {
        const char* row;
        const char* typed;
        int64_t stored;
        const char* reason; // of a refused entry, or none
    };
    const char* const kMismatch = WidgetTexts::kTypeMismatch;
    const char* const kOverflow = WidgetTexts::kOverflow;
    const char* const kPortRange = "超出范围1-65535";
    // Mismatch covers text that is no number in an accepted form (bare hex digits, trailing
    // letters, empty, a lone 0x); overflow covers numbers outside the row's type; 端口号 also checks
    // its range, but abc fails as a mismatch first.
    const std::vector<TCase> cases = {
        {"地址", "0x1f", 31, nullptr},
        {"地址", " 12 ", 12, nullptr},
        {"地址", "-2147483648", -2147483648LL, nullptr},
        {"地址", "0xFFFFFFFF", -1, nullptr},
        {"掩码", "0xFFFFFFFF", 4294967295, nullptr},
        {"掩码", "4294967295", 4294967295, nullptr},
        {"地址", "ff", 7, kMismatch},
        {"地址", "12x", 7, kMismatch},
        {"地址", "", 7, kMismatch},
        {"地址", "0x", 7, kMismatch},
        {"地址", "0x1G", 7, kMismatch},
        {"地址", "2147483648", 7, kOverflow},
        {"地址", "0x100000000", 7, kOverflow},
        {"掩码", "4294967296", 0, kOverflow},
        {"掩码", "-1", 0, kOverflow},
        {"速率", "65537", 9600, kOverflow},
        {"速率", "0x10000", 9600, kOverflow},
        {"端口号", "1", 1, nullptr},
        {"端口号", "65535", 65535, nullptr},
        {"端口号", "0", 2404, kPortRange},
        {"端口号", "70000", 2404, kPortRange},
        {"端口号", "99999", 2404, kPortRange},
        {"端口号", "-1", 2404, kPortRange},
        {"端口号", "abc", 2404, kMismatch},
    };
    // A fresh tree and grid per case, so each refused entry is checked against untouched values.
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.typed);
        TTree tree;
        TGrid g;
        // Set after the tree is built but before the grid reads it, so a refused address entry
        // shows and keeps 7.
        tree.address = 7;
        g.grid->AddParamTree(tree.root, nullptr);
        // Answers the message boxes with Ok and counts them, so a refusal does not block the test.
        guitest::CBoxAnswerer answer(QMessageBox::Ok);
        // From the table: 0xFFFFFFFF fits the 32 bits of 地址 and is read as -1, while decimal
        // 2147483648 is one past INT32_MAX and is refused as an overflow; 掩码 takes both forms up
        // to 4294967295.
        g.grid->CommitText(g.Row(c.row), QString::fromUtf8(c.typed));
        const std::string row = c.row;
        // Reads back the field behind the row; 速率 is the fallback.
        const int64_t stored = row == "地址" ? tree.address
                               : row == "掩码" ? int64_t(tree.mask)
                               : row == "端口号" ? tree.port
                                                  : tree.rate;
        EXPECT_EQ(stored, c.stored);
        if (!c.reason) {
            // Lets any queued box or report arrive before checking that no box came.
            g.Settle();
            EXPECT_EQ(answer.Count(), 0);
            continue;
        }
        // The row shows the bound value again; the reason comes once the editor is gone.
        EXPECT_EQ(g.Shown(c.row), QString::number(stored));
        ASSERT_TRUE(guitest::WaitFor([&] { return answer.Count() == 1; }));
        EXPECT_EQ(answer.Text(), CPropListCtrl::RefusedText(*g.Row(c.row), QString::fromUtf8(c.typed),
                                                            QString::fromUtf8(c.reason)));
        EXPECT_EQ(answer.Icon(), QMessageBox::Warning);
        // A refused entry sends no change report.
        EXPECT_TRUE(g.reports.empty());
    }
}

TEST(PropGrid, HexDisplayShowsIntegersAsHexadecimal)
{
    TTree tree;
    TGrid g;
    tree.rate = 255;
    g.grid->AddParamTree(tree.root, nullptr);
    EXPECT_EQ(g.Shown("速率"), "255");
    // Hex display changes the text of integer rows only; the option row still shows its option
    // name, and typed hex still commits.
    g.grid->SetHexDisplay(true);
    EXPECT_EQ(g.Shown("速率"), "0xFF");
    EXPECT_EQ(g.Shown("地址"), "0x1");
    EXPECT_EQ(g.Shown("模式"), QString::fromUtf8("从站"));
    g.grid->CommitText(g.Row("地址"), "0x10");
    EXPECT_EQ(tree.address, 16);
}

TEST(PropGrid, OptionRowsShowTheirTextAndStoreTheNumber)
{
    TTree tree;
    TGrid g;
    // 9 is in no option, so the row shows the no-choice text while the field keeps its 9.
    tree.mode = 9;
    g.grid->AddParamTree(tree.root, nullptr);
    CGridProp* mode = g.Row("模式");
    EXPECT_EQ(mode->GetOptions(), QStringList({QString::fromUtf8("主站"), QString::fromUtf8("从站")}));
    EXPECT_EQ(g.Shown("模式"), QString::fromUtf8(WidgetTexts::kNoChoice));
    EXPECT_EQ(tree.mode, 9);
    g.grid->CommitText(mode, QString::fromUtf8("主站"));
    EXPECT_EQ(tree.mode, 1);
    // A text that is no option stores 0.
    g.grid->CommitText(mode, QString::fromUtf8(WidgetTexts::kNoChoice));
    EXPECT_EQ(tree.mode, 0);
}

TEST(PropGrid, FlagsShowTicksAndCrosses)
{
    TTree tree;
    TGrid g;
    g.grid->AddParamTree(tree.root, nullptr);
    EXPECT_EQ(g.Shown("启用"), QString::fromUtf8(WidgetTexts::kTrue));
    g.grid->CommitText(g.Row("启用"), QString::fromUtf8(WidgetTexts::kFalse));
    EXPECT_FALSE(tree.enabled);
    EXPECT_EQ(g.Shown("启用"), QString::fromUtf8(WidgetTexts::kFalse));
}

TEST(PropGrid, AChangeBackToTheSameValueIsNotReported)
{
    TTree tree;
    TGrid g;
    g.grid->AddParamTree(tree.root, nullptr);
    // 1 is already the value, so nothing is reported and the row stays unmodified.
    g.grid->CommitText(g.Row("地址"), "1");
    g.Settle();
    EXPECT_TRUE(g.reports.empty());
    EXPECT_FALSE(g.Row("地址")->IsModified());
    g.grid->CommitText(g.Row("地址"), "5");
    EXPECT_TRUE(g.reports.empty()) << "reports are queued";
    g.Settle();
    // One report once the events run, for the changed row, which is now marked modified.
    ASSERT_EQ(g.reports.size(), 1u);
    EXPECT_EQ(g.reports[0], g.Row("地址"));
    EXPECT_TRUE(g.Row("地址")->IsModified());
}

TEST(PropGrid, AReceiverMayRebuildTheGridInItsHandler)
{
    TTree tree;
    TGrid g;
    g.grid->AddParamTree(tree.root, nullptr);
    int rebuilds = 0;
    // Tears the grid down and rebuilds it on the first report it gets, so the second report's row
    // no longer exists when that report would be delivered.
    QObject::connect(g.grid, &CPropListCtrl::PropertyChanged, g.grid, [&](CGridProp*) {
        g.grid->RemoveAll();
        g.grid->ClearRoots();
        g.grid->AddParamTree(tree.root, nullptr);
        ++rebuilds;
    });
    g.grid->CommitText(g.Row("名称"), "xyz");
    // A second change whose row is gone by the time its report is delivered.
    g.grid->CommitText(g.Row("地址"), "3");
    g.Settle();
    // Only one rebuild: the report for the vanished row is not delivered, yet both values were
    // written when they were committed.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(tree.name, "xyz");
    EXPECT_EQ(tree.address, 3);
    EXPECT_EQ(g.Shown("名称"), "xyz");
}

TEST(PropGrid, RevertPutsBackTheValuesFromBeforeTheFirstChange)
{
    TTree tree;
    TGrid g;
    g.grid->AddParamTree(tree.root, nullptr);
    g.grid->CommitText(g.Row("地址"), "5");
    // Two changes to one row: the revert must go back to 1, the value before the first change, not
    // to 5.
    g.grid->CommitText(g.Row("地址"), "6");
    g.grid->CommitText(g.Row("名称"), "xyz");
    ASSERT_TRUE(g.grid->Revert());
    EXPECT_EQ(tree.address, 1);
    EXPECT_EQ(tree.name, "abc");
    // A change after the revert starts a new history.
    g.grid->CommitText(g.Row("速率"), "1200");
    // Changed behind the grid's back after the new history began; the revert still writes 1, the
    // address at the moment that history started.
    tree.address = 8;
    ASSERT_TRUE(g.grid->Revert());
    EXPECT_EQ(tree.rate, 9600);
    EXPECT_EQ(tree.address, 1);
    // Lets the queued reports of the changes run before the tree and grid go away.
    g.Settle();
}

TEST(PropGrid, RevertWithoutAChangeDoesNothing)
{
    TTree tree;
    TGrid g;
    g.grid->AddParamTree(tree.root, nullptr);
    tree.address = 4;
    // false with nothing to revert, and the address changed outside the grid is left as is.
    EXPECT_FALSE(g.grid->Revert());
    EXPECT_EQ(tree.address, 4);
}

TEST(PropGrid, RestoreWritesOnlyIntoTheSavedSettingsOfTheSavedType)
{
    TTree tree;
    CParamListCtrl::TSnapshot snapshot;
    CParamListCtrl::TakeSnapshot(tree.root, snapshot);
    // One entry for each of the seven leaf settings; the 端口 group adds none.
    ASSERT_EQ(snapshot.size(), 7u);
    // A tree of another shape: the text stands where the address was, the mode where it
    // was, and another flag where the saved flag was.
    tree.name = "keep";
    tree.mode = 1;
    bool other = false;
    CParam* reshaped = new CParam("通讯");
    reshaped->AddChild("名称", ParamValue::FromString(tree.name));
    reshaped->AddChild("模式", ParamValue::FromInt(tree.mode));
    reshaped->AddChild("另一开关", ParamValue::FromBool(other));
    // Position in the snapshot where Restore starts reading; passed by reference.
    size_t next = 0;
    // The tests expect false for this tree: only 模式 matches its saved entry in place, type and
    // setting, so it alone gets its 2 back; 名称 sits where an integer was saved, and 另一开关 is not
    // the setting saved there.
    EXPECT_FALSE(CParamListCtrl::Restore(reshaped, snapshot, next));
    EXPECT_EQ(tree.name, "keep");
    EXPECT_EQ(tree.mode, 2);
    EXPECT_FALSE(other);
    reshaped->Release();
}

TEST(PropGrid, HiddenNodesGiveNothingEvenWithVisibleChildren)
{
    int32_t a = 1;
    CParam* root = new CParam("根");
    // A hidden group gives no row even though its child is visible.
    IParam* hidden = root->AddGroup("隐藏");
    hidden->AddChild("甲", ParamValue::FromInt(a));
    hidden->SetVisible(false);
    IParam* empty = root->AddGroup("空");
    // A group whose only child is hidden still gives a row, with no subitems.
    empty->AddChild("乙", ParamValue::FromInt(a))->SetVisible(false);
    TGrid g;
    CGridProp* group = g.grid->AddParamTree(root, nullptr);
    ASSERT_EQ(group->GetSubItems().size(), 1u);
    EXPECT_EQ(group->GetSubItems()[0]->GetName(), QString::fromUtf8("空"));
    EXPECT_TRUE(group->GetSubItems()[0]->GetSubItems().empty());
    root->SetVisible(false);
    // A hidden root adds nothing: nullptr, and the roots list keeps only the earlier tree.
    EXPECT_EQ(g.grid->AddParamTree(root, nullptr), nullptr);
    EXPECT_EQ(g.grid->GetRoots().size(), 1u);
    root->Release();
}

TEST(PropGrid, TheEditorCommitsTypedTextAndARevertClosesItUncommitted)
{
    TTree tree;
    TGrid g;
    g.grid->AddParamTree(tree.root, nullptr);
    QTreeView* view = g.grid->View();
    // Column 1 holds the value; edit opens a line editor there.
    const QModelIndex value = g.grid->IndexOf(g.Row("地址")).siblingAtColumn(1);
    view->setCurrentIndex(value);
    view->edit(value);
    auto* editor = view->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("0x20");
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits after the editor has seen the key.
    EXPECT_TRUE(guitest::WaitFor([&] { return tree.address == 32; }));
    // The editor must be gone before the next edit is opened.
    ASSERT_TRUE(guitest::WaitFor([&] { return view->findChild<QLineEdit*>() == nullptr; }));

    view->edit(value);
    ASSERT_TRUE(guitest::WaitFor([&] { return (editor = view->findChild<QLineEdit*>()) != nullptr; }));
    editor->setText("99");
    // The revert closes the open editor without committing its 99.
    ASSERT_TRUE(g.grid->Revert());
    EXPECT_EQ(tree.address, 1);
    g.Settle();
    // Moving to another row gives an editor left open its chance to write.
    view->setCurrentIndex(g.grid->IndexOf(g.Row("名称")));
    EXPECT_EQ(tree.address, 1) << "the editor open at the revert wrote nothing";
}

} // namespace

// The command editor on a real X server with a small command of our own: a frame of
// eight bytes whose last two carry an address, described as a black group and the red
// address node spanning bytes 6-7.
#include "framework/param.h"
#include "host/dialogs/cmdeditdlg.h"
#include "host/widgets/hexdumpview.h"
#include "host/widgets/paramtreectrl.h"
#include "host/widgets/propgrid.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidgetItemIterator>

namespace {

// A command whose tree and frame the test controls. Describe builds a new tree on each call and
// counts the calls. Encode writes the eight-byte frame with m_address in its last two bytes, low
// byte first.
class CAddressCmd : public ICmd {
public:
    void Release() override {}
    const char* GetName() override { return "地址命令"; }
    const char* GetTitle() override { return "地址命令"; }
    IParam* Describe() override
    {
        ++m_described;
        auto* root = new CParam("命令");
        int32_t at = 0;
        root->SetSpan(&at, 8);
        int32_t head = 0;
        root->AddGroup("报文头")->SetSpan(&head, 6);
        int32_t address = 6;
        root->AddChild("公共地址", ParamValue::FromWord(m_address))->SetSpan(&address, 2);
        // This group starts at byte 7 and spans 4 bytes, so it reaches past the eight-byte frame.
        int32_t outside = 7;
        root->AddGroup("越界")->SetSpan(&outside, 4);
        return root;
    }
    int32_t Decode(CDataNode*) override { return 0; }
    int32_t Encode(CDataNode* out) override
    {
        // With 0x0102 the last two bytes are 0x02, 0x01. After the edit to 772 (0x0304) they
        // become 0x04, 0x03.
        const uint8_t bytes[] = {0x68, 1, 2, 3, 4, 5, uint8_t(m_address), uint8_t(m_address >> 8)};
        out->Set(CTimeVal(), bytes, sizeof bytes, 0);
        return int32_t(sizeof bytes);
    }

    uint16_t m_address = 0x0102;
    int m_described = 0;
};

// Walks every item of the tree, nested ones included, and returns the first whose parameter has
// that name, or null.
QTreeWidgetItem* Find(CParamTreeCtrl* tree, const char* name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (std::string(CParamTreeCtrl::ParamOf(*it)->GetName()) == name)
            return *it;
    }
    return nullptr;
}

TEST(CmdEditDlg, NodesShowTheirValueAndBytesAndAChangeEncodesAgain)
{
    CAddressCmd command;
    CCmdEditDlg dialog(&command, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("测试命令编辑器"));
    // The frame shown at start is Encode's output with the initial address 0x0102, low byte first.
    EXPECT_EQ(dialog.Frame(), QByteArray("\x68\x01\x02\x03\x04\x05\x02\x01", 8));
    CParamTreeCtrl* tree = dialog.Tree();

    // A black node: an empty group with its name, its bytes marked.
    QTreeWidgetItem* head = Find(tree, "报文头");
    ASSERT_NE(head, nullptr);
    tree->setCurrentItem(head);
    ASSERT_EQ(dialog.Grid()->GetProperties().size(), 1u);
    EXPECT_EQ(dialog.Grid()->GetProperties()[0]->GetName(), QString::fromUtf8("报文头"));
    EXPECT_TRUE(dialog.Grid()->GetProperties()[0]->GetSubItems().empty());
    EXPECT_EQ(dialog.HexView()->SelectionBegin(), 0);
    // The end is inclusive: a six-byte span from 0 marks bytes 0 to 5, and the two-byte span from
    // 6 marks 6 to 7.
    EXPECT_EQ(dialog.HexView()->SelectionEnd(), 5);

    // A span past the frame marks nothing.
    tree->setCurrentItem(Find(tree, "越界"));
    EXPECT_EQ(dialog.HexView()->SelectionBegin(), -1);

    // The red node: one property, bytes 6-7.
    QTreeWidgetItem* address = Find(tree, "公共地址");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->foreground(0).color(), CParamTreeCtrl::kBoundColour);
    tree->setCurrentItem(address);
    ASSERT_EQ(dialog.Grid()->GetProperties().size(), 1u);
    CGridProp* value = dialog.Grid()->GetProperties()[0].get();
    EXPECT_EQ(dialog.HexView()->SelectionBegin(), 6);
    EXPECT_EQ(dialog.HexView()->SelectionEnd(), 7);

    // Committing a value makes the dialog describe the command again. A counter one higher shows
    // the tree was rebuilt, after which nothing is selected and the grid is empty, yet the node
    // exists in the new tree.
    const int described = command.m_described;
    dialog.Grid()->CommitText(value, "772");
    ASSERT_TRUE(guitest::WaitFor([&] { return command.m_described == described + 1; }));
    EXPECT_EQ(command.m_address, 772);
    // The last two frame bytes now hold 772, low byte first.
    EXPECT_EQ(dialog.Frame().right(2), QByteArray("\x04\x03", 2));
    EXPECT_EQ(tree->currentItem(), nullptr);
    EXPECT_TRUE(dialog.Grid()->GetProperties().empty());
    EXPECT_NE(Find(tree, "公共地址"), nullptr);
}

} // namespace

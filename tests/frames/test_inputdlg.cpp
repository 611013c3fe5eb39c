// The manual frame sender "手动报文测试" used as a person uses it, with a master and a slave
// of the real Zel101.so in two project documents over loopback TCP: the enabling of
// "发送", a template edited in the test-command editor filling the field, a hand-typed
// frame arriving at the slave and listed teal in the master's channel data page, and the
// dialog letting go of a project that closes while it is open; and the template menu of a
// HostFake master, which has no templates of the secondary station.
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/cmdeditdlg.h"
#include "host/models/framelistmodel.h"
#include "host/sink/callback.h"
#include "host/views/framelistbar.h"
#include "host/views/frametools.h"
#include "host/views/inputdlg.h"
#include "host/views/vantrelview.h"
#include "host/widgets/hexdumpview.h"
#include "host/widgets/hexeditctrl.h"
#include "host/widgets/iconmenu.h"
#include "host/widgets/paramtreectrl.h"
#include "host/widgets/propgrid.h"
#include "tests/common/freeport.h"
#include "tests/common/tshark.h"
#include "tests/common/zel101loopback.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidgetItemIterator>

#include <memory>
#include <string>

namespace {

// A link status request of the primary station to link address 1: start, control field
// (PRM, function code 9), address, checksum, end.
const QByteArray kLinkStatusRequest("\x10\x49\x01\x4A\x16", 5);
// The master polls the slave without pause on an unbalanced link.
constexpr uint32_t kSendIntervalMs = 50;

// A length setting of the protocol's "协议定义" group, in octets (0 when missing).
int LengthSetting(IProtocol* protocol, const char* name)
{
    IParam* tree = protocol->CreateParam();
    IParam* node = zel101loopback::Child(zel101loopback::Child(tree, "协议定义"), name);
    int32_t value = 0;
    if (node != nullptr && node->GetValueRef() != nullptr && node->GetValueRef()->m_size == int32_t(sizeof value))
        value = *static_cast<const int32_t*>(node->GetValueRef()->m_target);
    if (tree != nullptr)
        tree->Release();
    return value;
}

// Whether a sink holds a record with these bytes that satisfies the test.
bool HasRecord(CallBack* sink, const QByteArray& bytes, const std::function<bool(const CDataNode&)>& test)
{
    for (int page = 0; page < sink->GetPageCount(); ++page)
        for (uint32_t i = 0; i < sink->GetPageFrameCount(page); ++i) {
            CDataNode record;
            if (sink->GetFrame(page, int(i), record)
                && QByteArray(reinterpret_cast<const char*>(record.GetData()), int(record.GetLength())) == bytes
                && test(record))
                return true;
        }
    return false;
}

class InputDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetHostUi().prompt = [](const std::string&, const std::string&, PromptButtons, PromptIcon) {
            return int(kAnswerOk);
        };
        const std::string folder = m_dir.path().toStdString() + "/";
        const int port = TestNet::FreeTcpPort();
        ASSERT_NE(port, 0);
        m_slave.SetPathName(folder + "slave.cxs");
        m_slave.SetTitle("slave");
        m_slave.LoadProtocol(folder, "Zel101.dll", kProtocolSlave, false);
        m_master->SetPathName(folder + "master.cxs");
        m_master->SetTitle("master");
        m_master->LoadProtocol(folder, "Zel101.dll", kProtocolMaster, false);
        ASSERT_NE(m_slave.GetProtocol(), nullptr);
        ASSERT_NE(m_master->GetProtocol(), nullptr);
        ASSERT_EQ(zel101loopback::Configure(m_slave.GetProtocol(), zel101loopback::kTcpServer, port, 0, false), "");
        ASSERT_EQ(zel101loopback::Configure(m_master->GetProtocol(), zel101loopback::kTcpClient, port,
                                            kSendIntervalMs, false),
                  "");
        m_view = std::make_unique<CVantrelView>(nullptr);
        m_view->resize(1000, 700);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->AttachDocument(m_master.get());
    }

    void TearDown() override
    {
        for (CVantrelDoc* doc : {m_master.get(), &m_slave})
            if (doc != nullptr && doc->GetProtocol() && doc->GetProtocol()->GetState() != kStateStopped)
                doc->RunCommand(kCmdStop);
        m_view->DetachDocument();
        m_view.reset();
        GetHostUi().prompt = nullptr;
    }

    // "发送手动报文" from the page's toolbar.
    CInputDlg* Open()
    {
        QAction* action = m_view->FrameList()->Tools()->SendManualAction();
        auto* button = qobject_cast<QToolButton*>(m_view->FrameList()->ToolBar()->widgetForAction(action));
        EXPECT_NE(button, nullptr);
        EXPECT_TRUE(button && button->isEnabled());
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        CInputDlg* dialog = CInputDlg::Instance();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }

    static void Type(CInputDlg* dialog, const QString& text)
    {
        dialog->Input()->clear();
        QTest::keyClicks(dialog->Input(), text);
        QApplication::processEvents();
    }

    void StartRun()
    {
        m_slave.RunCommand(kCmdStart);
        m_master->RunCommand(kCmdStart);
        ASSERT_EQ(m_slave.GetProtocol()->GetState(), kStateRunning) << m_slave.GetProtocol()->GetLastError();
        ASSERT_EQ(m_master->GetProtocol()->GetState(), kStateRunning) << m_master->GetProtocol()->GetLastError();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CVantrelDoc> m_master = std::make_unique<CVantrelDoc>();
    CVantrelDoc m_slave;
    std::unique_ptr<CVantrelView> m_view;
};

TEST_F(InputDlgTest, SendIsEnabledOnlyForARunningProtocolAndWholeBytes)
{
    CInputDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("手动报文测试 master"));
    if (!dialog->HexBox()->isChecked())
        QTest::mouseClick(dialog->HexBox(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Input()->IsHexMode());
    Type(dialog, "10 49");
    EXPECT_FALSE(dialog->SendButton()->isEnabled()) << "stopped";
    StartRun();
    QApplication::processEvents();
    struct Case {
        const char* text;
        bool enabled;
    };
    for (const Case& c : {Case{"", false}, Case{"10 4", false}, Case{"1", false}, Case{"10", true},
                          Case{"10 49 01 4A 16", true}}) {
        Type(dialog, c.text);
        EXPECT_EQ(dialog->SendButton()->isEnabled(), c.enabled) << c.text;
    }
    m_master->RunCommand(kCmdStop);
    QApplication::processEvents();
    EXPECT_TRUE(guitest::WaitFor([&] { return !dialog->SendButton()->isEnabled(); }));
}

TEST_F(InputDlgTest, MenuListsPrimaryTemplatesThenSeparatorThenSecondaryOnes)
{
    CInputDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    CIconMenu* menu = dialog->TemplateMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    int separator = -1;
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->isSeparator())
            separator = separator < 0 ? i : separator;
    ASSERT_GT(separator, 0);
    for (int i = 0; i < actions.size(); ++i) {
        if (i == separator)
            continue;
        const int id = actions[i]->data().toInt();
        EXPECT_EQ(id, i < separator ? CInputDlg::kPrimaryBase + i : CInputDlg::kSecondaryBase + i - separator - 1);
    }
}

TEST_F(InputDlgTest, TemplateFillsTheFieldInHexUnlessTheEditorIsCancelled)
{
    CInputDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    if (dialog->HexBox()->isChecked())
        QTest::mouseClick(dialog->HexBox(), Qt::LeftButton);
    dialog->Input()->SetBytes("AB");
    int edits = 0;
    CInputDlg::SetCommandEditor([&edits](ICmd*, QWidget*) { return ++edits > 1; });
    dialog->ChooseTemplate(CInputDlg::kPrimaryBase);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(dialog->Input()->toPlainText(), "AB") << "cancelled";
    EXPECT_FALSE(dialog->HexBox()->isChecked());

    dialog->TemplateMenu()->actions().front()->trigger();
    CInputDlg::SetCommandEditor(nullptr);
    EXPECT_EQ(edits, 2);
    EXPECT_TRUE(dialog->HexBox()->isChecked());
    EXPECT_TRUE(dialog->Input()->IsHexMode());
    // The encoded template from the plug-in itself, as upper-case pairs and single blanks.
    ICmd* command = m_master->GetProtocol()->CreateCmd(0, true);
    ASSERT_NE(command, nullptr);
    CDataNode frame;
    command->Encode(&frame);
    command->Release();
    ASSERT_GT(frame.GetLength(), 0u);
    QStringList pairs;
    for (uint32_t i = 0; i < frame.GetLength(); ++i)
        pairs << QString::asprintf("%02X", unsigned(frame.GetAt(i)));
    EXPECT_EQ(dialog->Input()->toPlainText(), pairs.join(' '));
}

TEST_F(InputDlgTest, CommonAddressChangedInTheCommandEditorReachesTheField)
{
    // The master's configured field lengths, in octets.
    IProtocol* protocol = m_master->GetProtocol();
    const int linkLength = LengthSetting(protocol, "链路地址长度");
    const int causeLength = LengthSetting(protocol, "传送原因长度");
    const int addressLength = LengthSetting(protocol, "公共地址长度");
    ASSERT_TRUE(linkLength >= 1 && causeLength >= 1 && addressLength >= 1);
    // A variable-length FT1.2 frame: 68 L L 68, control field, link address, then the
    // data unit identifier (type, qualifier, cause, common address), checksum, 16.
    const int typeAt = 5 + linkLength;
    const int addressAt = typeAt + 2 + causeLength;
    const uint32_t newAddress = addressLength == 1 ? 234 : 1234;
    constexpr uint8_t kInterrogation = 100;

    CInputDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    if (dialog->HexBox()->isChecked())
        QTest::mouseClick(dialog->HexBox(), Qt::LeftButton);
    CInputDlg::SetCommandEditor(nullptr);

    QByteArray edited;
    QByteArray expected;
    const auto edit = [&](CCmdEditDlg* editDlg) {
        ASSERT_NE(editDlg, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editDlg));
        const QByteArray before = editDlg->Frame();
        ASSERT_GT(before.size(), addressAt + addressLength + 1);
        ASSERT_EQ(uint8_t(before[0]), 0x68);
        ASSERT_EQ(uint8_t(before[typeAt]), kInterrogation);

        // The common address node, picked in the tree, marks its octets in the hex view.
        CParamTreeCtrl* tree = editDlg->Tree();
        QTreeWidgetItem* node = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it && !node; ++it)
            if (std::string(CParamTreeCtrl::ParamOf(*it)->GetName()) == "公共地址")
                node = *it;
        ASSERT_NE(node, nullptr);
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
        ASSERT_EQ(tree->currentItem(), node);
        EXPECT_EQ(editDlg->HexView()->SelectionBegin(), addressAt);
        EXPECT_EQ(editDlg->HexView()->SelectionEnd(), addressAt + addressLength - 1);

        // The grid's value cell edited as typed: a double click, all selected, the new
        // number, Enter.
        QTreeView* grid = editDlg->Grid()->View();
        ASSERT_EQ(grid->model()->rowCount(), 1);
        const QModelIndex cell = grid->model()->index(0, 1);
        // As the window system delivers it: press, release, press, double click, release.
        const QPoint at = grid->visualRect(cell).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        QLineEdit* line = nullptr;
        ASSERT_TRUE(guitest::WaitFor([&] { return (line = grid->findChild<QLineEdit*>()) && line->isVisible(); }));
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, QString::number(newAddress));
        QTest::keyClick(line, Qt::Key_Return);
        ASSERT_TRUE(guitest::WaitFor([&] { return editDlg->Frame() != before; }));

        // The same frame with the new address, low octet first, and the checksum over
        // control field to user data taken again.
        expected = before;
        for (int i = 0; i < addressLength; ++i)
            expected[addressAt + i] = char(uint8_t(newAddress >> (8 * i)));
        uint8_t sum = 0;
        for (int i = 4; i < expected.size() - 2; ++i)
            sum = uint8_t(sum + uint8_t(expected[i]));
        expected[expected.size() - 2] = char(sum);
        EXPECT_EQ(editDlg->Frame().toHex(' '), expected.toHex(' '));
        EXPECT_EQ(editDlg->HexView()->Data(), editDlg->Frame());
        edited = editDlg->Frame();
        QTest::mouseClick(editDlg->OkButton(), Qt::LeftButton);
    };
    guitest::CModalHandler editor([&](QWidget* window) {
        edit(qobject_cast<CCmdEditDlg*>(window));
        // A failed step leaves the editor open.
        if (window->isVisible())
            qobject_cast<QDialog*>(window)->reject();
    });
    // "输入..." opens the template menu; the interrogation command is picked from it.
    bool picked = false;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8("召唤命令")) {
                picked = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        menu->close();
    });
    QTest::mouseClick(dialog->TemplateButton(), Qt::LeftButton);
    ASSERT_TRUE(picked) << "no interrogation command in the template menu";
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(editor.Count(), 1);

    // The field: hex mode, box ticked, upper-case pairs with single blanks and no blank
    // at either end, the editor's final frame.
    EXPECT_TRUE(dialog->HexBox()->isChecked());
    EXPECT_TRUE(dialog->Input()->IsHexMode());
    const QString text = dialog->Input()->toPlainText();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{2}( [0-9A-F]{2})*$").match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(QByteArray::fromHex(text.toLatin1()), edited);
    EXPECT_EQ(edited, expected);

    // An independent decoder reads the interrogation with the new common address.
    if (TsharkTest::HaveTshark()) {
        const std::string lengths = " -o iec60870_101.linkaddr_len:" + std::to_string(linkLength)
            + " -o iec60870_101.cot_len:" + std::to_string(causeLength)
            + " -o iec60870_101.asdu_addr_len:" + std::to_string(addressLength);
        const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
            {edited.toHex(' ').toStdString()}, "-d tcp.port==2404,iec60870_101" + lengths,
            {"iec60870_asdu.typeid", "iec60870_asdu.addr"});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.begin()->second[0], std::to_string(kInterrogation));
        EXPECT_EQ(rows.begin()->second[1], std::to_string(newAddress));
    }
}

TEST_F(InputDlgTest, HandTypedFrameReachesTheSlaveAndIsListedTeal)
{
    m_slave.RunCommand(kCmdStart);
    m_master->RunCommand(kCmdStart);
    ASSERT_EQ(m_master->GetProtocol()->GetState(), kStateRunning);
    CInputDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Sent in text mode: the placeholders shown for the unprintable bytes give their
    // stored bytes.
    if (dialog->HexBox()->isChecked())
        QTest::mouseClick(dialog->HexBox(), Qt::LeftButton);
    ASSERT_FALSE(dialog->Input()->IsHexMode());
    dialog->Input()->SetBytes(kLinkStatusRequest);
    EXPECT_EQ(dialog->Input()->toPlainText(), QString::fromUtf8("¿I¿J¿"));
    ASSERT_TRUE(guitest::WaitFor([&] { return dialog->SendButton()->isEnabled(); }));
    QTest::mouseClick(dialog->SendButton(), Qt::LeftButton);

    const QString summary = QString::fromUtf8("手动发送报文");
    EXPECT_TRUE(guitest::WaitFor([&] {
        return HasRecord(m_slave.GetCallBack(), kLinkStatusRequest,
                         [](const CDataNode& record) { return record.m_direction == kDownlink; });
    })) << "the slave did not receive the frame";
    // An independent decoder reads the frame as sent: a link status request to address 1.
    if (TsharkTest::HaveTshark()) {
        const TsharkTest::FieldRows rows = TsharkTest::ReadTcpPayloadFields(
            {kLinkStatusRequest.toHex(' ').toStdString()},
            "-d tcp.port==2404,iec60870_101 -o iec60870_101.linkaddr_len:1",
            {"iec60870_101.ctrlfield", "iec60870_101.linkaddr"});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.begin()->second[0], "0x49");
        EXPECT_EQ(rows.begin()->second[1], "1");
    }
    ASSERT_TRUE(guitest::WaitFor([&] {
        return HasRecord(m_master->GetCallBack(), kLinkStatusRequest, [&](const CDataNode& record) {
            return QString::fromUtf8(record.m_summary.c_str()) == summary
                && (record.m_flags & CInputDlg::kFlagSentByHand) != 0;
        });
    }));
    // The page lists it on the teal background.
    m_master->RunCommand(kCmdStop);
    FrameListModel* model = m_view->FrameList()->List()->Model();
    bool teal = false;
    ASSERT_TRUE(guitest::WaitFor([&] {
        QApplication::processEvents();
        for (int row = 0; row < model->ItemCount() && !teal; ++row)
            teal = model->index(row, FrameListModel::kSummaryColumn).data().toString() == summary
                && model->RowColour(row) == FrameListModel::kManualRow;
        return teal;
    }));
}

TEST(InputDlgFake, AMasterWithoutSecondaryTemplatesListsItsPrimariesAndASeparator)
{
    GetHostUi().prompt = [](const std::string&, const std::string&, PromptButtons, PromptIcon) {
        return int(kAnswerOk);
    };
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    CVantrelDoc doc;
    doc.SetPathName(folder + "fake.cxs");
    doc.LoadProtocol(folder, "HostFake.dll", kProtocolMaster, false);
    ASSERT_NE(doc.GetProtocol(), nullptr);
    CInputDlg dialog(nullptr);
    dialog.SetDocument(&doc);
    ASSERT_NE(dialog.TemplateMenu(), nullptr);
    QStringList entries;
    for (QAction* action : dialog.TemplateMenu()->actions())
        entries << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(entries, (QStringList{"模板1", "模板2", "-"}));
    dialog.SetDocument(nullptr);
    EXPECT_EQ(dialog.TemplateMenu(), nullptr);
    GetHostUi().prompt = nullptr;
}

TEST_F(InputDlgTest, ClosingTheProjectUnbindsAndHidesTheDialog)
{
    StartRun();
    CInputDlg* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Type(dialog, "10 49 01 4A 16");
    ASSERT_TRUE(guitest::WaitFor([&] { return dialog->SendButton()->isEnabled(); }));
    // The project window closes: its pages let go, then the document goes with its plug-in.
    m_view->DetachDocument();
    m_master.reset();
    EXPECT_EQ(dialog->Document(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->TemplateMenu(), nullptr);
    EXPECT_FALSE(dialog->SendButton()->isEnabled());
    // Pressing the buttons anyway reaches no protocol object.
    dialog->SendButton()->click();
    dialog->TemplateButton()->click();
    dialog->ChooseTemplate(CInputDlg::kPrimaryBase);
    dialog->Send();
    EXPECT_EQ(dialog->Input()->toPlainText(), "10 49 01 4A 16");
    // Without a document nothing opens.
    CInputDlg::Show(nullptr, m_view.get());
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace

// The manual frame sender "手动报文测试" used as a person uses it, with a master and a slave
// of the real Zel101.so in two project documents over loopback TCP: the enabling of
// "发送", a hand-typed frame arriving at the slave and listed teal in the master's
// channel data page, and the dialog letting go of a project that closes while it is open.
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/models/framelistmodel.h"
#include "host/sink/callback.h"
#include "host/views/framelistbar.h"
#include "host/views/frametools.h"
#include "host/views/inputdlg.h"
#include "host/views/vantrelview.h"
#include "host/widgets/hexeditctrl.h"
#include "host/widgets/iconmenu.h"
#include "tests/common/freeport.h"
#include "tests/common/tshark.h"
#include "tests/common/zel101loopback.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>
#include <string>

namespace {

// A link status request of the primary station to link address 1: start, control field
// (PRM, function code 9), address, checksum, end.
const QByteArray kLinkStatusRequest("\x10\x49\x01\x4A\x16", 5);
// The master polls the slave without pause on an unbalanced link.
constexpr uint32_t kSendIntervalMs = 50;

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

// The channel data page over a live IEC 101 run: a master and a slave of the real
// Zel101.so in two project documents, set up through the plug-in's settings trees, talk
// over loopback TCP while the master's project view follows the run. The page is then
// used as a person uses it: toolbar buttons, "转到页" from the page pane, row clicks,
// Ctrl+C, a click on a node of the frame's tree, and the page printed to a PDF file that
// pdftotext and pdfinfo read back.
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/gopagedlg.h"
#include "host/models/framelistmodel.h"
#include "host/models/printlayout.h"
#include "host/sink/callback.h"
#include "host/views/framedetailbar.h"
#include "host/views/framelistbar.h"
#include "host/views/vantrelview.h"
#include "host/views/viewids.h"
#include "host/widgets/hexdumpview.h"
#include "host/widgets/treectrlex.h"
#include "tests/common/freeport.h"
#include "tests/common/zel101loopback.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPageRecords = 1000;
// An unbalanced link polled at a short interval fills a record page within a second or two.
constexpr uint32_t kSendIntervalMs = 2;
constexpr int kRunTimeoutMs = 60000;

// The text of a record as the clipboard should hold it, built from its bytes here.
QString ExpectedCopy(const CDataNode& record)
{
    QString hex;
    for (uint32_t i = 0; i < record.GetLength(); ++i)
        hex += QString::asprintf(" %02X", unsigned(record.GetAt(i)));
    return QString(record.m_direction == kDownlink ? "->" : "<-") + '\t' + QString::fromStdString(record.m_time.Format())
        + '\t' + QString::fromUtf8(record.m_summary.c_str()) + '\t' + hex + "\r\n";
}

QStringList NonEmptyLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

QString Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

class LiveZel101Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetHostUi().prompt = [this](const std::string& text, const std::string&, PromptButtons, PromptIcon) {
            m_prompts.push_back(text);
            return int(kAnswerOk);
        };
        const std::string folder = m_dir.path().toStdString() + "/";
        const int port = TestNet::FreeTcpPort();
        ASSERT_NE(port, 0);
        m_slave.SetPathName(folder + "slave.cxs");
        m_slave.LoadProtocol(folder, "Zel101.dll", kProtocolSlave, false);
        m_master.SetPathName(folder + "master.cxs");
        m_master.LoadProtocol(folder, "Zel101.dll", kProtocolMaster, false);
        ASSERT_NE(m_slave.GetProtocol(), nullptr);
        ASSERT_NE(m_master.GetProtocol(), nullptr);
        ASSERT_EQ(zel101loopback::Configure(m_slave.GetProtocol(), zel101loopback::kTcpServer, port, 0, false), "");
        ASSERT_EQ(zel101loopback::Configure(m_master.GetProtocol(), zel101loopback::kTcpClient, port,
                                            kSendIntervalMs, false),
                  "");

        m_view = std::make_unique<CVantrelView>(nullptr);
        m_view->resize(1200, 800);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->AttachDocument(&m_master);
    }

    void TearDown() override
    {
        StopRun();
        m_view->DetachDocument();
        m_view.reset();
        GetHostUi().prompt = nullptr;
    }

    void StartRun()
    {
        m_slave.RunCommand(kCmdStart);
        m_master.RunCommand(kCmdStart);
        ASSERT_EQ(m_slave.GetProtocol()->GetState(), kStateRunning) << m_slave.GetProtocol()->GetLastError();
        ASSERT_EQ(m_master.GetProtocol()->GetState(), kStateRunning) << m_master.GetProtocol()->GetLastError();
    }

    void StopRun()
    {
        if (m_master.GetProtocol() && m_master.GetProtocol()->GetState() != kStateStopped)
            m_master.RunCommand(kCmdStop);
        if (m_slave.GetProtocol() && m_slave.GetProtocol()->GetState() != kStateStopped)
            m_slave.RunCommand(kCmdStop);
        QApplication::processEvents();
    }

    CFrameListBar* Page() { return m_view->FrameList(); }
    CFrameListWnd* List() { return Page()->List(); }
    QScrollBar* Bar() { return List()->verticalScrollBar(); }
    CallBack* Sink() { return m_master.GetCallBack(); }
    int Rows() { return List()->Model()->ItemCount(); }
    // Frames of the run so far.
    int64_t Frames()
    {
        const int pages = Sink()->GetPageCount();
        return pages == 0 ? 0 : int64_t(pages - 1) * kPageRecords + Sink()->GetPageFrameCount(pages - 1);
    }

    void Click(QAction* action)
    {
        auto* button = qobject_cast<QToolButton*>(Page()->ToolBar()->widgetForAction(action));
        ASSERT_NE(button, nullptr) << action->toolTip().toStdString();
        ASSERT_TRUE(button->isEnabled()) << action->toolTip().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = List()->Model()->index(row, FrameListModel::kDataColumn);
        List()->scrollTo(index);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, List()->visualRect(index).center());
    }

    // "转到页" from the page status pane, the page typed into the dialog.
    void GoToPage(int page)
    {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, page] {
            auto* dialog = qobject_cast<CGoPageDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            dialog->PageEdit()->setText(QString::number(page));
            QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        });
        timer->start();
        m_view->RouteCommand(ViewCommand::kPagePane, nullptr);
    }

    QString PagePaneText()
    {
        CCmdUI ui(ViewCommand::kPagePane);
        m_view->RouteCommand(ViewCommand::kPagePane, &ui);
        return ui.Text().value_or(QString());
    }

    QTemporaryDir m_dir;
    CVantrelDoc m_slave;
    CVantrelDoc m_master;
    std::unique_ptr<CVantrelView> m_view;
    std::vector<std::string> m_prompts;
};

TEST_F(LiveZel101Test, TheRunIsFollowedPagedCopiedInspectedAndPrinted)
{
    StartRun();

    // Followed: the list moves on to the new page and keeps the newest row in view.
    ASSERT_TRUE(guitest::WaitFor([&] { return Sink()->GetPageCount() >= 2 && Page()->CurrentPage() >= 1; },
                                 kRunTimeoutMs))
        << Sink()->GetPageCount() << " pages, " << Sink()->GetPageFrameCount(0) << " frames on the first, page "
        << Page()->CurrentPage() << " shown";
    EXPECT_TRUE(Page()->Following());
    EXPECT_TRUE(guitest::WaitFor([&] {
        const int rows = Rows();
        QApplication::processEvents();
        return rows > 20 && Rows() > rows && Bar()->value() == Bar()->maximum();
    }));
    // Scrolled up, new frames of the page leave the position alone (unless a new page
    // started meanwhile, which starts at the top: then the next page is tried).
    bool kept = false;
    for (int attempt = 0; attempt < 5 && !kept; ++attempt) {
        ASSERT_TRUE(guitest::WaitFor([&] { return Rows() > 100 && Rows() < 600; }, kRunTimeoutMs));
        const int page = Page()->CurrentPage();
        const int rows = Rows();
        Bar()->setValue(3);
        guitest::WaitFor([&] { return Rows() > rows + 50 || Page()->CurrentPage() != page; });
        if (Page()->CurrentPage() == page) {
            EXPECT_EQ(Bar()->value(), 3);
            kept = true;
        }
        Bar()->setValue(Bar()->maximum());
    }
    EXPECT_TRUE(kept);

    // Paged while the run goes on: the first page stays as it is until the newest is
    // shown again.
    Click(Page()->FirstAction());
    EXPECT_EQ(Page()->CurrentPage(), 0);
    EXPECT_FALSE(Page()->Following());
    EXPECT_EQ(Rows(), kPageRecords);
    const QString firstRow = List()->Model()->index(0, FrameListModel::kDataColumn).data().toString();
    const int64_t frames = Frames();
    ASSERT_TRUE(guitest::WaitFor([&] { return Frames() > frames + 100; }, kRunTimeoutMs));
    QTest::qWait(2 * CFrameListBar::kFollowIntervalMs);
    EXPECT_EQ(Page()->CurrentPage(), 0);
    EXPECT_EQ(Rows(), kPageRecords);
    EXPECT_EQ(List()->Model()->index(0, FrameListModel::kDataColumn).data().toString(), firstRow);
    EXPECT_FALSE(Page()->FirstAction()->isEnabled());
    EXPECT_FALSE(Page()->PreviousAction()->isEnabled());
    Click(Page()->NextAction());
    EXPECT_EQ(Page()->CurrentPage(), 1);

    GoToPage(1);
    EXPECT_EQ(Page()->CurrentPage(), 0);
    EXPECT_EQ(Rows(), kPageRecords);
    EXPECT_TRUE(PagePaneText().startsWith(QString::fromUtf8("页1/共")));
    Click(Page()->LastAction());
    EXPECT_TRUE(Page()->Following());
    // The run goes on: a page begun since the click is followed at the next look.
    EXPECT_TRUE(guitest::WaitFor([&] { return Page()->CurrentPage() == Sink()->GetPageCount() - 1; }))
        << "page " << Page()->CurrentPage() << " of " << Sink()->GetPageCount();
    const int64_t shown = int64_t(Page()->CurrentPage()) * kPageRecords + Rows();
    EXPECT_TRUE(guitest::WaitFor(
        [&] { return int64_t(Page()->CurrentPage()) * kPageRecords + Rows() > shown + 50; }, kRunTimeoutMs));

    StopRun();
    ASSERT_TRUE(guitest::WaitFor([&] {
        const int last = Sink()->GetPageCount() - 1;
        return Page()->CurrentPage() == last && Rows() == int(Sink()->GetPageFrameCount(last));
    }));

    // Copied: two rows of the first page, clicked and shift-clicked, then Ctrl+C.
    Click(Page()->FirstAction());
    ASSERT_EQ(Page()->CurrentPage(), 0);
    m_view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    ClickRow(3);
    ClickRow(4, Qt::ShiftModifier);
    ASSERT_EQ(List()->selectionModel()->selectedRows().size(), 2);
    QApplication::clipboard()->clear();
    QTest::keyClick(List(), Qt::Key_C, Qt::ControlModifier);
    CDataNode third;
    CDataNode fourth;
    ASSERT_TRUE(Sink()->GetFrame(0, 3, third));
    ASSERT_TRUE(Sink()->GetFrame(0, 4, fourth));
    EXPECT_GT(third.m_summary.GetLength(), 0u);
    EXPECT_EQ(QApplication::clipboard()->text(), ExpectedCopy(third) + "\r\n" + ExpectedCopy(fourth));

    // Inspected: a frame with user data shows the plug-in's tree; a click on the node of
    // its ASDU marks those bytes in the hex view.
    int userData = -1;
    CDataNode frame;
    for (int row = 0; row < kPageRecords && userData < 0; ++row)
        if (Sink()->GetFrame(0, row, frame) && frame.GetLength() > 9 && frame.GetAt(0) == 0x68)
            userData = row;
    ASSERT_GE(userData, 0) << "the run holds no variable-length frame";
    ClickRow(userData);
    HexDumpView* dump = Page()->HexBar()->Dump();
    EXPECT_EQ(dump->Data(), QByteArray(reinterpret_cast<const char*>(frame.GetData()), int(frame.GetLength())));
    CTreeCtrlEx* tree = Page()->DetailBar()->Tree();
    ASSERT_GT(tree->topLevelItemCount(), 0);
    ASSERT_NE(Page()->DetailBar()->Description(), nullptr);
    tree->setCurrentItem(nullptr);
    Page()->DetailBar()->ExpandAll();
    const int asduLength = int(frame.GetLength()) - 9;
    QTreeWidgetItem* asdu = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->childCount() > 0) {
            EXPECT_TRUE((*it)->isExpanded()) << (*it)->text(0).toStdString();
        }
        int32_t offset = 0;
        int32_t length = 0;
        if (IParam* node = CFrameDetailBar::NodeOf(*it))
            node->GetSpan(&offset, &length);
        if (!asdu && offset == 7 && length == asduLength)
            asdu = *it;
    }
    ASSERT_NE(asdu, nullptr);
    tree->scrollToItem(asdu);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(asdu).center());
    EXPECT_EQ(tree->currentItem(), asdu);
    EXPECT_EQ(dump->SelectionBegin(), 7);
    EXPECT_EQ(dump->SelectionEnd(), 7 + asduLength - 1);

    // Printed: every page of the job, read back from the PDF, as the layout has it.
    QPrinter* printer = Page()->Printer();
    const QString pdf = m_dir.filePath("page.pdf");
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    Page()->PrintDirectAction()->trigger();
    const PrintLayout layout = Page()->Layout(printer);
    EXPECT_GT(layout.PageCount(), 1);
    const QRegularExpression pagesField(QStringLiteral("Pages:\\s+(\\d+)"));
    EXPECT_EQ(pagesField.match(Output("pdfinfo", {pdf})).captured(1).toInt(), layout.PageCount());
    for (int page : {0, layout.PageCount() - 1}) {
        SCOPED_TRACE(page);
        QStringList expected;
        for (const PrintLine& line : layout.PageLines(page))
            expected << QString::fromUtf8(line.text.c_str()).trimmed();
        const QString number = QString::number(page + 1);
        EXPECT_EQ(NonEmptyLines(Output("pdftotext", {"-layout", "-f", number, "-l", number, pdf, "-"})), expected);
    }

    // Cleared: the list and the store are empty.
    Page()->ClearAction()->trigger();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Sink()->GetPageCount(), 0);
    EXPECT_TRUE(m_prompts.empty());
}

} // namespace

// The channel data page over a real sink and record file: frames reported from a thread
// arrive through the sink's hub; the list follows, pages, colours and copies them.
#include "host/app/sinkhub.h"
#include "host/dialogs/gopagedlg.h"
#include "host/models/framelistmodel.h"
#include "host/models/printlayout.h"
#include "host/sink/callback.h"
#include "host/views/framedetailbar.h"
#include "host/views/framelistbar.h"
#include "host/widgets/hexdumpview.h"
#include "host/widgets/hexeditctrl.h"
#include "host/widgets/treectrlex.h"
#include "tests/gui/guitest.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests for the channel data page: frames pass from a real sink and record file through the sink
// hub to the list bar, the detail tree, the hex views, the print layout and the go-to-page dialog.
// The FrameListTest fixture builds hub, sink and bar in that order, and Feed reports frames on a
// worker thread before waiting for the list to catch up. FrameDetailTest also attaches a protocol
// object loaded from a plug-in, so selecting a row fills the detail tree and the hex dump. The
// widget and layout tests build their objects directly. A page holds kPageRecords frames, so frame
// 1000 (counting from 0) starts page 1.
constexpr int kPageRecords = 1000;

// Frame n gets time (1700000000 + n / 1000, (n % 1000) * 1000); for n = 1234 that is (1700000001,
// 234000). Frames numbered in feed order therefore keep their order, and tests rebuild
// Frame(i).m_time to predict a row's time text.
CDataNode Frame(int n, std::vector<uint8_t> bytes = {0x10, 0x49, 0x01, 0x4A, 0x16},
                int32_t direction = kDownlink)
{
    CDataNode record(CTimeVal(1700000000 + n / 1000, (n % 1000) * 1000), bytes.data(),
                     uint32_t(bytes.size()), direction);
    return record;
}

class FrameListTest : public ::testing::Test {
protected:
    // The hub gets the sink only after both exist. The record folder path needs its trailing
    // slash. The bar is shown before Attach so that scroll bars have a real viewport height.
    void SetUp() override
    {
        m_hub = std::make_unique<CSinkHub>([](int32_t) {});
        m_sink = std::make_unique<CallBack>(m_hub.get());
        m_hub->SetSink(m_sink.get());
        m_sink->Attach(m_dir.path().toStdString() + "/");
        m_bar = std::make_unique<CFrameListBar>(nullptr);
        m_bar->resize(1000, 600);
        m_bar->show();
        m_bar->Attach(m_sink.get(), nullptr);
    }
    // Teardown runs in the reverse order of SetUp. The bar detaches and goes first, and the hub's
    // posted items are removed while the sink still exists.
    void TearDown() override
    {
        m_bar->Detach();
        m_bar.reset();
        m_hub->RemovePosted();
        m_sink.reset();
        m_hub.reset();
    }

    // Reports n frames from another thread and waits until the list shows the newest.
    void Feed(int n, int32_t direction = kDownlink, std::vector<uint8_t> bytes = {0x10, 0x49, 0x01, 0x4A, 0x16})
    {
        // Frame numbers continue from m_fed, so times never repeat across calls.
        const int start = m_fed;
        // The lambda captures by reference, which holds only because join() runs before any
        // captured local goes out of scope.
        std::thread reporter([&] {
            for (int i = 0; i < n; ++i) {
                CDataNode record = Frame(start + i, bytes, direction);
                m_sink->OnCommData(&record);
            }
        });
        reporter.join();
        m_fed += n;
        // Once the list follows the newest page, it is done when it shows the last page with
        // exactly that page's row count: after 1001 frames that is page 1 with 1 row. A list
        // showing an older page is not following, so the wait ends at once.
        const int pages = m_sink->GetPageCount();
        const int rows = int(m_sink->GetPageFrameCount(pages - 1));
        ASSERT_TRUE(guitest::WaitFor([&] {
            return !m_bar->Following()
                || (m_bar->CurrentPage() == pages - 1 && List()->Model()->ItemCount() == rows);
        }));
        QApplication::processEvents();
    }
    CFrameListWnd* List() { return m_bar->List(); }
    QScrollBar* Bar() { return List()->verticalScrollBar(); }

    QTemporaryDir m_dir;
    std::unique_ptr<CSinkHub> m_hub;
    std::unique_ptr<CallBack> m_sink;
    std::unique_ptr<CFrameListBar> m_bar;
    int m_fed = 0;
};

TEST_F(FrameListTest, TheThousandAndFirstFrameSwitchesToANewPageWithOnlyItsRow)
{
    // The model tester checks every row insert and reset that the page switch causes.
    QAbstractItemModelTester tester(List()->Model());
    Feed(kPageRecords);
    EXPECT_EQ(m_bar->CurrentPage(), 0);
    EXPECT_EQ(List()->Model()->ItemCount(), kPageRecords);
    // Frame 1000 (counting from 0) overflows page 0, so the view switches to page 1, which has one
    // row, and scrolls to the top.
    Feed(1);
    EXPECT_EQ(m_bar->CurrentPage(), 1);
    EXPECT_EQ(List()->Model()->ItemCount(), 1);
    EXPECT_EQ(Bar()->value(), 0);
}

TEST_F(FrameListTest, ScrolledUpNewFramesKeepThePositionAndAtTheBottomTheNewestShows)
{
    QAbstractItemModelTester tester(List()->Model());
    Feed(200);
    // While following at the bottom the bar sits at its maximum. Moving it to 10 stops the
    // scrolling, but rows are still added.
    ASSERT_EQ(Bar()->value(), Bar()->maximum());
    Bar()->setValue(10);
    Feed(50);
    EXPECT_EQ(Bar()->value(), 10);
    EXPECT_EQ(List()->Model()->ItemCount(), 250);
    Bar()->setValue(Bar()->maximum());
    Feed(50);
    EXPECT_EQ(List()->Model()->ItemCount(), 300);
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
    // The maximum grew past its value for 200 rows, so the bar really moved with the 300 rows.
    EXPECT_GT(Bar()->maximum(), 200);
}

TEST_F(FrameListTest, WithoutAutoScrollTheBottomStaysWhereItWas)
{
    Feed(200);
    // Triggering the action toggles auto-scroll off, and triggering it again turns it on and jumps
    // to the bottom.
    m_bar->AutoScrollAction()->trigger();
    EXPECT_FALSE(m_bar->AutoScroll());
    const int before = Bar()->value();
    Feed(50);
    EXPECT_EQ(Bar()->value(), before);
    m_bar->AutoScrollAction()->trigger();
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
}

TEST_F(FrameListTest, AnOlderPageStaysFrozenUntilTheNewestIsShownAgain)
{
    // 1010 frames span page 0 (1000 rows) and page 1 (10 rows).
    Feed(kPageRecords + 10);
    m_bar->FirstAction()->trigger();
    EXPECT_EQ(m_bar->CurrentPage(), 0);
    EXPECT_FALSE(m_bar->Following());
    // These 1000 frames make 2010 in total and open page 2 with 10 rows. Feed's wait ends at once
    // because the list is not following.
    Feed(kPageRecords);
    QApplication::processEvents();
    EXPECT_EQ(m_bar->CurrentPage(), 0);
    EXPECT_EQ(List()->Model()->ItemCount(), kPageRecords);
    m_bar->LastAction()->trigger();
    EXPECT_EQ(m_bar->CurrentPage(), 2);
    EXPECT_TRUE(m_bar->Following());
    // Page 2 held 10 rows, so 5 more give 15.
    Feed(5);
    EXPECT_EQ(List()->Model()->ItemCount(), 15);
}

TEST_F(FrameListTest, ClearEmptiesTheListAndFollowsFromPageZero)
{
    // 1003 frames put the list on page 1; Previous leaves it on page 0, not following, before
    // Clear.
    Feed(kPageRecords + 3);
    m_bar->PreviousAction()->trigger();
    m_bar->ClearAction()->trigger();
    EXPECT_EQ(List()->Model()->ItemCount(), 0);
    EXPECT_EQ(m_bar->CurrentPage(), 0);
    EXPECT_TRUE(m_bar->Following());
    QApplication::processEvents();
    Feed(4);
    EXPECT_EQ(List()->Model()->ItemCount(), 4);
}

TEST_F(FrameListTest, PagingCommandsAreEnabledByPageCountAndCurrentPage)
{
    struct Case {
        int frames;     // reported in total
        int showPage;   // shown afterwards (-1: as followed)
        bool back;      // first and previous
        bool forward;   // next and last
    };
    // The cases run in order on the same fixture, so frames add up: 0, then 10 (one page), then
    // 2001 more, making 2011 frames on pages 0 to 2. The last two cases only change the shown
    // page.
    const Case cases[] = {
        {0, -1, false, false},
        {10, -1, false, false},
        {2 * kPageRecords + 1, -1, true, false},
        {0, 1, true, true},
        {0, 0, false, true},
    };
    for (const Case& c : cases) {
        if (c.frames > 0)
            Feed(c.frames);
        if (c.showPage >= 0)
            m_bar->ShowPage(c.showPage);
        // Refreshes the enabled state without waiting for the bar to do it on its own.
        m_bar->UpdateActions();
        SCOPED_TRACE(testing::Message() << c.frames << " frames, page " << c.showPage);
        EXPECT_EQ(m_bar->FirstAction()->isEnabled(), c.back);
        EXPECT_EQ(m_bar->PreviousAction()->isEnabled(), c.back);
        EXPECT_EQ(m_bar->NextAction()->isEnabled(), c.forward);
        EXPECT_EQ(m_bar->LastAction()->isEnabled(), c.forward);
    }
}

TEST_F(FrameListTest, CopyGivesEachFrameWithAnEmptyLineBetweenAndEveryByte)
{
    // Each call feeds one frame, so the three frames are numbered 0, 1 and 2 and their times match
    // Frame(0..2).
    Feed(1, kDownlink, {0x10, 0x49, 0x01, 0x4A, 0x16});
    Feed(1, kUndetermined, {0xE5});
    std::vector<uint8_t> longFrame(200);
    for (size_t i = 0; i < longFrame.size(); ++i)
        longFrame[i] = uint8_t(i);
    Feed(1, kUplink, longFrame);
    // Copy stays disabled until some row is selected.
    EXPECT_FALSE(m_bar->CopyAction()->isEnabled());
    List()->selectAll();
    EXPECT_TRUE(m_bar->CopyAction()->isEnabled());
    m_bar->CopyAction()->trigger();

    QString longHex;
    for (size_t i = 0; i < longFrame.size(); ++i)
        longHex += QString::asprintf(" %02X", unsigned(i));
    // Each copied frame is an arrow, a tab, the time text, two tabs and then the bytes as " %02X"
    // each, ending in CRLF. Frames after the first start with an empty CRLF line. The downlink
    // frame gets "->", and both the undetermined and the uplink frame get "<-".
    const QString expected = "->\t" + FrameListModel::TimeText(Frame(0).m_time) + "\t\t 10 49 01 4A 16\r\n"
        + "\r\n<-\t" + FrameListModel::TimeText(Frame(1).m_time) + "\t\t E5\r\n"
        + "\r\n<-\t" + FrameListModel::TimeText(Frame(2).m_time) + "\t\t" + longHex + "\r\n";
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    // The list shows the first 128 bytes only.
    const QString shown = List()->Model()->index(2, FrameListModel::kDataColumn).data().toString();
    // The data column cuts at 128 bytes, i.e. 128 * 3 characters of " XX".
    EXPECT_EQ(shown, longHex.left(128 * 3));
}

TEST_F(FrameListTest, CtrlAShowsTheFirstRowAndSelectsEveryRow)
{
    // The key click only reaches the list once the window is active and the list has focus.
    m_bar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_bar.get()));
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    // Select-all on an empty list selects nothing.
    EXPECT_FALSE(List()->selectionModel()->hasSelection());
    Feed(300);
    // Following put the view at the bottom, so the check below that Ctrl+A scrolls to the top
    // means something.
    ASSERT_GT(Bar()->value(), 0);
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 300);
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_TRUE(m_bar->CopyAction()->isEnabled());
}

TEST_F(FrameListTest, RowsAreColouredByFlagsAndDirection)
{
    struct Case {
        int32_t direction;
        int32_t flags;
        QVariant summaryColour;
        QVariant dataColour;
        QVariant background;
    };
    // An empty QVariant means that the role or background has no colour. The data column colour
    // follows the direction, the summary column is red only for the case with flag 0x01, and flags
    // 0x100 and 0x200 each give their own row background.
    const std::vector<Case> cases = {
        {kUplink, 0, {}, QColor(0, 0, 255), {}},
        {kDownlink, 0, {}, QColor(255, 0, 0), {}},
        {kUndetermined, 0x01, QColor(255, 0, 0), {}, {}},
        {kUplink, 0x100, {}, QColor(0, 0, 255), QColor(248, 239, 78)},
        {kUplink, 0x200, {}, QColor(0, 0, 255), QColor(0, 192, 192)},
    };
    // Records are passed on the test thread and bypass Feed, so m_fed stays 0 and the wait below
    // counts rows instead.
    for (size_t i = 0; i < cases.size(); ++i) {
        CDataNode record = Frame(int(i), {0x68}, cases[i].direction);
        record.m_flags = cases[i].flags;
        m_sink->OnCommData(&record);
    }
    ASSERT_TRUE(guitest::WaitFor([&] { return List()->Model()->ItemCount() == int(cases.size()); }));
    FrameListModel* model = List()->Model();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model->index(int(i), 1).data(Qt::ForegroundRole), cases[i].summaryColour);
        EXPECT_EQ(model->index(int(i), 2).data(Qt::ForegroundRole), cases[i].dataColour);
        const std::optional<QColor> background = model->RowColour(int(i));
        EXPECT_EQ(background ? QVariant(*background) : QVariant(), cases[i].background);
        // A selected row gets the same background whatever its flags.
        EXPECT_EQ(List()->RowBackground(int(i), true), CListCtrlEx::kSelectedRowColour);
        // Only undetermined frames have no direction icon in column 0.
        EXPECT_EQ(model->index(int(i), 0).data(Qt::DecorationRole).isValid(),
                  cases[i].direction != kUndetermined);
    }
}

TEST_F(FrameListTest, SelectItemSelectsAndRevealsOneRowAndIgnoresRowsBeyondTheList)
{
    Feed(300);
    m_bar->SelectItem(5);
    EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(List()->currentIndex().row(), 5);
    // The row is revealed, so the top of the view is at or above row 5.
    EXPECT_LE(Bar()->value(), 5);
    // 300 rows have indexes 0 to 299, so row 300 is ignored and the current row stays 5.
    m_bar->SelectItem(300);
    EXPECT_EQ(List()->currentIndex().row(), 5);
}

TEST(FrameListModelTest, ModelStaysConsistentWhileAThreadFeedsTheSink)
{
    QTemporaryDir dir;
    CSinkHub hub([](int32_t) {});
    CallBack sink(&hub);
    hub.SetSink(&sink);
    sink.Attach(dir.path().toStdString() + "/");
    CFrameListBar bar(nullptr);
    bar.show();
    // The Fatal mode aborts the test at the first model inconsistency seen while rows arrive.
    QAbstractItemModelTester tester(bar.List()->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    bar.Attach(&sink, nullptr);
    std::atomic<bool> done{false};
    // 2500 frames fill pages 0 and 1 with 1000 each and leave 500 on page 2, which is the state
    // awaited below.
    std::thread reporter([&] {
        for (int i = 0; i < 2500; ++i) {
            CDataNode record = Frame(i);
            sink.OnCommData(&record);
        }
        done = true;
    });
    // The main thread keeps handling posted events while the worker still reports, so inserts and
    // page switches interleave with the feed.
    while (!done)
        QApplication::processEvents();
    reporter.join();
    EXPECT_TRUE(guitest::WaitFor([&] {
        return bar.CurrentPage() == 2 && bar.List()->Model()->ItemCount() == 500;
    }));
    bar.Detach();
    // Posted items are removed before the sink and hub on this stack frame are destroyed.
    hub.RemovePosted();
}

// A protocol object of a plug-in from the programs' plug-in folder; unloaded at the end.
class CPlugin {
public:
    // The module comes from the tvxdll folder beside the test binary and is loaded with RTLD_NOW |
    // RTLD_LOCAL. If the load or the entry lookup fails, m_protocol stays null, and tests check
    // Get() before use.
    explicit CPlugin(const char* file, int32_t kind = kProtocolMaster)
    {
        const std::string path = QApplication::applicationDirPath().toStdString() + "/tvxdll/" + file;
        m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_module)
            return;
        auto entry = reinterpret_cast<GetProtocolInstanceFunc>(dlsym(m_module, kProtocolEntryName));
        if (entry)
            entry(&m_protocol, kind);
    }
    // The protocol is released before dlclose, since its Release code lives in the module.
    ~CPlugin()
    {
        if (m_protocol)
            m_protocol->Release();
        if (m_module)
            dlclose(m_module);
    }
    IProtocol* Get() const { return m_protocol; }
    // The fake's count of released descriptions, read from its communication tree.
    uint32_t Releases() const
    {
        // The tree is built afresh on each call and released before returning. If no child has the
        // name, the count is 0, and if several do, the last one wins.
        IParam* tree = m_protocol->CreateParam();
        uint32_t count = 0;
        for (int32_t i = 0; i < tree->GetChildCount(); ++i)
            if (std::string(tree->GetChild(i)->GetName()) == "释放数")
                count = *static_cast<uint32_t*>(tree->GetChild(i)->GetValueRef()->m_target);
        tree->Release();
        return count;
    }

private:
    void* m_module = nullptr;
    IProtocol* m_protocol = nullptr;
};

// Returns the first exact match anywhere in the tree, or null.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

class FrameDetailTest : public FrameListTest {
protected:
    // The base SetUp attached the bar without a protocol; attaching again with the fake enables
    // the detail tree. m_fake is loaded when the fixture is built, before this runs.
    void SetUp() override
    {
        FrameListTest::SetUp();
        ASSERT_NE(m_fake.Get(), nullptr);
        m_bar->Attach(m_sink.get(), m_fake.Get());
    }
    void TearDown() override
    {
        // Detaching here drops the bar's last description while the fake is still loaded, before
        // the base TearDown resets the bar.
        m_bar->Detach();
        FrameListTest::TearDown();
    }
    QTreeWidget* Tree() { return m_bar->DetailBar()->Tree(); }
    HexDumpView* Dump() { return m_bar->HexBar()->Dump(); }

    CPlugin m_fake{"HostFake.so"};
};

TEST_F(FrameDetailTest, AFrameTheProtocolCannotDescribeShowsCannotAnalyse)
{
    Feed(1, kUplink, {0xE5});
    m_bar->SelectItem(0);
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    // With one top-level node and that text, the dump still shows the frame's single byte.
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QString::fromUtf8("无法解析"));
    EXPECT_EQ(Dump()->Data(), QByteArray("\xE5", 1));
    Tree()->setCurrentItem(Tree()->topLevelItem(0));
    // This node has no byte span, so nothing in the dump is selected (-1).
    EXPECT_EQ(Dump()->SelectionBegin(), -1);
}

TEST_F(FrameDetailTest, SelectingANodeMarksItsBytesAndBadSpansChangeNothing)
{
    std::vector<uint8_t> bytes(20);
    bytes[0] = 0x68;
    // The fake describes this 20-byte frame with nodes whose names give their spans.
    Feed(1, kUplink, bytes);
    m_bar->SelectItem(0);
    ASSERT_NE(FindItem(Tree(), QString::fromUtf8("数据 6-7")), nullptr);
    // An empty text shows the node's name.
    EXPECT_NE(FindItem(Tree(), QString::fromUtf8("无文本")), nullptr);
    EXPECT_EQ(Dump()->Data().size(), 20);

    // The named node selects bytes 6 to 7 of the dump. The node named as out of range leaves that
    // selection, and the node named as empty clears it to -1.
    Tree()->setCurrentItem(FindItem(Tree(), QString::fromUtf8("数据 6-7")));
    EXPECT_EQ(Dump()->SelectionBegin(), 6);
    EXPECT_EQ(Dump()->SelectionEnd(), 7);
    Tree()->setCurrentItem(FindItem(Tree(), QString::fromUtf8("越界")));
    EXPECT_EQ(Dump()->SelectionBegin(), 6);
    EXPECT_EQ(Dump()->SelectionEnd(), 7);
    Tree()->setCurrentItem(FindItem(Tree(), QString::fromUtf8("空")));
    EXPECT_EQ(Dump()->SelectionBegin(), -1);
}

TEST_F(FrameDetailTest, EachNewFrameReleasesThePreviousDescription)
{
    Feed(3, kUplink, {0x68, 0x04, 0x04, 0x68, 0x01, 0x02, 0x03, 0x04});
    // Selecting row 0 makes the first description without releasing one. Each later selection
    // releases the one before (+1, +2), and Detach releases the last (+3).
    const uint32_t before = m_fake.Releases();
    m_bar->SelectItem(0);
    m_bar->SelectItem(1);
    EXPECT_EQ(m_fake.Releases(), before + 1);
    m_bar->SelectItem(2);
    EXPECT_EQ(m_fake.Releases(), before + 2);
    m_bar->Detach();
    EXPECT_EQ(m_fake.Releases(), before + 3);
}

TEST_F(FrameDetailTest, AClickedRowShowsItsFrameOnce)
{
    Feed(1, kUplink, {0x68, 0x01});
    Feed(1, kUplink, {0x68, 0x02, 0x03});
    const uint32_t before = m_fake.Releases();
    // Real clicks in the data cell go through the view's own selection path. Showing a row twice
    // would make and release an extra description, which the count below would reveal.
    for (int row : {0, 1}) {
        const QRect cell = List()->visualRect(List()->Model()->index(row, FrameListModel::kDataColumn));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_EQ(List()->currentIndex().row(), row);
    }
    EXPECT_EQ(Dump()->Data(), QByteArray("\x68\x02\x03", 3));
    EXPECT_GT(Tree()->topLevelItemCount(), 0);
    // The first frame's description went when the second came; none was made twice.
    EXPECT_EQ(m_fake.Releases(), before + 1);
}

TEST_F(FrameDetailTest, ExpandAllAndCollapseAllActOnTheSelectionOrTheWholeTree)
{
    Feed(1, kUplink, {0x68, 0x01});
    m_bar->SelectItem(0);
    QTreeWidgetItem* top = Tree()->topLevelItem(0);
    ASSERT_TRUE(top->isExpanded());
    // With no current item, Collapse All and Expand All act on the whole tree.
    Tree()->setCurrentItem(nullptr);
    m_bar->DetailBar()->CollapseAll();
    EXPECT_FALSE(top->isExpanded());
    m_bar->DetailBar()->ExpandAll();
    EXPECT_TRUE(top->isExpanded());
}

// Every node of a tree, depth first.
void CollectNodes(IParam* node, std::vector<IParam*>& out)
{
    out.push_back(node);
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        CollectNodes(node->GetChild(i), out);
}

TEST_F(FrameListTest, TheIec101PluginsDescriptionSpansLieWithinTheFrameAndCoverItsAsdu)
{
    CPlugin zel101("Zel101.so");
    ASSERT_NE(zel101.Get(), nullptr);
    // The fixture attached the bar without a protocol; attaching again switches it to this
    // plug-in's protocol.
    m_bar->Attach(m_sink.get(), zel101.Get());
    // A user-data frame: control, two-byte link address, then an interrogation command ASDU.
    const std::vector<uint8_t> asdu = {0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14};
    // The length byte counts control, two address bytes and the ASDU: 3 + 7 = 10. The header takes
    // bytes 0 to 3, control byte 4 and the address bytes 5 and 6, so the ASDU starts at offset 7.
    std::vector<uint8_t> frame = {0x68, uint8_t(asdu.size() + 3), uint8_t(asdu.size() + 3), 0x68, 0x53, 0x01, 0x00};
    frame.insert(frame.end(), asdu.begin(), asdu.end());
    // The checksum is the 8-bit sum of bytes 4 onward, so the control, address and ASDU bytes wrap
    // modulo 256. With the end byte, the frame is 16 bytes long.
    uint8_t sum = 0;
    for (size_t i = 4; i < frame.size(); ++i)
        sum = uint8_t(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    Feed(1, kDownlink, frame);
    m_bar->SelectItem(0);
    IParam* description = m_bar->DetailBar()->Description();
    ASSERT_NE(description, nullptr);
    std::vector<IParam*> nodes;
    CollectNodes(description, nodes);
    bool asduCovered = false;
    for (IParam* node : nodes) {
        int32_t offset = 0;
        int32_t length = 0;
        node->GetSpan(&offset, &length);
        SCOPED_TRACE(node->GetName());
        EXPECT_GE(offset, 0);
        EXPECT_GE(length, 0);
        EXPECT_LE(offset + length, int32_t(frame.size()));
        // At least one node must span exactly the ASDU: offset 7, length 7.
        asduCovered = asduCovered || (offset == 7 && length == int32_t(asdu.size()));
    }
    EXPECT_TRUE(asduCovered);
    // The bar must drop its description before zel101 releases its protocol and unloads at the end
    // of scope.
    m_bar->Detach();
}

TEST(HexDumpViewTest, SelectsOnlyRangesInsideTheDataAndRevealsThem)
{
    HexDumpView view(nullptr);
    view.resize(600, 100);
    view.show();
    view.SetData(QByteArray(1000, 'a'));
    // With 1000 bytes the indexes run from 0 to 999. A range ending at 1000 is refused and leaves
    // nothing selected.
    EXPECT_FALSE(view.SetSelectRange(990, 1000, true));
    EXPECT_EQ(view.SelectionBegin(), -1);
    EXPECT_TRUE(view.SetSelectRange(900, 903, true));
    EXPECT_EQ(view.SelectionBegin(), 900);
    EXPECT_LE(view.TopLine(), 900 / HexDumpView::kBytesPerLine);
    EXPECT_GT(view.TopLine(), 0);
    // For address 6 and value 0x41 the tip lists hex 41, decimal 65, octal 101, binary 01000001
    // and the character A.
    EXPECT_EQ(HexDumpView::ByteTip(6, 0x41),
              "Address: 00000006 Hex\n------ Data -------\nHex:\t41\nDec:\t65\nOct:\t101\nBin:\t01000001\nAscii:\tA");
}

TEST(HexEditCtrlTest, HexTextParsesWithBlanksAnywhereAndAnOddDigitCountFails)
{
    struct Case {
        const char* text;
        bool ok;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"68 0A0A 68", true, QByteArray("\x68\x0A\x0A\x68", 4)},
        {" 6 8 ", true, QByteArray("\x68", 1)},
        {"", true, QByteArray()},
        {"68 0A0", false, QByteArray()},
        {"ff", true, QByteArray("\xFF", 1)},
    };
    CHexEditCtrl edit(nullptr);
    // Setting bytes before the mode switch makes the switch convert existing content, which it
    // must do successfully.
    edit.SetBytes(QByteArray("\x01\x02", 2));
    ASSERT_TRUE(edit.SetHexMode(true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        edit.setPlainText(QString::fromUtf8(c.text));
        // The failing case expects an empty array, so GetBytes replaces the "stale" content even
        // when parsing fails.
        QByteArray bytes("stale");
        EXPECT_EQ(edit.GetBytes(bytes), c.ok);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(HexEditCtrlTest, UnprintableBytesShowAsThePlaceholderAndComeBackBothWays)
{
    CHexEditCtrl edit(nullptr);
    const QByteArray bytes("\x41\x00\x42", 3);
    edit.SetBytes(bytes);
    // The 0x00 byte shows as the placeholder, yet GetBytes returns it as 0x00, in text mode and
    // again after a round trip through hex mode.
    EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("A¿B"));
    QByteArray back;
    ASSERT_TRUE(edit.GetBytes(back));
    EXPECT_EQ(back, bytes);
    ASSERT_TRUE(edit.SetHexMode(true));
    EXPECT_EQ(edit.toPlainText(), "41 00 42");
    ASSERT_TRUE(edit.SetHexMode(false));
    EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("A¿B"));
    ASSERT_TRUE(edit.GetBytes(back));
    EXPECT_EQ(back, bytes);
}

TEST(HexEditCtrlTest, ATypedPlaceholderStandsForBF)
{
    CHexEditCtrl edit(nullptr);
    edit.show();
    edit.SetBytes(QByteArray("\x00", 1));
    edit.moveCursor(QTextCursor::End);
    // A placeholder typed by the user has no byte behind it and reads back as 0xBF.
    QTest::keyClicks(&edit, QString::fromUtf8("¿"));
    QByteArray back;
    ASSERT_TRUE(edit.GetBytes(back));
    EXPECT_EQ(back, QByteArray("\x00\xBF", 2));
}

TEST(HexEditCtrlTest, SelectionMapsBetweenModes)
{
    CHexEditCtrl edit(nullptr);
    edit.SetBytes(QByteArray("ABCDEF"));
    // In text mode byte i is character i, so bytes 1 and 2 select characters 1 to 3.
    edit.SelectBytes(1, 2);
    EXPECT_EQ(edit.textCursor().selectionStart(), 1);
    EXPECT_EQ(edit.textCursor().selectionEnd(), 3);
    ASSERT_TRUE(edit.SetHexMode(true));
    // Switching to hex mode maps that selection to characters 3 to 9 of "41 42 43 44 45 46".
    // SelectBytes(2, 1) in hex mode covers only "43" (6 to 8), and switching back leaves an empty
    // selection at 2.
    EXPECT_EQ(edit.textCursor().selectionStart(), 3);
    EXPECT_EQ(edit.textCursor().selectionEnd(), 9);
    edit.SelectBytes(2, 1);
    EXPECT_EQ(edit.textCursor().selectionStart(), 6);
    EXPECT_EQ(edit.textCursor().selectionEnd(), 8);
    ASSERT_TRUE(edit.SetHexMode(false));
    EXPECT_EQ(edit.textCursor().selectionStart(), 2);
    EXPECT_EQ(edit.textCursor().selectionEnd(), 2);
}

TEST(HexEditCtrlTest, HexModeRefusesTypedNonHexCharacters)
{
    CHexEditCtrl edit(nullptr);
    edit.show();
    ASSERT_TRUE(edit.SetHexMode(true));
    // In hex mode "g" is dropped, while a blank and "F" are kept as typed.
    QTest::keyClicks(&edit, "g");
    EXPECT_EQ(edit.toPlainText(), "");
    QTest::keyClicks(&edit, " F");
    EXPECT_EQ(edit.toPlainText(), " F");
}
// One print-layout case: the device metrics, the frames to lay out, the expected page count, every
// hex line with its x, and the lines per page.
struct LayoutCase {
    const char* name;
    PrintMetrics metrics;
    std::vector<std::vector<uint8_t>> frames;
    int pages;
    std::vector<std::pair<std::string, int>> hexLines; // text and x of each hex line
    int linesPerPage;
};

TEST(PrintLayoutTest, LinesAndPagesFollowTheDeviceMetrics)
{
    const std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> fortyFive(45, 0xAB);
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "AB ";
    // Each frame gives a header line at x 10 and hex lines at x 260, at most 20 bytes of "XX " per
    // line, so 45 bytes make lines of 20, 20 and 5. With 4 lines per page, four one-byte frames
    // fill exactly 2 pages. With 1 line per page, the two-byte case has 3 lines and so 3 pages. No
    // frames still give 1 page.
    const LayoutCase cases[] = {
        {"five bytes", {860, 1000, 10, 10}, {five}, 1, {{"01 02 03 04 05 ", 260}}, 49},
        {"84 characters per line", {860, 1000, 10, 10}, {fortyFive}, 1,
         {{twenty, 260}, {twenty, 260}, {"AB AB AB AB AB ", 260}}, 49},
        {"exactly two full pages", {860, 100, 10, 10}, {{1}, {2}, {3}, {4}}, 2,
         {{"01 ", 260}, {"02 ", 260}, {"03 ", 260}, {"04 ", 260}}, 4},
        {"clamped to one byte and one line", {100, 10, 10, 10}, {{1, 2}}, 3, {{"01 ", 260}, {"02 ", 260}}, 1},
        {"no records", {860, 1000, 10, 10}, {}, 1, {}, 49},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames alternate downlink and uplink by index, and the reader always succeeds.
        const PrintLayout layout = BuildPrintLayout(c.metrics, int(c.frames.size()), [&](int i, CDataNode& record) {
            record = Frame(i, c.frames[size_t(i)], i % 2 == 0 ? kDownlink : kUplink);
            return true;
        });
        EXPECT_EQ(layout.PageCount(), c.pages);
        EXPECT_EQ(layout.linesPerPage, c.linesPerPage);
        std::vector<std::pair<std::string, int>> hexLines;
        int onPage = 0;
        for (size_t i = 0; i < layout.lines.size(); ++i) {
            const PrintLine& line = layout.lines[i];
            // Line positions restart at each page start, and every line sits 20 units below the
            // one before, starting at y 10.
            if (std::find(layout.pageStarts.begin(), layout.pageStarts.end(), int(i)) != layout.pageStarts.end())
                onPage = 0;
            EXPECT_EQ(line.y, 10 + 20 * onPage++);
            if (line.x != 10)
                hexLines.emplace_back(line.text, line.x);
        }
        EXPECT_EQ(hexLines, c.hexLines);
    }
}

TEST(PrintLayoutTest, HeadersMarkOnlyDirectionOneAsSent)
{
    CDataNode record = Frame(0, {1}, kDownlink);
    record.SetText(ShardBufNode("I帧"));
    // Downlink gives "-->", the time in brackets and the record's text. Uplink and undetermined
    // both give "<-- ".
    EXPECT_EQ(PrintHeader(record), "--> [" + record.m_time.Format() + "]: I帧");
    record.m_direction = kUplink;
    EXPECT_EQ(PrintHeader(record).substr(0, 4), "<-- ");
    record.m_direction = kUndetermined;
    EXPECT_EQ(PrintHeader(record).substr(0, 4), "<-- ");
}

TEST_F(FrameListTest, APrintedPageReadsBackAsTheLayoutsLines)
{
    // Three frames give a header and a hex line each, so page 0 has 6 lines.
    Feed(3, kDownlink, {0x68, 0x04, 0x07, 0x00, 0x00, 0x00});
    QPrinter* printer = m_bar->Printer();
    const QString pdf = m_dir.filePath("page.pdf");
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    m_bar->PrintTo(printer);
    QProcess reader;
    // The pdftotext tool turns the PDF into text on standard output. The wait is capped at 30000
    // ms, and blank lines and padding are dropped before comparing.
    reader.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(reader.waitForFinished(30000));
    QStringList printed;
    for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput()).split('\n'))
        if (!line.trimmed().isEmpty())
            printed << line.trimmed();
    QStringList expected;
    // The expected lines come from the same printer's layout, so the comparison checks what was
    // drawn against what was planned.
    for (const PrintLine& line : m_bar->Layout(printer).PageLines(0))
        expected << QString::fromUtf8(line.text.c_str()).trimmed();
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(expected.size(), 6);
}

TEST(GoPageDlgTest, AcceptsOnlyPagesOfTheRangeAndCancelsWithoutPages)
{
    struct Case {
        unsigned pages;
        const char* entry;
        bool accepted;
        const char* message; // of the box shown, or none
    };
    // With 3 pages, entries 1 and 3 are accepted. 0 and 4 show the range message, and a non-number
    // shows the integer message. With 0 pages the dialog is rejected without a box.
    const Case cases[] = {
        {3, "1", true, nullptr},
        {3, "3", true, nullptr},
        {3, "0", false, "请输入有效页"},
        {3, "4", false, "请输入有效页"},
        {3, "x", false, "Please enter a positive integer."},
        {0, "1", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        CGoPageDlg dialog(c.pages, 1, nullptr);
        EXPECT_EQ(dialog.RangeLabel()->text(), QString::asprintf("页(1-%u)", c.pages));
        dialog.show();
        dialog.PageEdit()->setText(QString::fromUtf8(c.entry));
        // The answerer is created before the click so that it can close the modal box that the
        // click opens.
        std::unique_ptr<guitest::CBoxAnswerer> answerer;
        if (c.message)
            answerer = std::make_unique<guitest::CBoxAnswerer>(QMessageBox::Ok);
        dialog.OkButton()->click();
        if (c.message) {
            ASSERT_EQ(answerer->Count(), 1);
            EXPECT_EQ(answerer->Text(), QString::fromUtf8(c.message));
            // After a message box the dialog stays open and has no result, so the case ends here.
            EXPECT_TRUE(dialog.isVisible());
            continue;
        }
        EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        if (c.accepted) {
            EXPECT_EQ(dialog.Page(), QString::fromUtf8(c.entry).toUInt());
        }
    }
}

} // namespace

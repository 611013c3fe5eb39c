// Project view (see vantrelview.h). GUI thread only.
#include "host/views/vantrelview.h"

#include "host/app/vantreldoc.h"
#include "host/dialogs/gopagedlg.h"
#include "host/dialogs/inportdlg.h"
#include "host/dialogs/statdlgs.h"
#include "host/views/eventinfownd.h"
#include "host/views/explorerbar.h"
#include "host/views/infownd.h"
#include "host/models/outputmodel.h"
#include "host/sink/callback.h"
#include "host/views/framelistbar.h"
#include "host/views/frametools.h"
#include "host/views/outputwnd.h"
#include "host/views/texts.h"
#include "host/views/viewids.h"
#include "host/widgets/splitwindow.h"
#include "host/widgets/uitext.h"

#include <QTabBar>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Runs a statistics dialog modally over the document; the dialog exists only while exec runs.
template <class D>
void RunStatistics(CVantrelDoc* doc, QWidget* parent)
{
    D dialog(doc, parent);
    dialog.exec();
}

// Maps the explorer's four statistics items to their dialogs; any other item opens nothing.
void OpenStatistics(int item, CVantrelDoc* doc, QWidget* parent)
{
    switch (item) {
    case CExplorerBar::kStatChannel:
        RunStatistics<CStatChannelDlg>(doc, parent);
        break;
    case CExplorerBar::kStatTelesignal:
        RunStatistics<CStatYXDlg>(doc, parent);
        break;
    case CExplorerBar::kStatTelemetry:
        RunStatistics<CStatYCDlg>(doc, parent);
        break;
    case CExplorerBar::kStatTelecontrol:
        RunStatistics<CStatYKDlg>(doc, parent);
        break;
    default:
        break;
    }
}

} // namespace

// Tabs sit along the bottom in document mode. Each newly current page takes the keyboard focus;
// index -1, after the last tab goes, gives a null widget and is skipped.
CInfoTabWnd::CInfoTabWnd(QWidget* parent) : QTabWidget(parent)
{
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (QWidget* page = widget(index))
            page->setFocus(Qt::OtherFocusReason);
    });
}

// Members initialise in declaration order, so m_tabs exists before the pages that take it as
// parent; the explorer and splitter belong to the view itself.
CVantrelView::CVantrelView(QWidget* parent)
    : QWidget(parent)
    , m_tabs(new CInfoTabWnd(this))
    , m_frames(new CFrameListBar(m_tabs))
    , m_output(new COutputWnd(m_tabs))
    , m_infoPages{new CInfoWndBar(kInfoYc, m_tabs), new CInfoWndBar(kInfoYx, m_tabs), new CInfoWndBar(kInfoYk, m_tabs)}
    , m_events(new CEventInfoWnd(m_tabs))
    , m_explorer(new CExplorerBar(this, this))
    , m_splitter(new CSplitWindow(this))
{
    setFocusPolicy(Qt::StrongFocus);
    m_explorer->SetStatisticsOpener(&OpenStatistics);
    // The pages of the channel data, the points and the events.
    m_tabs->addTab(m_frames, Text(ViewTexts::kFramesTab));
    const char* const kPointPages[] = {ViewTexts::kTelemetryTab, ViewTexts::kTelesignalTab,
                                       ViewTexts::kTelecontrolTab};
    // kPointPages lines up with m_infoPages: telemetry, telesignal, telecontrol.
    for (int i = 0; i < 3; ++i) {
        m_tabs->addTab(m_infoPages[i], Text(kPointPages[i]));
        // "导入点表" of a header row names its device; of a point row, every device.
        connect(m_infoPages[i]->Window(), &CInfoWnd::ImportTableRequested, this, [this](IDevice* device, int32_t kind) {
            // Without a loaded document there is nothing to import into.
            if (!m_doc)
                return;
            if (device) {
                CInportDlg dialog(device, kind, this);
                dialog.exec();
            } else {
                CInportDlg dialog(m_doc, kind, this);
                dialog.exec();
            }
        });
    }
    m_tabs->addTab(m_events, Text(ViewTexts::kEventsTab));
    m_tabs->addTab(m_output, Text(ViewTexts::kOutputTab));
    m_tabs->setCurrentIndex(0);

    m_splitter->Split(CSplitWindow::kLeftFixed);
    m_splitter->FirstPane()->SetTitle(Text(ViewTexts::kExplorer));
    m_splitter->FirstPane()->SetWindow(m_explorer);
    m_splitter->SecondPane()->SetTitle(Text(ViewTexts::kFramesTab));
    m_splitter->SecondPane()->SetWindow(m_tabs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    // Connected after setCurrentIndex(0), so from here on each tab change renames the second pane.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CVantrelView::OnTabChanged);

    // Output lines always search with the fixed negative tolerance; events use the kind-dependent
    // one of ShowFrameAt.
    connect(m_output, &COutputWnd::LineSelected, this,
            [this](const CTimeVal& time) { LocateFrame(time, COutputWnd::kLocateToleranceMs); });
    connect(m_events, &CEventInfoWnd::EventSelected, this, [this](const CTimeVal& time) { ShowFrameAt(time); });
    RegisterCommands();
}

void CVantrelView::RegisterCommands()
{
    OnCommand(ViewCommand::kClearOutputs, [this] { ClearOutputs(); });
    OnCommand(ViewCommand::kClearEvents, [this] { ClearEvents(); });
    // Clears the frames page through its own handler, then events and outputs in both page and
    // sink. kClearOutputs and kClearEvents have no update handler, so they stay enabled even
    // without a document.
    OnCommand(ViewCommand::kClearAll, [this] {
        m_frames->OnClearFrames();
        ClearEvents();
        ClearOutputs();
    });
    OnUpdateCommand(ViewCommand::kClearAll, [this](CCmdUI& ui) { ui.Enable(m_doc != nullptr); });
    // Without a sink the pane keeps the state the CCmdUI arrived with. The other-side counters go
    // in as the send figures and the own counters as the receive figures.
    OnUpdateCommand(ViewCommand::kErrorRatePane, [this](CCmdUI& ui) {
        CallBack* sink = m_doc ? m_doc->GetCallBack() : nullptr;
        if (!sink)
            return;
        const ByteCounters counters = sink->GetByteCounters();
        ui.SetText(ErrorRateText(counters.otherBytes, counters.otherErrorBytes, counters.bytes,
                                 counters.errorBytes));
    });
    // Example: page index 2 of 5 pages shows page 3 of 5; with no pages it shows 0 of 0. The
    // not-stored text is appended either way.
    OnUpdateCommand(ViewCommand::kPagePane, [this](CCmdUI& ui) {
        ui.Enable(m_doc != nullptr);
        CallBack* sink = m_doc ? m_doc->GetCallBack() : nullptr;
        if (!sink)
            return;
        const int pages = sink->GetPageCount();
        ui.SetText((pages > 0 ? PageText(m_frames->CurrentPage() + 1, pages) : PageText(0, 0)) +
                   NotStoredText(sink->GetByteCounters().framesNotStored));
    });
    OnCommand(ViewCommand::kPagePane, [this] { GoToPage(); });
    OnCommand(ViewCommand::kErrorRatePane, [this] {
        if (m_doc)
            RunStatistics<CStatChannelDlg>(m_doc, this);
    });
}

void CVantrelView::AttachDocument(CVantrelDoc* doc)
{
    m_doc = doc;
    // The modified flag is derived again from the document's modification count.
    doc->SetModifiedFlag(doc->GetModifiedCount() != 0);
    CallBack* sink = doc->GetCallBack();
    // A document without a sink gets only m_doc set, and no release callback is installed.
    if (!sink)
        return;
    // The output model pulls lines from the sink by index as it needs them.
    m_output->Model()->SetFetch(
        [sink](int index, OutputRecord& record) { return sink->GetOutput(index, record); });
    m_frames->Attach(sink, doc->GetProtocol());
    // Unloading the plug-in takes the sink and the protocol object away under the pages.
    doc->m_releaseProtocolObjects = [this] { ReleaseDocumentObjects(); };
    // The listener is added before the count is read, so lines arriving after this Refresh are
    // still announced.
    sink->AddListener(kMsgOutput, m_output);
    m_output->Refresh(sink->GetOutputCount(), true);
    for (CInfoWndBar* page : m_infoPages)
        page->SetDocument(doc);
    m_events->SetSink(sink);
    m_explorer->SetDocument(doc);
}

void CVantrelView::UpdateDevice(IDevice* device)
{
    for (CInfoWndBar* page : m_infoPages)
        page->Window()->UpdateDevice(device);
}

CInfoWndBar* CVantrelView::InfoPage(int32_t kind) const
{
    // Kinds from kInfoYc to kInfoYk map to array slots 0 to 2; anything else gives null.
    return kind >= kInfoYc && kind <= kInfoYk ? m_infoPages[kind - kInfoYc] : nullptr;
}

void CVantrelView::DetachDocument()
{
    // The callback goes first, so a later unload cannot call into a view that has already let go.
    if (m_doc)
        m_doc->m_releaseProtocolObjects = nullptr;
    // Runs while m_doc is still set, so the output listener can be removed from its sink.
    ReleaseDocumentObjects();
    m_doc = nullptr;
}

void CVantrelView::ReleaseDocumentObjects()
{
    // The sink is looked up again because this also runs from the document's unload callback.
    if (m_doc && m_doc->GetCallBack())
        m_doc->GetCallBack()->RemoveListener(m_output);
    // The point windows stop their generators before the plug-in goes.
    for (CInfoWndBar* page : m_infoPages)
        page->Window()->DetachDocument();
    m_events->SetSink(nullptr);
    m_explorer->SetDocument(nullptr);
    m_frames->Detach();
    // The empty fetch goes in before Clear, so the model stops reading from the sink.
    m_output->Model()->SetFetch({});
    m_output->Clear();
}

// Page and index come from the sink; when it finds nothing the frame list stays as it was.
bool CVantrelView::LocateFrame(const CTimeVal& time, int32_t tolerance)
{
    CallBack* sink = m_doc ? m_doc->GetCallBack() : nullptr;
    int page = 0;
    int index = 0;
    if (!sink || !sink->LocateFrame(time, tolerance, &page, &index))
        return false;
    m_frames->ShowPage(page);
    m_frames->SelectItem(index);
    return true;
}

// The tolerance's sign depends on the project kind: master searches with -1000 ms, slave with
// +1000 ms, monitor tries +1000 then -1000. Without a document kind 0 falls to default and gives
// false.
bool CVantrelView::ShowFrameAt(const CTimeVal& time)
{
    constexpr int32_t kToleranceMs = 1000;
    switch (m_doc ? m_doc->GetProtocolKind() : 0) {
    case kProtocolMaster:
        return LocateFrame(time, -kToleranceMs);
    case kProtocolSlave:
        return LocateFrame(time, kToleranceMs);
    case kProtocolMonitor:
        return LocateFrame(time, kToleranceMs) || LocateFrame(time, -kToleranceMs);
    default:
        return false;
    }
}

void CVantrelView::GoToPage()
{
    CallBack* sink = m_doc ? m_doc->GetCallBack() : nullptr;
    if (!sink)
        return;
    // The dialog works with 1-based pages and the frame list with 0-based ones: choosing page 4
    // shows index 3.
    CGoPageDlg dialog(unsigned(sink->GetPageCount()), unsigned(m_frames->CurrentPage() + 1), this);
    if (dialog.exec() == QDialog::Accepted)
        m_frames->ShowPage(int(dialog.Page()) - 1);
}

void CVantrelView::ClearOutputs()
{
    // The page empties first, then the sink's store.
    m_output->Clear();
    if (CallBack* sink = m_doc ? m_doc->GetCallBack() : nullptr)
        sink->ClearOutputs();
}

void CVantrelView::ClearEvents()
{
    // The page empties first, then the sink's store.
    m_events->Clear();
    if (CallBack* sink = m_doc ? m_doc->GetCallBack() : nullptr)
        sink->ClearEvents();
}

QString CVantrelView::ErrorRateText(uint64_t sendBytes, uint64_t sendErrors, uint64_t receiveBytes,
                                    uint64_t receiveErrors)
{
    // 128 bytes hold the format with both percentages; snprintf truncates anything longer and
    // always terminates.
    char text[128];
    std::snprintf(text, sizeof text, ViewTexts::kErrorRate, ErrorPercent(sendBytes, sendErrors),
                  ErrorPercent(receiveBytes, receiveErrors));
    return QString::fromUtf8(text);
}

QString CVantrelView::PageText(long page, int count)
{
    char text[64];
    std::snprintf(text, sizeof text, ViewTexts::kPage, page, count);
    return QString::fromUtf8(text);
}

QString CVantrelView::NotStoredText(uint64_t frames)
{
    // Zero frames adds nothing; 12 frames gives the format's leading-space text with 12 in it.
    if (frames == 0)
        return QString();
    char text[64];
    std::snprintf(text, sizeof text, ViewTexts::kNotStored, static_cast<unsigned long long>(frames));
    return QString::fromUtf8(text);
}

bool CVantrelView::RecordActivation(bool active)
{
    // A repeated state is ignored, so the tool dialogs are shown or hidden only on a change.
    if (active == m_active)
        return false;
    m_active = active;
    m_frames->Tools()->ShowToolDialogs(active);
    return true;
}

void CVantrelView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Focus arriving at the view is passed on to the splitter.
    m_splitter->setFocus(Qt::OtherFocusReason);
}

void CVantrelView::OnTabChanged(int index)
{
    m_splitter->SecondPane()->SetTitle(m_tabs->tabText(index));
}

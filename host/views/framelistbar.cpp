// Frame list page (see framelistbar.h). GUI thread only.
#include "host/views/framelistbar.h"

#include "host/models/framelistmodel.h"
#include "host/models/printlayout.h"
#include "host/sink/callback.h"
#include "host/views/framedetailbar.h"
#include "host/views/frametools.h"
#include "host/views/texts.h"
#include "host/views/viewids.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/splitwindow.h"
#include "host/widgets/uitext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

CFrameListWnd::CFrameListWnd(QWidget* parent) : CListCtrlEx(parent), m_model(new FrameListModel(this))
{
    SetOwnerModel(m_model);
    EnableAlternatingRows(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The time column is at least as wide as the text of a default time plus a small icon and
    // padding, so the time fits beside the direction icon.
    const int wholeTime = fontMetrics().horizontalAdvance(FrameListModel::TimeText(CTimeVal()))
        + style()->pixelMetric(QStyle::PM_SmallIconSize) + kCellPadding;
    horizontalHeader()->resizeSection(FrameListModel::kTimeColumn, std::max(kTimeColumnWidth, wholeTime));
    horizontalHeader()->resizeSection(FrameListModel::kSummaryColumn, kSummaryColumnWidth);
    horizontalHeader()->resizeSection(FrameListModel::kDataColumn, kDataColumnWidth);
    m_model->SetDirectionIcons(style()->standardIcon(QStyle::SP_ArrowRight),
                               style()->standardIcon(QStyle::SP_ArrowLeft));
}

QColor CFrameListWnd::RowBackground(int row, bool selected) const
{
    // The selection colour wins over the model's row colour; rows without their own colour use the
    // palette's base colour.
    if (selected)
        return kSelectedRowColour;
    if (auto colour = m_model->RowColour(row))
        return *colour;
    return palette().color(QPalette::Base);
}

CFrameListBar::CFrameListBar(QWidget* parent)
    : QWidget(parent)
    , m_toolbar(new QToolBar(this))
    , m_list(nullptr)
    , m_split(new CSplitWindow(this))
    , m_detail(new CFrameDetailBar(this))
    , m_hex(new CHexDetailBar(this))
    , m_followTimer(new QTimer(this))
{
    // Single-shot batching: OnSinkMessage starts the timer only while it is idle, so a burst of
    // data messages within kFollowIntervalMs leads to one FollowFrames.
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(kFollowIntervalMs);
    connect(m_followTimer, &QTimer::timeout, this, &CFrameListBar::FollowFrames);
    // The list, the detail tree at the right and the hex view below the list.
    m_split->Split(CSplitWindow::kRightFixed);
    m_split->SecondPane()->SetTitle(Text(ViewTexts::kFrameDetail));
    m_split->SecondPane()->SetWindow(m_detail);
    CSplitWindow* left = m_split->FirstPane();
    left->Split(CSplitWindow::kBottomFixed);
    m_list = new CFrameListWnd(this);
    left->FirstPane()->SetWindow(m_list);
    left->SecondPane()->SetTitle(Text(ViewTexts::kHexDetail));
    left->SecondPane()->SetWindow(m_hex);

    m_toolbar->setIconSize(QSize(16, 16));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_split, 1);
    setFocusProxy(m_list);
    BuildActions();
    // A click makes a row current before it selects it, SelectItem the other way round:
    // the frame shows once its row is both.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateActions();
        ShowSelectedFrame();
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CFrameListBar::ShowSelectedFrame);
    // After a reset the old row number means nothing, so the next selection shows its frame even
    // if it has the same number.
    connect(m_list->Model(), &QAbstractItemModel::modelReset, this, [this] { m_shownRow = -1; });
    connect(m_detail, &CFrameDetailBar::SpanSelected, m_hex, &CHexDetailBar::SelectBytes);
    UpdateActions();
    // RegisterCommands comes after BuildActions because it reads the actions and m_tools that
    // BuildActions creates.
    RegisterCommands();
}

CFrameListBar::~CFrameListBar()
{
    Detach();
}

void CFrameListBar::BuildActions()
{
    auto make = [this](QStyle::StandardPixmap icon, const char* menu, const char* tip) {
        auto* action = new QAction(style()->standardIcon(icon), Text(menu), this);
        action->setToolTip(Text(tip));
        return action;
    };
    m_copy = make(QStyle::SP_FileDialogDetailedView, ViewTexts::kMenuCopy, ViewTexts::kTipCopy);
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_copy);
    m_selectAll = make(QStyle::SP_DialogApplyButton, ViewTexts::kTipSelectAll, ViewTexts::kTipSelectAll);
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    m_selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_selectAll);
    m_first = make(QStyle::SP_MediaSkipBackward, ViewTexts::kMenuFirstPage, ViewTexts::kTipFirstPage);
    m_previous = make(QStyle::SP_MediaSeekBackward, ViewTexts::kMenuPreviousPage,
                      ViewTexts::kTipPreviousPage);
    m_next = make(QStyle::SP_MediaSeekForward, ViewTexts::kMenuNextPage, ViewTexts::kTipNextPage);
    m_last = make(QStyle::SP_MediaSkipForward, ViewTexts::kMenuLastPage, ViewTexts::kTipLastPage);
    m_clear = make(QStyle::SP_DialogResetButton, ViewTexts::kMenuClear, ViewTexts::kTipClearFrames);
    m_autoScrollAction = make(QStyle::SP_ArrowDown, ViewTexts::kTipAutoScroll, ViewTexts::kTipAutoScroll);
    m_autoScrollAction->setCheckable(true);
    m_autoScrollAction->setChecked(m_autoScroll);

    m_print = make(QStyle::SP_FileDialogContentsView, ViewTexts::kTipPrint, ViewTexts::kTipPrint);
    // Direct printing is placed on neither the toolbar nor the menu here; it is reached through
    // its command id.
    m_printDirect = make(QStyle::SP_FileDialogContentsView, ViewTexts::kTipPrint, ViewTexts::kTipPrint);
    m_preview = make(QStyle::SP_FileDialogInfoView, ViewTexts::kTipPreview, ViewTexts::kTipPreview);
    connect(m_print, &QAction::triggered, this, &CFrameListBar::Print);
    connect(m_printDirect, &QAction::triggered, this, &CFrameListBar::PrintDirect);
    connect(m_preview, &QAction::triggered, this, &CFrameListBar::Preview);
    connect(m_copy, &QAction::triggered, this, &CFrameListBar::CopySelection);
    connect(m_selectAll, &QAction::triggered, this, &CFrameListBar::SelectAll);
    connect(m_first, &QAction::triggered, this, [this] { ShowPage(0); });
    // No bounds check here: ShowPage rejects pages outside the sink's range.
    connect(m_previous, &QAction::triggered, this, [this] { ShowPage(CurrentPage() - 1); });
    connect(m_next, &QAction::triggered, this, [this] { ShowPage(CurrentPage() + 1); });
    connect(m_last, &QAction::triggered, this, [this] {
        // The last page needs a sink to know the page count.
        if (m_sink)
            ShowPage(m_sink->GetPageCount() - 1);
    });
    connect(m_clear, &QAction::triggered, this, &CFrameListBar::OnClearFrames);
    connect(m_autoScrollAction, &QAction::toggled, this, &CFrameListBar::SetAutoScroll);

    m_toolbar->addAction(m_copy);
    m_toolbar->addSeparator();
    for (QAction* action : {m_first, m_previous, m_next, m_last})
        m_toolbar->addAction(action);
    m_toolbar->addSeparator();
    m_toolbar->addAction(m_autoScrollAction);
    m_toolbar->addSeparator();
    m_toolbar->addAction(m_print);
    m_toolbar->addAction(m_preview);
    m_tools = new CFrameTools(this);
    m_toolbar->addSeparator();
    for (QAction* action : {m_tools->FilterAction(), m_tools->FindAction(), m_tools->ImportAction(),
                            m_tools->ExportAction(), m_tools->PlaybackAction(), m_tools->SendManualAction()})
        m_toolbar->addAction(action);
}

void CFrameListBar::RegisterCommands()
{
    const std::pair<int, QAction*> commands[] = {
        {FrameCommand::kCopy, m_copy},
        {FrameCommand::kSelectAll, m_selectAll},
        {FrameCommand::kFirstPage, m_first},
        {FrameCommand::kPreviousPage, m_previous},
        {FrameCommand::kNextPage, m_next},
        {FrameCommand::kLastPage, m_last},
        {FrameCommand::kClear, m_clear},
        {FrameCommand::kAutoScroll, m_autoScrollAction},
        {FrameCommand::kFilter, m_tools->FilterAction()},
        {FrameCommand::kFind, m_tools->FindAction()},
        {FrameCommand::kImport, m_tools->ImportAction()},
        {FrameCommand::kExport, m_tools->ExportAction()},
        {FrameCommand::kPlayback, m_tools->PlaybackAction()},
        {FrameCommand::kSendManual, m_tools->SendManualAction()},
        {FrameCommand::kPrint, m_print},
        {FrameCommand::kPrintDirect, m_printDirect},
        {FrameCommand::kPreview, m_preview},
    };
    for (const auto& [id, action] : commands) {
        // The enabled states are refreshed first, and only an enabled action is triggered, so a
        // command that does not apply does nothing.
        OnCommand(id, [this, action = action] {
            UpdateActions();
            if (action->isEnabled())
                action->trigger();
        });
        // Mirrors the action's enabled and, for checkable actions, checked state into the command
        // UI.
        OnUpdateCommand(id, [this, action = action](CCmdUI& ui) {
            UpdateActions();
            ui.Enable(action->isEnabled());
            if (action->isCheckable())
                ui.SetCheck(action->isChecked());
        });
    }
}

void CFrameListBar::Attach(CallBack* sink, IProtocol* protocol)
{
    // Detaching first stops the timer and the previous sink's messages before the new sink is
    // bound.
    Detach();
    m_detail->SetProtocol(protocol);
    m_sink = sink;
    if (!sink)
        return;
    // The fetch captures the sink pointer; Detach replaces it with an empty fetch before the sink
    // can go away.
    m_list->Model()->SetFetch(
        [sink](int page, int index, CDataNode& record) { return sink->GetFrame(page, index, record); });
    sink->AddListener(kMsgCommData, this);
    m_tools->Attach(sink, protocol);
    // Attaching starts following the last page and fills it at once instead of waiting for the
    // first data message.
    m_follow = true;
    FollowFrames();
    UpdateActions();
}

void CFrameListBar::Detach()
{
    m_followTimer->stop();
    if (m_sink)
        m_sink->RemoveListener(this);
    if (m_tools)
        m_tools->Detach();
    m_sink = nullptr;
    m_detail->SetProtocol(nullptr);
    m_list->Model()->SetFetch({});
    m_list->Model()->Clear();
}

int CFrameListBar::CurrentPage() const
{
    return m_list->Model()->Page();
}

void CFrameListBar::ShowPage(int page)
{
    // Does nothing without a sink, for the page already shown, or for a page outside 0 to count −
    // 1.
    if (!m_sink || page == CurrentPage() || page < 0 || page >= m_sink->GetPageCount())
        return;
    const int count = m_sink->GetPageCount();
    // Following resumes only when the last page is shown; any earlier page freezes FollowFrames.
    m_follow = page == count - 1;
    // The page being left is handed to SavePage before the model switches pages.
    m_sink->SavePage(CurrentPage());
    const uint32_t rows = m_sink->GetPageFrameCount(page);
    // A page whose frame count is kNoIndex is shown with no rows.
    m_list->Model()->ShowPage(page, rows == CallBack::kNoIndex ? 0 : int(rows));
    m_list->scrollToBottom();
    UpdateActions();
}

void CFrameListBar::SelectItem(int index)
{
    if (index < 0 || index >= m_list->Model()->ItemCount())
        return;
    const QModelIndex item = m_list->Model()->index(index, 0);
    m_list->selectionModel()->setCurrentIndex(
        item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollTo(item, QAbstractItemView::EnsureVisible);
}

void CFrameListBar::SelectAll()
{
    // An empty list is left alone, so there is nothing to scroll or select.
    if (m_list->Model()->ItemCount() == 0)
        return;
    m_list->scrollToTop();
    m_list->SelectAll(true);
}

void CFrameListBar::OnClearFrames()
{
    // Clearing resumes following, so frames arriving afterwards show at once.
    m_follow = true;
    if (m_sink)
        m_sink->ClearFrames();
    m_list->Model()->Clear();
    UpdateActions();
}

void CFrameListBar::SetAutoScroll(bool on)
{
    if (m_autoScroll == on)
        return;
    m_autoScroll = on;
    m_autoScrollAction->setChecked(on);
    if (on)
        m_list->scrollToBottom();
}

void CFrameListBar::OnSinkMessage(uint32_t message, CallBack* sink)
{
    // Only data messages from the attached sink start the timer, and only while it is idle.
    if (message == kMsgCommData && sink == m_sink && !m_followTimer->isActive())
        m_followTimer->start();
}

void CFrameListBar::FollowFrames()
{
    if (!m_sink)
        return;
    FrameListModel* model = m_list->Model();
    const int pages = m_sink->GetPageCount();
    // With no pages the list is emptied, whatever page it showed.
    if (pages == 0) {
        model->Clear();
        UpdateActions();
        return;
    }
    // While not following, only the page count in the navigation actions is updated.
    if (!m_follow) {
        UpdateActions();
        return;
    }
    // The layout is settled before the scroll bar is read, so its maximum reflects the rows shown
    // so far.
    m_list->SettleLayout();
    QScrollBar* bar = m_list->verticalScrollBar();
    const uint32_t rows = m_sink->GetPageFrameCount(pages - 1);
    const int count = rows == CallBack::kNoIndex ? 0 : int(rows);
    // Measured before growing: with maximum 500 and value 500 the list follows the new rows; at
    // value 300 it stays where the user scrolled.
    bool atBottom = bar->value() == bar->maximum();
    if (model->Page() != pages - 1) {
        // A new page was started: it starts empty but for its new rows.
        bar->setValue(0);
        model->ShowPage(pages - 1, count);
        atBottom = true;
    } else {
        // The model grows to the last page's current frame count.
        model->Grow(count);
    }
    // Scrolling needs both auto-scroll and a view that was at the bottom.
    if (atBottom && m_autoScroll)
        m_list->scrollToBottom();
    UpdateActions();
}

void CFrameListBar::ShowSelectedFrame()
{
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    // Shows only when the current row is also selected and differs from the row already shown, so
    // the two connected signals do not show one frame twice.
    if (!current.isValid() || current.row() == m_shownRow || !m_list->selectionModel()->isRowSelected(current.row()))
        return;
    CDataNode record;
    // On a failed fetch m_shownRow is unchanged, so a later signal for the same row tries again.
    if (!m_list->Model()->FetchRecord(current.row(), record))
        return;
    m_shownRow = current.row();
    m_detail->ShowFrame(record);
    m_hex->ShowFrame(record);
}

QString CFrameListBar::SelectionText() const
{
    QString text;
    if (!m_sink)
        return text;
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // Sorted by row so the copied lines come out in list order whatever order the rows were
    // selected in.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows) {
        CDataNode record;
        if (!m_list->Model()->FetchRecord(row.row(), record))
            continue;
        // Lines are joined with CRLF, with no trailing line break.
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += FrameListModel::CopyLine(record);
    }
    return text;
}

void CFrameListBar::CopySelection()
{
    if (!m_sink)
        return;
    QApplication::clipboard()->setText(SelectionText());
}

void CFrameListBar::UpdateActions()
{
    const int pages = m_sink ? m_sink->GetPageCount() : 0;
    const int page = CurrentPage();
    // With 3 pages: page 0 enables only next and last, page 2 only first and previous, page 1 all
    // four; one page enables none.
    const bool back = pages > 1 && page > 0;
    const bool forward = pages >= 2 && page < pages - 1;
    m_copy->setEnabled(m_list->selectionModel()->hasSelection());
    m_first->setEnabled(back);
    m_previous->setEnabled(back);
    m_next->setEnabled(forward);
    m_last->setEnabled(forward);
}

QFont CFrameListBar::PrintFont()
{
    QFont font(QString::fromUtf8(ViewTexts::kPrintFace));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(kPrintPoints);
    return font;
}

namespace {

// One printer for all bars, so settings chosen in a print dialog carry over to the next print.
QPrinter* g_printer = nullptr;

void DeletePrinter()
{
    delete g_printer;
    g_printer = nullptr;
}

} // namespace

QPrinter* CFrameListBar::Printer()
{
    // Goes with the application object.
    if (!g_printer) {
        g_printer = new QPrinter(QPrinter::HighResolution);
        // The post routine deletes the printer when the application object is destroyed.
        qAddPostRoutine(DeletePrinter);
    }
    return g_printer;
}

PrintLayout CFrameListBar::Layout(QPrinter* printer)
{
    // Measured on the printer device, so widths and heights are in the printer's resolution.
    const QFontMetrics metrics(PrintFont(), printer);
    PrintMetrics device;
    device.pageWidth = printer->width();
    device.pageHeight = printer->height();
    device.charWidth = metrics.horizontalAdvance(QLatin1Char('A'));
    device.lineHeight = metrics.height();
    // Without a sink the layout gets no rows.
    const int rows = m_sink ? m_list->Model()->ItemCount() : 0;
    FrameListModel* model = m_list->Model();
    return BuildPrintLayout(device, rows,
                            [model](int index, CDataNode& record) { return model->FetchRecord(index, record); });
}

void CFrameListBar::PrintTo(QPrinter* printer)
{
    const PrintLayout layout = Layout(printer);
    int first = 1;
    int last = layout.PageCount();
    // A range is honoured only with PageRange and a set first page, clamped to the layout: range 2
    // to 9 of 5 pages prints 2 to 5.
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = std::max(first, printer->fromPage());
        last = std::min(last, printer->toPage());
    }
    QPainter painter;
    // If the painter cannot start on the printer, nothing is printed.
    if (!painter.begin(printer))
        return;
    painter.setFont(PrintFont());
    const int ascent = QFontMetrics(PrintFont(), printer).ascent();
    for (int page = first; page <= last; ++page) {
        // A new page is started between pages, never before the first.
        if (page > first)
            printer->newPage();
        // Lines are placed by the top of their text; the painter draws from the baseline.
        for (const PrintLine& line : layout.PageLines(page - 1))
            painter.drawText(line.x, line.y + ascent, QString::fromUtf8(line.text.c_str()));
    }
    painter.end();
}

void CFrameListBar::Print()
{
    QPrinter* printer = Printer();
    const PrintLayout layout = Layout(printer);
    QPrintDialog dialog(printer, this);
    // The dialog's page limits come from the layout computed for this printer.
    dialog.setMinMax(1, layout.PageCount());
    dialog.setFromTo(1, layout.PageCount());
    if (dialog.exec() == QDialog::Accepted)
        PrintTo(printer);
}

void CFrameListBar::PrintDirect()
{
    QPrinter* printer = Printer();
    // Only native output needs a system printer; file output such as PDF skips this check.
    if (printer->outputFormat() == QPrinter::NativeFormat && QPrinterInfo::defaultPrinter().isNull()) {
        MessageBox::Show(Text(ViewTexts::kNoPrinter));
        return;
    }
    // Direct printing prints all pages, whatever range an earlier dialog left on the shared
    // printer.
    printer->setPrintRange(QPrinter::AllPages);
    PrintTo(printer);
}

void CFrameListBar::Preview()
{
    QPrintPreviewDialog dialog(Printer(), this);
    // The preview calls PrintTo whenever it needs its pages rendered again.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { PrintTo(printer); });
    dialog.exec();
}

void CFrameListBar::contextMenuEvent(QContextMenuEvent* event)
{
    // The actions are refreshed so the menu shows current enabled states.
    UpdateActions();
    QMenu menu(this);
    menu.addAction(m_copy);
    menu.addSeparator();
    for (QAction* action : {m_first, m_previous, m_next, m_last})
        menu.addAction(action);
    menu.addSeparator();
    menu.addAction(m_clear);
    menu.addAction(m_tools->FilterAction());
    menu.addAction(m_tools->FindAction());
    menu.addAction(m_tools->SendManualAction());
    menu.exec(event->globalPos());
}

void CFrameListBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitDataColumn();
}

void CFrameListBar::FitDataColumn()
{
    const QScrollBar* bar = m_list->verticalScrollBar();
    // A hidden scroll bar still reserves 20 pixels: with a list 800 wide, time 180, summary 200
    // and no bar, the data column gets 800 − 180 − 200 − 20 − 2 = 398.
    const int barWidth = bar->isVisible() ? bar->width() : 20;
    const int width = m_list->width() - m_list->ColumnWidth(FrameListModel::kTimeColumn)
        - m_list->ColumnWidth(FrameListModel::kSummaryColumn) - barWidth - 2;
    // If the remainder is zero or negative, the data column keeps its width.
    if (width > 0)
        m_list->SetColumnWidth(FrameListModel::kDataColumn, width);
}

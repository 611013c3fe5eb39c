// Point windows and pages (see infownd.h). GUI thread only.
#include "host/views/infownd.h"

#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/pointdlgs.h"
#include "host/dialogs/ycdlgs.h"
#include "host/sink/callback.h"
#include "host/views/pointtexts.h"
#include "host/widgets/iconmenu.h"
#include "host/widgets/uitext.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

// The sequential toggling periods in ticks, by command.
struct SequentialPeriod {
    int command;
    int32_t ticks;
    const char* text;
};
// The order of this table sets the order of the sequential items in the telesignal menu;
// CommandText, contextMenuEvent and CYXInfoWnd::RunCommand all look commands up here.
const SequentialPeriod kSequentialPeriods[] = {
    {PointCommand::kSequential200Ms, 2, PointWndTexts::kEvery200Ms},
    {PointCommand::kSequential1S, 10, PointWndTexts::kEvery1S},
    {PointCommand::kSequential5S, 50, PointWndTexts::kEvery5S},
    {PointCommand::kSequential10S, 100, PointWndTexts::kEvery10S},
};

// The menu text for a command id. Both zero commands share one text, sequential commands take
// theirs from the table, and any other id gets an empty string.
const char* CommandText(int id)
{
    switch (id) {
    case PointCommand::kImportTable: return PointWndTexts::kImportTable;
    case PointCommand::kExportTable: return PointWndTexts::kExportTable;
    case PointCommand::kClearTable: return PointWndTexts::kClearTable;
    case PointCommand::kStartNumber: return PointWndTexts::kStartNumber;
    case PointCommand::kListStyle: return PointWndTexts::kListStyle;
    case PointCommand::kDetailsStyle: return PointWndTexts::kDetailsStyle;
    case PointCommand::kAssignNumbers: return PointWndTexts::kAssignNumbers;
    case PointCommand::kYcZero: return PointWndTexts::kZeroMenu;
    case PointCommand::kSimulate: return PointWndTexts::kSimulateMenu;
    case PointCommand::kAvalanche: return PointWndTexts::kAvalanche;
    case PointCommand::kYxZero: return PointWndTexts::kZeroMenu;
    case PointCommand::kProperties: return PointWndTexts::kPropertiesMenu;
    default: break;
    }
    for (const SequentialPeriod& period : kSequentialPeriods) {
        if (period.command == id)
            return period.text;
    }
    return "";
}

} // namespace

// The window starts in list style. Only the six table and style commands, plus select all, are
// routed through OnCommand; the kind-specific commands reach RunCommand through the context menu
// and the page's toolbar.
CInfoWnd::CInfoWnd(int32_t kind, QWidget* parent) : CListCtrlEx(parent), m_model(new CInfoModel(kind, this))
{
    SetOwnerModel(m_model);
    EnableAlternatingRows(false);
    EnableHeaderMenu(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setMouseTracking(true);
    SetListStyle(CInfoModel::kListStyle);
    for (int id : {PointCommand::kImportTable, PointCommand::kExportTable, PointCommand::kClearTable,
                   PointCommand::kStartNumber, PointCommand::kListStyle, PointCommand::kDetailsStyle})
        OnCommand(id, [this, id] { RunCommand(id); });
    OnCommand(PointCommand::kSelectAll, [this] { SelectAll(true); });
}

CInfoWnd::~CInfoWnd()
{
    // Generators are destroyed before the window stops listening to the sink.
    ClearGenerators();
    if (m_sink)
        m_sink->RemoveListener(this);
}

// The base window makes no generators, so HasGenerators stays false and the subclasses' RunCommand
// fall back to the shared commands.
void CInfoWnd::CreateGenerators(const void*) {}

void CInfoWnd::ClearGenerators()
{
    if (m_generators.empty())
        return;
    // The wait cursor appears only when there are generators to destroy.
    CWaitCursor wait;
    m_generators.clear();
}

int32_t CInfoWnd::ProtocolKind() const
{
    return m_protocolKind;
}

void CInfoWnd::MarkModified()
{
    // With no document only the Modified signal goes out.
    if (m_doc)
        m_doc->SetModifiedFlag(true);
    emit Modified();
}

void CInfoWnd::SetDocument(CVantrelDoc* doc)
{
    if (doc == nullptr) {
        DetachDocument();
        return;
    }
    // Attach resets m_doc to null, so the document has to be stored after the call.
    Attach(doc->GetProtocol(), doc->GetCallBack(), doc->GetProtocolKind(), doc);
    m_doc = doc;
}

void CInfoWnd::Attach(IProtocol* protocol, CallBack* sink, int32_t protocolKind, const void* owner)
{
    // Generators are rebuilt on every attach and made for the given owner.
    ClearGenerators();
    CreateGenerators(owner);
    // The old sink loses this listener before the new one gains it, so attaching again to the same
    // sink registers the two messages only once.
    if (m_sink)
        m_sink->RemoveListener(this);
    m_doc = nullptr;
    m_sink = sink;
    m_protocolKind = protocolKind;
    if (sink) {
        sink->AddListener(kMsgInfoChg, this);
        sink->AddListener(kMsgConfigChg, this);
    }
    m_model->SetProtocol(protocol);
    UpdateItemCount();
}

void CInfoWnd::DetachDocument()
{
    ClearGenerators();
    if (m_sink)
        m_sink->RemoveListener(this);
    m_sink = nullptr;
    m_doc = nullptr;
    m_protocolKind = 0;
    // The item count is not recomputed here; the model just loses its protocol.
    m_model->SetProtocol(nullptr);
}

void CInfoWnd::FitListColumns()
{
    // Fits only list style, whose point columns are 1 to kPointsPerRow after the number column.
    if (m_model->GetStyle() != CInfoModel::kListStyle || m_model->columnCount() <= CInfoModel::kPointsPerRow)
        return;
    // The width left beside the number column is split evenly over the point columns; the division
    // rounds down.
    const int width = (viewport()->width() - CInfoModel::kNumberColumnWidth) / CInfoModel::kPointsPerRow;
    // A width within one pixel of column 1's present width is ignored, so small resizes do not lay
    // the columns out again.
    if (width <= 0 || std::abs(width - ColumnWidth(1)) <= 1)
        return;
    // With updates off, all point columns are resized in one repaint.
    setUpdatesEnabled(false);
    for (int column = 1; column <= CInfoModel::kPointsPerRow; ++column)
        SetColumnWidth(column, width);
    setUpdatesEnabled(true);
}

void CInfoWnd::UpdateItemCount()
{
    // The columns are fitted before the model recounts its rows.
    FitListColumns();
    m_model->Recount();
    viewport()->update();
}

void CInfoWnd::SetListStyle(int style)
{
    setUpdatesEnabled(false);
    m_model->SetStyle(style);
    const std::vector<int>& widths = m_model->ColumnWidths();
    for (size_t column = 0; column < widths.size(); ++column)
        SetColumnWidth(int(column), widths[column]);
    setUpdatesEnabled(true);
    UpdateItemCount();
}

void CInfoWnd::UpdateDevice(IDevice* device)
{
    // A negative result means there is no header row to scroll to; otherwise the device's header
    // goes to the top of the view.
    const int header = m_model->ShowDeviceAlone(device);
    if (header >= 0)
        scrollTo(m_model->index(header, 0), QAbstractItemView::PositionAtTop);
    viewport()->update();
}

// Returns the points of the selected rows in row order. Header rows are skipped; details style has
// one point per row in column 0, list style up to kPointsPerRow per row. A set drops null and
// repeated points.
std::vector<IInfo*> CInfoWnd::SelectedPoints() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<IInfo*> points;
    std::set<IInfo*> seen;
    auto take = [&](IInfo* point) {
        if (point && seen.insert(point).second)
            points.push_back(point);
    };
    for (int row : rows) {
        if (m_model->IsHeaderRow(row))
            continue;
        if (m_model->GetStyle() == CInfoModel::kDetailsStyle) {
            take(m_model->GetInfoAt(row, 0));
            continue;
        }
        for (int column = 1; column <= CInfoModel::kPointsPerRow; ++column)
            take(m_model->GetInfoAt(row, column));
    }
    return points;
}

void CInfoWnd::OnSinkMessage(uint32_t message, CallBack* sink)
{
    // Messages from any sink other than the attached one are ignored.
    if (sink == nullptr || sink != m_sink)
        return;
    if (message == kMsgConfigChg) {
        UpdateItemCount();
        return;
    }
    if (message != kMsgInfoChg)
        return;
    InfoChangeRecord record;
    // Drains every queued change of this window's kind, so one message may repaint many points.
    while (sink->PopInfoChange(m_model->Kind(), record))
        m_model->PointChanged(record.device, record.number);
}

void CInfoWnd::OnEditInfo(IDevice*, IInfo*) {}

void CInfoWnd::OnSetInfo(IDevice*, IInfo*) {}

// A left double click on a header row toggles its device, and nothing else happens. A right double
// click on a header goes on like a point cell, so it opens a point only where GetInfoAt finds one.
void CInfoWnd::DoubleClickCell(int row, int column, bool right)
{
    if (row < 0)
        return;
    if (!right && m_model->IsHeaderRow(row)) {
        int header = 0;
        if (IDevice* device = m_model->FindDevice(row, &header))
            m_model->ToggleDevice(device);
        viewport()->update();
        return;
    }
    // The number column of list style holds no point.
    if (m_model->GetStyle() == CInfoModel::kListStyle && column == 0)
        return;
    IDevice* device = nullptr;
    // In details style the row's point sits in column 0, whatever column was clicked.
    IInfo* point = m_model->GetInfoAt(row, m_model->GetStyle() == CInfoModel::kListStyle ? column : 0, &device);
    if (point == nullptr)
        return;
    if (right)
        OnSetInfo(device, point);
    else
        OnEditInfo(device, point);
    setFocus();
}

void CInfoWnd::mouseMoveEvent(QMouseEvent* event)
{
    CListCtrlEx::mouseMoveEvent(event);
    if (m_model->GetStyle() != CInfoModel::kListStyle)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The hover frame follows only list-style point cells that hold a point; moving within the
    // same cell repaints nothing.
    if (!index.isValid() || index.column() < 1 || m_model->GetInfoAt(index.row(), index.column()) == nullptr
        || index == m_focusCell)
        return;
    // The previous cell is repainted to erase its dotted frame.
    if (m_focusCell.isValid())
        viewport()->update(visualRect(m_focusCell));
    m_focusCell = index;
    viewport()->update(visualRect(index));
}

// Builds the same view option a delegate would, icon and text included, so the style can say where
// the icon of column 0 goes.
QRect CInfoWnd::IconArea(int row) const
{
    const QModelIndex index = m_model->index(row, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    option.text = index.data(Qt::DisplayRole).toString();
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void CInfoWnd::paintEvent(QPaintEvent* event)
{
    CListCtrlEx::paintEvent(event);
    QPainter painter(viewport());
    if (m_model->GetStyle() == CInfoModel::kDetailsStyle) {
        // The point rows' icon area takes the row colour of the list's alternation.
        const int first = rowAt(0);
        const int bottom = rowAt(viewport()->height() - 1);
        const int last = bottom < 0 ? m_model->rowCount() - 1 : bottom;
        // A first row of -1 means the view shows no rows, and nothing is painted.
        for (int row = first; first >= 0 && row <= last; ++row) {
            if (!m_model->IsHeaderRow(row))
                painter.fillRect(IconArea(row), row % 2 == 0 ? QColor(Qt::white) : kOddRowColour);
        }
        return;
    }
    if (!m_focusCell.isValid())
        return;
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // The rectangle is shrunk by one pixel so its right and bottom lines fall inside the cell.
    painter.drawRect(visualRect(m_focusCell).adjusted(0, 0, -1, -1));
}

void CInfoWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Any double click clears the hover frame; mouseMoveEvent sets it again on the next move.
    m_focusCell = QModelIndex();
    const QModelIndex index = indexAt(event->position().toPoint());
    // Left and right double clicks are consumed here, even off any cell; other buttons go to the
    // base list.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        if (index.isValid())
            DoubleClickCell(index.row(), index.column(), event->button() == Qt::RightButton);
        event->accept();
        return;
    }
    CListCtrlEx::mouseDoubleClickEvent(event);
}

void CInfoWnd::resizeEvent(QResizeEvent* event)
{
    CListCtrlEx::resizeEvent(event);
    UpdateItemCount();
}

// Id 0 stands for a separator. Both styles are always offered; the table commands come only on
// column 0 of a header row.
std::vector<int> CInfoWnd::MenuCommands(int row, int column) const
{
    std::vector<int> ids = {PointCommand::kListStyle, PointCommand::kDetailsStyle};
    if (row >= 0 && column == 0 && m_model->IsHeaderRow(row)) {
        ids.push_back(0);
        for (int id : {PointCommand::kImportTable, PointCommand::kExportTable, PointCommand::kClearTable,
                       PointCommand::kStartNumber})
            ids.push_back(id);
    }
    return ids;
}

void CInfoWnd::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // Without a protocol no menu opens.
    if (m_model->Protocol() == nullptr)
        return;
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    // A point cell of list style opens no menu.
    if (index.isValid() && m_model->GetStyle() == CInfoModel::kListStyle && index.column() != 0)
        return;
    if (index.isValid()) {
        // The clicked row becomes current without changing the selection, and is selected only if
        // it was not already, so a right click inside a multi-selection keeps it.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (!selectionModel()->isRowSelected(index.row(), {}))
            selectRow(index.row());
    }
    CIconMenu menu(this);
    QMenu* sequential = nullptr;
    for (int id : MenuCommands(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1)) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        // Sequential commands go into one submenu, made at the first of them.
        const bool inSubmenu = std::any_of(std::begin(kSequentialPeriods), std::end(kSequentialPeriods),
                                           [id](const SequentialPeriod& period) { return period.command == id; });
        if (inSubmenu) {
            if (sequential == nullptr)
                sequential = menu.addMenu(Text(PointWndTexts::kSequential));
            sequential->addAction(Text(CommandText(id)))->setData(id);
            continue;
        }
        QAction* action = menu.AppendItem(id, Text(CommandText(id)));
        if (id == PointCommand::kListStyle || id == PointCommand::kDetailsStyle) {
            action->setCheckable(true);
            // The style item that matches the model's style is the checked one.
            action->setChecked((id == PointCommand::kDetailsStyle) == (m_model->GetStyle() == CInfoModel::kDetailsStyle));
        }
    }
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen && chosen->data().isValid())
        RunCommand(chosen->data().toInt());
}

bool CInfoWnd::RunCommand(int id)
{
    const QModelIndex current = currentIndex();
    // Commands act only when the current row is also selected.
    const bool focused = current.isValid() && selectionModel()->isRowSelected(current.row(), {});
    int header = -1;
    IDevice* device = focused ? m_model->FindDevice(current.row(), &header) : nullptr;
    // onHeader is true only when the current row is its device's header row.
    const bool onHeader = device != nullptr && header == current.row();
    switch (id) {
    case PointCommand::kListStyle:
        SetListStyle(CInfoModel::kListStyle);
        return true;
    case PointCommand::kDetailsStyle:
        SetListStyle(CInfoModel::kDetailsStyle);
        return true;
    case PointCommand::kImportTable:
        if (focused)
            emit ImportTableRequested(onHeader ? device : nullptr, m_model->Kind());
        return true;
    case PointCommand::kExportTable:
        return true;
    case PointCommand::kClearTable:
        if (onHeader)
            ClearNames(device);
        return true;
    case PointCommand::kStartNumber:
        if (onHeader)
            SetStartNumber(device);
        return true;
    default:
        return false;
    }
}

void CInfoWnd::ClearNames(IDevice* device)
{
    IInfoMgr* manager = m_model->ManagerOf(device);
    if (manager == nullptr)
        return;
    // Stops at the first index for which GetInfo returns null.
    for (int32_t i = 0; IInfo* point = manager->GetInfo(i); ++i)
        point->SetName("");
    viewport()->update();
}

void CInfoWnd::SetStartNumber(IDevice* device)
{
    IInfoMgr* manager = m_model->ManagerOf(device);
    if (manager == nullptr)
        return;
    CPointStartDlg dialog(manager->GetStartAddress(), this);
    // Cancelling leaves the start address as it was.
    if (dialog.exec() != QDialog::Accepted)
        return;
    manager->SetStartAddress(dialog.Start());
    // Recounting redraws the rows with numbers from the new start address.
    UpdateItemCount();
}

// Telemetry.

CYCInfoWnd::CYCInfoWnd(QWidget* parent) : CInfoWnd(kInfoYc, parent) {}

void CYCInfoWnd::CreateGenerators(const void* owner)
{
    m_line = AddGenerator<CLineInfoNode>(owner);
    m_random = AddGenerator<CRandInfoNode>(owner);
    m_sine = AddGenerator<CSinInfoNode>(owner);
    m_numbers = AddGenerator<CPtValInfoNode>(owner);
    m_zero = AddGenerator<CYCZeroInfoNode>(owner);
}

// Removes the points from the line, random and sine generators, so fixed values or zeroing are not
// overwritten by a curve still driving them.
void CYCInfoWnd::TakeOffCurves(const std::vector<IInfo*>& points)
{
    for (IInfo* point : points) {
        m_line->RemoveNode(point);
        m_random->RemoveNode(point);
        m_sine->RemoveNode(point);
    }
}

void CYCInfoWnd::OpenSimulation(const std::vector<IInfo*>& points)
{
    if (!HasGenerators())
        return;
    CYCDlg dialog(m_line, m_random, m_sine, this);
    for (IInfo* point : points)
        dialog.AddInfo(point);
    dialog.exec();
}

void CYCInfoWnd::OpenSettings(const std::vector<IInfo*>& points)
{
    // Slave projects get CSlaveYCDlg; all other kinds get CYCSetDlg.
    std::unique_ptr<CYCSetDlg> dialog = ProtocolKind() == kProtocolSlave ? std::make_unique<CSlaveYCDlg>(this)
                                                                         : std::make_unique<CYCSetDlg>(this);
    for (IInfo* point : points)
        dialog->AddInfo(point);
    if (dialog->exec() == QDialog::Accepted)
        MarkModified();
}

void CYCInfoWnd::OnEditInfo(IDevice* device, IInfo* point)
{
    // In a slave project a double click simulates the point; in any other it opens the point's
    // properties.
    if (ProtocolKind() == kProtocolSlave)
        OpenSimulation({point});
    else
        OnSetInfo(device, point);
}

void CYCInfoWnd::OnSetInfo(IDevice*, IInfo* point)
{
    OpenSettings({point});
}

std::vector<int> CYCInfoWnd::MenuCommands(int row, int column) const
{
    std::vector<int> ids = CInfoWnd::MenuCommands(row, column);
    // The kind-specific commands follow only on column 0 cells.
    if (row >= 0 && column == 0) {
        if (ProtocolKind() == kProtocolSlave) {
            for (int id : {0, PointCommand::kAssignNumbers, PointCommand::kYcZero, PointCommand::kSimulate})
                ids.push_back(id);
        }
        ids.push_back(0);
        ids.push_back(PointCommand::kProperties);
    }
    return ids;
}

bool CYCInfoWnd::RunCommand(int id)
{
    // With no generators every command goes to the shared handling.
    if (!HasGenerators())
        return CInfoWnd::RunCommand(id);
    const std::vector<IInfo*> points = SelectedPoints();
    switch (id) {
    case PointCommand::kAssignNumbers:
        TakeOffCurves(points);
        m_numbers->AddNode(CPtValInfoNode(0, points));
        return true;
    case PointCommand::kYcZero:
        TakeOffCurves(points);
        m_zero->AddNode(CYCZeroInfoNode(0, points));
        return true;
    case PointCommand::kSimulate:
        // The simulation and properties dialogs open only when a row is selected.
        if (!selectionModel()->selectedRows().isEmpty())
            OpenSimulation(points);
        return true;
    case PointCommand::kProperties:
        if (!selectionModel()->selectedRows().isEmpty())
            OpenSettings(points);
        return true;
    default:
        return CInfoWnd::RunCommand(id);
    }
}

// Telesignal.

CYXInfoWnd::CYXInfoWnd(QWidget* parent) : CInfoWnd(kInfoYx, parent) {}

void CYXInfoWnd::CreateGenerators(const void* owner)
{
    m_order = AddGenerator<COrderInfoNode>(owner);
    m_avalanche = AddGenerator<CSnowSlipInfoNode>(owner);
    m_zero = AddGenerator<CZeroInfoNode>(owner);
}

void CYXInfoWnd::OnEditInfo(IDevice* device, IInfo* point)
{
    // Outside slave projects a double click opens the properties.
    if (ProtocolKind() != kProtocolSlave) {
        OnSetInfo(device, point);
        return;
    }
    int32_t state = 0;
    // A value of 1 becomes 0 and any other becomes 1; when the read fails, state stays 0 and the
    // point is set to 1.
    point->GetValue().ToInt32(state);
    const Variant value = Variant::FromInt(state == 1 ? 0 : 1);
    point->SetValue(&value);
}

void CYXInfoWnd::OnSetInfo(IDevice*, IInfo* point)
{
    OpenSettings({point});
}

void CYXInfoWnd::OpenSettings(const std::vector<IInfo*>& points)
{
    CYXSetDlg dialog(this);
    for (IInfo* point : points)
        dialog.AddInfo(point);
    if (dialog.exec() == QDialog::Accepted)
        MarkModified();
}

std::vector<int> CYXInfoWnd::MenuCommands(int row, int column) const
{
    std::vector<int> ids = CInfoWnd::MenuCommands(row, column);
    if (row >= 0 && column == 0) {
        if (ProtocolKind() == kProtocolSlave) {
            ids.push_back(0);
            ids.push_back(PointCommand::kAvalanche);
            for (const SequentialPeriod& period : kSequentialPeriods)
                ids.push_back(period.command);
            ids.push_back(PointCommand::kYxZero);
        }
        ids.push_back(0);
        ids.push_back(PointCommand::kProperties);
    }
    return ids;
}

bool CYXInfoWnd::RunCommand(int id)
{
    if (!HasGenerators())
        return CInfoWnd::RunCommand(id);
    const std::vector<IInfo*> points = SelectedPoints();
    // A sequential command toggles the selected points with the period in ticks from the table.
    for (const SequentialPeriod& period : kSequentialPeriods) {
        if (period.command == id) {
            m_order->AddNode(COrderInfoNode(period.ticks, points));
            return true;
        }
    }
    switch (id) {
    case PointCommand::kAvalanche:
        m_avalanche->AddNode(CSnowSlipInfoNode(0, points));
        return true;
    case PointCommand::kYxZero:
        // Zeroing first empties the toggling and avalanche generators for all points, not just the
        // selected ones.
        m_order->Clear();
        m_avalanche->Clear();
        m_zero->AddNode(CZeroInfoNode(0, points));
        return true;
    case PointCommand::kProperties:
        if (!selectionModel()->selectedRows().isEmpty())
            OpenSettings(points);
        return true;
    default:
        return CInfoWnd::RunCommand(id);
    }
}

// Telecontrol.

CYKInfoWnd::CYKInfoWnd(QWidget* parent) : CInfoWnd(kInfoYk, parent)
{
    // Repaints every kRepaintMs whether or not the sink reports a change.
    m_repaint.setInterval(kRepaintMs);
    connect(&m_repaint, &QTimer::timeout, this, [this] { viewport()->update(); });
    m_repaint.start();
}

void CYKInfoWnd::OnEditInfo(IDevice*, IInfo* point)
{
    // Telecontrol runs only in master projects; other kinds ignore the double click.
    if (ProtocolKind() != kProtocolMaster)
        return;
    CYKDlg dialog(point, this);
    dialog.exec();
    viewport()->update();
}

// Pages.

CInfoWndBar::CInfoWndBar(int32_t kind, QWidget* parent) : QWidget(parent), m_toolBar(new QToolBar(this))
{
    // Any kind other than telemetry or telesignal gets the telecontrol window.
    switch (kind) {
    case kInfoYc:
        m_window = new CYCInfoWnd(this);
        break;
    case kInfoYx:
        m_window = new CYXInfoWnd(this);
        break;
    default:
        m_window = new CYKInfoWnd(this);
        break;
    }
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    AddButton(PointCommand::kImportTable, PointWndTexts::kImportTable);
    AddButton(PointCommand::kExportTable, PointWndTexts::kExportTable);
    AddButton(PointCommand::kClearTable, PointWndTexts::kClearTable);
    m_toolBar->addSeparator();
    if (kind == kInfoYc) {
        AddButton(PointCommand::kYcZero, PointWndTexts::kZeroAll);
        AddButton(PointCommand::kAssignNumbers, PointWndTexts::kAssignNumbers);
        AddButton(PointCommand::kSimulate, PointWndTexts::kSimulate);
        m_toolBar->addSeparator();
    } else if (kind == kInfoYx) {
        AddButton(PointCommand::kYxZero, PointWndTexts::kZeroAll);
        AddButton(PointCommand::kAvalanche, PointWndTexts::kAvalanche);
        m_toolBar->addSeparator();
    }
    AddButton(PointCommand::kShowTips, PointWndTexts::kShowTips);
    // The tips button is checkable; UpdateTipsButton keeps its check in step with the model.
    m_actions[PointCommand::kShowTips]->setCheckable(true);
    // The style button shows the active style and opens the style menu.
    auto* styles = new QMenu(this);
    styles->addAction(Text(PointWndTexts::kListStyle), this, [this] { SetListStyle(CInfoModel::kListStyle); });
    styles->addAction(Text(PointWndTexts::kDetailsStyle), this, [this] { SetListStyle(CInfoModel::kDetailsStyle); });
    m_styleButton = new QToolButton(m_toolBar);
    m_styleButton->setMenu(styles);
    m_styleButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_styleButton->setToolTip(Text(PointWndTexts::kStyleMenu));
    // Clicking the button's main part always picks list style; details style is only in its menu.
    connect(m_styleButton, &QToolButton::clicked, this, [this] { SetListStyle(CInfoModel::kListStyle); });
    m_actions[PointCommand::kStyleButton] = m_toolBar->addWidget(m_styleButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_window);
    setFocusProxy(m_window);
    // Goes through the page's SetListStyle so the button text and tips button match the window
    // from the start.
    SetListStyle(CInfoModel::kListStyle);
}

QAction* CInfoWndBar::Action(int id) const
{
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

void CInfoWndBar::AddButton(int id, const char* text)
{
    QAction* action = m_toolBar->addAction(Text(text));
    action->setToolTip(Text(text));
    m_actions[id] = action;
    if (id == PointCommand::kShowTips) {
        // The tips button flips the model's tips flag directly instead of going through
        // RunCommand.
        connect(action, &QAction::triggered, this, [this] {
            m_window->Model()->SetShowTips(!m_window->Model()->ShowTips());
            UpdateTipsButton();
        });
        return;
    }
    // Every other button calls the window's virtual RunCommand, so kind-specific buttons reach the
    // subclass.
    connect(action, &QAction::triggered, this, [this, id] { m_window->RunCommand(id); });
}

void CInfoWndBar::UpdateTipsButton()
{
    QAction* tips = Action(PointCommand::kShowTips);
    const bool list = m_window->Model()->GetStyle() == CInfoModel::kListStyle;
    // Tips are offered only in list style; in details style the button is disabled and unchecked.
    tips->setEnabled(list);
    tips->setChecked(list && m_window->Model()->ShowTips());
}

void CInfoWndBar::SetListStyle(int style)
{
    m_window->SetListStyle(style);
    m_styleButton->setText(Text(style == CInfoModel::kListStyle ? PointWndTexts::kListStyle
                                                                : PointWndTexts::kDetailsStyle));
    UpdateTipsButton();
}

void CInfoWndBar::SetDocument(CVantrelDoc* doc)
{
    m_window->SetDocument(doc);
    // Buttons are removed only for documents that are not slave projects; with no document, or a
    // slave document, they stay.
    if (doc == nullptr || doc->GetProtocolKind() == kProtocolSlave)
        return;
    for (int id : {PointCommand::kSimulate, PointCommand::kYcZero, PointCommand::kAssignNumbers,
                   PointCommand::kYxZero, PointCommand::kAvalanche}) {
        const auto found = m_actions.find(id);
        if (found == m_actions.end())
            continue;
        m_toolBar->removeAction(found->second);
        // Erased ids are skipped on a later call, so no action is removed twice.
        m_actions.erase(found);
    }
}

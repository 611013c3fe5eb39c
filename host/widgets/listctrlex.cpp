// Owner-data model and list control base (see listctrlex.h). GUI thread only.
#include "host/widgets/listctrlex.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace {

// Command ids of the header's column menu: the high half marks the menu, the low half
// names the column.
constexpr int kColumnMenuBase = 0x7D000000;
// Masking the menu data with the low 16 bits recovers the column, e.g. base + 3 gives column 3.
constexpr int kColumnMenuMask = 0xFFFF;

} // namespace

// Paints each cell over its row background; the list's hooks may supply a font or draw
// the cell themselves.
class CListCtrlEx::TDelegate : public QStyledItemDelegate {
public:
    explicit TDelegate(CListCtrlEx* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The row colour is filled first, so it shows under cells drawn by DrawCell as well as
        // under the default drawing.
        painter->fillRect(option.rect, m_list->RowBackground(index.row(), selected));
        if (m_list->DrawCell(painter, option, index))
            return;
        QStyleOptionViewItem plain(option);
        // Selected and focus states are cleared so the style does not paint its own highlight over
        // RowBackground's colour.
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (auto font = m_list->CellFont(index.row(), index.column()))
            plain.font = *font;
        QStyledItemDelegate::paint(painter, plain, index);
    }

private:
    CListCtrlEx* m_list;
};

const QColor CListCtrlEx::kOddRowColour(220, 232, 232);
const QColor CListCtrlEx::kSelectedRowColour(222, 222, 222);

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new TDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are fixed at the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The custom-menu request comes in header coordinates and is mapped to the screen for the
    // menu; with the header menu disabled nothing is shown.
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (m_headerMenu)
            ShowColumnMenu(horizontalHeader()->mapToGlobal(pos));
    });
    connect(header, &QHeaderView::sectionMoved, this, &CListCtrlEx::OnSectionMoved);
    connect(header, &QHeaderView::sectionResized, this, &CListCtrlEx::OnSectionResized);
}

void CListCtrlEx::SetOwnerModel(COwnerDataModel* model)
{
    m_model = model;
    setModel(model);
}

bool CListCtrlEx::InsertColumn(int index, const QString& header, int width)
{
    if (!m_model || !m_model->InsertColumn(index, header))
        return false;
    std::map<int, ColumnState> shifted;
    // Column states at or right of the new index move up by one: states of {0,1,2} with an insert
    // at 1 become {0,2,3}, and the new column takes 1.
    for (const auto& [column, state] : m_columns)
        shifted[column >= index ? column + 1 : column] = state;
    shifted[index] = ColumnState{true, width};
    m_columns = std::move(shifted);
    // The flag makes OnSectionResized ignore the resize this method causes itself.
    m_resizing = true;
    horizontalHeader()->resizeSection(index, width);
    m_resizing = false;
    return true;
}

bool CListCtrlEx::DeleteColumn(int index)
{
    if (!m_model || !m_model->DeleteColumn(index))
        return false;
    std::map<int, ColumnState> shifted;
    for (const auto& [column, state] : m_columns) {
        // The deleted column's state is dropped and states to its right move down by one.
        if (column != index)
            shifted[column > index ? column - 1 : column] = state;
    }
    m_columns = std::move(shifted);
    return true;
}

bool CListCtrlEx::SetColumnWidth(int column, int width)
{
    if (!IsColumnVisible(column) || !m_model || column >= m_model->columnCount())
        return false;
    // A negative width is raised to 0.
    horizontalHeader()->resizeSection(column, std::max(width, 0));
    return true;
}

int CListCtrlEx::ColumnWidth(int column) const
{
    return horizontalHeader()->sectionSize(column);
}

bool CListCtrlEx::IsColumnVisible(int column) const
{
    auto it = m_columns.find(column);
    // A column with no recorded state counts as visible.
    return it == m_columns.end() || it->second.visible;
}

void CListCtrlEx::ToggleColumn(int column)
{
    auto it = m_columns.find(column);
    // Only columns with a recorded state, those added through InsertColumn, can be toggled.
    if (it == m_columns.end())
        return;
    ColumnState& state = it->second;
    QHeaderView* header = horizontalHeader();
    m_resizing = true;
    if (state.visible) {
        // Hiding saves the current width and fixes the section so it cannot be dragged open;
        // showing makes it resizable again before restoring the saved width.
        state.savedWidth = header->sectionSize(column);
        header->resizeSection(column, 0);
        state.visible = false;
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    } else {
        state.visible = true;
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, state.savedWidth);
    }
    m_resizing = false;
}

void CListCtrlEx::ShowColumnMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    // Menu entries follow the key order of the state map, which is logical column order, not
    // display order.
    for (const auto& [column, state] : m_columns) {
        QAction* action = menu.addAction(m_model ? m_model->ColumnHeader(column) : QString());
        action->setCheckable(true);
        action->setChecked(state.visible);
        action->setData(kColumnMenuBase + column);
    }
    QAction* chosen = menu.exec(globalPos);
    if (chosen)
        ToggleColumn(chosen->data().toInt() & kColumnMenuMask);
}

void CListCtrlEx::EnableAlternatingRows(bool enabled)
{
    m_alternating = enabled;
    viewport()->update();
}

void CListCtrlEx::SelectAll(bool select)
{
    if (select)
        selectAll();
    else
        clearSelection();
}

bool CListCtrlEx::GetCellRect(int row, int column, QRect& rect) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount() || column < 0
        || column >= m_model->columnCount())
        return false;
    rect = visualRect(m_model->index(row, column));
    return true;
}

QColor CListCtrlEx::RowBackground(int row, bool selected) const
{
    if (selected)
        return kSelectedRowColour;
    // Rows 1, 3, 5 and so on are the odd rows that get the tint.
    if (m_alternating && row % 2 == 1)
        return kOddRowColour;
    return palette().color(QPalette::Base);
}

int CListCtrlEx::ClampDropPosition(const std::vector<bool>& visibleByPosition, int newPosition)
{
    // With visibility {false, false, true, true}, position 1 is raised to 2; when no column is
    // visible the position is returned unchanged.
    const auto first = std::find(visibleByPosition.begin(), visibleByPosition.end(), true);
    if (first == visibleByPosition.end())
        return newPosition;
    return std::max(newPosition, static_cast<int>(first - visibleByPosition.begin()));
}

bool CListCtrlEx::DrawCell(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return false;
}

std::optional<QFont> CListCtrlEx::CellFont(int, int) const
{
    return std::nullopt;
}

void CListCtrlEx::OnSectionMoved(int logical, int oldVisual, int newVisual)
{
    // The move made below emits sectionMoved again; the flag stops that call from clamping a
    // second time.
    if (m_movingSection)
        return;
    // The order before the drop decides where the first visible column stood.
    QHeaderView* header = horizontalHeader();
    std::vector<int> order;
    for (int position = 0; position < header->count(); ++position)
        order.push_back(header->logicalIndex(position));
    // The header has already moved the section, so it is taken out at its new place and put back
    // at its old one to rebuild the order before the drop.
    order.erase(order.begin() + newVisual);
    order.insert(order.begin() + oldVisual, logical);
    std::vector<bool> visible;
    for (int column : order)
        visible.push_back(IsColumnVisible(column));
    const int clamped = ClampDropPosition(visible, newVisual);
    if (clamped != newVisual) {
        m_movingSection = true;
        // The column is moved on to the first visible position, so hidden columns stay ahead of it
        // at the left.
        header->moveSection(newVisual, clamped);
        m_movingSection = false;
    }
}

void CListCtrlEx::OnSectionResized(int logical, int, int newSize)
{
    // A hidden column keeps width 0 whatever drags its divider.
    if (m_resizing || IsColumnVisible(logical) || newSize == 0)
        return;
    // A hidden column resized to any non-zero width is set back to 0; the flag keeps this resize
    // from coming back in here.
    m_resizing = true;
    horizontalHeader()->resizeSection(logical, 0);
    m_resizing = false;
}

// Tree control base (see treectrlex.h). GUI thread only.
#include "host/widgets/treectrlex.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

// Draws an item with its record's colour and font unless it is selected.
class CTreeCtrlEx::TDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to the tree, so the tree deletes it, and it uses the tree to look
    // up item records.
    explicit TDelegate(CTreeCtrlEx* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Selected items keep the style's look; the record's colour and font apply only when
        // unselected.
        if (option->state & QStyle::State_Selected)
            return;
        const CustomItemParam* param = m_tree->FindCustomItemParam(m_tree->itemFromIndex(index));
        if (!param)
            return;
        if (param->font) {
            // Replacing the font would drop the bold set by the item's own font role, so bold is
            // put back.
            const bool bold = option->font.bold();
            option->font = *param->font;
            if (bold)
                option->font.setBold(true);
        }
        if (param->colour)
            option->palette.setColor(QPalette::Text, *param->colour);
    }

private:
    CTreeCtrlEx* m_tree;
};

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new TDelegate(this));
    setHeaderHidden(true);
    // Mouse tracking delivers mouseMoveEvent without a pressed button, which the per-item cursor
    // needs.
    setMouseTracking(true);
    // Editing starts only from the edit key, not from clicks or double-clicks.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    connect(this, &QTreeWidget::itemExpanded, this, &CTreeCtrlEx::OnExpanded);
}

CTreeCtrlEx::~CTreeCtrlEx() = default;

CustomItemParam& CTreeCtrlEx::GetCustomItemParam(QTreeWidgetItem* item)
{
    // operator[] default-constructs a record on first request. Map nodes do not move, so the
    // reference stays valid until the item's record is erased.
    return m_params[item];
}

const CustomItemParam* CTreeCtrlEx::FindCustomItemParam(const QTreeWidgetItem* item) const
{
    auto it = m_params.find(item);
    // Never creates a record; items without one give null.
    return it == m_params.end() ? nullptr : &it->second;
}

void CTreeCtrlEx::ExpandAll(QTreeWidgetItem* item, ExpandCode code)
{
    if (item) {
        // With kToggle each item flips on its own state. For example, an expanded parent with a
        // collapsed child ends up collapsed with the child expanded.
        const bool expand = code == kExpand || (code == kToggle && !item->isExpanded());
        item->setExpanded(expand);
        for (int i = 0; i < item->childCount(); ++i)
            ExpandAll(item->child(i), code);
    }
    // Also reached when item is null.
    if (QTreeWidgetItem* current = currentItem())
        scrollToItem(current);
}

void CTreeCtrlEx::DeleteChildren(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The last child is removed each round, so the remaining children keep their indexes; going
    // through DeleteItem releases their records.
    while (item->childCount() > 0)
        DeleteItem(item->child(item->childCount() - 1));
}

bool CTreeCtrlEx::IsDescendant(const QTreeWidgetItem* item, const QTreeWidgetItem* root)
{
    if (!item || !root)
        return false;
    // The walk starts from the parent, so item equal to root gives false.
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
        if (up == root)
            return true;
    }
    return false;
}

int CTreeCtrlEx::CountChildren(const QTreeWidgetItem* item)
{
    return item ? item->childCount() : 0;
}

void CTreeCtrlEx::DeleteItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Records are keyed by item address, so they are erased before delete; a new item reusing the
    // address would otherwise inherit a stale record. The whole subtree goes, since deleting an
    // item deletes its children.
    ForgetSubtree(item);
    delete item;
}

void CTreeCtrlEx::DeleteAllItems()
{
    // Records are cleared together with the items, for the same reason.
    m_params.clear();
    clear();
}

void CTreeCtrlEx::ForgetSubtree(const QTreeWidgetItem* item)
{
    // Erasing a key with no record does nothing.
    m_params.erase(item);
    for (int i = 0; i < item->childCount(); ++i)
        ForgetSubtree(item->child(i));
}

void CTreeCtrlEx::mousePressEvent(QMouseEvent* event)
{
    // Focus is taken on every click, so the edit key reaches the tree afterwards.
    setFocus(Qt::MouseFocusReason);
    QTreeWidgetItem* hit = itemAt(event->position().toPoint());
    // A right click makes the hit item current before the base handling, so a context menu raised
    // afterwards finds it current.
    if (hit && event->button() == Qt::RightButton)
        setCurrentItem(hit);
    QTreeWidget::mousePressEvent(event);
}

void CTreeCtrlEx::mouseMoveEvent(QMouseEvent* event)
{
    QTreeWidgetItem* hit = itemAt(event->position().toPoint());
    const CustomItemParam* param = hit ? FindCustomItemParam(hit) : nullptr;
    // Without a hovered item or a cursor in its record, the viewport falls back to its default
    // cursor.
    if (param && param->cursor)
        viewport()->setCursor(*param->cursor);
    else
        viewport()->unsetCursor();
    QTreeWidget::mouseMoveEvent(event);
}

void CTreeCtrlEx::OnExpanded(QTreeWidgetItem* item)
{
    // Show the new children as far as the expanded item stays at the top.
    if (item->childCount() > 0) {
        // The last child is scrolled into view first. EnsureVisible on the item then brings it
        // back if that scroll pushed it off the top, so with too many children the lower ones stay
        // cut off.
        scrollToItem(item->child(item->childCount() - 1));
        scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

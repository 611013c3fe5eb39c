// The host's tree control: single items may carry their own text colour, font and
// mouse cursor; a right click selects the item under the mouse; F2 edits the label of
// an editable item (a click elsewhere commits, Escape cancels); whole-subtree
// operations. GUI thread only.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <optional>

// Something a tree item owns and releases with its record.
class CItemObject {
public:
    virtual ~CItemObject() = default;
};

// Per-item look: colour (none: the tree's), font (none: the tree's), cursor (none: the
// arrow) and an attached object owned by the record.
struct CustomItemParam {
    std::optional<QColor> colour;
    std::optional<QFont> font;
    std::optional<QCursor> cursor;
    std::unique_ptr<CItemObject> object;
};

class CTreeCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeCtrlEx(QWidget* parent);
    ~CTreeCtrlEx() override;

    // The item's record, created on first request. Repaint the item after changing it.
    CustomItemParam& GetCustomItemParam(QTreeWidgetItem* item);
    const CustomItemParam* FindCustomItemParam(const QTreeWidgetItem* item) const;

    enum ExpandCode { kExpand, kCollapse, kToggle };
    // Applies the code to the item and every descendant; then scrolls the current item
    // into view. Without an item only the scrolling happens.
    void ExpandAll(QTreeWidgetItem* item, ExpandCode code);
    void DeleteChildren(QTreeWidgetItem* item);
    // Whether item lies below root (root itself not counted).
    static bool IsDescendant(const QTreeWidgetItem* item, const QTreeWidgetItem* root);
    static int CountChildren(const QTreeWidgetItem* item);
    // Deletes one item with its subtree and releases their records.
    void DeleteItem(QTreeWidgetItem* item);
    void DeleteAllItems();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    class TDelegate;
    void ForgetSubtree(const QTreeWidgetItem* item);
    void OnExpanded(QTreeWidgetItem* item);

    std::map<const QTreeWidgetItem*, CustomItemParam> m_params;
};

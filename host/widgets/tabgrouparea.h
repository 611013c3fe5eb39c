// The area of the main window that shows the project windows as tab groups: a splitter
// of tab widgets (one group at first; the tab context menu opens a new horizontal or
// vertical group and moves a window between neighbouring groups). Tabs carry their
// window's icon, text and a tooltip asked of the window when shown; they can be moved
// within a group and closed. With no window open the area paints the background the
// main window gives it. A window can also float as a window of its own and dock back.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class CMDIChildFrame;
class QSplitter;
class QTabWidget;

class CTabGroupArea : public QWidget {
    Q_OBJECT
public:
    // Bits of the tab context menu's allowed items.
    enum MenuMask {
        kAllowNewVertical = 0x1,
        kAllowNewHorizontal = 0x2,
        kAllowMovePrevious = 0x4,
        kAllowMoveNext = 0x8,
        kAllowFloat = 0x10,
    };

    explicit CTabGroupArea(QWidget* parent);
    // Lets the windows go while the area's own state still exists.
    ~CTabGroupArea() override;

    void SetBackgroundPainter(std::function<void(QPainter&, const QRect&)> painter);

    // Adds a window as a new tab of the active group and activates it.
    void AddPage(CMDIChildFrame* page);
    void ActivatePage(CMDIChildFrame* page);
    CMDIChildFrame* ActivePage() const;
    // Every window in group and tab order, floating ones last.
    std::vector<CMDIChildFrame*> Pages() const;
    int GroupCount() const;
    int GroupOf(const CMDIChildFrame* page) const;
    Qt::Orientation GroupOrientation() const;
    QTabWidget* Group(int index) const;

    // Refreshes a window's tab text and icon.
    void UpdatePage(CMDIChildFrame* page);

    int AllowedMenuItems(const CMDIChildFrame* page) const;
    // horizontal: the groups are stacked one above the other.
    bool NewGroup(CMDIChildFrame* page, bool horizontal);
    bool MoveToGroup(CMDIChildFrame* page, bool next);
    // Floats a docked window or docks a floating one back into the first group.
    void ToggleFloating(CMDIChildFrame* page);
    bool IsFloating(const CMDIChildFrame* page) const;
    // Closes the window (asking it first when ask is set) and deletes it at once, so
    // that a project window lets go of its document before it is gone. False when it
    // stays open.
    static bool ClosePage(CMDIChildFrame* page, bool ask = true);

signals:
    void ActivePageChanged(CMDIChildFrame* page);
    void TabContextMenuRequested(CMDIChildFrame* page, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTabWidget* NewTabWidget(int index);
    void InsertIntoGroup(QTabWidget* group, CMDIChildFrame* page);
    void RemoveEmptyGroups();
    void SetActive(CMDIChildFrame* page);
    void OnPageGone(CMDIChildFrame* page);

    QSplitter* m_splitter;
    std::function<void(QPainter&, const QRect&)> m_background;
    QPointer<CMDIChildFrame> m_active;
    std::vector<QPointer<CMDIChildFrame>> m_floating;
};

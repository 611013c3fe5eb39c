// Tab-group area of the main window (see tabgrouparea.h). GUI thread only.
#include "host/widgets/tabgrouparea.h"

#include "host/widgets/mdiframes.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

CTabGroupArea::CTabGroupArea(QWidget* parent) : QWidget(parent), m_splitter(new QSplitter(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->hide();
    // Walks up from the newly focused widget to the nearest page, docked or floating. Focus moving
    // to a widget outside any page leaves the active page unchanged.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* w = now; w; w = w->parentWidget()) {
            if (auto* page = qobject_cast<CMDIChildFrame*>(w)) {
                SetActive(page);
                return;
            }
        }
    });
}

// The connections to the application and to the pages are cut first, so that signals raised while
// the groups and pages are destroyed do not reach this partly destroyed area. Deleting the
// splitter destroys the groups and the docked pages in them.
CTabGroupArea::~CTabGroupArea()
{
    disconnect(qApp, nullptr, this, nullptr);
    for (CMDIChildFrame* page : Pages())
        disconnect(page, nullptr, this, nullptr);
    m_active = nullptr;
    delete m_splitter;
}

void CTabGroupArea::SetBackgroundPainter(std::function<void(QPainter&, const QRect&)> painter)
{
    m_background = std::move(painter);
    update();
}

// The page joins the active page's group. If the active page is floating or there is none, it
// joins the first group, and if no group exists one is created.
void CTabGroupArea::AddPage(CMDIChildFrame* page)
{
    QTabWidget* group = nullptr;
    const int active = GroupOf(m_active);
    if (active >= 0)
        group = Group(active);
    else if (GroupCount() > 0)
        group = Group(0);
    else
        group = NewTabWidget(0);
    InsertIntoGroup(group, page);
    connect(page, &CMDIChildFrame::Gone, this, &CTabGroupArea::OnPageGone);
    connect(page, &CMDIChildFrame::TabChanged, this, [this, page] { UpdatePage(page); });
    ActivatePage(page);
}

// For a docked page, setCurrentWidget also fires currentChanged; the repeated SetActive is then a
// no-op because the page is already active.
void CTabGroupArea::ActivatePage(CMDIChildFrame* page)
{
    if (!page)
        return;
    const int group = GroupOf(page);
    if (group >= 0)
        Group(group)->setCurrentWidget(page);
    else
        page->activateWindow();
    SetActive(page);
}

CMDIChildFrame* CTabGroupArea::ActivePage() const
{
    return m_active;
}

// Docked pages come first, group by group in tab order, then the floating pages that still exist.
std::vector<CMDIChildFrame*> CTabGroupArea::Pages() const
{
    std::vector<CMDIChildFrame*> pages;
    for (int g = 0; g < GroupCount(); ++g) {
        QTabWidget* group = Group(g);
        for (int i = 0; i < group->count(); ++i) {
            if (auto* page = qobject_cast<CMDIChildFrame*>(group->widget(i)))
                pages.push_back(page);
        }
    }
    for (const auto& page : m_floating) {
        if (page)
            pages.push_back(page);
    }
    return pages;
}

int CTabGroupArea::GroupCount() const
{
    return m_splitter->count();
}

// Returns -1 for null, for floating pages and for pages not in any group.
int CTabGroupArea::GroupOf(const CMDIChildFrame* page) const
{
    if (!page)
        return -1;
    for (int g = 0; g < GroupCount(); ++g) {
        if (Group(g)->indexOf(const_cast<CMDIChildFrame*>(page)) >= 0)
            return g;
    }
    return -1;
}

Qt::Orientation CTabGroupArea::GroupOrientation() const
{
    return m_splitter->orientation();
}

QTabWidget* CTabGroupArea::Group(int index) const
{
    return qobject_cast<QTabWidget*>(m_splitter->widget(index));
}

void CTabGroupArea::UpdatePage(CMDIChildFrame* page)
{
    const int g = GroupOf(page);
    if (g < 0) {
        page->setWindowTitle(page->TabText());
        page->setWindowIcon(page->TabIcon());
        return;
    }
    QTabWidget* group = Group(g);
    const int index = group->indexOf(page);
    group->setTabText(index, page->TabText());
    group->setTabIcon(index, page->TabIcon());
}

// A new group may only be made from a group with more than one tab, so the source group never
// empties. All groups share one splitter orientation: a new horizontal group needs groups stacked
// vertically, or a single group. Example: two side-by-side groups (Horizontal), page in group 0
// with three tabs: kAllowFloat | kAllowNewVertical | kAllowMoveNext.
int CTabGroupArea::AllowedMenuItems(const CMDIChildFrame* page) const
{
    const int g = GroupOf(page);
    if (g < 0)
        return kAllowFloat;
    int mask = kAllowFloat;
    if (Group(g)->count() > 1) {
        if (GroupCount() == 1 || GroupOrientation() == Qt::Vertical)
            mask |= kAllowNewHorizontal;
        if (GroupCount() == 1 || GroupOrientation() == Qt::Horizontal)
            mask |= kAllowNewVertical;
    }
    if (g + 1 < GroupCount())
        mask |= kAllowMoveNext;
    if (g > 0)
        mask |= kAllowMovePrevious;
    return mask;
}

bool CTabGroupArea::NewGroup(CMDIChildFrame* page, bool horizontal)
{
    const int mask = AllowedMenuItems(page);
    if (!(mask & (horizontal ? kAllowNewHorizontal : kAllowNewVertical)))
        return false;
    const int g = GroupOf(page);
    // A horizontal divider means groups stacked top to bottom, which is Qt::Vertical. The mask
    // check ensures this only changes the orientation when there is a single group.
    m_splitter->setOrientation(horizontal ? Qt::Vertical : Qt::Horizontal);
    QTabWidget* group = NewTabWidget(g + 1);
    InsertIntoGroup(group, page);
    QList<int> sizes;
    // Equal sizes make the splitter share the space evenly among all groups.
    for (int i = 0; i < GroupCount(); ++i)
        sizes.append(1);
    m_splitter->setSizes(sizes);
    ActivatePage(page);
    return true;
}

bool CTabGroupArea::MoveToGroup(CMDIChildFrame* page, bool next)
{
    const int g = GroupOf(page);
    const int target = next ? g + 1 : g - 1;
    // Floating pages have no group and cannot be moved.
    if (g < 0 || target < 0 || target >= GroupCount())
        return false;
    InsertIntoGroup(Group(target), page);
    ActivatePage(page);
    RemoveEmptyGroups();
    return true;
}

void CTabGroupArea::ToggleFloating(CMDIChildFrame* page)
{
    if (!page)
        return;
    if (IsFloating(page)) {
        // A floating page docks into the first group, which is created if none exists.
        std::erase(m_floating, QPointer<CMDIChildFrame>(page));
        QTabWidget* group = GroupCount() > 0 ? Group(0) : NewTabWidget(0);
        InsertIntoGroup(group, page);
        ActivatePage(page);
        return;
    }
    const int g = GroupOf(page);
    if (g < 0)
        return;
    QTabWidget* group = Group(g);
    group->removeTab(group->indexOf(page));
    m_floating.emplace_back(page);
    // The page becomes a top-level window owned by this area, sized to two thirds of the area but
    // at least 400 by 300.
    page->setParent(this, Qt::Window);
    UpdatePage(page);
    page->resize(std::max(width() * 2 / 3, 400), std::max(height() * 2 / 3, 300));
    page->show();
    // Removing the group's last tab leaves it empty; the cleanup is deferred like the one in
    // InsertIntoGroup.
    QTimer::singleShot(0, this, &CTabGroupArea::RemoveEmptyGroups);
    SetActive(page);
}

bool CTabGroupArea::IsFloating(const CMDIChildFrame* page) const
{
    return std::any_of(m_floating.begin(), m_floating.end(),
                       [page](const auto& floating) { return floating == page; });
}

bool CTabGroupArea::ClosePage(CMDIChildFrame* page, bool ask)
{
    if (!page)
        return false;
    // The ask flag applies only to this close call and is reset to true whatever the outcome. The
    // page's close handling can refuse, and then the page stays.
    page->m_askOnClose = ask;
    const bool closed = page->close();
    page->m_askOnClose = true;
    if (!closed)
        return false;
    delete page;
    return true;
}

void CTabGroupArea::paintEvent(QPaintEvent*)
{
    // The background is painted only while no group exists and the splitter is hidden.
    if (GroupCount() > 0 || !m_background)
        return;
    QPainter painter(this);
    m_background(painter, rect());
}

bool CTabGroupArea::eventFilter(QObject* watched, QEvent* event)
{
    auto* bar = qobject_cast<QTabBar*>(watched);
    if (!bar)
        return QWidget::eventFilter(watched, event);
    auto* group = qobject_cast<QTabWidget*>(bar->parentWidget());
    if (!group)
        return false;
    // tabAt gives -1 outside any tab, so widget() yields null and any tooltip is hidden. Returning
    // true keeps the tab bar from showing its own tooltip.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = bar->tabAt(help->pos());
        auto* page = qobject_cast<CMDIChildFrame*>(group->widget(index));
        const std::optional<QString> tip = page ? page->TabToolTip() : std::nullopt;
        if (tip)
            QToolTip::showText(help->globalPos(), *tip, bar, bar->tabRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        const int index = bar->tabAt(menu->pos());
        if (auto* page = qobject_cast<CMDIChildFrame*>(group->widget(index))) {
            // The tab under the cursor is made active before the menu request, so handlers act on
            // it.
            ActivatePage(page);
            emit TabContextMenuRequested(page, menu->globalPos());
        }
        return true;
    }
    return false;
}

QTabWidget* CTabGroupArea::NewTabWidget(int index)
{
    auto* group = new QTabWidget(m_splitter);
    group->setDocumentMode(true);
    group->setMovable(true);
    group->setTabsClosable(true);
    group->setTabPosition(QTabWidget::North);
    // The area filters each tab bar to supply per-page tooltips and context menus.
    group->tabBar()->installEventFilter(this);
    m_splitter->insertWidget(index, group);
    m_splitter->show();
    connect(group, &QTabWidget::tabCloseRequested, this, [group](int i) {
        ClosePage(qobject_cast<CMDIChildFrame*>(group->widget(i)));
    });
    connect(group, &QTabWidget::currentChanged, this, [this, group](int i) {
        if (auto* page = qobject_cast<CMDIChildFrame*>(group->widget(i)))
            SetActive(page);
    });
    return group;
}

void CTabGroupArea::InsertIntoGroup(QTabWidget* group, CMDIChildFrame* page)
{
    const int from = GroupOf(page);
    if (from >= 0)
        Group(from)->removeTab(Group(from)->indexOf(page));
    // Clearing the parent drops a floating page's window flag before addTab reparents it into the
    // group.
    page->setParent(nullptr);
    const int index = group->addTab(page, page->TabIcon(), page->TabText());
    group->setCurrentIndex(index);
    page->show();
    // The old group may now be empty. It is deleted later from the event loop, not here, since
    // this may run inside one of that group's own signals.
    QTimer::singleShot(0, this, &CTabGroupArea::RemoveEmptyGroups);
}

void CTabGroupArea::RemoveEmptyGroups()
{
    // Iterates from the end so deleting a group does not shift the indices still to visit.
    for (int g = GroupCount() - 1; g >= 0; --g) {
        if (Group(g)->count() == 0)
            delete Group(g);
    }
    if (GroupCount() == 0) {
        m_splitter->hide();
        update();
    }
    // When no page is active, the first group's current tab is chosen, else the first live
    // floating page.
    if (m_active)
        return;
    for (int g = 0; g < GroupCount(); ++g) {
        if (auto* current = qobject_cast<CMDIChildFrame*>(Group(g)->currentWidget())) {
            SetActive(current);
            return;
        }
    }
    for (const auto& floating : m_floating) {
        if (floating) {
            SetActive(floating);
            return;
        }
    }
}

void CTabGroupArea::SetActive(CMDIChildFrame* page)
{
    if (page == m_active)
        return;
    CMDIChildFrame* old = m_active;
    m_active = page;
    // The old page is deactivated before the new one is activated, then listeners are told.
    if (old)
        old->OnMdiActivate(false);
    if (page)
        page->OnMdiActivate(true);
    emit ActivePageChanged(page);
}

void CTabGroupArea::OnPageGone(CMDIChildFrame* page)
{
    std::erase(m_floating, QPointer<CMDIChildFrame>(page));
    // The group's next current tab becomes active when the window leaves it.
    if (m_active == page)
        m_active = nullptr;
    QTimer::singleShot(0, this, &CTabGroupArea::RemoveEmptyGroups);
}

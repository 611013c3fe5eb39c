// Two-pane splitter with title strips (see splitwindow.h). GUI thread only.
#include "host/widgets/splitwindow.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

// Every pane listens to application-wide focus changes so it can repaint its own title strip when
// the focus enters or leaves it.
CSplitWindow::CSplitWindow(QWidget* parent) : QWidget(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &CSplitWindow::OnFocusChanged);
}

CSplitWindow::~CSplitWindow()
{
    // Focus changes while the children go must not reach this half-destroyed pane.
    disconnect(qApp, nullptr, this, nullptr);
}

// A null window clears the pane. A split pane never hosts a window, and passing the window already
// hosted does nothing.
void CSplitWindow::SetWindow(QWidget* window)
{
    if (m_type != kNotSplit || window == m_window)
        return;
    m_window = window;
    if (window) {
        window->setParent(this);
        window->show();
    }
    RecalcLayout();
}

// Refused for kNotSplit, for a pane that is already split and for a pane hosting a window, so a
// pane is always either a leaf or a split, never both.
bool CSplitWindow::Split(SplitType type)
{
    if (m_type != kNotSplit || m_window || type == kNotSplit)
        return false;
    m_type = type;
    const bool vertical = type == kTopFixed || type == kBottomFixed;
    m_splitter = new QSplitter(vertical ? Qt::Vertical : Qt::Horizontal, this);
    m_splitter->setHandleWidth(kGripThickness);
    // Dragging shows only an outline; the panes take their new sizes when the grip is released.
    m_splitter->setOpaqueResize(false);
    m_splitter->setChildrenCollapsible(false);
    m_first = new CSplitWindow(m_splitter);
    m_second = new CSplitWindow(m_splitter);
    for (CSplitWindow* pane : {m_first, m_second}) {
        if (vertical)
            pane->setMinimumHeight(kMinimumPaneSize);
        else
            pane->setMinimumWidth(kMinimumPaneSize);
    }
    m_splitter->addWidget(m_first);
    m_splitter->addWidget(m_second);
    // Stretch factor 0 on the fixed pane sends all extra space from a resize to the other pane.
    m_splitter->setStretchFactor(0, FirstIsFixed() ? 0 : 1);
    m_splitter->setStretchFactor(1, FirstIsFixed() ? 1 : 0);
    // The remembered size lives in the fixed child pane, not in this pane.
    FixedPane()->m_fixedSize = kDefaultFixedSize;
    connect(m_splitter, &QSplitter::splitterMoved, this, &CSplitWindow::OnSplitterMoved);
    m_splitter->show();
    RecalcLayout();
    return true;
}

void CSplitWindow::SetTitle(const QString& title)
{
    m_title = title;
    update(0, 0, width(), kTitleHeight);
}

// Example: with an extent of 200 and a fixed size of 150, room is 197 and the fixed pane may reach
// 177, giving {150, 47}. With an extent of 100, the fixed pane is clamped to 77, giving {77, 20}.
// With an extent of 10, room is 7 and the upper bound is 0, giving {0, 7}. The bound never drops
// below 0, so the clamp is always valid.
std::pair<int, int> CSplitWindow::PaneExtents(int clientExtent, int fixedSize)
{
    const int room = std::max(clientExtent - kGripThickness, 0);
    const int fixed = std::clamp(fixedSize, 0, room - std::min(kMinimumPaneSize, room));
    return {fixed, room - fixed};
}

void CSplitWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RecalcLayout();
}

void CSplitWindow::paintEvent(QPaintEvent*)
{
    // Only a pane hosting a window has a strip; a split pane is covered by its splitter.
    if (!m_window)
        return;
    QPainter painter(this);
    const QRect strip(0, 0, width(), kTitleHeight);
    const QPalette::ColorGroup group = m_focusInside ? QPalette::Active : QPalette::Inactive;
    painter.fillRect(strip, m_focusInside ? palette().color(group, QPalette::Highlight)
                                          : palette().color(QPalette::Dark));
    painter.setPen(Qt::white);
    painter.drawText(strip.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

void CSplitWindow::RecalcLayout()
{
    if (m_window) {
        // If the window was reparented elsewhere, it is taken back before being placed.
        if (m_window->parentWidget() != this) {
            m_window->setParent(this);
            m_window->show();
        }
        m_window->setGeometry(0, kTitleHeight, width(), std::max(height() - kTitleHeight, 0));
        return;
    }
    if (!m_splitter)
        return;
    m_splitter->setGeometry(rect());
    const bool vertical = m_type == kTopFixed || m_type == kBottomFixed;
    // The sizes are recomputed from the fixed pane's remembered size on every resize, so only the
    // other pane absorbs the change.
    const auto [fixed, other] =
        PaneExtents(vertical ? height() : width(), FixedPane()->m_fixedSize);
    m_splitter->setSizes(FirstIsFixed() ? QList<int>{fixed, other} : QList<int>{other, fixed});
}

void CSplitWindow::OnFocusChanged(QWidget*, QWidget* now)
{
    const bool inside = now && (now == this || isAncestorOf(now));
    // The strip is repainted only when the inside/outside state flips, not on every focus move
    // within the pane.
    if (inside == m_focusInside)
        return;
    m_focusInside = inside;
    if (m_window)
        update(0, 0, width(), kTitleHeight);
}

void CSplitWindow::OnSplitterMoved()
{
    // The panes keep the size the user dragged.
    const QList<int> sizes = m_splitter->sizes();
    // value() returns 0 if the splitter reports fewer than two sizes.
    FixedPane()->m_fixedSize = FirstIsFixed() ? sizes.value(0) : sizes.value(1);
}

bool CSplitWindow::FirstIsFixed() const
{
    return m_type == kLeftFixed || m_type == kTopFixed;
}

CSplitWindow* CSplitWindow::FixedPane() const
{
    return FirstIsFixed() ? m_first : m_second;
}

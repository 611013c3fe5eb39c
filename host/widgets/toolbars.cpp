// Toolbar and docking-bar bases (see toolbars.h). GUI thread only.
#include "host/widgets/toolbars.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QToolButton>

CWorkSpaceBar::CWorkSpaceBar(QWidget* parent) : QWidget(parent)
{
    // Sets the application font, as it is at construction, on the bar; children inherit it through
    // Qt's font propagation.
    setFont(QApplication::font());
}

// The base places nothing; subclasses position their children here.
void CWorkSpaceBar::AdjustLayout() {}

void CWorkSpaceBar::resizeEvent(QResizeEvent* event)
{
    // The layout runs before the base handler, so children are placed for the new size.
    AdjustLayout();
    QWidget::resizeEvent(event);
}

void CWorkSpaceBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Children paint over their own areas, so the blue shows only between them.
    painter.fillRect(rect(), QColor(0, 0, 255));
    painter.setPen(palette().color(QPalette::Dark));
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Hidden children and child top-level windows get no frame. The rectangle starts one pixel
        // up and left, so a child at (10,10) sized 20x20 is drawn as (9,9,21,21), one pixel
        // outside each edge.
        if (child && child->isVisible() && !child->isWindow())
            painter.drawRect(child->geometry().adjusted(-1, -1, 0, 0));
    }
}

CDockingToolBar::CDockingToolBar(QWidget* parent) : QToolBar(parent)
{
    setMovable(false);
}

bool CDockingToolBar::event(QEvent* event)
{
    // The base handler runs first, so the toolbar's own size is settled before the parent re-lays
    // out.
    const bool result = QToolBar::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        // Only a direct CWorkSpaceBar parent is re-laid out.
        if (auto* bar = qobject_cast<CWorkSpaceBar*>(parentWidget()))
            bar->AdjustLayout();
    }
    return result;
}

CCxToolBar::CCxToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
}

void CCxToolBar::SetMenuAction(QAction* menuAction)
{
    m_menuAction = menuAction;
    EnsureMenuButton();
}

void CCxToolBar::AddCommandButton(QAction* action)
{
    addAction(action);
    // widgetForAction gives the button Qt created for the action; it is held to at least 85 by 25.
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action)))
        button->setMinimumSize(kButtonWidth, kButtonHeight);
}

QToolButton* CCxToolBar::MenuButton() const
{
    // Null when no menu action is set or it has no button.
    return m_menuAction ? qobject_cast<QToolButton*>(widgetForAction(m_menuAction)) : nullptr;
}

QRect CCxToolBar::MenuButtonRect() const
{
    QToolButton* button = MenuButton();
    return button ? button->geometry() : QRect();
}

void CCxToolBar::EnsureMenuButton()
{
    // Returns early when the action is already present, so repeated calls never insert it twice.
    if (!m_menuAction || actions().contains(m_menuAction))
        return;
    const QList<QAction*> existing = actions();
    // Inserting before the first action puts it at position 0; on an empty toolbar a null position
    // appends, which is also position 0.
    insertAction(existing.isEmpty() ? nullptr : existing.first(), m_menuAction);
    if (QToolButton* button = MenuButton()) {
        button->setMinimumSize(kButtonWidth, kButtonHeight);
        // Text only, unlike the command buttons, which show text beside the icon.
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
}

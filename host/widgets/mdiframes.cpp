// Frame bases (see mdiframes.h). GUI thread only.
#include "host/widgets/mdiframes.h"

#include "host/widgets/commandids.h"
#include "host/widgets/iconmenu.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/texts.h"
#include "host/widgets/windowlistdlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>

CMDIChildFrame::CMDIChildFrame(QWidget* parent) : QWidget(parent) {}

CMDIChildFrame::~CMDIChildFrame()
{
    // The signal is emitted while the frame is being destroyed, so receivers should use only the
    // pointer value.
    emit Gone(this);
}

void CMDIChildFrame::AddRoutedWindow(QWidget* window, CCommandTarget* target)
{
    m_routed.push_back({window, target});
}

bool CMDIChildFrame::RouteCommand(int id, CCmdUI* ui)
{
    if (!m_routed.empty()) {
        // Windows without a target of their own leave the command to the frame.
        QWidget* focus = QApplication::focusWidget();
        CCommandTarget* single = nullptr;
        bool ambiguous = false;
        for (const TRouted& routed : m_routed) {
            if (!routed.window)
                continue;
            // A focused routed window gets the first try; if its target does not handle the
            // command, the other windows are still considered.
            const bool focused =
                focus && (focus == routed.window || routed.window->isAncestorOf(focus));
            if (focused) {
                if (routed.target->RouteCommand(id, ui))
                    return true;
                continue;
            }
            if (routed.target->HasCommandHandler(id)) {
                // Among the unfocused windows a target is used only when it is the only one with a
                // handler; a second one marks the command ambiguous, and it then goes to the frame
                // itself.
                ambiguous = single != nullptr;
                single = ambiguous ? single : routed.target;
            }
        }
        if (single && !ambiguous && single->RouteCommand(id, ui))
            return true;
    }
    return RouteOwnCommand(id, ui);
}

bool CMDIChildFrame::RouteOwnCommand(int id, CCmdUI* ui)
{
    return HandleOwnCommand(id, ui);
}

QString CMDIChildFrame::TabText() const
{
    return windowTitle();
}

QIcon CMDIChildFrame::TabIcon() const
{
    return QApplication::windowIcon();
}

std::optional<QString> CMDIChildFrame::TabToolTip() const
{
    return std::nullopt;
}

void CMDIChildFrame::OnMdiActivate(bool) {}

bool CMDIChildFrame::SaveModified()
{
    return true;
}

bool CMDIChildFrame::QueryClose()
{
    return true;
}

void CMDIChildFrame::closeEvent(QCloseEvent* event)
{
    // Without the ask-on-close flag the frame closes without asking QueryClose.
    if (m_askOnClose && !QueryClose())
        event->ignore();
    else
        event->accept();
}

CMDIMainFrame::CMDIMainFrame(QWidget* parent) : QMainWindow(parent), m_area(new CTabGroupArea(this))
{
    setCentralWidget(m_area);
    connect(m_area, &CTabGroupArea::TabContextMenuRequested, this, &CMDIMainFrame::ShowTabContextMenu);
    // A change of the active page re-routes every command so menus and toolbars follow the new
    // page.
    connect(m_area, &CTabGroupArea::ActivePageChanged, this, [this] { UpdateCommands(); });

    OnCommand(CommandId::kWindowList, [this] { ShowWindowList(); });
    OnCommand(CommandId::kCloseAllWindows, [this] {
        if (SaveAllModified())
            CloseAllChildren();
    });
    OnCommand(CommandId::kNewHorizontalGroup, [this] { m_area->NewGroup(ActiveChild(), true); });
    OnUpdateCommand(CommandId::kNewHorizontalGroup, [this](CCmdUI& ui) {
        ui.Enable(m_area->AllowedMenuItems(ActiveChild()) & CTabGroupArea::kAllowNewHorizontal);
    });
    OnCommand(CommandId::kNewVerticalGroup, [this] { m_area->NewGroup(ActiveChild(), false); });
    OnUpdateCommand(CommandId::kNewVerticalGroup, [this](CCmdUI& ui) {
        ui.Enable(m_area->AllowedMenuItems(ActiveChild()) & CTabGroupArea::kAllowNewVertical);
    });
    OnCommand(CommandId::kMoveToNextGroup, [this] { m_area->MoveToGroup(ActiveChild(), true); });
    OnUpdateCommand(CommandId::kMoveToNextGroup, [this](CCmdUI& ui) {
        ui.Enable(m_area->AllowedMenuItems(ActiveChild()) & CTabGroupArea::kAllowMoveNext);
    });
    OnCommand(CommandId::kMoveToPreviousGroup, [this] { m_area->MoveToGroup(ActiveChild(), false); });
    OnUpdateCommand(CommandId::kMoveToPreviousGroup, [this](CCmdUI& ui) {
        ui.Enable(m_area->AllowedMenuItems(ActiveChild()) & CTabGroupArea::kAllowMovePrevious);
    });
    OnCommand(CommandId::kDockDocument, [this] { m_area->ToggleFloating(ActiveChild()); });
    // The cancel item of the tab menu does nothing when chosen.
    OnCommand(CommandId::kCancelMenu, [] {});

    m_updateTimer.setInterval(kUpdateIntervalMs);
    connect(&m_updateTimer, &QTimer::timeout, this, &CMDIMainFrame::UpdateCommands);
    // A periodic timer also refreshes command states, so states that change without a page switch
    // or command still reach the actions.
    m_updateTimer.start();
}

QRect CMDIMainFrame::PlaceMainWindow(const QRect& workArea)
{
    const int w = workArea.width();
    const int h = workArea.height();
    // A margin of one sixteenth on each side centres the window: a 1600 by 960 work area at the
    // origin gives x 100, y 60, 1400 by 840.
    return QRect(workArea.x() + w / 16, workArea.y() + h / 16, w - w / 8, h - h / 8);
}

CMDIChildFrame* CMDIMainFrame::ActiveChild() const
{
    return m_area->ActivePage();
}

std::vector<CMDIChildFrame*> CMDIMainFrame::Children() const
{
    return m_area->Pages();
}

void CMDIMainFrame::AddChild(CMDIChildFrame* child)
{
    m_area->AddPage(child);
    UpdateCommands();
}

QAction* CMDIMainFrame::DefineCommand(const CommandDef& def)
{
    // Defining an id twice returns the first action unchanged; the new text and key are ignored.
    if (QAction* existing = Command(def.id))
        return existing;
    auto* action = new QAction(QString::fromUtf8(def.text), this);
    action->setData(def.id);
    if (!def.key.isEmpty()) {
        action->setShortcut(def.key);
        // An application-wide shortcut fires whichever window of the program has focus.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(action, &QAction::triggered, this, [this, id = def.id] { ExecuteCommand(id); });
    addAction(action);
    m_actions[def.id] = action;
    return action;
}

void CMDIMainFrame::AddCommandAlias(int id, QAction* action)
{
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
    // An alias runs the same command as the defined action and copies its state in UpdateCommands.
    m_aliases.emplace_back(id, action);
}

QAction* CMDIMainFrame::Command(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CMDIMainFrame::ExecuteCommand(int id)
{
    CCmdUI ui(id);
    // A first pass with a CCmdUI asks whether the command is routed and enabled; only then does a
    // second pass with a null ui run it.
    if (!RouteCommand(id, &ui) || !ui.IsEnabled())
        return false;
    const bool handled = RouteCommand(id, nullptr);
    // Commands may change what other commands allow, so all actions are refreshed after running
    // one.
    UpdateCommands();
    return handled;
}

void CMDIMainFrame::UpdateCommands()
{
    for (const auto& [id, action] : m_actions) {
        CCmdUI ui(id);
        const bool handled = RouteCommand(id, &ui);
        action->setEnabled(handled && ui.IsEnabled());
        // Check state and text are touched only when a handler set them; otherwise the action
        // keeps what it had.
        if (ui.Checked()) {
            action->setCheckable(true);
            action->setChecked(*ui.Checked());
        }
        if (ui.Text())
            action->setText(*ui.Text());
    }
    for (const auto& [id, alias] : m_aliases) {
        // An alias whose id was never defined through DefineCommand keeps its state.
        if (QAction* command = Command(id)) {
            alias->setEnabled(command->isEnabled());
            alias->setCheckable(command->isCheckable());
            alias->setChecked(command->isChecked());
        }
    }
}

bool CMDIMainFrame::RouteCommand(int id, CCmdUI* ui)
{
    // The order is active child, then this frame, then the application target; the first handler
    // found wins.
    if (CMDIChildFrame* child = ActiveChild(); child && child->RouteCommand(id, ui))
        return true;
    if (HandleOwnCommand(id, ui))
        return true;
    CCommandTarget* app = ApplicationTarget();
    return app && app->RouteCommand(id, ui);
}

bool CMDIMainFrame::SaveAllModified()
{
    for (CMDIChildFrame* child : Children()) {
        // Saving stops at the first child that refuses, and no child is closed.
        if (!child->SaveModified())
            return false;
    }
    return true;
}

void CMDIMainFrame::CloseAllChildren()
{
    // Repaints are suspended while every page closes, so the area is not redrawn once per page.
    setUpdatesEnabled(false);
    for (CMDIChildFrame* child : Children())
        CTabGroupArea::ClosePage(child, false);
    setUpdatesEnabled(true);
}

CCommandTarget* CMDIMainFrame::ApplicationTarget() const
{
    // The base frame has no application target, so routing ends with this frame's own handlers.
    return nullptr;
}

void CMDIMainFrame::ShowTabContextMenu(CMDIChildFrame* page, const QPoint& globalPos)
{
    const int mask = m_area->AllowedMenuItems(page);
    struct TItem {
        int id;
        const char* text;
        int bit;
    };
    static const TItem kItems[] = {
        {CommandId::kNewHorizontalGroup, WidgetTexts::kNewHorizontalGroup, CTabGroupArea::kAllowNewHorizontal},
        {CommandId::kNewVerticalGroup, WidgetTexts::kNewVerticalGroup, CTabGroupArea::kAllowNewVertical},
        {CommandId::kMoveToNextGroup, WidgetTexts::kMoveToNextGroup, CTabGroupArea::kAllowMoveNext},
        {CommandId::kMoveToPreviousGroup, WidgetTexts::kMoveToPreviousGroup, CTabGroupArea::kAllowMovePrevious},
        {CommandId::kDockDocument, WidgetTexts::kDockDocument, CTabGroupArea::kAllowFloat},
    };
    CIconMenu menu(this);
    for (const TItem& item : kItems) {
        // Only the actions the area allows for this page are offered.
        if (mask & item.bit)
            menu.AppendItem(item.id, QString::fromUtf8(item.text));
    }
    menu.addSeparator();
    menu.AppendItem(CommandId::kCancelMenu, QString::fromUtf8(WidgetTexts::kCancel));
    // Track returns 0 when the menu is dismissed, which runs nothing; a chosen id goes through
    // ExecuteCommand, so its enabled state is checked again.
    if (const int id = menu.Track(globalPos))
        ExecuteCommand(id);
}

void CMDIMainFrame::ShowWindowList()
{
    CWindowListDlg dialog(this, m_area);
    // The window list runs as a modal dialog over the main frame.
    dialog.exec();
}

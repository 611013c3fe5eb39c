// Main window (see mainframe.h). GUI thread only.
#include "host/shell/mainframe.h"

#include "host/app/apptexts.h"
#include "host/shell/commandids.h"
#include "host/shell/texts.h"
#include "host/views/vantrelview.h"
#include "host/views/viewids.h"
#include "host/widgets/commandids.h"
#include "host/widgets/icons.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/texts.h"
#include "host/widgets/toolbars.h"
#include "host/widgets/uitext.h"
#include "host/widgets/winappex.h"

#include <QAction>
#include <QCloseEvent>
#include <QMimeData>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

namespace {

// Every command of the menu behind "菜单", with its menu text and key.
const CommandDef kCommands[] = {
    {ShellCommand::kMenuButton, WidgetTexts::kMenuButton, {}},
    {ShellCommand::kNewMaster, ShellTexts::kCmdNewMaster, {}},
    {ShellCommand::kNewSlave, ShellTexts::kCmdNewSlave, {}},
    {ShellCommand::kNewMonitor, ShellTexts::kCmdNewMonitor, {}},
    {ShellCommand::kOpen, ShellTexts::kCmdOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
    {ShellCommand::kSave, ShellTexts::kCmdSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
    {ShellCommand::kSaveAll, ShellTexts::kCmdSaveAll, {}},
    {ShellCommand::kRecentFile1, "", {}},
    {ShellCommand::kRecentFile1 + 1, "", {}},
    {ShellCommand::kRecentFile1 + 2, "", {}},
    {ShellCommand::kRecentFile1 + 3, "", {}},
    {FrameCommand::kPrint, ShellTexts::kCmdPrint, {}},
    {FrameCommand::kPrintDirect, ShellTexts::kCmdPrintDirect, {}},
    {FrameCommand::kPreview, ShellTexts::kCmdPreview, {}},
    {ShellCommand::kPrintSetup, ShellTexts::kCmdPrintSetup, {}},
    {ShellCommand::kExit, ShellTexts::kCmdExit, {}},
    {ViewCommand::kClearEvents, ShellTexts::kCmdClearEvents, {}},
    {ViewCommand::kClearOutputs, ShellTexts::kCmdClearOutputs, {}},
    {ViewCommand::kClearAll, ShellTexts::kCmdClearAll, {}},
    {ShellCommand::kHexDisplay, ShellTexts::kCmdHex, QKeySequence(Qt::CTRL | Qt::Key_H)},
    {ShellCommand::kFullScreen, ShellTexts::kCmdFullScreen, {}},
    {CommandId::kNewHorizontalGroup, WidgetTexts::kNewHorizontalGroup, {}},
    {CommandId::kNewVerticalGroup, WidgetTexts::kNewVerticalGroup, {}},
    {CommandId::kDockDocument, WidgetTexts::kDockDocument, {}},
    {CommandId::kCloseAllWindows, ShellTexts::kCmdCloseAll, {}},
    {CommandId::kWindowList, WidgetTexts::kWindowList, {}},
    {ShellCommand::kAbout, ShellTexts::kCmdAbout, {}},
};

// The sub-menus and their commands (0 stands for a separator).
struct TSubMenu {
    // Text key of the sub-menu title; BuildMenu passes it through Text() when it creates the
    // sub-menu.
    const char* title;
    // Command ids in menu order. BuildMenu fetches each id's action with Command(), so the
    // constructor runs DefineCommands before BuildMenu.
    std::vector<int> commands;
};

// The test menu's unqualified ids are document commands. DefineCommands defines them from
// kDocCommandTexts, alongside kCommands.
const TSubMenu kMenu[] = {
    {ShellTexts::kFileMenu,
     {ShellCommand::kNewMaster, ShellCommand::kNewSlave, ShellCommand::kNewMonitor,
      ShellCommand::kOpen, 0, ShellCommand::kSave, ShellCommand::kSaveAll, 0, ShellCommand::kRecentFile1,
      ShellCommand::kRecentFile1 + 1, ShellCommand::kRecentFile1 + 2, ShellCommand::kRecentFile1 + 3, 0,
      FrameCommand::kPrint, FrameCommand::kPrintDirect, FrameCommand::kPreview, ShellCommand::kPrintSetup, 0,
      ShellCommand::kExit}},
    {ShellTexts::kTestMenu,
     {kCmdStart, kCmdPause, kCmdStop, 0, kCmdComSet, kCmdDevSet, 0, kCmdImportPoints, kCmdExportPoints,
      kCmdClearNames, 0, ViewCommand::kClearEvents, ViewCommand::kClearOutputs, ViewCommand::kClearAll, 0,
      kCmdCopyPath, kCmdOpenFolder}},
    {ShellTexts::kViewMenu, {ShellCommand::kHexDisplay, ShellCommand::kFullScreen}},
    {ShellTexts::kWindowMenu,
     {CommandId::kNewHorizontalGroup, CommandId::kNewVerticalGroup, CommandId::kDockDocument, 0,
      CommandId::kCloseAllWindows, CommandId::kWindowList}},
    {ShellTexts::kHelpMenu, {ShellCommand::kAbout}},
};

} // namespace

// The id is kept for Id() and for the DoubleClicked signal, so one pane class serves any command.
CStatusPane::CStatusPane(int id, int width, QWidget* parent) : QLabel(parent), m_id(id)
{
    // At least this wide; wider when its text needs it.
    setMinimumWidth(width);
    setFrameShape(QFrame::NoFrame);
}

void CStatusPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The QLabel handling runs first; the id is then emitted, and BuildStatusBar connects it to
    // ExecuteCommand.
    QLabel::mouseDoubleClickEvent(event);
    emit DoubleClicked(m_id);
}

CMainFrame::CMainFrame(CCommandTarget* application) : m_application(application)
{
    // Order matters here. Commands are defined before the menu and toolbar look up their actions.
    // The panes exist before UpdateCommands routes their ids. SetRecentFiles({}) hides all four
    // recent-file entries until the application supplies its list.
    setWindowTitle(Text(ShellTexts::kTitle));
    setWindowIcon(Icons::Application());
    // Loaded once. A null image makes PaintBackground draw the gradient instead.
    m_background = LoadBackground(CWinAppEx::GetProgramFolder());
    TabArea()->SetBackgroundPainter(
        [this](QPainter& painter, const QRect& client) { PaintBackground(painter, client); });

    setAcceptDrops(true);
    DefineCommands();
    BuildMenu();
    BuildToolBar();
    BuildStatusBar();
    SetRecentFiles({});
    UpdateCommands();
}

QRect CMainFrame::BackgroundSourceRect(const QSize& client, const QSize& image)
{
    // Example: a 1200x800 client with a 1024x768 image gives 1024x768, so the whole image is
    // stretched over the client. An 800x600 client gives 800x600, so the top-left part is drawn at
    // full scale.
    return QRect(0, 0, std::min(client.width(), image.width()), std::min(client.height(), image.height()));
}

QImage CMainFrame::LoadBackground(const QString& folder)
{
    // The name is appended with no separator, so the folder must end with one.
    return QImage(folder + QStringLiteral("back"));
}

void CMainFrame::UpdateCommands()
{
    // The base updates the actions first. Each pane's id is then routed like a command: a handler
    // may enable it and set its text, and a pane without a handler keeps its text. Panes are null
    // until BuildStatusBar has run.
    CMDIMainFrame::UpdateCommands();
    for (CStatusPane* pane : {m_errorRatePane, m_pagePane}) {
        if (!pane)
            continue;
        CCmdUI ui(pane->Id());
        if (RouteCommand(pane->Id(), &ui)) {
            pane->setEnabled(ui.IsEnabled());
            if (ui.Text())
                pane->setText(*ui.Text());
        }
    }
}

void CMainFrame::SetRecentFiles(const QStringList& paths)
{
    for (int i = 0; i < ShellCommand::kRecentFileCount; ++i) {
        // Slot i is command kRecentFile1 + i. Slots past the list are hidden, not removed.
        // Example: two paths show "&1 path" and "&2 path" and hide the last two slots.
        QAction* action = Command(ShellCommand::kRecentFile1 + i);
        action->setVisible(i < paths.size());
        if (i < paths.size())
            action->setText(Text(ShellTexts::kRecentFileText).arg(i + 1).arg(paths[i]));
    }
}

void CMainFrame::SetProgress(int percent)
{
    // A negative value only hides the bar; it is kept for the next call.
    if (percent < 0) {
        if (m_progress)
            m_progress->hide();
        return;
    }
    // Created on first use as a child of the page pane, so it is drawn over the pane's text.
    if (!m_progress) {
        m_progress = new QProgressBar(m_pagePane);
        m_progress->setRange(0, 100);
        m_progress->setTextVisible(false);
    }
    // Set on every call so the bar follows any change in the pane's size.
    m_progress->setGeometry(m_pagePane->rect());
    m_progress->setValue(percent);
    m_progress->show();
    // Projects are read and written on this thread: the bar is painted at once.
    m_progress->repaint();
}

void CMainFrame::RestoreWindowState()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    const QByteArray geometry = settings.value(QStringLiteral("MainWindow/Geometry")).toByteArray();
    // An empty or rejected saved geometry falls back to a placement in the primary screen's work
    // area. With no primary screen, Qt's default geometry stays.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(PlaceMainWindow(screen->availableGeometry()));
    }
}

CCommandTarget* CMainFrame::ApplicationTarget() const
{
    return m_application;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // When SaveAllModified returns false the close is ignored, so the window and its projects stay
    // open.
    if (!SaveAllModified()) {
        event->ignore();
        return;
    }
    // Geometry is stored only for a close that goes through.
    CloseAllChildren();
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    settings.setValue(QStringLiteral("MainWindow/Geometry"), saveGeometry());
    event->accept();
}

namespace {

QStringList LocalFiles(const QMimeData* data)
{
    QStringList paths;
    // Only local files count; other URLs are dropped. An empty result means the drag is refused.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptProposedAction, no dropEvent follows.
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // The frame does not open files itself. The application connects this signal to
    // OpenDocumentFile for each path.
    emit FilesDropped(paths);
}

void CMainFrame::DefineCommands()
{
    for (const CommandDef& def : kCommands)
        DefineCommand(def);
    for (const DocCommandText& doc : kDocCommandTexts)
        DefineCommand({static_cast<int>(doc.id), doc.menuText, QKeySequence(QString::fromLatin1(doc.shortcut))});
    // Only these window-level handlers live here. The others are registered by the application and
    // reached through ApplicationTarget.
    OnCommand(ShellCommand::kMenuButton, [this] { ShowMainMenu(); });
    OnCommand(ShellCommand::kFullScreen, [this] { ToggleFullScreen(); });
    // The check mark follows the actual window state, however full screen was entered.
    OnUpdateCommand(ShellCommand::kFullScreen, [this](CCmdUI& ui) { ui.SetCheck(isFullScreen()); });
    OnCommand(ShellCommand::kExit, [this] { close(); });
}

void CMainFrame::BuildMenu()
{
    m_menu = new QMenu(this);
    for (const TSubMenu& sub : kMenu) {
        QMenu* menu = m_menu->addMenu(Text(sub.title));
        for (int id : sub.commands) {
            // Id 0 therefore can never be a real menu command.
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(Command(id));
        }
    }
}

void CMainFrame::BuildToolBar()
{
    m_toolBar = new CCxToolBar(Text(ShellTexts::kToolBarTitle), this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    // The toolbar is fixed in place: not movable, not floatable, and its toggle action is disabled
    // so it cannot be hidden.
    m_toolBar->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_toolBar->SetMenuAction(Command(ShellCommand::kMenuButton));
    struct TButton {
        int id;
        const char* text;
        QIcon icon;
    };
    const TButton buttons[] = {
        {ShellCommand::kNewMaster, ShellTexts::kMasterProject, Icons::ProjectKind(1)},
        {ShellCommand::kNewSlave, ShellTexts::kSlaveProject, Icons::ProjectKind(2)},
        {ShellCommand::kNewMonitor, ShellTexts::kMonitorProject, Icons::ProjectKind(3)},
        {ShellCommand::kOpen, ShellTexts::kOpenButton, Icons::OpenProject()},
        {ShellCommand::kHexDisplay, ShellTexts::kHexButton, Icons::HexDisplay()},
    };
    for (const TButton& button : buttons) {
        // Each button gets its own action with a short text and icon. The tooltip is the menu text
        // of the command. AddCommandAlias ties the action to the command id.
        auto* action = new QAction(button.icon, Text(button.text), m_toolBar);
        action->setToolTip(Command(button.id)->text());
        AddCommandAlias(button.id, action);
        m_toolBar->AddCommandButton(action);
    }
}

void CMainFrame::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    m_errorRatePane = new CStatusPane(ViewCommand::kErrorRatePane, kErrorRatePaneWidth, bar);
    // Both panes start with zero counts until a view sets their text.
    m_errorRatePane->setText(CVantrelView::ErrorRateText(0, 0, 0, 0));
    m_pagePane = new CStatusPane(ViewCommand::kPagePane, kPagePaneWidth, bar);
    m_pagePane->setText(CVantrelView::PageText(0, 0));
    // Permanent widgets sit to the right of the message area.
    bar->addPermanentWidget(m_errorRatePane);
    bar->addPermanentWidget(m_pagePane);
    for (CStatusPane* pane : {m_errorRatePane, m_pagePane})
        connect(pane, &CStatusPane::DoubleClicked, this, [this](int id) { ExecuteCommand(id); });
}

void CMainFrame::PaintBackground(QPainter& painter, const QRect& client) const
{
    if (!m_background.isNull()) {
        // The image is stretched from the source rectangle that BackgroundSourceRect picks.
        painter.drawImage(client, m_background, BackgroundSourceRect(client.size(), m_background.size()));
        return;
    }
    // A 45-degree gradient, and the title written twice for a shadow at the bottom right.
    QLinearGradient gradient(client.topLeft(), client.topLeft() + QPoint(client.height(), client.height()));
    // Logical mode keeps the end points in painter coordinates. The end point is shifted by the
    // height in both x and y, which gives 45 degrees. Example: a client at 0,0 of 800x600 runs
    // from (0,0) to (600,600), with the last colour padding the rest.
    gradient.setCoordinateMode(QGradient::LogicalMode);
    gradient.setColorAt(0, QColor(0, 174, 239));
    gradient.setColorAt(1, QColor(0, 118, 163));
    painter.fillRect(client, gradient);
    const QString title = Text(ShellTexts::kMessageCaption);
    const QFontMetrics metrics(painter.font());
    const QSize size = metrics.size(Qt::TextSingleLine, title);
    // Example: with right 799, bottom 599 and a 200x20 title, the dark copy goes at (589,549). The
    // white copy is drawn 2 pixels up and left of it, so the dark copy shows as a shadow to the
    // bottom right.
    const QPoint shadow(client.right() - size.width() - 10, client.bottom() - size.height() - 30);
    painter.setPen(QColor(0, 45, 85));
    painter.drawText(QRect(shadow, size), Qt::AlignLeft | Qt::AlignTop, title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(shadow - QPoint(2, 2), size), Qt::AlignLeft | Qt::AlignTop, title);
}

void CMainFrame::ShowMainMenu()
{
    // Opens at a fixed offset from the window's top-left corner, mapped to global coordinates.
    m_menu->popup(mapToGlobal(QPoint(5, 25)));
}

void CMainFrame::ToggleFullScreen()
{
    if (isFullScreen()) {
        // Leaving full screen restores the state saved on entry, for example maximized rather than
        // normal.
        setWindowState(m_stateBeforeFullScreen);
        m_toolBar->show();
        return;
    }
    // Saved before showFullScreen changes it.
    m_stateBeforeFullScreen = windowState();
    showFullScreen();
}

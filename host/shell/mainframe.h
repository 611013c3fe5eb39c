// The main window "HV-735电力规约分析系统": no menu bar; the toolbar led by the drop-down
// "菜单" that opens the whole menu, then the buttons of the new-project commands, open
// and hexadecimal display; the tab-group area of the project windows over a background
// (the image "back" in the program folder, else a gradient with a shadowed title); the
// status bar with the message pane, the error-rate pane and the page pane (a double
// click runs the pane's command; the page pane also shows the progress of a project
// being read or written); the recent project files in the file menu; project files
// dropped on the window are handed on to be opened. GUI thread only.
#pragma once

#include "host/widgets/mdiframes.h"

#include <QImage>
#include <QLabel>

class CCxToolBar;
class QMenu;
class QProgressBar;

// A status pane that runs its command on a double click.
class CStatusPane : public QLabel {
    Q_OBJECT
public:
    CStatusPane(int id, int width, QWidget* parent);
    int Id() const { return m_id; }

signals:
    void DoubleClicked(int id);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_id;
};

class CMainFrame : public CMDIMainFrame {
    Q_OBJECT
public:
    static constexpr int kErrorRatePaneWidth = 300;
    static constexpr int kPagePaneWidth = 80;

    explicit CMainFrame(CCommandTarget* application);

    // Part of the image shown on a client area: the whole image when the client is
    // larger (stretched), else its top-left part at full scale.
    static QRect BackgroundSourceRect(const QSize& client, const QSize& image);
    // The image file "back" of a folder in any format Qt reads; null when it is missing
    // or unreadable (the gradient is painted then).
    static QImage LoadBackground(const QString& folder);

    CCxToolBar* ToolBar() const { return m_toolBar; }
    QMenu* MainMenu() const { return m_menu; }
    CStatusPane* ErrorRatePane() const { return m_errorRatePane; }
    CStatusPane* PagePane() const { return m_pagePane; }
    bool HasBackgroundImage() const { return !m_background.isNull(); }

    void UpdateCommands() override;

    // The recent project files in the file menu, most recent first (at most four).
    void SetRecentFiles(const QStringList& paths);
    // Progress 0 to 100 as a bar over the page pane; a negative value removes the bar.
    void SetProgress(int percent);
    QProgressBar* ProgressBar() const { return m_progress; }

    // Restores the window from "Settings", or places it in the work area.
    void RestoreWindowState();

signals:
    // Local files dropped on the window, to be opened as projects.
    void FilesDropped(const QStringList& paths);

protected:
    CCommandTarget* ApplicationTarget() const override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void DefineCommands();
    void BuildMenu();
    void BuildToolBar();
    void BuildStatusBar();
    void PaintBackground(QPainter& painter, const QRect& client) const;
    void ShowMainMenu();
    void ToggleFullScreen();

    CCommandTarget* m_application;
    QImage m_background;
    CCxToolBar* m_toolBar = nullptr;
    QMenu* m_menu = nullptr;
    CStatusPane* m_errorRatePane = nullptr;
    CStatusPane* m_pagePane = nullptr;
    QProgressBar* m_progress = nullptr;
    Qt::WindowStates m_stateBeforeFullScreen;
};

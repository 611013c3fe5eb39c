// Frame bases of the host: the main window with its tab-group area and command layer,
// and the project window (a page of a tab) with the registry of routed windows. A
// command runs through the active project window (its focused routed window, else the
// only routed window that handles it, else the window's own chain), then the main
// window, then the application. Update handlers run every 200 ms and after each
// command. GUI thread only.
#pragma once

#include "host/widgets/commands.h"

#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <map>
#include <optional>
#include <vector>

class CTabGroupArea;

class CMDIChildFrame : public QWidget, public CCommandTarget {
    Q_OBJECT
public:
    explicit CMDIChildFrame(QWidget* parent);
    // Announces Gone while the window is still a project window.
    ~CMDIChildFrame() override;

    // Windows whose commands reach them when they have the focus (in registration order).
    void AddRoutedWindow(QWidget* window, CCommandTarget* target);

    bool RouteCommand(int id, CCmdUI* ui) override;

    // What the window's tab shows; the tooltip is asked when the tab shows one.
    virtual QString TabText() const;
    virtual QIcon TabIcon() const;
    virtual std::optional<QString> TabToolTip() const;
    // Called when the window becomes the active one of the area or stops being it.
    virtual void OnMdiActivate(bool active);
    // Saves or discards the window's modified document; false keeps it open.
    virtual bool SaveModified();

signals:
    void TabChanged();
    void Gone(CMDIChildFrame* frame);

protected:
    // Whether the window may close when the user asks; the default agrees.
    virtual bool QueryClose();
    void closeEvent(QCloseEvent* event) override;

    // The project window's own chain after the routed windows (its view, then itself).
    virtual bool RouteOwnCommand(int id, CCmdUI* ui);

private:
    struct TRouted {
        QPointer<QWidget> window;
        CCommandTarget* target;
    };
    std::vector<TRouted> m_routed;
    bool m_askOnClose = true;
    friend class CTabGroupArea;
};

// One command of the main window: its id, menu text and key.
struct CommandDef {
    int id;
    const char* text;
    QKeySequence key;
};

class CMDIMainFrame : public QMainWindow, public CCommandTarget {
    Q_OBJECT
public:
    static constexpr int kUpdateIntervalMs = 200;

    explicit CMDIMainFrame(QWidget* parent = nullptr);

    // The restore rectangle of a main window started in a work area.
    static QRect PlaceMainWindow(const QRect& workArea);

    CTabGroupArea* TabArea() const { return m_area; }
    CMDIChildFrame* ActiveChild() const;
    std::vector<CMDIChildFrame*> Children() const;
    void AddChild(CMDIChildFrame* child);

    // The action of a command, made on first request from its definition.
    QAction* DefineCommand(const CommandDef& def);
    QAction* Command(int id) const;
    // A further action of a command (a toolbar button with a text of its own), kept
    // enabled and checked with the command.
    void AddCommandAlias(int id, QAction* action);
    // Runs a command through the routing; false when nobody handled it.
    bool ExecuteCommand(int id);
    // Runs the update handlers of every command now.
    virtual void UpdateCommands();

    bool RouteCommand(int id, CCmdUI* ui) override;

protected:
    // Asks every project window to save or discard its modified document; false when
    // one refuses, which keeps the windows open.
    bool SaveAllModified();
    // Closes every project window, with window updates locked.
    void CloseAllChildren();
    // The application's handlers after the main window's own.
    virtual CCommandTarget* ApplicationTarget() const;

    void ShowTabContextMenu(CMDIChildFrame* page, const QPoint& globalPos);

private:
    void ShowWindowList();

    CTabGroupArea* m_area;
    std::map<int, QAction*> m_actions;
    std::vector<std::pair<int, QAction*>> m_aliases;
    QTimer m_updateTimer;
};

// The application: settings under "ZE Vaduvirezaze", the default project folder, the
// main window, the hexadecimal display switch and the application's commands (new
// master, slave and monitor projects, open, save, save all and the recent files, the
// communication and device set-up of the active project, point-table import and export,
// About, printer set-up). GUI thread only.
#pragma once

#include "host/app/projectio.h"
#include "host/widgets/winappex.h"

#include <QStringList>

#include <memory>

class CMainFrame;
class CVantrelDoc;
class CVantrelFrame;
class QSocketNotifier;

class CVantrelApp : public CWinAppEx {
    Q_OBJECT
public:
    CVantrelApp(int& argc, char** argv);
    ~CVantrelApp() override;

    // Settings, default project folder, the main window; false when start-up fails.
    bool InitInstance() override;

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }
    bool HexDisplay() const { return m_hexDisplay; }

    // The user's documents folder followed by "Corvexa/".
    static QString GetDefaultProjectFolder();

    // Runs the new-project dialog for kind 1, 2 or 3, opens the project, shows its
    // communication and device set-up and saves it.
    void NewProject(int kind);

    // Opens a project file, or activates the window of the project already open from
    // it; null when it did not open.
    CVantrelFrame* OpenDocumentFile(const QString& path);
    // Opens the project files named on the command line; false when one did not open.
    bool ProcessCommandLine(const QStringList& arguments);
    // Saves under the document's path, asking for one when it has none.
    bool SaveDocument(CVantrelDoc* doc);
    // The recent project files, most recent first.
    QStringList RecentFiles() const;

    // SIGINT and SIGTERM end the event loops; the projects then close as at a normal exit.
    void QuitOnTerminationSignals();

private:
    void RegisterCommands();
    void RegisterPointTableCommands();
    // Binds the document's prompts to the message box and its folder choice to a dialog.
    void BindHostUi();
    void PrintSetup();
    void RegisterProjectCommands();
    // Binds a project's set-up dialogs, its save and its progress display.
    void BindDocument(CVantrelDoc* doc);
    void OpenProjects();
    void OpenRecentFile(int index);
    void SaveAll();
    void SetRecentFiles(const QStringList& paths);
    void AddRecentFile(const QString& path);
    void RemoveRecentFile(const QString& path);
    // Progress of a project being read or written, shown in the status bar.
    TProgress ShowProgress() const;
    CVantrelFrame* ActiveFrame() const;
    // The active project window's document once its plug-in is loaded, else null.
    CVantrelDoc* ActiveDocument() const;

    std::unique_ptr<CMainFrame> m_mainFrame;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_hexDisplay = false;
    QStringList m_recentFiles;
};

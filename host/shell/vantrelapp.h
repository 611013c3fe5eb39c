// The application: settings under "ZE Vaduvirezaze", the default project folder, the
// main window, the hexadecimal display switch and the application's commands (new
// master, slave and monitor projects, About, printer set-up, point-table import and
// export of the active project). GUI thread only.
#pragma once

#include "host/widgets/winappex.h"

#include <memory>

class CMainFrame;
class QPrinter;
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

    // Runs the new-project dialog for kind 1, 2 or 3 and opens the project.
    void NewProject(int kind);

    // SIGINT and SIGTERM end the event loops; the projects then close as at a normal exit.
    void QuitOnTerminationSignals();

private:
    void RegisterCommands();
    void RegisterPointTableCommands();
    // Binds the document's prompts to the message box and its folder choice to a dialog.
    void BindHostUi();
    void PrintSetup();

    std::unique_ptr<CMainFrame> m_mainFrame;
    std::unique_ptr<QPrinter> m_printer;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_hexDisplay = false;
};

// Application (see vantrelapp.h). GUI thread only.
#include "host/shell/vantrelapp.h"

#include "host/app/dllcache.h"
#include "host/app/hostui.h"
#include "host/app/projectio.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/aboutdlg.h"
#include "host/dialogs/comsetdlg.h"
#include "host/dialogs/devsetdlg.h"
#include "host/dialogs/exportdlg.h"
#include "host/dialogs/inportdlg.h"
#include "host/dialogs/newtestdlg.h"
#include "host/models/infomodel.h"
#include "host/shell/commandids.h"
#include "host/shell/mainframe.h"
#include "host/shell/texts.h"
#include "host/views/framelistbar.h"
#include "host/views/vantrelframe.h"
#include "host/widgets/icons.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/uitext.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QSettings>
#include <QStandardPaths>

#include <QSocketNotifier>

#include <csignal>
#include <map>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Recent files are stored as File1 to File4 in this group; the numbers start at 1.
constexpr char kRecentFileGroup[] = "Recent File List";
constexpr char kRecentFileKey[] = "File%1";

// The write end of the pair that carries a termination signal to the event loop.
int g_signalFd = -1;

void OnTerminationSignal(int)
{
    // Only write() is called here, as a signal handler may make only async-signal-safe calls. The
    // socket is non-blocking, so a full buffer drops the byte instead of blocking, and the result
    // is ignored.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalFd, &byte, 1);
}

} // namespace

CVantrelApp::CVantrelApp(int& argc, char** argv) : CWinAppEx(argc, argv)
{
    setOrganizationName(QStringLiteral("ZE Vaduvirezaze"));
    setApplicationName(QStringLiteral("Corvexa"));
    setWindowIcon(Icons::Application());
    // Runs before the main frame exists. Handlers that touch m_mainFrame either check it or run
    // only after InitInstance.
    RegisterCommands();
}

CVantrelApp::~CVantrelApp() = default;

bool CVantrelApp::InitInstance()
{
    // A false result makes main return 1 before any window is shown.
    if (!CWinAppEx::InitInstance())
        return false;
    QDir().mkpath(GetDefaultProjectFolder());
    MessageBox::SetApplicationCaption(Text(ShellTexts::kMessageCaption));
    // The frame is created before it becomes the message-box owner and before BindHostUi, whose
    // dialogs use it as parent.
    m_mainFrame = std::make_unique<CMainFrame>(this);
    MessageBox::SetOwner(m_mainFrame.get());
    BindHostUi();
    connect(m_mainFrame.get(), &CMainFrame::FilesDropped, this, [this](const QStringList& paths) {
        // Each dropped file opens on its own; OpenDocumentFile reports failures one by one.
        for (const QString& path : paths)
            OpenDocumentFile(path);
    });
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(kRecentFileGroup));
    QStringList recent;
    // Empty keys are skipped so gaps close up. SetRecentFiles then rewrites the keys in order.
    // Example: File1=a, File2 empty, File3=c gives [a, c], stored back as File1=a and File2=c,
    // with File3 and File4 removed.
    for (int i = 1; i <= ShellCommand::kRecentFileCount; ++i) {
        const QString path = settings.value(QString::fromLatin1(kRecentFileKey).arg(i)).toString();
        if (!path.isEmpty())
            recent << path;
    }
    SetRecentFiles(recent);
    m_mainFrame->RestoreWindowState();
    return true;
}

QString CVantrelApp::GetDefaultProjectFolder()
{
    // Ends with a slash so callers can append a file name directly.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/Corvexa/");
}

void CVantrelApp::NewProject(int kind)
{
    // Kind must be 1 to 3 (master, slave, monitor), as it indexes this table at kind - 1.
    static const char* const kCaptions[] = {ShellTexts::kMasterProject, ShellTexts::kSlaveProject,
                                            ShellTexts::kMonitorProject};
    CNewTestDlg dialog(m_mainFrame.get(), Text(kCaptions[kind - 1]),
                       QString::fromStdString(GetPluginFolder()), GetDefaultProjectFolder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The frame starts without a parent. The document is bound before use so its settings and save
    // callbacks reach this application.
    auto* frame = new CVantrelFrame(nullptr);
    CVantrelDoc* doc = frame->OwnDocument();
    BindDocument(doc);
    doc->SetTitle(dialog.ProjectFileName().toStdString());
    doc->SetPathName(dialog.ProjectFilePath().toStdString());
    // A new project counts as modified until it is saved.
    doc->SetModifiedFlag(true);
    m_mainFrame->AddChild(frame);
    doc->LoadProtocol(dialog.ProjectFolder().toStdString(), dialog.PluginFileName().toStdString(), kind, true);
    // Saved also when the plug-in did not load: the file then holds the project's frame.
    SaveDocument(doc);
}

CVantrelFrame* CVantrelApp::OpenDocumentFile(const QString& path)
{
    const QFileInfo file(path);
    // An already open project is only activated. QFileInfo equality compares the file paths, so
    // the project is not read a second time.
    for (CMDIChildFrame* child : m_mainFrame->Children()) {
        auto* frame = qobject_cast<CVantrelFrame*>(child);
        if (frame && QFileInfo(QString::fromStdString(frame->OwnDocument()->GetPathName())) == file) {
            m_mainFrame->TabArea()->ActivatePage(frame);
            return frame;
        }
    }
    // A missing or unreadable file leaves the recent list and is reported by path.
    if (!file.isFile() || !file.isReadable()) {
        RemoveRecentFile(file.absoluteFilePath());
        MessageBox::Show(Text(ShellTexts::kOpenFailed).arg(QDir::toNativeSeparators(file.absoluteFilePath())));
        return nullptr;
    }
    // The window stays out of the main window until its project has opened.
    auto frame = std::make_unique<CVantrelFrame>(nullptr);
    CVantrelDoc* doc = frame->OwnDocument();
    BindDocument(doc);
    doc->SetTitle(file.fileName().toStdString());
    // A project that does not open leaves the recent files, keeping the good ones.
    if (!ReadProjectFile(*doc, file.absoluteFilePath().toStdString(), ShowProgress())) {
        RemoveRecentFile(file.absoluteFilePath());
        return nullptr;
    }
    AddRecentFile(file.absoluteFilePath());
    // Ownership moves to the main window only after a successful read. On failure the unique_ptr
    // deletes the frame.
    CVantrelFrame* opened = frame.release();
    m_mainFrame->AddChild(opened);
    return opened;
}

bool CVantrelApp::ProcessCommandLine(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // Stops at the first file that fails. Files opened before it stay open, and main then
        // returns 1.
        if (!OpenDocumentFile(argument))
            return false;
    }
    return true;
}

bool CVantrelApp::SaveDocument(CVantrelDoc* doc)
{
    QString path = QString::fromStdString(doc->GetPathName());
    // A project without a path asks for one. Cancelling returns false with nothing written, and
    // the chosen name becomes the title.
    if (path.isEmpty()) {
        path = QFileDialog::getSaveFileName(m_mainFrame.get(), Text(ShellTexts::kSaveAsTitle),
                                            GetDefaultProjectFolder() + QString::fromStdString(doc->GetTitle()),
                                            Text(ShellTexts::kProjectFilter));
        if (path.isEmpty())
            return false;
        doc->SetTitle(QFileInfo(path).fileName().toStdString());
    }
    if (!WriteProjectFile(*doc, path.toStdString(), ShowProgress()))
        return false;
    // Each successful save moves the file to the top of the recent list.
    AddRecentFile(QFileInfo(path).absoluteFilePath());
    return true;
}

TProgress CVantrelApp::ShowProgress() const
{
    // The callback drives the bar over the main window's page pane; a negative percent removes it.
    return [this](int percent) { m_mainFrame->SetProgress(percent); };
}

QStringList CVantrelApp::RecentFiles() const
{
    return m_recentFiles;
}

void CVantrelApp::BindDocument(CVantrelDoc* doc)
{
    // Shows the communication settings as editable, then the device dialog, for a document that
    // has just loaded.
    doc->m_showSettings = [this](CVantrelDoc* loaded) {
        CComSetDlg comSet(loaded, true, m_mainFrame.get());
        comSet.exec();
        CDevSetDlg::AddDevices(loaded, m_mainFrame.get());
    };
    doc->m_save = [this](CVantrelDoc* saved) { return SaveDocument(saved); };
}

void CVantrelApp::OpenProjects()
{
    QFileDialog dialog(m_mainFrame.get(), Text(ShellTexts::kOpenTitle), GetDefaultProjectFolder());
    // The Qt dialog allows several existing files; each is opened in the order returned.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({Text(ShellTexts::kProjectFilter), Text(ShellTexts::kAllFilesFilter)});
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (const QString& path : dialog.selectedFiles())
        OpenDocumentFile(path);
}

void CVantrelApp::OpenRecentFile(int index)
{
    // An index past the list does nothing.
    if (index >= m_recentFiles.size())
        return;
    OpenDocumentFile(m_recentFiles[index]);
}

void CVantrelApp::SaveAll()
{
    for (CMDIChildFrame* child : m_mainFrame->Children()) {
        // Saves every project window in turn. A project without a path asks for one each time, and
        // failures are not collected.
        if (auto* frame = qobject_cast<CVantrelFrame*>(child))
            SaveDocument(frame->OwnDocument());
    }
}

void CVantrelApp::SetRecentFiles(const QStringList& paths)
{
    // The list is capped at four. Keys past it are removed so stale entries do not come back on
    // the next start. The menu is refreshed only once the frame exists.
    m_recentFiles = paths.mid(0, ShellCommand::kRecentFileCount);
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(kRecentFileGroup));
    for (int i = 0; i < ShellCommand::kRecentFileCount; ++i) {
        const QString key = QString::fromLatin1(kRecentFileKey).arg(i + 1);
        if (i < m_recentFiles.size())
            settings.setValue(key, m_recentFiles[i]);
        else
            settings.remove(key);
    }
    if (m_mainFrame)
        m_mainFrame->SetRecentFiles(m_recentFiles);
}

void CVantrelApp::RemoveRecentFile(const QString& path)
{
    QStringList recent = m_recentFiles;
    recent.removeAll(path);
    // Settings are rewritten only when something was actually removed.
    if (recent.size() != m_recentFiles.size())
        SetRecentFiles(recent);
}

void CVantrelApp::AddRecentFile(const QString& path)
{
    QStringList recent = m_recentFiles;
    // A path already in the list moves to the front. Example: [a,b,c,d] plus c gives [c,a,b,d];
    // plus e gives [e,a,b,c,d], cut to [e,a,b,c].
    recent.removeAll(path);
    recent.prepend(path);
    SetRecentFiles(recent);
}

CVantrelFrame* CVantrelApp::ActiveFrame() const
{
    // Null when no child is active or the active child is not a project frame.
    return m_mainFrame ? qobject_cast<CVantrelFrame*>(m_mainFrame->ActiveChild()) : nullptr;
}

CVantrelDoc* CVantrelApp::ActiveDocument() const
{
    CVantrelFrame* frame = ActiveFrame();
    return frame ? frame->Document() : nullptr;
}

void CVantrelApp::BindHostUi()
{
    HostUi& ui = GetHostUi();
    ui.prompt = [](const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon) {
        // Maps the host's buttons and icons onto QMessageBox. at() throws for a value missing from
        // these maps. Yes, No and Cancel map back one to one; any other result, Ok included,
        // becomes kAnswerOk.
        static const std::map<PromptButtons, QMessageBox::StandardButtons> kButtons = {
            {PromptButtons::Ok, QMessageBox::Ok},
            {PromptButtons::YesNo, QMessageBox::Yes | QMessageBox::No},
            {PromptButtons::YesNoCancel, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
        };
        static const std::map<PromptIcon, QMessageBox::Icon> kIcons = {
            {PromptIcon::None, QMessageBox::NoIcon},
            {PromptIcon::Question, QMessageBox::Question},
            {PromptIcon::Information, QMessageBox::Information},
            {PromptIcon::Warning, QMessageBox::Warning},
        };
        switch (MessageBox::Show(QString::fromStdString(text), kButtons.at(buttons), kIcons.at(icon),
                                 QString::fromStdString(caption))) {
        case QMessageBox::Yes:
            return int(kAnswerYes);
        case QMessageBox::No:
            return int(kAnswerNo);
        case QMessageBox::Cancel:
            return int(kAnswerCancel);
        default:
            return int(kAnswerOk);
        }
    };
    ui.browseFolder = [this](const std::string& start) -> std::optional<std::string> {
        const QString folder =
            QFileDialog::getExistingDirectory(m_mainFrame.get(), {}, QString::fromStdString(start));
        // A cancelled dialog returns an empty string, which becomes nullopt.
        if (folder.isEmpty())
            return std::nullopt;
        return folder.toStdString();
    };
}

void CVantrelApp::QuitOnTerminationSignals()
{
    int fds[2];
    // If the pair cannot be made, the signals keep their default action. The handler writes into
    // fds[0], and the notifier on fds[1] wakes the event loop. exit(0) makes exec return, so main
    // ends normally and the projects close with the application.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    g_signalFd = fds[0];
    m_signalNotifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [] { QCoreApplication::exit(0); });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void CVantrelApp::RegisterCommands()
{
    // Kinds 1, 2 and 3 match the caption table in NewProject.
    OnCommand(ShellCommand::kNewMaster, [this] { NewProject(1); });
    OnCommand(ShellCommand::kNewSlave, [this] { NewProject(2); });
    OnCommand(ShellCommand::kNewMonitor, [this] { NewProject(3); });
    OnCommand(ShellCommand::kAbout, [this] {
        CAboutDlg about(m_mainFrame.get());
        about.exec();
    });
    OnCommand(ShellCommand::kHexDisplay, [this] {
        // Only the flag changes. CInfoModel reads it through the source set below, and update()
        // repaints with the new setting.
        m_hexDisplay = !m_hexDisplay;
        if (m_mainFrame)
            m_mainFrame->update();
    });
    OnUpdateCommand(ShellCommand::kHexDisplay, [this](CCmdUI& ui) { ui.SetCheck(m_hexDisplay); });
    CInfoModel::SetHexDisplaySource([this] { return m_hexDisplay; });
    OnCommand(ShellCommand::kPrintSetup, [this] { PrintSetup(); });
    RegisterProjectCommands();
    RegisterPointTableCommands();
}

void CVantrelApp::RegisterProjectCommands()
{
    OnCommand(ShellCommand::kOpen, [this] { OpenProjects(); });
    OnCommand(ShellCommand::kSaveAll, [this] { SaveAll(); });
    OnCommand(ShellCommand::kSave, [this] {
        if (CVantrelFrame* frame = ActiveFrame())
            SaveDocument(frame->OwnDocument());
    });
    // Save is enabled only while a project window is active.
    OnUpdateCommand(ShellCommand::kSave, [this](CCmdUI& ui) { ui.Enable(ActiveFrame() != nullptr); });
    for (int i = 0; i < ShellCommand::kRecentFileCount; ++i) {
        OnCommand(ShellCommand::kRecentFile1 + i, [this, i] { OpenRecentFile(i); });
        OnUpdateCommand(ShellCommand::kRecentFile1 + i,
                        [this, i](CCmdUI& ui) { ui.Enable(i < m_recentFiles.size()); });
    }
    // The communication settings can be changed only while the protocol is stopped.
    OnCommand(kCmdComSet, [this] {
        CVantrelDoc* doc = ActiveDocument();
        if (!doc || !doc->GetProtocol())
            return;
        // The dialog is editable only while the protocol is in kStateStopped.
        CComSetDlg dialog(doc, doc->GetProtocol()->GetState() == kStateStopped, m_mainFrame.get());
        dialog.exec();
    });
    OnCommand(kCmdDevSet, [this] {
        CVantrelDoc* doc = ActiveDocument();
        if (doc && doc->GetProtocol())
            CDevSetDlg::AddDevices(doc, m_mainFrame.get());
    });
    for (DocCommand command : {kCmdComSet, kCmdDevSet}) {
        OnUpdateCommand(command, [this, command](CCmdUI& ui) {
            CVantrelDoc* doc = ActiveDocument();
            // Enabled when the document reports the command as enabled.
            ui.Enable(doc && doc->IsCommandEnabled(command));
        });
    }
}

void CVantrelApp::RegisterPointTableCommands()
{
    // The project's point-table import (every device, kind chosen by the user) and
    // export, enabled while a project window is active, loaded or not.
    const auto activeDocument = [this]() -> CVantrelDoc* {
        CVantrelFrame* frame = ActiveFrame();
        // Uses OwnDocument so a project whose protocol did not load still counts.
        return frame != nullptr ? frame->OwnDocument() : nullptr;
    };
    OnCommand(kCmdImportPoints, [this, activeDocument] {
        if (CVantrelDoc* doc = activeDocument()) {
            CInportDlg dialog(doc, 0, m_mainFrame.get());
            dialog.exec();
        }
    });
    OnCommand(kCmdExportPoints, [this, activeDocument] {
        if (CVantrelDoc* doc = activeDocument()) {
            CExportDlg dialog(doc, GetDefaultProjectFolder(), m_mainFrame.get());
            dialog.exec();
        }
    });
    for (int command : {kCmdImportPoints, kCmdExportPoints})
        OnUpdateCommand(command, [activeDocument](CCmdUI& ui) { ui.Enable(activeDocument() != nullptr); });
}

void CVantrelApp::PrintSetup()
{
    // The printer that the frame lists print and preview with.
    QPageSetupDialog dialog(CFrameListBar::Printer(), m_mainFrame.get());
    // Changes made here apply to the shared printer of the frame lists.
    dialog.exec();
}

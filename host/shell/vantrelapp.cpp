// Application (see vantrelapp.h). GUI thread only.
#include "host/shell/vantrelapp.h"

#include "host/app/dllcache.h"
#include "host/app/hostui.h"
#include "host/app/vantreldoc.h"
#include "host/dialogs/aboutdlg.h"
#include "host/dialogs/exportdlg.h"
#include "host/dialogs/inportdlg.h"
#include "host/dialogs/newtestdlg.h"
#include "host/shell/commandids.h"
#include "host/shell/mainframe.h"
#include "host/shell/texts.h"
#include "host/views/vantrelframe.h"
#include "host/widgets/icons.h"
#include "host/widgets/messagebox.h"

#include <QDir>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QStandardPaths>

#include <QSocketNotifier>

#include <csignal>
#include <map>

#include <sys/socket.h>
#include <unistd.h>

namespace {

QString Text(const char* text)
{
    return QString::fromUtf8(text);
}

// The write end of the pair that carries a termination signal to the event loop.
int g_signalFd = -1;

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalFd, &byte, 1);
}

} // namespace

CVantrelApp::CVantrelApp(int& argc, char** argv) : CWinAppEx(argc, argv)
{
    setOrganizationName(QStringLiteral("ZE Vaduvirezaze"));
    setApplicationName(QStringLiteral("Corvexa"));
    setWindowIcon(Icons::Application());
    RegisterCommands();
}

CVantrelApp::~CVantrelApp() = default;

bool CVantrelApp::InitInstance()
{
    if (!CWinAppEx::InitInstance())
        return false;
    QDir().mkpath(GetDefaultProjectFolder());
    MessageBox::SetApplicationCaption(Text(ShellTexts::kMessageCaption));
    m_mainFrame = std::make_unique<CMainFrame>(this);
    MessageBox::SetOwner(m_mainFrame.get());
    BindHostUi();
    m_mainFrame->RestoreWindowState();
    return true;
}

QString CVantrelApp::GetDefaultProjectFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/Corvexa/");
}

void CVantrelApp::NewProject(int kind)
{
    static const char* const kCaptions[] = {ShellTexts::kMasterProject, ShellTexts::kSlaveProject,
                                            ShellTexts::kMonitorProject};
    CNewTestDlg dialog(m_mainFrame.get(), Text(kCaptions[kind - 1]),
                       QString::fromStdString(GetPluginFolder()), GetDefaultProjectFolder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto* frame = new CVantrelFrame(nullptr);
    CVantrelDoc* doc = frame->OwnDocument();
    doc->SetTitle(dialog.ProjectFileName().toStdString());
    doc->SetPathName(dialog.ProjectFilePath().toStdString());
    // A new project counts as modified until it is saved.
    doc->SetModifiedFlag(true);
    m_mainFrame->AddChild(frame);
    doc->LoadProtocol(dialog.ProjectFolder().toStdString(), dialog.PluginFileName().toStdString(), kind, true);
}

void CVantrelApp::BindHostUi()
{
    HostUi& ui = GetHostUi();
    ui.prompt = [](const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon) {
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
        if (folder.isEmpty())
            return std::nullopt;
        return folder.toStdString();
    };
}

void CVantrelApp::QuitOnTerminationSignals()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    g_signalFd = fds[0];
    m_signalNotifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [] { QCoreApplication::exit(0); });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void CVantrelApp::RegisterCommands()
{
    OnCommand(ShellCommand::kNewMaster, [this] { NewProject(1); });
    OnCommand(ShellCommand::kNewSlave, [this] { NewProject(2); });
    OnCommand(ShellCommand::kNewMonitor, [this] { NewProject(3); });
    OnCommand(ShellCommand::kAbout, [this] {
        CAboutDlg about(m_mainFrame.get());
        about.exec();
    });
    OnCommand(ShellCommand::kHexDisplay, [this] {
        m_hexDisplay = !m_hexDisplay;
        if (m_mainFrame)
            m_mainFrame->update();
    });
    OnUpdateCommand(ShellCommand::kHexDisplay, [this](CCmdUI& ui) { ui.SetCheck(m_hexDisplay); });
    OnCommand(ShellCommand::kPrintSetup, [this] { PrintSetup(); });
    RegisterPointTableCommands();
}

void CVantrelApp::RegisterPointTableCommands()
{
    // The project's point-table import (every device, kind chosen by the user) and
    // export, enabled while a project window is active, loaded or not.
    const auto activeDocument = [this]() -> CVantrelDoc* {
        auto* frame = m_mainFrame ? qobject_cast<CVantrelFrame*>(m_mainFrame->ActiveChild()) : nullptr;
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
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(m_printer.get(), m_mainFrame.get());
    dialog.exec();
}

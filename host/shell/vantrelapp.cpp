// Application (see vantrelapp.h). GUI thread only.
#include "host/shell/vantrelapp.h"

#include "host/dialogs/aboutdlg.h"
#include "host/dialogs/newtestdlg.h"
#include "host/shell/commandids.h"
#include "host/shell/mainframe.h"
#include "host/shell/texts.h"
#include "host/views/vantrelframe.h"
#include "host/widgets/icons.h"
#include "host/widgets/messagebox.h"

#include <QDir>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QStandardPaths>

namespace {

QString Text(const char* text)
{
    return QString::fromUtf8(text);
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
    m_mainFrame->RestoreWindowState();
    return true;
}

QString CVantrelApp::GetDefaultProjectFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/Corvexa/");
}

QString CVantrelApp::GetPluginFolder()
{
    return GetProgramFolder() + QStringLiteral("tvxdll/");
}

void CVantrelApp::NewProject(int kind)
{
    static const char* const kCaptions[] = {ShellTexts::kMasterProject, ShellTexts::kSlaveProject,
                                            ShellTexts::kMonitorProject};
    CNewTestDlg dialog(m_mainFrame.get(), Text(kCaptions[kind - 1]), GetPluginFolder(),
                       GetDefaultProjectFolder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto* frame = new CVantrelFrame(nullptr);
    frame->setWindowTitle(dialog.ProjectFileName());
    m_mainFrame->AddChild(frame);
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
}

void CVantrelApp::PrintSetup()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(m_printer.get(), m_mainFrame.get());
    dialog.exec();
}

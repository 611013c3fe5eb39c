/*
 * Builds the default HostUi bindings once, on the first call to GetHostUi. Prompt and CWaitCursor
 * look up that shared object on every call, so whatever the application or a test binds later
 * takes effect for all subsequent calls.
 */
#include "host/app/hostui.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <cstdio>

namespace {

HostUi MakeDefaults()
{
    HostUi ui;
    ui.prompt = [](const std::string& text, const std::string&, PromptButtons buttons, PromptIcon) {
        std::fprintf(stderr, "%s\n", text.c_str());
        // Ok is answered with kAnswerOk and every other button set with kAnswerYes; in each case
        // that is the first button.
        return buttons == PromptButtons::Ok ? kAnswerOk : kAnswerYes;
    };
    ui.browseFolder = [](const std::string&) { return std::optional<std::string>(); };
    ui.waitCursor = [](bool on) {
        // Override cursors exist only in a GUI application, so in a core or console application
        // the call is skipped.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
            return;
        if (on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    };
    ui.openFolder = [](const std::string& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
    return ui;
}

} // namespace

HostUi& GetHostUi()
{
    static HostUi ui = MakeDefaults();
    return ui;
}

int Prompt(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon)
{
    return GetHostUi().prompt(text, caption, buttons, icon);
}

CWaitCursor::CWaitCursor()
{
    GetHostUi().waitCursor(true);
}

// This pops the override pushed by the constructor. Qt keeps a stack of override cursors, so
// nested CWaitCursor objects unwind in order.
CWaitCursor::~CWaitCursor()
{
    GetHostUi().waitCursor(false);
}

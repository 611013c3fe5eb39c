// Shell test helpers (see shelltest.h).
#include "tests/shell/shelltest.h"

#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"
#include "host/app/vantreldoc.h"
#include "host/views/vantrelframe.h"
#include "host/widgets/propgrid.h"
#include "tests/gui/guitest.h"

#include <functional>

namespace guitest {

// Gives a GUI test program the host's own application object, started through InitInstance. When
// that start fails the result is null and the object is destroyed with its unique_ptr, so a caller
// never gets a half-started application.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv)
{
    auto app = std::make_unique<CVantrelApp>(argc, argv);
    if (!app->InitInstance())
        return nullptr;
    return app;
}

} // namespace guitest

namespace shelltest {

CVantrelApp* App()
{
    // The cast holds only while the running QApplication is the one that MakeApplication made.
    return static_cast<CVantrelApp*>(QApplication::instance());
}

CMainFrame* Main()
{
    return App()->MainFrame();
}

void CloseAllProjects()
{
    constexpr int kCloseAll = 33173;
    // At most a closing and a save question for each of a few projects.
    constexpr int kQuestions = 9;
    // The answerer is queued with one No here and eight more from the loop, nine in all. Each
    // closing or save question met during the close-all command is answered No.
    guitest::CBoxAnswerer answer(QMessageBox::No);
    for (int i = 1; i < kQuestions; ++i)
        answer.Then(QMessageBox::No);
    Main()->ExecuteCommand(kCloseAll);
}

CVantrelFrame* OpenProject(const QString& folder, const QString& file, const char* plugin, int kind)
{
    // The frame is made here and handed to the main window through AddChild. The document takes
    // "folder/file" as both its path and its title before the plug-in is loaded, with the folder
    // plus a trailing slash as its storage folder.
    auto* frame = new CVantrelFrame(nullptr);
    CVantrelDoc* doc = frame->OwnDocument();
    const std::string path = (folder + QLatin1Char('/') + file).toStdString();
    doc->SetPathName(path);
    doc->SetTitle(path);
    Main()->AddChild(frame);
    doc->LoadProtocol(folder.toStdString() + "/", plugin, kind, false);
    return frame;
}

CGridProp* Row(CPropListCtrl* grid, const char* name)
{
    // The lambda is held in a std::function so that it can call itself. Each row is checked before
    // its sub-items, and those before the next row, so the first match in display order is
    // returned.
    std::function<CGridProp*(const std::vector<std::unique_ptr<CGridProp>>&)> find =
        [&](const std::vector<std::unique_ptr<CGridProp>>& rows) -> CGridProp* {
        for (const auto& row : rows) {
            if (row->GetName() == QString::fromUtf8(name))
                return row.get();
            if (CGridProp* found = find(row->GetSubItems()))
                return found;
        }
        return nullptr;
    };
    return find(grid->GetProperties());
}

} // namespace shelltest

// Helpers of the shell's GUI test programs: the program's application object is the
// host's own (shelltest.cpp makes it), the main window, and the rows of a property grid.
#pragma once

class CGridProp;
class CMainFrame;
class CPropListCtrl;
class CVantrelApp;
class CVantrelFrame;
class QString;

namespace shelltest {

CVantrelApp* App();
CMainFrame* Main();
// Closes every project window, answering "No" to the questions on the way.
void CloseAllProjects();
// A project window of the main window, its file in the folder, with its plug-in loaded
// and no dialogs shown.
CVantrelFrame* OpenProject(const QString& folder, const QString& file, const char* plugin, int kind);
// The first row of the grid with that name, groups included; null when none has it.
CGridProp* Row(CPropListCtrl* grid, const char* name);

} // namespace shelltest

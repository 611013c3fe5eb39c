// Helpers of the shell's GUI test programs: the program's application object is the
// host's own (shelltest.cpp makes it), the main window, and the rows of a property grid.
#pragma once

class CGridProp;
class CMainFrame;
class CPropListCtrl;
class CVantrelApp;

namespace shelltest {

CVantrelApp* App();
CMainFrame* Main();
// Closes every project window, answering "No" to the questions on the way.
void CloseAllProjects();
// The first row of the grid with that name, groups included; null when none has it.
CGridProp* Row(CPropListCtrl* grid, const char* name);

} // namespace shelltest

// The program corvexa: starts the application, opens the project files named on the
// command line and runs until the main window closes or a termination signal arrives; the projects close (their plug-ins stopped and
// released) when the application goes.
#include "host/shell/mainframe.h"
#include "host/shell/vantrelapp.h"

int main(int argc, char** argv)
{
    CVantrelApp app(argc, argv);
    if (!app.InitInstance())
        return 1;
    app.QuitOnTerminationSignals();
    app.MainFrame()->show();
    // Project files named on the command line; one that does not open ends the program.
    if (!app.ProcessCommandLine(app.arguments().mid(1)))
        return 1;
    return app.exec();
}

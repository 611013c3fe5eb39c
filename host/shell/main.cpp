// The program corvexa: starts the application and runs it until the main window closes
// or a termination signal arrives; the projects close (their plug-ins stopped and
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
    return app.exec();
}

// Application base of the host: the application font (the menu font's size, weight
// and slant) and the program's file and folder. GUI thread only.
#pragma once

#include "host/widgets/commands.h"

#include <QApplication>

class CWinAppEx : public QApplication, public CCommandTarget {
    Q_OBJECT
public:
    CWinAppEx(int& argc, char** argv);

    // Makes the application font from the menu font.
    virtual bool InitInstance();

    static QString GetProgramPath();
    // The program's folder followed by "/".
    static QString GetProgramFolder();
};

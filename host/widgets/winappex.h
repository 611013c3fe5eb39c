// Application base of the host: the application font (the menu font's size, weight
// and slant), Qt's own texts (dialogs, standard buttons) in Chinese like the rest of the
// interface, and the program's file and folder. GUI thread only.
#pragma once

#include "host/widgets/commands.h"

#include <QApplication>
#include <QTranslator>

class CWinAppEx : public QApplication, public CCommandTarget {
    Q_OBJECT
public:
    CWinAppEx(int& argc, char** argv);

    // The name of Qt's own translation that the application loads.
    static constexpr char kQtTranslation[] = "qtbase_zh_CN";

    // Makes the application font from the menu font and loads Qt's Chinese texts (Qt's
    // English ones stay when the translation is not installed).
    virtual bool InitInstance();
    bool HasQtTranslation() const { return !m_qtTranslator.isEmpty(); }

    static QString GetProgramPath();
    // The program's folder followed by "/".
    static QString GetProgramFolder();

private:
    QTranslator m_qtTranslator;
};

// Application base (see winappex.h). GUI thread only.
#include "host/widgets/winappex.h"

#include <QFont>
#include <QLibraryInfo>

CWinAppEx::CWinAppEx(int& argc, char** argv) : QApplication(argc, argv) {}

bool CWinAppEx::InitInstance()
{
    QFont font = QApplication::font();
    const QFont menu = QApplication::font("QMenu");
    // Pixel-sized fonts report no point size, so the pixel size is used; with neither, the
    // application's size stays.
    if (menu.pointSizeF() > 0)
        font.setPointSizeF(menu.pointSizeF());
    else if (menu.pixelSize() > 0)
        font.setPixelSize(menu.pixelSize());
    font.setWeight(menu.weight());
    font.setItalic(menu.italic());
    QApplication::setFont(font);
    // The translation is looked up in Qt's translations folder and installed only when found, so
    // HasQtTranslation reports the outcome. The method returns true either way.
    if (m_qtTranslator.load(QString::fromLatin1(kQtTranslation), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&m_qtTranslator);
    return true;
}

QString CWinAppEx::GetProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

QString CWinAppEx::GetProgramFolder()
{
    // The trailing slash lets a file name be appended directly.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// Menu with icons (see iconmenu.h). GUI thread only.
#include "host/widgets/iconmenu.h"

CIconMenu::CIconMenu(QWidget* parent) : QMenu(parent) {}

QAction* CIconMenu::AppendItem(int id, const QString& text, const QIcon& icon)
{
    QAction* action = addAction(icon, text);
    action->setData(id);
    return action;
}

int CIconMenu::Track(const QPoint& globalPos)
{
    QAction* chosen = exec(globalPos);
    // A dismissed menu gives a null action and so 0, the same value an item added with id 0 would
    // return.
    return chosen ? chosen->data().toInt() : 0;
}

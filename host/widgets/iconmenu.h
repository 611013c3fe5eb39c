// A menu whose items are command ids with optional icons; the chosen item's command id
// is what exec returns. GUI thread only.
#pragma once

#include <QIcon>
#include <QMenu>

class CIconMenu : public QMenu {
    Q_OBJECT
public:
    explicit CIconMenu(QWidget* parent);

    QAction* AppendItem(int id, const QString& text, const QIcon& icon = {});
    // Runs the menu at a screen point; the chosen command id, or 0.
    int Track(const QPoint& globalPos);
};

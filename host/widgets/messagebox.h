// The application's message box: every message and question of the host goes here.
// Caption and owner are the application's (set once at start-up); a plain OK box shows
// no icon. GUI thread only.
#pragma once

#include <QMessageBox>

namespace MessageBox {

// The caption of boxes that name none, and the window that owns every box.
void SetApplicationCaption(const QString& caption);
void SetOwner(QWidget* owner);
QString ApplicationCaption();

// Shows a modal box and returns the button chosen. An empty caption is the
// application's.
QMessageBox::StandardButton Show(const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::Icon icon = QMessageBox::NoIcon,
                                 const QString& caption = {});

} // namespace MessageBox

// The application's message box (see messagebox.h). GUI thread only.
#include "host/widgets/messagebox.h"

#include <QPointer>

namespace MessageBox {

namespace {

// Empty until SetApplicationCaption runs; Show falls back to it whenever a box is given an empty
// caption.
QString g_caption;
// A guarded pointer: once the owner is deleted it reads as null, and later boxes are shown without
// a parent instead of a dangling one.
QPointer<QWidget> g_owner;

} // namespace

void SetApplicationCaption(const QString& caption)
{
    g_caption = caption;
}

void SetOwner(QWidget* owner)
{
    g_owner = owner;
}

QString ApplicationCaption()
{
    return g_caption;
}

QMessageBox::StandardButton Show(const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::Icon icon, const QString& caption)
{
    QMessageBox box(icon, caption.isEmpty() ? g_caption : caption, text, buttons, g_owner);
    // Blocks input to every window of the application, not only the owner.
    box.setWindowModality(Qt::ApplicationModal);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace MessageBox

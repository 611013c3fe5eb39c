// Dialog base (see dialogex.h). GUI thread only.
#include "host/widgets/dialogex.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

// Font and icon come from the application. The update timer is set to kUpdateIntervalMs here but
// starts only at show.
CDialogEx::CDialogEx(QWidget* parent, const QString& caption) : QDialog(parent)
{
    setFont(QApplication::font());
    setWindowIcon(QApplication::windowIcon());
    if (!caption.isEmpty())
        setWindowTitle(caption);
    m_updateTimer.setInterval(kUpdateIntervalMs);
    connect(&m_updateTimer, &QTimer::timeout, this, [this] { UpdateControls(); });
}

QDialogButtonBox* CDialogEx::NewOkCancel(QDialog* dialog, const QString& ok, const QString& cancel)
{
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void CDialogEx::UpdateControls() {}

void CDialogEx::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // UpdateControls runs once at show, so the controls are right before the first tick 200 ms
    // later.
    UpdateControls();
    m_updateTimer.start();
}

void CDialogEx::hideEvent(QHideEvent* event)
{
    // Stopping on hide keeps the update handler from running while the dialog is hidden.
    m_updateTimer.stop();
    QDialog::hideEvent(event);
}

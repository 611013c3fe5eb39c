// Dialog base (see dialogex.h). GUI thread only.
#include "host/widgets/dialogex.h"

#include <QApplication>

CDialogEx::CDialogEx(QWidget* parent, const QString& caption) : QDialog(parent)
{
    setFont(QApplication::font());
    setWindowIcon(QApplication::windowIcon());
    if (!caption.isEmpty())
        setWindowTitle(caption);
    m_updateTimer.setInterval(kUpdateIntervalMs);
    connect(&m_updateTimer, &QTimer::timeout, this, [this] { UpdateControls(); });
}

void CDialogEx::UpdateControls() {}

void CDialogEx::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    UpdateControls();
    m_updateTimer.start();
}

void CDialogEx::hideEvent(QHideEvent* event)
{
    m_updateTimer.stop();
    QDialog::hideEvent(event);
}

// Base of every dialog of the host: the application font and icon, a caption given at
// construction, and update handlers that enable controls and set check marks while the
// dialog is shown (run every 200 ms and at show). GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>

class QDialogButtonBox;

class CDialogEx : public QDialog {
    Q_OBJECT
public:
    static constexpr int kUpdateIntervalMs = 200;

    // An empty caption keeps the dialog's own title.
    CDialogEx(QWidget* parent, const QString& caption);

    // The buttons OK (the default) and Cancel, accepting and rejecting the dialog.
    static QDialogButtonBox* NewOkCancel(QDialog* dialog, const QString& ok, const QString& cancel);

protected:
    // Enables and checks the controls; the default does nothing.
    virtual void UpdateControls();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_updateTimer;
};

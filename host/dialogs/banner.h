// The banner across the top of the host's dialogs: the application title on a blue
// gradient. GUI thread only.
#pragma once

#include <QWidget>

class CBanner : public QWidget {
    Q_OBJECT
public:
    explicit CBanner(QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

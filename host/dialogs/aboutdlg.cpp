// About box (see aboutdlg.h). GUI thread only.
#include "host/dialogs/aboutdlg.h"

#include "host/dialogs/texts.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : CDialogEx(parent, QString::fromUtf8(DialogTexts::kAboutCaption))
{
    auto* icon = new QLabel(this);
    // The application's window icon, scaled to 32 by 32.
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    auto* title = new QLabel(QString::fromUtf8(DialogTexts::kAboutTitle), this);
    auto* internal = new QLabel(QString::fromUtf8(DialogTexts::kAboutInternal), this);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* warning = new QLabel(QString::fromUtf8(DialogTexts::kAboutWarning), this);
    warning->setWordWrap(true);
    auto* ok = new QPushButton(QString::fromUtf8(DialogTexts::kOk), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    // The icon spans the title and internal rows at the left; OK sits at the right of the title
    // row.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(title, 0, 1);
    layout->addWidget(ok, 0, 2);
    layout->addWidget(internal, 1, 1);
    // The separator and the warning span all three columns.
    layout->addWidget(line, 2, 0, 1, 3);
    layout->addWidget(warning, 3, 0, 1, 3);
    // Column 1 takes the spare width, which pushes OK to the right edge.
    layout->setColumnStretch(1, 1);
    // With the width fixed, the wrapped warning sets the height.
    setFixedWidth(420);
}

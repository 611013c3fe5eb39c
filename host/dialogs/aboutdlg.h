// The About box: program icon, application title, a legal warning and the line that
// marks the build as an internal test version. GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

class CAboutDlg : public CDialogEx {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent);
};

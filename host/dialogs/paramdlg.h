// The frame shared by the dialogs that edit a parameter tree in a property grid: the grid
// over the dialog's width (name column 200 pixels), below it the box "十六进制" that
// switches the grid's integers to hexadecimal, and the OK and Cancel buttons wired to the
// dialog's accept and reject. GUI thread only.
#pragma once

class CPropListCtrl;
class QCheckBox;
class QDialog;
class QPushButton;
class QString;

struct TParamDlgControls {
    QCheckBox* hex;
    QPushButton* ok;
    QPushButton* cancel;
};

TParamDlgControls SetUpParamDialog(QDialog* dialog, CPropListCtrl* grid, const QString& okText,
                                   const QString& cancelText);

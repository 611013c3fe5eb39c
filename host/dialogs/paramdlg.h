// The frame shared by the dialogs that edit a parameter tree in a property grid: the grid
// over the dialog's width (name column 200 pixels), below it the box "十六进制" that
// switches the grid's integers to hexadecimal, and the OK and Cancel buttons wired to the
// dialog's accept and reject. GUI thread only.
#pragma once

class CGridProp;
class CPropListCtrl;
class IParam;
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

// The group of a node's settings, named after it and expanded: every child with a value
// becomes its property, every other child a nested group. Added under parent or, without
// one, to the grid.
CGridProp* AddParamGroup(CPropListCtrl* grid, IParam* node, CGridProp* parent);

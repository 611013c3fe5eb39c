// "命令参数": the parameter tree of an immediate command in a property grid that writes
// every change into the tree at once, whatever button ends the dialog; the caller runs
// the command only on OK. The caller keeps the tree and releases it after the dialog is
// gone (the grid binds into it). GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

class CPropListCtrl;
class IParam;
class QCheckBox;
class QPushButton;

class CCmdParamDlg : public CDialogEx {
    Q_OBJECT
public:
    CCmdParamDlg(IParam* tree, QWidget* parent);

    CPropListCtrl* Grid() const { return m_grid; }
    QCheckBox* HexBox() const { return m_hex; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    CPropListCtrl* m_grid;
    QCheckBox* m_hex;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

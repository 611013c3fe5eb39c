// "通讯参数配置": the protocol object's communication tree in a property grid. Each edit
// is written into the plug-in's setting at once; the tree is then made anew and the grid
// rebuilt, so that settings that follow another (the port settings follow the port
// type) show as they now apply. Editable only when opened so (the protocol stopped); OK
// marks the project modified after a change, Cancel writes back the values from before
// the first change. The tree is released once, when the dialog ends or goes.
// GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

class CGridProp;
class CParamListCtrl;
class CVantrelDoc;
class IParam;
class QCheckBox;
class QPushButton;

class CComSetDlg : public CDialogEx {
    Q_OBJECT
public:
    CComSetDlg(CVantrelDoc* doc, bool editable, QWidget* parent);
    ~CComSetDlg() override;

    CParamListCtrl* Grid() const { return m_grid; }
    QCheckBox* HexBox() const { return m_hex; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    // Changes reported by the grid so far.
    int Changes() const { return m_changes; }
    // The tree the grid shows, or null.
    IParam* Tree() const { return m_tree; }

    void accept() override;
    void reject() override;
    void done(int result) override;

private:
    void OnPropertyChanged(CGridProp* prop);
    // Makes the tree anew and shows it; the old rows stay when the plug-in gives none.
    void RemakeTree();
    void ReleaseTree();

    CVantrelDoc* m_doc;
    IParam* m_tree = nullptr;
    int m_changes = 0;
    CParamListCtrl* m_grid;
    QCheckBox* m_hex;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

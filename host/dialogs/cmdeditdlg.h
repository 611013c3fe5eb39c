// "测试命令编辑器": a command's description tree (editable nodes red and bold), a grid
// with the value of the selected node, and the frame the command encodes to with the
// node's bytes marked. Every change is written into the command at once; the command
// is then described and encoded again. The caller keeps the command, whatever button
// ends the dialog, and encodes it after OK. GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

#include <QByteArray>

class CParamTreeCtrl;
class CPropListCtrl;
class HexDumpView;
class ICmd;
class IParam;
class QPushButton;
class QTreeWidgetItem;

class CCmdEditDlg : public CDialogEx {
    Q_OBJECT
public:
    CCmdEditDlg(ICmd* command, QWidget* parent);
    ~CCmdEditDlg() override;

    // Describes and encodes the command again; nothing stays selected.
    void Refresh();
    // The frame a command encodes to.
    static QByteArray Encode(ICmd* command);

    CParamTreeCtrl* Tree() const { return m_tree; }
    CPropListCtrl* Grid() const { return m_grid; }
    HexDumpView* HexView() const { return m_hex; }
    const QByteArray& Frame() const { return m_frame; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    void OnSelect(QTreeWidgetItem* item);
    void ReleaseDescription();

    ICmd* m_command;
    IParam* m_description = nullptr;
    QByteArray m_frame;
    CParamTreeCtrl* m_tree;
    CPropListCtrl* m_grid;
    HexDumpView* m_hex;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

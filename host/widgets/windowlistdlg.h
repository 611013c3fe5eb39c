// The window list: every open project window by its tab text, to activate or close.
// GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

class CTabGroupArea;
class QListWidget;

class CWindowListDlg : public CDialogEx {
    Q_OBJECT
public:
    CWindowListDlg(QWidget* parent, CTabGroupArea* area);

    QListWidget* List() const { return m_list; }

protected:
    void UpdateControls() override;

private:
    void Fill();
    void ActivateSelected();
    void CloseSelected();

    CTabGroupArea* m_area;
    QListWidget* m_list;
    QPushButton* m_activate;
    QPushButton* m_close;
};

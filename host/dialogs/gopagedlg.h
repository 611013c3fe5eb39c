// "转到页": asks for a page number from 1 to the page count. A text that is not a number
// and a number outside the range are refused with a message, the dialog staying open;
// with no pages OK cancels. GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CGoPageDlg : public CDialogEx {
    Q_OBJECT
public:
    // page is 1-based; with no pages it is 0.
    CGoPageDlg(unsigned pageCount, unsigned page, QWidget* parent);

    unsigned Page() const { return m_page; }
    QLineEdit* PageEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    QLabel* RangeLabel() const { return m_range; }

    void accept() override;

private:
    unsigned m_pageCount;
    unsigned m_page;
    QLabel* m_range;
    QLineEdit* m_edit;
    QPushButton* m_ok;
};

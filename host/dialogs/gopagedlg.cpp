// Go-to-page dialog (see gopagedlg.h). GUI thread only.
#include "host/dialogs/gopagedlg.h"

#include "host/dialogs/texts.h"
#include "host/widgets/messagebox.h"
#include "host/widgets/uitext.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

CGoPageDlg::CGoPageDlg(unsigned pageCount, unsigned page, QWidget* parent)
    : CDialogEx(parent, Text(DialogTexts::kGoPageCaption))
    , m_pageCount(pageCount)
    , m_page(pageCount == 0 ? 0 : page)
    , m_range(new QLabel(this))
    , m_edit(new QLineEdit(this))
    , m_ok(nullptr)
{
    char range[64];
    // The label reads from 1 to the page count, for example 1 to 12. snprintf cuts the text to fit
    // the 64-byte buffer.
    std::snprintf(range, sizeof range, DialogTexts::kGoPageRange, 1L, long(pageCount));
    m_range->setText(Text(range));
    m_edit->setText(QString::number(m_page));
    // Preselected, so typing replaces the shown number.
    m_edit->selectAll();
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(Text(DialogTexts::kOk), QDialogButtonBox::AcceptRole);
    buttons->addButton(Text(DialogTexts::kCancel), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CGoPageDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGoPageDlg::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(m_range);
    row->addWidget(m_edit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void CGoPageDlg::accept()
{
    // With no pages there is nothing to go to, so OK acts like Cancel.
    if (m_pageCount == 0) {
        reject();
        return;
    }
    bool number = false;
    // Surrounding spaces are trimmed first. Text such as "-3" or "2a" fails to parse and gets the
    // "positive integer" message.
    const unsigned page = m_edit->text().trimmed().toUInt(&number);
    if (!number) {
        MessageBox::Show(Text(DialogTexts::kPositiveInteger));
        m_edit->setFocus();
        return;
    }
    // "0" parses but falls below 1, so it gets the "invalid page" message instead.
    if (page < 1 || page > m_pageCount) {
        MessageBox::Show(Text(DialogTexts::kInvalidPage));
        m_edit->setFocus();
        return;
    }
    // m_page changes only when the number is accepted.
    m_page = page;
    CDialogEx::accept();
}

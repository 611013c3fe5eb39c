// Window list dialog (see windowlistdlg.h). GUI thread only.
#include "host/widgets/windowlistdlg.h"

#include "host/widgets/mdiframes.h"
#include "host/widgets/tabgrouparea.h"
#include "host/widgets/texts.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CWindowListDlg::CWindowListDlg(QWidget* parent, CTabGroupArea* area)
    : CDialogEx(parent, QString::fromUtf8(WidgetTexts::kWindowList).remove(QStringLiteral("(&W)")))
    , m_area(area)
    , m_list(new QListWidget(this))
    , m_activate(new QPushButton(QString::fromUtf8(WidgetTexts::kWindowListActivate), this))
    , m_close(new QPushButton(QString::fromUtf8(WidgetTexts::kWindowListClose), this))
{
    // Extended selection lets several windows be closed at once.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* ok = new QPushButton(QString::fromUtf8(WidgetTexts::kWindowListOk), this);
    // As the default button, Enter accepts the dialog.
    ok->setDefault(true);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_activate);
    buttons->addWidget(m_close);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QHBoxLayout(this);
    // Stretch 1 gives the list all extra width.
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(480, 300);
    connect(m_activate, &QPushButton::clicked, this, &CWindowListDlg::ActivateSelected);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CWindowListDlg::ActivateSelected);
    connect(m_close, &QPushButton::clicked, this, &CWindowListDlg::CloseSelected);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    Fill();
}

void CWindowListDlg::UpdateControls()
{
    // Activate needs exactly one selected window; close needs at least one.
    const int selected = static_cast<int>(m_list->selectedItems().size());
    m_activate->setEnabled(selected == 1);
    m_close->setEnabled(selected > 0);
}

void CWindowListDlg::Fill()
{
    // The list is rebuilt from scratch, so windows closed meanwhile disappear.
    m_list->clear();
    for (CMDIChildFrame* page : m_area->Pages()) {
        auto* item = new QListWidgetItem(page->TabIcon(), page->TabText(), m_list);
        // The page is stored as QObject*, and readers cast it back with qobject_cast.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(page)));
        if (page == m_area->ActivePage())
            m_list->setCurrentItem(item);
    }
}

void CWindowListDlg::ActivateSelected()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // A double-click also lands here; nothing happens unless exactly one window is selected.
    if (selected.size() != 1)
        return;
    m_area->ActivatePage(qobject_cast<CMDIChildFrame*>(selected.first()->data(Qt::UserRole).value<QObject*>()));
    accept();
}

void CWindowListDlg::CloseSelected()
{
    for (QListWidgetItem* item : m_list->selectedItems()) {
        // Each window is asked before closing; any that refuses stays open and reappears after the
        // refill.
        CTabGroupArea::ClosePage(qobject_cast<CMDIChildFrame*>(item->data(Qt::UserRole).value<QObject*>()));
    }
    Fill();
}

/*
 * Sets up the shared two-column frame list over the given owner-data model, with single-row
 * selection, and reports every change of the current row through RowChosen.
 */
#include "host/dialogs/framerecordlist.h"

#include "host/dialogs/framedlgtexts.h"

CFrameRecordList::CFrameRecordList(COwnerDataModel* model, QWidget* parent) : CListCtrlEx(parent)
{
    SetOwnerModel(model);
    InsertColumn(0, QString::fromUtf8(FrameDlgText::kTimeColumn), kTimeColumnWidth);
    InsertColumn(1, QString::fromUtf8(FrameDlgText::kSummaryColumn), kSummaryColumnWidth);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A cleared current index gives a row of -1, which callers must reject.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { emit RowChosen(current.row()); });
}

// Event page (see eventinfownd.h). GUI thread only.
#include "host/views/eventinfownd.h"

#include "host/models/eventmodel.h"
#include "host/sink/callback.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

// The model is created with this window as its parent.
CEventInfoWnd::CEventInfoWnd(QWidget* parent) : CListCtrlEx(parent), m_model(new CEventModel(this))
{
    SetOwnerModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(true);
    SetColumnWidth(CEventModel::kTimeColumn, kTimeWidth);
    SetColumnWidth(CEventModel::kPointColumn, kPointWidth);
    SetColumnWidth(CEventModel::kTextColumn, kTextWidth);
    SetColumnWidth(CEventModel::kCategoryColumn, kCategoryWidth);
    // The item that becomes focused and selected hands its time over once.
    auto check = [this] {
        const QModelIndex current = currentIndex();
        // A row counts only when the current index is valid and its row is selected; otherwise it
        // is -1, so losing the selection resets m_selectedRow without emitting.
        const int row = current.isValid() && selectionModel()->isRowSelected(current.row(), {}) ? current.row() : -1;
        // Both connected signals can fire for one change, and comparing with m_selectedRow emits
        // once per row.
        if (row == m_selectedRow)
            return;
        m_selectedRow = row;
        EventRecord record;
        if (row >= 0 && m_model->FetchRecord(row, record))
            emit EventSelected(record.m_time);
    };
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, check);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, check);
}

CEventInfoWnd::~CEventInfoWnd()
{
    // Removes the listener so the sink does not call a destroyed window.
    if (m_sink)
        m_sink->RemoveListener(this);
}

void CEventInfoWnd::SetSink(CallBack* sink)
{
    // Detaches from the old sink first, so only the current sink's messages arrive.
    if (m_sink)
        m_sink->RemoveListener(this);
    m_sink = sink;
    if (sink) {
        // The fetch captures the sink pointer, so the model reads from it until SetSink replaces
        // the fetch.
        m_model->SetFetch([sink](int index, EventRecord& record) { return sink->GetEvent(index, record); });
        sink->AddListener(kMsgEvent, this);
        Refresh();
    } else {
        m_model->SetFetch({});
        Clear();
    }
}

void CEventInfoWnd::Refresh()
{
    if (m_sink == nullptr)
        return;
    QScrollBar* bar = verticalScrollBar();
    // Measured before the count changes, so the view follows new rows only when it was already at
    // the bottom.
    const bool atEnd = bar->value() == bar->maximum();
    const int count = m_sink->GetEventCount();
    m_model->SetItemCount(count);
    if (atEnd && count > 0)
        scrollToBottom();
}

void CEventInfoWnd::Clear()
{
    m_selectedRow = -1;
    m_model->DeleteAllItems();
}

void CEventInfoWnd::OnSinkMessage(uint32_t message, CallBack* sink)
{
    // Messages from any sink but the current one are ignored.
    if (message == kMsgEvent && sink != nullptr && sink == m_sink)
        Refresh();
}

void CEventInfoWnd::resizeEvent(QResizeEvent* event)
{
    CListCtrlEx::resizeEvent(event);
    FitTextColumn();
}

void CEventInfoWnd::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepted with no menu, so the event goes no further.
    event->accept();
}

void CEventInfoWnd::FitTextColumn()
{
    int others = 0;
    for (int column : {CEventModel::kTimeColumn, CEventModel::kPointColumn, CEventModel::kCategoryColumn})
        others += ColumnWidth(column);
    // The text column takes the rest of the viewport, but no less than kMinimumTextWidth: a
    // viewport of 800 with 450 for the other columns gives 350.
    SetColumnWidth(CEventModel::kTextColumn, std::max(viewport()->width() - others, kMinimumTextWidth));
}

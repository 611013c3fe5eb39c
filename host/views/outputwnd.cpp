// Output page (see outputwnd.h). GUI thread only.
#include "host/views/outputwnd.h"

#include "host/models/outputmodel.h"
#include "host/sink/callback.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

COutputWnd::COutputWnd(QWidget* parent) : CListCtrlEx(parent), m_model(new COutputModel(this))
{
    SetOwnerModel(m_model);
    EnableHeaderMenu(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->resizeSection(0, kTimeColumnWidth);
    horizontalHeader()->resizeSection(1, kTextColumnWidth);
    // LineSelected is emitted only when the new current row's record can be fetched, and it
    // carries only that record's time.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                OutputRecord record;
                if (current.isValid() && m_model->FetchRecord(current.row(), record))
                    emit LineSelected(record.m_time);
            });
}

void COutputWnd::Refresh(int count, bool invalidate)
{
    QScrollBar* bar = verticalScrollBar();
    // This is read before the count changes, so the view follows new lines only when the user was
    // already at the bottom. A list scrolled up stays where it is.
    const bool atEnd = bar->value() == bar->maximum();
    m_model->SetItemCount(count);
    // Invalidate repaints rows whose content changed while their count did not.
    if (invalidate)
        viewport()->update();
    if (atEnd && count > 0)
        scrollToBottom();
}

void COutputWnd::Clear()
{
    m_model->DeleteAllItems();
}

void COutputWnd::OnSinkMessage(uint32_t message, CallBack* sink)
{
    // Other messages and a null sink are ignored.
    if (message == kMsgOutput && sink)
        Refresh(sink->GetOutputCount(), false);
}

// With a client width of 500 and other columns of 120, the text column gets 380. It never drops
// below kMinimumTextWidth.
int COutputWnd::TextColumnWidth(int clientWidth, int otherColumnsWidth)
{
    return std::max(clientWidth - otherColumnsWidth, kMinimumTextWidth);
}

void COutputWnd::resizeEvent(QResizeEvent* event)
{
    CListCtrlEx::resizeEvent(event);
    FitTextColumn();
}

void COutputWnd::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepting the event without showing a menu keeps this page free of a context menu.
    event->accept();
}

void COutputWnd::FitTextColumn()
{
    // Column 1 takes whatever width column 0 leaves in the viewport.
    horizontalHeader()->resizeSection(
        1, TextColumnWidth(viewport()->width(), horizontalHeader()->sectionSize(0)));
}

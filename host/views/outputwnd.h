// The "输出" page of a project: the plug-in's output lines with their times. It follows
// new lines while the user is at the end of the list and, when a line is selected, shows
// the channel frame nearest its time (−1000 ms) in the frame list. GUI thread only.
#pragma once

#include "host/sink/sinkmessages.h"
#include "host/widgets/listctrlex.h"

#include "Tool/Buffer/timeval.h"

class COutputModel;

class COutputWnd : public CListCtrlEx, public ISinkListener {
    Q_OBJECT
public:
    static constexpr int kTimeColumnWidth = 180;
    static constexpr int kTextColumnWidth = 500;
    static constexpr int kMinimumTextWidth = 40;
    static constexpr int kLocateToleranceMs = -1000;

    explicit COutputWnd(QWidget* parent);

    COutputModel* Model() const { return m_model; }

    // Takes the new line count; scrolls to the end when the list was at its end.
    void Refresh(int count, bool invalidate);
    // Empties the list; new lines start at row 0.
    void Clear();

    // "OnOutput": takes the sink's line count.
    void OnSinkMessage(uint32_t message, CallBack* sink) override;

    // The width of the text column that makes the columns fill the client width.
    static int TextColumnWidth(int clientWidth, int otherColumnsWidth);

signals:
    // A line was selected: its time, for the frame list.
    void LineSelected(const CTimeVal& time);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FitTextColumn();

    COutputModel* m_model;
};

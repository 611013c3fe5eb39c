// The "事件" page: every event the protocol object reported, read from the project's
// sink when a row is shown. It follows new events while the last one is in view and,
// when an event is selected, hands its time to the view, which shows the nearest frame.
// GUI thread only.
#pragma once

#include "host/sink/sinkmessages.h"
#include "host/widgets/listctrlex.h"

#include "Tool/Buffer/timeval.h"

class CEventModel;

class CEventInfoWnd : public CListCtrlEx, public ISinkListener {
    Q_OBJECT
public:
    static constexpr int kTimeWidth = 180;
    static constexpr int kPointWidth = 200;
    static constexpr int kTextWidth = 300;
    static constexpr int kCategoryWidth = 100;
    static constexpr int kMinimumTextWidth = 60;

    explicit CEventInfoWnd(QWidget* parent);
    ~CEventInfoWnd() override;

    CEventModel* Model() const { return m_model; }

    // Reads the events of this sink (null: none).
    void SetSink(CallBack* sink);
    // Takes the sink's event count; follows the end when the list was at its end.
    void Refresh();
    void Clear();

    // "OnEvent" of the bound sink; another sink's message is ignored.
    void OnSinkMessage(uint32_t message, CallBack* sink) override;

signals:
    // An event became the focused, selected item: its time, for the frame list.
    void EventSelected(const CTimeVal& time);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FitTextColumn();

    CEventModel* m_model;
    CallBack* m_sink = nullptr;
    int m_selectedRow = -1;
};

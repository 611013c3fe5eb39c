// "查找帧": searches the run's record store for frames whose summary and hexadecimal
// bytes hold the texts given, optionally in a time range, and lists at most 101 hits.
// Modeless; the close box hides it. GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include "host/sink/callback.h"
#include "host/widgets/dialogex.h"

class CFrameRecordList;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class CFrameFindDlg : public CDialogEx {
    Q_OBJECT
public:
    using ShowRecord = std::function<void(int page, int index)>;

    explicit CFrameFindDlg(QWidget* parent);
    ~CFrameFindDlg() override;

    void SetDocument(CallBack* sink) { m_sink = sink; }
    void SetShowRecord(ShowRecord show) { m_show = std::move(show); }
    bool IsOpenFlag() const { return m_open; }
    void SetOpenFlag(bool open) { m_open = open; }

    void Find();
    void ClearList();
    // Fills the summary box's list with the sink's distinct summaries.
    void FillSuggestions();
    const std::vector<FrameSearchHit>& Hits() const { return m_hits; }

    QCheckBox* SummaryCheck() const { return m_summaryCheck; }
    QComboBox* SummaryBox() const { return m_summary; }
    QCheckBox* DataCheck() const { return m_dataCheck; }
    QLineEdit* DataBox() const { return m_data; }
    QCheckBox* RangeCheck() const { return m_rangeCheck; }
    QDateTimeEdit* StartPicker() const { return m_start; }
    QDateTimeEdit* EndPicker() const { return m_end; }
    QPushButton* FindButton() const { return m_find; }
    CFrameRecordList* List() const { return m_list; }
    QLabel* Status() const { return m_status; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class TModel;
    void OnCurrentRow(int row);

    CallBack* m_sink = nullptr;
    ShowRecord m_show;
    bool m_open = false;
    std::vector<FrameSearchHit> m_hits;
    QCheckBox* m_summaryCheck;
    QComboBox* m_summary;
    QCheckBox* m_dataCheck;
    QLineEdit* m_data;
    QCheckBox* m_rangeCheck;
    QDateTimeEdit* m_start;
    QDateTimeEdit* m_end;
    QPushButton* m_find;
    QPushButton* m_clear;
    TModel* m_model;
    CFrameRecordList* m_list;
    QLabel* m_status;
};

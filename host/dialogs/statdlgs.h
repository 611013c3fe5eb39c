// The statistics dialogs of a project. "遥信统计", "遥测统计" and "遥控统计" list the
// points of one kind of the protocol object's first device with the counts of the
// stored events that carry each point's number, whichever device reported them; they
// count when they open and on "刷新". "报文统计" shows the byte totals and error rates
// of both directions as the project's sink counts them, kept current while it is open.
// Modal; GUI thread only.
#pragma once

#include "host/widgets/dialogex.h"

#include <cstdint>
#include <utility>
#include <vector>

class CListCtrlEx;
class CPointStatModel;
class CVantrelDoc;
class QLabel;
class QPushButton;

class CStatPointDlg : public CDialogEx {
    Q_OBJECT
public:
    // A total above the list: its label, the counter it sums and its format.
    struct TTotal {
        const char* label;
        int counter;
        const char* format;
    };
    struct TLayout {
        const char* caption;
        int32_t kind;
        int numberWidth;
        int nameWidth;
        // The count columns, one per counter in counter order.
        std::vector<std::pair<const char*, int>> counters;
        std::vector<TTotal> totals;
    };

    // Counts again and shows the figures, with the wait cursor meanwhile. Nothing
    // happens without a protocol object or a first device.
    void Refresh();

    CListCtrlEx* List() const { return m_list; }
    CPointStatModel* Model() const { return m_model; }
    // The field of total i, in the layout's order.
    QLabel* TotalField(int index) const { return m_totalFields.at(size_t(index)); }
    QPushButton* RefreshButton() const { return m_refresh; }
    QPushButton* TraceButton() const { return m_trace; }

protected:
    CStatPointDlg(CVantrelDoc* doc, const TLayout& layout, QWidget* parent);

private:
    void ShowTotals();

    CVantrelDoc* m_doc;
    const TLayout& m_layout;
    CPointStatModel* m_model;
    CListCtrlEx* m_list;
    std::vector<QLabel*> m_totalFields;
    QPushButton* m_refresh;
    QPushButton* m_trace;
};

// "遥信统计": changes and SOE records per telesignal point.
class CStatYXDlg : public CStatPointDlg {
    Q_OBJECT
public:
    CStatYXDlg(CVantrelDoc* doc, QWidget* parent);
};

// "遥测统计": limit alarms per telemetry point.
class CStatYCDlg : public CStatPointDlg {
    Q_OBJECT
public:
    CStatYCDlg(CVantrelDoc* doc, QWidget* parent);
};

// "遥控统计": selects and executes towards open and close per telecontrol point.
class CStatYKDlg : public CStatPointDlg {
    Q_OBJECT
public:
    CStatYKDlg(CVantrelDoc* doc, QWidget* parent);
};

// "报文统计": rows of counts and the error rate, a column per direction. Only "合计"
// and "误码率" have a source; the other rows keep their initial texts.
class CStatChannelDlg : public CDialogEx {
    Q_OBJECT
public:
    enum Row { kGoodRow, kFormatRow, kChecksumRow, kHeaderRow, kOtherRow, kSumRow, kRateRow, kRows };
    enum Column { kSendColumn, kReceiveColumn, kColumns };

    CStatChannelDlg(CVantrelDoc* doc, QWidget* parent);

    QLabel* Field(int row, int column) const { return m_fields[row][column]; }

protected:
    // Shows the sink's counters while the dialog is open.
    void UpdateControls() override;

private:
    CVantrelDoc* m_doc;
    QLabel* m_fields[kRows][kColumns];
};

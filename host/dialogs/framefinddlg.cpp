/*
 * Runs the modeless frame-search dialog. Three check boxes decide which criteria take part:
 * summary text, data text and a time range. Find passes each criterion, or a null, to the sink's
 * FindFrames, which fills m_hits. TModel reads m_hits by row when cells are drawn, and choosing a
 * row shows the record once IsSameRecord confirms it. The summary box rebuilds its suggestions
 * from the sink each time its list opens.
 */
#include "host/dialogs/framefinddlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "host/app/hostui.h"
#include "host/dialogs/commdatadlg.h"
#include "host/dialogs/framedlgtexts.h"
#include "host/dialogs/framerecordlist.h"
#include "host/filter/livefilter.h"
#include "host/models/ownerdatamodel.h"
#include "host/widgets/uitext.h"

namespace {

// The pickers edit hours and minutes; their seconds stay 0.
QDateTime ToTheMinute(const QDateTime& when)
{
    // Drops seconds and milliseconds: 10:42:37.5 becomes 10:42:00.
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute()));
}

// A drop-down list that refills itself each time it opens.
class TSuggestionBox : public QComboBox {
public:
    TSuggestionBox(std::function<void()> fill, QWidget* parent) : QComboBox(parent), m_fill(std::move(fill)) {}

    void showPopup() override
    {
        // The list is refilled before it opens, so its suggestions follow the sink as it is at
        // that moment.
        m_fill();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_fill;
};

} // namespace

class CFrameFindDlg::TModel : public COwnerDataModel {
public:
    // Keeps a reference to the dialog's hit vector. The destructor deletes this model before the
    // vector goes.
    TModel(const std::vector<FrameSearchHit>& hits, QObject* parent) : COwnerDataModel(parent), m_hits(hits) {}

protected:
    QString CellText(int row, int column) const override
    {
        // Rows outside the hit vector give empty text.
        if (row < 0 || size_t(row) >= m_hits.size())
            return {};
        const CDataNode& record = m_hits[size_t(row)].record;
        // Column 0 shows the record time. Any other column shows its summary.
        return column == 0 ? QString::fromStdString(record.m_time.Format()) : QString::fromUtf8(record.m_summary.c_str());
    }

private:
    const std::vector<FrameSearchHit>& m_hits;
};

CFrameFindDlg::CFrameFindDlg(QWidget* parent)
    : CDialogEx(parent, Text(FrameDlgText::kFindCaption))
    , m_summaryCheck(new QCheckBox(Text(FrameDlgText::kFindSummary), this))
    , m_summary(new TSuggestionBox([this] { FillSuggestions(); }, this))
    , m_dataCheck(new QCheckBox(Text(FrameDlgText::kFindData), this))
    , m_data(new QLineEdit(this))
    , m_rangeCheck(new QCheckBox(Text(FrameDlgText::kFindRange), this))
    , m_start(new QDateTimeEdit(ToTheMinute(QDateTime::currentDateTime().addSecs(-3600)), this))
    , m_end(new QDateTimeEdit(ToTheMinute(QDateTime::currentDateTime()), this))
    , m_find(new QPushButton(Text(FrameDlgText::kFindStart), this))
    , m_clear(new QPushButton(Text(FrameDlgText::kClear), this))
    , m_model(new TModel(m_hits, this))
    , m_list(new CFrameRecordList(m_model, this))
    , m_status(new QLabel(this))
{
    setModal(false);
    m_summary->setEditable(true);
    // The user can type freely, and typed text is never added to the list.
    m_summary->setInsertPolicy(QComboBox::NoInsert);
    for (QDateTimeEdit* picker : {m_start, m_end}) {
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        picker->setCalendarPopup(true);
    }
    connect(m_list, &CFrameRecordList::RowChosen, this, &CFrameFindDlg::OnCurrentRow);
    connect(m_find, &QPushButton::clicked, this, &CFrameFindDlg::Find);
    connect(m_clear, &QPushButton::clicked, this, &CFrameFindDlg::ClearList);

    auto* grid = new QGridLayout;
    grid->addWidget(m_summaryCheck, 0, 0);
    grid->addWidget(m_summary, 0, 1, 1, 3);
    grid->addWidget(m_dataCheck, 1, 0);
    grid->addWidget(m_data, 1, 1, 1, 3);
    grid->addWidget(m_rangeCheck, 2, 0);
    grid->addWidget(m_start, 2, 1);
    grid->addWidget(new QLabel(Text(FrameDlgText::kFindTo), this), 2, 2);
    grid->addWidget(m_end, 2, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_find);
    buttons->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(520, 460);
    // Starts with an empty list and a status of zero hits.
    ClearList();
}

CFrameFindDlg::~CFrameFindDlg()
{
    // The list and its model read the hits: they go before them.
    delete m_list;
    delete m_model;
}

void CFrameFindDlg::Find()
{
    // Without a sink no search runs, but the status is still set from the model's current count.
    if (m_sink != nullptr) {
        const CTimeVal start = LocalTimeStamp(m_start->dateTime());
        const CTimeVal end = LocalTimeStamp(m_end->dateTime());
        const bool range = m_rangeCheck->isChecked();
        const std::string summary = m_summary->currentText().toStdString();
        const std::string data = m_data->text().toStdString();
        // An unchecked box or an empty text passes a null, which leaves that criterion out. The
        // range is passed only when its box is checked.
        const bool withSummary = m_summaryCheck->isChecked() && !summary.empty();
        const bool withData = m_dataCheck->isChecked() && !data.empty();
        CWaitCursor wait;
        m_sink->FindFrames(range ? &start : nullptr, range ? &end : nullptr, withSummary ? summary.c_str() : nullptr,
                           withData ? data.c_str() : nullptr, m_hits);
        // The old rows are dropped before the count is set to the new hit count.
        m_model->DeleteAllItems();
        m_model->SetItemCount(int(m_hits.size()));
    }
    m_status->setText(QString::asprintf(FrameDlgText::kFindStatus, m_model->ItemCount()));
}

void CFrameFindDlg::ClearList()
{
    m_model->DeleteAllItems();
    m_status->setText(QString::asprintf(FrameDlgText::kFindStatus, 0));
}

void CFrameFindDlg::FillSuggestions()
{
    if (m_sink == nullptr)
        return;
    // clear() also wipes the edit text, so the typed text is saved here and put back at the end.
    const QString typed = m_summary->currentText();
    m_summary->clear();
    std::string name;
    for (int i = 0; i < m_sink->GetSummaryNameCount(); ++i) {
        if (!m_sink->GetSummaryName(i, name) || name.empty())
            continue;
        const QString text = QString::fromStdString(name);
        // A name is skipped when any item already in the list starts with it. For example, "AB" is
        // not added after "ABC", and a repeated name is also skipped.
        if (m_summary->findText(text, Qt::MatchStartsWith) < 0)
            m_summary->addItem(text);
    }
    m_summary->setEditText(typed);
}

void CFrameFindDlg::closeEvent(QCloseEvent* event)
{
    // The close box only hides the dialog and clears the open flag. Ignoring the event keeps the
    // dialog and its hits alive.
    m_open = false;
    hide();
    event->ignore();
}

void CFrameFindDlg::OnCurrentRow(int row)
{
    // The row must fall within both the model's count and the hit vector, and a sink and a
    // callback must be set.
    if (m_sink == nullptr || row < 0 || row >= m_model->ItemCount() || size_t(row) >= m_hits.size() || !m_show)
        return;
    const FrameSearchHit& hit = m_hits[size_t(row)];
    // The summary is built from the stored pointer and length.
    const std::string summary(hit.record.m_summary.c_str(), hit.record.m_summary.GetLength());
    if (IsSameRecord(*m_sink, hit.page, hit.index, hit.record.m_time, summary))
        m_show(hit.page, hit.index);
}
